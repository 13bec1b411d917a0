/*
 * Loads one picture, fades it in, then moves the source rectangle that is stretched onto a fixed
 * screen area. The move steps form a chain: StepLoad, StepWaitLoad, StepFadeStart, StepFade, then
 * StepAnimate, which stays in place until StartQuizScaleObjectFadeOut swaps in StepFadeOut.
 * ScaleDraw runs beside them as the draw step and reads the edges and the colour they leave in the
 * shared CQuizScaleObjectWork. The load has to finish first, because StepWaitLoad both starts the
 * four edges and installs ScaleDraw.
 */
#include "games/quiz_scale_object.h"

#include "core/frame_timer.h"
#include "core/report.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "effects/trans_manager.h"
#include "games/qor_square_render.h"
#include "graphics/graphics.h"

namespace {

// Hands the caller's work to AttachTaskWork.
class CGivenWorkAlloc : public ITaskWorkAlloc {
public:
    explicit CGivenWorkAlloc(ITaskWork* work) : work_(work) {}
    ITaskWork* Create() override { return work_; }

private:
    ITaskWork* work_;
};

// Null when the task carries no work of this type; the steps turn that into a failed result before
// they touch the work.
CQuizScaleObjectWork* ScaleWork(CTaskInfo* task) {
    CQuizScaleObjectWork* work = nullptr;
    return SUCCEEDED(CastTaskWork<CQuizScaleObjectWork>(task, &work)) ? work : nullptr;
}

TaskResult* ScaleDraw(TaskResult* out, CTaskInfo* task) {
    CQuizScaleObjectWork* w = ScaleWork(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    // A frame whose scene cannot be opened is skipped but still counts as done, so the task lives
    // on and tries again at the next draw. EndScene is reached only after a successful BeginScene.
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    g_Graphics.ResetViewport();
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetDefaultTransform();
    const STextureLoadEntry* e = w->loader.Get(w->param.archive, w->param.file);
    // The screen rectangle stays fixed, so the size of this source rectangle sets the zoom: on a
    // dest 800 wide, edges closing from 800 to 400 texels apart go from 1x to 2x.
    w->srcRect = RECT{w->rect[0].GetValue(), w->rect[1].GetValue(), w->rect[2].GetValue(),
                      w->rect[3].GetValue()};
    if (e != nullptr && e->video != nullptr) {
        const int size = static_cast<int>(e->video->GetSize());
        const int texSize[2] = {size, size};
        const int blend = 1;
        DrawTLQuadColor(g_Graphics.GetDevice(), nullptr, w->param.dest[0], w->param.dest[1],
                        w->param.dest[2], w->param.dest[3], e->video->GetD3DTexture(), &w->srcRect,
                        texSize, static_cast<int>(w->originX), static_cast<int>(w->originY), 1.0f,
                        1.0f, 0.0f, w->color, SetRenderState2D, &blend);
    }
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* StepAnimate(TaskResult* out, CTaskInfo* task) {
    CQuizScaleObjectWork* w = ScaleWork(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    const HRESULT hr = w->UpdateState(g_FrameTimer.GetFrameTime());
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    return SetTaskResult(out, TASK_DONE);
}

// One frame of either fade: advances `fade` (the skip key ends it) into the colour's alpha;
// false once it has finished.
bool AdvanceFade(CQuizScaleObjectWork* w) {
    const bool moving = w->fade.AdvanceOrSkip(g_FrameTimer.GetFrameTime());
    // Only the top byte is replaced, so the red, green and blue in the colour survive the fade: a
    // value of 128 turns 0x00FFFFFF into 0x80FFFFFF.
    w->color = (w->color & 0x00FFFFFFu) | static_cast<DWORD>(w->fade.GetValue() & 0xFF) << 24;
    return moving;
}

TaskResult* StepFade(TaskResult* out, CTaskInfo* task) {
    CQuizScaleObjectWork* w = ScaleWork(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    if (!AdvanceFade(w)) task->SetStep(StepAnimate, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* StepFadeOut(TaskResult* out, CTaskInfo* task) {
    CQuizScaleObjectWork* w = ScaleWork(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    if (!AdvanceFade(w)) {
        // The task is not stopped here: it idles with ScaleDraw still installed and alpha at the
        // end of the fade, until its owner sees `finished` and ends it.
        w->finished = 1;
        task->SetStep(IdleStep, nullptr);
    }
    return SetTaskResult(out, TASK_DONE);
}

// Starts the fade in (0 to 255) or out (255 to 0) over the parameters' fade time.
void StartFade(CQuizScaleObjectWork* w, bool fadeOut) {
    const INT ms = static_cast<INT>(w->param.fadeDuration);
    if (fadeOut) {
        w->fade.Start(ms, 255, 0);
    } else {
        w->fade.Start(ms, 0, 255);
    }
}

TaskResult* StepFadeStart(TaskResult* out, CTaskInfo* task) {
    CQuizScaleObjectWork* w = ScaleWork(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    StartFade(w, false);
    task->SetStep(StepFade, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* StepWaitLoad(TaskResult* out, CTaskInfo* task) {
    CQuizScaleObjectWork* w = ScaleWork(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    if (!w->loader.CheckLoaded()) return SetTaskResult(out, TASK_DONE);
    const STextureLoadEntry* e = w->loader.Get(w->param.archive, w->param.file);
    // A missing picture is reported once and does not stop the task; the fade and the movement run
    // as usual while ScaleDraw leaves out the quad.
    if ((e == nullptr || e->video == nullptr) && !w->missingReported) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        w->missingReported = true;
    }
    const RECT& a = w->param.rectFrom;
    const RECT& b = w->param.rectTo;
    const INT ms = static_cast<INT>(w->param.rectDuration);
    // Edges pass through SHORT, so texel coordinates must lie within -32768 to 32767. Starting
    // them here gives ScaleDraw valid values during the fade; they begin to move only when
    // UpdateState advances them.
    w->rect[0].Start(ms, static_cast<SHORT>(a.left), static_cast<SHORT>(b.left));
    w->rect[1].Start(ms, static_cast<SHORT>(a.top), static_cast<SHORT>(b.top));
    w->rect[2].Start(ms, static_cast<SHORT>(a.right), static_cast<SHORT>(b.right));
    w->rect[3].Start(ms, static_cast<SHORT>(a.bottom), static_cast<SHORT>(b.bottom));
    task->SetStep(StepFadeStart, nullptr);
    // Installed only now that the load is over and the edges hold their start values. The default
    // colour keeps alpha 0 until StepFade raises it.
    task->SetDrawStep(ScaleDraw, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* StepLoad(TaskResult* out, CTaskInfo* task) {
    CQuizScaleObjectWork* w = ScaleWork(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    w->loader.Reset();
    w->loader.AddFile(w->param.archive, w->param.file, 1);
    const HRESULT hr = w->loader.StartLoad();
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(StepWaitLoad, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

CQuizScaleObjectWork::~CQuizScaleObjectWork() {
    loader.Release();
}

HRESULT CQuizScaleObjectWork::UpdateState(DWORD elapsedMs) {
    switch (state) {
        case State::kWaitGo:
            // `go` is looked at only in this state, so clearing it later does not pause a movement
            // already under way.
            if (go != 0) state = State::kAnimate;  // moves from the next frame
            break;
        case State::kAnimate: {
            bool moving = false;
            // The loop must not stop at the first moving edge: each of the four needs its Advance
            // every frame, or the rectangle would distort as some edges fell behind.
            for (CLinearValue& v : rect)
                if (v.Advance(elapsedMs)) moving = true;
            if (!moving) state = State::kEnded;
            break;
        }
        case State::kEnded:
            break;
    }
    return S_OK;
}

HRESULT CreateQuizScaleObjectTask(CTaskInfo** slot, CTaskInfo* parent, CQuizScaleObjectWork* work,
                                  DWORD movePriority, DWORD drawPriority) {
    if (work == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "QuizScaleObject");
    CGivenWorkAlloc alloc(work);
    ITaskWork* attached =
        task != nullptr ? AttachTaskWork(task, DeleteWorkRelease, &alloc, "CQuizScaleObjectWork")
                        : nullptr;
    // With no work attached, no task will release it, so it is deleted here. After E_FAIL the
    // caller must not use or delete its pointer.
    if (attached != work) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        if (attached == nullptr) delete work;
        if (task != nullptr) DropNewTask(task);
        return E_FAIL;
    }
    task->SetPriority(movePriority);
    task->SetDrawPriority(drawPriority);
    task->SetStep(StepLoad, nullptr);
    // Nothing is drawn while the picture loads; StepWaitLoad replaces this idle step.
    task->SetDrawStep(IdleStep, nullptr);
    ShowTask(task);
    LinkTask(parent, task, 1);
    return S_OK;
}

HRESULT StartQuizScaleObjectFadeOut(CTaskInfo* task) {
    CQuizScaleObjectWork* w = task != nullptr ? ScaleWork(task) : nullptr;
    if (w == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    StartFade(w, true);
    // This takes the place of StepAnimate, which drives UpdateState, so the edges keep their last
    // values while ScaleDraw goes on showing them with falling alpha.
    task->SetStep(StepFadeOut, nullptr);
    return S_OK;
}
