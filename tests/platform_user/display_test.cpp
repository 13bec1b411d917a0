// A real SDL window (under Xvfb in the test run): a code page 932 title, the full-screen switch
// and back, a presented frame read back and saved as a screenshot. Skipped without a display.
#include <SDL.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "platform/dialogs/dialogs.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/time_api.h"
#include "platform/user/headless.h"
#include "platform/user/user32.h"
#include "support/test_folders.h"

extern char** environ;

namespace {

constexpr DWORD kWindowedStyle = 0x02CB0000;
constexpr DWORD kFullScreenStyle = 0x82000000;

LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcA(w, m, wp, lp);
}

void PumpFor(int ms) {
    const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
        platform::user::headless::PumpMessages();
        Sleep(10);
    }
}

// The whole X screen as the display shows it, with ImageMagick's import when it is installed.
void TakeScreenScreenshot(const std::string& path) {
    std::string arguments[] = {"import", "-window", "root", path};
    char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(),
                    arguments[3].data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "import", nullptr, nullptr, argv, environ) != 0) return;
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "import failed";
}

bool SamePictureShown(HWND window, std::uint32_t colour) {
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0;
    if (!platform::user::ReadWindowPixels(window, &pixels, &w, &h) || w <= 0 || h <= 0) {
        return false;
    }
    // The middle of the window shows the frame's colour.
    return pixels[static_cast<size_t>(h / 2) * w + w / 2] == (0xFF000000u | colour);
}

TEST(DisplayTest, RealWindowFullScreenAndScreenshot) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY";
    ASSERT_FALSE(platform::user::headless::IsHeadless());

    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Proc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = "KqDisplayTest";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    RECT r{0, 0, 1024, 576};
    AdjustWindowRectEx(&r, kWindowedStyle, FALSE, 0);
    const char* const title = KQ_CP932("ヴェルク・フレームワーク");
    HWND window =
        CreateWindowExA(0, "KqDisplayTest", title, kWindowedStyle, 40, 40, r.right - r.left,
                        r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    WINNLSEnableIME(window, FALSE);
    PumpFor(300);
    // The only SDL window of the process, with the title in UTF-8.
    SDL_Window* sdlWindow = SDL_GetWindowFromID(1);
    ASSERT_NE(sdlWindow, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(sdlWindow), "ヴェルク・フレームワーク");
    EXPECT_FALSE(SDL_IsTextInputActive());

    std::vector<std::uint32_t> frame(1024 * 576, 0x00336699u);
    ASSERT_TRUE(platform::user::PresentFrame(window, frame.data(), 1024, 576, 1024 * 4));
    PumpFor(100);
    EXPECT_TRUE(SamePictureShown(window, 0x336699));
    const std::string folder = kqtest::ProgramFolder() + "/..";
    EXPECT_TRUE(platform::user::SaveWindowScreenshot(
        window, (folder + "/platform_user_window.bmp").c_str()));
    TakeScreenScreenshot(folder + "/platform_user_window_screen.png");

    // Full screen, as the program switches: popup style over the whole screen.
    const int cx = GetSystemMetrics(SM_CXSCREEN);
    const int cy = GetSystemMetrics(SM_CYSCREEN);
    SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(kFullScreenStyle | WS_VISIBLE));
    SetWindowLongA(window, GWL_EXSTYLE, WS_EX_TOPMOST);
    ASSERT_TRUE(SetWindowPos(window, HWND_TOP, 0, 0, cx, cy, SWP_FRAMECHANGED | SWP_SHOWWINDOW));
    PumpFor(300);
    ASSERT_TRUE(platform::user::PresentFrame(window, frame.data(), 1024, 576, 1024 * 4));
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(platform::user::ReadWindowPixels(window, &pixels, &w, &h));
    EXPECT_EQ(w, cx);
    EXPECT_EQ(h, cy);
    EXPECT_TRUE(SamePictureShown(window, 0x336699));
    EXPECT_NE(SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, cx);
    EXPECT_EQ(client.bottom, cy);
    // The picture keeps its 16:9 shape, centred; the bars are black.
    const RECT box = platform::user::LetterboxRect(cx, cy, 1024, 576);
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * w + x]; };
    EXPECT_EQ(at(box.left + 2, box.top + 2), 0xFF336699u);
    EXPECT_EQ(at(box.right - 3, box.bottom - 3), 0xFF336699u);
    if (box.top > 2) {
        EXPECT_EQ(at(cx / 2, box.top - 2), 0xFF000000u);
    }
    if (box.left > 2) {
        EXPECT_EQ(at(box.left - 2, cy / 2), 0xFF000000u);
    }
    TakeScreenScreenshot(folder + "/platform_user_fullscreen_screen.png");
    EXPECT_TRUE(platform::user::SaveWindowScreenshot(
        window, (folder + "/platform_user_fullscreen.bmp").c_str()));

    // And back to the window.
    SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(kWindowedStyle | WS_VISIBLE));
    SetWindowLongA(window, GWL_EXSTYLE, 0);
    ASSERT_TRUE(SetWindowPos(window, HWND_NOTOPMOST, 40, 40, r.right - r.left, r.bottom - r.top,
                             SWP_FRAMECHANGED | SWP_SHOWWINDOW));
    PumpFor(300);
    ASSERT_TRUE(platform::user::PresentFrame(window, frame.data(), 1024, 576, 1024 * 4));
    ASSERT_TRUE(platform::user::ReadWindowPixels(window, &pixels, &w, &h));
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 576);
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 1024);
    EXPECT_EQ(client.bottom, 576);
    EXPECT_TRUE(DestroyWindow(window));
}

}  // namespace

#ifdef KQ_HAVE_XTEST
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <thread>

namespace {

// Finds a top-level X window by its title; waits up to about five seconds.
bool FindXWindow(Display* display, const char* title, int* x, int* y, int* w, int* h) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        Window root = DefaultRootWindow(display), parent, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, root, &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) {
                XTextProperty name{};
                if (XGetWMName(display, children[i], &name) && name.value) {
                    bool match =
                        std::string(reinterpret_cast<char*>(name.value), name.nitems) == title;
                    XFree(name.value);
                    XWindowAttributes a;
                    if (match && XGetWindowAttributes(display, children[i], &a) &&
                        a.map_state == IsViewable) {
                        *x = a.x;
                        *y = a.y;
                        *w = a.width;
                        *h = a.height;
                        XFree(children);
                        return true;
                    }
                }
            }
            if (children) XFree(children);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void PressKey(Display* display, KeySym key) {
    KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
    XFlush(display);
}

LRESULT AnsweringProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_USER + 1) return 77;
    return DefWindowProcA(w, m, wp, lp);
}

// A real message box, shown as the programs show it (through the dialogs' toolkit): the CP932
// text shown, the keyboard answers it, and while it is open the main thread still answers a
// worker's SendMessageA. No helper program is reachable (an empty search path) and the display
// needs no X core fonts, so the box is the toolkit's own.
TEST(DisplayTest, RealMessageBoxAnsweredWhileSendsAreServed) {
    const char* displayName = std::getenv("DISPLAY");
    if (!displayName || !*displayName) GTEST_SKIP() << "no DISPLAY";
    const char* path = std::getenv("PATH");
    const std::string savedPath = path ? path : "";
    setenv("PATH", "/nonexistent", 1);
    platform::dialogs::UseToolkitMessageBoxes();
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &AnsweringProc;
    wc.lpszClassName = "KqDisplayBoxTest";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    HWND window = CreateWindowExA(0, "KqDisplayBoxTest", "box owner", kWindowedStyle, 0, 0, 320,
                                  240, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);

    struct Case {
        UINT type;
        KeySym key;
        int expected;
    } cases[] = {
        {MB_YESNO | MB_ICONQUESTION, XK_Return, IDYES},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, XK_Return, IDNO},
        {MB_OKCANCEL | MB_ICONWARNING, XK_Escape, IDCANCEL},
    };
    for (const Case& c : cases) {
        std::atomic<LRESULT> sent{0};
        std::atomic<bool> boxSeen{false};
        std::thread helper([&] {
            // Give the box time to map.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            Display* display = XOpenDisplay(nullptr);
            if (!display) return;
            int x, y, w, h;
            if (FindXWindow(display, "kq-box", &x, &y, &w, &h)) {
                boxSeen = true;
                // The box is open: the main thread is inside MessageBoxA.
                sent = SendMessageA(window, WM_USER + 1, 0, 0);
                XTestFakeMotionEvent(display, -1, x + w / 2, y + 8, 0);
                PressKey(display, c.key);
            }
            XCloseDisplay(display);
        });
        const int answer = MessageBoxA(window, KQ_CP932("ゲームを終了します。"), "kq-box", c.type);
        helper.join();
        ASSERT_TRUE(boxSeen.load()) << "no message box appeared";
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(sent.load(), 77);
    }
    DestroyWindow(window);
    platform::user::SetMessageBoxFront(nullptr);
    setenv("PATH", savedPath.c_str(), 1);
}

}  // namespace
#endif
