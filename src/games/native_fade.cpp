/*
 * Covers the screen with a white quad whose opacity changes over time. StartNativeFade only fills
 * the work record and sets its active flag; the idle step sees the flag, takes the start time and
 * hands over to the run step, which updates elapsed until the duration is reached. The draw step
 * is separate and turns the current record into an opacity through Alpha, so it also draws while
 * no fade is running.
 */
#include "games/native_fade.h"

#include "core/frame_timer.h"
#include "core/report.h"
#include "core/task_utility.h"
#include "graphics/draw_scope.h"
#include "graphics/graphics.h"
#include "graphics/vertex2d.h"

namespace {

CTaskWorkAlloc<TWork_CNativeFade> g_nativeFadeAlloc;

// Null when the task carries no work of this type; the steps then do nothing and StartNativeFade
// fails.
TWork_CNativeFade* NativeFadeOf(CTaskInfo* task) {
    TWork_CNativeFade* work = nullptr;
    return SUCCEEDED(CastTaskWork(task, &work)) ? work : nullptr;
}

TaskResult* NativeFadeIdle(TaskResult* out, CTaskInfo* task);

TaskResult* NativeFadeRun(TaskResult* out, CTaskInfo* task) {
    TWork_CNativeFade* w = NativeFadeOf(task);
    if (w == nullptr) return SetTaskResult(out, TASK_DONE);
    w->elapsed = g_FrameTimer.GetTotalTime() - w->start;
    if (w->elapsed >= w->duration) {
        // Held at the duration, so that the last alpha is exactly base plus span even when the
        // move comes late.
        w->elapsed = w->duration;
        w->active = 0;
        if (w->stopWhenDone) task->Stop();
        // Back to idle, where the next StartNativeFade is noticed; elapsed is kept, so the final
        // opacity stays.
        task->SetStep(NativeFadeIdle, nullptr);
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* NativeFadeIdle(TaskResult* out, CTaskInfo* task) {
    TWork_CNativeFade* w = NativeFadeOf(task);
    if (w == nullptr || !w->active) return SetTaskResult(out, TASK_DONE);
    w->start = g_FrameTimer.GetTotalTime();
    task->Show();
    task->SetStep(NativeFadeRun, NativeFadeIdle);
    // Runs the first move at once instead of a move later. A fade of 0 ms therefore also finishes
    // here, since 0 >= 0.
    return NativeFadeRun(out, task);
}

TaskResult* NativeFadeDraw(TaskResult* out, CTaskInfo* task) {
    TWork_CNativeFade* w = NativeFadeOf(task);
    if (w == nullptr) return SetTaskResult(out, TASK_DONE);
    CDrawScope scope(&g_Graphics);
    if (FAILED(scope.Begin2D())) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_DONE);
    }
    IDirect3DDevice9* device = scope.GetDevice();
    CVertexNT2D quad(0xFFFFFFFF, 0, 0, 1024, 576);
    quad.SetRenderState(nullptr);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Only the low byte of the alpha is used, placed above a white colour. The stage reads colour
    // and alpha from this factor, so neither the vertex colour nor a texture matters.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, (w->Alpha() & 0xFF) << 24 | 0xFFFFFF);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    quad.Draw(nullptr);
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

DWORD TWork_CNativeFade::Alpha() const {
    // Avoids a division by zero and gives the end value.
    if (duration == 0) return baseAlpha + alphaSpan;
    // With base 55, span 200 and 250 of 1000 ms gone, this gives 50 + 55 = 105. The product is 64
    // bits wide so that long fades do not overflow.
    return static_cast<DWORD>(static_cast<ULONGLONG>(elapsed) * alphaSpan / duration) + baseAlpha;
}

HRESULT CreateNativeFadeTask(CTaskInfo** slot, CTaskInfo* parent, DWORD drawPriority) {
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    if (task == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (AttachTaskWork(task, DeleteWorkRelease, &g_nativeFadeAlloc, "TWork_CNativeFade") ==
        nullptr) {
        // The task is not linked yet, so a failed attach has to release it here.
        ReleaseTask(task, __FILE__, __LINE__);
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    task->SetStep(NativeFadeIdle, nullptr);
    task->SetDrawPriority(drawPriority);
    task->SetDrawStep(NativeFadeDraw, nullptr);
    LinkTask(parent, task, 1);
    return S_OK;
}

HRESULT StartNativeFade(CTaskInfo* task, DWORD durationMs, DWORD baseAlpha, DWORD alphaSpan,
                        bool stopWhenDone) {
    TWork_CNativeFade* w = NativeFadeOf(task);
    if (w == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    w->duration = durationMs;
    w->baseAlpha = baseAlpha;
    w->alphaSpan = alphaSpan;
    w->stopWhenDone = stopWhenDone ? 1 : 0;
    // With elapsed at zero, a fade that has a length shows its base alpha until the idle step
    // picks it up.
    w->elapsed = 0;
    w->active = 1;
    return S_OK;
}
