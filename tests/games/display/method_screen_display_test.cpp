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
        displayWindow = kqtest::OpenDisplayWindow("EffectsDisplayWindow", "effects");
        ASSERT_NE(displayWindow, nullptr);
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
    std::vector<std::uint32_t> pixels;
    ASSERT_NO_FATAL_FAILURE(
        fxtest::ShowInWindow(displayWindow, "games_method_screen_display.bmp", &pixels));
    const int width = fxtest::kDisplayWidth;
    const kqtest::Image screen = Screen();
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; };
    // A card, its label, the grey first card and the character card as the virtual screen has them.
    for (POINT p : {POINT{470, 150}, POINT{460, 300}, POINT{380, 150}, POINT{100, 500}}) {
        EXPECT_EQ(at(p.x, p.y), screen.at(p.x, p.y) & 0xFFFFFF) << p.x << "," << p.y;
        EXPECT_NE(at(p.x, p.y), 0u) << p.x << "," << p.y;
    }
}

}  // namespace
