// The adventure task: plays the scenario. Created under the adventure part for a new or loaded
// game, or under a recollection or extras screen for the replay of one scene. It starts the
// interpreter with the command table, runs the start-up chain that rebuilds a loaded scene,
// checks a loaded save against a changed scenario (and rolls it back to its restore point),
// suspends itself while a sub-part runs as the root, and leaves to the title with a fade.
#pragma once

#include "adventure/adventure_work.h"
#include "core/task_info.h"
#include "platform/kernel/win_types.h"

namespace AdvPart {

constexpr DWORD ADVENTURE_TRAY_MOVE_PRIORITY = 10110;
constexpr DWORD ADVENTURE_TRAY_DRAW_PRIORITY = 0x17002774;
constexpr DWORD ADVENTURE_FADE_DRAW_PRIORITY = 0x17003000;

// Slot rules: 3000 is the restore point of slots 1..103, 4000 that of the quick slot 2000.
DWORD RestoreSlotOf(DWORD slot);
bool IsRestoreSlot(DWORD slot);
bool HasRestoreSlot(DWORD slot);

// The scene a replay plays: the scenario file and the label to start at.
struct ReplayDescriptor {
    const char* file;
    const char* label;
};

// Creates the task in slot under parent and runs InitAdventure. savedState: a save file placed
// at the adventure's chunks, or null/INVALID_HANDLE_VALUE for none.
HRESULT CreateAdventureTask(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                            HANDLE savedState, const ReplayDescriptor* replay);
HRESULT InitAdventure(CTaskInfo* task, HANDLE savedState, const ReplayDescriptor* replay);
// The save screen's request: the adventure state into file.
HRESULT SaveAdventure(CTaskInfo* adventureTask, HANDLE file);

// The sub-part start (bootObject set by the caller) and the leave to the title.
void RequestSubPartBoot(CTWork_Adventure* adv);
void RequestReturnToTitle(CTWork_Adventure* adv);

HRESULT BuildSceneObjects(CTWork_Adventure* adv, DWORD mode);
HRESULT CreateAdventureTray(CTWork_Adventure* adv);
void ReleaseScene(CTWork_Adventure* adv);
HRESULT RebuildScene(CTWork_Adventure* adv);
// The two forms the event commands rebuild the scene with (event_commands.h); like those commands,
// nothing in the programs reaches them while no number of the command table carries the events.
HRESULT RebuildSceneAndShowTray(CTWork_Adventure* adv);
HRESULT RebuildSceneFromTable(CTWork_Adventure* adv);
void ClearSceneState(CTWork_Adventure* adv);

TaskMsgResult AdventureMessageProc(CTaskInfo* task, UINT message, TaskMsgParam param);
DWORD AdventureScenarioEvent(ITaskWork* context);

// The steps (exposed for the tests' traces).
TaskResult* RestartAtRestorePointStep(TaskResult* out, CTaskInfo* task);
TaskResult* StartupTrayStep(TaskResult* out, CTaskInfo* task);
TaskResult* StartupSoundsStep(TaskResult* out, CTaskInfo* task);
TaskResult* StartupSceneStep(TaskResult* out, CTaskInfo* task);
TaskResult* StartupWaitStep(TaskResult* out, CTaskInfo* task);
TaskResult* StartupFadeStep(TaskResult* out, CTaskInfo* task);
TaskResult* StartupEndStep(TaskResult* out, CTaskInfo* task);
TaskResult* AdventurePlayStep(TaskResult* out, CTaskInfo* task);

}  // namespace AdvPart
