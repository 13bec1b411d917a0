// Script commands of the adventure inside the whole program, headless, on the virtual clock: the
// suspend example steps aside and the adventure plays on at the next command; the 3D object
// and its sub-animation come back from a saved game.
#include <SDL_scancode.h>

#include <functional>

#include "adventure/adventure_part.h"
#include "adventure/adventure_services.h"
#include "adventure/adventure_task.h"
#include "adventure/commands_suspend.h"
#include "adventure/game_command_runner.h"
#include "app/initial_task.h"
#include "core/part_boot.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "data/application_title.h"
#include "frame_fixture.h"
#include "objects/object_manager.h"
#include "save/slot_operations.h"
#include "scene3d/adv_wed_object.h"

namespace frame_test {
namespace {

using AdvPart::CTWork_Adventure;

CTaskInfo* RootTask() {
    return GetTaskController()->GetRoot();
}

CTWork_Adventure* RunningAdventure() {
    CTaskInfo* root = RootTask();
    auto* part = root != nullptr ? dynamic_cast<CTWork_AdvPart*>(root->GetWork()) : nullptr;
    if (part == nullptr || part->adventureTask == nullptr) return nullptr;
    return dynamic_cast<CTWork_Adventure*>(part->adventureTask->GetWork());
}

bool InPlay() {
    CTWork_Adventure* adv = RunningAdventure();
    return adv != nullptr && adv->task->GetStep() == &AdvPart::AdventurePlayStep;
}

class AdventureCommandsProgram : public FrameProgram {
protected:
    void TearDown() override {
        if (HasFailure())
            for (const LogLine& line : ReadLogFile(LogPath())) std::fprintf(stderr, "log: %s\n", line.text.c_str());
        FrameProgram::TearDown();
    }

    // Runs the program into a new game; onFrame then sees every frame until it returns false.
    void Play(DWORD slot, const std::function<bool(int)>& onFrame) {
        int begun = 0;
        bool initialRan = false;
        Run({}, [&](int) {
            if (begun == 0) {
                initialRan |= dynamic_cast<CTWork_Initial*>(RootTask()->GetWork()) != nullptr;
                if (!initialRan || RootTask()->GetWork() != nullptr) return;
                AdvStartSlot = slot;
                SetApplicationTitleId(1);
                RootTask()->SetStep(&InitialBeginAdventure, nullptr);
                begun = 1;
                return;
            }
            if (begun < 0) return;
            if (!onFrame(begun++) || begun > 3000) {
                begun = -1;
                hl::Close(g_MainWindow);
            }
        });
    }
};

TEST_F(AdventureCommandsProgram, SuspendStepsAsideUntilAClickOrEnterAndTheScriptGoesOn) {
    int phase = 0, playFrame = 0, suspendedAt = 0, resumedAt = 0;
    bool windowBack = false, movedOn = false;
    CTaskInfo* suspendRoot = nullptr;
    bool clickedDuringFadeIn = false, stillWaitingAfterClick = false;
    Play(0, [&](int frame) {
        CTWork_Adventure* adv = RunningAdventure();
        switch (phase) {
        case 0:  // the scene settles
            if (!InPlay()) return true;
            if (playFrame == 0) playFrame = frame;
            if (frame < playFrame + 10) return true;
            {
                CTWork_Scenario* script = nullptr;
                EXPECT_EQ(CastTaskWork(adv->scenarioTask, &script), S_OK);
                BYTE continueNow = 0;
                EXPECT_EQ(AdvPart::SuspendAdventureExample(adv->scenarioTask, script, &continueNow), S_OK);
                EXPECT_EQ(script->GetCommandStep(), &AdvPart::WaitAdventureResumed);
            }
            suspendedAt = frame;
            phase = 1;
            return true;
        case 1:  // the adventure fades out; the suspend part becomes the root
            if (adv != nullptr) return frame < suspendedAt + 200;
            suspendRoot = RootTask();
            // A click during its fade in is ignored.
            hl::MouseMove(500, 300, g_MainWindow);
            hl::MouseButton(1, true, g_MainWindow);
            clickedDuringFadeIn = true;
            phase = 2;
            return true;
        case 2:
            hl::MouseButton(1, false, g_MainWindow);
            phase = 3;
            return true;
        case 3: {  // after its fade in it waits
            auto* work = dynamic_cast<AdvPart::TWork_CSuspendAdventure*>(suspendRoot->GetWork());
            if (work == nullptr || work->fadeTask != nullptr) return frame < suspendedAt + 400;
            stillWaitingAfterClick = suspendRoot->GetStep() == &AdvPart::SuspendWaitKeyStep;
            hl::KeyPress(SDL_SCANCODE_RETURN);
            phase = 4;
            return true;
        }
        case 4:  // Enter: it fades out and ends; the adventure comes back
            if (!InPlay()) return frame < suspendedAt + 600;
            if (resumedAt == 0) {
                resumedAt = frame;
                windowBack = adv->windowTasks[0] != nullptr && adv->trayTask != nullptr;
                return true;
            }
            {
                CTWork_Scenario* script = nullptr;
                EXPECT_EQ(CastTaskWork(adv->scenarioTask, &script), S_OK);
                movedOn = script->GetCommandStep() != &AdvPart::WaitAdventureResumed;
            }
            phase = 5;
            return false;
        }
        return false;
    });
    ASSERT_EQ(phase, 5) << "stopped in phase " << phase;
    EXPECT_TRUE(clickedDuringFadeIn);
    EXPECT_TRUE(stillWaitingAfterClick) << "the click during the fade in was not taken";
    EXPECT_GE(resumedAt - suspendedAt, 2 * 800 / 16) << "two fades of 800 ms";
    // The adventure's own parts are made again and the script goes on after the command; the
    // scene objects were released when the adventure stepped aside.
    EXPECT_TRUE(windowBack);
    EXPECT_TRUE(movedOn);
}

TEST_F(AdventureCommandsProgram, TheObjectAndItsSubAnimationComeBackFromASave) {
    int phase = 0, loadFrame = 0;
    bool loadedVisible = false, loadedPlaying = false, loadedLoop = false;
    std::string loadedName, loadedAnimation;
    DWORD loadedPriority = 0;
    Play(0, [&](int frame) {
        CTWork_Adventure* adv = RunningAdventure();
        if (!InPlay()) return frame < 2500;
        if (phase == 0) {
            // What Object3DCreate 0 7 "room" 1, Object3DShow 1 and Object3DSubAnimStart "room" 1
            // leave behind.
            EXPECT_EQ(AdvPart::CreateWedObject(adv, 0x2000007, "room"), S_OK);
            phase = 1;
            return true;
        }
        if (phase == 1) {
            if (IsAdvWedObjectLoading(adv->wedObjectTask) != 0) return true;
            adv->wedObject.visible = 1;
            EXPECT_EQ(SetAdvWedObjectVisible(adv->wedObjectTask, true), S_OK);
            EXPECT_EQ(AdvPart::StartWedAnimation(adv, "room", true), S_OK);
            phase = 2;
            return true;
        }
        if (phase == 2) {
            EXPECT_EQ(SaveToSlot(5), S_OK);
            AdvPart::DestroyWedObject(adv);
            TaskRequestRecord record{adv->task, 0, 5};
            RootTask()->SendMessage(TASKMSG_REQUEST, reinterpret_cast<TaskMsgParam>(&record));
            phase = 3;
            return true;
        }
        if (phase == 3) {
            phase = 4;
            loadFrame = frame;
            if (adv->wedObjectTask != nullptr) {
                loadedVisible = adv->wedObjectTask->IsVisible();
                loadedPlaying = IsAdvWedObjectSubAnimationPlaying(adv->wedObjectTask);
                loadedLoop = IsAdvWedObjectSubAnimationLoop(adv->wedObjectTask);
                loadedPriority = adv->wedObjectTask->GetDrawPriority();
            }
            loadedName = adv->wedObject.name;
            loadedAnimation = adv->wedObject.animation;
        }
        return frame < loadFrame + 5;
    });
    ASSERT_EQ(phase, 4) << "the load never reached play";
    EXPECT_EQ(loadedName, "room");
    EXPECT_EQ(loadedAnimation, "room");
    EXPECT_TRUE(loadedVisible);
    EXPECT_TRUE(loadedPlaying);
    EXPECT_TRUE(loadedLoop);
    EXPECT_EQ(loadedPriority, 0x2000007u);
}

}  // namespace
}  // namespace frame_test
