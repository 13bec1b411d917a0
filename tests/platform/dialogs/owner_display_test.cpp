// Boxes and dialogs on a real display under a window manager (the one running, or openbox started
// on the test's display): a box owned by the game's full-screen window stays above the game after
// a click on the game beside it and still answers the keyboard, and the letters of a box's
// buttons answer it pressed alone. Skipped without a display.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialogs/dialogs.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/user/headless.h"
#include "platform/user/msgbox.h"
#include "platform/user/present.h"
#include "platform/user/user32.h"
#include "support/wait_until.h"

// The X library's headers after ours: their macros (None, Bool, Status) would reach them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "support/window_manager.h"

namespace {

using namespace std::chrono_literals;

LRESULT GameProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcA(w, m, wp, lp);
}

// Takes the program's messages until `done` holds or `limit` has passed; whether it holds.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return kqtest::WaitUntil(
        done, [] { platform::user::headless::PumpMessages(); }, limit);
}

// A person at the display, on a connection of their own: what the window manager shows (its
// client windows by title, their stacking order, the active one) and the pointer and keys.
class Person {
public:
    Person() : connection_(XOpenDisplay(nullptr)), x_(connection_.get()) {}
    bool Connected() const { return x_ != nullptr; }

    // The client window with that title (the manager's list), or 0.
    ::Window Client(const std::string& title) {
        for (::Window w : Windows("_NET_CLIENT_LIST"))
            if (Title(w) == title) return w;
        return 0;
    }
    // The client windows from the bottom of the stack to its top.
    std::vector<::Window> Stacking() { return Windows("_NET_CLIENT_LIST_STACKING"); }
    ::Window Active() {
        const std::vector<::Window> active = Windows("_NET_ACTIVE_WINDOW");
        return active.empty() ? 0 : active[0];
    }
    // Whether the manager shows the window in that state (_NET_WM_STATE_FULLSCREEN, ...).
    bool InState(::Window w, const char* name) {
        const Atom wanted = Atom_(name);
        for (unsigned long state : Property(w, "_NET_WM_STATE", XA_ATOM))
            if (state == wanted) return true;
        return false;
    }
    bool Viewable(::Window w) {
        XWindowAttributes a{};
        return XGetWindowAttributes(x_, w, &a) && a.map_state == IsViewable;
    }
    // The window's rectangle on the screen (its client area).
    bool Rect(::Window w, RECT* r) {
        XWindowAttributes a{};
        ::Window child = 0;
        int x = 0, y = 0;
        if (!XGetWindowAttributes(x_, w, &a) ||
            !XTranslateCoordinates(x_, w, DefaultRootWindow(x_), 0, 0, &x, &y, &child))
            return false;
        *r = RECT{x, y, x + a.width, y + a.height};
        return true;
    }

    // Asks the manager to activate the window, as a task bar does.
    void Activate(::Window w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = Atom_("_NET_ACTIVE_WINDOW");
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(x_, DefaultRootWindow(x_), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush(x_);
    }
    void Click(int x, int y) {
        XTestFakeMotionEvent(x_, DefaultScreen(x_), x, y, CurrentTime);
        XTestFakeButtonEvent(x_, 1, True, CurrentTime);
        XTestFakeButtonEvent(x_, 1, False, CurrentTime);
        XSync(x_, False);
    }
    // A key, with a modifier held (NoSymbol: none).
    void Press(KeySym key, KeySym modifier = NoSymbol) {
        const KeyCode held = modifier != NoSymbol ? XKeysymToKeycode(x_, modifier) : 0;
        const KeyCode code = XKeysymToKeycode(x_, key);
        if (held) XTestFakeKeyEvent(x_, held, True, CurrentTime);
        XTestFakeKeyEvent(x_, code, True, CurrentTime);
        XTestFakeKeyEvent(x_, code, False, CurrentTime);
        if (held) XTestFakeKeyEvent(x_, held, False, CurrentTime);
        XSync(x_, False);
    }
    // Waits until the manager has handled everything the server gave it before (a click).
    bool ManagerCaughtUp() { return kqtest::ManagerAnswers(x_, 30s); }

private:
    Atom Atom_(const char* name) { return XInternAtom(x_, name, False); }
    std::vector<unsigned long> Property(::Window w, const char* name, Atom type) {
        std::vector<unsigned long> values;
        Atom got = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x_, w, Atom_(name), 0, 4096, False, type, &got, &format, &count,
                               &after, &data) == Success &&
            data != nullptr && format == 32) {
            const auto* longs = reinterpret_cast<const unsigned long*>(data);
            values.assign(longs, longs + count);
        }
        if (data) XFree(data);
        return values;
    }
    std::vector<::Window> Windows(const char* name) {
        std::vector<::Window> windows;
        for (unsigned long w : Property(DefaultRootWindow(x_), name, XA_WINDOW))
            windows.push_back(static_cast<::Window>(w));
        return windows;
    }
    std::string Title(::Window w) {
        Atom got = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string title;
        if (XGetWindowProperty(x_, w, Atom_("_NET_WM_NAME"), 0, 1024, False, Atom_("UTF8_STRING"),
                               &got, &format, &count, &after, &data) == Success &&
            data != nullptr)
            title.assign(reinterpret_cast<const char*>(data), count);
        if (data) XFree(data);
        return title;
    }

    kqtest::XConnection connection_;
    Display* x_;
};

// Waits until the windows with these titles are up, the last one active (asked of the manager
// as a task bar asks, whatever its rules for new windows); their client windows, or an empty list.
std::vector<::Window> WaitForActive(Person& person, const std::vector<std::string>& titles) {
    std::vector<::Window> windows;
    bool asked = false;
    const bool up = kqtest::WaitUntil(
        [&] {
            windows.clear();
            for (const std::string& title : titles) {
                const ::Window w = person.Client(title);
                if (w == 0) return false;
                windows.push_back(w);
            }
            if (person.Active() == windows.back()) return true;
            if (!asked) person.Activate(windows.back());
            asked = true;
            return false;
        },
        [] { std::this_thread::sleep_for(10ms); }, 60s);
    if (!up) windows.clear();
    return windows;
}

// Presses the key until the box asked on the main thread has answered (a key pressed before the
// box listens may go by); whether it answered within the limit.
bool PressUntilAnswered(Person& person, const std::atomic<bool>& answered, KeySym key,
                        KeySym modifier, std::chrono::milliseconds limit) {
    return kqtest::WaitUntil(
        [&] {
            if (answered) return true;
            person.Press(key, modifier);
            return kqtest::WaitUntil([&] { return answered.load(); }, 1s);
        },
        [] {}, limit);
}

// Boxes shown by the toolkit under a window manager; the game's window when a test opens it.
class BoxDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no DISPLAY";
        connection_.reset(XOpenDisplay(nullptr));
        ASSERT_NE(connection_, nullptr);
        manager_.emplace(connection_.get());
        if (!manager_->Running()) GTEST_SKIP() << "no window manager";
        ASSERT_FALSE(platform::user::headless::IsHeadless());
        platform::dialogs::SelectFront(platform::dialogs::Front::Toolkit);
        if (!platform::dialogs::ToolkitShown()) GTEST_SKIP() << "the toolkit cannot start";
        platform::dialogs::UseToolkitMessageBoxes();
    }
    void TearDown() override {
        if (game_ != nullptr) DestroyWindow(game_);
        PumpUntil([] { return false; }, 100ms);
        platform::user::SetMessageBoxFront(nullptr);
    }

    // Opens the game's window over the whole screen, as the game's full screen does; its client
    // window once the manager shows it full screen.
    ::Window OpenFullScreenGame(Person& person) {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &GameProc;
        wc.lpszClassName = "KqOwnerGame";
        RegisterClassExA(&wc);
        game_ = CreateWindowExA(WS_EX_TOPMOST, "KqOwnerGame", "kq-owner-game",
                                WS_POPUP | WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                                GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, nullptr, nullptr);
        if (game_ == nullptr) return 0;
        std::vector<std::uint32_t> frame(1024 * 576, 0x00204060u);
        ::Window window = 0;
        const bool full = PumpUntil(
            [&] {
                platform::user::PresentFrame(game_, frame.data(), 1024, 576, 1024 * 4);
                window = person.Client("kq-owner-game");
                return window != 0 && person.InState(window, "_NET_WM_STATE_FULLSCREEN");
            },
            60s);
        return full ? window : 0;
    }

    HWND game_ = nullptr;

private:
    kqtest::XConnection connection_;  // closed after the manager has ended
    std::optional<kqtest::WindowManager> manager_;
};

const platform::dialogs::DialogTemplate& SheetTemplate() {
    static const platform::dialogs::DialogTemplate sheet =
        platform::dialogs::DialogBuilder(220, 90)
            .Caption("kq-owned-sheet")
            .Style(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER)
            .Button(IDOK, "OK", 50, 66, 50, 16, BS_DEFPUSHBUTTON | WS_TABSTOP)
            .Button(IDCANCEL, KQ_CP932("キャンセル"), 120, 66, 50, 16)
            .Build();
    return sheet;
}

// The settings sheet: a button ends it with its id; opened to ask its question, a button asks it
// (owned by the sheet) and the sheet ends with the answer.
INT_PTR SheetProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrA(dialog, DWLP_USER, lParam);
            return TRUE;
        case WM_COMMAND:
            if (GetWindowLongPtrA(dialog, DWLP_USER) != 0) {
                EndDialog(dialog, MessageBoxA(dialog, KQ_CP932("設定を確定します。"),
                                              "kq-owned-question", MB_YESNO | MB_ICONQUESTION));
            } else {
                EndDialog(dialog, LOWORD(wParam));
            }
            return TRUE;
        default:
            return FALSE;
    }
}

// With the game full screen, each window it owns (the quit question, the settings sheet, the
// question a button of the sheet asks over it): a click on the game beside them leaves them above
// the game, in order, in the manager's stacking, and the top one answers its key (the manager
// gave it the focus back).
TEST_F(BoxDisplayTest, AClickOnTheFullScreenGameLeavesItsBoxesAboveIt) {
    Person person;
    ASSERT_TRUE(person.Connected());
    const ::Window game = OpenFullScreenGame(person);
    ASSERT_NE(game, 0u) << "the game's window was not shown full screen within 60 s";

    struct Case {
        const char* name;
        std::function<INT_PTR(HWND game)> open;
        std::vector<std::string> owned;  // the windows it opens, bottom to top
        KeySym opens;                    // on the first of them, opens the others (or NoSymbol)
        KeySym key;
        INT_PTR expected;
    } cases[] = {
        {"the quit question",
         [](HWND owner) {
             return static_cast<INT_PTR>(MessageBoxA(owner, KQ_CP932("ゲームを終了しますか？"),
                                                     "kq-owned-box", MB_YESNO | MB_ICONQUESTION));
         },
         {"kq-owned-box"},
         NoSymbol,
         XK_Return,
         IDYES},
        {"the settings sheet",
         [](HWND owner) {
             return platform::dialogs::DialogBoxTemplate(nullptr, SheetTemplate(), owner,
                                                         &SheetProc, 0);
         },
         {"kq-owned-sheet"},
         NoSymbol,
         XK_Escape,
         IDCANCEL},
        {"the sheet's question",
         [](HWND owner) {
             return platform::dialogs::DialogBoxTemplate(nullptr, SheetTemplate(), owner,
                                                         &SheetProc, 1);
         },
         {"kq-owned-sheet", "kq-owned-question"},
         XK_Escape,
         XK_Return,
         IDYES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> answered{false};
        std::vector<std::string> failures;
        std::thread helper([&] {
            Person at;
            if (c.opens != NoSymbol && !WaitForActive(at, {c.owned[0]}).empty()) at.Press(c.opens);
            const std::vector<::Window> owned = WaitForActive(at, c.owned);
            if (owned.empty()) {
                failures.push_back("its windows did not come up within 60 s");
            } else {
                // Beside the windows, on the game.
                const POINT beside{24, 24};
                for (::Window w : owned) {
                    RECT r{};
                    if (at.Rect(w, &r) && beside.x >= r.left - 48 && beside.x < r.right + 48 &&
                        beside.y >= r.top - 48 && beside.y < r.bottom + 48)
                        failures.push_back("a window lies where the game is to be clicked");
                }
                at.Click(beside.x, beside.y);
                if (!at.ManagerCaughtUp()) failures.push_back("the manager did not answer");
                const std::vector<::Window> stack = at.Stacking();
                auto place = [&](::Window w) {
                    return std::find(stack.begin(), stack.end(), w) - stack.begin();
                };
                auto below = place(game);
                for (::Window w : owned) {
                    if (place(w) <= below)
                        failures.push_back("a window it owns fell behind the game or its owner");
                    below = place(w);
                }
            }
            if (!PressUntilAnswered(at, answered, c.key, NoSymbol, 10s)) {
                failures.push_back("it did not answer its key after the click");
                // Brought back as the task switcher would, to end the case.
                if (!owned.empty()) at.Activate(owned.back());
                PressUntilAnswered(at, answered, c.key, NoSymbol, 60s);
            }
        });
        const INT_PTR answer = c.open(game_);
        answered = true;
        helper.join();
        for (const std::string& failure : failures) ADD_FAILURE() << failure;
        EXPECT_EQ(answer, c.expected);
        EXPECT_TRUE(IsWindowEnabled(game_));
    }
}

// The game minimised (its window off the screen), its box comes up above every window all the
// same and answers its key.
TEST_F(BoxDisplayTest, TheBoxOfAMinimisedGameComesUpAboveEverything) {
    Person person;
    ASSERT_TRUE(person.Connected());
    const ::Window game = OpenFullScreenGame(person);
    ASSERT_NE(game, 0u) << "the game's window was not shown full screen within 60 s";
    ShowWindow(game_, SW_MINIMIZE);
    ASSERT_TRUE(PumpUntil([&] { return IsIconic(game_) && !person.Viewable(game); }, 60s))
        << "the game's window was not minimised within 60 s";

    std::atomic<bool> answered{false};
    bool up = false, above = false, tookKey = false;
    std::thread helper([&] {
        Person at;
        const std::vector<::Window> box = WaitForActive(at, {"kq-minimised-box"});
        up = !box.empty();
        above = up && at.InState(box[0], "_NET_WM_STATE_ABOVE");
        tookKey = PressUntilAnswered(at, answered, XK_Return, NoSymbol, 10s);
        if (!tookKey && up) {
            at.Activate(box[0]);
            PressUntilAnswered(at, answered, XK_Return, NoSymbol, 60s);
        }
    });
    const int answer =
        MessageBoxA(game_, KQ_CP932("ゲームを終了しますか？"), "kq-minimised-box", MB_YESNO);
    answered = true;
    helper.join();
    EXPECT_TRUE(up) << "the box did not come up within 60 s";
    EXPECT_TRUE(above) << "the box is not kept above the other windows";
    EXPECT_TRUE(tookKey) << "the box did not answer its key";
    EXPECT_EQ(answer, IDYES);
}

// A box's buttons answer their letters pressed alone, as with Alt: はい(Y), いいえ(N), 中止(A),
// 再試行(R), 無視(I).
TEST_F(BoxDisplayTest, TheLettersOfABoxsButtonsAnswerIt) {
    Person person;
    ASSERT_TRUE(person.Connected());
    const struct Case {
        UINT type;
        KeySym key;
        KeySym modifier;
        int expected;
    } cases[] = {
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, XK_y, NoSymbol, IDYES},
        {MB_YESNO | MB_ICONQUESTION, XK_n, NoSymbol, IDNO},
        {MB_YESNO | MB_ICONQUESTION, XK_n, XK_Alt_L, IDNO},
        {MB_YESNOCANCEL, XK_n, NoSymbol, IDNO},
        {MB_ABORTRETRYIGNORE | MB_ICONERROR, XK_a, NoSymbol, IDABORT},
        {MB_ABORTRETRYIGNORE | MB_ICONERROR, XK_i, NoSymbol, IDIGNORE},
        {MB_RETRYCANCEL | MB_ICONWARNING, XK_r, NoSymbol, IDRETRY},
    };
    int number = 0;
    for (const Case& c : cases) {
        const std::string caption = "kq-letter-" + std::to_string(++number);
        SCOPED_TRACE(caption);
        std::atomic<bool> answered{false};
        bool up = false, tookLetter = false;
        std::thread helper([&] {
            Person at;
            up = !WaitForActive(at, {caption}).empty();
            tookLetter = PressUntilAnswered(at, answered, c.key, c.modifier, 10s);
            // A box that did not take it is answered with Alt and the letter, to end the case.
            if (!tookLetter) PressUntilAnswered(at, answered, c.key, XK_Alt_L, 60s);
        });
        const int answer =
            MessageBoxA(nullptr, KQ_CP932("よろしいですか？"), caption.c_str(), c.type);
        answered = true;
        helper.join();
        EXPECT_TRUE(up) << "the box did not come up within 60 s";
        EXPECT_TRUE(tookLetter) << "the box did not answer the letter";
        EXPECT_EQ(answer, c.expected);
    }
}

}  // namespace
