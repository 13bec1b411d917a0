// The scenario's stand-up commands: place, replace, move and remove up to ten stand-ups at once,
// at once or under a cross-fade of the whole screen; remove them all; put an object that shows a
// stand-up picture into placement by the picture's origin; store the stand-up scene value.
#pragma once

#include "data/scenario_task.h"
#include "objects/object.h"

namespace AdvPart {

constexpr DWORD kBustupBuffers = 100;
constexpr DWORD kBustupRecordsMax = 10;
constexpr DWORD kBustupImageMax = 1024;  // pixels, either side
constexpr DWORD kBustupFadeLimit = 30000;
constexpr DWORD kBustupFadePriority = 0x17002710;
constexpr DWORD kBustupImageBase = 20000000;

constexpr DWORD kBustupShow = 0x1;
constexpr DWORD kBustupKeepLook = 0x4;

struct BustupRecord {
    DWORD flags = 0;
    DWORD bufferNo = 0;
    DWORD image = 0;  // after the checks: the 0-based picture index
    DWORD priority = 0;
    LONG x = 0;
    LONG y = 0;
    BYTE created = 0;
    BYTE keep = 0;
    BYTE deferred = 0;
};

class CSelaWork_Bustup final : public IScriptCommandWork {
public:
    const char* GetName() override { return "CSelaWork_Bustup"; }
    DWORD argumentCount = 0;
    BustupRecord records[kBustupRecordsMax];
    DWORD count = 0;
    DWORD fadeMs = 0;
};

// Fills out from the command entry under the accessor's cursor and its arguments: the value word
// n (at most 10) and the argument count A = 6n + 1 are checked before anything is read (E_FAIL);
// a fade above 30000 ms is reported and cut to it. The records are taken as given (the handler
// checks buffers and pictures).
HRESULT ReadBustupArguments(CParamAccess3* access, CSelaWork_Bustup* out);

// The look a stand-up starts with: no modules, blend 0, opacity 255, white, 100 %, no offset,
// placed by the picture's origin.
void ResetBustupLook(AdvObject::CObject* object);

HRESULT ObjectBustupMode(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT Bustup(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT BustupClear(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT BustupSceneMode(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

// The 4-bit scene value of two arguments: 0..2 in the low bits, 0..2 times 4 above; 3 or more
// gives 0.
DWORD BustupSceneValue(DWORD first, DWORD second);

}  // namespace AdvPart
