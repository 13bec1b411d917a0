/*
 * Keeps the state of the process's one caret and draws it into frames by inverting pixels. The
 * calls that touch it share one static record and hold its mutex while they work. Creating a caret
 * leaves it hidden with a count of 1, so a show call must follow before anything is drawn; moving
 * or showing it restarts the blink. The drawing side only reads this state and works out from the
 * clock whether the caret is lit.
 */
#include "platform/user/caret.h"

#include <mutex>

#include "platform/kernel/clock.h"
#include "platform/kernel/win_error.h"
#include "platform/user/user_internal.h"
#include "platform/user/window.h"

namespace {

// The blink phase of the desktops this runs on.
constexpr UINT kCaretBlinkPhaseMs = 530;

struct CaretData {
    std::mutex mutex;
    bool exists = false;
    HWND window = nullptr;
    int width = 0, height = 0;
    POINT position{};
    int hideCount = 0;
    std::uint64_t blinkStart = 0;  // a move or a show starts the caret lit
};

CaretData& TheCaret() {
    static CaretData caret;
    return caret;
}

// The caller holds the mutex. Even phases are lit: 0 to 529 ms after blinkStart gives 0 (lit), 530
// to 1059 gives 1 (dark), and 1060 is lit again.
bool LitNow(const CaretData& c) {
    if (!c.exists || c.hideCount > 0) return false;
    return (platform::ClockNowMs() - c.blinkStart) / kCaretBlinkPhaseMs % 2 == 0;
}

bool OwnsCaret(const CaretData& c, HWND window) {
    return c.exists && (window == nullptr || window == c.window);
}

}  // namespace

BOOL CreateCaret(HWND window, HBITMAP bitmap, int width, int height) {
    if (bitmap != nullptr || !platform::user::detail::LookupWindow(window)) {
        // A bitmap decides the error code even when the window is unknown too.
        SetLastError(bitmap != nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    CaretData& c = TheCaret();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.exists = true;
    c.window = window;
    c.width = width > 0 ? width : 1;
    c.height = height > 0 ? height : 1;
    c.position = POINT{0, 0};
    c.hideCount = 1;
    c.blinkStart = platform::ClockNowMs();
    return TRUE;
}

BOOL DestroyCaret() {
    CaretData& c = TheCaret();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!c.exists) return FALSE;
    c.exists = false;
    c.window = nullptr;
    return TRUE;
}

BOOL SetCaretPos(int x, int y) {
    CaretData& c = TheCaret();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!c.exists) return FALSE;
    c.position = POINT{x, y};
    c.blinkStart = platform::ClockNowMs();
    return TRUE;
}

BOOL GetCaretPos(POINT* point) {
    CaretData& c = TheCaret();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!c.exists || point == nullptr) return FALSE;
    *point = c.position;
    return TRUE;
}

BOOL ShowCaret(HWND window) {
    CaretData& c = TheCaret();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!OwnsCaret(c, window)) return FALSE;
    // The phase restarts only on the step from 1 to 0; showing a caret that is already visible
    // leaves the count at 0 and the blink undisturbed.
    if (c.hideCount > 0 && --c.hideCount == 0) c.blinkStart = platform::ClockNowMs();
    return TRUE;
}

BOOL HideCaret(HWND window) {
    CaretData& c = TheCaret();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (!OwnsCaret(c, window)) return FALSE;
    ++c.hideCount;
    return TRUE;
}

UINT GetCaretBlinkTime() {
    return kCaretBlinkPhaseMs;
}

namespace platform::user {

CaretState GetCaretState() {
    CaretData& c = TheCaret();
    std::lock_guard<std::mutex> lock(c.mutex);
    CaretState s;
    s.exists = c.exists;
    s.window = c.window;
    s.width = c.width;
    s.height = c.height;
    s.position = c.position;
    s.hideCount = c.hideCount;
    s.visible = LitNow(c);
    return s;
}

bool CaretLitIn(HWND window) {
    CaretData& c = TheCaret();
    std::lock_guard<std::mutex> lock(c.mutex);
    return window == c.window && LitNow(c);
}

bool DrawCaret(HWND window, std::uint32_t* pixels, int width, int height, int pitchBytes) {
    CaretData& c = TheCaret();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (pixels == nullptr || window != c.window || !LitNow(c)) return false;
    // Clip to the frame: a caret 2 wide at x = -1 covers only column 0, and one wholly outside
    // leaves nothing to draw.
    const int left = c.position.x < 0 ? 0 : c.position.x;
    const int top = c.position.y < 0 ? 0 : c.position.y;
    const int right = c.position.x + c.width < width ? c.position.x + c.width : width;
    const int bottom = c.position.y + c.height < height ? c.position.y + c.height : height;
    if (left >= right || top >= bottom) return false;
    auto* base = reinterpret_cast<unsigned char*>(pixels);
    for (int y = top; y < bottom; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(base + static_cast<ptrdiff_t>(y) * pitchBytes);
        // The XOR leaves the top byte alone, and a second pass over the same pixels restores them.
        for (int x = left; x < right; ++x) row[x] ^= 0x00FFFFFFu;
    }
    return true;
}

}  // namespace platform::user
