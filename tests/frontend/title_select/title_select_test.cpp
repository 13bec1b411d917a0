// The title select screen: the pictures sliding apart, the hover sound, leaving by either
// picture or by the back button (or a right click anywhere), and a picture of the screen.
#include "frontend/title_select.h"
#include "../../games/games_screen_fixture.h"
#include "../../games/games_test_support.h"
#include "core/task_utility.h"
#include "data/application_title.h"

using gamestest::g_systemSounds;
using gamestest::Solid;

namespace {

// Each look of each picture in a colour of its own.
std::uint32_t LogoPixel(UINT x, UINT y) {
    struct Cell {
        RECT r;
        std::uint32_t rgb;
    };
    static const Cell cells[] = {
        {{0, 0, 391, 237}, 0x803030},     {{391, 0, 782, 237}, 0xC04040},
        {{0, 237, 391, 474}, 0xF06060},   {{0, 474, 323, 702}, 0x308030},
        {{391, 465, 714, 693}, 0x40C040}, {{391, 237, 714, 465}, 0x60F060},
        {{428, 724, 712, 766}, 0x303080}, {{428, 768, 712, 810}, 0x4040C0},
        {{428, 812, 712, 854}, 0x6060F0}, {{6, 723, 424, 960}, 0xC0C030},
    };
    for (const Cell& c : cells)
        if (static_cast<LONG>(x) >= c.r.left && static_cast<LONG>(x) < c.r.right &&
            static_cast<LONG>(y) >= c.r.top && static_cast<LONG>(y) < c.r.bottom)
            return 0xFF000000u | c.rgb;
    return 0;
}
std::uint32_t BgPixel(UINT, UINT y) {
    return 0xFF000000u | (y < 288 ? 0x182028u : 0x202818u);
}

class TitleSelectTest : public gamestest::ScreenTest {
public:
    void SetUp() override {
        ScreenTest::SetUp();
        WriteArchive({{"titleselectbg.png", Solid(1024, 576, BgPixel)},
                      {"titleselectlogo.png", Solid(1024, 1024, LogoPixel)}});
        SetApplicationTitleId(1);
    }
    CTWork_TitleSelect* Work() { return WorkOf<CTWork_TitleSelect>(); }
    // Frames until the pictures are loaded and the appear eases have started.
    void UntilAppearing() {
        ASSERT_EQ(CreateTitleSelectTask(&slot, nullptr, 10, 200), S_OK);
        for (int i = 0; i < 3000; ++i) {
            Step(0);
            if (slot->GetStep() == &TitleSelectAppear) break;
            Sleep(1);  // lets the loader's jobs run; the eases start on the next frame's time
        }
        ASSERT_EQ(slot->GetStep(), &TitleSelectAppear);
    }
    void UntilChoosing() {
        UntilAppearing();
        for (int i = 0; i < 100 && slot->GetStep() != &TitleSelectChoose; ++i) Step(50);
        ASSERT_EQ(slot->GetStep(), &TitleSelectChoose);
    }
    bool Ended() const { return slot == nullptr || !IsTaskAlive(slot); }
    // Left edges of the two pictures.
    LONG Left(DWORD i) { return Work()->pictures[i].GetX() - Work()->pictures[i].GetOriginX(); }
};

TEST_F(TitleSelectTest, ThePicturesSlideApartAndFadeInOverHalfASecond) {
    UntilAppearing();
    for (int i = 0; i < 10; ++i) Step(25);
    CTWork_TitleSelect* w = Work();
    EXPECT_EQ(Left(0), 317 - 128) << "(512 - w/2) - 256 x ease";
    EXPECT_EQ(Left(1), 351 + 53) << "(512 - w/2) + ease x (w/2 - 55)";
    EXPECT_EQ(w->pictures[0].GetY() - w->pictures[0].GetOriginY(), 200);
    EXPECT_EQ(w->background.GetColor() >> 24, 127u);
    EXPECT_EQ(w->pictures[2].GetX(), 512 - 209);
    for (int i = 0; i < 12; ++i) Step(25);
    EXPECT_EQ(slot->GetStep(), &TitleSelectChoose);
    EXPECT_EQ(Left(0), 61);
    EXPECT_EQ(Left(1), 457);
    EXPECT_EQ(w->pictures[1].GetColor() >> 24, 255u);
    EXPECT_EQ(gamestest::CompareWithReference("title_select", Screen()), "");
}

TEST_F(TitleSelectTest, TheHoverSoundPlaysOncePerChangeOfPicture) {
    UntilChoosing();
    g_systemSounds.clear();
    struct Move {
        LONG x, y;
        size_t sounds;
        DWORD adventureCell, quizCell;
    };
    const Move moves[] = {
        {250, 300, 1, 1, 0},  // onto the adventure picture
        {260, 310, 1, 1, 0},  // still on it
        {620, 300, 2, 0, 1},  // onto the quiz picture
        {620, 560, 2, 0, 0},  // off both
        {620, 300, 3, 0, 1},  // back on the quiz: a new change
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.x * 1000 + m.y);
        MoveTo(m.x, m.y);
        Step();
        EXPECT_EQ(g_systemSounds.size(), m.sounds);
        EXPECT_EQ(Work()->pictures[0].cell, m.adventureCell);
        EXPECT_EQ(Work()->pictures[1].cell, m.quizCell);
    }
}

TEST_F(TitleSelectTest, TheChosenPictureZoomsAndFadesWhileTheOtherFadesFirst) {
    for (const DWORD picked : {0u, 1u}) {
        SCOPED_TRACE(picked);
        UntilChoosing();
        MoveTo(picked == 0 ? 250 : 620, 300);
        Step(16, 0x1);
        CTWork_TitleSelect* w = Work();
        ASSERT_NE(w, nullptr);
        const CTitleSelectLogo& chosen = w->pictures[picked];
        const CTitleSelectLogo& other = w->pictures[1 - picked];
        auto alpha = [](const CTitleSelectLogo& p) { return p.GetColor() >> 24; };
        for (int i = 0; i < 10; ++i) Step(20);
        EXPECT_GT(chosen.GetScaleX(), 1.5f);
        EXPECT_GT(alpha(chosen), 0u);
        EXPECT_LT(alpha(chosen), 255u);
        EXPECT_LT(alpha(other), 255u);
        // The other picture is gone after 400 ms; the chosen one still shows until 500 ms.
        for (int i = 0; i < 11; ++i) Step(20);
        EXPECT_EQ(alpha(other), 0u);
        EXPECT_GT(alpha(chosen), 0u);
        for (int i = 0; i < 100 && !Ended(); ++i) Step(50);
        EXPECT_TRUE(Ended());
        slot = nullptr;
        MoveTo(1020, 570);
    }
}

TEST_F(TitleSelectTest, LeavingStoresTheChosenTitleId) {
    struct Case {
        LONG x, y;
        DWORD button;
        int titleId;
    };
    const Case cases[] = {
        {250, 300, 0x1, 1},    // the adventure picture
        {620, 300, 0x1, 2},    // the quiz picture
        {400, 495, 0x1, 0},    // the back button
        {1020, 10, 0x2, 0},    // a right click anywhere
        {1020, 10, 0x100, 0},  // the cancel key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x * 1000 + static_cast<LONG>(c.button));
        SetApplicationTitleId(3);
        UntilChoosing();
        MoveTo(c.x, c.y);
        Step(16, c.button);
        CTWork_TitleSelect* w = Work();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->choice, c.titleId == 0 ? 4 : c.titleId - 1);
        EXPECT_EQ(w->fadeTask != nullptr, c.titleId == 0);
        for (int i = 0; i < 100 && !Ended(); ++i) Step(50);
        EXPECT_TRUE(Ended());
        EXPECT_EQ(GetApplicationTitleId(), c.titleId);
        slot = nullptr;
        MoveTo(1020, 570);
    }
}

}  // namespace
