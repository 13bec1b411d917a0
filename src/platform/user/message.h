// Messages: one queue per thread (made on the thread's first message call: a peek, a post to one
// of its windows, a send it makes), shared by its windows and by thread messages.
//
// Order as the program relies on it:
//   - messages sent from other threads are run first, whenever the owner thread peeks, gets,
//     waits for messages, sends a message itself, shows a message box, or blocks in a kernel wait
//     (the blocking-wait pump of sync.h), so a sender never deadlocks against a waiting owner;
//   - posted and input messages in FIFO order;
//   - WM_QUIT only when no other posted message is left;
//   - WM_TIMER last, synthesised when a timer is due; the next period starts when it is removed,
//     so a late loop never sees a timer twice in a row.
// WaitMessage returns when something arrived since the thread last looked at its queue. On the
// virtual clock (clock.h) a driver thread that waits with a timer set moves the clock to that
// timer at once.
#pragma once

#include "platform/kernel/win_types.h"
#include "platform/user/window.h"

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;

using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
using HACCEL = struct HACCEL__*;

// ---- messages ----
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_GETMINMAXINFO 0x0024
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_DISPLAYCHANGE 0x007E
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCHITTEST 0x0084
#define WM_NCACTIVATE 0x0086
#define WM_GETDLGCODE 0x0087
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_KEYLAST 0x0109
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_XBUTTONDOWN 0x020B
#define WM_XBUTTONUP 0x020C
#define WM_MOUSELAST 0x020D
#define WM_POWERBROADCAST 0x0218
#define WM_MOUSELEAVE 0x02A3
#define WM_USER 0x0400
#define WM_APP 0x8000

// WM_SIZE kinds.
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2
// WM_ACTIVATE states.
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2
// WM_SYSCOMMAND commands.
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120
// Mouse-message key flags.
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010
#define MK_XBUTTON1 0x0020
#define MK_XBUTTON2 0x0040
#define XBUTTON1 0x0001
#define XBUTTON2 0x0002
#define WHEEL_DELTA 120
#define GET_WHEEL_DELTA_WPARAM(w) (static_cast<short>(HIWORD(w)))
// WM_POWERBROADCAST events.
#define PBT_APMQUERYSUSPEND 0x0000
#define PBT_APMQUERYSTANDBY 0x0001
#define PBT_APMSUSPEND 0x0004
#define PBT_APMSTANDBY 0x0005
#define PBT_APMRESUMECRITICAL 0x0006
#define PBT_APMRESUMESUSPEND 0x0007
#define PBT_APMRESUMESTANDBY 0x0008
#define PBT_APMRESUMEAUTOMATIC 0x0012
#define BROADCAST_QUERY_DENY 0x424D5144

// PeekMessageA.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

#define USER_TIMER_MINIMUM 0x0000000A
#define USER_TIMER_MAXIMUM 0x7FFFFFFF

// Accelerator flags.
#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

struct ACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};
using LPACCEL = ACCEL*;

// ---- the queue ----
// window: null = any message of the thread; (HWND)-1 = thread messages only; else that window.
// min/max 0/0 = every message; WM_QUIT passes any filter.
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove);
// FALSE for WM_QUIT, -1 for a window that is not one of this thread's.
BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax);
BOOL WaitMessage();
// Null window posts to the calling thread. FALSE with 1400 for a dead window.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// FALSE with ERROR_INVALID_THREAD_ID (1444) when the thread has no queue (yet, or any more).
BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// Same thread: a direct call of the procedure. Another thread's window: waits (running sends made
// to this thread meanwhile) until that thread has run the procedure; 0 when the window or its
// thread goes away first.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// TRUE when the calling thread is running a message sent from another thread.
BOOL InSendMessage();
void PostQuitMessage(int exitCode);
// Posts WM_CHAR / WM_SYSCHAR for a key message that types a character.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
LONG GetMessageTime();
DWORD GetMessagePos();

// ---- timers ----
// Elapse below USER_TIMER_MINIMUM counts as USER_TIMER_MINIMUM. A timer with the same window and
// id is replaced. With a null window the id is chosen (and returned).
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND window, UINT_PTR id);

// ---- accelerators ----
HACCEL CreateAcceleratorTableA(const ACCEL* entries, int count);
// A table the program registered under that resource id (RegisterAcceleratorResource); null
// with ERROR_RESOURCE_NAME_NOT_FOUND (1814) otherwise.
HACCEL LoadAcceleratorsA(HINSTANCE instance, LPCSTR name);
BOOL DestroyAcceleratorTable(HACCEL table);
// For WM_KEYDOWN / WM_SYSKEYDOWN matching an entry (virtual key, and exactly the Shift, Ctrl and
// Alt states the entry asks for, read as of that message): sends WM_COMMAND
// (MAKEWPARAM(cmd, 1), 0) to the window and returns nonzero.
int TranslateAcceleratorA(HWND window, HACCEL table, MSG* msg);

namespace platform::user {

// The program's accelerator resources (the table LoadAcceleratorsA finds under an id).
void RegisterAcceleratorResource(int id, const ACCEL* entries, int count);

// Runs the messages other threads sent to the calling thread. For modal loops that wait
// somewhere else than in these calls (a toolkit's own loop): call it on each turn so a thread
// waiting in SendMessageA is answered.
void ProcessSentMessages();

// One turn of a modal loop that waits somewhere else than in these calls (a message box, a
// toolkit's dialog): runs what other threads sent to the calling thread and, on the thread that
// runs the program's windows, the window system's events, so those windows keep answering the
// desktop (its pings, their repaints) however long the loop waits. Input and closing requests to
// a disabled window are dropped, as for the owner of a modal box.
void ServeWhileModal();

}  // namespace platform::user

#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<short>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<short>(HIWORD(lp))))
