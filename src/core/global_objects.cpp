// The core's long-lived objects, defined in one place in the order they are constructed; they
// are destroyed in the reverse order at exit, after the application's own (app/global_objects).
// Constructing them does nothing but set fields: the start sets them up and the shut-down
// releases them.
#include "core/frame_timer.h"
#include "core/input.h"
#include "core/joystick.h"
#include "core/worker_thread.h"

CFrameTimer g_FrameTimer;
CDI g_DI;
CJoyStick g_JoySticks[16];
CInputPlus g_Input;
DWORD g_MouseMode = 0;
CThreadWorker g_ThreadWorker;
