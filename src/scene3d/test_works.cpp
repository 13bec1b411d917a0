/*
 * Three independent works for the task system. CQorvaneTestWork goes from StepStart through
 * StepWaitMesh to StepIdle while a separate skinned-mesh task gets its model ready, and sets its
 * draw step once that is done. TWork_CTest3D waits for a flag bit and then alternates between two
 * fade steps that share fadeStart and alpha. CSpriteFactor has no steps: its draw methods cut the
 * current cell out of a texture. Steps that need their object get it through TestWorkOf, which
 * reports a failed cast and yields null.
 */
#include "scene3d/test_works.h"

#include <algorithm>
#include <cstring>

#include "core/report.h"
#include "core/task_utility.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "platform/kernel/time_api.h"
#include "scene3d/skin_mesh_task.h"

namespace {

template <class W>
W* TestWorkOf(CTaskInfo* task) {
    W* work = nullptr;
    const HRESULT hr = CastTaskWork<W>(task, &work);
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
        return nullptr;
    }
    return work;
}

}  // namespace

// ---- CQorvaneTestWork ----

TaskResult* CQorvaneTestWork::StepStart(TaskResult* out, CTaskInfo* task) {
    auto* work = TestWorkOf<CQorvaneTestWork>(task);
    if (work == nullptr) return SetTaskResult(out, TASK_ERROR);
    CSkinMeshParams params;
    std::strcpy(params.archive, "model.varc");
    std::strcpy(params.member, "tiny_4anim_.x");
    std::strcpy(params.textureArchive, "model.varc");
    params.meshOptions = 0x220;
    // The step changes only after the mesh task was created, so StepWaitMesh does not run on a
    // meshTask that was not set up here.
    if (CreateSkinMeshTask(&work->meshTask, task, &params) != TASK_DONE)
        return SetTaskResult(out, TASK_ERROR);
    task->SetStep(StepWaitMesh, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* CQorvaneTestWork::StepWaitMesh(TaskResult* out, CTaskInfo* task) {
    auto* work = TestWorkOf<CQorvaneTestWork>(task);
    if (work == nullptr) return SetTaskResult(out, TASK_ERROR);
    if (IsSkinMeshReady(work->meshTask)) {
        // Camera and draw step are set in the one run that finds the mesh ready; until then this
        // step simply repeats.
        const SkinMeshCameraRequest first{1, 0, 0, 0};
        SelectSkinMeshCamera(work->meshTask, &first);
        task->SetStep(StepIdle, nullptr);
        task->SetDrawStep(DrawStep, nullptr);
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* CQorvaneTestWork::StepIdle(TaskResult* out, CTaskInfo*) {
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* CQorvaneTestWork::DrawStep(TaskResult* out, CTaskInfo*) {
    // The skinned-mesh task draws the model.
    if (SUCCEEDED(g_Graphics.BeginScene())) g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

bool CQorvaneTestWork::OnDeviceLost(CTaskInfo* task) {
    return TestWorkOf<CQorvaneTestWork>(task) != nullptr;
}

bool CQorvaneTestWork::OnDeviceRestore(CTaskInfo*) {
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    return true;
}

// ---- TWork_CTest3D ----

TWork_CTest3D::~TWork_CTest3D() {
    for (IUnknown*& o : objects) {
        if (o != nullptr) o->Release();
        o = nullptr;
    }
}

TaskResult* TWork_CTest3D::StepWait(TaskResult* out, CTaskInfo* task) {
    auto* work = TestWorkOf<TWork_CTest3D>(task);
    if (work == nullptr) return SetTaskResult(out, TASK_ERROR);
    if (work->flags & kStartFade) {
        work->fadeStart = timeGetTime();
        task->SetStep(StepFadeIn, nullptr);
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TWork_CTest3D::StepFadeIn(TaskResult* out, CTaskInfo* task) {
    auto* work = TestWorkOf<TWork_CTest3D>(task);
    if (work == nullptr) return SetTaskResult(out, TASK_ERROR);
    // Unsigned subtraction keeps the elapsed time right when timeGetTime wraps to 0, and the clamp
    // keeps a late frame from pushing alpha past 255.
    const DWORD elapsed = std::min(timeGetTime() - work->fadeStart, work->fadeDuration);
    // With 2000 ms, 500 ms elapsed gives 500 * 255 / 2000 = 63. A duration of 0 avoids the
    // division and goes straight to 255. The product fits a DWORD for durations up to 16,843,009
    // ms.
    work->alpha = work->fadeDuration ? elapsed * 255 / work->fadeDuration : 255;
    if (elapsed >= work->fadeDuration) {
        work->fadeStart = timeGetTime();
        // The second argument stores the step that StepFadeOut returns to when it sets a null
        // step.
        task->SetStep(StepFadeOut, StepFadeIn);
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TWork_CTest3D::StepFadeOut(TaskResult* out, CTaskInfo* task) {
    auto* work = TestWorkOf<TWork_CTest3D>(task);
    if (work == nullptr) return SetTaskResult(out, TASK_ERROR);
    const DWORD elapsed = std::min(timeGetTime() - work->fadeStart, work->fadeDuration);
    // Mirrors the fade-in: 500 of 2000 ms gives 255 - 63 = 192.
    work->alpha = work->fadeDuration ? 255 - elapsed * 255 / work->fadeDuration : 0;
    if (elapsed >= work->fadeDuration) {
        work->fadeStart = timeGetTime();
        task->SetStep(nullptr, nullptr);  // back to the stored fade-in
    }
    return SetTaskResult(out, TASK_DONE);
}

// ---- CSpriteFactor ----

bool CSpriteFactor::CurrentCell(RECT* source) const {
    if (index >= cells.size()) return false;
    // The cell holds a size but RECT wants edges: a 16 by 24 cell at (32, 0) becomes 32, 0, 48,
    // 24.
    const SpriteFactorCell& c = cells[index];
    *source = {c.x, c.y, c.x + c.width, c.y + c.height};
    return true;
}

bool CSpriteFactor::Draw() {
    return DrawTextured(texture);
}

bool CSpriteFactor::DrawTextured(CVTexture* with) {
    RECT source;
    // A missing texture or an index past the last cell counts as a failed draw, hence true.
    if (with == nullptr || !CurrentCell(&source)) return true;
    return FAILED(
        DrawSprite(&g_Graphics, nullptr, x, y, with, &source, 0, 0, 1, 1, 0, 0xFFFFFF, alpha, 0));
}

bool CSpriteFactor::DrawVertex(CGsSprite* sprite) {
    RECT source;
    if (sprite == nullptr || !CurrentCell(&source)) return true;
    sprite->Clear();
    if (FAILED(sprite->AddSprite(x, y, &source, alpha))) return true;
    return FAILED(sprite->Draw(&g_Graphics, nullptr));
}
