// A real SDL window (under Xvfb in the test run): a code page 932 title, the full-screen switch
// and back, a presented frame read back and saved as a screenshot. Skipped without a display.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/dialogs/dialogs.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/time_api.h"
#include "platform/user/headless.h"
#include "platform/user/present.h"
#include "platform/user/user32.h"
#include "support/screenshot.h"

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

// Takes the program's messages until `done` holds or `ms` have passed; whether it holds.
bool PumpUntil(int ms, const std::function<bool()>& done) {
    const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    for (;;) {
        platform::user::headless::PumpMessages();
        if (done()) return true;
        if (static_cast<LONG>(end - GetTickCount()) <= 0) return false;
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
    const std::string folder = kqtest::ShotFolder();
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

// A 320 x 240 window at the screen's corner of the class `name` (registered here with `proc`),
// shown when asked.
HWND OpenSmallWindow(WNDPROC proc, const char* name, const char* title, bool show) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    if (RegisterClassExA(&wc) == 0) return nullptr;
    HWND window = CreateWindowExA(0, name, title, kWindowedStyle, 0, 0, 320, 240, nullptr, nullptr,
                                  nullptr, nullptr);
    if (window != nullptr && show) ShowWindow(window, SW_SHOW);
    return window;
}

// A shown 1024 x 576 window of the class `name` (registered here) for frames to be presented to.
HWND OpenFrameWindow(const char* name, const char* title) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = name;
    if (RegisterClassExA(&wc) == 0) return nullptr;
    RECT r{0, 0, 1024, 576};
    AdjustWindowRectEx(&r, kWindowedStyle, FALSE, 0);
    HWND window = CreateWindowExA(0, name, title, kWindowedStyle, 40, 40, r.right - r.left,
                                  r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr) return nullptr;
    ShowWindow(window, SW_SHOW);
    PumpFor(300);
    return window;
}

// Whether the window shows exactly the 1024 x 576 frame (its alpha byte aside).
bool ShowsFrame(HWND window, const std::vector<std::uint32_t>& frame) {
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0;
    if (!platform::user::ReadWindowPixels(window, &pixels, &w, &h) || w != 1024 || h != 576)
        return false;
    for (std::size_t i = 0; i < pixels.size(); ++i)
        if (pixels[i] != (0xFF000000u | frame[i])) return false;
    return true;
}

// Frames handed over as unchanging pixels: of a new frame only the rows that differ from the
// frame shown are uploaded, the same frame again is not drawn again; the window always shows the
// last frame whole.
TEST(DisplayTest, SharedFramesShowWholeWhateverRowsChanged) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY";
    HWND window = OpenFrameWindow("KqSharedFrameTest", "frames");
    ASSERT_NE(window, nullptr);
    using Frame = std::vector<std::uint32_t>;
    auto make = [](std::uint32_t colour) { return std::make_shared<Frame>(1024 * 576, colour); };
    auto present = [&](const std::shared_ptr<Frame>& f) {
        return platform::user::PresentSharedFrame(window, f, f->data(), 1024, 576, 1024 * 4);
    };
    auto shown = [&](const Frame& f) { return ShowsFrame(window, f); };
    auto first = make(0x00336699u);
    ASSERT_TRUE(present(first));
    EXPECT_TRUE(shown(*first));
    struct Change {
        const char* name;
        int top, bottom;  // rows painted
    };
    const Change changes[] = {{"a band in the middle", 200, 260},
                              {"the first row", 0, 1},
                              {"the last row", 575, 576},
                              {"two rows far apart", 3, 4}};
    std::shared_ptr<Frame> before = first;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        auto next = std::make_shared<Frame>(*before);
        for (int y = c.top; y < c.bottom; ++y)
            for (int x = 100; x < 140; ++x) (*next)[y * 1024 + x] ^= 0x00FFFFFFu;
        if (c.top == 3) (*next)[570 * 1024 + 5] = 0x00FF0000u;
        ASSERT_TRUE(present(next));
        EXPECT_TRUE(shown(*next));
        ASSERT_TRUE(present(next));  // the same pixels again
        EXPECT_TRUE(shown(*next));
        before = next;
    }
    // The same contents in other pixels, then a plain frame, then shared ones again.
    auto copy = std::make_shared<Frame>(*before);
    ASSERT_TRUE(present(copy));
    EXPECT_TRUE(shown(*copy));
    Frame plain(1024 * 576, 0x00102030u);
    ASSERT_TRUE(platform::user::PresentFrame(window, plain.data(), 1024, 576, 1024 * 4));
    EXPECT_TRUE(shown(plain));
    ASSERT_TRUE(present(copy));
    EXPECT_TRUE(shown(*copy));
    EXPECT_TRUE(DestroyWindow(window));
}

// Frames that tell where they differ from the frame shown have only that part uploaded and
// drawn again; the window shows the same picture as after a whole upload. A frame telling about
// a frame other than the one shown is compared row by row instead.
TEST(DisplayTest, FramesTellingWhereTheyChangedShowWhole) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY";
    HWND window = OpenFrameWindow("KqChangedFrameTest", "changed frames");
    ASSERT_NE(window, nullptr);
    using Frame = std::vector<std::uint32_t>;
    auto shown = [&](const Frame& f) { return ShowsFrame(window, f); };
    auto before = std::make_shared<Frame>(1024 * 576);
    for (std::size_t i = 0; i < before->size(); ++i)
        (*before)[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0x00FFFFFFu;
    std::uint64_t serial = 1;
    ASSERT_TRUE(platform::user::PresentSharedFrame(window, before, before->data(), 1024, 576,
                                                   1024 * 4, {serial, 0, {}}));
    EXPECT_TRUE(shown(*before));
    struct Change {
        const char* name;
        RECT painted;         // the pixels that change
        std::uint64_t since;  // the frame the hint is about (0: the one shown)
        RECT told;            // what the hint says changed
    };
    const Change changes[] = {
        {"a part in the middle", {300, 200, 340, 260}, 0, {300, 200, 340, 260}},
        {"the first pixel", {0, 0, 1, 1}, 0, {0, 0, 1, 1}},
        {"the last pixel", {1023, 575, 1024, 576}, 0, {1023, 575, 1024, 576}},
        {"nothing, in other pixels", {0, 0, 0, 0}, 0, {0, 0, 0, 0}},
        {"everything", {0, 0, 1024, 576}, 0, {0, 0, 1024, 576}},
        {"a hint about another frame", {500, 100, 520, 500}, 99, {0, 0, 0, 0}},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        auto next = std::make_shared<Frame>(*before);
        for (LONG y = c.painted.top; y < c.painted.bottom; ++y)
            for (LONG x = c.painted.left; x < c.painted.right; ++x)
                (*next)[static_cast<std::size_t>(y) * 1024 + x] ^= 0x00A5C3E1u;
        const platform::user::FrameChange change{serial + 1, c.since ? c.since : serial, c.told};
        ASSERT_TRUE(platform::user::PresentSharedFrame(window, next, next->data(), 1024, 576,
                                                       1024 * 4, change));
        EXPECT_TRUE(shown(*next));
        ++serial;
        before = next;
    }
    EXPECT_TRUE(DestroyWindow(window));
}

// A window of another size than the picture stretches it; of a frame that tells where it changed
// the window shows the same as when the frame is presented whole.
TEST(DisplayTest, StretchedFramesShowAfterAChangeAsWhenPresentedWhole) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY";
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = "KqStretchedFrameTest";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    using Frame = std::vector<std::uint32_t>;
    auto before = std::make_shared<Frame>(1024 * 576);
    for (std::size_t i = 0; i < before->size(); ++i)
        (*before)[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0x00FFFFFFu;
    const SIZE clients[] = {{800, 450}, {1100, 700}, {613, 577}};
    for (const SIZE& client : clients) {
        SCOPED_TRACE(testing::Message() << client.cx << " x " << client.cy);
        RECT r{0, 0, client.cx, client.cy};
        AdjustWindowRectEx(&r, kWindowedStyle, FALSE, 0);
        HWND window =
            CreateWindowExA(0, "KqStretchedFrameTest", "stretched", kWindowedStyle, 20, 20,
                            r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_SHOW);
        PumpFor(300);
        const RECT changes[] = {{300, 200, 340, 260},
                                {0, 0, 1, 1},
                                {1023, 575, 1024, 576},
                                {511, 0, 513, 576},
                                {0, 287, 1024, 289}};
        std::uint64_t serial = 1;
        for (const RECT& c : changes) {
            SCOPED_TRACE(testing::Message()
                         << c.left << "," << c.top << " - " << c.right << "," << c.bottom);
            ASSERT_TRUE(platform::user::PresentSharedFrame(window, before, before->data(), 1024,
                                                           576, 1024 * 4, {serial, 0, {}}));
            auto next = std::make_shared<Frame>(*before);
            for (LONG y = c.top; y < c.bottom; ++y)
                for (LONG x = c.left; x < c.right; ++x)
                    (*next)[static_cast<std::size_t>(y) * 1024 + x] ^= 0x00A5C3E1u;
            ASSERT_TRUE(platform::user::PresentSharedFrame(window, next, next->data(), 1024, 576,
                                                           1024 * 4, {serial + 1, serial, c}));
            std::vector<std::uint32_t> changed, whole;
            int w = 0, h = 0, w2 = 0, h2 = 0;
            ASSERT_TRUE(platform::user::ReadWindowPixels(window, &changed, &w, &h));
            ASSERT_TRUE(platform::user::PresentFrame(window, next->data(), 1024, 576, 1024 * 4));
            ASSERT_TRUE(platform::user::ReadWindowPixels(window, &whole, &w2, &h2));
            EXPECT_EQ(w, client.cx);
            EXPECT_EQ(h, client.cy);
            EXPECT_EQ(w2, w);
            EXPECT_EQ(h2, h);
            EXPECT_TRUE(changed == whole);
            serial += 2;
            before = next;
        }
        EXPECT_TRUE(DestroyWindow(window));
    }
}

std::vector<MSG> g_displayChanges;

LRESULT DisplayChangeProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_DISPLAYCHANGE) g_displayChanges.push_back(MSG{w, m, wp, lp, 0, {}});
    return DefWindowProcA(w, m, wp, lp);
}

// What SDL tells about displays (one added or removed, a window taken to another display)
// reaches the program's windows as WM_DISPLAYCHANGE with the depth and size of the screen.
TEST(DisplayTest, DisplayEventsBecomeDisplayChanges) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY";
    HWND window =
        OpenSmallWindow(&DisplayChangeProc, "KqDisplayChangeTest", "display change", true);
    ASSERT_NE(window, nullptr);
    PumpFor(200);
    SDL_DisplayMode mode{};
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &mode), 0);
    const int bits = SDL_BITSPERPIXEL(mode.format) == 24 ? 32 : SDL_BITSPERPIXEL(mode.format);
    const LPARAM size = MAKELPARAM(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    struct Case {
        const char* what;
        SDL_Event event;
    };
    std::vector<Case> cases(3);
    cases[0].what = "display added";
    cases[0].event.type = SDL_DISPLAYEVENT;
    cases[0].event.display.event = SDL_DISPLAYEVENT_CONNECTED;
    cases[0].event.display.display = 1;
    cases[1].what = "display removed";
    cases[1].event.type = SDL_DISPLAYEVENT;
    cases[1].event.display.event = SDL_DISPLAYEVENT_DISCONNECTED;
    cases[1].event.display.display = 1;
    cases[2].what = "window on another display";
    cases[2].event.type = SDL_WINDOWEVENT;
    cases[2].event.window.event = SDL_WINDOWEVENT_DISPLAY_CHANGED;
    for (Uint32 id = 1; id < 64; ++id) {
        SDL_Window* w = SDL_GetWindowFromID(id);
        if (w && std::string(SDL_GetWindowTitle(w)) == "display change")
            cases[2].event.window.windowID = id;
    }
    ASSERT_NE(cases[2].event.window.windowID, 0u);
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_displayChanges.clear();
        ASSERT_EQ(SDL_PushEvent(&c.event), 1);
        PumpFor(50);
        ASSERT_EQ(g_displayChanges.size(), 1u);
        EXPECT_EQ(g_displayChanges[0].hwnd, window);
        EXPECT_EQ(g_displayChanges[0].wParam, static_cast<WPARAM>(bits));
        EXPECT_EQ(g_displayChanges[0].lParam, size);
    }
    EXPECT_TRUE(DestroyWindow(window));
}

BOOL CollectPad(LPCDIDEVICEINSTANCEA instance, LPVOID ref) {
    static_cast<std::vector<GUID>*>(ref)->push_back(instance->guidInstance);
    return DIENUM_CONTINUE;
}

// SDL's pads are read when the program reads them: the window system's pump leaves them alone
// (SDL's own pump would look for pads plugged in at every frame), a read finds the pad as it is
// then, and between reads the pads are looked at about once a second, their changes kept for
// the program's buffered read.
TEST(DisplayTest, PadsAreReadWhenTheProgramReadsThemAndWatchedBetweenReads) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY";
    HWND window = OpenSmallWindow(&Proc, "KqPadTest", "pads", true);
    ASSERT_NE(window, nullptr);
    PumpFor(100);
    // The pads are looked at a second after the last look, on SDL's clock, which runs from SDL's
    // start: past that, a pump that looked would show.
    while (SDL_GetTicks64() < 1500) PumpFor(20);
    platform::ComPtr<IDirectInput8A> di;
    ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                 reinterpret_cast<void**>(di.Put()), nullptr),
              DI_OK);
    std::vector<GUID> pads;
    ASSERT_EQ(di->EnumDevices(DI8DEVCLASS_GAMECTRL, &CollectPad, &pads, DIEDFL_ATTACHEDONLY),
              DI_OK);
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    ASSERT_NE(joystick, nullptr);
    pads.clear();
    ASSERT_EQ(di->EnumDevices(DI8DEVCLASS_GAMECTRL, &CollectPad, &pads, DIEDFL_ATTACHEDONLY),
              DI_OK);
    ASSERT_EQ(pads.size(), 1u);
    platform::ComPtr<IDirectInputDevice8A> pad;
    ASSERT_EQ(di->CreateDevice(pads[0], pad.Put(), nullptr), DI_OK);
    ASSERT_EQ(pad->SetDataFormat(&c_dfDIJoystick), DI_OK);
    DIPROPDWORD buffer{};
    buffer.diph.dwSize = sizeof buffer;
    buffer.diph.dwHeaderSize = sizeof buffer.diph;
    buffer.diph.dwHow = DIPH_DEVICE;
    buffer.dwData = 16;
    ASSERT_EQ(pad->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph), DI_OK);
    ASSERT_EQ(pad->Acquire(), DI_OK);
    const Uint64 readAt = SDL_GetTicks64();

    // Moved, and the window system pumped: SDL was not asked about its pads.
    SDL_JoystickSetVirtualAxis(joystick, 0, 16384);
    platform::user::headless::PumpMessages();
    if (SDL_GetTicks64() - readAt < 500) {
        EXPECT_EQ(SDL_JoystickGetAxis(joystick, 0), 0);
    }
    // The program's read finds the pad as it is.
    ASSERT_EQ(pad->Poll(), DI_OK);
    DIJOYSTATE state{};
    ASSERT_EQ(pad->GetDeviceState(sizeof state, &state), DI_OK);
    EXPECT_EQ(state.lX, 49152);  // the default range, 0 to 65535
    DIDEVICEOBJECTDATA items[16];
    DWORD count = 16;
    ASSERT_EQ(pad->GetDeviceData(sizeof items[0], items, &count, 0), DI_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(items[0].dwOfs, static_cast<DWORD>(DIJOFS_X));

    // Pressed and released while the program does not read: the pump's watch keeps both.
    SDL_JoystickSetVirtualButton(joystick, 2, SDL_PRESSED);
    const Uint64 end = SDL_GetTicks64() + 5000;
    while (SDL_JoystickGetButton(joystick, 2) == 0 && SDL_GetTicks64() < end) PumpFor(20);
    ASSERT_EQ(SDL_JoystickGetButton(joystick, 2), 1) << "the pads were not watched";
    SDL_JoystickSetVirtualButton(joystick, 2, SDL_RELEASED);
    while (SDL_JoystickGetButton(joystick, 2) == 1 && SDL_GetTicks64() < end) PumpFor(20);
    ASSERT_EQ(SDL_JoystickGetButton(joystick, 2), 0) << "the pads were not watched";
    count = 16;
    ASSERT_EQ(pad->GetDeviceData(sizeof items[0], items, &count, 0), DI_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(items[0].dwOfs, static_cast<DWORD>(DIJOFS_BUTTON(2)));
    EXPECT_EQ(items[0].dwData, 0x80u);
    EXPECT_EQ(items[1].dwOfs, static_cast<DWORD>(DIJOFS_BUTTON(2)));
    EXPECT_EQ(items[1].dwData, 0u);

    SDL_JoystickClose(joystick);
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    EXPECT_EQ(pad->Poll(), DIERR_INPUTLOST);
    pad.Reset();
    EXPECT_TRUE(DestroyWindow(window));
}

}  // namespace

#ifdef KQ_HAVE_XTEST
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "support/window_manager.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <random>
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
    HWND window = OpenSmallWindow(&AnsweringProc, "KqDisplayBoxTest", "box owner", false);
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
        std::atomic<bool> answered{false};
        std::thread helper([&] {
            Display* display = XOpenDisplay(nullptr);
            if (!display) return;
            // Until the box has answered: on a loaded machine the toolkit's first box can take
            // longer than one look to map, and a box mapped but not yet listening lets a key go
            // by, so the key is pressed again.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (!answered.load() && std::chrono::steady_clock::now() < end) {
                int x, y, w, h;
                if (FindXWindow(display, "kq-box", &x, &y, &w, &h)) {
                    if (!boxSeen.exchange(true)) {
                        // The box is open: the main thread is inside MessageBoxA.
                        sent = SendMessageA(window, WM_USER + 1, 0, 0);
                    }
                    XTestFakeMotionEvent(display, -1, x + w / 2, y + 8, 0);
                    PressKey(display, c.key);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
            XCloseDisplay(display);
        });
        const int answer = MessageBoxA(window, KQ_CP932("ゲームを終了します。"), "kq-box", c.type);
        answered = true;
        helper.join();
        ASSERT_TRUE(boxSeen.load()) << "no message box appeared";
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(sent.load(), 77);
    }
    DestroyWindow(window);
    platform::user::SetMessageBoxFront(nullptr);
    setenv("PATH", savedPath.c_str(), 1);
}

// The X window behind a window of ours.
::Window XWindowOf(const char* title) {
    for (Uint32 id = 1; id < 64; ++id) {
        SDL_Window* w = SDL_GetWindowFromID(id);
        if (!w || std::string(SDL_GetWindowTitle(w)) != title) continue;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(w, &info) && info.subsystem == SDL_SYSWM_X11)
            return info.info.x11.window;
    }
    return 0;
}

// Where X shows the client area of a window: its origin on the root window.
POINT XClientOrigin(Display* display, ::Window window) {
    XSync(display, False);
    int x = 0, y = 0;
    ::Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return POINT{x, y};
}

// Under a window manager that frames the window, the window opens where it was asked (also when
// the program takes no events for a while after showing it) and each switch to full screen and
// back puts it back there: the frame the manager adds afterwards does not push the client area
// down.
TEST(DisplayTest, AWindowComesBackWhereItWasUnderAWindowManager) {
    const char* displayName = std::getenv("DISPLAY");
    if (!displayName || !*displayName) GTEST_SKIP() << "no DISPLAY";
    const kqtest::XConnection connection(XOpenDisplay(nullptr));
    Display* display = connection.get();
    ASSERT_NE(display, nullptr);
    {
        kqtest::WindowManager manager(display);
        if (!manager.Running()) GTEST_SKIP() << "no window manager";
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &Proc;
        wc.lpszClassName = "KqPlacementTest";
        ASSERT_NE(RegisterClassExA(&wc), 0);
        RECT r{0, 0, 1024, 576};
        AdjustWindowRectEx(&r, kWindowedStyle, FALSE, 0);
        const int width = r.right - r.left, height = r.bottom - r.top;
        HWND window = CreateWindowExA(0, "KqPlacementTest", "placement", kWindowedStyle, 100, 90,
                                      width, height, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_SHOW);
        // As the game at its start, the program is busy a while before it takes events.
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        const ::Window xWindow = XWindowOf("placement");
        ASSERT_NE(xWindow, 0u);
        const POINT asked{100 - r.left, 90 - r.top};  // the client area's origin
        // The window manager frames the window when it gets to it, on a loaded machine seconds
        // later; once where it was asked the window stays there.
        auto expectAt = [&](const char* when) {
            SCOPED_TRACE(when);
            const bool placed = PumpUntil(20000, [&] {
                const POINT shown = XClientOrigin(display, xWindow);
                RECT rect{};
                GetWindowRect(window, &rect);
                return shown.x == asked.x && shown.y == asked.y && rect.left == 100 &&
                       rect.top == 90;
            });
            EXPECT_TRUE(placed) << "not where it was asked within 20 s";
            PumpFor(300);
            POINT shown = XClientOrigin(display, xWindow);
            EXPECT_EQ(shown.x, asked.x);
            EXPECT_EQ(shown.y, asked.y);
            RECT rect{};
            GetWindowRect(window, &rect);
            EXPECT_EQ(rect.left, 100);
            EXPECT_EQ(rect.top, 90);
        };
        expectAt("opened");
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(kFullScreenStyle | WS_VISIBLE));
            SetWindowLongA(window, GWL_EXSTYLE, WS_EX_TOPMOST);
            SetWindowPos(window, HWND_TOP, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                         GetSystemMetrics(SM_CYSCREEN), SWP_FRAMECHANGED | SWP_SHOWWINDOW);
            PumpFor(500);
            SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(kWindowedStyle | WS_VISIBLE));
            SetWindowLongA(window, GWL_EXSTYLE, 0);
            SetWindowPos(window, HWND_NOTOPMOST, 100, 90, width, height,
                         SWP_FRAMECHANGED | SWP_SHOWWINDOW);
            expectAt("back in the window");
        }
        DestroyWindow(window);
    }
}

// Shows the window while the manager is stopped, as a program does under a manager slow to frame
// it; the milliseconds ShowWindow took. (A watchdog continues the manager after 15 s, so that a
// show that waits for it fails instead of hanging.)
long long ShowWhileStopped(kqtest::WindowManager& manager, HWND window) {
    manager.Stop();
    std::mutex lock;
    std::condition_variable changed;
    bool back = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> held(lock);
        if (!changed.wait_for(held, std::chrono::seconds(15), [&] { return back; }))
            manager.Continue();
    });
    const auto start = std::chrono::steady_clock::now();
    ShowWindow(window, SW_SHOW);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
    {
        std::lock_guard<std::mutex> held(lock);
        back = true;
    }
    changed.notify_one();
    watchdog.join();
    return took;
}

bool XViewable(Display* display, ::Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// A window of the class `name` (registered here) at 100, 90, not shown yet.
HWND OpenPlacedWindow(const char* name, const char* title, RECT* frame) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = name;
    if (RegisterClassExA(&wc) == 0) return nullptr;
    *frame = RECT{0, 0, 640, 360};
    AdjustWindowRectEx(frame, kWindowedStyle, FALSE, 0);
    return CreateWindowExA(0, name, title, kWindowedStyle, 100, 90, frame->right - frame->left,
                           frame->bottom - frame->top, nullptr, nullptr, nullptr, nullptr);
}

// The tests that stop, continue and restart the window manager: a display of their own with a
// manager the test started. The connection is declared first, so that it closes after the
// manager has ended (the manager's end writes to the display).
class OwnManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* displayName = std::getenv("DISPLAY");
        if (!displayName || !*displayName) GTEST_SKIP() << "no DISPLAY";
        connection_.reset(XOpenDisplay(nullptr));
        display = connection_.get();
        ASSERT_NE(display, nullptr);
        manager_.emplace(display);
        if (!manager_->Running() || !manager_->Own())
            GTEST_SKIP() << "no window manager of the test's own";
    }

private:
    kqtest::XConnection connection_;
    std::optional<kqtest::WindowManager> manager_;

protected:
    Display* display = nullptr;
    kqtest::WindowManager& manager() { return *manager_; }

    // A window opened where it is asked (r), its X window found, and shown while the manager is
    // stopped; how long the show took. The manager stays stopped.
    struct Shown {
        HWND window = nullptr;
        ::Window xWindow = 0;
        RECT r{};
        long long took = 0;
    };
    void ShowStopped(const char* className, const char* title, Shown* out) {
        out->window = OpenPlacedWindow(className, title, &out->r);
        ASSERT_NE(out->window, nullptr);
        out->xWindow = XWindowOf(title);
        ASSERT_NE(out->xWindow, 0u);
        out->took = ShowWhileStopped(manager(), out->window);
        ASSERT_FALSE(XViewable(display, out->xWindow)) << "mapped by a stopped manager";
    }
};

// A window manager slow to frame a new window (stopped here) does not hold the program in its
// show: ShowWindow comes back at once, and the window shows where it was asked when the manager
// maps it.
TEST_F(OwnManagerTest, AShowDoesNotWaitForASlowWindowManager) {
    Shown stopped;
    ASSERT_NO_FATAL_FAILURE(ShowStopped("KqSlowManagerTest", "slow manager", &stopped));
    const HWND window = stopped.window;
    const ::Window xWindow = stopped.xWindow;
    const RECT r = stopped.r;
    const long long took = stopped.took;
    manager().Continue();
    EXPECT_LT(took, 5000) << "ShowWindow waited for the window manager";

    const POINT asked{100 - r.left, 90 - r.top};  // the client area's origin
    const bool shown = PumpUntil(20000, [&] {
        if (!XViewable(display, xWindow)) return false;
        const POINT origin = XClientOrigin(display, xWindow);
        return origin.x == asked.x && origin.y == asked.y;
    });
    EXPECT_TRUE(shown) << "not shown where it was asked within 20 s of the manager going on";
    EXPECT_TRUE(IsWindowVisible(window));
    DestroyWindow(window);
}

// A window hidden again while the manager has not yet mapped it stays hidden when the manager
// gets to its map request, and its map is not asked again.
TEST_F(OwnManagerTest, AWindowHiddenBeforeTheManagerMapsItStaysHidden) {
    Shown shown;
    ASSERT_NO_FATAL_FAILURE(ShowStopped("KqHiddenEarlyTest", "hidden early", &shown));
    const HWND window = shown.window;
    const ::Window xWindow = shown.xWindow;
    ShowWindow(window, SW_HIDE);
    manager().Continue();

    // The manager takes its requests in order: once a window shown after the hide is mapped, it
    // has read the first window's map request too.
    HWND probe = OpenSmallWindow(&Proc, "KqHiddenEarlyProbe", "probe", true);
    ASSERT_NE(probe, nullptr);
    const ::Window xProbe = XWindowOf("probe");
    ASSERT_NE(xProbe, 0u);
    ASSERT_TRUE(PumpUntil(20000, [&] { return XViewable(display, xProbe); }))
        << "the window shown after it was not mapped within 20 s";
    // Past the time a map not seen is asked again.
    PumpFor(1500);
    EXPECT_FALSE(XViewable(display, xWindow)) << "a window hidden before its map was shown";
    EXPECT_FALSE(IsWindowVisible(window));
    DestroyWindow(probe);
    DestroyWindow(window);
}

// A map request the manager never read (it was restarted while the request waited) is asked
// again: the window shows under the new manager, and the program takes it for shown.
TEST_F(OwnManagerTest, AMapTheManagerLostIsAskedAgain) {
    Shown shown;
    ASSERT_NO_FATAL_FAILURE(ShowStopped("KqLostMapTest", "lost map", &shown));
    const HWND window = shown.window;
    const ::Window xWindow = shown.xWindow;
    if (!manager().Restart()) GTEST_SKIP() << "the window manager did not start again";
    EXPECT_TRUE(PumpUntil(20000, [&] { return XViewable(display, xWindow); }))
        << "a map the manager lost was not asked again within 20 s";
    EXPECT_TRUE(IsWindowVisible(window));
    DestroyWindow(window);
}

// What the X server shows of a window's client area, as 0xFFRRGGBB values.
std::vector<std::uint32_t> XWindowPixels(Display* display, ::Window window, int width, int height) {
    std::vector<std::uint32_t> pixels;
    XSync(display, False);
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return pixels;
    pixels.reserve(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(0xFF000000u | static_cast<std::uint32_t>(XGetPixel(image, x, y)));
    XDestroyImage(image);
    return pixels;
}

// A picture in a window of another size: each window pixel shows the picture pixel under its
// centre, after pictures of other sizes too, and the X server shows what the window holds after
// a frame that changed in a part as after a whole one.
TEST(DisplayTest, TheScreenShowsEachPicturePixelUnderAWindowPixelsCentre) {
    const char* displayName = std::getenv("DISPLAY");
    if (!displayName || !*displayName) GTEST_SKIP() << "no DISPLAY";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = "KqCentreTest";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    using Frame = std::vector<std::uint32_t>;
    auto picture = [](int width, int height, std::uint32_t seed) {
        auto frame = std::make_shared<Frame>(static_cast<std::size_t>(width) * height);
        for (std::size_t i = 0; i < frame->size(); ++i)
            (*frame)[i] = static_cast<std::uint32_t>((i + seed) * 2654435761u) & 0x00FFFFFFu;
        return frame;
    };
    // Window pixel i of count takes picture pixel floor((i + 1/2) * size / count).
    auto expected = [](const Frame& frame, int width, int height, int cw, int ch) {
        Frame out;
        for (int y = 0; y < ch; ++y) {
            const int sy = static_cast<int>((y + 0.5) * height / ch);
            for (int x = 0; x < cw; ++x) {
                const int sx = static_cast<int>((x + 0.5) * width / cw);
                out.push_back(0xFF000000u | frame[static_cast<std::size_t>(sy) * width + sx]);
            }
        }
        return out;
    };
    const SIZE clients[] = {{800, 450}, {613, 577}};
    // The second picture differs from the first in width alone, the third in height alone.
    const SIZE pictures[] = {{1024, 576}, {800, 576}, {800, 600}};
    for (const SIZE& client : clients) {
        SCOPED_TRACE(testing::Message() << "window " << client.cx << " x " << client.cy);
        RECT r{0, 0, client.cx, client.cy};
        AdjustWindowRectEx(&r, kWindowedStyle, FALSE, 0);
        HWND window =
            CreateWindowExA(0, "KqCentreTest", "centres", kWindowedStyle, 10, 10, r.right - r.left,
                            r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_SHOW);
        PumpFor(300);
        const ::Window xWindow = XWindowOf("centres");
        ASSERT_NE(xWindow, 0u);
        std::uint64_t serial = 1;
        for (const SIZE& size : pictures) {
            SCOPED_TRACE(testing::Message() << "picture " << size.cx << " x " << size.cy);
            const int w = size.cx, h = size.cy;
            auto whole = picture(w, h, static_cast<std::uint32_t>(serial));
            ASSERT_TRUE(platform::user::PresentSharedFrame(window, whole, whole->data(), w, h,
                                                           w * 4, {serial, 0, {}}));
            auto changed = std::make_shared<Frame>(*whole);
            const RECT part{w / 3, h / 4, w / 3 + 37, h / 4 + 23};
            for (LONG y = part.top; y < part.bottom; ++y)
                for (LONG x = part.left; x < part.right; ++x)
                    (*changed)[static_cast<std::size_t>(y) * w + x] ^= 0x00A5C3E1u;
            ASSERT_TRUE(platform::user::PresentSharedFrame(window, changed, changed->data(), w, h,
                                                           w * 4, {serial + 1, serial, part}));
            serial += 2;
            const Frame want = expected(*changed, w, h, client.cx, client.cy);
            Frame held;
            int hw = 0, hh = 0;
            ASSERT_TRUE(platform::user::ReadWindowPixels(window, &held, &hw, &hh));
            ASSERT_EQ(hw, client.cx);
            ASSERT_EQ(hh, client.cy);
            EXPECT_TRUE(held == want) << "the window holds another picture";
            EXPECT_TRUE(XWindowPixels(display, xWindow, client.cx, client.cy) == want)
                << "the screen shows another picture than the window holds";
        }
        EXPECT_TRUE(DestroyWindow(window));
        PumpFor(100);
    }
    XCloseDisplay(display);
}

// While a modal box is up, the window it belongs to still answers the window manager's ping
// (the manager would otherwise call it not responding and offer to end the program), and is
// disabled until the answer.
TEST(DisplayTest, AWindowAnswersPingsWhileAModalBoxIsUp) {
    const char* displayName = std::getenv("DISPLAY");
    if (!displayName || !*displayName) GTEST_SKIP() << "no DISPLAY";
    HWND window = OpenSmallWindow(&Proc, "KqPingTest", "ping", true);
    ASSERT_NE(window, nullptr);
    PumpFor(300);
    const ::Window xWindow = XWindowOf("ping");
    ASSERT_NE(xWindow, 0u);

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    {
        // The window offers to be pinged.
        Atom* offered = nullptr;
        int count = 0;
        ASSERT_TRUE(XGetWMProtocols(display, xWindow, &offered, &count));
        EXPECT_NE(std::find(offered, offered + count, ping), offered + count);
        XFree(offered);
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    // A box that stays up until the test has its answer, serving its loop as a real one does.
    std::atomic<bool> answered{false};
    bool ownerDisabled = false;
    platform::user::SetMessageBoxFront([&](HWND, const std::string&, const std::string&, UINT,
                                           const std::function<void()>& serviceSends) {
        ownerDisabled = !IsWindowEnabled(window);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        while (!answered && std::chrono::steady_clock::now() < end) {
            serviceSends();
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        return IDNO;
    });
    std::thread manager([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        XEvent request{};
        request.xclient.type = ClientMessage;
        request.xclient.window = xWindow;
        request.xclient.message_type = protocols;
        request.xclient.format = 32;
        request.xclient.data.l[0] = static_cast<long>(ping);
        request.xclient.data.l[1] = CurrentTime;
        request.xclient.data.l[2] = static_cast<long>(xWindow);
        XSendEvent(display, xWindow, False, NoEventMask, &request);
        XFlush(display);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!answered && std::chrono::steady_clock::now() < end) {
            while (XPending(display)) {
                XEvent reply;
                XNextEvent(display, &reply);
                if (reply.type == ClientMessage && reply.xclient.message_type == protocols &&
                    static_cast<Atom>(reply.xclient.data.l[0]) == ping &&
                    static_cast<::Window>(reply.xclient.data.l[2]) == xWindow)
                    answered = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const int answer = MessageBoxA(window, "ping?", "kq-ping", MB_YESNO | MB_ICONQUESTION);
    manager.join();
    EXPECT_EQ(answer, IDNO);
    EXPECT_TRUE(answered.load()) << "the window did not answer the ping while the box was up";
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(window));
    platform::user::SetMessageBoxFront(nullptr);
    XCloseDisplay(display);
    DestroyWindow(window);
}

// A look at the queue right after another (a message loop peeks again after each message it
// runs) takes what SDL has queued, an event another thread pushed among it, but leaves the window
// system's news for a look a few milliseconds on. A long random run of keys pushed through SDL,
// pointer moves the X server sends, looks at once and looks after a pause: every key comes at
// the first look after it was pushed, every move at the latest at the first look after a pause,
// none lost, none twice, each kind in order, and some moves waited for a later look.
TEST(DisplayTest, APeekRightAfterAnotherTakesWhatSdlQueuedAndLeavesTheWindowSystemForLater) {
    const char* displayName = std::getenv("DISPLAY");
    if (!displayName || !*displayName) GTEST_SKIP() << "no DISPLAY";
    HWND window = OpenSmallWindow(&Proc, "KqPeekTurnTest", "peek turns", true);
    ASSERT_NE(window, nullptr);
    PumpFor(300);
    // SDL's own connection to the X server: a move sent on it and synchronised is in the
    // connection's queue, there for whoever asks the window system next.
    SDL_Window* sdlWindow = nullptr;
    for (Uint32 id = 1; id < 64 && !sdlWindow; ++id) {
        SDL_Window* w = SDL_GetWindowFromID(id);
        if (w && std::string(SDL_GetWindowTitle(w)) == "peek turns") sdlWindow = w;
    }
    ASSERT_NE(sdlWindow, nullptr);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(sdlWindow, &info));
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    Display* display = info.info.x11.display;
    const ::Window xWindow = info.info.x11.window;

    struct Seen {
        int look;  // the number of the look that gave it
        UINT message;
        LPARAM value;
    };
    std::vector<Seen> seen;
    int look = 0;
    auto lookOnce = [&] {
        ++look;
        MSG msg;
        while (PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP) {
                seen.push_back({look, msg.message, static_cast<LPARAM>(msg.wParam)});
            } else if (msg.message == WM_MOUSEMOVE) {
                seen.push_back({look, msg.message, msg.lParam});
            }
        }
    };
    const SDL_Scancode keys[] = {SDL_SCANCODE_A, SDL_SCANCODE_B, SDL_SCANCODE_C, SDL_SCANCODE_D};
    struct Sent {
        UINT message;
        LPARAM value;
        int after;     // the last look before it was sent
        int deadline;  // the first look that must have it (0: the first after a pause)
    };
    std::vector<Sent> keysSent, movesSent;
    std::vector<int> pauses;  // the looks that came after a pause
    std::mt19937 random(7735);
    int moves = 0;
    lookOnce();
    for (int step = 0; step < 600; ++step) {
        switch (random() % 5) {
            case 0: {  // a key pressed and released, pushed into SDL's queue
                SDL_Event e{};
                e.key.windowID = SDL_GetWindowID(sdlWindow);
                e.key.keysym.scancode = keys[random() % 4];
                e.type = SDL_KEYDOWN;
                e.key.state = SDL_PRESSED;
                ASSERT_EQ(SDL_PushEvent(&e), 1);
                e.type = SDL_KEYUP;
                e.key.state = SDL_RELEASED;
                ASSERT_EQ(SDL_PushEvent(&e), 1);
                const LPARAM vk = 'A' + (e.key.keysym.scancode - SDL_SCANCODE_A);
                keysSent.push_back({WM_KEYDOWN, vk, look, look + 1});
                keysSent.push_back({WM_KEYUP, vk, look, look + 1});
                break;
            }
            case 1:
            case 2: {  // the pointer moved, as the X server tells it
                ++moves;
                const int x = 10 + moves % 280, y = 10 + (moves / 280) % 200;
                XEvent e{};
                e.xmotion.type = MotionNotify;
                e.xmotion.display = display;
                e.xmotion.window = xWindow;
                e.xmotion.root = DefaultRootWindow(display);
                e.xmotion.x = x;
                e.xmotion.y = y;
                e.xmotion.same_screen = True;
                XSendEvent(display, xWindow, False, PointerMotionMask, &e);
                XSync(display, False);
                movesSent.push_back({WM_MOUSEMOVE, MAKELPARAM(x, y), look, 0});
                break;
            }
            case 3:
                lookOnce();
                break;
            default:
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                lookOnce();
                pauses.push_back(look);
                break;
        }
    }
    // The rest, from looks after pauses.
    for (int i = 0; i < 200 && seen.size() < keysSent.size() + movesSent.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        lookOnce();
        pauses.push_back(look);
    }
    std::vector<Seen> keysSeen, movesSeen;
    for (const Seen& s : seen) (s.message == WM_MOUSEMOVE ? movesSeen : keysSeen).push_back(s);
    ASSERT_EQ(keysSeen.size(), keysSent.size());
    ASSERT_EQ(movesSeen.size(), movesSent.size());
    for (size_t i = 0; i < keysSent.size(); ++i) {
        SCOPED_TRACE("key " + std::to_string(i));
        EXPECT_EQ(keysSeen[i].message, keysSent[i].message);
        EXPECT_EQ(keysSeen[i].value, keysSent[i].value);
        EXPECT_EQ(keysSeen[i].look, keysSent[i].deadline);
    }
    int waited = 0;
    for (size_t i = 0; i < movesSent.size(); ++i) {
        SCOPED_TRACE("move " + std::to_string(i));
        EXPECT_EQ(movesSeen[i].value, movesSent[i].value);
        EXPECT_GT(movesSeen[i].look, movesSent[i].after);
        const auto pause = std::upper_bound(pauses.begin(), pauses.end(), movesSent[i].after);
        ASSERT_NE(pause, pauses.end());
        EXPECT_LE(movesSeen[i].look, *pause);
        if (movesSeen[i].look > movesSent[i].after + 1) ++waited;
    }
    EXPECT_GT(waited, 0) << "every look asked the window system";
    DestroyWindow(window);
}

}  // namespace
#endif
