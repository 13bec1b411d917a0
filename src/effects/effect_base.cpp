/*
 * Holds the clockwork the scene effects share: wave tables, fade arithmetic, the steps that wait,
 * show and tick, and the creation of their tasks. An effect using the waiting step stays there
 * until startRequest is set, then gets one tick and becomes visible, and from then on turns
 * elapsed frame time into whole ticks. The owner's calls accept a null task and check the work's
 * class where they use it, whereas the steps cast it unchecked.
 */
#include "effects/effect_base.h"

#include <cmath>
#include <cstdint>

#include "core/frame_timer.h"
#include "core/task_utility.h"
#include "effects/trans_manager.h"
#include "graphics/draw_scope.h"
#include "platform/kernel/crt.h"

float cosTable[512];
float sinTable[512];
float phaseGrid[kGridRows][kGridCols];

void InitEffectWaveTables() {
    const double pi = 3.1415927f;
    for (int i = 0; i < 512; ++i) {
        cosTable[i] = static_cast<float>(std::cos(i * pi / 256.0));
        sinTable[i] = static_cast<float>(std::sin(i * pi / 256.0));
    }
    for (auto& row : phaseGrid) {
        // Phases are whole degrees from 0 to 359, converted to radians.
        for (float& p : row)
            p = static_cast<float>((crt_rand() % 360) * static_cast<double>(0.017453292f));
    }
}

namespace {
unsigned TableIndex(float a) {
    // Truncation is toward zero and the mask keeps the low nine bits: -0.1 gives -5.78, then -5,
    // which lands on entry 507.
    return static_cast<unsigned>(static_cast<std::int64_t>(static_cast<double>(a) * 57.8)) & 511u;
}
}  // namespace

float WaveCos(float a) {
    return cosTable[TableIndex(a)];
}

float WaveSin(float a) {
    return sinTable[TableIndex(a)];
}

BYTE StepFadeLevel(DWORD fadeTotal, DWORD* fadeLeft) {
    if (fadeTotal == 0) return 255;
    if (*fadeLeft > 0) --*fadeLeft;
    // A 1000 ms fade is 60 ticks, so the first step leaves 59 and yields 59 * 255 / 60 = 250; once
    // nothing is left the level stays 0. The 64-bit product keeps very long fades from
    // overflowing.
    return static_cast<BYTE>(static_cast<std::uint64_t>(*fadeLeft) * 255 / fadeTotal);
}

void SetPolygonEffectFadeOut(CTaskInfo* task, DWORD ms) {
    if (task == nullptr) return;
    if (auto* work = dynamic_cast<TWork_IEffectPolygon*>(task->GetWork())) work->SetFadeOut(ms);
}

bool IsPolygonEffectFadeOutDone(CTaskInfo* task) {
    if (task == nullptr) return false;
    auto* work = dynamic_cast<TWork_IEffectPolygon*>(task->GetWork());
    return work != nullptr && work->IsFadeOutDone();
}

DWORD EffectNow() {
    return g_FrameTimer.GetTotalTime();
}

namespace {
TWork_IEffect* EffectWork(CTaskInfo* task) {
    return static_cast<TWork_IEffect*>(task->GetWork());
}
}  // namespace

TaskResult* EffectTickStep(TaskResult* out, CTaskInfo* task) {
    // Time short of a tick is carried over: after 40 ms two 17 ms ticks run and the base is set 6
    // ms back, so the rate holds whatever the frame length.
    TickEffect(EffectWork(task));
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* EffectFirstTickStep(TaskResult* out, CTaskInfo* task) {
    TWork_IEffect* work = EffectWork(task);
    // Stepping before the task is shown means that the first picture seen is already one tick in.
    work->Update();
    StartEffectTicks(work, task);
    task->SetStep(EffectTickStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* EffectWaitStartStep(TaskResult* out, CTaskInfo* task) {
    // Only the step changes here; the first tick and the show are left to the step that follows.
    if (EffectWork(task)->startRequest != 0) task->SetStep(EffectFirstTickStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

void StartSceneEffect(CTaskInfo* task) {
    if (task == nullptr) return;
    if (auto* work = dynamic_cast<TWork_IEffect*>(task->GetWork())) work->startRequest = 1;
}

void StopSceneEffect(CTaskInfo* task) {
    if (task != nullptr) task->Stop();
}

void EndSceneEffect(CTaskInfo* task) {
    if (task != nullptr) EndTask(task);
}

DWORD IsMomentEffectDone(CTaskInfo* task) {
    if (task == nullptr) return 0;
    auto* work = dynamic_cast<TWork_IEffectMoment*>(task->GetWork());
    return work != nullptr ? work->done : 0;
}

HRESULT CreateEffectTask(CTaskInfo** slot, CTaskInfo* sibling, ITaskWorkAlloc* alloc,
                         const char* className, DWORD movePriority, TaskStepFn moveStep,
                         DWORD drawPriority, TaskStepFn drawStep, ITaskWork** work) {
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    if (task == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    ITaskWork* made = AttachTaskWork(task, DeleteWorkRelease, alloc, className);
    if (made == nullptr) {
        // The task has no steps and is not linked yet, so it is dropped rather than left half
        // built.
        DropNewTask(task);
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    task->SetPriority(movePriority);
    task->SetStep(moveStep, nullptr);
    task->SetDrawPriority(drawPriority);
    task->SetDrawStep(drawStep, nullptr);
    // Without a sibling there is no parent to take, and null is passed instead.
    LinkTask(sibling != nullptr ? sibling->GetParent() : nullptr, task, 1);
    *work = made;
    return S_OK;
}

void ApplyVertexColourState(IDirect3DDevice9* device) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // The vertex format below carries no texture coordinates, so both colour and alpha are
    // selected from the diffuse value.
    device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
}

bool BeginEffectDraw(CDrawScope* scope) {
    const HRESULT hr = scope->Begin2D();
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    ApplyVertexColourState(scope->GetDevice());
    return true;
}
