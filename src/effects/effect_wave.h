// The background distortions: the wave (every grid point moved along two travelling sine waves
// with scattered phases) and the raster (rows swayed sideways), their control functions, the
// grid draw, and the wave's record in slot saves.
#pragma once

#include "core/task_work.h"
#include "effects/effect_base.h"
#include "platform/d3d9/d3d9.h"

// The wave's values in the order of the saved record (11 words).
struct TValues_SEffectWave {
    DWORD drawPriority = 0;
    float targetAmpX = 0;
    float targetAmpY = 0;
    INT speedX = 0;
    INT speedY = 0;
    INT wavelengthX = 0;
    INT wavelengthY = 0;
    float ampX = 0;
    float ampY = 0;
    INT phaseX = 0;
    INT phaseY = 0;
};

constexpr DWORD kWaveRecordSize = 44;  // the 11 words; the CRC-16 follows

class TWork_CEffectWave : public TWork_IEffectBG, public TValues_SEffectWave {
public:
    const char* GetName() override { return "TWork_CEffectWave"; }
    void Update() override;

    DWORD reached = 0;
    POINT position{0, 0};
};

class TWork_CEffectRaster : public TWork_IEffectBG {
public:
    const char* GetName() override { return "TWork_CEffectRaster"; }
    void Update() override;

    DWORD settled = 0;
    float amp = 0;
    float phase = 0;
    float speed = 0.1f;
};

// The wave's parameters between the loading of a slot save and the re-creation of the wave.
class CGW_EffectWave : public IGlobalWork {
public:
    static constexpr DWORD kKind = 4;
    const char* GetName() override { return "CGW_EffectWave"; }
    DWORD GetId() const override { return kKind; }

    TValues_SEffectWave values;
};

HRESULT CreateWaveTask(CTaskInfo** slot, CTaskInfo* sibling, INT ampX, INT ampY, INT speedX,
                       INT speedY, INT wavelengthX, INT wavelengthY, DWORD drawPriority);
HRESULT CreateRasterTask(CTaskInfo** slot, CTaskInfo* sibling, DWORD drawPriority);

void FadeOutWave(CTaskInfo* task);
DWORD IsWaveSettled(CTaskInfo* task);
void FadeOutRaster(CTaskInfo* task);
DWORD IsRasterSettled(CTaskInfo* task);

// Draws the picture on stage 0's texture through the grid as 18 strips of 64 triangles, offset
// by `offset` (and -0.5 pixel), opaque, in the colour.
void DrawDistortionGrid(IDirect3DDevice9* device, const GridPoint (*grid)[kGridCols], DWORD colour,
                        const POINT* offset);

// The wave's record in a slot save (44 bytes and a CRC-16).
HRESULT SaveWaveState(HANDLE file, CTaskInfo* task);
HRESULT LoadWaveState(HANDLE file);
HRESULT RestoreWaveTask(CTaskInfo** slot, CTaskInfo* sibling);
