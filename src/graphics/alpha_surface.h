// Surface holders outside the device: `CAlphaSurface`, an 8-bit plane in system memory with a
// chosen row alignment, top-down or bottom-up, in which glyph images, glyph pages and thumbnails
// build their masks; `CDIBSurface`, a DIB-section bitmap selected into a memory DC (its release
// only: nothing makes one); `CDataSSurface`, the data-container item describing a held surface.
#pragma once

#include <cstddef>

#include "platform/gdi/gdi.h"
#include "platform/kernel/win_types.h"

class CSurface;

class CAlphaSurface {
public:
    CAlphaSurface() = default;
    virtual ~CAlphaSurface();
    CAlphaSurface(const CAlphaSurface&) = delete;
    CAlphaSurface& operator=(const CAlphaSurface&) = delete;

    // A new plane of width x height bytes, each line padded to the alignment (a power of two; 0
    // means 1), the pitch negative for a bottom-up plane. A size of 0, an alignment that is not a
    // power of two, or a plane of 4 GiB or more is reported and refused, keeping the previous
    // plane; an allocation failure is reported and leaves the plane empty. Contents undefined.
    bool Create(UINT width, UINT height, UINT alignment, bool bottomUp);
    void Free();
    // All |pitch| x height bytes to 0; false without a plane.
    bool Clear();
    // The width bytes of every line to value; false without a plane.
    bool Fill(BYTE value);
    // Line 0: bits for a top-down plane, the last line of the buffer for a bottom-up one; adding
    // the pitch to a line gives the next in both.
    BYTE* GetFirstLine() const;

    BYTE* GetBits() const { return bits_; }
    UINT GetWidth() const { return width_; }
    UINT GetHeight() const { return height_; }
    INT GetPitch() const { return pitch_; }
    bool IsEmpty() const { return bits_ == nullptr; }

private:
    BYTE* bits_ = nullptr;
    UINT width_ = 0;
    UINT height_ = 0;
    INT pitch_ = 0;
};

class CDIBSurface {
public:
    CDIBSurface() = default;
    virtual ~CDIBSurface();
    CDIBSurface(const CDIBSurface&) = delete;
    CDIBSurface& operator=(const CDIBSurface&) = delete;

    // Puts the saved bitmap back into the DC and deletes the DC, deletes the DIB section, clears
    // the description.
    void Release();

protected:
    HBITMAP bitmap_ = nullptr;
    DIBSECTION section_{};
    HDC dc_ = nullptr;
    HGDIOBJ savedBitmap_ = nullptr;
};

class CDataSSurface {
public:
    explicit CDataSSurface(CSurface* surface = nullptr) : surface_(surface) {}
    virtual ~CDataSSurface() = default;

    // "w=%u, h=%u, mozaic=?" of the held surface into buf (size bytes with the terminator);
    // a null buf is reported, false.
    bool Describe(char* buf, std::size_t size) const;
    // 0 without a surface (or, reported, when its description cannot be read), else 68.
    UINT GetDataSize() const;

private:
    CSurface* surface_;
};
