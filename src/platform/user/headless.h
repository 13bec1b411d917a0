// The headless driver: windows without a display, for tests and headless runs.
//
// A process uses it when UseHeadless() was called before its first window, or when the
// environment variable KQ_HEADLESS is set to anything but "0". A test then:
//   - injects what a person would do (keys by SDL scancode, mouse, wheel, focus, minimise,
//     restore, close, display and power changes); it reaches the window's thread at that
//     thread's next message call, in order, as the same messages SDL events give;
//   - attaches game pads and moves their sticks, hats and buttons (they appear to DirectInput);
//   - scripts message-box answers and reads back every box that was asked;
//   - reads what the driver was asked to show (window state, title, the cursor, the last
//     presented frame through present.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/kernel/win_types.h"
#include "platform/user/message.h"
#include "platform/user/window.h"

namespace platform::user::headless {

// Chooses the headless driver (before the first window); false when another driver runs.
bool UseHeadless();
// Whether the headless driver is the process's driver.
bool IsHeadless();
// Whether the process runs headless: the headless driver is chosen, or KQ_HEADLESS asks for it
// (the driver made on first use is then the headless one). The sound and dialog sides decide by
// this, before or after the first window.
bool HeadlessRun();
// The screen the driver reports (default 1920 x 1080 at 32 bits; the work area leaves 40 pixels
// for a panel at the bottom). Sends nothing.
void SetScreen(int width, int height, int bitsPerPixel = 32);
// The pointer position the system reports when asked outside the window's pointer events (screen
// coordinates); null: none, as by default.
void SetSystemPointer(const POINT* screenPoint);

// ---- people ----
void KeyDown(int sdlScancode, bool repeat = false);
void KeyUp(int sdlScancode);
// Press and release.
void KeyPress(int sdlScancode);
// Client coordinates of the window (null: the focused window).
void MouseMove(int x, int y, HWND window = nullptr);
// button: 1 left, 2 middle, 3 right, 4 X1, 5 X2; at the current mouse position.
void MouseButton(int button, bool down, HWND window = nullptr);
// In WHEEL_DELTA units: 120 is one notch away from the user, -120 one towards.
void Wheel(int delta, HWND window = nullptr);
void MouseLeave(HWND window = nullptr);
void Focus(HWND window, bool gained);
void Minimize(HWND window);
void Restore(HWND window);
void Maximize(HWND window);
void Close(HWND window);
void MoveTo(HWND window, int clientX, int clientY);
void DisplayChange(int bitsPerPixel);
void Power(int pbtEvent);

// ---- what the driver shows ----
struct WindowView {
    bool exists = false;
    bool visible = false;
    bool fullScreen = false;
    bool minimized = false;
    bool bordered = false;
    RECT client{};  // in screen coordinates (the screen when full screen)
    std::string titleUtf8;
    int framesPresented = 0;
    int iconWidth = 0;  // the window's icon picture (0: none)
    int iconHeight = 0;
};
WindowView ViewOf(HWND window);
bool IsTextInputOn();
// The pointer's cursor as the driver was last told to show it: shown or hidden, and its shape
// (null until the program sets one: the system's own arrow shows).
struct CursorView {
    bool shown = true;
    HCURSOR cursor = nullptr;
};
CursorView ShownCursor();
bool IsScreenSaverInhibited();
// How many "user is here" signals reached the driver.
int UserPresentCount();

// ---- game pads ----
// A pad with that many axes (at most 8: X, Y, Z, Rx, Ry, Rz, two sliders), buttons (at most 32)
// and hats (at most 4). Returns its number (> 0). Values are SDL's: axes -32768..32767, hats
// SDL_HAT_* bits. Changes are kept in order, so a press and release between two polls is seen.
int AttachPad(const std::string& name, int axes, int buttons, int hats);
void SetPadAxis(int pad, int axis, int value);
void SetPadButton(int pad, int button, bool down);
void SetPadHat(int pad, int hat, int sdlHatBits);
void DetachPad(int pad);
// Whether DirectInput also lists SDL's joysticks (real and virtual) in a headless run
// (default: no, so a pad on the test machine cannot leak into tests).
void UseSdlJoysticks(bool use);

// ---- message boxes ----
struct AskedBox {
    HWND owner = nullptr;
    std::string text;     // as given (code page 932)
    std::string caption;  // as given (code page 932)
    std::string textUtf8;
    std::string captionUtf8;
    UINT type = 0;
    DWORD threadId = 0;
    int answer = 0;
    bool expected = true;  // false: no answer was queued
};
// Answers in order, one per box.
void QueueMessageBoxAnswer(int answer);
// Every box asked since the last call (in order), and forgets them.
std::vector<AskedBox> TakeAskedBoxes();
// Called (on the asking thread) for a box that had no queued answer; the box then answers
// NoChangeAnswer (msgbox.h). Without a handler such a box is written to stderr and the process
// aborts: an unexpected box fails clearly.
void OnUnexpectedBox(std::function<void(const AskedBox&)> handler);
// The next box stays open, as a box nobody has answered yet: its thread waits, serving what other
// threads send it, until AnswerOpenBox answers it or the session's end closes it. It is among the
// asked boxes once it has closed.
void QueueMessageBoxKeptOpen();
// Waits (real time) until a box kept open is open; false after the time-out. *box (when given):
// what it asks.
bool WaitForOpenBox(int timeoutMs, AskedBox* box = nullptr);
// Answers the box kept open that opened last, as a person's click on that button; false when
// none is open.
bool AnswerOpenBox(int answer);

// ---- the loop ----
// Takes and dispatches the calling thread's messages until none is left (accelerators of the
// window translated first when given); returns how many were dispatched. WM_QUIT is left in the
// queue.
int PumpMessages(HWND acceleratorWindow = nullptr, HACCEL accelerators = nullptr);

// Forgets injected events, pads, scripted answers and asked boxes (windows stay).
void ResetInput();

}  // namespace platform::user::headless
