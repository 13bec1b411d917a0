// Shared inner state of the user side: per-thread queues, the window table, key state.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/win_types.h"
#include "platform/user/message.h"
#include "platform/user/video_driver.h"
#include "platform/user/window.h"

union SDL_Event;

namespace platform::user::detail {

struct SentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool done = false;  // under the wait lock
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT elapse = 0;
    TIMERPROC proc = nullptr;
    std::uint64_t due = 0;
};

// One thread's queue. Fields marked (lock) are guarded by platform::WaitLock(); the rest belong
// to the owner thread alone.
struct ThreadQueue {
    DWORD threadId = 0;
    std::deque<MSG> posted;                          // (lock)
    std::deque<std::shared_ptr<SentMessage>> sends;  // (lock)
    std::vector<Timer> timers;                       // (lock)
    bool quitPending = false;                        // (lock)
    int quitCode = 0;                                // (lock)
    bool changed = false;                            // (lock) arrived since the thread looked
    bool alive = true;                               // (lock)
    UINT_PTR nextThreadTimerId = 0x7FF0;             // (lock)

    BYTE keys[256] = {};  // key state as of the last input message taken
    int inSend = 0;
    LONG lastMessageTime = 0;
    DWORD lastMessagePos = 0;
};

// The calling thread's queue, made on first use; held by the thread until it ends (copy the
// pointer to keep it longer).
const std::shared_ptr<ThreadQueue>& CurrentQueue();
std::shared_ptr<ThreadQueue> FindQueue(DWORD threadId);
// Appends a posted message and wakes the owner.
bool PostToQueue(const std::shared_ptr<ThreadQueue>& queue, const MSG& msg);
// Runs every message other threads sent to the calling thread; returns how many.
int ProcessSentMessages(ThreadQueue& queue);
// Drops the window's posted messages and timers.
void ForgetWindowMessages(HWND window);

struct WindowClass {
    std::string name;
    WNDCLASSEXA wc{};
    std::string menuName;
    std::vector<BYTE> extra;
    int windows = 0;
    bool shownElsewhere = false;  // no driver window (SetClassShownElsewhere)
};

struct Window {
    HWND hwnd = nullptr;
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    HINSTANCE instance = nullptr;
    HWND parent = nullptr;
    std::string title;  // code page 932
    RECT rect{};        // window rectangle: screen (top level) or parent client coordinates
    RECT normalRect{};  // last rectangle while neither minimised nor full screen
    DWORD threadId = 0;
    std::shared_ptr<ThreadQueue> queue;
    int driverId = 0;
    // The X window of the driver's window (0: none), for windows of other toolkits it owns; read
    // by any thread.
    std::atomic<std::uint64_t> x11Window{0};
    bool visible = false;
    bool iconic = false;
    bool zoomed = false;
    bool fullScreen = false;
    bool enabled = true;
    bool destroying = false;
    bool trackLeave = false;
    bool mouseInside = false;
    std::vector<BYTE> extra;
};

// The window behind a handle (null when dead). Callers never hold it across a window procedure
// call without keeping the shared pointer.
std::shared_ptr<Window> LookupWindow(HWND hwnd);
std::shared_ptr<Window> LookupWindowByDriverId(int driverId);
std::vector<std::shared_ptr<Window>> TopLevelWindows();
// The procedure call (no locks held).
LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Frame insets of a style: how far the window rectangle extends past the client area.
RECT FrameInsets(DWORD style, DWORD exStyle);
RECT ClientRectOnScreen(const Window& w);

// The thread that runs the driver's windows (the first top-level window's thread), or 0.
DWORD DriverThreadId();
// Takes the driver's events and turns them into messages (driver thread only).
void PumpDriverEvents();

// Key state: the "now" state the driver reported and the state of each thread's last input
// message.
void ApplyInputMessage(ThreadQueue& queue, const MSG& msg);
// Turns a driver key or mouse event into the messages Windows gives (driver thread only).
void TranslateKeyEvent(const DriverEvent& e, HWND target);
void SetAsyncButton(int vk, bool down);
WPARAM MouseKeyFlags();
POINT CursorScreenPos();
void SetCursorScreenPos(POINT p);

// The focused window (keyboard input goes there) and the active window.
HWND FocusWindow();
HWND ActiveWindowHandle();

// Message boxes: the headless script.
int HeadlessMessageBox(HWND owner, const char* text, const char* caption, UINT type);
void ResetMessageBoxScript();
// Game pads injected by tests (dinput.cpp).
void ResetInjectedPads();
// An SDL joystick event (the SDL driver's pump meets them too).
void DispatchSdlJoystickEvent(const ::SDL_Event& event);
// SDL's pads looked at when the program has not read them for a while (pads plugged in or
// pulled, the changes of open ones); the SDL driver's pump calls it, SDL's own pump does not.
void WatchSdlPads();

}  // namespace platform::user::detail

namespace platform::user {

// The picture behind an icon handle of a library's icon (LoadImageA IMAGE_ICON), or null.
const detail::CursorShape* IconShape(HICON icon);

}  // namespace platform::user
