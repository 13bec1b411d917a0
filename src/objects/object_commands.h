// The scenario's object commands: create, change, animate, wait for and remove scene objects of
// the global manager, and the object-type helpers the adventure part's own handlers use. A
// command names an object by type (0 native, 1 bg, 2 bustup, 3 filter, 4 environment) and local
// id; local id 0 means every object of the type.
#pragma once

#include "data/scenario_task.h"
#include "objects/keyframe_motion_module.h"
#include "objects/object_manager.h"

namespace AdvObject {

constexpr DWORD kNoObjectId = 0xFFFFFFFF;
constexpr DWORD kMotionSlots = 10;
constexpr DWORD kMotionModuleBase = 10;  // motion m lives at module id m + 10

DWORD MakeObjectId(DWORD type, DWORD localId);
bool GetObjectIdRange(DWORD type, DWORD* first, DWORD* end);
const char* GetObjectTypeName(DWORD type);
DWORD GetObjectTypeFlags(BYTE type, BYTE defaultType);
DWORD GetObjectDrawPriority(BYTE type, BYTE defaultType);
DWORD GetHorizontalOriginFlag(BYTE mode);
DWORD GetVerticalOriginFlag(BYTE mode);

bool DeleteBgObjects(CManager* manager);
bool DeleteBgObject(CManager* manager, DWORD bgId);
// mode 0: background bank image value; 1: a screen-sized colour plane of colour value;
// 2: a blank rectangle of width value & 0xFFFF and height value >> 16.
HRESULT CreateBgObject(CManager* manager, DWORD bgId, BYTE bandType, DWORD priority, DWORD mode,
                       DWORD value);

// Motion id 0 stops every motion of the object; options with bit 31 are control orders
// (1 remove the motion); otherwise a key-frame motion of the frames is attached and started.
HRESULT SetObjectMotion(CManager* manager, CObject* object, DWORD motionId, DWORD options,
                        WORD frameCount, const KeyFrame* frames);

// Wait works of commands 145 and 150.
class CSelaWork_ObjectImageLoadWait final : public IScriptCommandWork {
public:
    const char* GetName() override { return "CSelaWork_ObjectImageLoadWait"; }
    BYTE type = 0;
    DWORD localId = 0;
    BYTE wait = 0;
};

class CSelaWork_ObjectMoveWait final : public IScriptCommandWork {
public:
    const char* GetName() override { return "CSelaWork_ObjectMoveWait"; }
    DWORD globalId = 0;
    DWORD moduleId = 0;
    BYTE clickable = 0;
};

HRESULT ObjectCreate(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ObjectDelete(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ObjectShow(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ObjectOrigin(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ObjectOriginOffset(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ObjectMove(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ObjectScale(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ObjectRotate(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ObjectOpacity(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ObjectColor(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ObjectBlend(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ObjectImage(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ObjectPattern(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ObjectImageLoadWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ObjectImageLoadWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ObjectMotionMove(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ObjectMotionFade(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ObjectMoveWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ObjectMoveWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ObjectDrawMode(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ObjectMotionTransform(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT ObjectMosaicClear(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

// Puts the handlers into their slots (132-145, 148-150, 380, 381, 407) of a command table of
// count slots; the other slots are left as they are.
void FillObjectCommandSlots(ScriptCommandHandler* table, DWORD count);

}  // namespace AdvObject
