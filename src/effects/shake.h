// Two short whole-screen effects: the surprise (enlarged, increasingly transparent echoes of the
// screen thrown out from the centre and back in a sine-shaped swell, with an optional coloured
// flash following the same swell) and the shake (a copy of the screen moved back and forth along
// a straight line with a triangle or sine wave, for a number of half swings or endlessly,
// optionally dying away; its parameters are saved in the "SHAK" chunk).
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "platform/kernel/win_types.h"

class CVTexture;
class IRFile;
class IRWFile;

struct SurpriseParams {
    DWORD duration;      // ms, 1..32767
    float stepX, stepY;  // scale step of the echoes at full swell
    DWORD echoAlpha;     // opacity of the nearest echo
    DWORD echoBlend;     // blend index of the echoes
    DWORD echoCount;     // at most 16
    DWORD flashRgb;
    DWORD flashStrength;  // 0 = no flash
    DWORD flashBlend;
};

class CTaskWork_Surprise : public ITaskWork {
public:
    const char* GetName() override { return "CTaskWork_Surprise"; }

    void Update(CTaskInfo* task, DWORD dt);
    // Opacity of echo layer i (the last one is 0).
    WORD LayerAlpha(DWORD i) const {
        return static_cast<WORD>(echoAlpha - ((i + 1) * echoAlpha) / layers);
    }

    DWORD remaining = 1;
    DWORD duration = 1;
    float stepX = 0.0f, stepY = 0.0f;
    DWORD echoAlpha = 0;
    DWORD echoBlend = 0;
    DWORD layers = 1;
    DWORD flashRgb = 0, flashStrength = 0, flashBlend = 0;
    INT intensity = 0;
    float curStepX = 0.0f, curStepY = 0.0f;
    CVTexture* texture = nullptr;
};

HRESULT CreateSurpriseTask(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                           DWORD drawPriority, SurpriseParams params);

struct ShakeParams {
    INT amplitudeX;
    INT amplitudeY;
    DWORD period;      // ms for a whole swing
    DWORD halfSwings;  // 0 = endless
    DWORD wave;        // 0 triangle, 1 sine
    BYTE decay;        // the swing dies away over the half swings
};

class CTaskWork_Shake : public ITaskWork {
public:
    const char* GetName() override { return "CTaskWork_Shake"; }

    HRESULT Init(CTaskInfo* task, CVTexture* texture, INT amplitudeX, INT amplitudeY, DWORD period,
                 DWORD halfSwings, DWORD wave, bool decay, bool optional);
    void Update(DWORD dt);

    INT offsetX = 0, offsetY = 0;
    DWORD count = 0;
    DWORD t = 0;
    DWORD wave = 0;
    DWORD halfSwings = 0;
    DWORD halfPeriod = 1;
    INT amplitudeX = 0, amplitudeY = 0;
    bool decay = false;
    bool optional = false;
    DWORD peakMarks = 0;
    CTaskInfo* task = nullptr;
    CVTexture* texture = nullptr;
};

HRESULT CreateShakeTask(CTaskInfo** slot, CTaskInfo* parent, const ShakeParams* p,
                        DWORD movePriority, DWORD drawPriority, bool optional);
// Turns an endless shake into one that dies away over halfSwings half swings and ends.
HRESULT SetShakeHalfSwings(CTaskInfo* task, DWORD halfSwings);
// The "SHAK" chunk, 27 bytes.
HRESULT SaveShakeParams(IRWFile* file, const ShakeParams* p);
HRESULT LoadShakeParams(IRFile* file, ShakeParams* p);
