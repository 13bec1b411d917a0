// The real window a display test shows the game's frames in (needs an X display).
#pragma once

#include "platform/user/window.h"

namespace kqtest {

// Opens and shows a window whose client area is 1024x576, registering className with the default
// window procedure, and sends every presented frame to it. Null when the window cannot be made (no
// frame is sent then); the caller clears the present hook and destroys the window when done.
HWND OpenDisplayWindow(const char* className, const char* title);

}  // namespace kqtest
