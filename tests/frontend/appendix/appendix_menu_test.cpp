// The appendix menu task: starting and switching screens, the cross-fade between them, leaving,
// and the requests it serves or refuses.
#include <gtest/gtest.h>

#include "appendix_fixture.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "frontend/appendix/appendix_bgm.h"
#include "frontend/appendix/appendix_menu.h"
#include "frontend/appendix/appendix_rm.h"

namespace {

using apxtest::AppendixTest;

// Both pointers are borrowed: the menu task belongs to the controller's tree, and its work is good
// only as long as the task lives.
class AppendixMenuTest : public AppendixTest {
public:
    // A failed ASSERT leaves only this function, not the test that called it.
    void Open(DWORD first) {
        ASSERT_EQ(CreateAppendixMenuTask(&menu, controller.GetRoot(), first), S_OK);
        ASSERT_EQ(CastTaskWork<CTWork_Appendix>(menu, &work), S_OK);
        EXPECT_EQ(work->selection, first);
        Frame();  // linked: runs from the next frame
        Frame();
    }
    // Sends a raw request, so a test can pick a sender, code or value that the Request functions
    // would not send. The request is on the stack and lives only for the call.
    TaskMsgResult Ask(CTaskInfo* sender, DWORD code, DWORD value) {
        SAppendixRequest request{sender, code, value};
        return menu->SendMessage(TASKMSG_REQUEST, reinterpret_cast<TaskMsgParam>(&request));
    }

    CTaskInfo* menu = nullptr;
    CTWork_Appendix* work = nullptr;
};

TEST_F(AppendixMenuTest, StartsTheFirstScreenWithTheCommonImageAndSwitchesInOneFrame) {
    Open(1);
    EXPECT_NE(work->res.video, nullptr);
    ASSERT_TRUE(IsTaskAlive(work->screenTask));
    CTWork_AppendixRm* recollection = nullptr;
    EXPECT_EQ(CastTaskWork<CTWork_AppendixRm>(work->screenTask, &recollection), S_OK);
    EXPECT_EQ(work->screenTask->GetParent(), menu);
    EXPECT_EQ(menu->GetStep(), &AppendixMenuIdle);

    // After the request the old screen is still in place: only the menu's step and selection have
    // changed. The swap happens in the next Frame, after which old must not be used.
    CTaskInfo* old = work->screenTask;
    EXPECT_EQ(RequestScreenSwitch(old, 2), 0);
    EXPECT_EQ(menu->GetStep(), &AppendixMenuSwitch);
    EXPECT_EQ(work->selection, 2u);
    Frame();
    // The next screen runs after this one frame (the old one is released with it).
    ASSERT_TRUE(IsTaskAlive(work->screenTask));
    CTWork_AppendixBgm* room = nullptr;
    EXPECT_EQ(CastTaskWork<CTWork_AppendixBgm>(work->screenTask, &room), S_OK) << "the music room";
    EXPECT_EQ(menu->GetStep(), &AppendixMenuIdle);
    EXPECT_EQ(GetTaskExitError().code, 0u);
}

// Two kinds of refusal are told apart: a request from anyone but the running screen gives 0 and
// does nothing, while an impossible screen number from the running screen gives a negative result.
TEST_F(AppendixMenuTest, OnlyItsRunningScreenIsServedAndImpossibleScreensAreRefused) {
    Open(2);
    CTaskInfo* screen = work->screenTask;
    CTaskInfo* stranger = CreateTask(SOURCE_POS, nullptr, "stranger");
    ASSERT_NE(stranger, nullptr);
    stranger->SetStep(IdleStep, nullptr);
    // The stranger is linked under the menu just like a screen, which shows that being its child
    // is not enough to be served.
    LinkTask(menu, stranger, 1);
    for (DWORD code : {0u, 1u, 2u}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(Ask(stranger, code, 1), 0);
        EXPECT_EQ(Ask(nullptr, code, 1), 0);
    }
    EXPECT_EQ(menu->SendMessage(TASKMSG_REQUEST, 0), 0);
    EXPECT_EQ(menu->SendMessage(TASKMSG_SHOWN, 1), 0);
    EXPECT_EQ(work->fadeTask, nullptr);
    EXPECT_EQ(menu->GetStep(), &AppendixMenuIdle);

    // 5 is left out because it is the request to leave the menu, used in the cross-fade test.
    for (DWORD value : {3u, 4u, 6u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(value);
        EXPECT_LT(Ask(screen, 0, value), 0);
        EXPECT_EQ(menu->GetStep(), &AppendixMenuIdle);
        EXPECT_EQ(work->selection, 2u);
    }
    // One more frame shows that no refused request was kept and carried out later.
    Frame();
    EXPECT_EQ(work->screenTask, screen);
    EXPECT_TRUE(IsTaskAlive(screen));
    EXPECT_EQ(GetTaskExitError().code, 0u);
    EXPECT_EQ(CreateAppendixMenuTask(nullptr, controller.GetRoot(), 3), E_INVALIDARG);
}

TEST_F(AppendixMenuTest, CrossFadeOnlyWithInterfaceAnimationAndLeavingWaitsForIt) {
    Open(1);
    // With animation off the request still succeeds, but no fade task is made, so a caller cannot
    // tell from the result whether a fade runs.
    GetGameSystemInf()->SetInterfaceAnimation(false);
    EXPECT_EQ(RequestCrossFade(work->screenTask), 0);
    EXPECT_EQ(work->fadeTask, nullptr);
    EXPECT_EQ(IsCrossFadeRunning(work->screenTask), 0);

    GetGameSystemInf()->SetInterfaceAnimation(true);
    EXPECT_EQ(RequestCrossFade(work->screenTask), 0);
    ASSERT_NE(work->fadeTask, nullptr);
    EXPECT_EQ(work->fadeTask->GetParent(), menu);
    EXPECT_EQ(IsCrossFadeRunning(work->screenTask), 1);

    // Back: the menu hides at once and stops once the 500 ms fade has ended.
    EXPECT_EQ(RequestScreenSwitch(work->screenTask, 5), 0);
    // One frame is enough for the screen to go. The menu itself stays, since the fade task is its
    // child and still has to finish.
    Frame();
    EXPECT_EQ(work->screenTask, nullptr);
    EXPECT_EQ(menu->GetStep(), &AppendixMenuLeave);
    EXPECT_FALSE(menu->IsVisible());
    // The limit of 100 frames turns a menu that never stops into a failed check instead of an
    // endless loop.
    int frames = 0;
    while (IsTaskAlive(menu) && frames < 100) {
        const bool fading = IsTaskAlive(work->fadeTask);
        Frame(0, 50);
        ++frames;
        if (fading) {
            EXPECT_TRUE(IsTaskAlive(menu) || !IsTaskAlive(work->fadeTask));
        }
    }
    EXPECT_FALSE(IsTaskAlive(menu));
    // 500 ms at 50 ms a frame is 10 frames; the range from 9 to 13 leaves room for the frames in
    // which the fade starts and the menu is released.
    EXPECT_GE(frames, 9) << "about 500 ms of fade at 50 ms a frame";
    EXPECT_LE(frames, 13);
    EXPECT_EQ(GetTaskExitError().code, 0u);
}

}  // namespace
