// What every appendix screen task shares: its draw step (the work draws inside one scene), the item
// procedure of its root item (handed to the work) and its creation under the menu task.
//
// Nothing in the programs starts the appendix screens yet: only their tests reach it.
#pragma once

#include "core/frame_timer.h"
#include "core/report.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "frontend/appendix/appendix_common.h"
#include "graphics/graphics.h"
#include "ui/ui_item.h"

// Draws the screen's work through Draw inside one scene; a failure ends the program.
template <class Work, HRESULT (Work::*Draw)()>
TaskResult* AppendixScreenDraw(TaskResult* out, CTaskInfo* task) {
    Work* w = nullptr;
    HRESULT hr = CastTaskWork<Work>(task, &w);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    hr = (w->*Draw)();
    g_Graphics.EndScene();
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    return SetTaskResult(out, TASK_DONE);
}

// Moves a screen's state machine (count states) to state n; a state past the table is refused.
inline HRESULT AppendixSetState(DWORD* state, DWORD n, DWORD count) {
    if (n >= count) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    *state = n;
    return S_OK;
}

// The states a screen's table begins and ends with, for a screen work Work that derives from this
// (with its `state`, `task`, `rootItem` and `nextScreen`, its kStateCount and its ReadyForInput):
// 0 idle; 1 and 2 let a frame pass each; 3 shows the task; 4 waits out the menu's cross-fade,
// then makes the screen ready for input. Last but one, the leave begun (items off, the menu's
// cross-fade asked for); last, the switch to nextScreen asked of the menu, back to idle.
template <class Work>
class CAppendixScreenStates {
protected:
    HRESULT StateIdle(DWORD) { return AppendixEmptyState(); }
    HRESULT StateOpen1(DWORD) { return GoTo(2); }
    HRESULT StateOpen2(DWORD) { return GoTo(3); }
    HRESULT StateShow(DWORD) {
        Self().task->Show();
        return GoTo(4);
    }
    HRESULT StateWaitOpen(DWORD) {
        if (IsCrossFadeRunning(Self().task) == 1) return S_OK;
        Self().ReadyForInput();
        return S_OK;
    }
    HRESULT StateLeave(DWORD) {
        const HRESULT hr = BeginAppendixLeave(Self().task, Self().rootItem);
        return FAILED(hr) ? hr : GoTo(Work::kStateCount - 1);
    }
    HRESULT StateSwitch(DWORD) {
        RequestScreenSwitch(Self().task, Self().nextScreen);
        return GoTo(0);
    }

private:
    Work& Self() { return static_cast<Work&>(*this); }
    HRESULT GoTo(DWORD n) { return AppendixSetState(&Self().state, n, Work::kStateCount); }
};

// Runs the screen's work one frame through RunState; a failure is reported and ends the program.
template <class Work, HRESULT (Work::*RunState)(DWORD frameMs)>
TaskResult* AppendixScreenMove(TaskResult* out, CTaskInfo* task) {
    Work* w = nullptr;
    HRESULT hr = CastTaskWork<Work>(task, &w);
    if (SUCCEEDED(hr)) hr = (w->*RunState)(g_FrameTimer.GetFrameTime());
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return FailTaskStep(out, SOURCE_POS, hr);
    }
    return SetTaskResult(out, TASK_DONE);
}

// The root item's procedure: the work (the item's form) answers; without one, the default does.
// The extras' screens answer the same clicks and keys through another model, the focus loop of
// games/focus_item.h (questions about numbered items, asked by the screen's own step), not the UI
// item tree's notices: their item procedures share the look of a screen, not its input, and stay
// apart from these.
template <class Work>
DWORD AppendixScreenItemProc(DuVUR::CItem* item, DWORD message, void* param, void* form) {
    auto* w = static_cast<Work*>(form);
    if (w == nullptr) return DuVUR::CItem::DefaultProc(item, message, param, form);
    return w->ItemProc(item, message, param);
}

// Creates a task named taskName in slot with its work (idle until init sets its steps) under
// parent at the given move and draw priorities, then runs init(task, work); a failed init stops
// the task.
template <class Work, class Init>
HRESULT CreateAppendixTask(CTaskInfo** slot, CTaskInfo* parent, const char* taskName,
                           CTaskWorkAlloc<Work>* alloc, const char* workName, DWORD priority,
                           DWORD drawPriority, Init init) {
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, taskName);
    if (task == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (AttachTaskWork(task, DeleteWorkRelease, alloc, workName) == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        ReleaseTask(task, __FILE__, __LINE__);
        if (slot != nullptr) *slot = nullptr;
        return E_FAIL;
    }
    task->SetStep(IdleStep, nullptr);
    task->SetDrawStep(IdleStep, nullptr);
    task->SetPriority(priority);
    task->SetDrawPriority(drawPriority);
    LinkTask(parent, task, 1);
    Work* w = nullptr;
    HRESULT hr = CastTaskWork<Work>(task, &w);
    if (SUCCEEDED(hr)) hr = init(task, w);
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);  // the code with its name
        task->Stop();
        return hr;
    }
    return S_OK;
}

// Creates the screen's task named taskName in slot with its work, move and draw priority 10,
// under menuTask, and initialises the work with the shared resources.
template <class Work, HRESULT (Work::*Init)(CTaskInfo*, CAppendixCommonRes*)>
HRESULT CreateAppendixScreen(CTaskInfo** slot, CTaskInfo* menuTask, CAppendixCommonRes* res,
                             const char* taskName, CTaskWorkAlloc<Work>* alloc,
                             const char* workName) {
    return CreateAppendixTask(slot, menuTask, taskName, alloc, workName, 10, 10,
                              [res](CTaskInfo* task, Work* w) { return (w->*Init)(task, res); });
}
