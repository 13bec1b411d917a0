/*
 * Runs a full-screen flash as a small table of timed phases, each a member function that turns
 * phase time into alpha. CreateFlashTask builds the table with BuildPhases before it installs the
 * steps, since Update reads the durations and calls through the table. The move step advances the
 * phase clock and sets alpha; the draw step paints with whatever alpha was set last. After the
 * requested number of rounds Update stops the task itself.
 */
#include "effects/flash.h"

#include "core/frame_timer.h"
#include "core/task_utility.h"
#include "effects/trans_manager.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"

namespace {

CTaskWorkAlloc<CTaskWork_Flash> g_flashAlloc;

// Returns null exactly when the cast failed and sets *hr either way, so callers may pass an
// uninitialised HRESULT and hand it on.
CTaskWork_Flash* FlashWorkOf(CTaskInfo* task, HRESULT* hr) {
    CTaskWork_Flash* work = nullptr;
    *hr = CastTaskWork<CTaskWork_Flash>(task, &work);
    return FAILED(*hr) ? nullptr : work;
}

TaskResult* FlashMoveStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    CTaskWork_Flash* work = FlashWorkOf(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    work->Update(task, g_FrameTimer.GetFrameTime());
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* FlashDrawStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    CTaskWork_Flash* work = FlashWorkOf(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    const RECT screen{0, 0, 1024, 576};
    hr = DrawFillRectDevice(g_Graphics.GetDevice(), &screen, 0, 0, 1.0f, 1.0f, 0.0f, work->rgb,
                            static_cast<WORD>(work->alpha), work->blend);
    if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

void CTaskWork_Flash::BuildPhases(DWORD riseMs, DWORD holdMs, DWORD fallMs) {
    DWORD n = 0;
    // Rise and Fall divide by their duration, so they enter the table only when it is non-zero.
    if (riseMs != 0) {
        phases[n] = &CTaskWork_Flash::Rise;
        durations[n++] = riseMs;
    }
    // Without a rise a hold is entered even at 0 ms, so the flash opens at full opacity and the
    // table has at least one phase. For 0, 0, 200 the table is Hold(0), Fall(200), End, with
    // phaseCount 2.
    if (holdMs != 0 || riseMs == 0) {
        phases[n] = &CTaskWork_Flash::Hold;
        durations[n++] = holdMs;
    }
    if (fallMs != 0) {
        phases[n] = &CTaskWork_Flash::Fall;
        durations[n++] = fallMs;
    }
    // The closing entry is not counted in phaseCount, which is why phases has four slots and
    // entered only three.
    phases[n] = &CTaskWork_Flash::End;
    durations[n] = 0;
    phaseCount = n;
    phase = t = done = alpha = 0;
    for (bool& e : entered) e = false;
}

void CTaskWork_Flash::Update(CTaskInfo* task, DWORD dt) {
    const DWORD p = phase;
    const DWORD d = durations[p];
    DWORD s = t + dt;
    if (s >= d) {
        s = d;
        if (entered[p]) {
            // Time beyond the phase's end is dropped, not carried into the next phase.
            t = 0;
            if (++phase >= phaseCount) {
                if (++done >= repeats) {
                    task->Stop();
                    return;
                }
                phase = 0;
                for (bool& e : entered) e = false;
            }
        } else {
            // The phase is overrun on its first update, so it is parked at its end and left on the
            // next call. With d = 100 and a first dt of 150 it is applied with (100, 100) instead
            // of being passed over.
            t = d;
        }
    } else {
        t = s;
    }
    // p still names the phase this call started in, even if phase has moved on, so a rise that
    // just ended is applied with s = d and reaches maxAlpha exactly.
    entered[p] = true;
    (this->*phases[p])(s, d);
}

HRESULT CreateFlashTask(CTaskInfo** slot, CTaskInfo* parent, DWORD rgb, DWORD maxAlpha, DWORD blend,
                        DWORD riseMs, DWORD holdMs, DWORD fallMs, DWORD repeats, DWORD movePriority,
                        DWORD drawPriority) {
    // Zero would otherwise play one round, just as 1 does, because done is incremented before it
    // is compared.
    if (repeats == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    CTaskWork_Flash* work = nullptr;
    if (task == nullptr ||
        AttachTaskWork(task, DeleteWorkRelease, &g_flashAlloc, "CTaskWork_Flash") == nullptr ||
        FAILED(CastTaskWork<CTaskWork_Flash>(task, &work))) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        if (task != nullptr) DropNewTask(task);
        return E_FAIL;
    }
    work->rgb = rgb;
    work->maxAlpha = maxAlpha;
    work->blend = blend;
    work->repeats = repeats;
    work->BuildPhases(riseMs, holdMs, fallMs);
    task->SetPriority(movePriority);
    task->SetDrawPriority(drawPriority);
    task->SetStep(FlashMoveStep, nullptr);
    task->SetDrawStep(FlashDrawStep, nullptr);
    task->Show();
    LinkTask(parent, task, 1);
    return S_OK;
}
