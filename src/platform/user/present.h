// Showing a finished frame in a window: the presenter (the Direct3D 9 device's Present) hands
// over the picture, and the window shows it scaled to its client area, letterboxed in full screen.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/kernel/win_types.h"
#include "platform/user/window.h"

namespace platform::user {

// Where a picture of pictureWidth x pictureHeight goes in an area of areaWidth x areaHeight when
// it keeps its shape: as large as fits, centred, the rest left for black bars (full screen). The
// picture's size only gives its shape, so it may be any two numbers in that ratio. This is the
// one calculation that places the game's picture: the window shows a frame with it, and the
// graphics layer places the 1024 x 576 screen and maps the pointer with it (FitScreenMapping,
// FitVirtualScreenRect), so the picture is shown where the pointer is taken to be.
RECT LetterboxRect(int areaWidth, int areaHeight, std::int64_t pictureWidth,
                   std::int64_t pictureHeight);

// Shows a picture of width x height pixels in the window. Pixels are 32-bit in the memory order
// B, G, R, X (D3DFMT_X8R8G8B8 / A8R8G8B8 as a little-endian machine stores them; alpha is
// ignored); pitch is the byte distance between rows (at least 4 * width). Call on the window's
// thread. false (last error 1400 / 87) for a dead window or bad sizes.
bool PresentFrame(HWND window, const void* pixels, int width, int height, int pitch);
// What a presenter knows of a frame against the one before it: it is frame number `serial`
// (0: not numbered), and its pixels differ from those of frame `since` only inside `rect`
// (since 0: not known). A window showing frame `since` then shows only that part anew.
struct FrameChange {
    std::uint64_t serial = 0;
    std::uint64_t since = 0;
    RECT rect{};
};

// As PresentFrame, for pixels that stay unchanged while `owner` is held: a window that only
// keeps the picture (headless) holds on to them and copies them only when someone reads them.
bool PresentSharedFrame(HWND window, std::shared_ptr<const void> owner, const void* pixels,
                        int width, int height, int pitch, const FrameChange& change = {});

// What the window shows now, as 0xAARRGGBB values (alpha 0xFF), rows top-down, at the size of
// its drawable area (SDL: read back from the renderer; headless: the last frame presented).
// false when nothing can be read.
bool ReadWindowPixels(HWND window, std::vector<std::uint32_t>* pixels, int* width, int* height);

// Writes the window's picture (ReadWindowPixels) to a 24-bit BMP file; false on failure.
bool SaveWindowScreenshot(HWND window, const char* linuxPath);

}  // namespace platform::user
