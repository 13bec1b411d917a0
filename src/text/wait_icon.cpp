/*
 * Runs a task that steps through the cells of a picture and draws the current one.
 * CreateWaitIconTask builds the task, attaches a CTWork_WaitIcon and installs two steps: the move
 * step advances the frame by the frame time, and the draw step draws the matching cell.
 * SetWaitIconImage supplies the record and its texture; until it has succeeded there is no texture
 * and nothing is drawn.
 */
#include "text/wait_icon.h"

#include <cstring>

#include "core/frame_timer.h"
#include "core/report.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "text/skin_image_list.h"

namespace {

CTaskWorkAlloc<CTWork_WaitIcon> g_waitIconAlloc;

TaskResult* WaitIconMoveStep(TaskResult* out, CTaskInfo* task) {
    CTWork_WaitIcon* work = nullptr;
    HRESULT hr = CastTaskWork<CTWork_WaitIcon>(task, &work);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    work->Advance(task->IsVisible(), g_FrameTimer.GetFrameTime());
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* WaitIconDrawStep(TaskResult* out, CTaskInfo* task) {
    CTWork_WaitIcon* work = nullptr;
    HRESULT hr = CastTaskWork<CTWork_WaitIcon>(task, &work);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    // EndScene is called only after a BeginScene that succeeded. A failure here or in Draw does
    // not fail the step, so the task goes on and tries again at its next draw.
    if (SUCCEEDED(g_Graphics.BeginScene())) {
        work->Draw(&g_Graphics);
        g_Graphics.EndScene();
    }
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

// The priorities in desc are applied by CreateWaitIconTask; here the pointer is only checked.
HRESULT CTWork_WaitIcon::Initialise(CTaskInfo* task, const DWORD* desc) {
    if (task == nullptr || desc == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    record_ = SkinWaitIconDef{};
    elapsed_ = 0;
    frame_ = 0;
    x_ = y_ = 0;
    texture_ = nullptr;
    alpha_ = 256;
    task_ = task;
    return S_OK;
}

HRESULT CTWork_WaitIcon::SetImage(const SkinWaitIconDef* r,
                                  const AdvWindow::CSkinVTextureList* list) {
    if (r == nullptr || list == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CVTexture* texture = nullptr;
    // Looked up before any member changes, so an unknown image leaves the previous icon running.
    HRESULT hr = list->GetTexture(r->image, &texture);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // The interval is left out: a record that differs only there takes effect without a restart.
    // As the frame count is compared, a frame_ that is kept stays in range.
    const bool same = r->image == record_.image && r->nextCell.x == record_.nextCell.x &&
                      r->nextCell.y == record_.nextCell.y && r->cellSize.x == record_.cellSize.x &&
                      r->cellSize.y == record_.cellSize.y && r->source.x == record_.source.x &&
                      r->source.y == record_.source.y && r->frameCount == record_.frameCount &&
                      texture == texture_;
    record_ = *r;
    texture_ = texture;
    if (!same) {
        elapsed_ = 0;
        frame_ = 0;
    }
    return S_OK;
}

// Time beyond one interval is carried over. With an interval of 100, 90 elapsed and t = 250, the
// sum 340 advances one frame and leaves 240; the next step advances again even if t is small. An
// interval of 0 advances on each visible step.
void CTWork_WaitIcon::Advance(bool visible, DWORD t) {
    // The test for 0 frames also protects the modulo below.
    if (!visible || record_.frameCount == 0) return;
    elapsed_ += t;
    if (elapsed_ >= record_.interval) {
        elapsed_ -= record_.interval;
        frame_ = (frame_ + 1) % record_.frameCount;
    }
}

// With source (10, 20), nextCell (32, 0), cellSize (32, 32) and frame 2, the result is (74, 20,
// 106, 52); right and bottom are exclusive.
RECT CTWork_WaitIcon::GetSourceRect() const {
    const INT x = record_.source.x + static_cast<INT>(frame_) * record_.nextCell.x;
    const INT y = record_.source.y + static_cast<INT>(frame_) * record_.nextCell.y;
    return RECT{x, y, x + record_.cellSize.x, y + record_.cellSize.y};
}

HRESULT CTWork_WaitIcon::Draw(CGraphics* graphics) {
    // Having no picture yet is a normal state, not an error.
    if (record_.frameCount == 0 || texture_ == nullptr) return S_OK;
    const RECT src = GetSourceRect();
    HRESULT hr = DrawSprite(graphics, nullptr, x_, y_, texture_, &src, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f,
                            0xFFFFFF, alpha_, 0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT CreateWaitIconTask(CTaskInfo** slot, CTaskInfo* parent, const DWORD desc[2]) {
    if (desc == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    if (task == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (AttachTaskWork(task, DeleteWorkRelease, &g_waitIconAlloc, "CTWork_WaitIcon") == nullptr) {
        // The task is not linked to the parent yet, so it is released directly.
        ReleaseTask(task, __FILE__, __LINE__);
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    task->SetPriority(desc[0]);
    task->SetStep(WaitIconMoveStep, nullptr);
    task->SetDrawPriority(desc[1]);
    task->SetDrawStep(WaitIconDrawStep, nullptr);
    LinkTask(parent, task, 1);
    CTWork_WaitIcon* work = nullptr;
    HRESULT hr = CastTaskWork<CTWork_WaitIcon>(task, &work);
    if (SUCCEEDED(hr)) hr = work->Initialise(task, desc);
    if (FAILED(hr)) {
        // By now the task is linked, so it is stopped instead of released as above.
        task->Stop();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

HRESULT SetWaitIconPosition(CTaskInfo* task, INT x, INT y) {
    CTWork_WaitIcon* work = nullptr;
    HRESULT hr = CastTaskWork<CTWork_WaitIcon>(task, &work);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    work->SetPosition(x, y);
    return S_OK;
}

// The position changes only once the image is accepted. SetImage reports its own failures, so its
// result is passed on without a second report.
HRESULT SetWaitIconImage(CTaskInfo* task, const SkinWaitIconDef* record,
                         const AdvWindow::CSkinVTextureList* list, INT x, INT y) {
    CTWork_WaitIcon* work = nullptr;
    HRESULT hr = CastTaskWork<CTWork_WaitIcon>(task, &work);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = work->SetImage(record, list);
    if (FAILED(hr)) return hr;
    work->SetPosition(x, y);
    return S_OK;
}
