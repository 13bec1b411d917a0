// The answer-method screen drawn through the virtual screen into a real window (needs an X
// display); the window's screenshot is left in the build folder.
#include <cstdlib>
#include <string>
#include <vector>

#include "../../effects/display/display_fixture.h"
#include "../quiz_screen_fixture.h"
#include "games/question_select.h"
#include "graphics/graphics.h"
#include "graphics/vfs.h"
#include "platform/user/window.h"
#include "support/screenshot.h"

namespace {

class MethodScreenDisplay : public gamestest::QuizScreenTest {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        displayWindow = fxtest::MakeWindow();
        ASSERT_NE(displayWindow, nullptr);
        platform::d3d9::SetPresentHook([](IDirect3DDevice9*,
                                          const platform::d3d9::PresentedFrame& f) {
            if (f.pixels.empty()) return;
            platform::user::PresentFrame(f.window, f.pixels.data(), static_cast<int>(f.width),
                                         static_cast<int>(f.height), static_cast<int>(f.width * 4));
        });
        QuizScreenTest::SetUp();
    }
    void TearDown() override {
        if (displayWindow == nullptr) return;
        QuizScreenTest::TearDown();
        platform::d3d9::SetPresentHook(nullptr);
        DestroyWindow(displayWindow);
    }
};

TEST_F(MethodScreenDisplay, TheOpenScreenReachesTheWindow) {
    SCharaSelectParam param;
    param.character = 2;
    g_QuizCore.progress[1].answeredMask = 1u << 5;  // slot 0 taken: grey
    ASSERT_EQ(CreateQuestionSelectTask(&slot, nullptr, &param, false, false), S_OK);
    auto* w = WorkOf<CQuestionSelectWork>();
    ASSERT_TRUE(StepUntil([&] {
        return w->dropEase[4].GetValue() == 1.0f && (w->buttons[4].GetColor() >> 24) == 255;
    }));
    ShowScene(-1);
    Step();
    g_Graphics.Clear();
    ASSERT_EQ(g_VFS.Draw(0, 0, 1024, 768, D3DTEXF_POINT, D3DTEXF_POINT), S_OK);
    ASSERT_GE(g_Graphics.Present(nullptr, nullptr, nullptr, nullptr), 0);

    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(platform::user::ReadWindowPixels(displayWindow, &pixels, &width, &height));
    const std::string shot = kqtest::BuildFolder() + "/games_method_screen_display.bmp";
    EXPECT_TRUE(platform::user::SaveWindowScreenshot(displayWindow, shot.c_str()));
    ASSERT_EQ(width, 1024);
    ASSERT_EQ(height, 576);
    const kqtest::Image screen = Screen();
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; };
    // A card, its label, the grey first card and the character card as the virtual screen has them.
    for (POINT p : {POINT{470, 150}, POINT{460, 300}, POINT{380, 150}, POINT{100, 500}}) {
        EXPECT_EQ(at(p.x, p.y), screen.at(p.x, p.y) & 0xFFFFFF) << p.x << "," << p.y;
        EXPECT_NE(at(p.x, p.y), 0u) << p.x << "," << p.y;
    }
}

}  // namespace
