/*
 * Softens the whole screen by drawing shifted, partly transparent copies of it over itself.
 * CSmooth::Draw works in two passes, across and then down, each fed by its own capture into
 * TransitionRenderTexture. CTaskWork_Smooth holds a CSmooth with its pixel step and opacity, and
 * its draw step calls Draw inside a scene. The settings stay constant, so the task runs until
 * something else stops it. The same words that create the task can be saved to and loaded from a
 * chunk.
 */
#include "effects/smooth.h"

#include <cmath>

#include "core/result_codes.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "effects/effect_chunk.h"
#include "effects/effect_math.h"
#include "effects/trans_manager.h"
#include "graphics/graphics.h"

namespace {

CTaskWorkAlloc<CTaskWork_Smooth> g_smoothAlloc;

using effects::kScreenRect;

CTaskWork_Smooth* SmoothWorkOf(CTaskInfo* task, HRESULT* hr) {
    CTaskWork_Smooth* work = nullptr;
    *hr = CastTaskWork<CTaskWork_Smooth>(task, &work);
    return FAILED(*hr) ? nullptr : work;
}

// Nothing changes over time; the step merely checks that the task still carries the right work.
TaskResult* SmoothMoveStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    if (SmoothWorkOf(task, &hr) == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* SmoothDrawStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    CTaskWork_Smooth* work = SmoothWorkOf(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetDefaultTransform();
    g_Graphics.ResetViewport();
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    work->smooth.Draw(work->step, static_cast<WORD>(work->alpha));
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

CSmooth::~CSmooth() {
    Release();
}

// A strength outside 1 .. 10 is refused before Release, so an existing setup survives it.
// strength_ is set last: until the sprite buffer exists it stays 0, which Draw reads as not ready.
// The buffer holds 2 * strength sprites, exactly what one Pass adds.
HRESULT CSmooth::Create(DWORD strength) {
    if (strength == 0 || strength > 10) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    Release();
    HRESULT hr = sprite_.Create(2 * strength);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    strength_ = strength;
    return S_OK;
}

void CSmooth::Release() {
    strength_ = 0;
    sprite_.Release();
}

HRESULT CSmooth::Draw(DWORD step, WORD alpha) {
    if (strength_ == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    // Nothing to draw, or heavy effects switched off, counts as success.
    if (step == 0 || alpha == 0 || GetGameSystemInf()->GetHeavyEffectFlags(false) == 0) return S_OK;
    if (alpha > 255) alpha = 255;
    g_Graphics.ResetViewport();
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetDefaultFilter(0);
    HRESULT hr = g_Graphics.CaptureScreen(TransitionRenderTexture);
    if (SUCCEEDED(hr)) hr = Pass(static_cast<int>(step), 0, alpha);
    // The second capture takes in the result of the first pass, so the downward pass spreads an
    // already widened picture. At strength 2 this covers a 5 x 5 pattern with 8 sprites instead of
    // 24.
    if (SUCCEEDED(hr)) hr = g_Graphics.CaptureScreen(TransitionRenderTexture);
    if (SUCCEEDED(hr)) hr = Pass(0, static_cast<int>(step), alpha);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT CSmooth::Pass(int dx, int dy, WORD alpha) {
    // The count includes the unshifted picture, which is not drawn because it is already on the
    // screen.
    const DWORD taps = 2 * strength_ + 1;
    DWORD k = 0;
    // Both passes share sprite_, so the copies of the previous pass have to go first.
    sprite_.Clear();
    HRESULT hr = sprite_.SetBlend(BLEND_NORMAL);
    if (SUCCEEDED(hr)) hr = sprite_.SetTexture(TransitionRenderTexture);
    if (FAILED(hr)) return hr;
    for (int i = 1; i <= static_cast<int>(strength_); ++i) {
        for (int sign : {1, -1}) {
            // Opacity falls with each copy added, the nearest coming first. At strength 2 and
            // alpha 255, w is 0.65, 0.77, 0.85 and 0.91, giving opacities 90, 60, 40 and 24; with
            // a step of 3 these sit at +3, -3, +6 and -6.
            const float w =
                std::pow(static_cast<float>(k + 1) / static_cast<float>(taps + 1), 0.24f);
            const WORD opacity = static_cast<WORD>(alpha - static_cast<int>(alpha * w));
            ++k;
            hr = sprite_.AddSprite(sign * dx * i, sign * dy * i, &kScreenRect, opacity);
            if (FAILED(hr)) return hr;
        }
    }
    return sprite_.Draw(&g_Graphics, nullptr);
}

HRESULT CTaskWork_Smooth::Init(CTaskInfo* owner, DWORD strength, DWORD stepPixels,
                               DWORD alphaBase) {
    if (owner == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    // Step and alpha stay 0 until Create has succeeded, so a failed Init leaves nothing for Draw
    // to show.
    task = nullptr;
    step = 0;
    alpha = 0;
    smooth.Release();
    task = owner;
    owner->SetStep(SmoothMoveStep, nullptr);
    owner->SetDrawStep(SmoothDrawStep, nullptr);
    HRESULT hr = smooth.Create(strength);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    step = stepPixels;
    alpha = alphaBase;
    return S_OK;
}

HRESULT CreateSmoothTask(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                         DWORD drawPriority, const DWORD params[SMOOTH_WORDS]) {
    if (params == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    CTaskWork_Smooth* work = nullptr;
    if (task == nullptr ||
        AttachTaskWork(task, DeleteWorkRelease, &g_smoothAlloc, "CTaskWork_Smooth") == nullptr ||
        FAILED(CastTaskWork<CTaskWork_Smooth>(task, &work))) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        if (task != nullptr) DropNewTask(task);
        return E_FAIL;
    }
    task->SetPriority(movePriority);
    task->SetDrawPriority(drawPriority);
    HRESULT hr =
        work->Init(task, params[SMOOTH_STRENGTH], params[SMOOTH_STEP], params[SMOOTH_ALPHA]);
    // Covers a strength that CSmooth::Create refuses; the task is not yet shown or linked.
    if (FAILED(hr)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        DropNewTask(task);
        return hr;
    }
    task->Show();
    LinkTask(parent, task, 1);
    return S_OK;
}

HRESULT SaveSmoothParams(IRWFile* file, const DWORD params[SMOOTH_WORDS]) {
    if (file == nullptr || params == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    BYTE body[SMOOTH_WORDS * 4];
    // The SMOOTH_ index values double as the file layout, so renumbering them would change the
    // saved format.
    for (DWORD i = 0; i < SMOOTH_WORDS; ++i) WriteLE32(body + 4 * i, params[i]);
    return effects::WriteChunk(file, "SMTH", body, sizeof(body));
}

HRESULT LoadSmoothParams(IRFile* file, DWORD params[SMOOTH_WORDS]) {
    if (file == nullptr || params == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    BYTE body[SMOOTH_WORDS * 4];
    HRESULT hr = effects::ReadChunk(file, "SMTH", body, sizeof(body));
    // params is written only after the whole body has been read; the strength is checked later, in
    // CSmooth::Create.
    if (FAILED(hr)) return hr;
    for (DWORD i = 0; i < SMOOTH_WORDS; ++i) params[i] = ReadLE32(body + 4 * i);
    return S_OK;
}
