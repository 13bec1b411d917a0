// Frames into windows, and reading them back.
#include "platform/user/present.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/kernel/win_error.h"
#include "platform/user/caret.h"
#include "platform/user/user_internal.h"

namespace platform::user {

// Compares the two shapes by cross-multiplying, so no rounding enters the choice of which sides
// get bars; the one division comes afterwards and drops any fraction of a pixel.
RECT LetterboxRect(int areaWidth, int areaHeight, std::int64_t pictureWidth,
                   std::int64_t pictureHeight) {
    RECT r{0, 0, areaWidth, areaHeight};
    // With an empty area or picture there is no shape to keep: the whole area comes back as given,
    // and the divisions below never see a zero.
    if (areaWidth <= 0 || areaHeight <= 0 || pictureWidth <= 0 || pictureHeight <= 0) return r;
    // Exact in 64 bits, also for a picture's shape given as products of three screen sizes.
    const std::int64_t aw = areaWidth, ah = areaHeight, pw = pictureWidth, ph = pictureHeight;
    if (aw * ph > ah * pw) {
        // The area is wider: bars left and right.
        const LONG w = static_cast<LONG>(ah * pw / ph);
        // For an area of 2560 x 1080 and a picture of 1024 x 576, w is 1080 * 1024 / 576 = 1920,
        // so the picture spans 320 to 2240. An odd leftover pixel goes to the right bar.
        r.left = (areaWidth - w) / 2;
        r.right = r.left + w;
    } else {
        const LONG h = static_cast<LONG>(aw * ph / pw);
        // For an area of 1920 x 1200 and the same picture, h is 1920 * 576 / 1024 = 1080, so the
        // picture spans 60 to 1140. Equal shapes also come here and get bars of zero height.
        r.top = (areaHeight - h) / 2;
        r.bottom = r.top + h;
    }
    return r;
}

namespace {

// The driver's id of the window for a picture of that size; 0 (last error set) when either is bad.
int PresentTarget(HWND window, const void* pixels, int width, int height, int pitch) {
    auto w = detail::LookupWindow(window);
    // A live window can lack a driver window, for example when its class is shown elsewhere; that
    // is reported like a dead handle.
    if (!w || !w->driverId) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Since width is positive by the time pitch is tested, a negative pitch (rows stored
    // bottom-up) is refused as well.
    if (!pixels || width <= 0 || height <= 0 || pitch < width * 4) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return w->driverId;
}

// A copy of the frame with the caret drawn in, when the caret shows in it now.
std::shared_ptr<std::vector<std::uint32_t>> WithCaret(HWND window, const void* pixels, int width,
                                                      int height, int pitch) {
    // Null tells the callers to pass the presenter's own pixels on, so a frame without a caret
    // costs no copy here.
    if (!CaretLitIn(window)) return nullptr;
    // The copy is packed without gaps between rows, whatever the source pitch was; its pitch is
    // therefore width * 4 from here on.
    auto copy = std::make_shared<std::vector<std::uint32_t>>(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        std::memcpy(copy->data() + static_cast<size_t>(y) * width,
                    static_cast<const unsigned char*>(pixels) + static_cast<ptrdiff_t>(y) * pitch,
                    static_cast<size_t>(width) * 4);
    DrawCaret(window, copy->data(), width, height, width * 4);
    return copy;
}

}  // namespace

bool PresentFrame(HWND window, const void* pixels, int width, int height, int pitch) {
    const int id = PresentTarget(window, pixels, width, height, pitch);
    if (id == 0) return false;
    // The copy lives until the end of this if statement, which covers the driver's call.
    if (auto caret = WithCaret(window, pixels, width, height, pitch))
        return detail::Driver().Present(id, caret->data(), width, height, width * 4);
    return detail::Driver().Present(id, pixels, width, height, pitch);
}

bool PresentSharedFrame(HWND window, std::shared_ptr<const void> owner, const void* pixels,
                        int width, int height, int pitch, const FrameChange& change) {
    const int id = PresentTarget(window, pixels, width, height, pitch);
    if (id == 0) return false;
    if (auto caret = WithCaret(window, pixels, width, height, pitch)) {
        // The address is taken before the pointer is moved: arguments are evaluated in no fixed
        // order, so calling data() beside the move could meet an emptied pointer.
        const void* drawn = caret->data();
        // The presenter's change describes its own pixels, not the copy with the caret, so the
        // driver gets an empty one, which means nothing is known about the difference.
        return detail::Driver().PresentShared(id, std::move(caret), drawn, width, height, width * 4,
                                              FrameChange{});
    }
    return detail::Driver().PresentShared(id, std::move(owner), pixels, width, height, pitch,
                                          change);
}

bool ReadWindowPixels(HWND window, std::vector<std::uint32_t>* pixels, int* width, int* height) {
    auto w = detail::LookupWindow(window);
    if (!w || !w->driverId || !pixels || !width || !height) {
        // Here a live window without a driver window gives the parameter error, unlike in
        // PresentTarget.
        SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return detail::Driver().ReadPixels(w->driverId, pixels, width, height);
}

bool SaveWindowScreenshot(HWND window, const char* linuxPath) {
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    if (!linuxPath || !ReadWindowPixels(window, &pixels, &width, &height)) return false;
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes of pixels and a
    // row of 16.
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
    const std::uint32_t imageBytes = rowBytes * static_cast<std::uint32_t>(height);
    // 14 bytes of file header and 40 of info header; fields not written below stay zero, which for
    // the compression field means plain pixels.
    unsigned char header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    WriteLE32(header + 2, 54 + imageBytes);
    WriteLE32(header + 10, 54);
    WriteLE32(header + 14, 40);
    WriteLE32(header + 18, static_cast<std::uint32_t>(width));
    // A positive height says that the rows are stored bottom-up, which is why the loop below
    // starts with the last one.
    WriteLE32(header + 22, static_cast<std::uint32_t>(height));
    WriteLE16(header + 26, 1);
    WriteLE16(header + 28, 24);
    WriteLE32(header + 34, imageBytes);
    // The deleter closes the file on every return path below.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(linuxPath, "wb"), &std::fclose);
    if (!file) return false;
    if (std::fwrite(header, 1, sizeof header, file.get()) != sizeof header) return false;
    std::vector<unsigned char> row(rowBytes, 0);
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t p = pixels[static_cast<size_t>(y) * width + x];
            // The low byte of 0xAARRGGBB is blue, so this writes the B, G, R order BMP wants and
            // drops alpha. The padding bytes keep the zero they were made with.
            row[3 * x] = static_cast<unsigned char>(p);
            row[3 * x + 1] = static_cast<unsigned char>(p >> 8);
            row[3 * x + 2] = static_cast<unsigned char>(p >> 16);
        }
        if (std::fwrite(row.data(), 1, row.size(), file.get()) != row.size()) return false;
    }
    // Pushes the buffered rest out now, so that a full disk still turns into false; the result of
    // the later fclose is not seen.
    return std::fflush(file.get()) == 0;
}

}  // namespace platform::user
