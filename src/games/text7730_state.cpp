/*
 * Draws one cell of a sprite sheet, picked by an index that a timed interpolation moves. Creation
 * attaches the work and leaves the task idle with its draw step already installed; starting it
 * swaps in the move step, which writes the index that the draw step reads. Nothing here fills in
 * the sheet or the cells, so they are set on the work from outside, and without a sheet the draw
 * step does nothing.
 */
#include "games/text7730_state.h"

#include "core/frame_timer.h"
#include "core/report.h"
#include "core/task_utility.h"
#include "graphics/draw_scope.h"
#include "graphics/graphics.h"
#include "graphics/vertex2d.h"

namespace {

CTaskWorkAlloc<TWork_CText7730State> g_text7730Alloc;

TWork_CText7730State* Text7730Of(CTaskInfo* task) {
    TWork_CText7730State* work = nullptr;
    return SUCCEEDED(CastTaskWork(task, &work)) ? work : nullptr;
}

TaskResult* Text7730Move(TaskResult* out, CTaskInfo* task) {
    if (TWork_CText7730State* w = Text7730Of(task)) {
        (w->lerp.*(w->update))(&w->value, g_FrameTimer.GetTotalTime());
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* Text7730Draw(TaskResult* out, CTaskInfo* task) {
    TWork_CText7730State* w = Text7730Of(task);
    // An index outside the cells, such as 8 with 8 cells, draws nothing.
    if (w == nullptr || w->sheet == nullptr || w->value < 0 ||
        static_cast<size_t>(w->value) >= w->cells.size()) {
        return SetTaskResult(out, TASK_DONE);
    }
    CDrawScope scope(&g_Graphics);
    if (FAILED(scope.Begin2D())) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_DONE);
    }
    const RECT& r = w->cells[static_cast<size_t>(w->value)];
    // Only the corner comes from the cell's rectangle; the size is cellSize for every cell.
    const int src[4] = {r.left, r.top, w->cellSize.cx, w->cellSize.cy};
    const int edge = static_cast<int>(w->sheet->GetWidth());
    CVertex2D quad;
    quad.SetSprite(edge, edge, src, w->x, w->y, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    quad.SetRenderState(w->sheet);
    IDirect3DDevice9* device = scope.GetDevice();
    // Stage 0 passes the texel's colour and alpha through alone, so the vertex colour does not
    // tint the cell.
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    quad.Draw(w->sheet);
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

HRESULT CreateText7730StateTask(CTaskInfo** slot, CTaskInfo* parent, DWORD drawPriority) {
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    if (task == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (AttachTaskWork(task, DeleteWorkRelease, &g_text7730Alloc, "TWork_CText7730State") ==
        nullptr) {
        ReleaseTask(task, __FILE__, __LINE__);
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    task->SetStep(IdleStep, nullptr);
    task->SetDrawPriority(drawPriority);
    task->SetDrawStep(Text7730Draw, nullptr);
    LinkTask(parent, task, 1);
    ShowTask(task);
    return S_OK;
}

HRESULT StartText7730State(CTaskInfo* task) {
    if (Text7730Of(task) == nullptr) {
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    task->SetStep(Text7730Move, nullptr);
    TaskResult result = TASK_DONE;
    // Run once now so that value is current without waiting for the task's next step; the result
    // is discarded.
    Text7730Move(&result, task);
    return S_OK;
}
