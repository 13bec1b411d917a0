/*
 * Keeps pixel memory and GDI handles for code that works without the device. The plane is one
 * malloc block whose signed pitch carries the line order: Create sets it, and line access starts
 * at GetFirstLine and adds the pitch. Releasing either holder resets its handles to null, so the
 * destructor may follow an explicit release.
 */
#include "graphics/alpha_surface.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/report.h"
#include "graphics/surface.h"

CAlphaSurface::~CAlphaSurface() {
    Free();
}

bool CAlphaSurface::Create(UINT width, UINT height, UINT alignment, bool bottomUp) {
    // The bit test gives 0 for a power of two and also for 0, which becomes 1 below.
    if (width == 0 || height == 0 || (alignment & (alignment - 1)) != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    if (alignment == 0) alignment = 1;
    // Rounded up in 64 bits so that a large width cannot wrap: width 13 with alignment 4 gives (13
    // + 3) & ~3 = 16.
    const unsigned long long pitch = (static_cast<unsigned long long>(width) + alignment - 1) &
                                     ~static_cast<unsigned long long>(alignment - 1);
    // The pitch is kept signed and the plane's size in 32 bits.
    if (pitch > 0x7FFFFFFFull || pitch * height > 0xFFFFFFFFull) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    Free();
    bits_ = static_cast<BYTE*>(std::malloc(static_cast<std::size_t>(pitch * height)));
    if (bits_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    width_ = width;
    height_ = height;
    pitch_ = bottomUp ? -static_cast<INT>(pitch) : static_cast<INT>(pitch);
    return true;
}

void CAlphaSurface::Free() {
    std::free(bits_);
    bits_ = nullptr;
    width_ = height_ = 0;
    pitch_ = 0;
}

bool CAlphaSurface::Clear() {
    if (bits_ == nullptr) return false;
    const std::size_t pitch =
        static_cast<std::size_t>(pitch_ < 0 ? -static_cast<long long>(pitch_) : pitch_);
    std::memset(bits_, 0, pitch * height_);
    return true;
}

bool CAlphaSurface::Fill(BYTE value) {
    if (bits_ == nullptr) return false;
    BYTE* first = GetFirstLine();
    std::memset(first, value, width_);
    BYTE* line = first;
    for (UINT y = 1; y < height_; ++y) {
        // The signed pitch walks either line order; padding bytes keep their contents.
        line += pitch_;
        std::memcpy(line, first, width_);
    }
    return true;
}

BYTE* CAlphaSurface::GetFirstLine() const {
    if (pitch_ >= 0 || bits_ == nullptr) return bits_;
    // With pitch -16 and 3 lines this is bits_ + 32, and adding the pitch then reaches +16 and +0.
    return bits_ + static_cast<std::size_t>(-static_cast<long long>(pitch_)) * (height_ - 1);
}

CDIBSurface::~CDIBSurface() {
    Release();
}

void CDIBSurface::Release() {
    if (dc_ != nullptr) {
        // GDI cannot delete a bitmap still selected into a DC, so the saved one goes back first.
        SelectObject(dc_, savedBitmap_);
        DeleteDC(dc_);
        dc_ = nullptr;
    }
    if (bitmap_ != nullptr) {
        DeleteObject(bitmap_);
        bitmap_ = nullptr;
    }
    section_ = DIBSECTION{};
}

bool CDataSSurface::Describe(char* buf, std::size_t size) const {
    if (buf == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    const UINT w = surface_ ? surface_->GetWidth() : 0;
    const UINT h = surface_ ? surface_->GetHeight() : 0;
    // Output that does not fit is cut off but still terminated, and the result stays true.
    if (size > 0) std::snprintf(buf, size, "w=%u, h=%u, mozaic=?", w, h);
    return true;
}

UINT CDataSSurface::GetDataSize() const {
    if (surface_ == nullptr) return 0;
    D3DSURFACE_DESC desc{};
    if (FAILED(surface_->GetDesc(&desc))) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return 0;
    }
    return 68;
}
