// The music room under the appendix menu: its three pages of title plates, their links, the page
// switches at the ends, the focus coming back after a page change, deciding a track, and leaving.
#include <gtest/gtest.h>

#include "appendix_fixture.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "frontend/appendix/appendix_bgm.h"
#include "frontend/appendix/appendix_menu.h"
#include "ui/ui_control.h"

namespace {

using apxtest::AppendixTest;
using DuVUR::CItem;

// Drives the room without starting a sound device, so no old track ever has to fade out. Tests
// send keys through Frame or notifications through Notify, then let RunUntilState carry the room
// to its next settled state.
class BgmRoomTest : public AppendixTest {
public:
    void Open() {
        ASSERT_EQ(CreateAppendixMenuTask(&menu, controller.GetRoot(), 2), S_OK);
        ASSERT_EQ(CastTaskWork<CTWork_Appendix>(menu, &menuWork), S_OK);
        room = RunUntilScreen<CTWork_AppendixBgm>(menuWork, 5, room);
        ASSERT_NE(room, nullptr);
        ASSERT_EQ(room->state, 5u);
        TakeSounds();
    }
    // Returns what ItemProc answers. Because of that return value a missing child can only be
    // reported with EXPECT, as gtest's ASSERT macros need a void function.
    DWORD Notify(WORD id, DWORD code) {
        CItem* child = room->rootItem->FindChild(id);
        EXPECT_NE(child, nullptr) << id;
        DuVUR::SNotify record{code, child};
        return room->ItemProc(room->rootItem, DuVUR::UIM_NOTIFY, &record);
    }
    // The state is tested before the first frame, so a room already in `state` runs no frame at
    // all. A caller waiting for a page change must therefore have left state 5 first, and should
    // check the page as well.
    void RunUntilState(DWORD state, int limit = 10) {
        for (int i = 0; i < limit && room->state != state; ++i) Frame();
        EXPECT_EQ(room->state, state);
    }

    CTaskInfo* menu = nullptr;
    CTWork_Appendix* menuWork = nullptr;
    CTWork_AppendixBgm* room = nullptr;
};

TEST_F(BgmRoomTest, PagesListTheirTracksInATwoColumnGrid) {
    Open();
    EXPECT_EQ(room->items.GetSubCount(), 3u);
    // Fourteen plates take ids 7 to 20, so id 20 below is entry 13.
    EXPECT_EQ(room->trackCount, 14u);
    CItem* last = room->rootItem->FindChild(20);
    ASSERT_NE(last, nullptr);
    // Entry 13 sits in column 13 % 2 = 1 and row 13 / 2 = 6, which gives x 418 and y 424.
    EXPECT_EQ(last->GetX(), 32 + 386);
    EXPECT_EQ(last->GetY(), 64 + 60 * 6);
    EXPECT_EQ(room->tracks[13].src.top, 1 + 40 * 6 + 700);
    struct Links {
        WORD id;
        DWORD up, down, left, right;
    };
    // Up and down move by a whole row, two ids at a time: 19 goes up to 17. With two columns, left
    // and right both lead to the other plate of the row, so 7 has 8 on either side.
    const Links links[] = {
        {7, 1, 9, 8, 8},      // up wraps above the screen
        {19, 17, 4, 20, 20},  // down wraps below: the page items
        {20, 18, 4, 19, 19},
    };
    for (const Links& l : links) {
        SCOPED_TRACE(l.id);
        CItem* item = room->rootItem->FindChild(l.id);
        EXPECT_EQ(item->GetLink(DuVUR::kNavUp), l.up);
        EXPECT_EQ(item->GetLink(DuVUR::kNavDown), l.down);
        EXPECT_EQ(item->GetLink(DuVUR::kNavLeft), l.left);
        EXPECT_EQ(item->GetLink(DuVUR::kNavRight), l.right);
    }
    // Closes the vertical ring: up from item 0 reaches the page items, down from it the first
    // plate.
    EXPECT_EQ(room->rootItem->FindChild(0)->GetLink(DuVUR::kNavUp), 4u);
    EXPECT_EQ(room->rootItem->FindChild(0)->GetLink(DuVUR::kNavDown), 7u);

    // Page 2: nine entries, the last two the same track.
    Frame(0x800);
    RunUntilState(5);
    Frame(0x800);
    RunUntilState(5);
    // Confirms that both presses took effect, since the waits above would also pass if the room
    // had never left state 5.
    ASSERT_EQ(room->page, 2u);
    EXPECT_EQ(room->trackCount, 9u);
    EXPECT_EQ(room->tracks[7].track, 36u);
    EXPECT_EQ(room->tracks[8].track, 36u);
    // Nine entries end at id 15, so id 16 must have gone with the plates of the longer page.
    EXPECT_EQ(room->rootItem->FindChild(16), nullptr);
    EXPECT_EQ(room->items.GetCurrentSub(), 2u);
}

TEST_F(BgmRoomTest, SwitchesStopAtTheEndsAndTheFocusComesBack) {
    // Makes the room focus its first entry on opening, giving the test a known starting point.
    GetGameSystemInf()->SetAutoSelectDefault(true);
    Open();
    EXPECT_EQ(g_UiControl.GetFocus(), room->rootItem->FindChild(7)) << "the first entry by default";
    Frame(0x400);
    EXPECT_EQ(room->state, 5u);
    EXPECT_TRUE(TakeSounds().empty()) << "nothing left of page 0";

    // The cursor on entry 12 (id 19) stays there on page 1, and goes to the last entry of page 2.
    room->rootItem->FindChild(19)->SetFocus(false);
    // Drops any sound of the focus change, so that the next check sees the page switch alone.
    TakeSounds();
    Frame(0x800);
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{1});
    RunUntilState(5);
    EXPECT_EQ(room->page, 1u);
    EXPECT_EQ(g_UiControl.GetFocus(), room->rootItem->FindChild(19));
    Frame();
    Frame(0x800);
    RunUntilState(5);
    EXPECT_EQ(room->page, 2u);
    // Entry 12 does not exist among nine, so the focus is limited to entry 8, which is id 7 + 8 =
    // 15.
    EXPECT_EQ(g_UiControl.GetFocus(), room->rootItem->FindChild(15)) << "the last of nine";
    Frame();
    TakeSounds();
    Frame(0x800);
    EXPECT_EQ(room->state, 5u);
    EXPECT_EQ(room->page, 2u);
    EXPECT_TRUE(TakeSounds().empty()) << "nothing right of page 2";
}

TEST_F(BgmRoomTest, DecidingATrackWaitsForTheOldOneAndTakesNoInputMeanwhile) {
    Open();
    // Id 9 is the third plate of page 0, hence track 3 below.
    Notify(9, DuVUR::UIN_DECIDED);
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{1});
    EXPECT_EQ(room->selectedTrack, 3u);
    EXPECT_EQ(room->state, 6u);
    // Input closes within the notification itself, before another frame can deliver a second
    // decision.
    EXPECT_TRUE(room->rootItem->IsDisabled());
    Frame();
    EXPECT_EQ(room->state, 5u) << "no music plays here, so the track starts at once";
    EXPECT_FALSE(room->rootItem->IsDisabled());

    // Leaving: cancel, the cross-fade, the switch to "back".
    Frame(0x100);
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{2});
    EXPECT_EQ(room->state, 8u);
    Frame();
    EXPECT_NE(menuWork->fadeTask, nullptr);
    // The switch comes some frames after the fade is requested. The loop allows four, and the
    // check after it fails if the menu has not reached its leaving step by then.
    for (int i = 0; i < 4 && menu->GetStep() != &AppendixMenuLeave; ++i) Frame();
    EXPECT_EQ(menu->GetStep(), &AppendixMenuLeave);
}

TEST_F(BgmRoomTest, PictureOfTheFirstPage) {
    // The focused plate is part of the picture, so the focus has to be the same in each run.
    GetGameSystemInf()->SetAutoSelectDefault(true);
    Open();
    Frame();
    const kqtest::Image screen = Screen();
    EXPECT_EQ(screen.at(500, 500) & 0xFFFFFFu, apxtest::kBgmBackground);
    // The first point lies in entry 0; the next is one column right and one row down, which is
    // entry 1 * 2 + 1 = 3.
    EXPECT_EQ(screen.at(32 + 100, 64 + 20) & 0xFFFFFFu, apxtest::PlateColour(0, 0));
    EXPECT_EQ(screen.at(32 + 386 + 100, 64 + 60 + 20) & 0xFFFFFFu, apxtest::PlateColour(0, 3));
    // An empty string means that the screen matched the stored reference.
    EXPECT_EQ(dlgtest::CompareWithReference("bgm_room", screen, 3, "appendix"), "");
}

}  // namespace
