// Device contexts: memory DCs, the DCs of device surfaces, window DCs, and what they report of
// the screen.
#include <mutex>

#include "platform/d3d9/headless.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/private_fonts.h"
#include "platform/user/present.h"
#include "platform/user/video_driver.h"

namespace platform::gdi::detail {

// The work area is fetched because the driver call takes it, and is then dropped. The depth starts
// at 32, which stands if the driver leaves it alone.
void ScreenSize(int* width, int* height, int* bitsPerPixel) {
    RECT screen{}, work{};
    int bits = 32;
    platform::user::detail::Driver().GetScreen(&screen, &work, &bits);
    *width = screen.right - screen.left;
    *height = screen.bottom - screen.top;
    *bitsPerPixel = bits;
}

namespace {

// The alpha format is treated as Xrgb8888, so drawing through the DC zeroes the alpha byte of the
// pixels it touches. An unsupported format returns false with *out unset.
bool FormatOf(D3DFORMAT format, PixelFormat* out) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            *out = PixelFormat::Xrgb8888;
            return true;
        case D3DFMT_R8G8B8:
            *out = PixelFormat::Rgb888;
            return true;
        case D3DFMT_R5G6B5:
            *out = PixelFormat::Rgb565;
            return true;
        case D3DFMT_X1R5G5B5:
            *out = PixelFormat::Rgb555;
            return true;
        default:
            return false;
    }
}

// Wraps the surface's own memory without copying, so drawing lands in the surface at once and
// nothing has to be written back on release. The pixels must therefore stay valid until
// ReleaseSurfaceDc. Null bits or a format without a counterpart here give no DC.
HDC CreateSurfaceDc(const platform::d3d9::SurfaceDCPixels& pixels) {
    PixelFormat format;
    if (!pixels.bits || !FormatOf(pixels.format, &format)) return nullptr;
    auto o = std::make_shared<Object>();
    o->type = OBJ_BITMAP;
    o->bitmap.width = static_cast<int>(pixels.width);
    o->bitmap.height = static_cast<int>(pixels.height);
    o->bitmap.format = format;
    o->bitmap.pitch = pixels.pitch;
    o->bitmap.bits = static_cast<std::uint8_t*>(pixels.bits);
    std::lock_guard<std::recursive_mutex> lock(Lock());
    return MakeDc(DcKind::Surface, std::move(o), nullptr);
}

// A handle that is unknown or belongs to another kind of DC is ignored, so this callback cannot
// end a memory or window DC.
void ReleaseSurfaceDc(HDC dc) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    auto o = FindObject(dc);
    if (o && o->dc && o->dc->kind == DcKind::Surface) DropDc(dc);
}

// A client-sized picture for a window DC, without pixels until LoadWindowPicture.
std::shared_ptr<Object> WindowPicture(int width, int height) {
    auto o = std::make_shared<Object>();
    o->type = OBJ_BITMAP;
    Bitmap& b = o->bitmap;
    b.width = width;
    b.height = height;
    b.format = PixelFormat::Xrgb8888;
    b.pitch = width * 4;
    return o;
}

// What the window shows now (scaled to the client area when the window shows a picture of
// another size; black when it shows nothing yet).
void LoadWindowPicture(Bitmap& b, HWND window) {
    const int width = b.width, height = b.height;
    // Zero filling supplies the black that remains when the window has nothing to show. bits
    // points into owned, so owned must not be resized while the picture is in use.
    b.owned.assign(static_cast<size_t>(b.pitch) * static_cast<size_t>(height), 0);
    b.bits = b.owned.data();
    std::vector<std::uint32_t> shown;
    int sw = 0, sh = 0;
    if (width > 0 && height > 0 && platform::user::ReadWindowPixels(window, &shown, &sw, &sh) &&
        sw > 0 && sh > 0 && shown.size() >= static_cast<size_t>(sw) * static_cast<size_t>(sh)) {
        if (sw == width && sh == height) {
            // The picture at the window's size: the rows as they are, the fourth byte 0 as GDI
            // leaves it.
            for (size_t i = 0; i < shown.size(); ++i)
                WriteLE32(b.bits + 4 * i, shown[i] & 0x00FFFFFFu);
            return;
        }
        for (int y = 0; y < height; ++y) {
            // Nearest-pixel scaling: with sh = 2 and height = 4, rows 0 to 3 read source rows 0,
            // 0, 1, 1. The product is taken in 64 bits to avoid overflow, and since y < height the
            // result stays below sh.
            const int srcY = static_cast<int>(static_cast<long long>(y) * sh / height);
            for (int x = 0; x < width; ++x) {
                const int srcX = static_cast<int>(static_cast<long long>(x) * sw / width);
                b.Write(x, y, shown[static_cast<size_t>(srcY) * sw + srcX] & 0x00FFFFFFu);
            }
        }
    }
}

}  // namespace

// The way to a DC's pixels that also fills a window picture on first use. Code that took
// dc->bitmap directly could find bits still unset, and ReleaseDC would not present what it drew,
// because the pending flag would still be up. Returns null for a DC without a bitmap, such as the
// one GetDC(nullptr) makes.
Bitmap* DcPicture(Dc* dc) {
    if (!dc || !dc->bitmap) return nullptr;
    if (dc->picturePending) {
        dc->picturePending = false;
        LoadWindowPicture(dc->bitmap->bitmap, dc->window);
    }
    return &dc->bitmap->bitmap;
}

}  // namespace platform::gdi::detail

using namespace platform::gdi::detail;

namespace platform::gdi {

// Needed before Direct3D surfaces can hand out DCs, since it registers the two callbacks above.
// Repeated or concurrent calls do the work once.
void Install() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::d3d9::SetSurfaceDCProvider(
            platform::d3d9::SurfaceDCProvider{&CreateSurfaceDc, &ReleaseSurfaceDc});
        detail::RegisterGdiExports();
    });
}

}  // namespace platform::gdi

HDC CreateCompatibleDC(HDC reference) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    if (reference != nullptr) {
        // Only DCs compatible with the screen are made; any live DC is one.
        if (!FindDc(reference)) return nullptr;
    }
    // A new memory DC starts with the stock bitmap, so it has a picture before the caller selects
    // its own.
    return MakeDc(DcKind::Memory, StockBitmap(), nullptr);
}

BOOL DeleteDC(HDC handle) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    Dc* dc = FindDc(handle);
    if (!dc) return FALSE;
    // Surface DCs end with the surface's ReleaseDC, window DCs with ReleaseDC.
    if (dc->kind != DcKind::Memory) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DropDc(handle);
    return TRUE;
}

int GetDeviceCaps(HDC handle, int index) {
    {
        // The lock covers just the handle check and is released before the display driver is
        // asked. The handle has no further part in the answer: a memory DC reports the screen's
        // values too.
        std::lock_guard<std::recursive_mutex> lock(Lock());
        if (!FindDc(handle)) return 0;
    }
    int width = 0, height = 0, bits = 32;
    ScreenSize(&width, &height, &bits);
    switch (index) {
        case HORZRES:
            return width;
        case VERTRES:
            return height;
        case BITSPIXEL:
            return bits;
        case PLANES:
            return 1;
        default:
            return 0;
    }
}

// A null window gives a screen DC without a picture: drawing calls on it succeed but change no
// pixels. For a real window this allocates no pixels; the first DcPicture call does, so a DC that
// is never drawn into stays cheap.
HDC GetDC(HWND window) {
    if (window == nullptr) {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        return MakeDc(DcKind::Screen, nullptr, nullptr);
    }
    RECT client{};
    if (!GetClientRect(window, &client)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    auto picture = WindowPicture(client.right - client.left, client.bottom - client.top);
    std::lock_guard<std::recursive_mutex> lock(Lock());
    HDC dc = MakeDc(DcKind::Window, std::move(picture), window);
    // The flag is set under the same lock that made the DC, so no other thread can reach the DC
    // before its picture is marked as unloaded.
    if (Dc* made = dc ? FindDc(dc) : nullptr) made->picturePending = true;
    return dc;
}

int ReleaseDC(HWND window, HDC handle) {
    // Declared outside the locked block: this reference keeps the pixels alive after DropDc, so
    // PresentFrame can run with the GDI lock released.
    std::shared_ptr<Object> picture;
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        Dc* dc = FindDc(handle);
        if (!dc) return 0;
        if (dc->kind == DcKind::Screen) {
            DropDc(handle);
            return 1;
        }
        // The window must be the one the DC was made for; a mismatch leaves the DC alive. Memory
        // and surface DCs are refused here as well.
        if (dc->kind != DcKind::Window || dc->window != window) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // Nothing drew or read through it: the window shows what it showed.
        if (!dc->picturePending) picture = dc->bitmap;
        DropDc(handle);
    }
    if (!picture) return 1;
    const Bitmap& b = picture->bitmap;
    // A window with an empty client area has no pixels to present, but the release still counts as
    // done.
    if (b.width > 0 && b.height > 0)
        platform::user::PresentFrame(window, b.bits, b.width, b.height, b.pitch);
    return 1;
}
