// The scenario's scene, save and configuration commands: the scene title and its stack, the scene
// value, a configuration query, recollection unlocks, the replay queries and the end of the
// adventure, restore points and clear flags, the save questions and the staff roll.
#pragma once

#include "data/scenario_task.h"

namespace AdvPart {

constexpr DWORD kRestorePointSlot = 3000;
// Characters of a restore-point label (the store holds one more for the terminating zero).
constexpr DWORD kRestorePointChars = 128;
constexpr DWORD kRecollectionScenes = 26;
// The clear-data save question is asked whatever the confirmation settings say.
constexpr DWORD kClearSaveConfirmKind = 20;

HRESULT SetSceneTitle(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT PushSceneTitle(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT PopSceneTitle(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ClearSceneTitleStack(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT SetSceneValue(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT GetConfig(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT StaffRoll(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
// Asks whether to save the finished play ("クリアデータ", loaded later as a new game from the
// scenario's entry) and opens the save screen on yes; the script goes on after the question.
HRESULT ClearSavePrompt(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
// Opens the save screen in the next frame, the tray's auto and skip modes switched off.
HRESULT SaveScreen(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT UnlockScene(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT EndReplay(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT IsReplay(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT EndAdventure(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT SetRestorePoint(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT SetClearFlag(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

}  // namespace AdvPart
