// Lamp glow: a fixed arrangement of 15 or 8 diamond-shaped yellow glows over the lamps of the
// background picture, their size flickering every tick, until the owner fades them out.
#pragma once

#include "effects/effect_base.h"

// A lamp's centre and half extents in pixels.
struct LampEntry {
    float cx, cy, hw, hh;
};

constexpr int kLampLayout1Count = 15;
constexpr int kLampLayout2Count = 8;
extern const LampEntry LampLayout1[kLampLayout1Count];
extern const LampEntry LampLayout2[kLampLayout2Count];

class TWork_CEffectLamp : public TWork_IEffectPolygon {
public:
    const char* GetName() override { return "TWork_CEffectLamp"; }
    void Update() override;
    void Draw(IDirect3DDevice9* device) const;
    // 1: the 15-entry layout; any other value the 8-entry one. The flicker starts at 0.
    void SetLampLayout(DWORD variant);
    // The fan of lamp i: the centre, then top, right, bottom, left and top again.
    void LampFan(DWORD i, ColourVertex fan[6]) const;

    const LampEntry* lamps = LampLayout2;
    DWORD lampCount = kLampLayout2Count;
    BYTE flicker[kLampLayout1Count] = {};  // 0 .. 3 pixels added to each side
};

HRESULT CreateLampEffect1(CTaskInfo** slot, CTaskInfo* scriptTask);
HRESULT CreateLampEffect2(CTaskInfo** slot, CTaskInfo* scriptTask);
void StartLampEffect(CTaskInfo* task);
void SetLampEffectFadeOut(CTaskInfo* task, DWORD ms);
bool IsLampEffectFadeOutDone(CTaskInfo* task);
