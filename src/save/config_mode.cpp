/*
 * Opens the configuration screen as a task tree of its own over a frozen frame. OpenConfigMode
 * builds the entry task, requests the capture and pushes the task as root; ConfigInterStart then
 * creates the background and screen tasks, ConfigInterWait polls until the screen task is gone,
 * and ConfigInterEnd stops the entry task. CTWork_ConfigInter is shared by these steps and owns
 * the picture and both tasks. Its byMouse is the value the screen works on, copied from the caller
 * at opening and back at closing.
 */
#include "save/config_mode.h"

#include "core/frame_timer.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "dialogs/dialog_resources.h"
#include "dialogs/interrupt_bg.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "save/config_screen.h"

namespace {

constexpr DWORD kScreenDrawPriority = 0x200000A;

// The entry task's work: the captured frame with its video copy, the task drawing it and the
// screen task.
class CTWork_ConfigInter : public ITaskWork {
public:
    ~CTWork_ConfigInter() override {
        // The tasks end before the texture they may draw is released, and the capture request is
        // cancelled before its target goes. The null tests let this also clean up an entry task
        // that failed halfway.
        if (screen != nullptr) EndTask(screen);
        if (background != nullptr) EndTask(background);
        if (video != nullptr) {
            CancelScreenCapture(video);
            g_Graphics.ReleaseTexture(video);
        }
    }
    const char* GetName() override { return "CTWork_ConfigInter"; }

    CTaskInfo* task = nullptr;
    CTaskInfo* screen = nullptr;
    BYTE byMouse = 0;
    BYTE* callerFlag = nullptr;
    CSTexture capture;           // the frame, kept for a device reset
    CVTexture* video = nullptr;  // paired with it, drawn by the background task
    CTaskInfo* background = nullptr;
};

CTaskWorkAlloc<CTWork_ConfigInter> g_configInterAlloc;
CTaskWorkAlloc<CTWork_ConfigMode> g_configModeAlloc;

TaskResult* ConfigInterEnd(TaskResult* out, CTaskInfo* task) {
    task->Stop();
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ConfigInterWait(TaskResult* out, CTaskInfo* task) {
    CTWork_ConfigInter* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_ConfigInter>(task, &w);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    if (!IsTaskAlive(w->screen)) {
        // The caller's byte is written here, frames after OpenConfigMode returned, so it must stay
        // valid until the screen has closed.
        if (w->callerFlag != nullptr) *w->callerFlag = w->byMouse;
        task->SetStep(ConfigInterEnd, nullptr);
    }
    return SetTaskResult(out, TASK_DONE);
}

HRESULT CreateScreenTask(CTWork_ConfigInter* w, CTaskInfo* parent) {
    CTaskInfo* task = CreateTask(SOURCE_POS, &w->screen, "");
    if (task == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (AttachTaskWork(task, DeleteWorkRelease, &g_configModeAlloc, "CTWork_ConfigMode") ==
        nullptr) {
        ReleaseTask(task, __FILE__, __LINE__);
        // The pointer was filled in by CreateTask; it is cleared with the release so that the
        // destructor does not end the same task again.
        w->screen = nullptr;
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    CTWork_ConfigMode* screen = nullptr;
    HRESULT hr = CastTaskWork<CTWork_ConfigMode>(task, &screen);
    task->SetPriority(10);
    task->SetDrawPriority(kScreenDrawPriority);
    // The screen gets the address of byMouse inside the entry task's work, so that work has to
    // outlive the screen task.
    if (SUCCEEDED(hr)) hr = screen->Setup(task, &w->byMouse);
    if (FAILED(hr)) {
        ReleaseTask(task, __FILE__, __LINE__);
        w->screen = nullptr;
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // Linked only after Setup succeeded, which lets the failure paths above release a task that
    // has no parent yet.
    LinkTask(parent, task, 1);
    return S_OK;
}

TaskResult* ConfigInterStart(TaskResult* out, CTaskInfo* task) {
    CTWork_ConfigInter* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_ConfigInter>(task, &w);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    // The capture was requested in OpenConfigMode, so video is already set when this first step
    // runs.
    hr = CreateInterruptBgTask(&w->background, task, w->video);
    if (SUCCEEDED(hr)) hr = CreateScreenTask(w, task);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(ConfigInterWait, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

HRESULT OpenConfigMode(BYTE* byMouseFlag) {
    CTaskController* controller = GetTaskController();
    // Tested before anything is created, so a refused call has nothing to undo.
    if (controller == nullptr || controller->GetPendingRoot() != nullptr) return E_STILL_PENDING;
    CTaskInfo* task = CreateTask(SOURCE_POS, nullptr, "");
    if (task == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (AttachTaskWork(task, DeleteWorkRelease, &g_configInterAlloc, "CTWork_ConfigInter") ==
        nullptr) {
        ReleaseTask(task, __FILE__, __LINE__);
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    CTWork_ConfigInter* w = nullptr;
    CastTaskWork<CTWork_ConfigInter>(task, &w);
    task->SetPriority(0);
    task->SetDrawPriority(0);
    task->SetStep(ConfigInterStart, nullptr);
    task->SetDrawStep(IdleStep, nullptr);
    w->task = task;
    // A null flag starts the screen with 0, and ConfigInterWait then writes nothing back.
    w->byMouse = byMouseFlag != nullptr ? *byMouseFlag : 0;
    w->callerFlag = byMouseFlag;

    // The screen stands on the last frame the game drew.
    const HRESULT hr = RequestInterruptBgCapture(&w->video, &w->capture);
    if (FAILED(hr)) {
        ReleaseTask(task, __FILE__, __LINE__);
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // Keeps the time spent on opening from counting as elapsed time in the next frame.
    g_FrameTimer.ResetDelta();
    // Comes last: once the task is root its steps may run, and they need the work and the capture
    // in place.
    PushRootTask(task);
    return S_OK;
}
