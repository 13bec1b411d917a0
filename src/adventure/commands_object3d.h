// The scenario's 3D-object commands: one 3D object in the adventure scene (a model with its scene,
// camera and key-frame sub-animation), created, shown, moved through its camera, animated and
// deleted by the script. The adventure work keeps what a saved game needs to make it again.
#pragma once

#include "data/scenario_task.h"

namespace AdvPart {

constexpr DWORD kObject3DPriorityLimit = 0xFFFFFF;
constexpr DWORD kObject3DTypeLimit = 4;

// The wait of Object3DSubAnimWait: whether a click or the skip key ends the sub-animation.
class CSelaWork_Object3DSubAnimWait : public IScriptCommandWork {
public:
    explicit CSelaWork_Object3DSubAnimWait(bool skippableIn) : skippable(skippableIn) {}
    const char* GetName() override { return "CSelaWork_Object3DSubAnimWait"; }

    bool skippable = false;
};

HRESULT Object3DCreate(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT Object3DWaitLoad(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT Object3DShow(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT Object3DDelete(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT Object3DCameraPosition(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT Object3DCameraTarget(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT Object3DCameraFov(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT Object3DSubAnimStart(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT Object3DSubAnimWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
// 163 and 164: fetch the context and continue.
HRESULT Object3DNoOp(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT Object3DSubAnimStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

}  // namespace AdvPart
