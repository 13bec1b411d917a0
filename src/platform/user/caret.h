// The system caret: one per program, owned by a window, created hidden, shown and hidden by a
// count as the Windows calls do. The window layer draws it into the frames presented to its
// window (inverted pixels), blinking at the caret blink time.
#pragma once

#include <cstdint>

#include "platform/kernel/win_types.h"

using HBITMAP = struct HBITMAP__*;

// Replaces any caret with one of width x height pixels (0: one pixel) owned by window, hidden;
// the bitmap is not supported and must be null. FALSE for an unknown window or a bitmap.
BOOL CreateCaret(HWND window, HBITMAP bitmap, int width, int height);
// FALSE when there is no caret.
BOOL DestroyCaret();
// The caret's top-left in its window's client pixels; FALSE when there is no caret.
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(POINT* point);
// The hide count goes down (shown at 0) or up; FALSE without a caret or for another window
// (null names the caret's own window).
BOOL ShowCaret(HWND window);
BOOL HideCaret(HWND window);
// Milliseconds of each blink phase.
UINT GetCaretBlinkTime();

namespace platform::user {

struct CaretState {
    bool exists = false;
    HWND window = nullptr;
    int width = 0, height = 0;
    POINT position{};
    int hideCount = 0;
    bool visible = false;  // shown and in the lit phase of its blink now
};
CaretState GetCaretState();

// Inverts the caret's pixels in a 32-bit frame of its window when it is lit now; false (frame
// untouched) otherwise.
bool DrawCaret(HWND window, std::uint32_t* pixels, int width, int height, int pitchBytes);
// Whether a frame of window would show the caret now.
bool CaretLitIn(HWND window);

}  // namespace platform::user
