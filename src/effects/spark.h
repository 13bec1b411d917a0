// Rising sparks: 125 embers rise from below the screen, up and to the right with a jitter, each
// a hexagonal glow that is bright near the bottom and fades towards the top, flickering every
// frame. They run until the owner fades them out.
#pragma once

#include "effects/effect_base.h"

struct Spark {
    using State = void (Spark::*)();
    void SparkSpawn();
    void SparkRise();
    void SparkRespawn();
    void SparkMove();
    // The spark's fan: centre and six rim corners, the first repeated (one rand).
    void SparkGlow(ColourVertex fan[8]) const;

    State state = &Spark::SparkSpawn;
    float x = 0.0f;
    float y = 0.0f;
    float vx = 0.0f;
    float vy = 0.0f;
    float depth = 0.0f;  // 0.00 .. 1.99
};

class TWork_CEffectSpark : public TWork_IEffectPolygon {
public:
    static constexpr int kSparks = 125;
    const char* GetName() override { return "TWork_CEffectSpark"; }
    void Update() override;
    void Draw(IDirect3DDevice9* device) const;

    Spark sparks[kSparks];
};

// cos and sin of i * pi / 3 for i = 0 .. 6, rebuilt by every creation.
extern float sparkHexagonX[7];
extern float sparkHexagonY[7];
void InitSparkHexagon();

// Created idle and hidden; StartSparkEffect shows it and starts the ticks.
HRESULT CreateSparkEffect(CTaskInfo** slot, CTaskInfo* scriptTask);
void StartSparkEffect(CTaskInfo* task);
void SetSparkEffectFadeOut(CTaskInfo* task, DWORD ms);
bool IsSparkEffectFadeOutDone(CTaskInfo* task);

// The states of the glows after BeginEffectDraw: the vertices' alpha scaled by the effect's
// alpha through the texture factor.
void ApplyGlowAlpha(IDirect3DDevice9* device, BYTE alpha);
