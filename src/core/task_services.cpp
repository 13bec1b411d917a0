/*
 * Holds process-wide state that the task system reads: the frame timer hooks, the exit error hooks
 * with the built-in error record, and the id of the main thread. Calls go to the installed hook
 * and fall back to a default when its pointer is null, so they work before start-up has set
 * anything. Only the thread id is atomic; the hooks and the record are plain globals.
 */
#include "core/task_services.h"

#include <atomic>

#include "platform/kernel/thread.h"

namespace {
TaskFrameTimerHooks g_frameTimer;
TaskExitErrorFn g_exitRecord = nullptr;
TaskExitErrorHResultFn g_exitFromHResult = nullptr;
TaskExitErrorRecord g_exitError;
std::atomic<DWORD> g_mainThreadId{0};
}  // namespace

void SetTaskFrameTimerHooks(const TaskFrameTimerHooks& hooks) {
    g_frameTimer = hooks;
}
DWORD TaskFrameTime() {
    return g_frameTimer.GetFrameTime != nullptr ? g_frameTimer.GetFrameTime() : 0;
}
void TaskResetFrameDelta() {
    if (g_frameTimer.ResetDelta != nullptr) g_frameTimer.ResetDelta();
}

void SetTaskExitErrorHooks(TaskExitErrorFn record, TaskExitErrorHResultFn fromHResult) {
    g_exitRecord = record;
    g_exitFromHResult = fromHResult;
}

bool TaskExitError(const SourcePos* at, UINT kind, UINT type, UINT code) {
    if (g_exitRecord != nullptr) return g_exitRecord(at, kind, type, code);
    Report(at, REPORT_ERROR, "ExitErrorReprot entry : error=%u, type=%u, code=0x%08x", kind, type,
           code);
    // Kind 0 means that nothing is stored yet. A later error is logged but returns true and leaves
    // the first in place.
    if (g_exitError.kind != 0) return true;
    g_exitError = TaskExitErrorRecord{kind, type, code};
    return false;
}

bool TaskExitErrorHResult(const SourcePos* at, HRESULT hr) {
    if (g_exitFromHResult != nullptr) return g_exitFromHResult(at, hr);
    ReportDXError(at, hr);
    return TaskExitError(at, TASK_EXIT_KIND_FROM_HRESULT, 3, static_cast<UINT>(hr));
}

TaskExitErrorRecord GetTaskExitError() {
    return g_exitError;
}
void ClearTaskExitError() {
    g_exitError = TaskExitErrorRecord{};
}

void SetMainThreadId(DWORD threadId) {
    g_mainThreadId = threadId;
}
DWORD GetMainThreadId() {
    return g_mainThreadId;
}
bool IsMainThread() {
    // Loaded once, so both comparisons below see the same id.
    DWORD main = g_mainThreadId;
    return main == 0 || main == GetCurrentThreadId();
}
