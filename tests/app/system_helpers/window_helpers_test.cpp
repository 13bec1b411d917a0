// The dialog window helpers on the headless drivers: placement, tooltips, check boxes, the
// folder chooser's start folder and where the shortcut menu opens.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/window_helpers.h"
#include "core/dialog_helpers.h"
#include "core/input.h"
#include "data/game_system_inf.h"
#include "graphics/vfs.h"
#include "platform/d3d9/d3d9.h"
#include "platform/dialogs/controls.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/headless_dialogs.h"
#include "platform/dialogs/shell_folder.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/path_map.h"
#include "platform/user/headless.h"
#include "platform/user/message.h"
#include "support/temp_path.h"

namespace hd = platform::dialogs::headless;

namespace {

constexpr char kClass[] = "KqWindowHelpersTest";

// Every message the test window is sent, for the folder chooser's selection.
UINT g_lastMessage = 0;
WPARAM g_lastWParam = 0;
std::string g_lastText;

// The selection text is copied during the call because the sender's pointer need not outlive it.
// Returning 0 marks the message as handled, while all others get the default processing an
// ordinary window needs.
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == BFFM_SETSELECTIONA) {
        g_lastMessage = message;
        g_lastWParam = wParam;
        g_lastText = reinterpret_cast<const char*>(lParam);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Windows made through Create, and those a test adds to windows_ itself, are destroyed after each
// test. The drivers and the window class are set up once for the whole suite.
class WindowHelpers : public ::testing::Test {
protected:
    // The headless drivers are chosen before the class is registered, so registration and all
    // later window calls go to the same driver. Create depends on this class.
    static void SetUpTestSuite() {
        platform::user::headless::UseHeadless();
        hd::UseHeadless();
        InitCommonControls();
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = kClass;
        RegisterClassExA(&wc);
    }
    // The expected positions are worked out for this screen size, so it is set again before each
    // test.
    void SetUp() override { platform::user::headless::SetScreen(1920, 1080); }
    void TearDown() override {
        // Windows go in creation order, parents first. Destroying a parent also destroys its
        // children and owned windows, so IsWindow skips handles that are already dead.
        for (HWND w : windows_) {
            if (IsWindow(w)) DestroyWindow(w);
        }
    }
    // Takes edges and passes on width and height. For a WS_CHILD window, left and top count from
    // the parent's client area. The null check is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    HWND Create(DWORD style, const RECT& r, HWND parent = nullptr) {
        HWND w = CreateWindowExA(0, kClass, "", style, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, parent, nullptr, nullptr, nullptr);
        EXPECT_NE(w, nullptr);
        windows_.push_back(w);
        return w;
    }
    static POINT TopLeft(HWND w) {
        RECT r{};
        GetWindowRect(w, &r);
        return {r.left, r.top};
    }
    std::vector<HWND> windows_;
};

TEST_F(WindowHelpers, CentringInTheParentKeepsTheWindowOnTheWorkArea) {
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    // The work area is 40 rows shorter than the screen. The clamped cases below depend on these
    // two numbers, so the test stops here if they differ.
    ASSERT_EQ(work.right, 1920);
    ASSERT_EQ(work.bottom, 1040);
    // Centre first, then clamp. Inside: 100 + (800 - 400) / 2 = 300 and 100 + (600 - 300) / 2 =
    // 250. Off the right edge: 1700 + (400 - 600) / 2 = 1600, pulled back to 1920 - 600 = 1320.
    // Off the bottom: 900 + 50 = 950, pulled back to 1040 - 300 = 740. The 2000 wide window would
    // need left = -80 to fit on the right, but 0 wins. Odd: 51 / 2 = 25.
    struct Case {
        const char* what;
        RECT parent;
        LONG width, height;
        POINT expected;
    } cases[] = {
        {"inside", {100, 100, 900, 700}, 400, 300, {300, 250}},
        {"off the left edge", {-500, 200, 100, 600}, 400, 200, {0, 300}},
        {"off the right edge", {1700, 100, 2100, 500}, 600, 200, {1320, 200}},
        {"off the top edge", {100, -300, 500, 100}, 200, 500, {200, 0}},
        {"off the bottom edge", {100, 900, 500, 1300}, 200, 300, {200, 740}},
        {"wider than the work area: its left edge wins", {0, 0, 1920, 1040}, 2000, 100, {0, 470}},
        {"odd differences round towards zero", {0, 0, 101, 101}, 50, 50, {25, 25}},
    };
    for (const Case& c : cases) {
        HWND parent = Create(WS_POPUP, c.parent);
        // The window starts at (5, 5), which no case expects, so a call that moved nothing would
        // fail.
        HWND window = Create(WS_POPUP, {5, 5, 5 + c.width, 5 + c.height}, parent);
        CenterWindowInParent(window);
        RECT r{};
        GetWindowRect(window, &r);
        EXPECT_EQ(r.left, c.expected.x) << c.what;
        EXPECT_EQ(r.top, c.expected.y) << c.what;
        EXPECT_EQ(r.right - r.left, c.width) << c.what;
        EXPECT_EQ(r.bottom - r.top, c.height) << c.what;
    }
}

TEST_F(WindowHelpers, CentringOverAWindowAndOnTheScreen) {
    // Over another window: no work area involved, so it may leave the screen.
    HWND reference = Create(WS_POPUP, {-300, 100, 100, 400});
    HWND window = Create(WS_POPUP, {0, 0, 200, 100});
    // The reference is 400 by 300, so the window lands at -300 + (400 - 200) / 2 = -200 and 100 +
    // (300 - 100) / 2 = 200. Clamping to the work area would have given 0 for x.
    CenterWindowOver(reference, window);
    EXPECT_EQ(TopLeft(window).x, -200);
    EXPECT_EQ(TopLeft(window).y, 200);
    // On the screen: the largest tracking size stands for the screen.
    CenterWindowOnScreen(window, TRUE);
    EXPECT_EQ(TopLeft(window).x, (GetSystemMetrics(SM_CXMAXTRACK) - 200) / 2);
    EXPECT_EQ(TopLeft(window).y, (GetSystemMetrics(SM_CYMAXTRACK) - 100) / 2);
    // Both calls may move the window but must leave its size alone.
    RECT r{};
    GetWindowRect(window, &r);
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(r.bottom - r.top, 100);
}

TEST_F(WindowHelpers, ClientRectangleOnTheScreen) {
    HWND parent = Create(WS_POPUP, {300, 200, 700, 500});
    // The parent has no border or caption, so its client area starts at its own corner (300, 200).
    // The child's offset (10, 20) then gives (310, 220), and its 100 by 50 size gives the far
    // corner.
    HWND child = Create(WS_CHILD, {10, 20, 110, 70}, parent);
    RECT r{};
    GetClientRectOnScreen(child, &r);
    EXPECT_EQ(r.left, 310);
    EXPECT_EQ(r.top, 220);
    EXPECT_EQ(r.right, 410);
    EXPECT_EQ(r.bottom, 270);
}

TEST_F(WindowHelpers, TooltipAndCheckBoxes) {
    platform::dialogs::DialogTemplate t = platform::dialogs::DialogBuilder(200, 100)
                                              .Style(WS_POPUP | WS_CAPTION)
                                              .CheckBox(1001, "check", 5, 5, 80, 10)
                                              .Build();
    // The dialog procedure answers TRUE to WM_INITDIALOG alone and leaves the rest to the default
    // handling. The handle comes back at once, so the test can work on the open dialog.
    HWND dialog = platform::dialogs::CreateDialogTemplate(
        nullptr, t, nullptr,
        [](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR { return m == WM_INITDIALOG; }, 0);
    ASSERT_NE(dialog, nullptr);
    // This window was not made through Create, so it is added by hand for TearDown to destroy.
    windows_.push_back(dialog);
    ShowWindow(dialog, SW_SHOW);

    HWND tooltip = CreateTooltipWindow(nullptr, dialog);
    ASSERT_NE(tooltip, nullptr);
    windows_.push_back(tooltip);
    // The delays are in milliseconds: a tip appears after 200 and stays for 30 seconds. Setting a
    // maximum width also lets a tip's text break into several lines.
    EXPECT_EQ(SendMessageA(tooltip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), 30000);
    EXPECT_EQ(SendMessageA(tooltip, TTM_GETDELAYTIME, TTDT_INITIAL, 0), 200);
    EXPECT_EQ(SendMessageA(tooltip, TTM_GETMAXTIPWIDTH, 0, 0), 1024);
    EXPECT_EQ(hd::ReadWindow(tooltip).className, "tooltips_class32");

    HWND check = GetDlgItem(dialog, 1001);
    // Each call lacks one of the three arguments. The count of 0 afterwards shows that a refused
    // call registers nothing, even when the tooltip itself is valid.
    EXPECT_FALSE(AddTooltipTool(nullptr, check, "tip"));
    EXPECT_FALSE(AddTooltipTool(tooltip, nullptr, "tip"));
    EXPECT_FALSE(AddTooltipTool(tooltip, check, nullptr));
    EXPECT_EQ(SendMessageA(tooltip, TTM_GETTOOLCOUNT, 0, 0), 0);
    EXPECT_TRUE(AddTooltipTool(tooltip, check, "tip"));
    EXPECT_EQ(SendMessageA(tooltip, TTM_GETTOOLCOUNT, 0, 0), 1);
    // The tip is found by dialog and control number, although it was added with the control's
    // handle alone.
    EXPECT_EQ(hd::TooltipOf(dialog, 1001), "tip");

    EXPECT_FALSE(IsDlgItemChecked(dialog, 1001));
    // The state is read both through the program's helper and from the driver, so an error shared
    // by the setter and the getter would still show.
    SetDlgCheck(dialog, 1001, true);
    EXPECT_TRUE(IsDlgItemChecked(dialog, 1001));
    EXPECT_EQ(hd::Read(dialog, 1001).check, BST_CHECKED);
    SetDlgCheck(dialog, 1001, false);
    EXPECT_FALSE(IsDlgItemChecked(dialog, 1001));
    EXPECT_FALSE(IsDlgItemChecked(dialog, 4242));  // no such control
}

TEST_F(WindowHelpers, FolderChooserStartsAtTheNearestExistingFolder) {
    namespace fs = std::filesystem;
    fs::path base = kqtest::NewTempFolder("kq-window-helpers");
    fs::create_directories(base / "save" / "old");
    // The folders are created under the host's path, while the callback is given the program's
    // form of it. Both the given and the expected texts are built from this root.
    const std::string root = platform::ToProgramPath(base.string());
    HWND chooser = Create(WS_POPUP, {0, 0, 10, 10});
    // In the second case file.bin, deeper and gone are cut off in turn until save exists. The
    // separators that remain keep the form they were given in.
    struct Case {
        std::string given;
        std::string expected;
    } cases[] = {
        {root + "\\save\\old", root + "\\save\\old"},  // exists
        {root + "\\save\\gone\\deeper\\file.bin", root + "\\save"},
        {root + "/save/old/missing", root + "/save/old"},  // either separator
        {"nowhere", "nowhere"},                            // no separator left
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a message left from the case before cannot satisfy the check.
        g_lastMessage = 0;
        // The test window stands in for the chooser dialog: the callback sends its selection there
        // and RecordingProc stores it before the call returns.
        EXPECT_EQ(BrowseFolderCallback(chooser, BFFM_INITIALIZED, 0,
                                       reinterpret_cast<LPARAM>(c.given.c_str())),
                  0);
        EXPECT_EQ(g_lastMessage, static_cast<UINT>(BFFM_SETSELECTIONA)) << c.given;
        // TRUE says that lParam holds a path string; FALSE would mean an item identifier list.
        EXPECT_EQ(g_lastWParam, static_cast<WPARAM>(TRUE));
        EXPECT_EQ(g_lastText, c.expected);
    }
    // Other messages are left alone.
    g_lastMessage = 0;
    EXPECT_EQ(BrowseFolderCallback(chooser, BFFM_SELCHANGED, 0,
                                   reinterpret_cast<LPARAM>(cases[0].given.c_str())),
              0);
    EXPECT_EQ(g_lastMessage, 0u);
    // With an error code, a failed removal does not throw and so does not fail the test.
    std::error_code ec;
    fs::remove_all(base, ec);
}

TEST_F(WindowHelpers, PopupMenuPositionFollowsTheSetting) {
    // The picture is shown at (100, 50) at half size.
    const ScreenMapping saved = g_ScreenMapping;
    // The picture covers x 100 to 611 and y 50 to 337 on the screen; at scale 0.5 that stands for
    // 1024 by 576 picture pixels.
    g_ScreenMapping = {100, 50, 512, 288, 0.5, 0.5};
    auto at = [](int x, int y) {
        // The position is packed with y in the high word and x in the low word, so (200, 100)
        // becomes 100 * 65536 + 200.
        g_Input.SetMousePosition(static_cast<DWORD>((y << 16) | x));
        // Starts at -1, which no case expects, so a coordinate left unwritten is noticed.
        POINT p{-1, -1};
        GetPopupMenuPosition(&p);
        return std::pair<LONG, LONG>{p.x, p.y};
    };
    // Setting 0 gives the picture's full size and 1 its origin. With 2, the mouse at (611, 337)
    // gives 511 / 0.5 = 1022 and 287 / 0.5 = 574, while x = 612 is the first column outside and
    // passes through unchanged.
    struct Case {
        BYTE setting;
        int mouseX, mouseY;
        std::pair<LONG, LONG> expected;
    } cases[] = {
        {0, 200, 100, {1024, 576}},
        {0, 5, 5, {1024, 576}},  // whatever the mouse does
        {1, 200, 100, {0, 0}},
        {2, 200, 100, {200, 100}},   // (200 - 100) / 0.5, (100 - 50) / 0.5
        {2, 611, 337, {1022, 574}},  // the last pixels of the picture
        {2, 5, 5, {5, 5}},           // outside the picture: unconverted
        {2, 612, 100, {612, 100}},
        {7, 300, 150, {400, 200}},  // an unknown setting counts as the mouse
    };
    for (const Case& c : cases) {
        GetGameSystemInf()->SetPopupMenuPos(c.setting);
        EXPECT_EQ(at(c.mouseX, c.mouseY), c.expected) << int(c.setting) << " " << c.mouseX;
    }
    // The setting and the mapping are global, so both are put back for later tests. The loop uses
    // EXPECT, so a failed case still reaches these lines.
    GetGameSystemInf()->SetPopupMenuPos(0);
    g_ScreenMapping = saved;
}

}  // namespace

namespace {

TEST(RectOutline, DrawsTheOutermostPixelsOfTheRectangleOnly) {
    platform::gdi::Install();
    platform::ComPtr<IDirect3D9> d3d(Direct3DCreate9(D3D_SDK_VERSION));
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 16;
    pp.BackBufferHeight = 16;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    // The handle is a plain number with no window created for it; the test draws to an off-screen
    // surface and never presents.
    HWND target = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
    pp.hDeviceWindow = target;
    pp.Windowed = TRUE;
    platform::ComPtr<IDirect3DDevice9> device;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, target, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                                device.Put()),
              D3D_OK);
    platform::ComPtr<IDirect3DSurface9> surface;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                                  surface.Put(), nullptr),
              D3D_OK);
    // The surface starts out black, so a pixel drawn outside the outline shows up as non-zero.
    ASSERT_EQ(device->ColorFill(surface.Get(), nullptr, 0), D3D_OK);
    HDC dc = nullptr;
    ASSERT_EQ(surface->GetDC(&dc), D3D_OK);
    HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HGDIOBJ old = SelectObject(dc, red);
    // Right and bottom are exclusive: the rectangle covers x 1 to 5 and y 1 to 4, and its outline
    // is 2 * 5 + 2 * 2 = 14 pixels.
    const RECT rect{1, 1, 6, 5};
    EXPECT_TRUE(DrawRectOutline(&rect, dc));
    EXPECT_FALSE(DrawRectOutline(nullptr, dc));
    // A pen cannot be deleted while it is selected, so the old one goes back first. The device
    // context must be released before the surface can be locked.
    SelectObject(dc, old);
    DeleteObject(red);
    ASSERT_EQ(surface->ReleaseDC(dc), D3D_OK);

    D3DLOCKED_RECT locked{};
    ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            std::uint32_t pixel = 0;
            // Rows are Pitch bytes apart, which may be more than the 32 bytes that eight pixels
            // take.
            std::memcpy(&pixel, static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch + 4 * x,
                        4);
            const bool inside = x >= 1 && x <= 5 && y >= 1 && y <= 4;
            const bool edge = inside && (x == 1 || x == 5 || y == 1 || y == 4);
            // The mask drops the unused top byte of the X8R8G8B8 format. GDI keeps red in the low
            // byte of a colour, but in the surface's pixels it is 0xFF0000.
            EXPECT_EQ(pixel & 0xFFFFFF, edge ? 0xFF0000u : 0u) << x << "," << y;
        }
    }
    surface->UnlockRect();
}

}  // namespace
