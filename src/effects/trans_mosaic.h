// Transitions in place: the mosaic (the old screen coarsened into ever larger blocks up to half
// time, then the new scene resolved from equally large blocks), the dissolve (the new screen added
// onto the old one, then the old one taken away additively) and the cross-fade (the old screen
// faded out over the new scene).
#pragma once

#include "effects/trans_manager.h"

class CTWork_Trans_Mosaic : public CTWork_TransitionBase {
public:
    void Update(CTaskInfo* task, DWORD dt);

    DWORD duration = 10;
    DWORD elapsed = 0;
    DWORD half = 5;
    DWORD maxBlock = 100;
    INT block = 1;
};

class CTWork_Trans_Dissolve : public CTWork_TransitionBase {
public:
    void Update(CTaskInfo* task, DWORD dt);

    DWORD duration = 1;
    DWORD elapsed = 0;
    DWORD level = 0;
    DWORD half = 0;
    bool firstHalf = true;
};

class CTWork_Trans_CrossFade : public CTWork_TransitionBase {
public:
    void Update(CTaskInfo* task, DWORD dt);

    DWORD level = 0;
    DWORD duration = 1;
    DWORD elapsed = 0;
};

HRESULT CreateTransMosaicTask(CTaskInfo** slot, CTaskInfo* parent, DWORD durationMs,
                              DWORD drawPriority);
HRESULT CreateTransDissolveTask(CTaskInfo** slot, CTaskInfo* parent, DWORD durationMs,
                                DWORD drawPriority);
HRESULT CreateTransCrossFadeTask(CTaskInfo** slot, CTaskInfo* parent, DWORD durationMs,
                                 DWORD drawPriority);
