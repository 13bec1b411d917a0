// The user side of the Windows stand-in in one include: windows, messages, input, cursors,
// message boxes and DirectInput.
//
// Nothing in the programs includes it: only tests do.
#pragma once

#include "platform/user/caret.h"
#include "platform/user/cursor.h"
#include "platform/user/dinput.h"
#include "platform/user/input.h"
#include "platform/user/message.h"
#include "platform/user/msgbox.h"
#include "platform/user/present.h"
#include "platform/user/window.h"
