// Windows: creation order, sizes, minimise and restore, the full-screen switch, titles, close.
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/sync.h"

#include "platform/kernel/cp932_literal.h"
#include "user_fixture.h"

namespace kqtest {
namespace {

using platform::user::headless::ViewOf;

// Drives a Win32-style window layer through a headless driver and checks what the window is told
// and what state it ends in. Most tests follow one path: a Win32 call or a simulated driver event
// acts on the window, Pump() dispatches what was queued, and the outcome is read from Recorded(),
// ViewOf() or the Win32 getters. Recorded().Take() empties the whole record even when it filters
// by message number, so each call also sets where the next count begins. Tests that must answer a
// message themselves install a handler with SetHandler.
TEST(WindowClassTest, CreationSendsCreateAndFailsForUnknownClass) {
    // There is no fixture behind this test, so it selects the headless driver itself before its
    // first window call.
    ASSERT_TRUE(platform::user::headless::UseHeadless());
    EXPECT_EQ(
        CreateWindowExA(0, "NoSuchClass", "x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);

    // The window procedure must be a lambda without captures to convert to a function pointer, so
    // it reaches the list through a static. A static survives a repeated run in the same process,
    // hence the clear.
    static std::vector<UINT> order;
    order.clear();
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        order.push_back(m);
        if (m == WM_CREATE) return -1;  // refuses to be made
        return DefWindowProcA(w, m, wp, lp);
    };
    wc.lpszClassName = "KqRefusingWindow";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    EXPECT_EQ(RegisterClassExA(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    // The class was registered as "KqRefusingWindow", so the lower-case spelling also checks that
    // the lookup ignores case. A null result alone would not prove that, because an unknown class
    // gives null too; the recorded order below shows the class was found and its procedure ran.
    EXPECT_EQ(CreateWindowExA(0, "kqrefusingwindow", "x", kWindowedStyle, 0, 0, 10, 10, nullptr,
                              nullptr, nullptr, nullptr),
              nullptr);
    // Answering -1 to WM_CREATE makes creation tear down the half-made window, which is why the
    // two destroy messages follow although the caller never gets a handle.
    EXPECT_EQ(order, (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
    // Frees the name again; otherwise a repeated run in the same process would fail at the first
    // RegisterClassExA above.
    EXPECT_TRUE(UnregisterClassA("KqRefusingWindow", nullptr));
}

// WS_VISIBLE makes creation itself show and activate the window. The messages are expected in the
// record without a Pump(), so they must be sent directly and not queued.
TEST_F(UserTest, NewWindowIsToldItsSizeThenShownAndActivated) {
    HWND second = CreateWindowExA(0, "KqUserTestWindow", "second", kWindowedStyle | WS_VISIBLE, 10,
                                  10, 300, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(second, nullptr);
    std::vector<std::pair<UINT, WPARAM>> order;
    for (const Seen& s : Recorded().Take()) {
        if (s.message == WM_NCCREATE || s.message == WM_CREATE || s.message == WM_SIZE ||
            s.message == WM_MOVE || s.message == WM_SHOWWINDOW || s.message == WM_ACTIVATE ||
            s.message == WM_ACTIVATEAPP || s.message == WM_KILLFOCUS || s.message == WM_SETFOCUS) {
            // wParam is kept for WM_ACTIVATE alone, because it is what tells the first window's
            // WA_INACTIVE from the second's WA_ACTIVE. The other messages get 0, so their
            // arguments play no part in the comparison.
            order.emplace_back(s.message, s.message == WM_ACTIVATE ? s.wParam : 0);
        }
    }
    // The first window is deactivated (the program stays active: no WM_ACTIVATEAPP) and gives
    // up the focus.
    const std::vector<std::pair<UINT, WPARAM>> expected{{WM_NCCREATE, 0},
                                                        {WM_CREATE, 0},
                                                        {WM_SIZE, 0},
                                                        {WM_MOVE, 0},
                                                        {WM_SHOWWINDOW, 0},
                                                        {WM_ACTIVATE, WA_INACTIVE},
                                                        {WM_ACTIVATE, WA_ACTIVE},
                                                        {WM_KILLFOCUS, 0},
                                                        {WM_SETFOCUS, 0}};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(GetForegroundWindow(), second);
    EXPECT_EQ(GetFocus(), second);
    EXPECT_TRUE(DestroyWindow(second));
    // Destroying the active window does not hand activation to the remaining one, so the test
    // activates window_ explicitly and expects the focus to follow.
    EXPECT_EQ(GetForegroundWindow(), nullptr);
    SetForegroundWindow(window_);
    EXPECT_EQ(GetFocus(), window_);
}

TEST_F(UserTest, ClientAreaIsWhatAdjustWindowRectExAskedFor) {
    RECT client;
    ASSERT_TRUE(GetClientRect(window_, &client));
    EXPECT_EQ(client.right, kClientWidth);
    EXPECT_EQ(client.bottom, kClientHeight);
    RECT outer;
    ASSERT_TRUE(GetWindowRect(window_, &outer));
    EXPECT_EQ(outer.left, 100);
    EXPECT_EQ(outer.top, 50);
    // The fixed frame counts once on each side, while the caption adds height at the top only.
    // With a frame of 3, for example, the outer width would be 1024 + 2 * 3 = 1030.
    EXPECT_EQ(outer.right - outer.left, kClientWidth + 2 * GetSystemMetrics(SM_CXFIXEDFRAME));
    EXPECT_EQ(outer.bottom - outer.top, kClientHeight + GetSystemMetrics(SM_CYCAPTION) +
                                            2 * GetSystemMetrics(SM_CYFIXEDFRAME));
    POINT p{0, 0};
    ASSERT_TRUE(ClientToScreen(window_, &p));
    // The client origin lies one frame width inside the outer left edge at 100. Converting the
    // same point back must give 0,0 again.
    EXPECT_EQ(p.x, 100 + GetSystemMetrics(SM_CXFIXEDFRAME));
    EXPECT_TRUE(ScreenToClient(window_, &p));
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    auto view = ViewOf(window_);
    EXPECT_TRUE(view.visible);
    EXPECT_EQ(view.client.right - view.client.left, kClientWidth);
    EXPECT_EQ(GetForegroundWindow(), window_);
    EXPECT_EQ(GetFocus(), window_);
}

TEST_F(UserTest, MinimiseAndRestoreGiveSizeMessages) {
    // By the program (CloseWindow / OpenIcon) and by the user (the window system's events).
    for (bool byUser : {false, true}) {
        SCOPED_TRACE(byUser ? "user" : "program");
        // The driver's event needs a Pump() before the window reacts, whereas CloseWindow and
        // OpenIcon must have taken effect by the time they return. Both routes then have to pass
        // the same checks.
        if (byUser) {
            platform::user::headless::Minimize(window_);
            Pump();
        } else {
            ASSERT_TRUE(CloseWindow(window_));
        }
        EXPECT_TRUE(IsIconic(window_));
        EXPECT_TRUE(ViewOf(window_).minimized);
        // This also drops the other messages of the minimise, so the later Take sees just the
        // restore.
        auto sizes = Recorded().Take(WM_SIZE);
        ASSERT_EQ(sizes.size(), 1u);
        EXPECT_EQ(sizes[0].wParam, static_cast<WPARAM>(SIZE_MINIMIZED));
        EXPECT_NE(GetForegroundWindow(), window_);

        if (byUser) {
            platform::user::headless::Restore(window_);
            Pump();
        } else {
            ASSERT_TRUE(OpenIcon(window_));
        }
        EXPECT_FALSE(IsIconic(window_));
        sizes = Recorded().Take(WM_SIZE);
        ASSERT_EQ(sizes.size(), 1u);
        EXPECT_EQ(sizes[0].wParam, static_cast<WPARAM>(SIZE_RESTORED));
        EXPECT_EQ(LOWORD(sizes[0].lParam), kClientWidth);
        EXPECT_EQ(HIWORD(sizes[0].lParam), kClientHeight);
        EXPECT_EQ(GetForegroundWindow(), window_);
    }
    // A second minimise of a minimised window says nothing new.
    CloseWindow(window_);
    platform::user::headless::Minimize(window_);
    Pump();
    // The count covers both attempts since the last Take: one WM_SIZE from CloseWindow and none
    // from the driver's event.
    EXPECT_EQ(Recorded().Take(WM_SIZE).size(), 1u);
}

// The order is not the same in both directions. On losing focus the window hears WM_ACTIVATE
// before WM_ACTIVATEAPP; on gaining it, WM_ACTIVATEAPP comes first. Unlike a change between two
// windows of the program, this one leaves or enters the program as a whole, so WM_ACTIVATEAPP is
// expected.
TEST_F(UserTest, FocusChangesGiveActivationInOrder) {
    platform::user::headless::Focus(window_, false);
    Pump();
    std::vector<UINT> got;
    for (const Seen& s : Recorded().Take()) {
        if (s.message == WM_ACTIVATE || s.message == WM_ACTIVATEAPP || s.message == WM_KILLFOCUS ||
            s.message == WM_SETFOCUS) {
            got.push_back(s.message);
        }
    }
    EXPECT_EQ(got, (std::vector<UINT>{WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS}));
    EXPECT_EQ(GetForegroundWindow(), nullptr);

    platform::user::headless::Focus(window_, true);
    Pump();
    got.clear();
    for (const Seen& s : Recorded().Take()) {
        if (s.message == WM_ACTIVATE || s.message == WM_ACTIVATEAPP || s.message == WM_KILLFOCUS ||
            s.message == WM_SETFOCUS) {
            got.push_back(s.message);
        }
    }
    EXPECT_EQ(got, (std::vector<UINT>{WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS}));
    EXPECT_EQ(GetForegroundWindow(), window_);
}

// The program's switch: styles {0x02CB0000, 0} <-> {0x82000000, WS_EX_TOPMOST}, then placement.
TEST_F(UserTest, FullScreenSwitchAndBack) {
    const int cx = GetSystemMetrics(SM_CXSCREEN);
    const int cy = GetSystemMetrics(SM_CYSCREEN);
    // Both style words are set before SetWindowPos, whose SWP_FRAMECHANGED makes the window work
    // out its frame again from them. With the full-screen style the client area has to equal the
    // full outer size, cx by cy.
    SetWindowLongA(window_, GWL_STYLE, static_cast<LONG>(kFullScreenStyle | WS_VISIBLE));
    SetWindowLongA(window_, GWL_EXSTYLE, WS_EX_TOPMOST);
    ASSERT_TRUE(SetWindowPos(window_, HWND_TOP, 0, 0, cx, cy, SWP_FRAMECHANGED | SWP_SHOWWINDOW));
    auto view = ViewOf(window_);
    EXPECT_TRUE(view.fullScreen);
    EXPECT_TRUE(view.visible);
    RECT client;
    GetClientRect(window_, &client);
    EXPECT_EQ(client.right, cx);
    EXPECT_EQ(client.bottom, cy);
    auto sizes = Recorded().Take(WM_SIZE);
    ASSERT_FALSE(sizes.empty());
    // The switch may report more than one size on the way, so just the last WM_SIZE has to carry
    // the final width.
    EXPECT_EQ(LOWORD(sizes.back().lParam), cx);

    // The placement kept for the way back is the windowed one.
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    ASSERT_TRUE(GetWindowPlacement(window_, &wp));
    EXPECT_EQ(wp.rcNormalPosition.left, 100);
    EXPECT_EQ(wp.rcNormalPosition.top, 50);

    RECT r{0, 0, kClientWidth, kClientHeight};
    // Grows the client rectangle to the outer size for the windowed style. The corner moves as
    // well, so only the differences are used below, and the position 100,50 is given separately.
    AdjustWindowRectEx(&r, kWindowedStyle, FALSE, 0);
    SetWindowLongA(window_, GWL_STYLE, static_cast<LONG>(kWindowedStyle | WS_VISIBLE));
    SetWindowLongA(window_, GWL_EXSTYLE, 0);
    // HWND_NOTOPMOST takes the window out of the topmost group, in step with the extended style
    // cleared just above.
    ASSERT_TRUE(SetWindowPos(window_, HWND_NOTOPMOST, 100, 50, r.right - r.left, r.bottom - r.top,
                             SWP_FRAMECHANGED | SWP_SHOWWINDOW));
    view = ViewOf(window_);
    EXPECT_FALSE(view.fullScreen);
    EXPECT_TRUE(view.bordered);
    EXPECT_EQ(view.client.right - view.client.left, kClientWidth);
    EXPECT_EQ(view.client.bottom - view.client.top, kClientHeight);
    EXPECT_EQ(GetWindowLongA(window_, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
}

TEST_F(UserTest, TitleIsCodePage932AndFindWindowSeesIt) {
    const char* const title = KQ_CP932("ヴェルク");
    ASSERT_TRUE(SetWindowTextA(window_, title));
    EXPECT_EQ(ViewOf(window_).titleUtf8, "ヴェルク");
    char back[32];
    // The length is in bytes without the terminator: four characters of two bytes each in code
    // page 932 give 8.
    EXPECT_EQ(GetWindowTextA(window_, back, sizeof back), 8);
    EXPECT_STREQ(back, title);
    // The class name matches whatever its case. When both a class and a title are given, both must
    // match, so the right class with the title "other" finds nothing.
    EXPECT_EQ(FindWindowA("kqusertestwindow", nullptr), window_);
    EXPECT_EQ(FindWindowA(nullptr, title), window_);
    EXPECT_EQ(FindWindowA("KqUserTestWindow", "other"), nullptr);
    char name[64];
    EXPECT_GT(GetClassNameA(window_, name, sizeof name), 0);
    EXPECT_STREQ(name, "KqUserTestWindow");
}

TEST_F(UserTest, CloseButtonAsksTheWindowAndDestroysThroughDefaultProcedure) {
    bool keep = true;
    // The handler captures keep by reference, so setting it to false later changes the answer
    // without installing a new handler.
    SetHandler([&](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
        if (m == WM_CLOSE && keep) {
            *r = 0;
            return true;
        }
        return false;
    });
    platform::user::headless::Close(window_);
    Pump();
    EXPECT_TRUE(IsWindow(window_));
    // Taking here empties the record, so the list examined after the second close holds nothing
    // from the first.
    EXPECT_EQ(Recorded().Take(WM_CLOSE).size(), 1u);
    keep = false;
    platform::user::headless::Close(window_);
    // Now the handler declines WM_CLOSE, and the default procedure answers it by destroying the
    // window. WM_NCDESTROY must be the last message the window gets, with WM_DESTROY right before
    // it.
    Pump();
    EXPECT_FALSE(IsWindow(window_));
    auto seen = Recorded().Take();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[seen.size() - 2].message, static_cast<UINT>(WM_DESTROY));
    EXPECT_EQ(seen.back().message, static_cast<UINT>(WM_NCDESTROY));
    // The old handle value is still in window_, but it no longer names a window, so posting to it
    // must fail with a specific error.
    EXPECT_FALSE(PostMessageA(window_, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// A second start of the program finds the first one's window by its class name (the instance
// name) and brings it to the front.
TEST_F(UserTest, AnotherStartBringsTheWindowToTheFront) {
    // The process id keeps the name apart from that of another test process running at the same
    // time.
    const std::string name = "KqUserTestInstance-" + std::to_string(::getpid());
    EXPECT_EQ(FindWindowA(name.c_str(), nullptr), nullptr);  // nobody holds the name
    HANDLE mutex = CreateMutexA(nullptr, TRUE, name.c_str());
    ASSERT_NE(mutex, nullptr);
    // CreateMutexA also succeeds when the name is already taken, and then sets
    // ERROR_ALREADY_EXISTS. An error of 0 shows that this call made the mutex.
    ASSERT_EQ(GetLastError(), 0u);
    CloseWindow(window_);
    // Discards the messages of the minimise, so the single WM_SIZE counted at the end belongs to
    // the restore.
    Recorded().Take();
    // The same lookup gave null before the mutex existed, so holding the name is what makes it
    // succeed. The handle found is not compared with window_; the test checks instead that acting
    // on it restores and activates window_.
    HWND found = FindWindowA(name.c_str(), nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_FALSE(IsIconic(found));
    EXPECT_TRUE(SetForegroundWindow(GetLastActivePopup(found)));
    // The request reaches window_ through its queue, so its state is checked after the messages
    // have been dispatched.
    Pump();
    EXPECT_FALSE(IsIconic(window_));
    EXPECT_EQ(GetForegroundWindow(), window_);
    EXPECT_EQ(Recorded().Take(WM_SIZE).size(), 1u);
    CloseHandle(mutex);
}

// The maximise button asks the window first: the program turns it into its mode switch and
// swallows it; the default procedure would maximise.
TEST_F(UserTest, MaximiseButtonGoesThroughSysCommand) {
    bool swallow = true;
    SetHandler([&](HWND, UINT m, WPARAM wp, LPARAM, LRESULT* r) {
        // The low four bits of a WM_SYSCOMMAND wParam are reserved for the system and must be
        // masked off before comparing: 0xF032 & 0xFFF0 gives 0xF030, which is SC_MAXIMIZE.
        if (m == WM_SYSCOMMAND && (wp & 0xFFF0) == SC_MAXIMIZE && swallow) {
            *r = 0;
            return true;
        }
        return false;
    });
    platform::user::headless::Maximize(window_);
    Pump();
    EXPECT_EQ(Recorded().Take(WM_SYSCOMMAND).size(), 1u);
    EXPECT_FALSE(IsZoomed(window_));
    swallow = false;
    platform::user::headless::Maximize(window_);
    Pump();
    EXPECT_TRUE(IsZoomed(window_));
    // The Take above already emptied the record, so this one WM_SIZE comes from the second press,
    // which the handler let through.
    auto sizes = Recorded().Take(WM_SIZE);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].wParam, static_cast<WPARAM>(SIZE_MAXIMIZED));
    ShowWindow(window_, SW_RESTORE);
    EXPECT_FALSE(IsZoomed(window_));
}

TEST_F(UserTest, DisplayAndPowerChangesReachTheWindow) {
    platform::user::headless::DisplayChange(16);
    platform::user::headless::Power(PBT_APMQUERYSUSPEND);
    Pump();
    // Both events were pumped together, so this Take also throws away the WM_POWERBROADCAST of the
    // suspend query. The single power message counted later is therefore the resume alone.
    auto display = Recorded().Take(WM_DISPLAYCHANGE);
    ASSERT_EQ(display.size(), 1u);
    // WM_DISPLAYCHANGE carries the colour depth in wParam and the screen width in the low word of
    // lParam.
    EXPECT_EQ(display[0].wParam, 16u);
    EXPECT_EQ(LOWORD(display[0].lParam), GetSystemMetrics(SM_CXSCREEN));
    platform::user::headless::Power(PBT_APMRESUMESUSPEND);
    Pump();
    auto power = Recorded().Take(WM_POWERBROADCAST);
    ASSERT_EQ(power.size(), 1u);
    EXPECT_EQ(power[0].wParam, static_cast<WPARAM>(PBT_APMRESUMESUSPEND));
    platform::user::headless::DisplayChange(32);
    Pump();
}

TEST_F(UserTest, WindowLongsAndClassCursor) {
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window_, GWL_STYLE)), kWindowedStyle | WS_VISIBLE);
    // SetWindowLongA returns the previous value, which is 0 because nothing has been stored in
    // this slot yet.
    EXPECT_EQ(SetWindowLongA(window_, GWL_USERDATA, 1234), 0);
    EXPECT_EQ(GetWindowLongA(window_, GWL_USERDATA), 1234);
    HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
    ASSERT_NE(wait, nullptr);
    // Loading a system cursor again must give the same handle, since the checks below compare
    // cursors by handle.
    EXPECT_EQ(LoadCursorA(nullptr, IDC_WAIT), wait);
    EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrA(window_, GCL_HCURSOR)),
              LoadCursorA(nullptr, IDC_ARROW));
    // Cursor handles fit the 32-bit class long the program sets them through.
    SetClassLongA(window_, GCL_HCURSOR, static_cast<LONG>(reinterpret_cast<ULONG_PTR>(wait)));
    // A mouse move over the client area asks for the cursor; the default procedure sets the
    // class cursor.
    platform::user::headless::MouseMove(10, 10);
    Pump();
    EXPECT_EQ(GetCursor(), wait);
    // 32514 is the resource number behind IDC_WAIT.
    EXPECT_EQ(platform::user::CursorId(GetCursor()), 32514);
    SetCursor(nullptr);
    // A cursor is shown only while one is set and the ShowCursor count is not negative. The first
    // half of this block tests the missing cursor, the second half the count.
    EXPECT_FALSE(platform::user::IsCursorShown());
    SetCursor(wait);
    EXPECT_TRUE(platform::user::IsCursorShown());
    // ShowCursor returns the new count, so hiding goes from 0 to -1 and showing brings it back to
    // 0. An unbalanced call would leave the cursor hidden for whatever runs next.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_FALSE(platform::user::IsCursorShown());
    EXPECT_EQ(ShowCursor(TRUE), 0);
    SetClassLongPtrA(window_, GCL_HCURSOR,
                     reinterpret_cast<LONG_PTR>(LoadCursorA(nullptr, IDC_ARROW)));

    // The program's own cursor resource (a new id each run: resources stay registered).
    static int id = 221;
    // Raised before use, so the first run takes 222. The id must be one not registered so far, or
    // the failing load just below would succeed.
    ++id;
    EXPECT_EQ(LoadImageA(nullptr, MAKEINTRESOURCEA(id), IMAGE_CURSOR, 0, 0, LR_SHARED), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    const std::uint32_t picture[4] = {0xFFFFFFFF, 0, 0, 0xFFFFFFFF};
    platform::user::RegisterCursorResource(id, picture, 2, 2, 0, 0);
    HANDLE own = LoadImageA(nullptr, MAKEINTRESOURCEA(id), IMAGE_CURSOR, 0, 0, LR_SHARED);
    ASSERT_NE(own, nullptr);
    SetCursor(static_cast<HCURSOR>(own));
    EXPECT_EQ(platform::user::CursorId(GetCursor()), id);
}

TEST_F(UserTest, ScreenMetricsComeFromTheDriver) {
    platform::user::headless::SetScreen(1280, 720);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 720);
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.right, 1280);
    // The work area is shorter than the screen, so some height at the bottom is reserved. The
    // monitor's rcWork has to report the same edge.
    EXPECT_LT(work.bottom, 720);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &mi));
    EXPECT_EQ(mi.rcMonitor.right, 1280);
    EXPECT_EQ(mi.rcWork.bottom, work.bottom);
    EXPECT_EQ(mi.dwFlags, static_cast<DWORD>(MONITORINFOF_PRIMARY));
    // Puts 1920 by 1080 in place of the size set above, so the driver is not left at 1280 by 720.
    platform::user::headless::SetScreen(1920, 1080);
}

TEST_F(UserTest, PresentedFrameCanBeReadBack) {
    std::vector<std::uint32_t> frame(4 * 2);
    // B, G, R, X in memory: 0x00RRGGBB as a little-endian word.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = 0x00102030u + static_cast<std::uint32_t>(i);
    // The last argument is the row pitch in bytes: 4 pixels of 4 bytes make 16.
    ASSERT_TRUE(platform::user::PresentFrame(window_, frame.data(), 4, 2, 16));
    std::vector<std::uint32_t> back;
    int w = 0, h = 0;
    ASSERT_TRUE(platform::user::ReadWindowPixels(window_, &back, &w, &h));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    ASSERT_EQ(back.size(), 8u);
    // Pixel 5 was stored as 0x00102030 + 5 = 0x00102035. Reading back sets the top byte to 0xFF,
    // whatever the frame held there.
    EXPECT_EQ(back[5], 0xFF102035u);
    // A row needs 16 bytes, so a pitch of 8 is refused, and the count on the next line shows that
    // a refused frame is not counted.
    EXPECT_FALSE(platform::user::PresentFrame(window_, frame.data(), 4, 2, 8));  // pitch too small
    EXPECT_EQ(ViewOf(window_).framesPresented, 1);
    // The next frame, rows padded to 5 words, after the first was read.
    std::vector<std::uint32_t> padded(5 * 2, 0xEEEEEEEEu);
    // Each row has four pixels and one filler word, a pitch of 20 bytes. Pixel x = 1, y = 1 sits
    // at index 6 but must come back as back[5]; a reader that ignored the pitch would return a
    // filler word at back[4].
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            padded[y * 5 + x] = 0x00405060u + static_cast<std::uint32_t>(y * 4 + x);
    ASSERT_TRUE(platform::user::PresentFrame(window_, padded.data(), 4, 2, 20));
    ASSERT_TRUE(platform::user::ReadWindowPixels(window_, &back, &w, &h));
    ASSERT_EQ(back.size(), 8u);
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(back[i], 0xFF405060u + i) << i;
    EXPECT_EQ(ViewOf(window_).framesPresented, 2);
}

// A frame presented as shared is held, not copied, until someone reads it; then it is copied
// (alpha forced) and let go, and a frame presented after it replaces it either way.
TEST_F(UserTest, SharedFrameIsHeldUntilRead) {
    auto pixels = std::make_shared<std::vector<std::uint32_t>>(5 * 2, 0xEEEEEEEEu);
    // The top byte is 0xAB, neither 0 nor 0xFF, so the read-back shows that alpha is overwritten
    // and not merely passed on.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            (*pixels)[y * 5 + x] = 0xAB102030u + static_cast<std::uint32_t>(y * 4 + x);
    EXPECT_FALSE(platform::user::PresentSharedFrame(window_, pixels, pixels->data(), 4, 2, 8));
    // use_count tells who holds the pixels. A refused frame must leave the test as sole owner, an
    // accepted one adds a second owner, and a read brings the count back to 1.
    EXPECT_EQ(pixels.use_count(), 1);
    ASSERT_TRUE(platform::user::PresentSharedFrame(window_, pixels, pixels->data(), 4, 2, 20));
    EXPECT_EQ(pixels.use_count(), 2);
    EXPECT_EQ(ViewOf(window_).framesPresented, 1);  // the view reads the frame: copied
    EXPECT_EQ(pixels.use_count(), 1);
    std::vector<std::uint32_t> back;
    int w = 0, h = 0;
    ASSERT_TRUE(platform::user::ReadWindowPixels(window_, &back, &w, &h));
    ASSERT_EQ(back.size(), 8u);
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(back[i], 0xFF102030u + i) << i;

    // Held, then replaced by a copied frame before anyone read it.
    ASSERT_TRUE(platform::user::PresentSharedFrame(window_, pixels, pixels->data(), 4, 2, 20));
    // ViewOf must not be called at this point: it reads the frame and lets it go, and the
    // replacement of an unread frame would no longer be tested.
    EXPECT_EQ(pixels.use_count(), 2);
    const std::vector<std::uint32_t> copied(3 * 1, 0x00405060u);
    ASSERT_TRUE(platform::user::PresentFrame(window_, copied.data(), 3, 1, 12));
    EXPECT_EQ(pixels.use_count(), 1);
    ASSERT_TRUE(platform::user::ReadWindowPixels(window_, &back, &w, &h));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(back, std::vector<std::uint32_t>(3, 0xFF405060u));
    // Two shared frames and one copied frame were accepted. The second shared one counts although
    // nobody read it, and the refused one does not.
    EXPECT_EQ(ViewOf(window_).framesPresented, 3);
}

// The smaller of the two scale factors decides, and the space left over is split evenly. For
// 1280x800 the scale is 1280 / 1024 = 1.25, the height becomes 720, and the spare 80 rows give top
// 40 and bottom 760. For 1024x768 on 1920x1080 the height decides: 1080 / 768 * 1024 = 1440 wide,
// leaving 240 on each side. An empty area must give an empty rectangle.
TEST(LetterboxTest, PictureKeepsItsShapeCentred) {
    struct Case {
        int areaW, areaH, picW, picH;
        RECT expected;
    } cases[] = {
        {1920, 1080, 1024, 576, {0, 0, 1920, 1080}},    // same shape: no bars
        {1280, 800, 1024, 576, {0, 40, 1280, 760}},     // taller screen: bars above and below
        {1920, 1080, 1024, 768, {240, 0, 1680, 1080}},  // 4:3 on 16:9: bars left and right
        {1024, 768, 1024, 576, {0, 96, 1024, 672}},
        {0, 0, 1024, 576, {0, 0, 0, 0}},  // nothing to fill
    };
    for (const Case& c : cases) {
        RECT r = platform::user::LetterboxRect(c.areaW, c.areaH, c.picW, c.picH);
        EXPECT_EQ(r.left, c.expected.left) << c.areaW << "x" << c.areaH;
        EXPECT_EQ(r.top, c.expected.top) << c.areaW << "x" << c.areaH;
        EXPECT_EQ(r.right, c.expected.right) << c.areaW << "x" << c.areaH;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.areaW << "x" << c.areaH;
    }
}

}  // namespace
}  // namespace kqtest

namespace kqtest {
namespace {

// A hidden pop-up made by another thread: no driver window, its own queue, and the enumeration
// sees it after the main window, in creation order, until the callback says stop.
TEST_F(UserTest, HiddenPopupOfAnotherThreadAndTheEnumeration) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "HiddenPopupTest";
    ASSERT_NE(RegisterClassA(&wc), 0);
    WNDCLASSEXA info{};
    EXPECT_TRUE(GetClassInfoExA(nullptr, "HiddenPopupTest", &info));
    EXPECT_EQ(RegisterClassA(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

    HWND popups[2] = {};
    std::thread maker([&] {
        for (HWND& p : popups) {
            p = CreateWindowExA(0, "HiddenPopupTest", "", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                                nullptr, nullptr);
        }
    });
    // Joining first makes both handles safe to read here. The pop-ups are expected to outlive the
    // thread that made them, since they are enumerated and destroyed after it has ended.
    maker.join();
    ASSERT_NE(popups[0], nullptr);
    EXPECT_FALSE(ViewOf(popups[0]).exists);
    EXPECT_TRUE(ViewOf(window_).exists);

    std::vector<HWND> seen;
    // EnumWindows takes a plain function pointer, so the lambda captures nothing and receives the
    // list through the LPARAM.
    auto collect = [](HWND w, LPARAM p) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
        return TRUE;
    };
    EXPECT_TRUE(EnumWindows(collect, reinterpret_cast<LPARAM>(&seen)));
    EXPECT_EQ(seen, (std::vector<HWND>{window_, popups[0], popups[1]}));
    seen.clear();
    auto firstOnly = [](HWND w, LPARAM p) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
        return FALSE;
    };
    // A callback that returns FALSE ends the enumeration and makes EnumWindows itself return
    // FALSE, so that result is not an error here.
    EXPECT_FALSE(EnumWindows(firstOnly, reinterpret_cast<LPARAM>(&seen)));
    EXPECT_EQ(seen.size(), 1u);
    // The windows go before their class, because a class cannot be unregistered while windows of
    // it exist.
    for (HWND p : popups) DestroyWindow(p);
    UnregisterClassA("HiddenPopupTest", nullptr);
}

}  // namespace
}  // namespace kqtest
