// The CG viewer over the gallery: fades, the pan of tall and wide pictures, clicks and drags,
// the direction keys, the panel, variations and closing, and a picture with the panel.
#include <gtest/gtest.h>

#include "appendix_fixture.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/application_title.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "frontend/appendix/appendix_cg.h"
#include "frontend/appendix/appendix_cg_viewer.h"
#include "frontend/appendix/appendix_menu.h"
#include "graphics/vfs.h"
#include "support/screen_mapping_scope.h"

namespace {

using apxtest::AppendixTest;
using DuVUR::CItem;

// Thumbnails of the first sub-page (CG numbers are background pictures of the fixture).
const ApxCgEntry kViewerEntries[6] = {
    {0, {1, 2, 3}},  // three variations, 2 locked
    {1, {4, 5}},     // tall
    {2, {6, 7}},     // wide
    {0, {8}},        // a single picture
    {7, {9}},        // a kind without a layout of its own
    {0, {10, 11}},   // two variations, 11 locked
};
const ApxCgSubPage kViewerSub[1] = {{0, 6, kViewerEntries}};
const ApxCgPage kViewerPages[3] = {{1, kViewerSub}, {1, kViewerSub}, {1, kViewerSub}};

HRESULT ViewerPages(DWORD page, const ApxCgPage** out) {
    *out = page < 3 ? &kViewerPages[page] : nullptr;
    return page < 3 ? S_OK : E_FAIL;
}

class CgViewerTest : public AppendixTest {
public:
    void SetUp() override {
        AppendixTest::SetUp();
        SetApplicationTitleId(1);
        SetApxCgPageProvider(ViewerPages);
        CGlobalSaveData* save = GetGlobalSaveData();
        save->Reset();
        for (DWORD id : {1, 3, 4, 5, 6, 7, 8, 9, 10}) save->SetCgUnlocked(id);
        savedAnimation_ = GetGameSystemInf()->IsInterfaceAnimation();
        GetGameSystemInf()->SetInterfaceAnimation(true);
    }
    void TearDown() override {
        GetGameSystemInf()->SetInterfaceAnimation(savedAnimation_);
        SetApxCgPageProvider(nullptr);
        GetGlobalSaveData()->Reset();
        AppendixTest::TearDown();
    }
    // Opens the gallery, decides thumbnail `thumb` and runs until the viewer has started (state 2
    // with the fade, 3 without).
    void OpenViewer(DWORD thumb) {
        if (menu == nullptr) {
            ASSERT_EQ(CreateAppendixMenuTask(&menu, controller.GetRoot(), 0), S_OK);
            ASSERT_EQ(CastTaskWork<CTWork_Appendix>(menu, &menuWork), S_OK);
        }
        gallery = RunUntilScreen<CTWork_AppendixCg>(menuWork, 5, gallery);
        ASSERT_NE(gallery, nullptr);
        ASSERT_EQ(gallery->state, 5u);
        CItem* child = gallery->rootItem->FindChild(gallery->FirstThumbId() + thumb);
        ASSERT_NE(child, nullptr);
        DuVUR::SNotify record{DuVUR::UIN_DECIDED, child};
        gallery->ItemProc(gallery->rootItem, DuVUR::UIM_NOTIFY, &record);
        for (int i = 0; i < 4 && gallery->state != 10; ++i) Frame();
        ASSERT_EQ(gallery->state, 10u);
        ASSERT_EQ(CastTaskWork<CTWork_AppendixCgViewer>(gallery->viewerTask, &viewer), S_OK);
        Frame();  // state 1 decides on the fade
        TakeSounds();
    }
    // Runs the fade in to the end (state 3 follows).
    void SkipFade() {
        Frame(0x80);
        Frame();
    }
    void RunUntil(DWORD state, DWORD dt = 16, int limit = 200) {
        for (int i = 0; i < limit && viewer->state != state; ++i) Frame(0, dt);
        ASSERT_EQ(viewer->state, state);
    }
    // Closes the viewer without a fade and runs until the gallery takes input again.
    void CloseViewer() {
        Frame(0x100 | 0x1000);
        for (int i = 0; i < 40 && gallery->state != 5; ++i) Frame();
        ASSERT_EQ(gallery->state, 5u);
        viewer = nullptr;
        TakeSounds();
    }
    void Decide(DWORD id) {
        CItem* child = viewer->rootItem->FindChild(id);
        ASSERT_NE(child, nullptr) << id;
        DuVUR::SNotify record{DuVUR::UIN_DECIDED, child};
        viewer->ItemProc(viewer->rootItem, DuVUR::UIM_NOTIFY, &record);
    }

    CTaskInfo* menu = nullptr;
    CTWork_Appendix* menuWork = nullptr;
    CTWork_AppendixCg* gallery = nullptr;
    CTWork_AppendixCgViewer* viewer = nullptr;

private:
    bool savedAnimation_ = true;
};

TEST_F(CgViewerTest, FadesInOverTwoHundredMillisecondsUnlessSkippedOrOff) {
    OpenViewer(3);
    EXPECT_EQ(viewer->state, 2u);
    EXPECT_EQ(viewer->alpha, 0u);
    Frame(0, 100);
    EXPECT_EQ(viewer->alpha, 127u);
    Frame(0, 100);
    EXPECT_EQ(viewer->alpha, 255u);
    EXPECT_EQ(viewer->state, 3u);
    Frame();
    EXPECT_EQ(viewer->state, 4u) << "one picture: straight to input";
    EXPECT_FALSE(viewer->rootItem->IsDisabled());
    EXPECT_TRUE(GetGlobalSaveData()->IsCgViewed(8));

    // A skip key ends the fade in at once.
    CloseViewer();
    OpenViewer(3);
    Frame(0, 16);
    EXPECT_LT(viewer->alpha, 255u);
    Frame(0x80);
    EXPECT_EQ(viewer->alpha, 255u);
    EXPECT_EQ(viewer->state, 3u);

    // With the interface animation off there is no fade.
    Frame();
    CloseViewer();
    GetGameSystemInf()->SetInterfaceAnimation(false);
    OpenViewer(3);
    EXPECT_EQ(viewer->state, 3u);
    EXPECT_EQ(viewer->alpha, 255u);
}

TEST_F(CgViewerTest, TallAndWidePicturesPanOnceAndASkipEndsThePanAtTheStart) {
    struct Case {
        DWORD thumb;
        bool tall;
        LONG end;
    };
    const Case cases[] = {{1, true, -576}, {2, false, -1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.thumb);
        OpenViewer(c.thumb);
        SkipFade();
        Frame();  // the pan's start
        EXPECT_EQ(viewer->imageCount, 2u);
        EXPECT_EQ(c.tall ? viewer->minScrollY : viewer->minScrollX, c.end);
        EXPECT_EQ(c.tall ? viewer->minScrollX : viewer->minScrollY, 0);
        Frame(0, 100);  // 0.1 px/ms
        EXPECT_FLOAT_EQ(c.tall ? viewer->scrollY : viewer->scrollX, -10.0f);
        float lowest = 0.0f;
        for (int i = 0; i < 400 && viewer->state != 4; ++i) {
            Frame(0, 100);
            lowest = std::min(lowest, c.tall ? viewer->scrollY : viewer->scrollX);
        }
        EXPECT_EQ(viewer->state, 4u);
        EXPECT_FLOAT_EQ(lowest, static_cast<float>(c.end)) << "down or right to the end";
        EXPECT_FLOAT_EQ(viewer->scrollX, 0.0f);
        EXPECT_FLOAT_EQ(viewer->scrollY, 0.0f);
        EXPECT_TRUE(TakeSounds().empty());

        // Again, with a skip half way: back at the start with the cancel sound.
        viewer->ViewerSetState(c.tall ? 5 : 9);
        Frame();
        for (int i = 0; i < 6; ++i) Frame(0, 100);
        EXPECT_LT(c.tall ? viewer->scrollY : viewer->scrollX, -50.0f);
        Frame(0x1000);
        EXPECT_EQ(TakeSounds(), std::vector<LONG>{2});
        Frame();
        EXPECT_EQ(viewer->state, 4u);
        EXPECT_FLOAT_EQ(viewer->scrollX, 0.0f);
        EXPECT_FLOAT_EQ(viewer->scrollY, 0.0f);

        CloseViewer();
    }
}

TEST_F(CgViewerTest, AClickWithoutADragGoesToTheNextUnlockedVariation) {
    // Three variations with the middle one locked: the click skips it and wraps round.
    OpenViewer(0);
    SkipFade();
    Frame();
    ASSERT_EQ(viewer->state, 4u);
    EXPECT_EQ(viewer->multiVariation, 1);
    EXPECT_EQ(viewer->dotCount, 3u);
    EXPECT_EQ(viewer->dots[1].unlocked, 0);
    EXPECT_EQ(viewer->currentVariation, 0u);
    const DWORD expected[] = {2, 0};
    for (DWORD v : expected) {
        MoveTo(300, 200);
        Frame(0x1);
        MoveTo(303, 203);  // less than the drag distance
        Frame(0x1);
        Frame();
        EXPECT_EQ(TakeSounds(), std::vector<LONG>{1});
        RunUntil(4);
        EXPECT_EQ(viewer->currentVariation, v);
    }
    EXPECT_TRUE(GetGlobalSaveData()->IsCgViewed(3));
    EXPECT_FALSE(GetGlobalSaveData()->IsCgViewed(2));

    // Deciding the current dot or a locked one does nothing; another unlocked dot switches.
    Decide(5);
    Decide(6);
    EXPECT_TRUE(TakeSounds().empty());
    EXPECT_EQ(viewer->state, 4u);
    Decide(7);
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{1});
    RunUntil(4);
    EXPECT_EQ(viewer->currentVariation, 2u);
}

TEST_F(CgViewerTest, SwitchKeysGoToThePreviousAndTheNextVariation) {
    // All three variations unlocked, so that the previous and the next one differ.
    GetGlobalSaveData()->SetCgUnlocked(2);
    OpenViewer(0);
    SkipFade();
    Frame();
    ASSERT_EQ(viewer->state, 4u);
    struct Step {
        DWORD key;
        DWORD variation;
    };
    const Step steps[] = {{0x800, 1}, {0x800, 2}, {0x400, 1}, {0x400, 0}, {0x400, 2}, {0x800, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.key);
        Frame(s.key);
        Frame();
        EXPECT_EQ(TakeSounds(), std::vector<LONG>{1});
        RunUntil(4);
        EXPECT_EQ(viewer->currentVariation, s.variation);
    }
}

TEST_F(CgViewerTest, OneUnlockedVariationDisablesSwitching) {
    OpenViewer(5);
    SkipFade();
    Frame();
    ASSERT_EQ(viewer->state, 4u);
    EXPECT_EQ(viewer->multiVariation, 0);
    EXPECT_EQ(viewer->panelButtons[1].disabled, 1);
    EXPECT_EQ(viewer->panelButtons[2].disabled, 1);
    Frame(0x400);
    Frame(0x800);
    Decide(1);
    Decide(2);
    ClickAt(300, 200);
    EXPECT_TRUE(TakeSounds().empty());
    EXPECT_EQ(viewer->state, 4u);
    EXPECT_EQ(viewer->currentVariation, 0u);
}

TEST_F(CgViewerTest, AKindWithoutALayoutIsShownAsOnePicture) {
    OpenViewer(4);
    SkipFade();
    EXPECT_EQ(viewer->state, 4u) << "straight to input, no endless layout step";
    EXPECT_EQ(viewer->imageCount, 1u);
    EXPECT_EQ(viewer->minScrollX, 0);
    EXPECT_EQ(viewer->minScrollY, 0);
}

TEST_F(CgViewerTest, DraggingScrollsWithinThePictureOnly) {
    struct Case {
        DWORD thumb;
        float startX, startY;
        LONG moveX, moveY;
        float x, y;
    };
    const Case cases[] = {
        {1, 0.0f, 0.0f, -50, -200, 0.0f, -200.0f},   // tall: vertical only
        {1, 0.0f, -300.0f, 0, -290, 0.0f, -576.0f},  // clamped at the end
        {1, 0.0f, -300.0f, 0, 280, 0.0f, -20.0f},    // and back
        {2, 0.0f, 0.0f, -300, 40, -300.0f, 0.0f},    // wide: horizontal only
        {2, -400.0f, 0.0f, 150, 0, -250.0f, 0.0f},   // and from where it was
        {3, 0.0f, 0.0f, -300, -250, 0.0f, 0.0f},     // one picture: nothing moves
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moveY);
        OpenViewer(c.thumb);
        SkipFade();
        Frame();
        Frame(0x1000);  // ends any pan at once
        RunUntil(4);
        TakeSounds();
        viewer->scrollX = c.startX;
        viewer->scrollY = c.startY;
        MoveTo(400, 300);
        Frame(0x1);
        EXPECT_EQ(viewer->state, 13u);
        MoveTo(400 + c.moveX, 300 + c.moveY);
        Frame(0x1);
        EXPECT_EQ(viewer->state, 14u);
        EXPECT_FLOAT_EQ(viewer->scrollX, c.x);
        EXPECT_FLOAT_EQ(viewer->scrollY, c.y);
        Frame();
        EXPECT_EQ(viewer->state, 4u);
        EXPECT_TRUE(TakeSounds().empty()) << "a drag is not a click";
        CloseViewer();
    }
}

// The pointer is in client pixels and the panel and the drag are in screen pixels: through a
// mapping of a client twice the screen's size beside and below bars, a press on the panel's
// place starts no drag, and a drag scrolls by the screen pixels the pointer went.
TEST_F(CgViewerTest, ThePanelAndTheDragFollowThePointerOnTheScreen) {
    const ScreenMapping map{100, 50, 2048, 1152, 2.0, 2.0};
    const auto moveOnScreen = [&](LONG x, LONG y) {
        MoveTo(map.x + static_cast<LONG>(x * map.scaleX),
               map.y + static_cast<LONG>(y * map.scaleY));
    };
    OpenViewer(1);  // tall
    SkipFade();
    Frame();
    Frame(0x1000);  // ends the pan at once
    RunUntil(4);
    viewer->scrollY = 0.0f;
    const ScreenMappingScope mapping(map);
    ASSERT_EQ(viewer->panelHidden, 0);
    // The panel takes the presses from its top-left corner (544, 522) to (786, 594); one
    // outside it starts a drag (a click without one goes to the next variation).
    struct Press {
        LONG x, y;
        bool onPanel;
    } const presses[] = {
        {544, 522, true},  {786, 594, true},  {700, 560, true},  {543, 560, false},
        {787, 560, false}, {700, 521, false}, {700, 595, false}, {900, 300, false},
    };
    for (const Press& p : presses) {
        moveOnScreen(p.x, p.y);
        Frame(0x1);
        EXPECT_EQ(viewer->state, p.onPanel ? 4u : 13u) << p.x << "," << p.y;
        Frame();
        RunUntil(4);
    }
    TakeSounds();
    viewer->scrollY = 0.0f;
    moveOnScreen(400, 300);
    Frame(0x1);
    ASSERT_EQ(viewer->state, 13u);
    moveOnScreen(400, 100);
    Frame(0x1);
    EXPECT_EQ(viewer->state, 14u);
    EXPECT_FLOAT_EQ(viewer->scrollY, -200.0f);
    Frame();
    EXPECT_EQ(viewer->state, 4u);
}

TEST_F(CgViewerTest, HiddenPanelTakesDirectionKeysAndCancelShowsItAgain) {
    OpenViewer(1);
    SkipFade();
    Frame();
    Frame(0x1000);
    RunUntil(4);
    TakeSounds();
    Frame(0x4);  // the hide key
    EXPECT_EQ(viewer->panelHidden, 1);
    EXPECT_TRUE(viewer->rootItem->IsDisabled());
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{4});
    Frame(0, 100);
    Frame(0x10, 100);  // down: about 401.57 px/s
    EXPECT_FLOAT_EQ(viewer->scrollY, -40.0f);
    Frame(0x10 | 0x1000, 100);  // doubled with fast-forward
    EXPECT_FLOAT_EQ(viewer->scrollY, -120.0f);
    for (int i = 0; i < 4; ++i) Frame(0x8, 100);  // up, clamped at the top
    EXPECT_FLOAT_EQ(viewer->scrollY, 0.0f);
    Frame(0x40, 100);  // right on a tall picture: nothing
    EXPECT_FLOAT_EQ(viewer->scrollX, 0.0f);

    Frame(0x100);
    EXPECT_EQ(viewer->panelHidden, 0);
    EXPECT_FALSE(viewer->rootItem->IsDisabled());
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{2});
    EXPECT_EQ(viewer->state, 4u) << "the first cancel only shows the panel";
}

TEST_F(CgViewerTest, ClosingFadesOutStopsTheTaskAndRefreshesTheGallery) {
    OpenViewer(3);
    EXPECT_EQ(gallery->thumbs[3].isNew, 1) << "the marks wait for the viewer to close";
    SkipFade();
    Frame();
    Frame(0x100);
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{4});
    EXPECT_EQ(viewer->state, 19u);
    Frame();
    EXPECT_EQ(viewer->state, 20u);
    EXPECT_EQ(gallery->thumbs[3].isNew, 0);
    Frame(0, 100);
    EXPECT_EQ(viewer->alpha, 127u);
    Frame(0, 100);
    EXPECT_EQ(viewer->state, 21u);
    Frame();
    Frame();
    EXPECT_FALSE(IsTaskAlive(gallery->viewerTask));
    EXPECT_EQ(gallery->state, 5u);
}

TEST_F(CgViewerTest, PictureWithThePanelAndDots) {
    OpenViewer(0);
    SkipFade();
    Frame();
    Frame();
    const kqtest::Image screen = Screen();
    EXPECT_EQ(screen.at(100, 100) & 0xFFFFFFu, apxtest::PictureColour(1, false));
    EXPECT_EQ(screen.at(100, 400) & 0xFFFFFFu, apxtest::PictureColour(1, true));
    EXPECT_EQ(screen.at(560, 530) & 0xFFFFFFu, apxtest::kViewerPanelColour);
    EXPECT_EQ(screen.at(729 + 5, 568 + 5) & 0xFFFFFFu, apxtest::PanelCellColour(0, 0));
    EXPECT_EQ(screen.at(769 + 5, 546 + 5) & 0xFFFFFFu, apxtest::PanelCellColour(3, 0));
    // Dots at 686, 699, 712: the current one marked, the locked one with cell 3.
    EXPECT_EQ(screen.at(686 + 5, 573 + 2) & 0xFFFFFFu, apxtest::kViewerMarkColour);
    EXPECT_EQ(screen.at(699 + 5, 573 + 2) & 0xFFFFFFu, apxtest::PanelCellColour(4, 3));
    EXPECT_EQ(screen.at(712 + 5, 573 + 2) & 0xFFFFFFu, apxtest::PanelCellColour(4, 0));
    EXPECT_EQ(dlgtest::CompareWithReference("cg_viewer", screen, 3, "appendix"), "");
}

}  // namespace
