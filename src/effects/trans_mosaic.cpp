/*
 * Runs three timed full-screen blends between the old screen and the newly drawn scene. A create
 * function obtains the task through BeginTransitionTask, fills in the work's timing fields and
 * links the task last. From then on the move step adds the frame time and turns it into a block
 * size or a level, which the draw step reads to mix the old screen with the scene already in the
 * frame. Update stops the task when the duration is reached, and still stores the end values.
 */
#include "effects/trans_mosaic.h"

#include <algorithm>
#include <cstdint>

#include "core/frame_timer.h"
#include "core/task_utility.h"
#include "effects/effect_math.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"

namespace {

CTaskWorkAlloc<CTWork_Trans_Mosaic> g_mosaicAlloc;
CTaskWorkAlloc<CTWork_Trans_Dissolve> g_dissolveAlloc;
CTaskWorkAlloc<CTWork_Trans_CrossFade> g_crossFadeAlloc;

using effects::kScreenRect;

// The zero pivot and zero position pin the picture to the top-left corner, so a scale shrinks or
// enlarges it towards that corner. The mosaic depends on this to find its shrunken picture again
// at 0, 0.
void DrawWhole(CVTexture* texture, const RECT* src, float scale, WORD alpha, UINT blend) {
    DrawSprite(&g_Graphics, nullptr, 0, 0, texture, src, 0.0f, 0.0f, scale, scale, 0.0f, 0xFFFFFF,
               alpha, blend);
}

TaskResult* MosaicMoveStep(TaskResult* out, CTaskInfo* task) {
    CTWork_Trans_Mosaic* work = nullptr;
    HRESULT hr = CastTaskWork<CTWork_Trans_Mosaic>(task, &work);
    // A task carrying another kind of work fails the step here, before the work is touched.
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    work->Update(task, g_FrameTimer.GetFrameTime());
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* MosaicDrawStep(TaskResult* out, CTaskInfo* task) {
    CTWork_Trans_Mosaic* work = nullptr;
    HRESULT hr = CastTaskWork<CTWork_Trans_Mosaic>(task, &work);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    // Without a scene nothing can be drawn, so the frame is skipped. The step still counts as
    // done, and time goes on in the move step.
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    bool draw = true;
    // Up to half time the old screen covers the new scene and becomes the mosaic's source. After
    // that the scene in the frame is the source itself.
    if (work->elapsed < work->half) {
        CVTexture* old = work->GetOldScreenTexture();
        if (old == nullptr) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            draw = false;
        } else {
            DrawWhole(old, &kScreenRect, 1.0f, 255, BLEND_NORMAL);
        }
    }
    if (draw) {
        const INT block = std::max(work->block, 1);
        // The blocks come from shrinking the frame to 1/block and enlarging it again. The shrunken
        // picture exists only in the frame, so it has to be captured a second time before it can
        // be enlarged.
        g_Graphics.CaptureScreen(TransitionRenderTexture);
        DrawWhole(TransitionRenderTexture, &kScreenRect, 1.0f / static_cast<float>(block), 255,
                  BLEND_NORMAL);
        g_Graphics.CaptureScreen(TransitionRenderTexture);
        // The extra column and row make up for the integer division. With block 100 the source is
        // 11 x 6 pixels and covers 1100 x 600; without them 10 x 5 would cover only 1000 x 500 of
        // the 1024 x 576 screen.
        const RECT small{0, 0, 1024 / block + 1, 576 / block + 1};
        DrawWhole(TransitionRenderTexture, &small, static_cast<float>(block), 255, BLEND_NORMAL);
    }
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* DissolveMoveStep(TaskResult* out, CTaskInfo* task) {
    auto* work = static_cast<CTWork_Trans_Dissolve*>(task->GetWork());
    work->Update(task, g_FrameTimer.GetFrameTime());
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* DissolveDrawStep(TaskResult* out, CTaskInfo* task) {
    auto* work = static_cast<CTWork_Trans_Dissolve*>(task->GetWork());
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    g_Graphics.ResetViewport();
    g_Graphics.ApplyStateBlock();
    // The new scene must be saved first, because the first half overwrites it with the opaque old
    // screen.
    g_Graphics.CaptureScreen(TransitionRenderTexture);
    CVTexture* old = work->GetOldScreenTexture();
    const WORD level = static_cast<WORD>(work->level);
    if (work->firstHalf) {
        DrawWhole(old, &kScreenRect, 1.0f, 255, BLEND_NORMAL);
        DrawWhole(TransitionRenderTexture, &kScreenRect, 1.0f, level, BLEND_ADD);
    } else {
        // The frame already holds the new scene here, so only the fading remainder of the old
        // screen is added to it.
        DrawWhole(old, &kScreenRect, 1.0f, level, BLEND_ADD);
    }
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* CrossFadeMoveStep(TaskResult* out, CTaskInfo* task) {
    auto* work = static_cast<CTWork_Trans_CrossFade*>(task->GetWork());
    work->Update(task, g_FrameTimer.GetFrameTime());
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* CrossFadeDrawStep(TaskResult* out, CTaskInfo* task) {
    auto* work = static_cast<CTWork_Trans_CrossFade*>(task->GetWork());
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    // The opacity runs from 256 down to 0 as level climbs from 0 to 256, which uncovers the scene
    // beneath.
    DrawWhole(work->GetOldScreenTexture(), &kScreenRect, 1.0f, static_cast<WORD>(256 - work->level),
              BLEND_NORMAL);
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

// The block size follows a cubic curve that peaks at half time. With a duration of 1000 and
// maxBlock 100, t = 250 gives 0.5 cubed times 100 = 12, t = 500 gives 100 and t = 750 gives 12
// again.
void CTWork_Trans_Mosaic::Update(CTaskInfo* task, DWORD dt) {
    DWORD t = elapsed + dt;
    if (t >= duration) {
        t = duration;
        task->Stop();
    }
    const float p = static_cast<float>(static_cast<double>(t) / duration);
    const float q = t < half ? p : 1.0f - p;
    const float size = effects::PowInt(2.0f * q, 3) * static_cast<float>(maxBlock);
    // Near both ends the size truncates to 0, and the draw step divides by the block.
    block = std::max(static_cast<INT>(size), 1);
    elapsed = t;
}

// Level rises to at most 255 in the first half and falls from 255 to 0 in the second. With a
// duration of 1000, t = 250 gives 128, t = 500 gives 255, t = 750 gives 128 and t = 1000 gives 0.
void CTWork_Trans_Dissolve::Update(CTaskInfo* task, DWORD dt) {
    DWORD t = elapsed + dt;
    if (t >= duration) {
        task->Stop();
        t = duration;
    }
    elapsed = t;
    // With a duration of 1, half is 0 and this is false at once, so the division by half is never
    // reached.
    firstHalf = t < half;
    if (firstHalf)
        level = static_cast<DWORD>((std::uint64_t{t} * 256) / half);
    else
        level = 255 - static_cast<DWORD>((std::uint64_t{t - half} * 255) / (duration - half));
}

void CTWork_Trans_CrossFade::Update(CTaskInfo* task, DWORD dt) {
    elapsed += dt;
    if (elapsed >= duration) {
        elapsed = duration;
        task->Stop();
    }
    level = static_cast<DWORD>((std::uint64_t{elapsed} * 256) / duration);
}

HRESULT CreateTransMosaicTask(CTaskInfo** slot, CTaskInfo* parent, DWORD durationMs,
                              DWORD drawPriority) {
    CTaskInfo* task = nullptr;
    HRESULT hr = BeginTransitionTask(slot, &g_mosaicAlloc, "CTWork_Trans_Mosaic", "Mosaic",
                                     MosaicMoveStep, MosaicDrawStep, drawPriority, &task);
    if (FAILED(hr)) return hr;
    auto* work = static_cast<CTWork_Trans_Mosaic*>(task->GetWork());
    // The lower limit of 10 keeps half at 5 or more and the divisor in Update above zero.
    work->duration = std::clamp<DWORD>(durationMs, 10, 30000);
    work->elapsed = 0;
    work->half = work->duration >> 1;
    work->maxBlock = 100;
    work->block = 1;
    LinkTask(parent, task, 1);
    return S_OK;
}

HRESULT CreateTransDissolveTask(CTaskInfo** slot, CTaskInfo* parent, DWORD durationMs,
                                DWORD drawPriority) {
    CTaskInfo* task = nullptr;
    HRESULT hr = BeginTransitionTask(slot, &g_dissolveAlloc, "CTWork_Trans_Dissolve", "Dissolve",
                                     DissolveMoveStep, DissolveDrawStep, drawPriority, &task);
    if (FAILED(hr)) return hr;
    auto* work = static_cast<CTWork_Trans_Dissolve*>(task->GetWork());
    // At least 1 ms, so that duration - half in Update cannot be zero.
    work->duration = std::clamp<DWORD>(durationMs, 1, 30000);
    work->level = 0;
    work->elapsed = 0;
    work->half = work->duration >> 1;
    work->firstHalf = true;
    LinkTask(parent, task, 1);
    return S_OK;
}

HRESULT CreateTransCrossFadeTask(CTaskInfo** slot, CTaskInfo* parent, DWORD durationMs,
                                 DWORD drawPriority) {
    CTaskInfo* task = nullptr;
    HRESULT hr = BeginTransitionTask(slot, &g_crossFadeAlloc, "CTWork_Trans_CrossFade", "CrossFade",
                                     CrossFadeMoveStep, CrossFadeDrawStep, drawPriority, &task);
    if (FAILED(hr)) return hr;
    auto* work = static_cast<CTWork_Trans_CrossFade*>(task->GetWork());
    // Update divides by the duration, so it must not be 0.
    work->duration = std::clamp<DWORD>(durationMs, 1, 30000);
    work->level = 0;
    work->elapsed = 0;
    LinkTask(parent, task, 1);
    return S_OK;
}
