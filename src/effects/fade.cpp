/*
 * Covers the whole screen with one colour whose opacity depends only on how much of the duration
 * has elapsed. CreateFadeTask attaches the work object to a new task, Init sets the timing and
 * installs both steps, and the task is linked under its parent only when all of that succeeded.
 * From then on the move step writes alpha through Update and the draw step reads it. IsFadeRunning
 * and SetFadePaused reach the same object later through the task, by a checked cast.
 */
#include "effects/fade.h"

#include <algorithm>
#include <cstdint>

#include "core/frame_timer.h"
#include "core/task_utility.h"
#include "effects/trans_manager.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"

namespace {

CTaskWorkAlloc<CTWrok_Fade> g_fadeAlloc;

TaskResult* FadeMoveStep(TaskResult* out, CTaskInfo* task) {
    CTWrok_Fade* work = nullptr;
    HRESULT hr = CastTaskWork<CTWrok_Fade>(task, &work);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    work->Update(g_FrameTimer.GetFrameTime());
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* FadeDrawStep(TaskResult* out, CTaskInfo* task) {
    CTWrok_Fade* work = nullptr;
    HRESULT hr = CastTaskWork<CTWrok_Fade>(task, &work);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    // A scene that cannot begin costs this frame's rectangle only: the step still reports done,
    // and the fade's clock is unaffected.
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    RECT screen{0, 0, static_cast<LONG>(CGraphics::GetScreenWidth()),
                static_cast<LONG>(CGraphics::GetScreenHeight())};
    DrawFillRect(&g_Graphics, &screen, 0, 0, 1.0f, 1.0f, 0.0f, work->rgb, work->alpha, work->blend);
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

HRESULT CTWrok_Fade::Init(CTaskInfo* owner, DWORD durationMs, DWORD colour, bool fromColour,
                          DWORD blendIndex, DWORD movePriority, DWORD drawPriority) {
    if (owner == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    // The lower bound of 1 matters because Update divides by the duration; a request for 0 ms thus
    // becomes a fade that ends on the first update with a non-zero frame time.
    durationMs = std::clamp<DWORD>(durationMs, 1, 30000);
    task = owner;
    owner->SetPriority(movePriority);
    owner->SetDrawPriority(drawPriority);
    owner->SetStep(FadeMoveStep, nullptr);
    owner->SetDrawStep(FadeDrawStep, nullptr);
    owner->Show();
    startAlpha = fromColour ? 255 : 0;
    alphaDelta = fromColour ? -255 : 255;
    alpha = static_cast<BYTE>(startAlpha);
    rgb = colour;
    blend = blendIndex;
    duration = durationMs;
    elapsed = 0;
    paused = false;
    Update(0);
    return S_OK;
}

void CTWrok_Fade::Update(DWORD dt) {
    if (paused) return;
    // The sum is formed in 64 bits so that a huge dt cannot wrap round, then capped, so elapsed
    // never passes duration.
    const DWORD t =
        static_cast<DWORD>(std::min<std::uint64_t>(std::uint64_t{elapsed} + dt, duration));
    const DWORD f = static_cast<DWORD>((std::uint64_t{t} * 4096) / duration);
    // f runs from 0 to 4096, so the shift by 12 brings the product back to alpha units. With a
    // duration of 1000 and t = 500, f is 2048 and a delta of -255 gives -127.5, floored to -128:
    // alpha is 127. At the end f is exactly 4096, so the full 255 is reached without rounding
    // loss.
    const std::int64_t change = (static_cast<std::int64_t>(alphaDelta) * f) >> 12;
    alpha = static_cast<BYTE>(startAlpha + change);
    elapsed = t;
}

HRESULT CreateFadeTask(CTaskInfo** slot, CTaskInfo* parent, DWORD durationMs, DWORD rgb,
                       bool fromColour, DWORD blend, DWORD movePriority, DWORD drawPriority) {
    // Checked before the task is created, so a refusal leaves nothing to undo.
    if (blend >= BLEND_KIND_COUNT) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    ITaskWork* attached = task != nullptr
                              ? AttachTaskWork(task, DeleteWorkRelease, &g_fadeAlloc, "CTWrok_Fade")
                              : nullptr;
    CTWrok_Fade* work = nullptr;
    if (attached == nullptr || FAILED(CastTaskWork<CTWrok_Fade>(task, &work))) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        if (task != nullptr) DropNewTask(task);
        return E_FAIL;
    }
    HRESULT hr = work->Init(task, durationMs, rgb, fromColour, blend, movePriority, drawPriority);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        DropNewTask(task);
        return hr;
    }
    LinkTask(parent, task, 1);
    return S_OK;
}

bool IsFadeRunning(CTaskInfo* task) {
    if (task == nullptr) return false;
    CTWrok_Fade* work = nullptr;
    HRESULT hr = CastTaskWork<CTWrok_Fade>(task, &work);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    return work->elapsed < work->duration;
}

HRESULT SetFadePaused(CTaskInfo* task, bool paused) {
    if (task == nullptr) return S_FALSE;
    CTWrok_Fade* work = nullptr;
    HRESULT hr = CastTaskWork<CTWrok_Fade>(task, &work);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    work->paused = paused;
    return S_OK;
}
