// What the script command handlers call on the adventure: the message window, the click-wait
// icon, the interface's visibility and video memory, the tray, the scene's task slots, the 3D
// object, the icon anchors and the sounds held by script variables. A handler finds the work
// through GetAdventure; all of this runs on the main thread inside task steps.
#pragma once

#include "adventure/adventure_work.h"
#include "data/handler_context.h"
#include "platform/kernel/win_types.h"

namespace AdvPart {

// The adventure of a handler's interpreter task (reported and returned on failure).
HRESULT GetAdventure(CTaskInfo* scenarioTask, SAdvCommandContext* context, CTWork_Adventure** out);

// ---- message window (exactly one, index 0) ----
CTaskInfo* GetMessageWindowTask(CTWork_Adventure* adv, INT index);
CTaskInfo* GetCurrentMessageWindowTask(CTWork_Adventure* adv);
HRESULT ResetCurrentWindowIndex(CTWork_Adventure* adv, INT index);
INT GetCurrentWindowIndex(const CTWork_Adventure* adv);
// index 0xFFFFFFFF: every window.
HRESULT ClearMessageWindow(CTWork_Adventure* adv, DWORD index);
HRESULT HideMessageWindow(CTWork_Adventure* adv, bool animate);
HRESULT ShowMessageWindow(CTWork_Adventure* adv, bool animate);
void FinishMessageWindowMotion(CTWork_Adventure* adv);
bool IsMessageWindowMotionRunning(CTWork_Adventure* adv);
void RefreshWindowTexts(CTWork_Adventure* adv);
HRESULT ResetAllMessageText(CTWork_Adventure* adv);
// The plain look of skipped text; turning it on is ignored while the setting is off.
void SetSkipLook(CTWork_Adventure* adv, bool on);
HRESULT CreateAdventureWindows(CTWork_Adventure* adv);

// ---- click-wait icon ----
HRESULT CreateAdventureWaitIcon(CTWork_Adventure* adv);
HRESULT SetWaitState(CTWork_Adventure* adv, DWORD mode);
void SetWaitIconFlag(CTWork_Adventure* adv, bool force);
// The kind the toggles, the skip key and the wait state give (8 hidden; 0 with the force flag).
DWORD ChooseWaitIconKind(const CTWork_Adventure* adv, bool autoToggle, bool skipToggle,
                         bool skipKey);
HRESULT UpdateWaitIcon(CTWork_Adventure* adv, bool autoToggle, bool skipToggle, bool skipKey);
HRESULT PlaceWaitIcon(CTWork_Adventure* adv, INT window, DWORD kind, bool show);
// The same in the window the adventure shows now. No step of the adventure places the icon this
// way (each names its window), so nothing in the programs calls it.
HRESULT PlaceWaitIconInCurrentWindow(CTWork_Adventure* adv, DWORD kind, bool show);

// ---- interface visibility and video memory ----
HRESULT HideInterface(CTWork_Adventure* adv, bool restore);
HRESULT ReleaseVideoResources(CTWork_Adventure* adv, bool hold);
HRESULT RestoreVideoResources(CTWork_Adventure* adv, bool hold);

// ---- tray ----
void RequestTrayShown(CTWork_Adventure* adv);
void HideTray(CTWork_Adventure* adv);
HRESULT StartAutoAdvanceTimer(CTWork_Adventure* adv);
HRESULT GetTrayButton(CTWork_Adventure* adv, DWORD* id, bool keepModes);
HRESULT QueryTrayButton(CTWork_Adventure* adv, bool* pressed);

// ---- task slots and the scene ----
void AbortSceneTasks(CTWork_Adventure* adv);
// Marks the play to start anew from the scenario entry when a save made from now on is loaded,
// and counts the play's progress up by one (to at most 1000).
HRESULT RequestRestartFromEntry(CTaskInfo* scenarioTask);

// ---- 3D object ----
HRESULT CreateWedObject(CTWork_Adventure* adv, DWORD parameter, const char* name);
HRESULT StartWedAnimation(CTWork_Adventure* adv, const char* name, bool flag);
// Forgets the 3D object's sub-animation (while its task runs) and the stored name.
void ClearWedAnimation(CTWork_Adventure* adv);
void DestroyWedObject(CTWork_Adventure* adv);

// ---- anchors on the 1024 x 576 screen ----
HRESULT ScreenAnchor(DWORD flags, POINT* out);
HRESULT WindowAnchor(DWORD flags, CTaskInfo* window, POINT* out);
HRESULT TextEndAnchor(DWORD flags, CTaskInfo* window, POINT* out);

// ---- sounds held by script variables ----
// Takes the sound (may be null) into the entry of variableIndex, replacing an older one; the
// handle to store in the variable comes back in *handle.
HRESULT HoldVariableSound(CTWork_Adventure* adv, DWORD variableIndex, DWORD soundNumber,
                          std::unique_ptr<COV> sound, DWORD* handle);
// The entry a handle names; null (reported) for a handle that names no live entry.
SoundHandleEntry* FindSoundHandle(CTWork_Adventure* adv, DWORD handle);
// Stops and closes the sound of a variable and removes its entry; false when none.
bool DropVariableSound(CTWork_Adventure* adv, DWORD variableIndex);

}  // namespace AdvPart
