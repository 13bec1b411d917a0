// Keyboard and mouse state, virtual-key codes, mouse tracking, synthetic input and the calls that
// keep the display awake.
//
// Keys come from the video driver as SDL scancodes (physical positions) and become the virtual
// keys of the Japanese 106/109 layout: the keys left of Enter and Backspace give 0xBA-0xC0 and
// 0xDB-0xDE as that layout names them, the key left of the right Shift 0xE2 (VK_OEM_102), the
// yen key 0xDC, conversion 0x1C, no-conversion 0x1D, katakana/hiragana 0xF2, and the
// half-width/full-width key 0xF3.
//
// Two states as on Windows: GetKeyState and GetKeyboardState give the state as of the last input
// message the calling thread took from its queue; GetAsyncKeyState gives the state now (as far
// as the driver has told). Bit 7 = down; bit 0 of VK_CAPITAL, VK_NUMLOCK, VK_SCROLL = toggled on.
#pragma once

#include "platform/kernel/win_types.h"
#include "platform/user/window.h"

// ---- virtual keys ----
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_XBUTTON1 0x05
#define VK_XBUTTON2 0x06
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_KANA 0x15
#define VK_KANJI 0x19
#define VK_ESCAPE 0x1B
#define VK_CONVERT 0x1C
#define VK_NONCONVERT 0x1D
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
#define VK_NUMPAD0 0x60
#define VK_NUMPAD1 0x61
#define VK_NUMPAD2 0x62
#define VK_NUMPAD3 0x63
#define VK_NUMPAD4 0x64
#define VK_NUMPAD5 0x65
#define VK_NUMPAD6 0x66
#define VK_NUMPAD7 0x67
#define VK_NUMPAD8 0x68
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE
#define VK_OEM_102 0xE2
#define VK_PROCESSKEY 0xE5
#define VK_PACKET 0xE7
#define VK_OEM_COPY 0xF2
#define VK_OEM_AUTO 0xF3
#define VK_OEM_ENLW 0xF4

// ---- mouse tracking ----
#define TME_HOVER 0x00000001
#define TME_LEAVE 0x00000002
#define TME_NONCLIENT 0x00000010
#define TME_QUERY 0x40000000
#define TME_CANCEL 0x80000000

struct TRACKMOUSEEVENT {
    DWORD cbSize;
    DWORD dwFlags;
    HWND hwndTrack;
    DWORD dwHoverTime;
};
using LPTRACKMOUSEEVENT = TRACKMOUSEEVENT*;

// ---- synthetic input ----
#define INPUT_MOUSE 0
#define INPUT_KEYBOARD 1
#define INPUT_HARDWARE 2
#define KEYEVENTF_EXTENDEDKEY 0x0001
#define KEYEVENTF_KEYUP 0x0002
#define KEYEVENTF_UNICODE 0x0004
#define KEYEVENTF_SCANCODE 0x0008

struct MOUSEINPUT {
    LONG dx;
    LONG dy;
    DWORD mouseData;
    DWORD dwFlags;
    DWORD time;
    ULONG_PTR dwExtraInfo;
};
struct KEYBDINPUT {
    WORD wVk;
    WORD wScan;
    DWORD dwFlags;
    DWORD time;
    ULONG_PTR dwExtraInfo;
};
struct HARDWAREINPUT {
    DWORD uMsg;
    WORD wParamL;
    WORD wParamH;
};
struct INPUT {
    DWORD type;
    union {
        MOUSEINPUT mi;
        KEYBDINPUT ki;
        HARDWAREINPUT hi;
    };
};
using LPINPUT = INPUT*;

// ---- execution state ----
using EXECUTION_STATE = DWORD;
#define ES_SYSTEM_REQUIRED 0x00000001u
#define ES_DISPLAY_REQUIRED 0x00000002u
#define ES_USER_PRESENT 0x00000004u
#define ES_AWAYMODE_REQUIRED 0x00000040u
#define ES_CONTINUOUS 0x80000000u

// 256 bytes as of the last input message the calling thread took.
BOOL GetKeyboardState(BYTE* keys);
SHORT GetKeyState(int virtualKey);
// Bit 15 = down now; bit 0 = pressed since the previous GetAsyncKeyState of that key.
SHORT GetAsyncKeyState(int virtualKey);
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);
// TME_LEAVE: WM_MOUSELEAVE is posted once when the mouse leaves the window (at once when it is
// outside already); tracking then ends until asked again.
BOOL TrackMouseEvent(TRACKMOUSEEVENT* track);
// A keyboard input with the reserved code 0xE8 is taken as "the user is here" and resets the
// screen saver's idle time. Other inputs are not supported: they are skipped and not counted
// (last error 87 when one was). Returns the inputs taken.
UINT SendInput(UINT count, INPUT* inputs, int size);
// ES_DISPLAY_REQUIRED with ES_CONTINUOUS keeps the screen saver off until ES_CONTINUOUS alone.
// Returns the previous state.
EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags);
// FALSE turns text input (the input method) off for the window; returns the previous state.
BOOL WINNLSEnableIME(HWND window, BOOL enable);

namespace platform::user {

// The virtual key of an SDL scancode (0 when the key has none), and its PC scan code with the
// extended-key bit (0x100).
int VirtualKeyFromScancode(int sdlScancode);
int ScanCodeFromScancode(int sdlScancode);

// How many times the "user is here" signal was given (SendInput with 0xE8), for tests; and
// whether the screen saver is held off now.
unsigned UserPresentSignalCount();
bool IsScreenSaverInhibited();
// Whether text input (the input method) is on.
bool IsTextInputEnabled();

}  // namespace platform::user
