// Rain: up to 40 long faint streaks falling steeply from the top, slanting a little left; one
// more drop joins each tick until all 40 fall.
#pragma once

#include "effects/effect_base.h"

struct RainDrop {
    using State = void (RainDrop::*)();
    void Spawn();
    void Fall();
    double Angle() const;  // radians

    State state = &RainDrop::Spawn;
    INT x = 0;  // head of the streak
    INT y = 0;
    INT angle = 0;  // degrees, 95 .. 98
};

class TWork_CEffectRain : public TWork_IEffectPolygon {
public:
    static constexpr DWORD kDrops = 40;
    const char* GetName() override { return "TWork_CEffectRain"; }
    void Update() override;
    void Draw(IDirect3DDevice9* device) const;

    RainDrop drops[kDrops];
    DWORD activeDrops = 0;
};

// Created idle and hidden; StartRainEffect shows it and starts the ticks. It fades out through
// SetPolygonEffectFadeOut.
HRESULT CreateRainEffect(CTaskInfo** slot, CTaskInfo* scriptTask);
void StartRainEffect(CTaskInfo* task);
