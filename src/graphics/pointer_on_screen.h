// Where the pointer is on the 1024 x 576 screen. The input object keeps the pointer in client
// pixels (CInput::GetMouseX, CInput::GetMouseY); a screen that places something at the pointer,
// or tests it against shapes of its own, reads it here, mapped back through g_ScreenMapping.
// Rectangles are tested with HitTestScreenRect instead, which also refuses the bars.
#pragma once

#include "platform/kernel/win_types.h"

struct ScreenPointer {
    // (client - the picture's origin) / scale, each truncated toward zero, and not clamped: over
    // the bars beside the picture, or past the client area's edge, it lies off the screen. A
    // drag follows the pointer there.
    POINT at;
    // `at` moved to the nearest pixel of the screen (ClientToScreenPoint's answer): over a bar
    // the point on the picture's edge beside it. What a cursor drawn on the screen follows.
    POINT clamped;
    // Over the picture itself: neither over a bar nor past the client area's edge
    // (ClientToScreenPointInside's answer).
    bool overPicture;
};

ScreenPointer PointerOnScreen();
