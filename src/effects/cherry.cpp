/*
 * Lets a set of petals fall over the scene from one atlas, as a task whose steps run in a fixed
 * order. Creation installs the loading step. Once the atlas is in, its entry is stored in the work
 * and the task waits for the owner's start; after that, ticks move the petals and the draw step
 * paints them with one common alpha.
 */
#include "effects/cherry.h"

#include "core/task_utility.h"
#include "effects/leaf.h"
#include "effects/trans_manager.h"
#include "graphics/draw_scope.h"
#include "graphics/graphics.h"

namespace {

TWork_CEffectCherry* CherryWork(CTaskInfo* task) {
    return static_cast<TWork_CEffectCherry*>(task->GetWork());
}

TaskResult* CherryImagesReady(TaskResult* out, CTaskInfo* task) {
    TWork_CEffectCherry* work = CherryWork(task);
    // The entry is kept in the base's untyped pointer, so Draw has to cast it back to the same
    // type.
    work->effectImage = GetEffectImage(work, kLeafAtlas);
    if (work->effectImage == nullptr) return FailTaskStep(out, SOURCE_POS, E_INVALIDARG);
    // No run step is queued here, so the waiting step falls back to EffectTickStep once the start
    // is requested.
    task->SetStep(AnimationWaitStartStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* LoadCherryImages(TaskResult* out, CTaskInfo* task) {
    const char* const members[] = {kLeafAtlas};
    return LoadEffectImages(out, task, members, 1, CherryImagesReady);
}

TaskResult* DrawCherryEffect(TaskResult* out, CTaskInfo* task) {
    CDrawScope scope(&g_Graphics);
    if (FAILED(scope.Begin2D())) return SetTaskResult(out, TASK_DONE);  // nothing drawn this frame
    CherryWork(task)->Draw(scope.GetDevice());
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

void TWork_CEffectCherry::Update() {
    StepFade();
    for (CCherryFactor& petal : petals) petal.Step();
}

void TWork_CEffectCherry::Draw(IDirect3DDevice9* device) {
    auto* atlas = static_cast<STextureLoadEntry*>(effectImage);
    // The draw step is installed at creation, before the atlas entry is known; without an entry
    // nothing is drawn.
    if (atlas == nullptr || atlas->video == nullptr) return;
    ApplySpriteAlphaState(device, alpha);
    CVertex2D quad;
    for (const CCherryFactor& petal : petals) {
        petal.SetupSprite(quad);
        quad.Draw(atlas->video);
    }
}

HRESULT CreateCherryEffect(CTaskInfo** slot, CTaskInfo* scriptTask) {
    static CTaskWorkAlloc<TWork_CEffectCherry> alloc;
    ITaskWork* work = nullptr;
    return CreateEffectTask(slot, scriptTask, &alloc, "TWork_CEffectCherry", 22, LoadCherryImages,
                            0x6002705, DrawCherryEffect, &work);
}

void StartCherryEffect(CTaskInfo* task) {
    StartAnimationEffect(task);
}

void SetCherryEffectFadeOut(CTaskInfo* task, DWORD ms) {
    SetAnimationEffectFadeOut(task, ms);
}

bool IsCherryEffectFadeOutDone(CTaskInfo* task) {
    return IsAnimationEffectFadeOutDone(task);
}
