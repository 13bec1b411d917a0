/*
 * Moves and draws slanted rain streaks. The task idles after creation until StartRainEffect swaps
 * in the start step, which sets up ticking and hands over to the run step. Each Update advances
 * the fade, lets in one more drop up to the limit and steps the active ones, which alternate
 * between Spawn and Fall. Motion and drawing both use the drop's angle, so a streak lies along its
 * path.
 */
#include "effects/rain.h"

#include <cmath>

#include "core/task_utility.h"
#include "effects/trans_manager.h"
#include "graphics/draw_scope.h"
#include "graphics/graphics.h"
#include "platform/kernel/crt.h"

double RainDrop::Angle() const {
    return angle * 0.01745329238474369;
}

void RainDrop::Spawn() {
    x = crt_rand() % 1024;
    y = -(crt_rand() % 70);
    // 95 to 98 degrees is just past straight down, so the drops lean to the left.
    angle = crt_rand() % 4 + 95;
    state = &RainDrop::Fall;
}

void RainDrop::Fall() {
    const double a = Angle();
    // Casting drops the fraction of each step. Every possible angle moves 69 pixels down, and 6 to
    // 9 pixels left for 95 to 98 degrees.
    x += static_cast<INT>(std::cos(a) * 70.0);
    y += static_cast<INT>(std::sin(a) * 70.0);
    // The tail, 200 pixels behind the head, has left the bottom.
    if (static_cast<INT>(y - std::sin(a) * 200.0) > 576) state = &RainDrop::Spawn;
}

void TWork_CEffectRain::Update() {
    StepFade();
    // One drop joins per update, so the rain thickens gradually instead of starting at full
    // density.
    if (activeDrops < kDrops) ++activeDrops;
    for (DWORD i = 0; i < activeDrops; ++i) CStateObject<RainDrop>::Step(&drops[i]);
}

void TWork_CEffectRain::Draw(IDirect3DDevice9* device) const {
    ApplyVertexColourState(device);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    // The effect's fade scales every vertex alpha: at 128, the head's 0x60, or 96, comes out near
    // 48.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, (DWORD{alpha} << 24) | 0xFFFFFF);
    for (DWORD i = 0; i < activeDrops; ++i) {
        const RainDrop& drop = drops[i];
        const double a = drop.Angle();
        // Alpha runs from 0x60 at the head to 0 at the tail, so the streak fades out upwards.
        const ColourVertex line[2] = {
            MakeVertex(static_cast<float>(drop.x), static_cast<float>(drop.y), 0x60CFCFCF),
            MakeVertex(static_cast<float>(drop.x - std::cos(a) * 200.0),
                       static_cast<float>(drop.y - std::sin(a) * 200.0), 0x00FFFFFF)};
        device->DrawPrimitiveUP(D3DPT_LINESTRIP, 1, line, sizeof(ColourVertex));
    }
}

namespace {

TWork_CEffectRain* RainWork(CTaskInfo* task) {
    return static_cast<TWork_CEffectRain*>(task->GetWork());
}

TaskResult* RainIdleStep(TaskResult* out, CTaskInfo*) {
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* RainRunStep(TaskResult* out, CTaskInfo* task) {
    TickEffect(RainWork(task));
    return SetTaskResult(out, TASK_DONE);
}

// Unlike the snow, no tick runs at the start: the first drop appears a tick later.
TaskResult* RainStartStep(TaskResult* out, CTaskInfo* task) {
    StartEffectTicks(RainWork(task), task);
    task->SetStep(RainRunStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* DrawRain(TaskResult* out, CTaskInfo* task) {
    CDrawScope scope(&g_Graphics);
    if (FAILED(scope.Begin2D())) return SetTaskResult(out, TASK_DONE);  // nothing drawn this frame
    RainWork(task)->Draw(scope.GetDevice());
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

HRESULT CreateRainEffect(CTaskInfo** slot, CTaskInfo* scriptTask) {
    static CTaskWorkAlloc<TWork_CEffectRain> alloc;
    ITaskWork* work = nullptr;
    return CreateEffectTask(slot, scriptTask, &alloc, "TWork_CEffectRain", 22, RainIdleStep,
                            0x6002705, DrawRain, &work);
}

// Replaces whatever step is current, and a null task is ignored.
void StartRainEffect(CTaskInfo* task) {
    if (task != nullptr) task->SetStep(RainStartStep, nullptr);
}
