// Key and mouse state, scancode mapping, and the translation of driver input into messages.
#include "platform/user/input.h"

#include <SDL_scancode.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/kernel/clock.h"
#include "platform/kernel/win_error.h"
#include "platform/user/message.h"
#include "platform/user/user_internal.h"

namespace platform::user {
namespace {

// Turns driver events into window messages and keeps two views of which keys and buttons are down.
// TranslateKeyEvent finds the target window, updates the shared InputState, then posts a message
// to the window's queue. ApplyInputMessage replays such a message into a queue's own key bytes,
// which GetKeyState and GetKeyboardState read, while GetAsyncKeyState reads the shared state.
// Where an event changes state, that comes before the post, because the message takes its flags
// and cursor position from there. The shared mutex is not recursive, so it is released before
// calling the driver, a window procedure or a helper that locks.
struct KeyMapping {
    int scancode;
    // Modifiers carry the generic code here (both shifts are VK_SHIFT); SideKey recovers left or
    // right from the scan code.
    int vk;
    int scan;  // PC scan code; 0x100 = extended key
};

// Physical keys to the virtual keys of the Japanese 106/109 layout.
constexpr KeyMapping kKeys[] = {
    {SDL_SCANCODE_A, 'A', 0x1E},
    {SDL_SCANCODE_B, 'B', 0x30},
    {SDL_SCANCODE_C, 'C', 0x2E},
    {SDL_SCANCODE_D, 'D', 0x20},
    {SDL_SCANCODE_E, 'E', 0x12},
    {SDL_SCANCODE_F, 'F', 0x21},
    {SDL_SCANCODE_G, 'G', 0x22},
    {SDL_SCANCODE_H, 'H', 0x23},
    {SDL_SCANCODE_I, 'I', 0x17},
    {SDL_SCANCODE_J, 'J', 0x24},
    {SDL_SCANCODE_K, 'K', 0x25},
    {SDL_SCANCODE_L, 'L', 0x26},
    {SDL_SCANCODE_M, 'M', 0x32},
    {SDL_SCANCODE_N, 'N', 0x31},
    {SDL_SCANCODE_O, 'O', 0x18},
    {SDL_SCANCODE_P, 'P', 0x19},
    {SDL_SCANCODE_Q, 'Q', 0x10},
    {SDL_SCANCODE_R, 'R', 0x13},
    {SDL_SCANCODE_S, 'S', 0x1F},
    {SDL_SCANCODE_T, 'T', 0x14},
    {SDL_SCANCODE_U, 'U', 0x16},
    {SDL_SCANCODE_V, 'V', 0x2F},
    {SDL_SCANCODE_W, 'W', 0x11},
    {SDL_SCANCODE_X, 'X', 0x2D},
    {SDL_SCANCODE_Y, 'Y', 0x15},
    {SDL_SCANCODE_Z, 'Z', 0x2C},
    {SDL_SCANCODE_1, '1', 0x02},
    {SDL_SCANCODE_2, '2', 0x03},
    {SDL_SCANCODE_3, '3', 0x04},
    {SDL_SCANCODE_4, '4', 0x05},
    {SDL_SCANCODE_5, '5', 0x06},
    {SDL_SCANCODE_6, '6', 0x07},
    {SDL_SCANCODE_7, '7', 0x08},
    {SDL_SCANCODE_8, '8', 0x09},
    {SDL_SCANCODE_9, '9', 0x0A},
    {SDL_SCANCODE_0, '0', 0x0B},
    {SDL_SCANCODE_RETURN, VK_RETURN, 0x1C},
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE, 0x01},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, 0x0E},
    {SDL_SCANCODE_TAB, VK_TAB, 0x0F},
    {SDL_SCANCODE_SPACE, VK_SPACE, 0x39},
    // The punctuation keys as the Japanese layout names them.
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS, 0x0C},     // -
    {SDL_SCANCODE_EQUALS, VK_OEM_7, 0x0D},        // ^
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_3, 0x1A},   // @
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_4, 0x1B},  // [
    {SDL_SCANCODE_BACKSLASH, VK_OEM_6, 0x2B},     // ]
    {SDL_SCANCODE_NONUSHASH, VK_OEM_6, 0x2B},     // ]
    {SDL_SCANCODE_SEMICOLON, VK_OEM_PLUS, 0x27},  // ;
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_1, 0x28},    // :
    {SDL_SCANCODE_GRAVE, VK_OEM_AUTO, 0x29},      // half-width/full-width
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, VK_OEM_2, 0x35},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102, 0x56},
    {SDL_SCANCODE_INTERNATIONAL1, VK_OEM_102, 0x73},   // ro, backslash and underscore
    {SDL_SCANCODE_INTERNATIONAL2, VK_OEM_COPY, 0x70},  // katakana/hiragana
    {SDL_SCANCODE_INTERNATIONAL3, VK_OEM_5, 0x7D},     // yen
    {SDL_SCANCODE_INTERNATIONAL4, VK_CONVERT, 0x79},
    {SDL_SCANCODE_INTERNATIONAL5, VK_NONCONVERT, 0x7B},
    {SDL_SCANCODE_LANG3, VK_OEM_COPY, 0x70},
    {SDL_SCANCODE_LANG4, VK_OEM_COPY, 0x70},
    {SDL_SCANCODE_LANG5, VK_OEM_AUTO, 0x29},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, 0x3A},
    {SDL_SCANCODE_F1, VK_F1, 0x3B},
    {SDL_SCANCODE_F2, VK_F2, 0x3C},
    {SDL_SCANCODE_F3, VK_F3, 0x3D},
    {SDL_SCANCODE_F4, VK_F4, 0x3E},
    {SDL_SCANCODE_F5, VK_F5, 0x3F},
    {SDL_SCANCODE_F6, VK_F6, 0x40},
    {SDL_SCANCODE_F7, VK_F7, 0x41},
    {SDL_SCANCODE_F8, VK_F8, 0x42},
    {SDL_SCANCODE_F9, VK_F9, 0x43},
    {SDL_SCANCODE_F10, VK_F10, 0x44},
    {SDL_SCANCODE_F11, VK_F11, 0x57},
    {SDL_SCANCODE_F12, VK_F12, 0x58},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, 0x137},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, 0x46},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, 0x45},
    {SDL_SCANCODE_INSERT, VK_INSERT, 0x152},
    {SDL_SCANCODE_HOME, VK_HOME, 0x147},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR, 0x149},
    {SDL_SCANCODE_DELETE, VK_DELETE, 0x153},
    {SDL_SCANCODE_END, VK_END, 0x14F},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT, 0x151},
    {SDL_SCANCODE_RIGHT, VK_RIGHT, 0x14D},
    {SDL_SCANCODE_LEFT, VK_LEFT, 0x14B},
    {SDL_SCANCODE_DOWN, VK_DOWN, 0x150},
    {SDL_SCANCODE_UP, VK_UP, 0x148},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, 0x145},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, 0x135},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, 0x37},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, 0x4A},
    {SDL_SCANCODE_KP_PLUS, VK_ADD, 0x4E},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, 0x11C},
    {SDL_SCANCODE_KP_1, VK_NUMPAD1, 0x4F},
    {SDL_SCANCODE_KP_2, VK_NUMPAD2, 0x50},
    {SDL_SCANCODE_KP_3, VK_NUMPAD3, 0x51},
    {SDL_SCANCODE_KP_4, VK_NUMPAD4, 0x4B},
    {SDL_SCANCODE_KP_5, VK_NUMPAD5, 0x4C},
    {SDL_SCANCODE_KP_6, VK_NUMPAD6, 0x4D},
    {SDL_SCANCODE_KP_7, VK_NUMPAD7, 0x47},
    {SDL_SCANCODE_KP_8, VK_NUMPAD8, 0x48},
    {SDL_SCANCODE_KP_9, VK_NUMPAD9, 0x49},
    {SDL_SCANCODE_KP_0, VK_NUMPAD0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, 0x53},
    {SDL_SCANCODE_APPLICATION, VK_APPS, 0x15D},
    {SDL_SCANCODE_LCTRL, VK_CONTROL, 0x1D},
    {SDL_SCANCODE_LSHIFT, VK_SHIFT, 0x2A},
    {SDL_SCANCODE_LALT, VK_MENU, 0x38},
    {SDL_SCANCODE_LGUI, VK_LWIN, 0x15B},
    {SDL_SCANCODE_RCTRL, VK_CONTROL, 0x11D},
    {SDL_SCANCODE_RSHIFT, VK_SHIFT, 0x36},
    {SDL_SCANCODE_RALT, VK_MENU, 0x138},
    {SDL_SCANCODE_RGUI, VK_RWIN, 0x15C},
};

// Linear search by SDL scancode. The result points into the constant table, so it stays valid for
// the whole run; null means the key has no mapping, and callers must check for it.
const KeyMapping* FindKey(int scancode) {
    for (const auto& k : kKeys) {
        if (k.scancode == scancode) return &k;
    }
    return nullptr;
}

// The side-specific key of a generic modifier, from its scan code.
int SideKey(int vk, int scan) {
    switch (vk) {
        case VK_SHIFT:
            // Neither shift has the extended bit in the table, so the right one is told by its own
            // scan code, 0x36. Control and alt share a low byte between their sides and differ
            // only in bit 0x100: 0x1D is left control, 0x11D right control.
            return (scan & 0xFF) == 0x36 ? VK_RSHIFT : VK_LSHIFT;
        case VK_CONTROL:
            return (scan & 0x100) ? VK_RCONTROL : VK_LCONTROL;
        case VK_MENU:
            return (scan & 0x100) ? VK_RMENU : VK_LMENU;
        default:
            // 0 means the key has no sides, and SetKey then touches the one entry only.
            return 0;
    }
}

bool IsToggleKey(int vk) {
    return vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL;
}

// Sets a key in a 256-byte state: bit 7 down; toggle keys flip bit 0 on a fresh press.
// Generic modifiers are down while either side is.
void SetKey(BYTE* keys, int vk, int side, bool down) {
    // Code 0 stands for no key, and a code above 255 would write past the 256-byte array.
    if (vk <= 0 || vk > 255) return;
    // Taken before anything changes, so that an auto-repeated press is not mistaken for a fresh
    // one below.
    const bool wasDown = (keys[vk] & 0x80) != 0;
    if (side) {
        keys[side] =
            down ? static_cast<BYTE>(keys[side] | 0x80) : static_cast<BYTE>(keys[side] & 0x7F);
        int other = 0;
        switch (side) {
            case VK_LSHIFT:
                other = VK_RSHIFT;
                break;
            case VK_RSHIFT:
                other = VK_LSHIFT;
                break;
            case VK_LCONTROL:
                other = VK_RCONTROL;
                break;
            case VK_RCONTROL:
                other = VK_LCONTROL;
                break;
            case VK_LMENU:
                other = VK_RMENU;
                break;
            case VK_RMENU:
                other = VK_LMENU;
                break;
            default:
                break;
        }
        // The generic key stays down while the opposite side is held. With both shifts down,
        // releasing the right one clears VK_RSHIFT, finds VK_LSHIFT still at 0x80, and so leaves
        // VK_SHIFT down.
        down = down || (other && (keys[other] & 0x80));
    }
    if (down) {
        // Caps lock runs 0x00, press 0x81, repeat 0x81, release 0x01, next press 0x80, release
        // 0x00. Without the wasDown test each repeat would flip the toggle again.
        if (!wasDown && IsToggleKey(vk)) keys[vk] ^= 1;
        keys[vk] |= 0x80;
    } else {
        // Clears only bit 7, so the toggle bit outlives the release.
        keys[vk] &= 0x7F;
    }
}

struct InputState {
    // Guards every field below except userPresent, which is atomic and is read without the lock.
    std::mutex mutex;
    // Follows driver events as they are translated, so it can be ahead of the key bytes of a queue
    // whose messages are still waiting.
    BYTE async[256] = {};
    BYTE asyncPressed[256] = {};  // bit 0 of GetAsyncKeyState
    POINT cursor{0, 0};
    // Once set it is never cleared, and from then on GetCursorPos no longer asks the driver.
    bool cursorFromEvents = false;  // a pointer event of a window has placed the cursor
    std::atomic<unsigned> userPresent{0};
    bool screenSaverInhibited = false;
    bool textInput = true;
    // The flags of the last SetThreadExecutionState call that had ES_CONTINUOUS; a call without it
    // leaves this as it was.
    EXECUTION_STATE executionState = ES_CONTINUOUS;
};

InputState& I() {
    // Created on first use, which C++ makes safe between threads, and never deleted, so code that
    // still runs during program exit can use it.
    static auto* state = new InputState();
    return *state;
}

}  // namespace

// Gives the generic code for modifiers, so left and right shift both return VK_SHIFT. No table
// entry has the code 0, which leaves it free to mean unmapped.
int VirtualKeyFromScancode(int sdlScancode) {
    const KeyMapping* k = FindKey(sdlScancode);
    return k ? k->vk : 0;
}

// Right arrow gives 0x14D: scan code 0x4D with the extended bit 0x100. For modifiers this value is
// what tells the sides apart.
int ScanCodeFromScancode(int sdlScancode) {
    const KeyMapping* k = FindKey(sdlScancode);
    return k ? k->scan : 0;
}

unsigned UserPresentSignalCount() {
    return I().userPresent.load();
}

bool IsScreenSaverInhibited() {
    std::lock_guard<std::mutex> guard(I().mutex);
    return I().screenSaverInhibited;
}

bool IsTextInputEnabled() {
    std::lock_guard<std::mutex> guard(I().mutex);
    return I().textInput;
}

}  // namespace platform::user

namespace platform::user::detail {

// Mouse buttons have no sides, hence the 0 passed to SetKey.
void SetAsyncButton(int vk, bool down) {
    std::lock_guard<std::mutex> guard(I().mutex);
    SetKey(I().async, vk, 0, down);
    // The mark survives the release, so a click that starts and ends between two GetAsyncKeyState
    // calls is still reported once.
    if (down) I().asyncPressed[vk] = 1;
}

// Built from the asynchronous state at the moment of the call, so a button's change must be
// recorded first for its own message to show it. The flags fit in the low seven bits, leaving the
// high word free for the wheel delta or X button. It locks the mutex itself, so a caller must not
// hold it.
WPARAM MouseKeyFlags() {
    std::lock_guard<std::mutex> guard(I().mutex);
    const BYTE* k = I().async;
    WPARAM f = 0;
    if (k[VK_LBUTTON] & 0x80) f |= MK_LBUTTON;
    if (k[VK_RBUTTON] & 0x80) f |= MK_RBUTTON;
    if (k[VK_MBUTTON] & 0x80) f |= MK_MBUTTON;
    if (k[VK_XBUTTON1] & 0x80) f |= MK_XBUTTON1;
    if (k[VK_XBUTTON2] & 0x80) f |= MK_XBUTTON2;
    if (k[VK_SHIFT] & 0x80) f |= MK_SHIFT;
    if (k[VK_CONTROL] & 0x80) f |= MK_CONTROL;
    return f;
}

POINT CursorScreenPos() {
    std::lock_guard<std::mutex> guard(I().mutex);
    return I().cursor;
}

// Leaves cursorFromEvents alone: a position set by the program or read from the driver does not
// count as one placed by a window event.
void SetCursorScreenPos(POINT p) {
    std::lock_guard<std::mutex> guard(I().mutex);
    I().cursor = p;
}

// The cursor as a window's pointer event places it, in the coordinates of the window's rectangle.
void SetCursorFromEvent(POINT p) {
    std::lock_guard<std::mutex> guard(I().mutex);
    I().cursor = p;
    I().cursorFromEvents = true;
}

// Works from the message alone and not from the asynchronous state, so the queue's keys change in
// message order even when later events have already been translated. Messages other than key and
// button ones change nothing.
void ApplyInputMessage(ThreadQueue& queue, const MSG& msg) {
    switch (msg.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYUP: {
            const bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
            const int vk = static_cast<int>(msg.wParam & 0xFF);
            // Undoes the packing of TranslateKey: bits 16 to 23 hold the scan code and bit 24 the
            // extended flag, so an lParam of 0x011C0001 gives 0x11C. SideKey needs both parts.
            const int scan = static_cast<int>((msg.lParam >> 16) & 0xFF) |
                             ((msg.lParam & (1 << 24)) ? 0x100 : 0);
            SetKey(queue.keys, vk, SideKey(vk, scan), down);
            break;
        }
        case WM_LBUTTONDOWN:
            SetKey(queue.keys, VK_LBUTTON, 0, true);
            break;
        case WM_LBUTTONUP:
            SetKey(queue.keys, VK_LBUTTON, 0, false);
            break;
        case WM_RBUTTONDOWN:
            SetKey(queue.keys, VK_RBUTTON, 0, true);
            break;
        case WM_RBUTTONUP:
            SetKey(queue.keys, VK_RBUTTON, 0, false);
            break;
        case WM_MBUTTONDOWN:
            SetKey(queue.keys, VK_MBUTTON, 0, true);
            break;
        case WM_MBUTTONUP:
            SetKey(queue.keys, VK_MBUTTON, 0, false);
            break;
        case WM_XBUTTONDOWN:
        case WM_XBUTTONUP:
            // The high word of wParam names the X button; a value other than XBUTTON2 is taken as
            // the first one.
            SetKey(queue.keys, HIWORD(msg.wParam) == XBUTTON2 ? VK_XBUTTON2 : VK_XBUTTON1, 0,
                   msg.message == WM_XBUTTONDOWN);
            break;
        default:
            break;
    }
}

namespace {

// Posts an input message for the window to its thread's queue, with the time and the cursor.
void PostInput(const Window& w, HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m{};
    m.hwnd = target;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = static_cast<DWORD>(platform::ClockNowMs());
    // Takes the cursor as it is now and locks the mutex to do so. Callers therefore move the
    // cursor first and must not hold the lock.
    m.pt = CursorScreenPos();
    PostToQueue(w.queue, m);
}

// A key pressed or released: WM_KEYDOWN or WM_KEYUP, the system forms while alt is held without
// control (and for F10), with the repeat count, scan code, extended-key, context, previous-state
// and transition bits. The key's asynchronous state changes first.
void TranslateKey(const Window& w, HWND target, const DriverEvent& e) {
    const KeyMapping* k = FindKey(e.scancode);
    // An unmapped key is dropped whole: no state changes and no message is posted.
    if (!k) return;
    const bool down = e.type == DriverEvent::Type::KeyDown;
    bool wasDown, alt, control;
    {
        std::lock_guard<std::mutex> guard(I().mutex);
        // Must be read before SetKey overwrites it, since it becomes the previous-state bit of a
        // key-down message.
        wasDown = (I().async[k->vk] & 0x80) != 0;
        SetKey(I().async, k->vk, SideKey(k->vk, k->scan), down);
        if (down) I().asyncPressed[k->vk] = 1;
        // Read after SetKey, so pressing alt or control already counts as holding it.
        alt = (I().async[VK_MENU] & 0x80) != 0;
        control = (I().async[VK_CONTROL] & 0x80) != 0;
    }
    // When alt itself is released its state is already up here, so the key code is checked too;
    // otherwise letting go of alt would give WM_KEYUP instead of WM_SYSKEYUP.
    const bool altContext = down ? alt : (alt || k->vk == VK_MENU);
    // Control held with alt gives the plain messages, though the context bit 29 is still set from
    // altContext. F10 takes the system form whatever the modifiers are.
    const bool sys = (altContext && !control) || k->vk == VK_F10;
    // The low word is a repeat count of 1. Keypad Enter, scan 0x11C, gives 0x011C0001: count 1,
    // scan 0x1C in bits 16 to 23, extended bit 24.
    LPARAM lParam = 1 | ((k->scan & 0xFF) << 16) | ((k->scan & 0x100) ? (1 << 24) : 0);
    if (altContext) lParam |= 1 << 29;
    if (down) {
        // Either sign of a repeat is enough: the key was down in our own state, or the driver
        // marked the event as a repeat.
        if (wasDown || e.repeat) lParam |= 1 << 30;
        PostInput(w, target, sys ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WPARAM>(k->vk), lParam);
    } else {
        // A release always reports the key as previously down (bit 30) and in transition (bit 31),
        // so keypad Enter without alt ends as 0xC11C0001. The cast through DWORD below keeps the
        // value to 32 bits, so bit 31 does not spread upward as a sign where LPARAM is wider.
        lParam |= (1 << 30);
        lParam |= static_cast<LPARAM>(1u << 31);
        PostInput(w, target, sys ? WM_SYSKEYUP : WM_KEYUP, static_cast<WPARAM>(k->vk),
                  static_cast<LPARAM>(static_cast<DWORD>(lParam)));
    }
}

// The pointer moved over the window: the cursor follows, the window is asked which part is hit
// and sets the cursor's shape, then WM_MOUSEMOVE.
void TranslateMouseMove(Window& w, HWND target, const DriverEvent& e, const RECT& client) {
    // The event is relative to the client area. With the client area at (100, 50), an event at
    // (10, 20) puts the cursor at (110, 70); the hit test gets the screen pair and WM_MOUSEMOVE
    // the client pair.
    POINT screen{client.left + e.x, client.top + e.y};
    SetCursorFromEvent(screen);
    // Set before the sends below, because the window's procedure may call TrackMouseEvent, which
    // would otherwise take the mouse to be outside and post a leave at once.
    w.mouseInside = true;
    // Sent rather than posted, since the procedure's answer is needed for the low word of
    // WM_SETCURSOR. No lock is held here, so the procedure can call back into the cursor
    // functions.
    LRESULT hit = SendMessageA(target, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
    SendMessageA(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                 MAKELPARAM(static_cast<WORD>(hit), WM_MOUSEMOVE));
    PostInput(w, target, WM_MOUSEMOVE, MouseKeyFlags(), MAKELPARAM(e.x, e.y));
}

// A mouse button's virtual key, its two messages and the X button's word in wParam.
struct ButtonMessages {
    int vk;
    UINT down;
    UINT up;
    // Already shifted into the high word, ready to be combined with the key flags: 0x20000 for the
    // second X button, 0 for the ordinary buttons.
    WPARAM extra;
};

// Buttons 1 to 5: left, middle, right and the two X buttons; null for another.
const ButtonMessages* ButtonMessagesOf(int button) {
    // The order matters, as the index is the button number minus one: 2 is the middle button and 3
    // the right one.
    static const ButtonMessages kButtons[5] = {
        {VK_LBUTTON, WM_LBUTTONDOWN, WM_LBUTTONUP, 0},
        {VK_MBUTTON, WM_MBUTTONDOWN, WM_MBUTTONUP, 0},
        {VK_RBUTTON, WM_RBUTTONDOWN, WM_RBUTTONUP, 0},
        {VK_XBUTTON1, WM_XBUTTONDOWN, WM_XBUTTONUP, static_cast<WPARAM>(XBUTTON1) << 16},
        {VK_XBUTTON2, WM_XBUTTONDOWN, WM_XBUTTONUP, static_cast<WPARAM>(XBUTTON2) << 16},
    };
    return button >= 1 && button <= 5 ? &kButtons[button - 1] : nullptr;
}

// A button pressed or released, at the event's place when it has one (the cursor moves there)
// or else where the cursor is.
void TranslateMouseButton(const Window& w, HWND target, const DriverEvent& e, const RECT& client) {
    const ButtonMessages* b = ButtonMessagesOf(e.button);
    if (b == nullptr) return;
    POINT screen = CursorScreenPos();
    // Coordinates of (0, 0) mean the event carries no place, and the stored cursor position is
    // used.
    if (e.x || e.y) {
        screen = POINT{client.left + e.x, client.top + e.y};
        SetCursorFromEvent(screen);
    }
    // Recorded before MouseKeyFlags is called below, so WM_LBUTTONDOWN includes MK_LBUTTON and
    // WM_LBUTTONUP does not.
    SetAsyncButton(b->vk, e.down);
    PostInput(w, target, e.down ? b->down : b->up, MouseKeyFlags() | b->extra,
              MAKELPARAM(screen.x - client.left, screen.y - client.top));
}

}  // namespace

// The entry point for mouse, wheel, enter and leave events as well as keys. An event whose window
// cannot be found is dropped before any state changes.
void TranslateKeyEvent(const DriverEvent& e, HWND target) {
    auto w = LookupWindow(target);
    if (!w) return;
    using T = DriverEvent::Type;
    const RECT client = ClientRectOnScreen(*w);
    switch (e.type) {
        case T::KeyDown:
        case T::KeyUp:
            TranslateKey(*w, target, e);
            break;
        case T::MouseMove:
            TranslateMouseMove(*w, target, e, client);
            break;
        case T::MouseButton:
            TranslateMouseButton(*w, target, e, client);
            break;
        // Unlike the other mouse messages, the wheel carries screen coordinates. The signed delta
        // goes through WORD so that a negative one fills only the high word: -120 becomes 0xFF88,
        // and with control held wParam is 0xFF880008.
        case T::Wheel: {
            POINT screen = CursorScreenPos();
            PostInput(
                *w, target, WM_MOUSEWHEEL,
                (MouseKeyFlags() & 0xFFFF) |
                    (static_cast<WPARAM>(static_cast<WORD>(static_cast<short>(e.delta))) << 16),
                MAKELPARAM(screen.x, screen.y));
            break;
        }
        case T::MouseEnter:
            w->mouseInside = true;
            break;
        case T::MouseLeave:
            w->mouseInside = false;
            if (w->trackLeave) {
                // Tracking is good for one leave; the window has to call TrackMouseEvent again to
                // get the next.
                w->trackLeave = false;
                PostInput(*w, target, WM_MOUSELEAVE, 0, 0);
            }
            break;
        default:
            break;
    }
}

}  // namespace platform::user::detail

using namespace platform::user;
using namespace platform::user::detail;

// The caller's buffer must hold 256 bytes; only null is checked. Each byte keeps the SetKey
// layout, bit 7 for down and bit 0 for toggled.
BOOL GetKeyboardState(BYTE* keys) {
    if (!keys) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::memcpy(keys, CurrentQueue()->keys, 256);
    return TRUE;
}

SHORT GetKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255) return 0;
    BYTE k = CurrentQueue()->keys[virtualKey];
    SHORT r = 0;
    // Sets bit 7 along with the sign bit, so a held key tests as negative. Caps lock held and
    // toggled on, stored as 0x81, returns 0xFF81.
    if (k & 0x80) r = static_cast<SHORT>(0xFF80);
    if (k & 1) r = static_cast<SHORT>(r | 1);
    return r;
}

SHORT GetAsyncKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255) return 0;
    std::lock_guard<std::mutex> guard(I().mutex);
    SHORT r = (I().async[virtualKey] & 0x80) ? static_cast<SHORT>(0x8000) : 0;
    if (I().asyncPressed[virtualKey]) r = static_cast<SHORT>(r | 1);
    // Reading uses up the mark, which is shared by all threads. A held key gives 0x8001 on the
    // first call and 0x8000 on the next; one tapped and released in between gives 0x0001 once.
    I().asyncPressed[virtualKey] = 0;
    return r;
}

BOOL GetCursorPos(POINT* point) {
    if (!point) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Once the windows' pointer events have placed the cursor they keep it: the system's own
    // report can lag behind the motion (it may change only with a button) and is measured from
    // where the window really lies, not from its rectangle here. Before any event it is the best
    // there is.
    bool fromEvents = false;
    POINT cursor{};
    {
        std::lock_guard<std::mutex> guard(I().mutex);
        fromEvents = I().cursorFromEvents;
        cursor = I().cursor;
    }
    POINT system;
    if (!fromEvents && HasDriver() && Driver().GetMouse(&system)) {
        // Stored without setting cursorFromEvents, so later calls keep asking the driver until a
        // window event places the cursor. The lock was released above because this call takes it
        // again.
        SetCursorScreenPos(system);
        cursor = system;
    }
    *point = cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    // Stored first, so the new position holds even when there is no driver to move the real
    // pointer.
    SetCursorScreenPos(POINT{x, y});
    if (HasDriver()) Driver().WarpMouse(x, y);
    return TRUE;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* track) {
    if (!track || track->cbSize < sizeof(TRACKMOUSEEVENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (track->dwFlags & TME_QUERY) return TRUE;
    auto w = LookupWindow(track->hwndTrack);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!(track->dwFlags & TME_LEAVE)) return TRUE;
    if (track->dwFlags & TME_CANCEL) {
        w->trackLeave = false;
        return TRUE;
    }
    if (!w->mouseInside) {
        // Outside already: the leave comes at once.
        PostMessageA(track->hwndTrack, WM_MOUSELEAVE, 0, 0);
        w->trackLeave = false;
    } else {
        // Only armed here; the MouseLeave case of TranslateKeyEvent posts the message and disarms
        // it.
        w->trackLeave = true;
    }
    return TRUE;
}

UINT SendInput(UINT count, INPUT* inputs, int size) {
    // 28 is the structure's size in the 32-bit layout; callers may pass either.
    if (!inputs || (size != static_cast<int>(sizeof(INPUT)) && size != 28)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    UINT taken = 0;
    bool skipped = false;
    for (UINT i = 0; i < count; ++i) {
        const INPUT& in = inputs[i];
        if (in.type == INPUT_KEYBOARD && in.ki.wVk == 0xE8) {
            // The pair (down, up) says once that the user is here.
            if (!(in.ki.dwFlags & KEYEVENTF_KEYUP)) {
                // Counted on the press only, so a down and up pair returns 2 inputs taken but
                // raises the count by 1.
                ++I().userPresent;
                if (HasDriver()) Driver().UserPresent();
            }
            ++taken;
        } else {
            // An unsupported input does not stop the loop: a mouse input followed by the 0xE8 pair
            // returns 2, with the last error set.
            skipped = true;
        }
    }
    if (skipped) SetLastError(ERROR_INVALID_PARAMETER);
    return taken;
}

EXECUTION_STATE SetThreadExecutionState(EXECUTION_STATE flags) {
    EXECUTION_STATE previous;
    bool inhibit;
    {
        std::lock_guard<std::mutex> guard(I().mutex);
        previous = I().executionState;
        // Only ES_CONTINUOUS changes the lasting state. Continuous with display required stores
        // 0x80000002 and inhibits the screen saver; a later ES_CONTINUOUS alone returns 0x80000002
        // and lifts it.
        if (flags & ES_CONTINUOUS) {
            I().executionState = flags;
            I().screenSaverInhibited = (flags & ES_DISPLAY_REQUIRED) != 0;
        }
        // Copied out so that the driver can be called after the lock is released.
        inhibit = I().screenSaverInhibited;
    }
    if (flags & ES_CONTINUOUS) {
        Driver().SetScreenSaverInhibited(inhibit);
    } else if ((flags & ES_DISPLAY_REQUIRED) && HasDriver()) {
        // Without ES_CONTINUOUS a display request is a single sign of activity; it leaves the
        // stored flags and the inhibition as they were.
        Driver().UserPresent();
    }
    return previous;
}

// Text input is one setting for the whole program, so the window argument has no effect.
BOOL WINNLSEnableIME(HWND window, BOOL enable) {
    (void)window;
    BOOL previous;
    {
        std::lock_guard<std::mutex> guard(I().mutex);
        // Read under the same lock as the change, so the value returned is exactly the one being
        // replaced.
        previous = I().textInput ? TRUE : FALSE;
        I().textInput = enable != FALSE;
    }
    Driver().SetTextInput(enable != FALSE);
    return previous;
}
