// The scenario's background commands: the whole background from a base and an overlay image, one
// background as an image, one background as a colour plane. Backgrounds are the scene's "bg"
// objects 1..10; shown images count as seen pictures.
#pragma once

#include "data/scenario_task.h"

namespace AdvPart {

// Pictures below this index are unlocked as seen when a command asks for it.
constexpr DWORD kUnlockableCgCount = 904;

// bgNo 0 deletes every background, image 0 deletes background bgNo; otherwise background bgNo
// shows image number image (1-based).
HRESULT SetBgImage(CTaskInfo* task, DWORD bgNo, BYTE type, DWORD priority, DWORD image,
                   bool unlock);
HRESULT ShowBgImage(CTaskInfo* task, DWORD bgNo, DWORD image, DWORD priority, bool unlock,
                    bool wait);

HRESULT Bg(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT BgImage(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT BgColor(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

}  // namespace AdvPart
