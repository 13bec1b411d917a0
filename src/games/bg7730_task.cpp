/*
 * Shows a switchable picture inside a captured slice of the frame. Bg7730Start creates two
 * children whose draw steps open and close rendering into the work's screen, and the layer's own
 * draw priority lies between theirs, so its picture lands in the capture. The task then alternates
 * between Bg7730WaitInput, which drops the picture and queues the other one, and Bg7730WaitLoad,
 * which takes it from the loader. The texture pointer ties moving and drawing together: while it
 * is null the layer draws no picture.
 */
#include "games/bg7730_task.h"

#include "core/frame_timer.h"
#include "core/input.h"
#include "core/report.h"
#include "core/task_utility.h"
#include "graphics/draw_scope.h"
#include "graphics/graphics.h"
#include "graphics/vertex2d.h"

namespace {

CTaskWorkAlloc<TWork_CBG7730> g_bg7730Alloc;

// Null for a null task or when the cast fails, so the draw steps can skip and the move steps can
// return TASK_ERROR.
TWork_CBG7730* BgOf(CTaskInfo* task) {
    TWork_CBG7730* work = nullptr;
    return task != nullptr && SUCCEEDED(CastTaskWork(task, &work)) ? work : nullptr;
}

// The child has no work of its own, so the screen is found through the parent. A failure is
// reported but the step still returns TASK_DONE, so one bad frame does not stop the layer.
TaskResult* CaptureBeginDraw(TaskResult* out, CTaskInfo* task) {
    if (TWork_CBG7730* w = BgOf(task->GetParent())) {
        if (FAILED(w->screen.BeginRender())) Report(SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* CaptureEndDraw(TaskResult* out, CTaskInfo* task) {
    if (TWork_CBG7730* w = BgOf(task->GetParent())) {
        // Rendering into the screen has to be closed before the screen is drawn. The || also skips
        // the Draw when EndRender fails.
        if (FAILED(w->screen.EndRender()) ||
            FAILED(w->screen.Draw(0, 0, 1024, 576, D3DTEXF_LINEAR, D3DTEXF_LINEAR))) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
        }
    }
    return SetTaskResult(out, TASK_DONE);
}

// There is nothing to free here: the screen and the loader belong to the parent's work.
TaskResult* Bg7730ChildRelease(TaskResult* out, CTaskInfo*) {
    return SetTaskResult(out, TASK_DONE);
}

// The child is stored in the parent's children array through `slot`, which is where Bg7730Release
// finds it to end it.
HRESULT CreateCaptureChild(CTaskInfo** slot, CTaskInfo* parent, DWORD drawPriority,
                           DWORD movePriority, TaskStepFn draw) {
    CTaskInfo* child = CreateTask(SOURCE_POS, slot, "");
    if (child == nullptr) return E_FAIL;
    child->SetReleaseProc(Bg7730ChildRelease);
    child->SetPriority(movePriority);
    child->SetStep(IdleStep, nullptr);
    child->SetDrawPriority(drawPriority);
    child->SetDrawStep(draw, nullptr);
    LinkTask(parent, child, 1);
    ShowTask(child);
    return S_OK;
}

TaskResult* Bg7730WaitInput(TaskResult* out, CTaskInfo* task);

TaskResult* Bg7730WaitLoad(TaskResult* out, CTaskInfo* task) {
    TWork_CBG7730* w = BgOf(task);
    if (w == nullptr) return SetTaskResult(out, TASK_ERROR);
    if (!w->loader.CheckLoaded()) return SetTaskResult(out, TASK_DONE);
    w->loadTime = g_FrameTimer.GetTotalTime();
    // The lookup uses the file and image number that Bg7730WaitInput queued, so w->image must not
    // change while a load is running.
    STextureLoadEntry* e = w->loader.Find(kBG7730File, static_cast<INT>(w->image));
    if (e == nullptr || e->video == nullptr) {
        ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    w->texture = e->video;
    task->SetStep(Bg7730WaitInput, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* Bg7730WaitInput(TaskResult* out, CTaskInfo* task) {
    TWork_CBG7730* w = BgOf(task);
    if (w == nullptr) return SetTaskResult(out, TASK_ERROR);
    if (!g_Input.IsPush(0x20)) return SetTaskResult(out, TASK_DONE);
    w->pressTime = g_FrameTimer.GetTotalTime();
    // The image starts at 81, so the first press loads 80, the second 81 again. The texture
    // belongs to the loader, so the pointer is cleared before the loader is released, and
    // Bg7730Draw skips the null until the new picture is in. Presses during the load go unnoticed
    // because this step is not the current one then.
    w->image = w->image == 80 ? 81 : 80;
    w->texture = nullptr;
    w->loader.Release();
    w->loader.Reset();
    HRESULT hr = w->loader.AddFile(kBG7730File, static_cast<INT>(w->image), 1);
    if (SUCCEEDED(hr)) hr = w->loader.StartLoad();
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    task->SetStep(Bg7730WaitLoad, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// The step runs once and creates the children in drawing order, begin before end. The layer is
// shown only when both exist.
TaskResult* Bg7730Start(TaskResult* out, CTaskInfo* task) {
    TWork_CBG7730* w = BgOf(task);
    if (w == nullptr) return SetTaskResult(out, TASK_ERROR);
    if (FAILED(CreateCaptureChild(&w->children[0], task, BG7730_CAPTURE_BEGIN_PRIORITY, 13,
                                  CaptureBeginDraw)) ||
        FAILED(CreateCaptureChild(&w->children[1], task, BG7730_CAPTURE_END_PRIORITY, 14,
                                  CaptureEndDraw))) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    ShowTask(task);
    task->SetStep(Bg7730WaitInput, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Draws the top left 800 x 600 texels of a 1024 x 1024 texture: 800 / 1024 = 0.78125 and 600 /
// 1024 = 0.5859375. The corners go left bottom, left top, right bottom, right top. With y = 100
// the picture spans 100 to 700.
void DrawBg7730Picture(CVTexture* texture, float y) {
    CVertex2D quad;
    CTransformVertex* v = quad.Vertices();
    const float l = 0, t = y, r = 800, b = y + 600;
    const float u1 = 0.78125f, v1 = 0.5859375f;
    SetTransformVertex(&v[0], l, b, 0, 1, 0xFFFFFFFF, 0, v1);
    SetTransformVertex(&v[1], l, t, 0, 1, 0xFFFFFFFF, 0, 0);
    SetTransformVertex(&v[2], r, b, 0, 1, 0xFFFFFFFF, u1, v1);
    SetTransformVertex(&v[3], r, t, 0, 1, 0xFFFFFFFF, u1, 0);
    quad.SetRenderState(texture);
    quad.Draw(texture);
}

TaskResult* Bg7730Draw(TaskResult* out, CTaskInfo* task) {
    TWork_CBG7730* w = BgOf(task);
    if (w == nullptr || w->texture == nullptr) return SetTaskResult(out, TASK_DONE);
    CDrawScope scope(&g_Graphics);
    if (FAILED(scope.Begin2D())) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_DONE);
    }
    DrawBg7730Picture(w->texture, 0);
    if (w->secondCopy) DrawBg7730Picture(w->texture, 100);
    return SetTaskResult(out, TASK_DONE);
}

// The children are ended first, since their draw steps use this work's screen. The loader's jobs
// are cancelled before it is released, and the work itself goes last, in DeleteWorkRelease.
TaskResult* Bg7730Release(TaskResult* out, CTaskInfo* task) {
    if (TWork_CBG7730* w = BgOf(task)) {
        for (CTaskInfo*& child : w->children) EndTask(child);
        w->texture = nullptr;
        w->loader.CancelJobs();
        w->loader.Release();
        w->screen.ReleaseDeviceObjects();
    }
    return DeleteWorkRelease(out, task);
}

}  // namespace

// Needs no loaded picture: it reads the screen, not w->texture.
TaskResult* BG7730DrawScreenAt100(TaskResult* out, CTaskInfo* task) {
    if (TWork_CBG7730* w = BgOf(task)) {
        if (FAILED(w->screen.Draw(100, 100, 1024, 576, D3DTEXF_LINEAR, D3DTEXF_LINEAR))) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
        }
    }
    return SetTaskResult(out, TASK_DONE);
}

// The screen is created before any step can run, so the capture children find it ready. If that
// fails, the new task is released again and the error returned.
HRESULT CreateBG7730Task(CTaskInfo** slot, CTaskInfo* parent) {
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    if (task == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    auto* w = static_cast<TWork_CBG7730*>(
        AttachTaskWork(task, Bg7730Release, &g_bg7730Alloc, "TWork_CBG7730"));
    if (w == nullptr) {
        ReleaseTask(task, __FILE__, __LINE__);
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    const HRESULT hr = w->screen.Create(g_Graphics.GetDevice(), 1024, 576);
    if (FAILED(hr)) {
        ReleaseTask(task, __FILE__, __LINE__);
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    task->SetStep(Bg7730Start, nullptr);
    task->SetDrawPriority(BG7730_DRAW_PRIORITY);
    task->SetDrawStep(Bg7730Draw, nullptr);
    LinkTask(parent, task, 1);
    return S_OK;
}
