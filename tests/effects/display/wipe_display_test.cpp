// A wipe at half time between the two pictures, drawn through the virtual screen into a real
// window (needs an X display); the window's screenshot is left in the build folder.
#include <cstdlib>
#include <string>
#include <vector>

#include "effects/trans_wipe.h"
#include "../effects_fixture.h"
#include "graphics/graphics.h"
#include "graphics/vfs.h"
#include "platform/d3d9/headless.h"
#include "platform/user/present.h"
#include "platform/user/window.h"
#include "support/screenshot.h"

namespace fxtest {
namespace {

LRESULT CALLBACK Proc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcA(wnd, msg, wp, lp);
}

HWND MakeWindow() {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "EffectsDisplayWindow";
    RegisterClassExA(&wc);
    RECT r{0, 0, 1024, 576};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    HWND wnd = CreateWindowExA(0, wc.lpszClassName, "effects", WS_OVERLAPPEDWINDOW, 0, 0,
                               r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr,
                               nullptr);
    if (wnd != nullptr) ShowWindow(wnd, SW_SHOW);
    return wnd;
}

class WipeDisplay : public EffectsTest {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        displayWindow = MakeWindow();
        ASSERT_NE(displayWindow, nullptr);
        // The device's frames go to the window, as the program's device start arranges.
        platform::d3d9::SetPresentHook([](IDirect3DDevice9*, const platform::d3d9::PresentedFrame& f) {
            if (f.pixels.empty()) return;
            platform::user::PresentFrame(f.window, f.pixels.data(), static_cast<int>(f.width),
                                         static_cast<int>(f.height),
                                         static_cast<int>(f.width * 4));
        });
        EffectsTest::SetUp();
    }
    void TearDown() override {
        if (displayWindow == nullptr) return;
        EffectsTest::TearDown();
        platform::d3d9::SetPresentHook(nullptr);
        DestroyWindow(displayWindow);
    }
};

TEST_F(WipeDisplay, HalfTimeShowsTheNewPictureBehindTheEdgeAndTheOldOneBeyondIt) {
    ShowScene(0);
    Frame(16);
    ASSERT_EQ(CreateTransWipeTask(&slot, nullptr, 1000, 0.0f, 100, kEffectPriority), S_OK);
    Frame(16);
    ShowScene(1);
    Frame(16);
    Frame(16);
    for (int i = 0; i < 5; ++i) Frame(100);  // half time: the soft edge spans x 462..562
    g_Graphics.Clear();
    ASSERT_EQ(g_VFS.Draw(0, 0, 1024, 768, D3DTEXF_POINT, D3DTEXF_POINT), S_OK);
    ASSERT_GE(g_Graphics.Present(nullptr, nullptr, nullptr, nullptr), 0);

    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(platform::user::ReadWindowPixels(displayWindow, &pixels, &width, &height));
    const std::string shot = kqtest::BuildFolder() + "/effects_wipe_display.bmp";
    EXPECT_TRUE(platform::user::SaveWindowScreenshot(displayWindow, shot.c_str()));
    ASSERT_EQ(width, 1024);
    ASSERT_EQ(height, 576);
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; };
    EXPECT_EQ(at(240, 400), NewPicture(240, 400) & 0xFFFFFF);  // behind the edge
    EXPECT_EQ(at(336, 120), NewPicture(336, 120) & 0xFFFFFF);
    EXPECT_EQ(at(672, 96), OldPicture(672, 96) & 0xFFFFFF);  // beyond it
    EXPECT_EQ(at(928, 480), OldPicture(928, 480) & 0xFFFFFF);
}

}  // namespace
}  // namespace fxtest
