// The adventure as the whole program runs it: look-ups of the adventure part under the root task,
// and the hand-over that begins a game once the initial task has let go of the root.
#pragma once

#include "adventure/adventure_part.h"
#include "adventure/adventure_task.h"
#include "adventure/adventure_work.h"
#include "app/app_state.h"
#include "app/initial_task.h"
#include "core/frame_timer.h"
#include "core/part_boot.h"
#include "core/system_info.h"
#include "core/task_controller.h"
#include "data/application_title.h"
#include "games/battle_task.h"

namespace frame_test {

inline CTaskInfo* ProgramRoot() {
    return GetTaskController()->GetRoot();
}

// The adventure part's work when the root runs that part, else null.
inline CTWork_AdvPart* ProgramAdvPart() {
    CTaskInfo* root = ProgramRoot();
    return root != nullptr ? dynamic_cast<CTWork_AdvPart*>(root->GetWork()) : nullptr;
}

// The adventure work under the part, playing or not, else null.
inline AdvPart::CTWork_Adventure* ProgramAdventure() {
    CTWork_AdvPart* part = ProgramAdvPart();
    if (part == nullptr || part->adventureTask == nullptr) return nullptr;
    return dynamic_cast<AdvPart::CTWork_Adventure*>(part->adventureTask->GetWork());
}

// The adventure work while it plays (not suspended for another part), else null.
inline AdvPart::CTWork_Adventure* PlayingAdventure() {
    AdvPart::CTWork_Adventure* adv = ProgramAdventure();
    return adv != nullptr && adv->task->GetStep() == &AdvPart::AdventurePlayStep ? adv : nullptr;
}

inline bool AdventurePlaying() {
    return PlayingAdventure() != nullptr;
}

// Called each frame from the program's start: once the initial task has run and let go of the
// root, begins the adventure from slot `slot` (0: a new game) and returns true. The startup trace
// is emptied then, so that it holds what the hand-over starts.
inline bool BeginAdventureAtHandOver(bool* initialRan, DWORD slot) {
    CTaskInfo* root = ProgramRoot();
    *initialRan |= dynamic_cast<CTWork_Initial*>(root->GetWork()) != nullptr;
    if (!*initialRan || root->GetWork() != nullptr) return false;
    AdvStartSlot = slot;
    SetApplicationTitleId(1);
    TakeStartupTrace();
    root->SetStep(&InitialBeginAdventure, nullptr);
    return true;
}

// Called each frame of a test that loses the story's battles by waiting: while one runs, the skip a
// click or the skip key left behind is cleared and frames are 100 ms, so that its time runs out
// (skipped frames run unpaced and a battle would never end); after it, frames are paced as
// before. Returns whether a battle runs.
inline bool WaitOutBattle(AdvPart::CTWork_Adventure* adv) {
    const bool inBattle = adv != nullptr && GetBattle(adv->sceneEffectTask) != nullptr;
    if (inBattle) SetSkipFlag(0);
    SetFrameTimeOverride(inBattle ? 100 : 0);
    return inBattle;
}

}  // namespace frame_test
