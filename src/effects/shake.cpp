/*
 * Runs two whole-screen effects as tasks, each split into a move step and a draw step. The move
 * step advances the work by the frame time and stores ready values (scale steps and intensity, or
 * offsets); the draw step copies the current screen into the work's texture and draws it back
 * altered. Both effects are created with the same TransitionRenderTexture, so each draw step has
 * to capture afresh before it draws. The create functions fill the work before showing and linking
 * the task. Shake parameters can also be written to and read from a chunk.
 */
#include "effects/shake.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/frame_timer.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "effects/effect_chunk.h"
#include "effects/effect_math.h"
#include "effects/trans_manager.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"

namespace {

CTaskWorkAlloc<CTaskWork_Surprise> g_surpriseAlloc;
CTaskWorkAlloc<CTaskWork_Shake> g_shakeAlloc;

using effects::kScreenRect;

// Gives null and leaves the failure code in *hr when the cast fails, so that a step can pass the
// code on to FailTaskStep.
template <class W>
W* WorkOf(CTaskInfo* task, HRESULT* hr) {
    W* work = nullptr;
    *hr = CastTaskWork<W>(task, &work);
    return FAILED(*hr) ? nullptr : work;
}

// A new or reused task of the slot carrying a work of class W.
template <class W>
W* MakeEffectTask(CTaskInfo** slot, ITaskWorkAlloc* alloc, const char* className, CTaskInfo** out) {
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    W* work = nullptr;
    // The tests run left to right, so a null task is not given a work. A task that was created but
    // got no usable work is dropped before null is returned.
    if (task == nullptr || AttachTaskWork(task, DeleteWorkRelease, alloc, className) == nullptr ||
        FAILED(CastTaskWork<W>(task, &work))) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        if (task != nullptr) DropNewTask(task);
        return nullptr;
    }
    *out = task;
    return work;
}

TaskResult* SurpriseMoveStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    auto* work = WorkOf<CTaskWork_Surprise>(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    work->Update(task, g_FrameTimer.GetFrameTime());
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* SurpriseDrawStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    auto* work = WorkOf<CTaskWork_Surprise>(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    // With no open scene the frame is skipped without an error. Once the scene is open, a failed
    // capture still has to reach EndScene below.
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    g_Graphics.ResetViewport();
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetDefaultFilter(0);
    hr = g_Graphics.CaptureScreen(work->texture);
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
    } else {
        float sx = 1.0f + work->curStepX, sy = 1.0f + work->curStepY;
        // Layer i is scaled by 1 + (i + 1) * step about the screen centre 512, 288: with a step of
        // 0.1 the layers come at 1.1, 1.2, 1.3 and so on, the larger ones drawn later and fainter.
        for (DWORD i = 0; i < work->layers; ++i) {
            DrawSprite(&g_Graphics, nullptr, 512, 288, work->texture, &kScreenRect, 512.0f, 288.0f,
                       sx, sy, 0.0f, 0xFFFFFF, work->LayerAlpha(i), work->echoBlend);
            sx += work->curStepX;
            sy += work->curStepY;
        }
        if (work->flashStrength != 0) {
            // The intensity already contains echoAlpha, so the flash depends on it too: intensity
            // 200 and strength 128 give 25600 / 255 = 100.
            const INT alpha = (work->intensity * static_cast<INT>(work->flashStrength)) / 255;
            DrawFillRectDevice(g_Graphics.GetDevice(), &kScreenRect, 0, 0, 1.0f, 1.0f, 0.0f,
                               work->flashRgb, static_cast<WORD>(alpha), work->flashBlend);
        }
    }
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ShakeMoveStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    auto* work = WorkOf<CTaskWork_Shake>(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    work->Update(g_FrameTimer.GetFrameTime());
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ShakeDrawStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    auto* work = WorkOf<CTaskWork_Shake>(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    // Switched-off screen effects suppress just the drawing. The move step goes on counting, so a
    // finite shake still ends.
    if (work->optional && GetGameSystemInf()->GetScreenEffectFlags(false) == 0)
        return SetTaskResult(out, TASK_DONE);
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    g_Graphics.ResetViewport();
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetDefaultFilter(0);
    hr = g_Graphics.CaptureScreen(work->texture);
    if (FAILED(hr))
        ReportDXError(SOURCE_POS, hr);
    else
        DrawSprite(&g_Graphics, nullptr, work->offsetX, work->offsetY, work->texture, &kScreenRect,
                   0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 255, BLEND_NORMAL);
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

// ---- surprise ----

void CTaskWork_Surprise::Update(CTaskInfo* task, DWORD dt) {
    // Signed arithmetic lets a long frame go below zero instead of wrapping: 10 ms left and a 16
    // ms frame give -6, taken as 0.
    INT r = static_cast<INT>(remaining) - static_cast<INT>(dt);
    if (r < 1) {
        r = 0;
        task->Stop();
    }
    // The ratio falls from 1 to 0, so the sine rises from 0 to 1 at half time and returns to 0.
    // With a duration of 400, 200 ms left gives 1 and 100 ms left about 0.71. On the last tick r
    // is 0, which leaves both scale steps and the intensity at 0.
    const double s = std::sin(static_cast<double>(r) / duration * std::numbers::pi);
    intensity = effects::MulShift16(static_cast<INT>(echoAlpha), static_cast<INT>(s * 65536.0));
    curStepX = static_cast<float>(stepX * s);
    curStepY = static_cast<float>(stepY * s);
    remaining = static_cast<DWORD>(r);
}

HRESULT CreateSurpriseTask(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                           DWORD drawPriority, SurpriseParams params) {
    // The lower bound keeps Update from dividing by zero. The parameters are passed by value, so
    // the caller's copy keeps its duration.
    params.duration = std::clamp<DWORD>(params.duration, 1, 32767);
    CTaskInfo* task = nullptr;
    auto* work =
        MakeEffectTask<CTaskWork_Surprise>(slot, &g_surpriseAlloc, "CTaskWork_Surprise", &task);
    if (work == nullptr) return E_FAIL;
    const DWORD echoes = std::min<DWORD>(params.echoCount, 16);
    work->remaining = work->duration = params.duration;
    work->stepX = params.stepX;
    work->stepY = params.stepY;
    work->echoAlpha = params.echoAlpha;
    work->echoBlend = params.echoBlend;
    // One layer more than the echoes asked for, since LayerAlpha makes the last one 0. Three
    // echoes at echoAlpha 200 give four layers with 150, 100, 50 and 0.
    work->layers = echoes + 1;
    work->flashRgb = params.flashRgb;
    work->flashStrength = params.flashStrength;
    work->flashBlend = params.flashBlend;
    work->texture = TransitionRenderTexture;
    // Drawing may come before the first move step; zero steps and intensity then show the echoes
    // at natural size and the flash with alpha 0.
    work->curStepX = work->curStepY = 0.0f;
    work->intensity = 0;
    task->SetPriority(movePriority);
    task->SetDrawPriority(drawPriority);
    task->SetStep(AdvanceStep, SurpriseMoveStep);  // one frame skipped first
    task->SetDrawStep(SurpriseDrawStep, nullptr);
    task->Show();
    LinkTask(parent, task, 1);
    return S_OK;
}

// ---- shake ----

HRESULT CTaskWork_Shake::Init(CTaskInfo* owner, CVTexture* target, INT ampX, INT ampY, DWORD period,
                              DWORD swings, DWORD waveKind, bool dying, bool optionalEffect) {
    // Update knows two wave kinds, 0 and 1, and the draw step needs a texture to capture into.
    if (waveKind >= 2 || owner == nullptr || target == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    task = owner;
    texture = target;
    amplitudeX = ampX;
    amplitudeY = ampY;
    // A period below 2 ms would give a half swing of 0 ms; it is taken as 2 ms.
    halfPeriod = std::max<DWORD>(period, 2) >> 1;
    halfSwings = swings;
    wave = waveKind;
    decay = dying;
    optional = optionalEffect;
    offsetX = offsetY = 0;
    count = 0;
    t = 0;
    peakMarks = 0;
    return S_OK;
}

// Advances the swing by dt and sets the offsets. The time t runs within one half swing, and the
// parity of count chooses the side to which the screen moves.
void CTaskWork_Shake::Update(DWORD dt) {
    t += dt;
    // Makes sure that the peak of each half swing gets a frame. The first tick past the middle is
    // pulled back onto it: with halfPeriod 100 and 16 ms frames, t goes 48, 64, and 128 / 100 = 1
    // exceeds peakMarks 0, so t becomes 50. The second mark coincides with the end of the half
    // swing and moves nothing.
    if (peakMarks < (2 * t) / halfPeriod) {
        ++peakMarks;
        if ((peakMarks & 1) != 0) t = (peakMarks * halfPeriod) >> 1;
    }
    if (t >= halfPeriod) {
        ++count;
        t %= halfPeriod;
        peakMarks = 0;
        // An endless shake needs count for its parity alone. Keeping it at 0 or 1 also lets a
        // later SetShakeHalfSwings start its count near the beginning.
        if (halfSwings == 0) count %= 2;
    }
    const double f = static_cast<double>(t) / halfPeriod;
    const DWORD h = halfPeriod / 2;
    const bool even = (count & 1) == 0;
    double v;
    if (wave == 0) {
        // f runs from 0 to 1, so the triangle climbs to 0.5 at the middle and falls back; doubling
        // brings the peak to 1. Odd half swings mirror it.
        if (even)
            v = t < h ? f : 1.0 - f;
        else
            v = t < h ? -f : f - 1.0;
        // Within the amplitude also for a half swing of 1 ms, whose middle is at 0.
        v = std::clamp(v * 2.0, -1.0, 1.0);
    } else {
        // The signs are the reverse of the triangle's: an even half swing goes negative here.
        v = even ? std::sin(-f * std::numbers::pi) : std::sin(f * std::numbers::pi);
    }
    // The factor is fixed within a half swing and drops fastest at the start: for four half swings
    // it is 1, 0.5, 0.29 and 0.13, then 0 when count reaches 4.
    if (decay && halfSwings != 0) {
        const float left = static_cast<float>(
            1.0 - std::sqrt(static_cast<double>(count) / static_cast<double>(halfSwings)));
        v *= left;
    }
    offsetX = static_cast<INT>(amplitudeX * v);
    offsetY = static_cast<INT>(amplitudeY * v);
    if (halfSwings != 0 && count >= halfSwings && task != nullptr) task->Stop();
}

HRESULT CreateShakeTask(CTaskInfo** slot, CTaskInfo* parent, const ShakeParams* p,
                        DWORD movePriority, DWORD drawPriority, bool optional) {
    if (p == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    CTaskInfo* task = nullptr;
    auto* work = MakeEffectTask<CTaskWork_Shake>(slot, &g_shakeAlloc, "CTaskWork_Shake", &task);
    if (work == nullptr) return E_FAIL;
    HRESULT hr = work->Init(task, TransitionRenderTexture, p->amplitudeX, p->amplitudeY, p->period,
                            p->halfSwings, p->wave, p->decay != 0, optional);
    // Init refuses an unknown wave kind, which may come from a loaded chunk; the task is dropped
    // before it is shown or linked.
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        DropNewTask(task);
        return hr;
    }
    task->SetPriority(movePriority);
    task->SetDrawPriority(drawPriority);
    task->SetStep(ShakeMoveStep, nullptr);
    task->SetDrawStep(ShakeDrawStep, nullptr);
    task->Show();
    LinkTask(parent, task, 1);
    return S_OK;
}

// Passing 0 makes the shake endless again and turns the decay off. Position and count carry on
// from where they are, so the screen does not jump back to the start.
HRESULT SetShakeHalfSwings(CTaskInfo* task, DWORD halfSwings) {
    HRESULT hr;
    auto* work = WorkOf<CTaskWork_Shake>(task, &hr);
    if (work == nullptr) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    work->halfSwings = halfSwings;
    work->decay = halfSwings != 0;
    return S_OK;
}

HRESULT SaveShakeParams(IRWFile* file, const ShakeParams* p) {
    if (file == nullptr || p == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    // Five 32-bit values and one byte, written one by one in little-endian order. Copying the
    // struct would add its three padding bytes.
    BYTE body[21];
    WriteLE32(body + 0, static_cast<DWORD>(p->amplitudeX));
    WriteLE32(body + 4, static_cast<DWORD>(p->amplitudeY));
    WriteLE32(body + 8, p->period);
    WriteLE32(body + 12, p->halfSwings);
    WriteLE32(body + 16, p->wave);
    body[20] = p->decay;
    return effects::WriteChunk(file, "SHAK", body, sizeof(body));
}

HRESULT LoadShakeParams(IRFile* file, ShakeParams* p) {
    if (file == nullptr || p == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    // Read into a local buffer first, so a failed read leaves *p as it was. Offsets must match
    // those in SaveShakeParams.
    BYTE body[21];
    HRESULT hr = effects::ReadChunk(file, "SHAK", body, sizeof(body));
    if (FAILED(hr)) return hr;
    p->amplitudeX = static_cast<INT>(ReadLE32(body + 0));
    p->amplitudeY = static_cast<INT>(ReadLE32(body + 4));
    p->period = ReadLE32(body + 8);
    p->halfSwings = ReadLE32(body + 12);
    p->wave = ReadLE32(body + 16);
    p->decay = body[20];
    return S_OK;
}
