// The CG gallery and its viewer on the fixture's information: what the gallery draws, keys,
// pages by wheel, categories, and the viewer's pictures, markers, scrolled pairs, hiding and
// closing.
#include <gtest/gtest.h>

#include "core/task_utility.h"
#include "data/global_save.h"
#include "extras_fixture.h"
#include "formats/cg_info_writer.h"
#include "frontend/extras/extra_cg.h"
#include "sound/sound_command.h"

namespace {

using extratest::ExtrasTest;
namespace et = extratest;

class GalleryTest : public ExtrasTest {
public:
    // Opens the extras on the gallery and runs until its focus loop runs and the fade is over.
    void Open() {
        ASSERT_EQ(ExtraEntry(&extraTask, nullptr, EXTRA_SCREEN_CG), S_OK);
        Frames(2);

        ASSERT_TRUE(RunUntil(
            [&] { return Gallery() != nullptr && gallery->GetStep() == &ExtraCGGalleryStep; }));
        Frames(30);
        TakeSounds();
    }
    TWork_CExtraCG* Gallery() {
        TWork_CExtra* extra = nullptr;
        if (extraTask == nullptr || FAILED(CastTaskWork(extraTask, &extra))) return nullptr;
        gallery = extra->screenTask;
        TWork_CExtraCG* w = nullptr;
        return gallery != nullptr && SUCCEEDED(CastTaskWork(gallery, &w)) ? w : nullptr;
    }
    // Clicks a point in pointer mode.
    void Click(LONG x, LONG y) {
        Pointer(true);
        MoveTo(x, y);
        Frame();
        Frame(0x1);
        Frame();
    }
    // Opens the viewer on thumbnail 1 and runs until it takes input.
    void OpenViewer() {
        Click(310, 90);
        ASSERT_TRUE(RunUntil([&] { return gallery->GetStep() == &ExtraCGViewerStep; }, 60));
        Frame();
    }
    static constexpr int kCellX = 300, kCellY = 80, kCellStepX = 148;

    CTaskInfo* gallery = nullptr;
};

TEST_F(GalleryTest, TheGalleryDrawsCategoriesUnlockedAndLockedThumbnailsPagesAndTabs) {
    GetGlobalSaveData()->SetCgUnlocked(1);  // entry A by its second picture only
    Open();
    const kqtest::Image img = Screen();
    EXPECT_EQ(At(img, 5, 5), et::kGalleryBackground);
    EXPECT_EQ(At(img, 50, 70), et::CategoryColour(1, 2));  // the current category
    EXPECT_EQ(At(img, 50, 70 + 91), et::CategoryColour(2, 0));
    EXPECT_EQ(At(img, kCellX + 10, kCellY + 10), et::ThumbColour(0, 0));  // A, sheet 0 cell 0
    EXPECT_EQ(At(img, kCellX + kCellStepX + 10, kCellY + 10), et::kLockedCell);
    EXPECT_EQ(At(img, 470, 510), et::PageColour(1, 2));  // thirteen entries: two pages
    EXPECT_EQ(At(img, 492, 510), et::PageColour(2, 0));
    EXPECT_EQ(At(img, 170, 520), et::TabColour(1, 2));
    EXPECT_EQ(At(img, 310, 520), et::TabColour(2, 0));
    EXPECT_EQ(dlgtest::CompareWithReference("gallery", img, 3, "extras"), "");
}

TEST_F(GalleryTest, KeysFocusTheFirstThumbnailMoveOnTheGridAndTheGroupKeysLeaveIt) {
    Open();
    Frame(0x10);  // down: nothing focused yet, thumbnail 1 takes the focus
    Frame();
    auto* w = Gallery();
    EXPECT_EQ(w->focusedCell, 1u);
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{0});
    EXPECT_EQ(At(Screen(), kCellX + 1, kCellY + 1), et::kFocusFrame);
    Frame(0x20);  // left from the first column: the end of the row
    Frame();
    EXPECT_EQ(w->focusedCell, 4u);
    Frame(0x8);  // up from the top row: the bottom row of the page
    Frame();
    EXPECT_EQ(w->focusedCell, 12u);
    Frame(0x20000);  // next group: the page numbers
    Frame();
    EXPECT_EQ(w->focusedPage, 1u);
    EXPECT_EQ(w->focusedCell, 0u);
    Frame(0x40);  // right: page 2 has the focus
    Frame();
    Frame(0x80);  // decide it
    Frame();
    EXPECT_EQ(w->currentPage, 2u);
    EXPECT_EQ(w->CellsOnPage(), 1u);
    Frame(0x40000);  // previous group: back to thumbnail 1
    Frame();
    EXPECT_EQ(w->focusedCell, 1u);
    Frame(0x10);  // down on a page of one cell stays
    Frame();
    EXPECT_EQ(w->focusedCell, 1u);
    Frame(0x40000);  // previous group from a thumbnail: the current category
    Frame();
    EXPECT_EQ(w->focusedCategory, 1u);
}

TEST_F(GalleryTest, TheWheelTurnsPagesOnlyWithSeveralAndDropsTheFocus) {
    Open();
    auto* w = Gallery();
    Pointer(true);
    MoveTo(kCellX + 10, kCellY + 10);
    Frame();
    ASSERT_EQ(w->focusedCell, 1u);
    SetWheel(-1);
    Frame();
    EXPECT_EQ(w->currentPage, 2u);
    EXPECT_EQ(w->focusedPage, 2u);
    EXPECT_EQ(w->focus, 0u);
    EXPECT_EQ(w->focusedCell, 0u);
    Frame();  // the pointer's cell takes the focus again
    SetWheel(-1);
    Frame();
    EXPECT_EQ(w->currentPage, 1u);  // after the last page, the first
    Frame();
    SetWheel(1);
    Frame();
    EXPECT_EQ(w->currentPage, 2u);  // before the first, the last
    // Category 2 has one page: the wheel changes nothing and the focus stays.
    Click(50, 60 + 91 + 10);
    EXPECT_EQ(w->currentCategory, 2u);
    EXPECT_EQ(w->currentPage, 1u);
    MoveTo(kCellX + 10, kCellY + 10);
    Frame();
    SetWheel(-1);
    Frame();
    EXPECT_EQ(w->currentPage, 1u);
    EXPECT_EQ(w->focusedCell, 1u);
    EXPECT_EQ(At(Screen(), kCellX + 10, kCellY + 10), et::kLockedCell);
}

TEST_F(GalleryTest, OfSevenCategoriesTheButtonsOfferTheFirstFive) {
    kqtools::CgInfoDesc d = et::GalleryInfo();
    while (d.categories.size() < 7) d.categories.push_back(d.categories[1]);
    const std::vector<BYTE> bytes = kqtools::BuildCgInfo(d);
    ASSERT_EQ(LoadCgInfoFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
    ASSERT_EQ(GetCgInfo().CategoryCount(), 7u);
    Open();
    auto* w = Gallery();
    EXPECT_EQ(w->ShownCategoryCount(), 5u);
    Frame(0x10);  // thumbnail 1
    Frame();
    Frame(0x40000);  // previous group: the current category
    Frame();
    ASSERT_EQ(w->focusedCategory, 1u);
    Frame(0x8);  // up from the first: the fifth, not the seventh
    Frame();
    EXPECT_EQ(w->focusedCategory, 5u);
    Frame(0x10);
    Frame();
    EXPECT_EQ(w->focusedCategory, 1u);
}

TEST_F(GalleryTest, ALockedThumbnailTakesTheFocusButDoesNotOpen) {
    GetGlobalSaveData()->SetCgUnlocked(0);
    Open();
    Click(kCellX + kCellStepX + 10, kCellY + 10);
    EXPECT_EQ(Gallery()->focusedCell, 2u);
    Frames(3);
    EXPECT_EQ(gallery->GetStep(), &ExtraCGGalleryStep);
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{0});
}

TEST_F(GalleryTest, TheViewerOpensOnTheFirstUnlockedPictureWithTheVoiceAndItsBar) {
    GetGlobalSaveData()->SetCgUnlocked(0);  // A's first picture; its second stays locked
    Open();
    OpenViewer();
    auto* w = Gallery();
    EXPECT_EQ(w->currentVariation, 0);
    EXPECT_TRUE(IsVoiceNumberPlaying(4));
    const kqtest::Image img = Screen();
    EXPECT_EQ(At(img, 512, 300), et::BackgroundColour(1));
    const LONG left = ExtraCGBarLeft(2);
    EXPECT_EQ(left, 993 - (20 * 2 + 106));
    EXPECT_EQ(At(img, left + 53 + 5, 539 + 5), et::MarkerColour(3));       // current
    EXPECT_EQ(At(img, left + 53 + 20 + 5, 539 + 5), et::MarkerColour(0));  // locked
    EXPECT_EQ(dlgtest::CompareWithReference("viewer", img, 3, "extras"), "");
    // A locked marker takes the focus; activating it does nothing.
    TakeSounds();
    Click(left + 53 + 25, 545);
    EXPECT_EQ(w->focusedVariation, 1);
    EXPECT_EQ(gallery->GetStep(), &ExtraCGViewerStep);
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{0});
    // With one picture unlocked, next reloads the same one.
    Click(920 - 40 + 5, 545);
    EXPECT_TRUE(RunUntil([&] { return gallery->GetStep() == &ExtraCGViewerStep; }, 40));
    EXPECT_EQ(w->currentVariation, 0);
    // Cancel closes with sound 2 and stops the voice.
    TakeSounds();
    Frame(0x100);
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{2});
    EXPECT_FALSE(IsVoiceNumberPlaying(4));
    ASSERT_TRUE(RunUntil([&] { return gallery->GetStep() == &ExtraCGGalleryStep; }, 40));
    EXPECT_EQ(w->focusedCell, 0u);
}

TEST_F(GalleryTest, NextAndPreviousSkipLockedPicturesAndCrossFade) {
    GetGlobalSaveData()->SetCgUnlocked(0);
    GetGlobalSaveData()->SetCgUnlocked(1);
    Open();
    OpenViewer();
    auto* w = Gallery();
    Click(920 - 40 + 5, 545);  // next
    Frames(12);
    const DWORD mid = At(Screen(), 512, 300);  // the red picture fades over the green one
    EXPECT_GT(mid >> 16, 0x30u);
    EXPECT_GT(mid >> 8 & 0xFF, 0x30u);
    ASSERT_TRUE(RunUntil([&] { return gallery->GetStep() == &ExtraCGViewerStep; }, 40));
    EXPECT_EQ(w->currentVariation, 1);
    EXPECT_EQ(At(Screen(), 512, 300), et::BackgroundColour(2));
    Click(900 - 40 + 5, 545);  // previous
    ASSERT_TRUE(RunUntil([&] { return gallery->GetStep() == &ExtraCGViewerStep; }, 40));
    EXPECT_EQ(w->currentVariation, 0);
}

TEST_F(GalleryTest, APairScrollsOverFourSecondsOnEveryOtherActivation) {
    GetGlobalSaveData()->SetCgUnlocked(2);  // entry B, the pair (kind 1)
    Open();
    Click(kCellX + kCellStepX + 10, kCellY + 10);
    ASSERT_TRUE(RunUntil([&] { return gallery->GetStep() == &ExtraCGViewerStep; }, 60));
    auto* w = Gallery();
    EXPECT_EQ(w->scrollPos, -576.0f);
    EXPECT_EQ(At(Screen(), 200, 300), et::kPairBottom);
    Click(200, 300);  // the picture: scroll from -576 to 0
    EXPECT_EQ(w->scrollArmed, 0u);
    EXPECT_EQ(gallery->GetStep(), &ExtraCGScrollStep);
    Frames(125);  // 2 s
    EXPECT_NEAR(w->scrollPos, -288.0f, 12.0f);
    ASSERT_TRUE(RunUntil([&] { return gallery->GetStep() == &ExtraCGViewerStep; }, 200));
    EXPECT_EQ(w->scrollPos, 0.0f);
    EXPECT_EQ(At(Screen(), 200, 300), et::kPairTop);
    Click(200, 300);  // the next activation changes the picture (the only one again) and re-arms
    EXPECT_EQ(w->scrollArmed, 1u);
    EXPECT_EQ(gallery->GetStep(), &ExtraCGFadeOutStep);
}

TEST_F(GalleryTest, APairOfKindTwoScrollsTheOtherWay) {
    kqtools::CgInfoDesc d = et::GalleryInfo();
    d.categories[0].entries[1].variations = {{2, 3}};
    const std::vector<BYTE> bytes = kqtools::BuildCgInfo(d);
    ASSERT_EQ(LoadCgInfoFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
    GetGlobalSaveData()->SetCgUnlocked(2);
    Open();
    Click(kCellX + kCellStepX + 10, kCellY + 10);
    ASSERT_TRUE(RunUntil([&] { return gallery->GetStep() == &ExtraCGViewerStep; }, 60));
    auto* w = Gallery();
    EXPECT_EQ(w->scrollPos, 0.0f);
    EXPECT_EQ(At(Screen(), 200, 300), et::kPairTop);
    Click(200, 300);
    ASSERT_TRUE(RunUntil([&] { return gallery->GetStep() == &ExtraCGViewerStep; }, 300));
    EXPECT_EQ(w->scrollPos, -576.0f);
    EXPECT_EQ(At(Screen(), 200, 300), et::kPairBottom);
}

TEST_F(GalleryTest, HidingTheBarWaitsForAClickOrAKey) {
    GetGlobalSaveData()->SetCgUnlocked(0);
    Open();
    OpenViewer();
    Click(945 + 9, 538 + 11);
    EXPECT_EQ(gallery->GetStep(), &ExtraCGHideWaitStep);
    const LONG left = ExtraCGBarLeft(2);
    EXPECT_EQ(At(Screen(), left + 53 + 5, 539 + 5), et::BackgroundColour(1));  // no bar
    Frames(10, 0x40);  // other keys do nothing
    EXPECT_EQ(gallery->GetStep(), &ExtraCGHideWaitStep);
    Frame(0x80);
    Frame();
    EXPECT_EQ(gallery->GetStep(), &ExtraCGViewerStep);
    EXPECT_EQ(At(Screen(), left + 53 + 5, 539 + 5), et::MarkerColour(3));
}

}  // namespace
