// The adventure inside the whole program, headless, on the virtual clock: the hand-over of the
// initial task, the adventure part and task, their start-up chain, saves and loads of slots,
// the roll-back of a changed scenario and the leave.
#include <functional>

#include "adventure/adventure_part.h"
#include "adventure/adventure_services.h"
#include "adventure/adventure_task.h"
#include "adventure/part_boot.h"
#include "app/app_state.h"
#include "app/initial_task.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "data/save_container.h"
#include "frame_fixture.h"
#include "frontend/logo_part.h"
#include "objects/object_manager.h"
#include "save/slot_operations.h"
#include "ui/ui_control.h"

namespace frame_test {
namespace {

using AdvPart::CTWork_Adventure;

CTaskInfo* Root() {
    return GetTaskController()->GetRoot();
}

CTWork_AdvPart* Part() {
    CTWork_AdvPart* part = nullptr;
    CTaskInfo* root = Root();
    if (root == nullptr || root->GetWork() == nullptr) return nullptr;
    part = dynamic_cast<CTWork_AdvPart*>(root->GetWork());
    return part;
}

CTWork_Adventure* Adventure() {
    CTWork_AdvPart* part = Part();
    if (part == nullptr || part->adventureTask == nullptr) return nullptr;
    return dynamic_cast<CTWork_Adventure*>(part->adventureTask->GetWork());
}

bool Playing() {
    CTWork_Adventure* adv = Adventure();
    return adv != nullptr && adv->task->GetStep() == &AdvPart::AdventurePlayStep;
}

class AdventureProgram : public FrameProgram {
protected:
    void TearDown() override {
        if (HasFailure())
            for (const LogLine& line : ReadLogFile(LogPath())) std::fprintf(stderr, "log: %s\n", line.text.c_str());
        FrameProgram::TearDown();
    }

    // Runs the program; once the logo part runs, the adventure is begun with slot `slot`;
    // `onFrame` then sees every frame (numbered from the hand-over) until it returns false,
    // which closes the window.
    void Play(DWORD slot, const std::function<bool(int)>& onFrame) {
        int begun = 0;
        Run({}, [&](int) {
            if (begun == 0) {
                if (!HasLogoPartStarted()) return;
                AdvStartSlot = slot;
                SetApplicationTitleId(1);
                TakeStartupTrace();
                Root()->SetStep(&InitialBeginAdventure, nullptr);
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

TEST_F(AdventureProgram, NewGameClearsThePlayStateRunsTheStartUpChainAndPlaysThePrologue) {
    std::vector<std::string> trace;
    int playFrame = 0;
    bool busyDuringChain = false, rootDisabledDuringChain = false;
    bool trayShown = false, rootEnabled = false, autoSaved = false;
    DWORD objects = 0;
    Play(0, [&](int frame) {
        for (std::string& step : TakeStartupTrace()) trace.push_back(std::move(step));
        CTWork_Adventure* adv = Adventure();
        if (adv != nullptr && !Playing()) {
            busyDuringChain |= adv->busy != 0;
            rootDisabledDuringChain |= g_UiControl.GetRootItem()->IsDisabled();
        }
        if (!Playing()) return frame < 600;
        if (playFrame == 0) {
            playFrame = frame;
            trayShown = adv->trayTask != nullptr && adv->trayTask->IsVisible();
            rootEnabled = !g_UiControl.GetRootItem()->IsDisabled();
            autoSaved = GetSlotAttributes(101) != INVALID_FILE_ATTRIBUTES;
            EXPECT_EQ(adv->busy, 0);
            EXPECT_EQ(adv->loading, 0);
        }
        objects = g_ObjectManager.GetObjectCount();
        return frame < playFrame + 30;
    });
    EXPECT_TRUE(InOrder(trace, {"InitialBeginAdventure", "ClearAutoSaveRing", "ResetPlayState", "ClearTextHistory",
                                "DestroyObjects", "ResetSounds", "ClearAdvTextInfoPack", "InitialSaveDataNew",
                                "InitialToAdventure"}));
    EXPECT_FALSE(Contains(trace, "InitialSaveDataRestore"));
    ASSERT_GT(playFrame, 0) << "the start-up chain never reached play";
    EXPECT_TRUE(busyDuringChain);
    EXPECT_TRUE(rootDisabledDuringChain);
    EXPECT_TRUE(trayShown);
    EXPECT_TRUE(rootEnabled);
    EXPECT_TRUE(autoSaved);
    EXPECT_EQ(objects, 2u);  // the prologue's background and stand-up
}

}  // namespace
}  // namespace frame_test
