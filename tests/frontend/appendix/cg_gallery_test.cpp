// The CG gallery under the appendix menu: its tabs and sub-pages from a page fixture, locks and
// "new" marks from the global save, the thumbnail links, switching pages, deciding tabs and
// thumbnails, leaving, and a picture of a page.
#include <gtest/gtest.h>

#include "appendix_fixture.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/application_title.h"
#include "data/global_save.h"
#include "frontend/appendix/appendix_cg.h"
#include "frontend/appendix/appendix_menu.h"

namespace {

using apxtest::AppendixTest;
using DuVUR::CItem;

// Page 0: sub-pages of 5 and 3 thumbnails; page 1: one of 2; page 2: three of 1.
const ApxCgEntry kPage0Sub0[5] = {
    {0, {1}},     // unlocked, not viewed: new
    {1, {2, 3}},  // one variation of two numbers, only 2 unlocked: locked
    {0, {4, 5}},  // 4 unlocked and viewed, 5 locked: unlocked, not new
    {2, {6, 7}},  // both unlocked, 6 viewed: unlocked and new
    {0, {8}},     // locked
};
const ApxCgEntry kPage0Sub1[3] = {{0, {9}}, {0, {10}}, {0, {11}}};
const ApxCgEntry kPage1Sub0[2] = {{0, {12}}, {0, {13}}};
const ApxCgEntry kPage2Subs[3] = {{0, {14}}, {0, {15}}, {0, {16}}};
const ApxCgSubPage kPage0[2] = {{0, 5, kPage0Sub0}, {1, 3, kPage0Sub1}};
const ApxCgSubPage kPage1[1] = {{2, 2, kPage1Sub0}};
const ApxCgSubPage kPage2[3] = {
    {0, 1, &kPage2Subs[0]}, {1, 1, &kPage2Subs[1]}, {2, 1, &kPage2Subs[2]}};
const ApxCgPage kPages[3] = {{2, kPage0}, {1, kPage1}, {3, kPage2}};

HRESULT FixturePages(DWORD page, const ApxCgPage** out) {
    *out = page < 3 ? &kPages[page] : nullptr;
    return page < 3 ? S_OK : E_FAIL;
}

class CgGalleryTest : public AppendixTest {
public:
    void SetUp() override {
        AppendixTest::SetUp();
        SetApplicationTitleId(1);
        SetApxCgPageProvider(FixturePages);
        CGlobalSaveData* save = GetGlobalSaveData();
        save->Reset();
        for (DWORD id : {1, 2, 4, 6, 7, 9, 12, 14, 16}) save->SetCgUnlocked(id);
        for (DWORD id : {4, 6}) save->SetCgViewed(id);
    }
    void TearDown() override {
        SetApxCgPageProvider(nullptr);
        GetGlobalSaveData()->Reset();
        AppendixTest::TearDown();
    }
    CTaskInfo* failedSlot = nullptr;
    CAppendixCommonRes failedRes;
    // Opens the menu on the gallery and runs it until it takes input.
    void Open() {
        ASSERT_EQ(CreateAppendixMenuTask(&menu, controller.GetRoot(), 0), S_OK);
        ASSERT_EQ(CastTaskWork<CTWork_Appendix>(menu, &menuWork), S_OK);
        gallery = RunUntilScreen<CTWork_AppendixCg>(menuWork, 5, gallery);
        ASSERT_NE(gallery, nullptr);
        ASSERT_EQ(gallery->state, 5u);
        TakeSounds();
    }
    DWORD Notify(WORD id, DWORD code) {
        CItem* child = gallery->rootItem->FindChild(id);
        EXPECT_NE(child, nullptr) << id;
        DuVUR::SNotify record{code, child};
        return gallery->ItemProc(gallery->rootItem, DuVUR::UIM_NOTIFY, &record);
    }
    void RunUntilState(DWORD state, int limit = 10) {
        for (int i = 0; i < limit && gallery->state != state; ++i) Frame();
        EXPECT_EQ(gallery->state, state);
    }

    CTaskInfo* menu = nullptr;
    CTWork_Appendix* menuWork = nullptr;
    CTWork_AppendixCg* gallery = nullptr;
};

TEST_F(CgGalleryTest, TabsThumbnailsLocksAndNewMarksFromThePagesAndTheSave) {
    Open();
    EXPECT_EQ(gallery->pageCount, 3u);
    EXPECT_EQ(gallery->subPageCount, 2u);
    EXPECT_EQ(gallery->items.GetSubCount(), 2u);
    for (DWORD k = 0; k < 3; ++k) {
        CItem* tab = gallery->rootItem->FindChild(7 + k);
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->GetY(), 126 + 75 * static_cast<LONG>(k));
        EXPECT_EQ(tab->GetLink(DuVUR::kNavLeft), 14u) << "the last thumbnail";
        EXPECT_EQ(tab->GetLink(DuVUR::kNavRight), 10u) << "the first thumbnail";
    }
    struct Expect {
        BYTE unlocked, isNew;
    };
    const Expect expected[5] = {{1, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 0}};
    for (DWORD i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gallery->thumbs[i].unlocked, expected[i].unlocked);
        EXPECT_EQ(gallery->thumbs[i].isNew, expected[i].isNew);
        ASSERT_NE(gallery->rootItem->FindChild(10 + i), nullptr);
    }
    EXPECT_EQ(gallery->rootItem->FindChild(15), nullptr);

    // Links of five thumbnails in a 4-column grid.
    struct Links {
        WORD id;
        DWORD up, down, left, right;
    };
    const Links links[] = {
        {10, 1, 14, 7, 11},  // up wraps above the screen
        {13, 1, 4, 12, 7},   // down wraps below (sub-pages exist: item 4), right to the tab
        {14, 10, 4, 7, 7},   // second row: left and right wrap to the page tab
    };
    for (const Links& l : links) {
        SCOPED_TRACE(l.id);
        CItem* item = gallery->rootItem->FindChild(l.id);
        EXPECT_EQ(item->GetLink(DuVUR::kNavUp), l.up);
        EXPECT_EQ(item->GetLink(DuVUR::kNavDown), l.down);
        EXPECT_EQ(item->GetLink(DuVUR::kNavLeft), l.left);
        EXPECT_EQ(item->GetLink(DuVUR::kNavRight), l.right);
    }
    EXPECT_EQ(gallery->rootItem->FindChild(0)->GetLink(DuVUR::kNavUp), 4u);
    EXPECT_EQ(gallery->rootItem->FindChild(0)->GetLink(DuVUR::kNavDown), 10u);
}

TEST_F(CgGalleryTest, SwitchKeysWalkSubPagesAndWrapRoundThePages) {
    Open();
    struct Step {
        DWORD key;
        DWORD page, subPage, thumbs;
    };
    const Step steps[] = {
        {0x400, 2, 2, 1},  // from the first sub-page of page 0 to the last of the last page
        {0x800, 0, 0, 5},  // and back
        {0x800, 0, 1, 3}, {0x800, 1, 0, 2}, {0x400, 0, 1, 3},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.key);
        Frame(s.key);
        Frame();
        RunUntilState(5);
        EXPECT_EQ(gallery->currentPage, s.page);
        EXPECT_EQ(gallery->currentSubPage, s.subPage);
        EXPECT_EQ(gallery->items.GetCurrentSub(), s.subPage);
        ASSERT_NE(gallery->GetSubPage(), nullptr);
        EXPECT_EQ(gallery->GetSubPage()->entryCount, s.thumbs);
        EXPECT_EQ(TakeSounds().front(), 1);
    }
}

TEST_F(CgGalleryTest, DecidingTabsAndThumbnails) {
    Open();
    // The current page's tab: the cursor sound, nothing rebuilt.
    CItem* firstThumb = gallery->rootItem->FindChild(10);
    Notify(7, DuVUR::UIN_DECIDED);
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{0});
    EXPECT_EQ(gallery->state, 5u);
    EXPECT_EQ(gallery->rootItem->FindChild(10), firstThumb);

    // A locked thumbnail: the cursor sound only.
    Notify(11, DuVUR::UIN_DECIDED);
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{0});
    EXPECT_EQ(gallery->state, 5u);

    // An unlocked one opens the viewer on a pushed layer; closing it refreshes the marks.
    const DWORD layer = g_UiControl.GetLayer();
    Notify(13, DuVUR::UIN_CLICKED);
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{1});
    EXPECT_EQ(gallery->state, 8u);
    EXPECT_EQ(gallery->selectedThumb, 3u);
    EXPECT_TRUE(gallery->rootItem->IsDisabled());
    RunUntilState(10);
    EXPECT_TRUE(IsTaskAlive(gallery->viewerTask));
    EXPECT_EQ(g_UiControl.GetLayer(), layer + 1);
    EXPECT_TRUE(GetGlobalSaveData()->IsCgViewed(7)) << "the viewer marks both pictures";
    EXPECT_EQ(gallery->thumbs[3].isNew, 1) << "the marks follow when the viewer closes";
    for (int i = 0; i < 60 && gallery->state != 5; ++i) Frame(i % 2 == 0 ? 0x100 : 0);
    EXPECT_EQ(gallery->state, 5u);
    EXPECT_EQ(gallery->thumbs[3].isNew, 0);
    EXPECT_EQ(gallery->thumbs[0].isNew, 1);
    EXPECT_EQ(g_UiControl.GetLayer(), layer);
    EXPECT_FALSE(gallery->rootItem->IsDisabled());

    // Another page's tab rebuilds the page.
    TakeSounds();
    Notify(8, DuVUR::UIN_DECIDED);
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{1});
    RunUntilState(5);
    EXPECT_EQ(gallery->currentPage, 1u);
    EXPECT_EQ(gallery->GetSubPage()->entryCount, 2u);
    EXPECT_EQ(gallery->rootItem->FindChild(12), nullptr);
}

TEST_F(CgGalleryTest, LeavingAsksForTheCrossFadeUnlessFastForwardIsHeld) {
    for (bool fastForward : {false, true}) {
        SCOPED_TRACE(fastForward);
        gallery = nullptr;
        Open();
        const DWORD held = fastForward ? 0x1000 : 0;
        Frame(0x100 | held);
        EXPECT_EQ(gallery->state, 11u);
        EXPECT_EQ(gallery->nextScreen, 5u);
        EXPECT_EQ(TakeSounds(), std::vector<LONG>{2});
        Frame(held);
        EXPECT_EQ(gallery->state, 12u);
        EXPECT_TRUE(gallery->focusMemory.IsLocked()) << "no focus change is remembered any more";
        EXPECT_EQ(menuWork->fadeTask != nullptr, !fastForward);
        EXPECT_EQ(menu->GetStep(), &AppendixMenuIdle) << "the switch follows a frame later";
        for (int i = 0; i < 4 && menu->GetStep() != &AppendixMenuLeave; ++i) Frame(held);
        EXPECT_EQ(menuWork->screenTask, nullptr);
        EXPECT_EQ(menu->GetStep(), &AppendixMenuLeave);
        for (int i = 0; i < 60 && IsTaskAlive(menu); ++i) Frame(0, 50);
        EXPECT_FALSE(IsTaskAlive(menu));
        menu = nullptr;  // the stopped menu stays behind; the next one gets a fresh slot
    }
}

TEST_F(CgGalleryTest, WithoutPagesTheGalleryCannotStart) {
    SetApxCgPageProvider(nullptr);
    CTaskInfo* parent = controller.GetRoot();
    // The failed task stays in the tree until the tear-down releases it, which clears its slot:
    // the slot and the resources it was handed must outlive the test's body.
    EXPECT_EQ(AppendixCgEntry(&failedSlot, parent, &failedRes), E_NOTIMPL);
    ASSERT_NE(failedSlot, nullptr);
    EXPECT_FALSE(IsTaskAlive(failedSlot));
}

TEST_F(CgGalleryTest, PictureOfAPageWithANewMarkAndLockedCells) {
    Open();
    gallery->items.SetFocus(0);  // the focus away from the thumbnails
    Frame();
    Frame();
    const kqtest::Image screen = Screen();
    // Thumbnail 0: its picture, the normal frame and the "new" mark; thumbnail 1: frame only.
    EXPECT_EQ(screen.at(258 + 60, 111 + 40) & 0xFFFFFFu, apxtest::ThumbColour(0, 0));
    EXPECT_EQ(screen.at(258 + 1, 111 + 1) & 0xFFFFFFu, apxtest::FrameColour(0));
    EXPECT_EQ(screen.at(258 + 78 + 10, 111 + 74 + 10) & 0xFFFFFFu, apxtest::kNewMarkColour);
    EXPECT_EQ(screen.at(390 + 60, 111 + 40) & 0xFFFFFFu, apxtest::kGalleryBackground);
    EXPECT_EQ(screen.at(22 + 100, 126 + 30) & 0xFFFFFFu, apxtest::TabColour(0, 2))
        << "current page";
    EXPECT_EQ(screen.at(22 + 100, 201 + 30) & 0xFFFFFFu, apxtest::TabColour(1, 0));
    EXPECT_EQ(dlgtest::CompareWithReference("cg_gallery", screen, 3, "appendix"), "");
}

}  // namespace
