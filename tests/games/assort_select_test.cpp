// The three-way selection screen on the virtual clock: own and handed-over pictures, the intro and
// its skip, the hover sound, the detail view with its cancel and both confirm buttons, the result,
// and pictures of the intro's end and of the detail view.
#include "games/assort_select.h"
#include "games_screen_fixture.h"
#include "games_test_support.h"
#include "graphics/graphics.h"

using gamestest::g_systemSounds;
using gamestest::Solid;

namespace {

// Background: diagonal bands; option pictures: three cell bands (grey, light, bright) with a
// darker frame; details: a tinted gradient.
std::uint32_t BackgroundPixel(UINT x, UINT y) {
    return ((x + y) / 64) % 2 == 0 ? 0xFF203040u : 0xFF304050u;
}
template <int Option>
std::uint32_t OptionPixel(UINT x, UINT y) {
    static constexpr std::uint32_t kTint[3] = {0xC04040, 0x40C040, 0x4040C0};
    // The cell borders lie at rows 175 and 342, while the frame strips repeat every 167 rows. Row
    // 170 gives 170 % 167 = 3, so it is frame, though it still counts as cell 0.
    const UINT cell = y < 175 ? 0 : y < 342 ? 1 : 2;
    const std::uint32_t base = cell == 0 ? 0x404040 : cell == 1 ? 0x909090 : 0xE0E0E0;
    const bool frame = x < 6 || x >= 506 || (y % 167) < 6;
    return 0xFF000000u | (frame ? kTint[Option] : base);
}
template <int Option>
std::uint32_t DetailPixel(UINT x, UINT y) {
    static constexpr std::uint32_t kTint[3] = {0x800000, 0x008000, 0x000080};
    const std::uint32_t g = (x / 4) & 0xFF;
    // Multiplication binds tighter than the shift, so the gradient moves by 8 * ((Option + 1) % 3)
    // bits: into green for option 0, red for option 1, blue for option 2. OR joins the parts, so
    // no channel carries into its neighbour.
    return 0xFF000000u | kTint[Option] | g << 8 * ((Option + 1) % 3) | ((y / 48) % 2) * 0x202020;
}

// Fills the archive before each test and offers waits that watch the state of the screen instead
// of counting a fixed number of frames.
class AssortSelectTest : public gamestest::ScreenTest {
public:
    void SetUp() override {
        ScreenTest::SetUp();
        WriteArchive({{"AssortSelectBg.png", Solid(1024, 576, BackgroundPixel)},
                      {"AkariAssort.png", Solid(512, 512, OptionPixel<0>)},
                      {"MinatoAssort.png", Solid(512, 512, OptionPixel<1>)},
                      {"SenseiAssort.png", Solid(512, 512, OptionPixel<2>)},
                      {"AkariAssortEx.png", Solid(1024, 576, DetailPixel<0>)},
                      {"MinatoAssortEx.png", Solid(1024, 576, DetailPixel<1>)},
                      {"SenseiAssortEx.png", Solid(1024, 576, DetailPixel<2>)}});
    }
    CTWork_AssortSelect* Work() { return WorkOf<CTWork_AssortSelect>(); }
    // Frames until the pictures are in and the intro has run out.
    void UntilSelecting() {
        // Step moves the virtual clock, Sleep lets real time pass. The 3000 passes bound the wait,
        // so a screen that never gets there fails in the later checks instead of hanging the run.
        for (int i = 0; i < 3000 && Work() != nullptr; ++i) {
            Step(20);
            // Both halves are needed: a slide that has not begun may also be at rest, and the
            // position alone says nothing about motion.
            if (Work()->windows[2].GetX() == 50 && !Work()->slide[2].IsMoving()) break;
            Sleep(1);
        }
        Step(20);
    }
    void UntilDetailShown() {
        for (int i = 0; i < 3000 && Work() != nullptr && Work()->detailFade.GetValue() < 1.0f;
             ++i) {
            Step(20);
            Sleep(1);
        }
        Step(20);
    }
};

TEST_F(AssortSelectTest, OwnPicturesIntroHoverDetailCancelAndConfirm) {
    ASSERT_EQ(CreateAssortSelectTask(&slot, nullptr, 10, 200, nullptr), S_OK);
    // -1 means no result yet. It holds through the detail view and just after the confirm press,
    // until the choice is final.
    EXPECT_EQ(GetAssortSelectResult(slot), -1);
    UntilSelecting();
    CTWork_AssortSelect* w = Work();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->missingReported);
    EXPECT_EQ(w->windows[0].GetX(), 232);
    EXPECT_EQ(w->windows[1].GetX(), 147);
    EXPECT_EQ(w->windows[2].GetX(), 50);
    EXPECT_EQ(w->windows[1].GetY(), 216);
    EXPECT_EQ(w->windows[0].GetColor() >> 24, 255u);
    EXPECT_EQ(gamestest::CompareWithReference("assort_intro_end", Screen()), "");

    // Hover: window 1, 2, 1 and off and back to 1: four sounds 0, each changed window lit.
    MoveTo(300, 100);
    EXPECT_EQ(w->windows[0].GetCell(), 1u);
    MoveTo(300, 110);  // same window: no sound
    MoveTo(300, 290);
    EXPECT_EQ(w->windows[0].GetCell(), 0u);
    EXPECT_EQ(w->windows[1].GetCell(), 1u);
    MoveTo(300, 100);
    // A point outside the windows ends the hover, so coming back to window 0 sounds again, unlike
    // the move from (300, 100) to (300, 110) within it.
    MoveTo(1000, 570);
    MoveTo(300, 100);
    EXPECT_EQ(g_systemSounds, (std::vector<LONG>{0, 0, 0, 0}));

    // Choose the second option, then cancel back to the three.
    MoveTo(300, 290);
    Press(0x1);
    EXPECT_EQ(w->choice, 1);
    UntilDetailShown();
    EXPECT_EQ(w->detail.GetColor() >> 24, 255u);
    EXPECT_EQ(w->background.GetColor() >> 24, 0u);
    EXPECT_EQ(gamestest::CompareWithReference("assort_detail", Screen()), "");
    EXPECT_EQ(GetAssortSelectResult(slot), -1);
    Press(0x2);
    // 40 frames of 20 are 800 on the virtual clock, enough for the fade back to finish before the
    // alpha and the texture are checked.
    for (int i = 0; i < 40; ++i) Step(20);
    EXPECT_EQ(w->windows[1].GetColor() >> 24, 255u);
    EXPECT_EQ(w->detail.GetTexture(), nullptr);

    // Choose the third and confirm with the second confirm button.
    MoveTo(300, 480);
    Press(0x1);
    EXPECT_EQ(w->choice, 2);
    UntilDetailShown();
    Press(0x80);
    EXPECT_EQ(GetAssortSelectResult(slot), -1);
    for (int i = 0; i < 40; ++i) Step(20);
    EXPECT_EQ(w->finalChoice, 2);
    EXPECT_EQ(GetAssortSelectResult(slot), 2);
    // The result is read before this step, because the task then ends and slot becomes null; w
    // belongs to that task and is not read afterwards.
    Step();
    EXPECT_EQ(slot, nullptr);
}

TEST_F(AssortSelectTest, SkipKeyEndsTheIntroAtOnce) {
    ASSERT_EQ(CreateAssortSelectTask(&slot, nullptr, 10, 200, nullptr), S_OK);
    // Steps of 1 stop close to the start of the fade, so the intro is still running when the skip
    // button goes down.
    for (int i = 0; i < 3000 && Work() != nullptr && !Work()->backFade.IsMoving(); ++i) {
        Step(1);
        Sleep(1);
    }
    ASSERT_TRUE(Work()->backFade.IsMoving());
    // Two frames move the clock by only 32, so the windows reach their places through the skip and
    // not through elapsed time.
    Step(16, EASE_SKIP_BUTTON);
    Step(16, EASE_SKIP_BUTTON);
    CTWork_AssortSelect* w = Work();
    EXPECT_EQ(w->windows[0].GetX(), 232);
    EXPECT_EQ(w->windows[1].GetX(), 147);
    EXPECT_EQ(w->windows[2].GetX(), 50);
}

TEST_F(AssortSelectTest, HandedOverPicturesAndTheDetailTextureGivenBack) {
    CVTexture* textures[5] = {};
    CSTexture own;
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(g_Graphics.CreateTexture(&textures[i], i == 0 || i == 4 ? 1024 : 512, 1,
                                           D3DFMT_A8R8G8B8, false, "handed"),
                  S_OK);
    // This staging texture is the caller's own pair for the detail texture; its single colour
    // shows later whether the contents came back.
    ASSERT_EQ(own.Create(&g_Graphics, 1024, D3DFMT_A8R8G8B8), S_OK);
    ASSERT_TRUE(
        gfxtest::FillSystemTexture(own.GetD3DTexture(), [](UINT, UINT) { return 0xFF102030u; }));
    ASSERT_EQ(textures[4]->AttachSTexture(&own), S_OK);
    ASSERT_EQ(textures[4]->UpdateFromSTexture(true), S_OK);
    // A separate array is needed because an array of CVTexture pointers does not convert to one of
    // CTexture pointers. Order: background, three options, detail.
    CTexture* handed[5] = {textures[0], textures[1], textures[2], textures[3], textures[4]};

    ASSERT_EQ(CreateAssortSelectTask(&slot, nullptr, 10, 200, handed), S_OK);
    Step();
    Step();
    CTWork_AssortSelect* w = Work();
    ASSERT_NE(w, nullptr);
    UntilSelecting();
    EXPECT_EQ(w->pictures.GetCount(), 0u);  // nothing loaded
    EXPECT_EQ(w->background.GetTexture(), textures[0]);
    EXPECT_EQ(w->windows[2].GetTexture(), textures[3]);
    MoveTo(300, 100);
    Press(0x1);
    UntilDetailShown();
    EXPECT_EQ(w->detail.GetTexture(), textures[4]);
    // While the detail view is up the screen keeps the caller's pair in savedPair and has another
    // one attached; cancelling must undo both.
    EXPECT_EQ(w->savedPair, &own);
    EXPECT_NE(textures[4]->GetPair(), &own);
    Press(0x2);
    for (int i = 0; i < 40; ++i) Step(20);
    EXPECT_EQ(w->savedPair, nullptr);
    EXPECT_EQ(textures[4]->GetPair(), &own);
    // The pointer alone would not prove the return, so two far corners of the texture are read
    // back as well.
    const kqtest::Image back = gfxtest::ReadTexture(textures[4]->GetD3DTexture());
    EXPECT_EQ(back.at(10, 10), 0xFF102030u);
    EXPECT_EQ(back.at(1000, 500), 0xFF102030u);

    // The tasks go first because the screen still refers to these textures. Then own is detached
    // before its release, so textures[4] keeps no pointer to it.
    controller.ReleaseAll();
    slot = nullptr;
    textures[4]->DetachSTexture();
    own.Release();
    for (CVTexture* t : textures) g_Graphics.ReleaseTexture(t);
}

}  // namespace
