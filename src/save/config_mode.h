// The in-game configuration screen's entry: the game opens the screen with OpenConfigMode. The
// entry task becomes the pending root (the game's tree waits), freezes the last drawn frame as the
// screen's background and runs the screen task as its child until the screen has closed.
#pragma once

#include "platform/kernel/win_types.h"

// byMouseFlag (may be null) gives the screen its starting byMouse (FALSE for null); the screen
// writes its last value back through it when it closes. 0x80040200 while another root is pending
// (nothing changes), E_FAIL when the task cannot be made, or the failure of the capture.
HRESULT OpenConfigMode(BYTE* byMouseFlag);
