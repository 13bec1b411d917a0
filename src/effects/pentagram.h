// The pentagram: a scripted magic-circle sequence of about 5.6 seconds. A five-pointed star is
// traced stroke by stroke in cycling rainbow colours and glows to white, a background flashes
// over the screen and dissolves to reveal the pentagram picture throwing three rings of light,
// then the picture fades out and the effect ends by itself. A click or the skip key shortens it
// to a few frames and a 200 ms fade.
#pragma once

#include "core/task_work.h"
#include "graphics/kit_texture_loader.h"
#include "graphics/vertex2d.h"
#include "platform/kernel/win_types.h"
#include "sound/ogg_sound.h"

class CTaskInfo;

constexpr int kPentagramStrokeVertices = 130;  // 122 drawn, as a strip of 120 triangles
constexpr int kPentagramPairs = 65;

class TWork_CEffectPentagram : public ITaskWork {
public:
    TWork_CEffectPentagram();
    ~TWork_CEffectPentagram() override;
    const char* GetName() override { return "TWork_CEffectPentagram"; }
    // The frame of the current phase, once the 2D scope is open.
    void Draw(struct IDirect3DDevice9* device);

    COV sound;
    char bgPath[260] = {};
    CVarcMulTextureLoader imageLoader;
    CQor4agMTTextureLoader bgLoader;
    STextureLoadEntry* pictureEntry = nullptr;
    STextureLoadEntry* bgEntry = nullptr;
    CTransformVertexNT strokes[kPentagramStrokeVertices];
    DWORD duration = 0;
    DWORD startTime = 0;
    DWORD pictureAlpha = 0;  // in phase 4 the star's whitening
    DWORD flashAlpha = 0;
    DWORD drawnPairs = 0;
    DWORD ripple = 0;
    INT hueOffset = 0;
    INT hueBase = 1;
    BYTE skip = 0;
    DWORD phase = 0;
};

// The star's triangle strip: five tapering strokes P0 -> P1 -> ... -> P0.
void BuildPentagramStrokes(CTransformVertexNT strokes[kPentagramStrokeVertices]);
// The colour of stroke pair `pair` for the hue offset (0 .. 254); whiten (0 .. 255, phase 4)
// lifts every channel towards white.
D3DCOLOR PentagramPairColour(int pair, INT hueOffset, DWORD whiten);

HRESULT CreatePentagramEffect(CTaskInfo** slot, CTaskInfo* scriptTask);
