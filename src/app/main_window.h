// The main window: its class (named after the instance, so that a second start finds it), its
// window procedure, the mouse-wheel accumulator and the switch between window and full screen.
#pragma once

#include "platform/kernel/win_types.h"
#include "platform/user/window.h"

// Private window messages (the mode switch, WM_APP_MODE_SWITCH, is in core/report.h).
constexpr UINT WM_APP_DESTROY = 0x8001;
constexpr UINT WM_APP_JOB_DONE = 0x8002;
// Another start of the program asked this one to come to the front (sent by the instance
// listener, which runs on a thread of its own).
constexpr UINT WM_APP_ACTIVATE_INSTANCE = 0x8004;

constexpr UINT ID_SWITCH_SCREEN_MODE = 40001;
constexpr UINT ID_QUIT_AT_ONCE = 41485;

// The main window's style in a window: caption, system menu, minimise and maximise boxes, and
// children clipped.
constexpr DWORD kWindowedStyle = 0x02CB0000;

class CMouseWheel {
public:
    bool SetSensitivity(int n);
    bool SetTimeout(DWORD ms);
    void OnWheel(WPARAM wParam);
    void FrameUpdate(DWORD frameTime);
    LONG GetNotches() const { return notches_; }

private:
    LONG notches_ = 0;
    LONG remainder_ = 0;
    LONG divisor_ = 120;
    DWORD idleTime_ = 0;
    DWORD timeout_ = 500;
};
extern CMouseWheel g_MouseWheel;
LONG GetWheelNotches();
DWORD GetWheelScrollLines();

// Window flags.
extern BYTE g_WindowActive;
extern BYTE g_ActivatedThisFrame;
extern BYTE g_MouseTracking;
extern DWORD g_LastHitTest;

ATOM RegisterMainWindowClass(HINSTANCE instance, HICON icon);
bool CreateMainWindow(HINSTANCE instance, int nCmdShow);
LRESULT MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The cursors of the settings' cursor-type value (0 arrow, 1 the program's own).
void SetMainWindowCursors(HCURSOR arrow, HCURSOR own);
bool ToggleScreenMode(HWND window);
// In full screen the back buffer, the virtual screen's place and the pointer's mapping follow the
// size the window really has (a display that changed size, or a window manager that gave it
// another size than asked); the frame calls it before drawing. A window on a display that became
// too small for it while minimised goes full screen. False when the device could not take the new
// size (the exit error is recorded).
bool FollowWindowSize();
// Whether a display of that size shows the window whole (its 1024 x 576 client area in the
// window's frame); on a smaller one the game runs in full screen only.
bool DisplayFitsWindow(LONG width, LONG height);
