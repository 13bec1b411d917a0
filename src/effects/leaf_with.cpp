/*
 * Loads the leaf atlas, waits for a start request, then moves and draws one swaying leaf until it
 * lands. Task steps form the outer chain, each installing the next, while phase drives the motion
 * inside the work object from init through drift to landed. The two meet in IsLanded, which the
 * run step polls to end the task.
 */
#include "effects/leaf_with.h"

#include <cmath>

#include "core/task_utility.h"
#include "effects/leaf.h"
#include "effects/trans_manager.h"
#include "graphics/draw_scope.h"
#include "graphics/graphics.h"

// Uses frames 0 to 7 with its own timing; one loop takes 36 ticks.
const FrameSequenceEntry LeafWithSequence[9] = {{0, 4}, {1, 5}, {2, 6}, {3, 5},  {4, 4},
                                                {5, 5}, {6, 4}, {7, 3}, {-1, -1}};

namespace {

TWork_CEffectLeafWith* LeafWithWork(CTaskInfo* task) {
    return static_cast<TWork_CEffectLeafWith*>(task->GetWork());
}

TaskResult* LeafWithRun(TaskResult* out, CTaskInfo* task) {
    TWork_CEffectLeafWith* work = LeafWithWork(task);
    // Checked before ticking, so the task ends on a later step than the one in which the leaf
    // reached the limit.
    if (work->IsLanded()) {
        EndTask(task);
        return SetTaskResult(out, TASK_DONE);
    }
    TickEffect(work);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* LeafWithStart(TaskResult* out, CTaskInfo* task) {
    TWork_CEffectLeafWith* work = LeafWithWork(task);
    // This first Update runs LeafWithInit, which places the leaf before regular ticks begin.
    work->Update();
    StartEffectTicks(work, task);
    task->SetStep(LeafWithRun, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* LeafWithWaitStart(TaskResult* out, CTaskInfo* task) {
    if (LeafWithWork(task)->startRequest != 0) task->SetStep(LeafWithStart, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* LeafWithImagesReady(TaskResult* out, CTaskInfo* task) {
    TWork_CEffectLeafWith* work = LeafWithWork(task);
    work->effectImage = GetEffectImage(work, kLeafAtlas, false);
    if (work->effectImage == nullptr) return FailTaskStep(out, SOURCE_POS, E_INVALIDARG);
    task->SetStep(LeafWithWaitStart, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* LoadLeafWithImages(TaskResult* out, CTaskInfo* task) {
    const char* const members[] = {kLeafAtlas};
    return LoadEffectImages(out, task, members, 1, LeafWithImagesReady);
}

TaskResult* DrawLeafWithEffect(TaskResult* out, CTaskInfo* task) {
    CDrawScope scope(&g_Graphics);
    const HRESULT hr = scope.Begin2D();
    if (FAILED(hr)) {
        // The failure is reported but the step still returns TASK_DONE, so only this frame's
        // drawing is skipped.
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_DONE);
    }
    LeafWithWork(task)->Draw(scope.GetDevice());
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

void TWork_CEffectLeafWith::LeafWithInit() {
    // Must be set before LeafWithMove, which may replace it with the landed phase.
    phase = &TWork_CEffectLeafWith::LeafWithDrift;
    x = 687.5f;
    y = -10.0f;
    swing = 0.0f;
    entry = 0;
    frameTimer = 0;
    LeafWithMove();
}

void TWork_CEffectLeafWith::LeafWithDrift() {
    frameTimer += 1;
    if (frameTimer >= LeafWithSequence[entry].duration) {
        frameTimer = 0;
        entry += 1;
        // Wraps at once, because the end mark's frame -1 must not reach Draw as an index.
        if (LeafWithSequence[entry].duration < 0) entry = 0;
    }
    LeafWithMove();
}

void TWork_CEffectLeafWith::LeafWithMove() {
    swing += 0.08f;
    // The heading swings 0.25 radians either side of 2.4, from 2.15 to 2.65. Cosine stays negative
    // and sine positive there, so the leaf moves left and down on each tick, falling about 1.7 to
    // 2.9 pixels of its 3.5 pixel step. A full sway takes about 79 ticks.
    const float a = std::sin(swing) / 4.0f + 2.4f;
    x += std::cos(a) * 3.5f;
    y += std::sin(a) * 3.5f;
    if (y >= 596.0f) phase = &TWork_CEffectLeafWith::LeafWithLanded;
}

void TWork_CEffectLeafWith::Draw(IDirect3DDevice9* device) {
    auto* atlas = static_cast<STextureLoadEntry*>(effectImage);
    const SpriteFrame& f = CherryFrames[LeafWithSequence[entry].frame];
    const int src[4] = {f.srcX, f.srcY, f.srcW, f.srcH};
    CVertex2D quad;
    quad.SetSprite(512, 512, src, x, y, 0.0f, f.originX * 1.25f, f.originY * 1.25f, f.scaleX,
                   f.scaleY, 0.0f);
    // Drawn at the atlas's own alpha: the base's fade does not reach the single leaf.
    ApplySpriteAlphaState(device, 255);
    // Set after the helper so that this choice of the first alpha argument is the one in force for
    // the draw.
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    quad.Draw(atlas != nullptr ? atlas->video : nullptr);
}

HRESULT CreateLeafWithEffect(CTaskInfo** slot, CTaskInfo* scriptTask) {
    // Static, so one allocator serves every call and outlives the tasks given its address.
    static CTaskWorkAlloc<TWork_CEffectLeafWith> alloc;
    ITaskWork* work = nullptr;
    return CreateEffectTask(slot, scriptTask, &alloc, "TWork_CEffectLeafWith", 22,
                            LoadLeafWithImages, 0x6002705, DrawLeafWithEffect, &work);
}
