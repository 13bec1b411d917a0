// Keyboard and mouse: virtual keys, repeat bits, accelerators, key state, wheel, leave, and the
// calls that keep the display awake.
#include <SDL_scancode.h>

#include <cstdlib>

#include "user_fixture.h"

namespace kqtest {
namespace {

namespace hl = platform::user::headless;

std::vector<Seen> KeyMessages() {
    std::vector<Seen> r;
    for (const Seen& s : Recorded().Take()) {
        if (s.message >= WM_KEYFIRST && s.message <= WM_KEYLAST) r.push_back(s);
    }
    return r;
}

TEST(KeyMapTest, ScancodesGiveTheJapaneseLayoutsVirtualKeys) {
    struct Case {
        int scancode;
        int vk;
    } cases[] = {
        {SDL_SCANCODE_A, 'A'},
        {SDL_SCANCODE_0, '0'},
        {SDL_SCANCODE_RETURN, VK_RETURN},
        {SDL_SCANCODE_KP_ENTER, VK_RETURN},
        {SDL_SCANCODE_LALT, VK_MENU},
        {SDL_SCANCODE_RCTRL, VK_CONTROL},
        {SDL_SCANCODE_F4, VK_F4},
        {SDL_SCANCODE_APOSTROPHE, 0xBA},  // :
        {SDL_SCANCODE_SEMICOLON, 0xBB},   // ;
        {SDL_SCANCODE_COMMA, 0xBC},
        {SDL_SCANCODE_MINUS, 0xBD},
        {SDL_SCANCODE_PERIOD, 0xBE},
        {SDL_SCANCODE_SLASH, 0xBF},
        {SDL_SCANCODE_LEFTBRACKET, 0xC0},     // @
        {SDL_SCANCODE_RIGHTBRACKET, 0xDB},    // [
        {SDL_SCANCODE_INTERNATIONAL3, 0xDC},  // yen
        {SDL_SCANCODE_BACKSLASH, 0xDD},       // ]
        {SDL_SCANCODE_EQUALS, 0xDE},          // ^
        {SDL_SCANCODE_INTERNATIONAL1, 0xE2},  // ro
        {SDL_SCANCODE_INTERNATIONAL4, 0x1C},  // conversion
        {SDL_SCANCODE_INTERNATIONAL5, 0x1D},  // no conversion
        {SDL_SCANCODE_INTERNATIONAL2, 0xF2},  // katakana/hiragana
        {SDL_SCANCODE_GRAVE, 0xF3},           // half-width/full-width
        {SDL_SCANCODE_MUTE, 0},               // no virtual key
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::user::VirtualKeyFromScancode(c.scancode), c.vk) << c.scancode;
    }
    EXPECT_EQ(platform::user::ScanCodeFromScancode(SDL_SCANCODE_KP_ENTER), 0x11C);
}

TEST_F(UserTest, KeyPressesArriveAsKeyDownWithRepeatAndTransitionBits) {
    hl::KeyDown(SDL_SCANCODE_LEFTBRACKET);
    hl::KeyDown(SDL_SCANCODE_LEFTBRACKET, true);  // auto-repeat
    hl::KeyUp(SDL_SCANCODE_LEFTBRACKET);
    hl::KeyPress(SDL_SCANCODE_RIGHT);
    Pump();
    auto keys = KeyMessages();
    ASSERT_EQ(keys.size(), 5u);
    EXPECT_EQ(keys[0].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(keys[0].wParam, static_cast<WPARAM>(VK_OEM_3));
    EXPECT_EQ(keys[0].lParam & 0xFFFF, 1);           // repeat count
    EXPECT_EQ((keys[0].lParam >> 16) & 0xFF, 0x1A);  // scan code
    EXPECT_EQ(keys[0].lParam & (1 << 30), 0);        // was up before
    EXPECT_EQ(keys[1].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_NE(keys[1].lParam & (1 << 30), 0);  // was down: a repeat
    EXPECT_EQ(keys[2].message, static_cast<UINT>(WM_KEYUP));
    EXPECT_NE(static_cast<DWORD>(keys[2].lParam) & 0xC0000000u, 0u);
    EXPECT_EQ(keys[3].wParam, static_cast<WPARAM>(VK_RIGHT));
    EXPECT_NE(keys[3].lParam & (1 << 24), 0);  // extended key
    EXPECT_EQ(keys[4].message, static_cast<UINT>(WM_KEYUP));
}

TEST_F(UserTest, KeyboardStateFollowsTheMessagesTaken) {
    hl::KeyDown(SDL_SCANCODE_Z);
    hl::KeyPress(SDL_SCANCODE_CAPSLOCK);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
    BYTE keys[256];
    ASSERT_TRUE(GetKeyboardState(keys));
    EXPECT_EQ(keys[static_cast<unsigned char>('Z')] & 0x80, 0x80);
    EXPECT_EQ(keys[VK_CAPITAL], 0);  // the Caps Lock press is not taken yet
    Pump();
    GetKeyboardState(keys);
    EXPECT_EQ(keys[VK_CAPITAL], 1);  // up, toggled on
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
    hl::KeyUp(SDL_SCANCODE_Z);
    hl::KeyPress(SDL_SCANCODE_Z);  // typed with Caps Lock on
    hl::KeyPress(SDL_SCANCODE_CAPSLOCK);
    hl::KeyPress(SDL_SCANCODE_Z);  // and off
    Pump();
    GetKeyboardState(keys);
    EXPECT_EQ(keys[VK_CAPITAL], 0);
    EXPECT_EQ(keys[static_cast<unsigned char>('Z')], 0);
    std::string typed;
    for (const Seen& s : Recorded().Take()) {
        if (s.message == WM_CHAR) typed += static_cast<char>(s.wParam);
    }
    EXPECT_EQ(typed, "Zz");
}

TEST_F(UserTest, AcceleratorsTurnAltEnterAndCtrlAltF4IntoCommands) {
    // The program's table 106, loaded as the program loads it.
    const ACCEL table[] = {{FALT | FVIRTKEY, VK_RETURN, 40001},
                           {FCONTROL | FALT | FVIRTKEY, VK_F4, 41485}};
    EXPECT_EQ(LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(106)), nullptr);
    platform::user::RegisterAcceleratorResource(106, table, 2);
    accelerators_ = LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(106));
    platform::user::RegisterAcceleratorResource(106, nullptr, 0);
    ASSERT_NE(accelerators_, nullptr);

    hl::KeyDown(SDL_SCANCODE_LALT);
    hl::KeyPress(SDL_SCANCODE_RETURN);
    hl::KeyUp(SDL_SCANCODE_LALT);
    hl::KeyDown(SDL_SCANCODE_LCTRL);
    hl::KeyDown(SDL_SCANCODE_RALT);
    hl::KeyPress(SDL_SCANCODE_F4);
    hl::KeyUp(SDL_SCANCODE_RALT);
    hl::KeyUp(SDL_SCANCODE_LCTRL);
    hl::KeyPress(SDL_SCANCODE_RETURN);  // Enter alone is a key, not a command
    Pump();
    std::vector<WPARAM> commands;
    int enterDowns = 0;
    for (const Seen& s : Recorded().Take()) {
        if (s.message == WM_COMMAND) commands.push_back(s.wParam);
        if ((s.message == WM_KEYDOWN || s.message == WM_SYSKEYDOWN) && s.wParam == VK_RETURN) {
            ++enterDowns;
            EXPECT_EQ(s.message, static_cast<UINT>(WM_KEYDOWN));
        }
        EXPECT_FALSE(s.message == WM_CLOSE);  // Ctrl+Alt+F4 is the command, not Alt+F4
    }
    EXPECT_EQ(commands, (std::vector<WPARAM>{MAKEWPARAM(40001, 1), MAKEWPARAM(41485, 1)}));
    EXPECT_EQ(enterDowns, 1);
    EXPECT_TRUE(IsWindow(window_));
}

TEST_F(UserTest, AltKeysAreSystemKeysAndAltF4Closes) {
    hl::KeyDown(SDL_SCANCODE_LALT);
    hl::KeyDown(SDL_SCANCODE_X);
    Pump();
    auto keys = KeyMessages();
    ASSERT_GE(keys.size(), 2u);
    EXPECT_EQ(keys[0].message, static_cast<UINT>(WM_SYSKEYDOWN));
    EXPECT_EQ(keys[0].wParam, static_cast<WPARAM>(VK_MENU));
    EXPECT_EQ(keys[1].message, static_cast<UINT>(WM_SYSKEYDOWN));
    EXPECT_NE(keys[1].lParam & (1 << 29), 0);  // Alt held
    hl::KeyUp(SDL_SCANCODE_X);
    hl::KeyPress(SDL_SCANCODE_F4);
    hl::KeyUp(SDL_SCANCODE_LALT);
    Pump();
    EXPECT_FALSE(IsWindow(window_));
}

TEST_F(UserTest, MouseButtonsWheelAndLeave) {
    hl::MouseMove(30, 40);
    hl::MouseButton(1, true);
    hl::MouseButton(1, false);
    hl::MouseButton(3, true);
    hl::Wheel(-120);
    hl::Wheel(240);
    Pump();
    std::vector<Seen> mouse;
    for (const Seen& s : Recorded().Take()) {
        if (s.message >= WM_MOUSEFIRST && s.message <= WM_MOUSELAST) mouse.push_back(s);
    }
    ASSERT_EQ(mouse.size(), 6u);
    EXPECT_EQ(mouse[0].message, static_cast<UINT>(WM_MOUSEMOVE));
    EXPECT_EQ(mouse[0].lParam, MAKELPARAM(30, 40));
    EXPECT_EQ(mouse[1].message, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(mouse[1].wParam & MK_LBUTTON, static_cast<WPARAM>(MK_LBUTTON));
    EXPECT_EQ(mouse[2].message, static_cast<UINT>(WM_LBUTTONUP));
    EXPECT_EQ(mouse[3].message, static_cast<UINT>(WM_RBUTTONDOWN));
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(mouse[4].wParam), -120);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(mouse[5].wParam), 240);
    EXPECT_LT(GetKeyState(VK_RBUTTON), 0);
    EXPECT_EQ(GetKeyState(VK_LBUTTON), 0);
    POINT p;
    ASSERT_TRUE(GetCursorPos(&p));
    ScreenToClient(window_, &p);
    EXPECT_EQ(p.x, 30);
    EXPECT_EQ(p.y, 40);

    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, window_, 0};
    ASSERT_TRUE(TrackMouseEvent(&track));
    hl::MouseLeave();
    hl::MouseLeave();  // tracking ended with the first leave
    Pump();
    EXPECT_EQ(Recorded().Take(WM_MOUSELEAVE).size(), 1u);
    // Asked while the mouse is outside: the leave comes at once.
    ASSERT_TRUE(TrackMouseEvent(&track));
    Pump();
    EXPECT_EQ(Recorded().Take(WM_MOUSELEAVE).size(), 1u);
}

// The system's own report of the pointer can lag behind the motion (some X servers move it only
// with a button) and measures from where the window really lies: the window's pointer events
// place the cursor that GetCursorPos gives.
TEST_F(UserTest, TheCursorFollowsThePointerEventsNotALaggingSystemReport) {
    const POINT stale{5, 5};
    hl::SetSystemPointer(&stale);
    for (const POINT at : {POINT{30, 40}, POINT{70, 20}}) {
        hl::MouseMove(at.x, at.y);
        Pump();
        POINT p{};
        ASSERT_TRUE(GetCursorPos(&p));
        ScreenToClient(window_, &p);
        EXPECT_EQ(p.x, at.x);
        EXPECT_EQ(p.y, at.y);
    }
    hl::SetSystemPointer(nullptr);
}

// Before any pointer event the system's report places the cursor, and the cursor stays where the
// last report put it while the system has none. Exits with a bit for each check that failed.
[[noreturn]] void CheckTheSystemReportPlacesTheCursor() {
    hl::UseHeadless();
    const POINT reported{12, 34};
    hl::SetSystemPointer(&reported);
    POINT first{};
    GetCursorPos(&first);
    hl::SetSystemPointer(nullptr);
    POINT second{};
    GetCursorPos(&second);
    const bool placed = first.x == 12 && first.y == 34;
    const bool kept = second.x == 12 && second.y == 34;
    std::exit((placed ? 0 : 1) | (kept ? 0 : 2));
}

// Run in a process of its own: in this one the pointer events of other tests have placed the
// cursor already.
TEST(CursorDeathTest, TheSystemReportPlacesTheCursorBeforeAnyPointerEvent) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the process has threads of its own
    EXPECT_EXIT(CheckTheSystemReportPlacesTheCursor(), ::testing::ExitedWithCode(0), "");
}

TEST_F(UserTest, KeepingTheDisplayAwakeAndTurningTheInputMethodOff) {
    ASSERT_TRUE(hl::IsTextInputOn());
    EXPECT_TRUE(WINNLSEnableIME(window_, FALSE));
    EXPECT_FALSE(hl::IsTextInputOn());
    EXPECT_FALSE(platform::user::IsTextInputEnabled());

    SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
    EXPECT_TRUE(hl::IsScreenSaverInhibited());
    SetThreadExecutionState(ES_CONTINUOUS);
    EXPECT_FALSE(hl::IsScreenSaverInhibited());

    const int before = hl::UserPresentCount();
    INPUT inputs[2] = {};
    inputs[0].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = 0xE8;
    inputs[1] = inputs[0];
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    EXPECT_EQ(SendInput(2, inputs, sizeof(INPUT)), 2u);
    EXPECT_EQ(hl::UserPresentCount(), before + 1);
    EXPECT_EQ(platform::user::UserPresentSignalCount(), static_cast<unsigned>(before + 1));
    EXPECT_EQ(SendInput(2, inputs, 28), 2u);  // the 32-bit size the program passes
    EXPECT_EQ(SendInput(2, inputs, 12), 0u);  // a wrong structure size is refused
    // No key messages come from the signal.
    Pump();
    EXPECT_TRUE(KeyMessages().empty());
    WINNLSEnableIME(window_, TRUE);
}

}  // namespace
}  // namespace kqtest
