/*
 * Bends the top of the scene picture and blows leaves across it. The task loads the leaf atlas,
 * borrows the scene texture and then waits for StartLeafEffect. Update calls the current phase:
 * LeafInit once, LeafBlow until the fade is requested, LeafCalm from then on. The phases write
 * grid, leaves and swayAngle, and Draw reads the first two from its own step.
 */
#include "effects/leaf.h"

#include <cmath>

#include "core/task_utility.h"
#include "effects/effect_wave.h"
#include "effects/scene_object_image.h"
#include "effects/trans_manager.h"
#include "graphics/draw_scope.h"
#include "graphics/graphics.h"

namespace {

constexpr double kSwayDegree = 0.01745329238474369;
constexpr int kSwayRows = 7;  // rows 0-6 bend; 7-18 stay on the lattice

TWork_CEffectLeaf* LeafWork(CTaskInfo* task) {
    return static_cast<TWork_CEffectLeaf*>(task->GetWork());
}

// Both pictures must be there before the task may wait for its start; if either is missing the
// step fails.
TaskResult* LeafImagesReady(TaskResult* out, CTaskInfo* task) {
    TWork_CEffectLeaf* work = LeafWork(task);
    if (FAILED(GetSceneObjectImage(&work->sceneTexture, nullptr, 1, 1, nullptr, nullptr)) ||
        work->sceneTexture == nullptr) {
        ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
        return FailTaskStep(out, SOURCE_POS, E_INVALIDARG);
    }
    work->effectImage = GetEffectImage(work, kLeafAtlas);
    if (work->effectImage == nullptr) return FailTaskStep(out, SOURCE_POS, E_INVALIDARG);
    task->SetStep(AnimationWaitStartStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* LoadLeafImages(TaskResult* out, CTaskInfo* task) {
    const char* const members[] = {kLeafAtlas};
    return LoadEffectImages(out, task, members, 1, LeafImagesReady);
}

TaskResult* DrawLeafEffect(TaskResult* out, CTaskInfo* task) {
    CDrawScope scope(&g_Graphics);
    if (FAILED(scope.Begin2D())) return SetTaskResult(out, TASK_DONE);  // nothing drawn this frame
    LeafWork(task)->Draw(scope.GetDevice());
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

// The lower rows are written once here because SwayTopRows does not touch them. LeafBlow is called
// directly so that the first tick also moves the leaves and fills the upper rows.
void TWork_CEffectLeaf::LeafInit() {
    phase = &TWork_CEffectLeaf::LeafBlow;
    for (int r = kSwayRows; r < kGridRows; ++r)
        for (int c = 0; c < kGridCols; ++c)
            grid[r][c] = GridPoint{static_cast<float>(32 * c), static_cast<float>(32 * r)};
    LeafBlow();
}

void TWork_CEffectLeaf::LeafBlow() {
    StepLeaves();
    SwayTopRows();
    swayAngle += 4;
    // The angle reaches 540 on the 135th tick, LeafInit's included, as 135 * 4 = 540. Changing the
    // phase here makes the fade request happen once.
    if (swayAngle >= 540) {
        phase = &TWork_CEffectLeaf::LeafCalm;
        SetFadeOutFrames(90);
    }
}

void TWork_CEffectLeaf::LeafCalm() {
    StepLeaves();
    SwayTopRows();
    swayAngle += 4;
}

void TWork_CEffectLeaf::StepLeaves() {
    StepFade();
    for (CLeafFactor& leaf : leaves) leaf.Step();
}

void TWork_CEffectLeaf::SwayTopRows() {
    // fabs keeps the sway from changing sign, so it swells and dies once per 180 degrees, every 45
    // ticks.
    const double sway = std::fabs(std::sin(swayAngle * kSwayDegree));
    for (int r = 0; r < kSwayRows; ++r) {
        // bend grows towards the top, and weight then scales it. At full sway row 3 has bend 8 and
        // weight about 0.95 and moves about 7.6 pixels left, while row 0, with bend 14 and weight
        // about -0.16, moves about 2.3 right.
        const double bend = sway * (kSwayRows - r) * 2;
        const double weight = std::cos((kSwayRows - r) * 32 / 68.0 + 4.725);
        for (int c = 0; c < kGridCols; ++c)
            grid[r][c] =
                GridPoint{static_cast<float>(32 * c - weight * bend), static_cast<float>(32 * r)};
    }
}

void TWork_CEffectLeaf::Draw(IDirect3DDevice9* device) {
    if (sceneTexture != nullptr) {
        device->SetTexture(0, sceneTexture->GetD3DTexture());
        const POINT origin{0, 0};
        DrawDistortionGrid(device, grid, 0xFFFFFFFF, &origin);
    }
    auto* atlas = static_cast<STextureLoadEntry*>(effectImage);
    if (atlas == nullptr || atlas->video == nullptr) return;
    // Set after the scene grid is drawn, so the fade's alpha applies to the leaves and not to the
    // background.
    ApplySpriteAlphaState(device, alpha);
    CVertex2D quad;
    for (const CLeafFactor& leaf : leaves) {
        leaf.SetupSprite(quad);
        quad.Draw(atlas->video);
    }
}

HRESULT CreateLeafEffect(CTaskInfo** slot, CTaskInfo* scriptTask) {
    InitEffectWaveTables();
    static CTaskWorkAlloc<TWork_CEffectLeaf> alloc;
    ITaskWork* work = nullptr;
    return CreateEffectTask(slot, scriptTask, &alloc, "TWork_CEffectLeaf", 22, LoadLeafImages,
                            0x6002705, DrawLeafEffect, &work);
}

void StartLeafEffect(CTaskInfo* task) {
    StartAnimationEffect(task);
}

bool IsLeafEffectDone(CTaskInfo* task) {
    return IsAnimationEffectFadeOutDone(task);
}
