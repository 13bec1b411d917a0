/*
 * Takes a picture effect from loading to running and fading. The load step queues the pictures and
 * hands over to a wait step, which lets the effect's own ready step run when the loader is done.
 * The owner's calls only set the start flag or the fade counters in the work, and the task's steps
 * act on them later.
 */
#include "effects/effect_animation.h"

#include "core/task_utility.h"
#include "effects/trans_manager.h"
#include "graphics/vertex2d.h"

namespace {

TWork_IEffectAnimation* AnimationWork(CTaskInfo* task) {
    return static_cast<TWork_IEffectAnimation*>(task->GetWork());
}

// For the owner's calls, which may bring a null task or one with another class of work; the steps
// use the unchecked cast above.
TWork_IEffectAnimation* CheckedAnimationWork(CTaskInfo* task) {
    return task != nullptr ? dynamic_cast<TWork_IEffectAnimation*>(task->GetWork()) : nullptr;
}

}  // namespace

TaskResult* WaitEffectImagesLoaded(TaskResult* out, CTaskInfo* task) {
    if (AnimationWork(task)->loader.CheckLoaded()) task->SetStep(nullptr, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* LoadEffectImages(TaskResult* out, CTaskInfo* task, const char* const* members,
                             int count, TaskStepFn ready) {
    CVarcMulTextureLoader& loader = AnimationWork(task)->loader;
    loader.Reset();
    HRESULT hr = S_OK;
    // The first refused file ends the loop, and its code skips the start and reaches the report
    // below.
    for (int i = 0; i < count && SUCCEEDED(hr); ++i)
        hr = loader.AddFile(kEffectArchive, members[i], 1);
    if (SUCCEEDED(hr)) hr = loader.StartLoad();
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return FailTaskStep(out, SOURCE_POS, hr);
    }
    task->SetStep(WaitEffectImagesLoaded, ready);
    return SetTaskResult(out, TASK_DONE);
}

STextureLoadEntry* GetEffectImage(TWork_IEffectAnimation* work, const char* member,
                                  bool needTexture) {
    STextureLoadEntry* entry = work->loader.Get(kEffectArchive, member);
    if (entry == nullptr || (needTexture && entry->video == nullptr)) {
        ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    return entry;
}

TaskResult* AnimationWaitStartStep(TaskResult* out, CTaskInfo* task) {
    TWork_IEffect* work = AnimationWork(task);
    if (work->startRequest != 0) {
        work->Update();
        StartEffectTicks(work, task);
        // The queued step has to be read before SetStep replaces it; the first tick has already
        // run, so the run step takes over with the tick base at now.
        const TaskStepFn run = task->GetQueuedStep();
        task->SetStep(run != nullptr ? run : EffectTickStep, nullptr);
    }
    return SetTaskResult(out, TASK_DONE);
}

void StartAnimationEffect(CTaskInfo* task) {
    if (TWork_IEffectAnimation* work = CheckedAnimationWork(task)) work->startRequest = 1;
}

void SetAnimationEffectFadeOut(CTaskInfo* task, DWORD ms) {
    if (TWork_IEffectAnimation* work = CheckedAnimationWork(task)) work->SetFadeOut(ms);
}

// A null task or another class of work reads as not finished, as does an effect with no fade
// armed.
bool IsAnimationEffectFadeOutDone(CTaskInfo* task) {
    TWork_IEffectAnimation* work = CheckedAnimationWork(task);
    return work != nullptr && work->IsFadeOutDone();
}

void ApplySpriteAlphaState(IDirect3DDevice9* device, BYTE alpha) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    // Only the top byte varies: alpha 128 gives 0x80FFFFFF, so the modulate stage roughly halves
    // the texture's alpha while the colour stage passes the texture through unchanged.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, (DWORD{alpha} << 24) | 0xFFFFFF);
    device->SetFVF(CTransformVertex::kFVF);
}
