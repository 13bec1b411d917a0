// The application frame's long-lived objects, defined in one place in the order they are
// constructed; they are destroyed in the reverse order at exit. Constructing them does nothing
// but set fields: the start sets them up and the shut-down releases them.
#include "app/frame_timer.h"
#include "app/input.h"
#include "app/joystick.h"
#include "app/main_window.h"
#include "app/product_data.h"
#include "app/worker_thread.h"

CFrameTimer g_FrameTimer;
CDatapath g_Datapath;
CDI g_DI;
CJoyStick g_JoySticks[16];
CInputPlus g_Input;
CMouseWheel g_MouseWheel;
CThreadWorker g_ThreadWorker;
