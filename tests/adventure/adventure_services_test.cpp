// The services of the command handlers that do not need a running scene, and the adventure
// part's answers to task message 13.
#include <gtest/gtest.h>

#include "adventure/adventure_part.h"
#include "adventure/adventure_services.h"
#include "adventure/adventure_task.h"
#include "core/result_codes.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "data/application_title.h"
#include "data/handler_context.h"
#include "data/save_container.h"
#include "support/report_recorder.h"

namespace {

using namespace AdvPart;

// Calls the command handlers' services on bare CTWork_Adventure objects, then the part's message
// procedure and entry step on bare tasks, with no scene running. Where a refusal should be
// reported, a ReportRecorder is created before the calls, so the log text can be checked beside
// the result code. The PartMessages fixture links a part task, its work and an adventure task by
// hand and passes requests straight to AdvPartMessageProc. The leave steps, AdvStartSlot and the
// title id outlive a single test, so each test or fixture that changes them sets them again at its
// end.
TEST(WaitIcon, KindFollowsTheTogglesTheSkipKeyAndTheWaitState) {
    struct Case {
        bool autoToggle, skipToggle, skipKey;
        DWORD waitState;
        bool force;
        DWORD kind;
    };
    // Rows run from the strongest input to the weakest: auto toggle, skip toggle, skip key, then
    // wait state. The second row gives ICON_SKIP although the key is down and state 4 alone would
    // give ICON_PAGE_END. Force turns the hidden icon of state 0 into ICON_PUSH but does not
    // override ICON_BREAK of state 3.
    const Case cases[] = {
        {true, true, true, 4, false, ICON_AUTO},
        {false, true, true, 4, false, ICON_SKIP},
        {false, false, true, 4, false, ICON_FAST},
        {false, false, false, 1, false, ICON_VOICE},
        {false, false, false, 3, false, ICON_BREAK},
        {false, false, false, 4, false, ICON_PAGE_END},
        {false, false, false, 0, false, ICON_HIDDEN},
        {false, false, false, 2, false, ICON_HIDDEN},
        {false, false, false, 0, true, ICON_PUSH},
        {false, false, false, 3, true, ICON_BREAK},
    };
    for (const Case& c : cases) {
        // A new adventure per row keeps the force flag of one row out of the next.
        CTWork_Adventure adv;
        adv.waitState = c.waitState;
        SetWaitIconFlag(&adv, c.force);
        EXPECT_EQ(ChooseWaitIconKind(&adv, c.autoToggle, c.skipToggle, c.skipKey), c.kind)
            << c.autoToggle << c.skipToggle << c.skipKey << " state " << c.waitState << " force "
            << c.force;
    }
}

TEST(WaitIcon, StateFiveIsRefusedAndKindEightHidesWithoutAWindow) {
    CTWork_Adventure adv;
    ReportRecorder log;
    // State 4 goes in first so that the refused 5 can be seen to leave the old value in place.
    ASSERT_EQ(SetWaitState(&adv, 4), S_OK);
    EXPECT_EQ(SetWaitState(&adv, 5), E_INVALIDARG);
    EXPECT_EQ(adv.waitState, 4u);
    EXPECT_TRUE(log.Contains("error"));
    // Both fields start away from their expected end values, so the checks below prove that hiding
    // wrote -1 and ICON_HIDDEN itself.
    adv.waitIconWindow = 0;
    adv.waitIconKind = ICON_BREAK;
    EXPECT_EQ(PlaceWaitIcon(&adv, -1, ICON_HIDDEN, true), S_OK);
    EXPECT_EQ(adv.waitIconWindow, -1);
    EXPECT_EQ(adv.waitIconKind, static_cast<DWORD>(ICON_HIDDEN));
    // Another kind needs the window: none exists.
    EXPECT_EQ(PlaceWaitIcon(&adv, 0, ICON_PUSH, true), E_INVALIDARG);
    EXPECT_EQ(PlaceWaitIcon(&adv, 1, ICON_PUSH, true), E_INVALIDARG);
}

TEST(MessageWindow, OnlyWindowZeroExists) {
    CTWork_Adventure adv;
    ReportRecorder log;
    EXPECT_EQ(GetMessageWindowTask(&adv, 1), nullptr);
    EXPECT_TRUE(log.Contains("error"));
    EXPECT_EQ(ResetCurrentWindowIndex(&adv, 1), E_INVALIDARG);
    // The refused index 1 was not stored, so the current index still reads -1. Index 0 is then
    // accepted although no window task was created here.
    EXPECT_EQ(GetCurrentWindowIndex(&adv), -1);
    EXPECT_EQ(ResetCurrentWindowIndex(&adv, 0), S_OK);
    EXPECT_EQ(GetCurrentWindowIndex(&adv), 0);
}

TEST(Interface, HidingTwiceAndRestoringUnhiddenAreRefused) {
    CTWork_Adventure adv;
    ReportRecorder log;
    // The second argument chooses the direction: false hides, true restores. uiHidden is a flag
    // and not a count, so the refused second hide leaves it at 1 and one restore brings it back to
    // 0.
    ASSERT_EQ(HideInterface(&adv, false), S_OK);
    EXPECT_EQ(adv.uiHidden, 1);
    EXPECT_EQ(HideInterface(&adv, false), E_FAIL);
    EXPECT_EQ(adv.uiHidden, 1);
    ASSERT_EQ(HideInterface(&adv, true), S_OK);
    EXPECT_EQ(adv.uiHidden, 0);
    // Checked before the last call: the refused hide logs no warning, so the one found below comes
    // from the refused restore.
    EXPECT_FALSE(log.Contains("warning"));
    EXPECT_EQ(HideInterface(&adv, true), E_FAIL);
    EXPECT_TRUE(log.Contains("warning"));
}

TEST(VideoResources, AHeldReleaseIsEndedOnlyByAHeldRestore) {
    CTWork_Adventure adv;
    ReportRecorder log;
    // The second argument marks the release as held. Until a restore that also passes true, both a
    // plain restore and a further plain release get E_WRONG_STATE.
    ASSERT_EQ(ReleaseVideoResources(&adv, true), S_OK);
    EXPECT_EQ(RestoreVideoResources(&adv, false), E_WRONG_STATE);
    EXPECT_EQ(ReleaseVideoResources(&adv, false), E_WRONG_STATE);
    EXPECT_EQ(adv.videoReleased, 1);
    ASSERT_EQ(RestoreVideoResources(&adv, true), S_OK);
    EXPECT_EQ(adv.videoReleased + adv.videoReleaseHeld, 0);
}

TEST(Anchors, ScreenAnchorsAndTheirRefusals) {
    struct Case {
        DWORD flags;
        HRESULT hr;
        LONG x, y;
    };
    // The middle hex digit picks y and the one above it picks x: 0 is the near edge, 1 the centre,
    // 2 the far edge. So 0x020 gives x 0 and y 576. Digit 3 is refused on either axis.
    const Case cases[] = {
        {0x000, S_OK, 0, 0},   {0x110, S_OK, 512, 288},     {0x220, S_OK, 1024, 576},
        {0x020, S_OK, 0, 576}, {0x030, E_INVALIDARG, 0, 0}, {0x300, E_INVALIDARG, 0, 0},
    };
    ReportRecorder log;
    for (const Case& c : cases) {
        // Starting from -1 shows that the zeros of row 0x000 were really written. The point is not
        // checked for refused flags.
        POINT p{-1, -1};
        EXPECT_EQ(ScreenAnchor(c.flags, &p), c.hr) << std::hex << c.flags;
        if (c.hr == S_OK) {
            EXPECT_EQ(p.x, c.x) << std::hex << c.flags;
            EXPECT_EQ(p.y, c.y) << std::hex << c.flags;
        }
    }
}

TEST(SoundHandles, AHandleNamesItsEntryUntilTheEntryGoes) {
    CTWork_Adventure adv;
    ReportRecorder log;
    DWORD first = 0, second = 0;
    // A null sound is accepted and the entry still gets a non-zero handle. The table is keyed by
    // the variable, while the handle is a separate value that finds the same entry.
    ASSERT_EQ(HoldVariableSound(&adv, 0x8010, 3, nullptr, &first), S_OK);
    ASSERT_EQ(HoldVariableSound(&adv, 0x8011, 4, nullptr, &second), S_OK);
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    ASSERT_NE(FindSoundHandle(&adv, second), nullptr);
    EXPECT_EQ(FindSoundHandle(&adv, second)->soundNumber, 4u);
    EXPECT_TRUE(DropVariableSound(&adv, 0x8011));
    EXPECT_EQ(FindSoundHandle(&adv, second), nullptr);
    // Neither 0 nor a number that was not handed out finds an entry, and the log names the unknown
    // handle.
    EXPECT_EQ(FindSoundHandle(&adv, 0), nullptr);
    EXPECT_EQ(FindSoundHandle(&adv, 77), nullptr);
    EXPECT_TRUE(log.Contains("no sound for handle : 77"));
    // A variable that takes a new sound gives up its old handle.
    DWORD again = 0;
    ASSERT_EQ(HoldVariableSound(&adv, 0x8010, 5, nullptr, &again), S_OK);
    EXPECT_EQ(FindSoundHandle(&adv, first), nullptr);
    // 0x8011 was dropped and 0x8010 had its entry replaced, not doubled, so one entry is left.
    EXPECT_EQ(adv.soundHandles.size(), 1u);
}

TEST(HandlerContext, NeedsAnInterpreterWorkAndAnAdventureOfItsClass) {
    ReportRecorder log;
    CTaskInfo task;
    SAdvCommandContext context;
    EXPECT_LT(GetHandlerContext(&task, &context), 0);  // no work at all
    EXPECT_EQ(context.scenarioWork, nullptr);
    // A valid task work of another class: the cast must answer E_BAD_CAST and leave the output
    // null, while a null work gets the separate code E_POINTER.
    struct Other : ITaskWork {
        const char* GetName() override { return "Other"; }
    } other;
    CTWork_Adventure* adv = nullptr;
    EXPECT_EQ(CastAdventureWork(&other, &adv), E_BAD_CAST);
    EXPECT_EQ(adv, nullptr);
    EXPECT_EQ(CastAdventureWork(nullptr, &adv), E_POINTER);
    CTWork_Adventure real;
    EXPECT_EQ(CastAdventureWork(&real, &adv), S_OK);
    EXPECT_EQ(adv, &real);
}

// The part's message procedure on a task carrying a part work.
class PartMessages : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = new CTWork_AdvPart;
        part_.SetWork(work_);
        // The part work has to name adventure_ as its adventure task, because restart and leave
        // requests from other senders are ignored.
        work_->adventureTask = &adventure_;
        adventure_.SetSlot(&work_->adventureTask, 0);
        SetAdventureLeaveSteps(&Restart, &Title);
    }
    // The slot points into work_, so both tasks are unlinked before the work is deleted. The leave
    // steps are not fixture members and have to be cleared separately.
    void TearDown() override {
        work_->adventureTask = nullptr;
        adventure_.SetSlot(nullptr, 0);
        part_.SetWork(nullptr);
        delete work_;
        SetAdventureLeaveSteps(nullptr, nullptr);
    }
    // The record lives on the stack, which is enough because the procedure is called directly and
    // returns before Send does.
    TaskMsgResult Send(CTaskInfo* sender, DWORD kind, std::uintptr_t value) {
        TaskRequestRecord record{sender, kind, value};
        return AdvPartMessageProc(&part_, TASKMSG_REQUEST, reinterpret_cast<TaskMsgParam>(&record));
    }
    // The two steps do nothing; the tests only compare their addresses with nextPartStep.
    static TaskResult* Restart(TaskResult* out, CTaskInfo*) { return out; }
    static TaskResult* Title(TaskResult* out, CTaskInfo*) { return out; }

    CTaskInfo part_;
    CTaskInfo adventure_;
    CTaskInfo stranger_;
    CTWork_AdvPart* work_ = nullptr;
};

TEST_F(PartMessages, OnlyTheAdventureTaskRestartsOrLeaves) {
    // Ignored and accepted requests both answer 0, so the work and the part's step have to be
    // checked to tell them apart.
    for (DWORD kind : {0u, 1u, 2u}) EXPECT_EQ(Send(&stranger_, kind, 5), 0);
    EXPECT_EQ(work_->nextPartStep, nullptr);
    EXPECT_EQ(part_.GetStep(), nullptr);
    EXPECT_EQ(Send(&adventure_, 2, 5), 0);
    EXPECT_EQ(work_->nextPartStep, nullptr);
    // From the adventure task, kind 1 selects the title step and kind 0 the restart step, which
    // also keeps the value as the start slot, here 5. The part goes through AdvPartLeaveStep, with
    // nextPartStep holding what follows it.
    EXPECT_EQ(Send(&adventure_, 1, 0), 0);
    EXPECT_EQ(work_->nextPartStep, &Title);
    EXPECT_EQ(part_.GetStep(), &AdvPartLeaveStep);
    EXPECT_EQ(Send(&adventure_, 0, 5), 0);
    EXPECT_EQ(work_->nextPartStep, &Restart);
    EXPECT_EQ(AdvStartSlot, 5u);
    // AdvStartSlot is global, so the 5 must not reach later tests.
    AdvStartSlot = 0;
}

// A null sender separates these requests from the adventure task's: kind 0 then means a save, and
// the answer carries the write's HRESULT instead of 0.
TEST_F(PartMessages, TheSaveScreensRequestAnswersTheWritesResult) {
    ReportRecorder log;
    // Kind 1 without a sender is no request of the save screen.
    EXPECT_EQ(Send(nullptr, 1, 0), 0);
    EXPECT_FALSE(log.Contains("error"));
    // The adventure task here carries no adventure: the write fails and says so.
    EXPECT_EQ(Send(nullptr, 0, 0), static_cast<TaskMsgResult>(E_NOT_READY));
    // Kind 0 without a sender must not be taken for a restart, so no next step is chosen.
    EXPECT_EQ(work_->nextPartStep, nullptr);
}

TEST(PartEntry, ATitleIdOtherThanOneOrTwoEndsTheProgram) {
    // 0 and 3 lie just outside the accepted ids on either side.
    for (int id : {0, 3}) {
        SetApplicationTitleId(id);
        ReportRecorder log;
        CTaskInfo task;
        // Starts as TASK_DONE so that TASK_ERROR can only come from the entry step.
        TaskResult result = TASK_DONE;
        AdvPartEntryStep(&result, &task);
        EXPECT_EQ(result, TASK_ERROR) << id;
        EXPECT_TRUE(log.Contains("ID")) << id;
        // The refusal comes without a work being left on the task.
        EXPECT_EQ(task.GetWork(), nullptr);
    }
    SetApplicationTitleId(1);
}

}  // namespace
