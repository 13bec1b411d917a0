// The short wipes to black (fog, cut, door, lattice, blind) and the light effects (two light
// balls and the moving light). Each wipe runs once to a black screen, sets `done` and keeps
// drawing black until its owner ends it.
#pragma once

#include "effects/effect_base.h"

// speed = table[0] for index 0, table[1] for any other index.
DWORD PickSpeed(const DWORD (&table)[2], DWORD index);

class TWork_CEffectFog : public TWork_IEffectMoment {
public:
    static constexpr DWORD kEnd = 1152;
    const char* GetName() override { return "TWork_CEffectFog"; }
    void Update() override;
    void SetSpeed(DWORD index);
    DWORD speed = 0;
};

class TWork_CEffectCut : public TWork_IEffectMoment {
public:
    static constexpr DWORD kEnd = 50;
    const char* GetName() override { return "TWork_CEffectCut"; }
    void Update() override;
    void SetSpeed(DWORD index);
    DWORD speed = 0;
};

class TWork_CEffectDoor : public TWork_IEffectMoment {
public:
    static constexpr DWORD kEnd = 1024;
    const char* GetName() override { return "TWork_CEffectDoor"; }
    void Update() override;
    void SetSpeed(DWORD index);
    DWORD speed = 0;
};

class TWork_CEffectKoushi : public TWork_IEffectMoment {
public:
    static constexpr DWORD kEnd = 2048;
    const char* GetName() override { return "TWork_CEffectKoushi"; }
    void Update() override;
    void SetSpeed(DWORD index);
    DWORD speed = 0;
};

class TWork_CEffectSudare : public TWork_IEffectMoment {
public:
    using State = void (TWork_CEffectSudare::*)();
    const char* GetName() override { return "TWork_CEffectSudare"; }
    void Update() override { (this->*state)(); }
    void SetSpeed(DWORD index);

    void StartTick();
    void RunTick();
    void FinishedTick();

    State state = &TWork_CEffectSudare::StartTick;
    INT linePos[576] = {};
    INT lineSpeed[576] = {};
    DWORD baseSpeed = 0;
};

// The lattice's bar of column k at progress p: its left and right edge, or false when empty.
bool KoushiBar(DWORD p, int k, int* left, int* right);

HRESULT CreateFogTask(CTaskInfo** slot, CTaskInfo* sibling, DWORD speedIndex);
HRESULT CreateCutTask(CTaskInfo** slot, CTaskInfo* sibling, DWORD speedIndex);
HRESULT CreateDoorTask(CTaskInfo** slot, CTaskInfo* sibling, DWORD speedIndex);
HRESULT CreateKoushiTask(CTaskInfo** slot, CTaskInfo* sibling, DWORD speedIndex);
HRESULT CreateSudareTask(CTaskInfo** slot, CTaskInfo* sibling, DWORD speedIndex);

// ---- light effects ----

class TWork_IEffectLightBall : public TWork_IEffectMoment {
public:
    void DrawBall(INT glowFactor);
    virtual void Draw() = 0;

    BYTE overlayAlpha = 0;
    DWORD colour = 0xFFFFFFFF;
};

class TWork_CEffectLightBall0 : public TWork_IEffectLightBall {
public:
    const char* GetName() override { return "TWork_CEffectLightBall0"; }
    void Update() override;
    void Draw() override { DrawBall(3); }
    void SetColour(DWORD c) { colour = c | 0xFF000000u; }
};

class TWork_CEffectLightBall1 : public TWork_IEffectLightBall {
public:
    using State = void (TWork_CEffectLightBall1::*)();
    const char* GetName() override { return "TWork_CEffectLightBall1"; }
    void Update() override { (this->*state)(); }
    void Draw() override { DrawBall(2); }

    void Idle() {}
    void Grow();
    void Flash();
    void Finished() { done = 1; }

    State state = &TWork_CEffectLightBall1::Idle;
};

class TWork_CEffectMoveLight : public TWork_IEffect {
public:
    const char* GetName() override { return "TWork_CEffectMoveLight"; }
    void Update() override;
    void Draw();

    INT position = 0;
    DWORD finished = 0;
};

// The moving light's outline, relative to its centre (a closed loop of 33 points).
extern const POINT kMoveLightOutline[33];

HRESULT CreateLightBall0Task(CTaskInfo** slot, CTaskInfo* sibling, DWORD colour);
HRESULT CreateLightBall1Task(CTaskInfo** slot, CTaskInfo* sibling);
HRESULT CreateMoveLightTask(CTaskInfo** slot, CTaskInfo* sibling, DWORD drawPriority);
void StartLightBallGrow(CTaskInfo* task);
void StartLightBallFlash(CTaskInfo* task);
