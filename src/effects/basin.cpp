/*
 * Plays a sprite's swinging fall, four spreading rings and a fade to black, all counted in ticks
 * and not in milliseconds. The task steps load the image and then wait for the start; from there
 * Update calls the member function held in state, which moves from StartTick through FallTick and
 * RingsTick to FadeTick. Two clocks run side by side: the arc table moves the sprite and its fifth
 * row sets off the rings, while the picture table changes the image and its end row sets off the
 * final state. Draw only reads the positions and levels the ticks leave behind.
 */
#include "effects/basin.h"

#include <algorithm>
#include <cmath>

#include "core/task_utility.h"
#include "effects/scene_object_image.h"
#include "effects/trans_manager.h"
#include "graphics/draw_scope.h"
#include "graphics/graphics.h"
#include "graphics/vertex2d.h"

namespace {

// One stretch of the fall: the sprite runs round an ellipse by angleStep a tick while the
// ellipse's centre sinks by centreYStep.
struct Arc {
    float centreX, radiusX, radiusY, startAngle;
    INT ticks;
    float angleStep, centreYStep;
};
// The first four rows each turn half a circle and begin about where the one before ended: row 0
// ends at x 428.75 + 113.125 = 541.875 and row 1 begins at 541.25. They last 276 ticks and sink
// the centre from 68.75 to 382.5, the height at which the rings are drawn. The last row holds the
// sprite still.
constexpr Arc kArcs[5] = {
    {428.75f, 113.125f, 15.0f, 3.1416f, 54, -0.058178f, 0.810185f},
    {372.5f, 168.75f, 27.5f, 0.0f, 78, 0.040277f, 1.153846f},
    {395.0f, 191.25f, 30.625f, 3.1416f, 84, -0.0374f, 1.324405f},
    {492.5f, 93.125f, 13.125f, 0.0f, 60, 0.05236f, 1.145834f},
    {400.0f, 0.0f, 0.0f, 0.0f, 300, 0.0f, 0.0f},
};

struct PictureRow {
    INT picture;
    INT duration;
};
// Pictures 0-53 in order with their durations in ticks, then the end row.
struct PictureTable {
    PictureRow rows[kBasinPictures + 1];
    constexpr PictureTable() : rows() {
        for (int i = 0; i < kBasinPictures; ++i) {
            INT d = 6;
            // Pictures 44 to 52 slow down one tick at a time, from 7 to 15, before the last one
            // holds for 100. The whole table lasts 485 ticks.
            if (i <= 4)
                d = 10;
            else if (i == 5)
                d = 8;
            else if (i >= 44 && i <= 52)
                d = i - 37;
            else if (i == 53)
                d = 100;
            rows[i] = PictureRow{i, d};
        }
        // PictureStep knows the end by the negative duration, so this row must stay last.
        rows[kBasinPictures] = PictureRow{0, -1};
    }
};
constexpr PictureTable kPictures;

constexpr DWORD kBasinMovePriority = 22;
constexpr DWORD kBasinDrawPriority = 0x06002705;

TWork_CEffectBasin* BasinWork(CTaskInfo* task) {
    return static_cast<TWork_CEffectBasin*>(task->GetWork());
}

// Runs once the loader is done. Both the scene image and the sprite are required, and without
// either the task fails before it can wait for its start.
TaskResult* BasinImagesStep(TaskResult* out, CTaskInfo* task) {
    TWork_CEffectBasin* work = BasinWork(task);
    RECT rect;
    if (FAILED(GetSceneObjectImage(&work->background, &rect, 1, 1, nullptr, nullptr))) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return FailTaskStep(out, SOURCE_POS, E_FAIL);
    }
    work->sprite = work->loader.Get(kBasinArchive, kBasinImage);
    if (work->sprite == nullptr || work->sprite->video == nullptr) {
        ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
        return FailTaskStep(out, SOURCE_POS, E_INVALIDARG);
    }
    task->SetStep(EffectWaitStartStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* BasinWaitLoadStep(TaskResult* out, CTaskInfo* task) {
    // Moves on to BasinImagesStep, which BasinLoadStep named as the follow-up; until then the
    // check repeats.
    if (BasinWork(task)->loader.CheckLoaded()) task->SetStep(nullptr, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* BasinLoadStep(TaskResult* out, CTaskInfo* task) {
    TWork_CEffectBasin* work = BasinWork(task);
    work->loader.Reset();
    HRESULT hr = work->loader.AddFile(kBasinArchive, kBasinImage, 1);
    if (SUCCEEDED(hr)) hr = work->loader.StartLoad();
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return FailTaskStep(out, SOURCE_POS, hr);
    }
    task->SetStep(BasinWaitLoadStep, BasinImagesStep);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* BasinDrawStep(TaskResult* out, CTaskInfo* task) {
    TWork_CEffectBasin* work = BasinWork(task);
    CDrawScope scope(&g_Graphics);
    if (BeginEffectDraw(&scope)) work->Draw(scope.GetDevice());
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

void TWork_CEffectBasin::Ring::Step() {
    switch (routine) {
        case kIdle:
            break;
        case kWait:
            counter -= 1;
            // A delay of 10 opens the ring on the tenth step with counter 0. A delay of 0 opens it
            // on the first step with counter -1.
            if (counter < 1) {
                routine = kGrow;
                visible = 1;
            }
            break;
        case kGrow:
            counter += 2;
            // A ring is hidden as soon as it passes 190, so a visible one never makes the alpha
            // 190 - counter in Draw negative.
            if (counter > 190) {
                routine = kIdle;
                visible = 0;
            }
            break;
    }
}

void TWork_CEffectBasin::StartTick() {
    state = &TWork_CEffectBasin::FallTick;
    centreY = 68.75f;
    segmentTicksLeft = 0;
    // Segment -1 with no ticks left makes the ArcStep below move on to row 0, so the sprite has a
    // position from the first tick.
    segment = -1;
    frameTicks = 0;
    frame = 0;
    ArcStep();
}

bool TWork_CEffectBasin::PictureStep() {
    frameTicks += 1;
    if (frameTicks >= kPictures.rows[frame].duration) {
        frameTicks = 0;
        frame += 1;
        if (kPictures.rows[frame].duration < 0) {
            // Steps back from the end row to picture 53, which stays on screen during the fade.
            frame = kBasinPictures - 1;
            state = &TWork_CEffectBasin::FadeTick;
            return true;
        }
    }
    return false;
}

void TWork_CEffectBasin::ArcStep() {
    if (segmentTicksLeft == 0) {
        // Segment 4 lasts longer than the picture table, so the arcs never run past it.
        segment = std::min(segment + 1, 4);
        if (segment == 4) {
            // The delays run backwards, so ring 3 opens first and ring 0 last, about ten ticks
            // apart.
            rings[0].Start(30);
            rings[1].Start(20);
            rings[2].Start(10);
            rings[3].Start(0);
            state = &TWork_CEffectBasin::RingsTick;
        }
        segmentTicksLeft = kArcs[segment].ticks;
        // Only the angle starts afresh with a segment; centreY carries on, which keeps the fall
        // continuous.
        angle = kArcs[segment].startAngle;
    }
    const Arc& arc = kArcs[segment];
    centreY += arc.centreYStep;
    angle += arc.angleStep;
    spriteX = std::cos(angle) * arc.radiusX + arc.centreX;
    spriteY = std::sin(angle) * arc.radiusY + centreY;
    segmentTicksLeft -= 1;
}

void TWork_CEffectBasin::FadeStep() {
    // The overlay is full after 128 ticks, the sprite's darkening after 255, so the sprite
    // outlasts the scene behind it.
    overlay = std::min(255, overlay + 2);
    dark = std::min(255, dark + 1);
}

void TWork_CEffectBasin::FallTick() {
    if (!PictureStep()) ArcStep();
}

void TWork_CEffectBasin::RingsTick() {
    FadeStep();
    FallTick();
    // FallTick may just have ended the picture table; the rings then stay as they are.
    if (state == &TWork_CEffectBasin::FadeTick) return;
    for (Ring& ring : rings) ring.Step();
}

void TWork_CEffectBasin::FadeTick() {
    FadeStep();
}

INT TWork_CEffectBasin::GetPicture() const {
    return kPictures.rows[frame].picture;
}

void TWork_CEffectBasin::PictureCell(INT picture, int cell[4]) {
    // The image holds eight cells of 80 by 60 in a row: picture 53 is column 5 of row 6, at 400,
    // 360.
    cell[0] = 80 * (picture % 8);
    cell[1] = 60 * (picture / 8);
    cell[2] = 80;
    cell[3] = 60;
}

// The order matters: the black overlay covers the scene and the rings, and the sprite comes last
// so that it stays visible and fades only through dark.
void TWork_CEffectBasin::Draw(IDirect3DDevice9* device) {
    CVertex2D quad;
    int cell[4];
    PictureCell(GetPicture(), cell);
    quad.SetSprite(1024, 1024, cell, spriteX, spriteY, 0.0f, 32.0f, 24.0f, 1.0f, 1.0f, 0.0f);

    for (const Ring& ring : rings) {
        if (ring.visible == 0) continue;
        const float r = static_cast<float>(ring.counter);
        const DWORD colour = (static_cast<DWORD>(190 - ring.counter) << 24) | 0xD0FFFF;
        ColourVertex v[41];
        for (int k = 0; k < 40; ++k) {
            // Forty points 9 degrees apart make the ellipse, and the copy of the first closes it.
            // At counter 95 it is 118.75 wide and 93.75 high from the centre, with alpha 95.
            const float a = static_cast<float>(k) * 3.1415927f / 20.0f;
            v[k] = MakeVertex(1.25f * 190.0f * std::cos(a) * (r / 190.0f) + 512.0f,
                              1.25f * 150.0f * std::sin(a) * (r / 190.0f) + 382.5f, colour);
        }
        v[40] = v[0];
        device->DrawPrimitiveUP(D3DPT_LINESTRIP, 40, v, sizeof(ColourVertex));
    }

    if (overlay > 0) {
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        // The factor's colour bytes are 0, so this lays black over the screen with overlay as its
        // alpha.
        device->SetRenderState(D3DRS_TEXTUREFACTOR, static_cast<DWORD>(overlay) << 24);
        const ColourVertex q[4] = {MakeVertex(0, 576, 0xFFFFFFFF), MakeVertex(0, 0, 0xFFFFFFFF),
                                   MakeVertex(1024, 576, 0xFFFFFFFF),
                                   MakeVertex(1024, 0, 0xFFFFFFFF)};
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(ColourVertex));
    }

    if (sprite == nullptr || sprite->video == nullptr) return;
    // Multiplying the texture by this grey darkens the sprite without touching its alpha; at dark
    // 255 it is a black shape.
    const DWORD g = static_cast<DWORD>(255 - dark);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000u | (g << 16) | (g << 8) | g);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    quad.Draw(sprite->video);
}

HRESULT CreateBasinTask(CTaskInfo** slot, CTaskInfo* sibling) {
    static CTaskWorkAlloc<TWork_CEffectBasin> alloc;
    ITaskWork* made = nullptr;
    return CreateEffectTask(slot, sibling, &alloc, "TWork_CEffectBasin", kBasinMovePriority,
                            BasinLoadStep, kBasinDrawPriority, BasinDrawStep, &made);
}

// The darkening is the slowest part, so its end marks the end of the effect. A null task or other
// work counts as not done.
bool IsBasinDone(CTaskInfo* task) {
    auto* work = task != nullptr ? dynamic_cast<TWork_CEffectBasin*>(task->GetWork()) : nullptr;
    return work != nullptr && work->dark >= 255;
}
