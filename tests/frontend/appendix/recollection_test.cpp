// The recollection screen under the appendix menu: its scene cells from the save's flags, the
// automatic first focus, the focused scene's title, decisions on locked and unlocked scenes, the
// replay's start and end, and a picture with a title.
#include <gtest/gtest.h>

#include "appendix_fixture.h"
#include "core/task_controller.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/application_title.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "frontend/appendix/appendix_menu.h"
#include "frontend/appendix/appendix_rm.h"
#include "support/report_recorder.h"
#include "text/font_table.h"

namespace {

using apxtest::AppendixTest;
using DuVUR::CItem;

// Opens the recollection screen inside a real appendix menu, with a save in which scenes 0, 1 and
// 3 are unlocked, scene 2 is locked and scene 1 has already been viewed.
class RecollectionTest : public AppendixTest {
public:
    static void SetUpTestSuite() {
        AppendixTest::SetUpTestSuite();
        // The title's face: the fixture's layout font.
        if (g_FontTable.Find(3) == nullptr) {
            SFontEntry entry{3, "KqLayout", "", 1, 0};
            ASSERT_EQ(g_FontTable.Register(&entry, nullptr), S_OK);
        }
    }
    void SetUp() override {
        AppendixTest::SetUp();
        SetApplicationTitleId(1);
        CGlobalSaveData* save = GetGlobalSaveData();
        // The save is one global object, so it is cleared before the flags are set and again in
        // TearDown; otherwise flags set by one test would show up in the next.
        save->Reset();
        for (DWORD i : {0, 1, 3}) save->SetRecollectionUnlocked(i);
        save->SetRecollectionViewed(1);
        GetGameSystemInf()->SetScreenEffects(false);
    }
    void TearDown() override {
        GetGlobalSaveData()->Reset();
        GetGameSystemInf()->SetAutoSelectDefault(false);
        AppendixTest::TearDown();
    }
    // Starts the menu on screen 1 and runs frames until the recollection work reaches state 3, the
    // state in which it takes decisions. Sounds made on the way are dropped, so the tests compare
    // only their own.
    void Open() {
        ASSERT_EQ(CreateAppendixMenuTask(&menu, controller.GetRoot(), 1), S_OK);
        ASSERT_EQ(CastTaskWork<CTWork_Appendix>(menu, &menuWork), S_OK);
        rm = RunUntilScreen<CTWork_AppendixRm>(menuWork, 3, rm);
        ASSERT_NE(rm, nullptr);
        ASSERT_EQ(rm->state, 3u);
        TakeSounds();
    }
    // Goes through the screen's own ItemProc, so both the common buttons and the scenes can be
    // reached by id.
    void Notify(WORD id, DWORD code) {
        CItem* child = rm->rootItem->FindChild(id);
        ASSERT_NE(child, nullptr) << id;
        DuVUR::SNotify record{code, child};
        rm->ItemProc(rm->rootItem, DuVUR::UIM_NOTIFY, &record);
    }

    CTaskInfo* menu = nullptr;
    CTWork_Appendix* menuWork = nullptr;
    CTWork_AppendixRm* rm = nullptr;
};

// Scene i is item 7 + i, in column i % 2 and row i / 2, with steps of 230 and 156 pixels: scene 3
// lies at 196 + 230 = 426 and 123 + 156 = 279. Left and right swap the two scenes of a row.
TEST_F(RecollectionTest, ScenesFollowTheSaveFlagsInAGridOfTwoColumns) {
    Open();
    ASSERT_NE(rm->sceneList, nullptr);
    EXPECT_EQ(rm->sceneList->count, 4u);
    struct Expect {
        LONG x, y;
        BYTE unlocked, isNew;
        DWORD up, down, left, right;
    };
    const Expect expected[4] = {
        {196, 123, 1, 1, 1, 9, 8, 8},    // up wraps above the screen
        {426, 123, 1, 0, 1, 10, 7, 7},   // viewed: no mark
        {196, 279, 0, 0, 7, 1, 10, 10},  // locked; down wraps below the screen
        {426, 279, 1, 1, 8, 1, 9, 9},
    };
    for (DWORD i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        CItem* item = rm->rootItem->FindChild(7 + i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetX(), expected[i].x);
        EXPECT_EQ(item->GetY(), expected[i].y);
        EXPECT_EQ(rm->scenes[i].unlocked, expected[i].unlocked);
        // The mark needs an unlocked scene that was not viewed: scene 1 is unlocked but viewed and
        // scene 2 is locked, so neither has it.
        EXPECT_EQ(rm->scenes[i].isNew, expected[i].isNew);
        EXPECT_EQ(item->GetLink(DuVUR::kNavUp), expected[i].up);
        EXPECT_EQ(item->GetLink(DuVUR::kNavDown), expected[i].down);
        EXPECT_EQ(item->GetLink(DuVUR::kNavLeft), expected[i].left);
        EXPECT_EQ(item->GetLink(DuVUR::kNavRight), expected[i].right);
    }
    EXPECT_EQ(rm->rootItem->FindChild(11), nullptr);
    // The back button closes the vertical loop: up goes to the last scene, 10, and down to the
    // first, 7.
    EXPECT_EQ(rm->rootItem->FindChild(0)->GetLink(DuVUR::kNavUp), 10u);
    EXPECT_EQ(rm->rootItem->FindChild(0)->GetLink(DuVUR::kNavDown), 7u);
}

TEST_F(RecollectionTest, TheFirstSceneIsFocusedOnlyWithTheSettingAndKeyFocus) {
    struct Case {
        bool autoSelect;
        BYTE byMouse;
        DWORD scene0State;
    };
    // Scene 0 gets the focus only when the setting is on and the last focus did not come from the
    // mouse; either condition alone is not enough.
    const Case cases[] = {{true, 0, 1}, {true, 1, 0}, {false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.autoSelect * 10 + c.byMouse);
        GetGameSystemInf()->SetAutoSelectDefault(c.autoSelect);
        ASSERT_EQ(CreateAppendixMenuTask(&menu, controller.GetRoot(), 1), S_OK);
        ASSERT_EQ(CastTaskWork<CTWork_Appendix>(menu, &menuWork), S_OK);
        // Set between the menu's creation and the frames that bring up the screen, because the
        // screen looks at it while it opens. Open() leaves no room for this, so its steps are
        // repeated here.
        menuWork->res.focusByMouse = c.byMouse;
        // The pointer from the previous case belongs to an aborted task and must not be carried
        // on.
        rm = nullptr;
        rm = RunUntilScreen<CTWork_AppendixRm>(menuWork, 3, rm);
        ASSERT_NE(rm, nullptr);
        EXPECT_EQ(rm->scenes[0].state, c.scene0State);
        // The title may still be waiting or may already be laid out when the wanted state is
        // reached, so either counts as shown.
        EXPECT_EQ(rm->pendingTitle != nullptr || rm->titleField.GetDisplayLineCount() != 0,
                  c.scene0State == 1);
        AbortTask(menu);
        Frame();
        menu = nullptr;
    }
}

TEST_F(RecollectionTest, FocusShowsTheTitleOfUnlockedScenesAndLockedDecisionsStartNothing) {
    Open();
    Notify(7, DuVUR::UIN_FOCUS_BY_MOUSE);
    EXPECT_EQ(menuWork->res.focusByMouse, 1);
    // The notification only stores the title's pointer; the next frame lays the text out and
    // clears titleDirty. That is why the line count is checked after a Frame.
    EXPECT_EQ(rm->pendingTitle, GetRmSceneSet(0)->list->records[0].title);
    Frame();
    EXPECT_EQ(rm->titleDirty, 0);
    EXPECT_EQ(rm->titleField.GetDisplayLineCount(), 1u);
    Notify(9, DuVUR::UIN_FOCUS_BY_KEY);
    EXPECT_EQ(menuWork->res.focusByMouse, 0);
    EXPECT_EQ(rm->pendingTitle, nullptr) << "a locked scene has no title";
    Frame();
    EXPECT_EQ(rm->titleField.GetDisplayLineCount(), 0u);
    EXPECT_EQ(TakeSounds(), (std::vector<LONG>{0, 0}));

    // A locked scene still plays the decision sound, but the state stays 3 and no scene is
    // selected, so the following frame has nothing to start.
    Notify(9, DuVUR::UIN_DECIDED);
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{1});
    EXPECT_EQ(rm->state, 3u);
    EXPECT_EQ(rm->selectedScene, nullptr);
    Frame();
    EXPECT_EQ(rm->replayTask, nullptr);
}

TEST_F(RecollectionTest, TheReplayMarksTheSceneAndOnlyItsOwnTaskEndsIt) {
    Open();
    Notify(7, DuVUR::UIN_DECIDED);
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{1});
    EXPECT_EQ(rm->state, 4u);
    EXPECT_EQ(rm->selectedScene, &GetRmSceneSet(0)->list->records[0]);
    // Without the screen effects the replay starts at once; this data folder has no script, so
    // the adventure cannot start, but the scene is marked replayed before.
    EXPECT_EQ(rm->RmRunState(16), S_OK);
    // State 4 has passed to 5, and the next call is the one that fails. The viewed flag is checked
    // after that failure, which shows that it does not depend on a replay that ran.
    EXPECT_EQ(rm->state, 5u);
    EXPECT_TRUE(FAILED(rm->RmRunState(16)));
    EXPECT_TRUE(GetGlobalSaveData()->IsRecollectionViewed(0));

    // A stand-in replay task: requests from others or of another kind are ignored.
    CTaskInfo* replay = CreateTask(SOURCE_POS, nullptr, "replay");
    ASSERT_NE(replay, nullptr);
    replay->SetStep(IdleStep, nullptr);
    LinkTask(rm->task, replay, 1);
    rm->replayTask = replay;
    rm->RmSetState(6);
    CTaskInfo* stranger = CreateTask(SOURCE_POS, nullptr, "stranger");
    ASSERT_NE(stranger, nullptr);
    // The first field is the sender and the second the kind of request. Only kind 1 from the task
    // held in replayTask ends the replay. The procedure returns 0 in all three cases, so the state
    // is what tells them apart.
    const TaskRequestRecord fromStranger{stranger, 1, 0};
    const TaskRequestRecord otherKind{replay, 0, 0};
    const TaskRequestRecord ended{replay, 1, 0};
    EXPECT_EQ(
        RmMessageProc(rm->task, TASKMSG_REQUEST, reinterpret_cast<TaskMsgParam>(&fromStranger)), 0);
    EXPECT_EQ(RmMessageProc(rm->task, TASKMSG_REQUEST, reinterpret_cast<TaskMsgParam>(&otherKind)),
              0);
    EXPECT_EQ(rm->state, 6u);
    EXPECT_EQ(RmMessageProc(rm->task, TASKMSG_REQUEST, reinterpret_cast<TaskMsgParam>(&ended)), 0);
    EXPECT_EQ(rm->state, 7u);
    // The save already has the scene as viewed, but the screen's copy still carries the mark. The
    // next frame clears it along with replayTask, and one more frame brings state 3 and an enabled
    // root.
    EXPECT_EQ(rm->scenes[0].isNew, 1);
    Frame();
    EXPECT_EQ(rm->replayTask, nullptr);
    EXPECT_EQ(rm->scenes[0].isNew, 0) << "refreshed when the replay ends";
    Frame();
    EXPECT_EQ(rm->state, 3u);
    EXPECT_FALSE(rm->rootItem->IsDisabled());
    ReleaseTask(stranger, __FILE__, __LINE__);
}

TEST_F(RecollectionTest, SceneCountsAtTheTitlesLimitAreRefused) {
    Open();
    // The scenes that Open built would collide with those built below, since ids are unique among
    // siblings.
    for (RmSceneEntry& scene : rm->scenes) {
        if (scene.item != nullptr) rm->control->DeleteItem(scene.item);
        scene.item = nullptr;
    }
    // The adventure's layout takes five scenes; the quiz's would take eight, but the work holds
    // six scene records.
    const RmSceneRecord records[7] = {};
    struct Case {
        int titleId;
        DWORD count;
        HRESULT result;
    };
    const Case cases[] = {
        {1, 5, S_OK}, {1, 6, E_INVALIDARG}, {1, 0, S_OK}, {2, 6, S_OK}, {2, 7, E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SetApplicationTitleId(c.titleId);
        const RmSceneList list{c.count, records};
        const RmSceneSet set{&list};
        EXPECT_EQ(rm->RmBuildScenes(&set), c.result) << c.titleId << " " << c.count;
        // A refused count must build nothing at all: with 6 scenes for title 1 not even the first
        // five may appear.
        const DWORD built = c.result == S_OK ? c.count : 0;
        for (DWORD i = 0; i < CTWork_AppendixRm::kMaxScenes; ++i) {
            CItem* item = rm->rootItem->FindChild(CTWork_AppendixRm::kFirstSceneId + i);
            EXPECT_EQ(item != nullptr, i < built) << c.titleId << " " << c.count << " " << i;
            // Each case removes its own items, so that the next one starts with free ids and empty
            // records.
            if (item != nullptr) rm->control->DeleteItem(item);
            rm->scenes[i].item = nullptr;
        }
    }
    rm->sceneList = nullptr;  // the lists above are gone
    EXPECT_EQ(rm->RmBuildScenes(nullptr), E_INVALIDARG);
    EXPECT_EQ(GetRmSceneSet(1), nullptr);
}

TEST_F(RecollectionTest, AFailedInitIsReportedWithTheNameOfItsCode) {
    // Made before the call, so that it is there to record the report of the failing entry.
    ReportRecorder log;
    CTaskInfo* slot = nullptr;
    EXPECT_EQ(AppendixRmEntry(&slot, controller.GetRoot(), nullptr), E_INVALIDARG);
    EXPECT_TRUE(log.Contains("[E_INVALIDARG]"));
}

TEST_F(RecollectionTest, LeavingByCancelAsksForTheMenu) {
    Open();
    Frame(0x100);
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{2});
    EXPECT_EQ(rm->state, 9u);
    // 5 is the same number that the back button's request gives. The root is disabled at once, so
    // no further decision can arrive while the screen leaves.
    EXPECT_EQ(rm->nextScreen, 5u);
    EXPECT_TRUE(rm->rootItem->IsDisabled());
}

TEST_F(RecollectionTest, PictureWithTheFocusedScenesTitle) {
    Open();
    // Item 10 is scene 3, which is both unlocked and new, so one picture shows the focused frame,
    // the new mark and the title together.
    Notify(10, DuVUR::UIN_FOCUS_BY_KEY);
    Frame();
    Frame();
    const kqtest::Image screen = Screen();
    EXPECT_EQ(screen.at(196 + 60, 123 + 60) & 0xFFFFFFu, apxtest::RmThumbColour(0));
    EXPECT_EQ(screen.at(196 + 1, 279 + 1) & 0xFFFFFFu, apxtest::RmFrameColour(0));
    // The middle of locked scene 2 shows the background, while the check above finds its frame
    // drawn all the same.
    EXPECT_EQ(screen.at(196 + 60, 279 + 60) & 0xFFFFFFu, apxtest::kRmBackgroundColour) << "locked";
    EXPECT_EQ(screen.at(426 + 125 + 10, 279 + 112 + 10) & 0xFFFFFFu, apxtest::kRmNewMarkColour);
    EXPECT_EQ(screen.at(426 + 1, 279 + 1) & 0xFFFFFFu, apxtest::RmFrameColour(1)) << "focused";
    EXPECT_EQ(dlgtest::CompareWithReference("recollection", screen, 3, "appendix"), "");
}

}  // namespace
