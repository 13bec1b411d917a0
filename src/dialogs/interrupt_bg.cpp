/*
 * Freezes the screen behind a dialog: a capture is requested into a pair of textures, and a task
 * then draws the video texture over the screen. The task's move step idles, so all its work
 * happens in the draw step. The texture must exist before the task is created and must live until
 * the task has ended, since the draw step reads it through a plain pointer.
 */
#include "dialogs/interrupt_bg.h"

#include <algorithm>

#include "core/report.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"

namespace {

CTaskWorkAlloc<CTWork_InterruptBg> g_interruptBgAlloc;

}  // namespace

HRESULT CreateInterruptBgTask(CTaskInfo** slot, CTaskInfo* parent, CVTexture* texture) {
    if (texture == nullptr || texture->GetWidth() == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    ITaskWork* work = task != nullptr ? AttachTaskWork(task, &DeleteWorkRelease,
                                                       &g_interruptBgAlloc, "CTWork_InterruptBg")
                                      : nullptr;
    if (task == nullptr || work == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        // Attaching the work can fail after the task exists, so the task must be released here.
        if (task != nullptr) ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    auto* bg = static_cast<CTWork_InterruptBg*>(work);
    bg->texture = texture;
    bg->x = 0;
    bg->y = 0;
    bg->width = CGraphics::GetScreenWidth();
    bg->height = CGraphics::GetScreenHeight();
    task->SetPriority(INTERRUPT_BG_MOVE_PRIORITY);
    task->SetStep(&IdleStep, nullptr);
    task->SetDrawPriority(INTERRUPT_BG_DRAW_PRIORITY);
    task->SetDrawStep(&InterruptBgDraw, nullptr);
    ShowTask(task);
    LinkTask(parent, task, 1);
    return S_OK;
}

TaskResult* InterruptBgDraw(TaskResult* out, CTaskInfo* task) {
    CTWork_InterruptBg* work = nullptr;
    if (CastTaskWorkIfAny<CTWork_InterruptBg>(task, &work) < 0 || work == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    // A scene that cannot begin costs only this frame: the task goes on and tries again at its
    // next draw.
    if (g_Graphics.BeginScene() < 0) return SetTaskResult(out, TASK_DONE);
    // The captured texture is square and can be larger than the screen, so only its top left part
    // is drawn.
    RECT src{0, 0, static_cast<LONG>(work->width), static_cast<LONG>(work->height)};
    HRESULT hr = DrawSprite(&g_Graphics, nullptr, work->x, work->y, work->texture, &src, 0, 0, 1.0f,
                            1.0f, 0.0f, 0xFFFFFF, 255, 0);
    if (hr < 0) {
        g_Graphics.EndScene();
        return FailTaskStep(out, SOURCE_POS, hr);
    }
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

HRESULT RequestInterruptBgCapture(CVTexture** background, CSTexture* capture) {
    *background = nullptr;
    // A 1280 by 720 screen gives a side of 2048; a 1024 by 576 one gives 1024.
    const UINT side =
        RoundUpPow2(std::max(CGraphics::GetScreenWidth(), CGraphics::GetScreenHeight()));
    HRESULT hr = g_Graphics.CreateTexture(background, side, 1, D3DFMT_UNKNOWN, false, "");
    if (FAILED(hr)) return hr;
    // The format is read back from the texture just made, so that both of the pair have the same
    // one.
    hr = capture->Create(&g_Graphics, side, (*background)->GetFormat());
    if (SUCCEEDED(hr)) hr = (*background)->AttachSTexture(capture);
    if (SUCCEEDED(hr)) hr = RequestScreenCapture(*background);
    if (FAILED(hr)) {
        g_Graphics.ReleaseTexture(*background);
        *background = nullptr;
        capture->Release();
    }
    return hr;
}
