// A window DC on a real SDL window (under Xvfb in the test run): what it draws is shown in the
// window over the picture it showed before. Skipped without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/kernel/time_api.h"
#include "platform/user/headless.h"
#include "platform/user/present.h"
#include "platform/user/user32.h"

namespace {

// Handles messages about every 10 ms until the time is up, so the window's events are served
// between the test's steps.
void PumpFor(int ms) {
    const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    // The difference is taken unsigned and read as signed, so a wrapping tick count does no harm:
    // end 5 and count 0xFFFFFFFB give 10, and the loop goes on.
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
        platform::user::headless::PumpMessages();
        Sleep(10);
    }
}

TEST(WindowDcDisplay, DrawingShowsInARealWindow) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY";
    ASSERT_FALSE(platform::user::headless::IsHeadless());
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &DefWindowProcA;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = "KqGdiDisplayTest";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    constexpr DWORD kStyle = 0x02CB0000;
    RECT r{0, 0, 160, 120};
    // Grows the 160 x 120 client area to the outer size; left and top may turn negative, hence the
    // subtractions below.
    AdjustWindowRectEx(&r, kStyle, FALSE, 0);
    HWND window = CreateWindowExA(0, "KqGdiDisplayTest", "gdi", kStyle, 40, 40, r.right - r.left,
                                  r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    PumpFor(200);
    std::vector<std::uint32_t> blue(160 * 120, 0x000000FF);
    ASSERT_TRUE(platform::user::PresentFrame(window, blue.data(), 160, 120, 160 * 4));
    PumpFor(100);

    HDC dc = GetDC(window);
    ASSERT_NE(dc, nullptr);
    // Covers the left half only, so the right half shows whether the presented blue survives the
    // DC.
    RECT left{0, 0, 80, 120};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    EXPECT_NE(FillRect(dc, &left, red), 0);
    EXPECT_EQ(ReleaseDC(window, dc), 1);
    DeleteObject(red);
    PumpFor(100);

    std::vector<std::uint32_t> shown;
    int w = 0, h = 0;
    ASSERT_TRUE(platform::user::ReadWindowPixels(window, &shown, &w, &h));
    ASSERT_GT(w, 0);
    ASSERT_GT(h, 0);
    // Samples at a quarter and three quarters of the width read back, at mid-height: for 160 x
    // 120, (40, 60) and (120, 60), well away from the colour border at 80.
    EXPECT_EQ(shown[static_cast<size_t>(h / 2) * w + w / 4], 0xFFFF0000u);
    EXPECT_EQ(shown[static_cast<size_t>(h / 2) * w + 3 * w / 4], 0xFF0000FFu);
    DestroyWindow(window);
}

}  // namespace
