// Falling snow: 80 soft white decagons of random size drifting down and to the right over the
// scene, each re-entering at the top once it has left the bottom.
#pragma once

#include "effects/effect_base.h"

struct SnowFlake {
    using State = void (SnowFlake::*)();
    void Spawn();
    void Fall();
    void Respawn();

    State state = &SnowFlake::Spawn;
    float x = 0.0f;
    float y = 0.0f;
    float size = 0.0f;  // 0.00 .. 1.99: larger is smaller and slower
    float vx = 0.0f;
    float vy = 0.0f;

    float Radius() const { return 12.0f / (size + 1.0f); }
};

class TWork_CEffectSnow : public TWork_IEffectPolygon {
public:
    static constexpr int kFlakes = 80;
    const char* GetName() override { return "TWork_CEffectSnow"; }
    void Update() override;
    void Draw(IDirect3DDevice9* device) const;

    SnowFlake flakes[kFlakes];
};

// cos and sin of k * pi / 10 for k = 0 .. 20, rebuilt by every creation.
constexpr int kSnowCircleEntries = 21;
extern float snowCircleCos[kSnowCircleEntries];
extern float snowCircleSin[kSnowCircleEntries];
// A flake's fan: its centre, 21 rim corners and one spare.
constexpr int kSnowFanVertices = 23;

// The fan of one flake: vertex 0 its centre, opaque; vertices 1 .. 21 the rim, transparent, at
// the circle table's even entries, each corner twice (the 21st repeats the first corner), so
// that a fan of 20 triangles draws a decagon. The table must have been built (by a creation).
void BuildSnowFan(const SnowFlake& flake, ColourVertex (&fan)[kSnowFanVertices]);

// Created idle and hidden; StartSnowEffect shows it and starts the ticks.
HRESULT CreateSnowEffect(CTaskInfo** slot, CTaskInfo* scriptTask);
void StartSnowEffect(CTaskInfo* task);
void SetSnowEffectFadeOut(CTaskInfo* task, DWORD ms);
bool IsSnowEffectFadeOutDone(CTaskInfo* task);
