// Candle glow: four flickering glows at fixed places of the screen, each looping its own
// sequence of cells from two atlases, until the owner fades them out.
#pragma once

#include "effects/effect_animation.h"
#include "effects/leaf_factor.h"

constexpr char kCandleAtlasA[] = "g_sp04a.png";  // flames 0 and 1
constexpr char kCandleAtlasB[] = "g_sp04b.png";  // flames 2 and 3

struct CandleFlame {
    using State = void (CandleFlame::*)();
    void CandleFlameInit();
    void CandleFlameAnimate();
    const SpriteFrame& Frame() const;

    State state = &CandleFlame::CandleFlameInit;
    INT frameTimer = 0;
    float x = 512.0f;
    float y = 288.0f;
    INT index = 0;  // 0-3: place and sequence
    INT entry = 0;
};

class TWork_CEffectCandle : public TWork_IEffectAnimation {
public:
    static constexpr int kFlames = 4;
    TWork_CEffectCandle();
    const char* GetName() override { return "TWork_CEffectCandle"; }
    void Update() override;
    void Draw(IDirect3DDevice9* device);

    CandleFlame flames[kFlames];
    STextureLoadEntry* glowA = nullptr;
    STextureLoadEntry* glowB = nullptr;
};

// The cells of both atlases (14) and each flame's sequence, ended by duration -1.
extern const SpriteFrame CandleFrames[14];
const FrameSequenceEntry* CandleSequence(int flame);

HRESULT CreateCandleEffect(CTaskInfo** slot, CTaskInfo* scriptTask);
void StartCandleEffect(CTaskInfo* task);
void SetCandleEffectFadeOut(CTaskInfo* task, DWORD ms);
bool IsCandleEffectFadeOutDone(CTaskInfo* task);
