// The free functions through which the program creates, links, ends and releases tasks, switches
// root tasks and reaches the task controller, the stock steps and release procedures, and the
// checked casts of task works and pointers. Main thread only: the functions marked (main) log
// "error" and return their failure value on another thread.
#pragma once

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "core/report.h"
#include "core/result_codes.h"
#include "core/task_controller.h"
#include "core/task_info.h"
#include "core/task_services.h"
#include "core/task_work.h"

// ---- creation and linking ----
// (main: null) When slots[index] already holds a task, that task is renamed and returned.
CTaskInfo* CreateTaskInSlot(const SourcePos* at, CTaskInfo** slots, int index, const char* name);
CTaskInfo* CreateTask(const SourcePos* at, CTaskInfo** slot, const char* name);
// Attaches a new work made by alloc with releaseFn as release procedure; a task that already has
// a work keeps it (when alloc accepts it) and its release procedure. className is not used.
ITaskWork* AttachTaskWork(CTaskInfo* task, ReleaseFn releaseFn, ITaskWorkAlloc* alloc,
                          const char* className);
void LinkTask(CTaskInfo* parent, CTaskInfo* task, int flag);  // (main)
// (main: null) The task becomes root at the end of the frame; returns the previous pending root,
// which the caller must release.
CTaskInfo* PushRootTask(CTaskInfo* task);

// (main: E_FAIL, "error") A task of the task class T in slots[index] (slots null: no slot) named
// name. A slot that already holds a task gives that task, checked as a T (0x80040204 when it is
// not one); E_OUTOFMEMORY when T cannot be made.
template <class T>
HRESULT CreateTaskInSlotT(T** out, CTaskInfo** slots, int index, const char* name) {
    if (!IsMainThread()) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (slots != nullptr && slots[index] != nullptr) {
        T* existing = dynamic_cast<T*>(slots[index]);
        if (existing == nullptr) {
            return ReportHResult(E_BAD_CAST, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        *out = existing;
        return S_OK;
    }
    T* task = new (std::nothrow) T;
    if (task == nullptr) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    if (slots != nullptr) {
        slots[index] = task;
        task->SetSlot(&slots[index], index);
    } else {
        task->SetSlot(nullptr, index);
    }
    task->SetName(name);
    *out = task;
    return S_OK;
}

// ---- state ----
void ShowTask(CTaskInfo* task);
void HideTask(CTaskInfo* task);
void SetTaskVisible(CTaskInfo* task, bool visible);
void SetTaskRunning(CTaskInfo* task, bool running);
void EndTaskKeepSlot(CTaskInfo* task);
void EndTask(CTaskInfo* task);
bool SetTaskDrawPriority(CTaskInfo* task, DWORD priority);  // (main: false)
bool AddTaskDrawNode(CTaskNode* node, DWORD priority);      // (main: false)

// ---- release ----
void ReleaseTask(CTaskInfo* task, const char* file, UINT line);  // (main: nothing)
bool ReleaseTaskWork(CTaskInfo* task);
void AbortTask(CTaskInfo* task);

// ---- how a step ends ----
// Every step and release procedure of the program ends in one of three ways, and no step writes
// `*out` itself:
// - `return SetTaskResult(out, value);` for a result it chooses. A failure that is not the
//   program's exit error by its HRESULT ends so with TASK_ERROR: one the step only reports (the
//   task controller then records its own exit error), or one whose exit error the step records
//   itself first (ReportFileExitError, ReportSaveDataExitError).
// - `return FailTaskStep(out, SOURCE_POS, hr);` for a failure whose HRESULT is the exit error.
// - the result of another step, or of a helper that ends steps through these two (one that adds
//   a report of its own first), that it hands on: `return NextStep(out, task);`, or `out` after
//   `NextStep(out, task);`.
// (SetTaskResult is declared beside TaskResult, in task_info.h.)
// Records hr as the program's exit error at the caller's position `at` (TaskExitErrorHResult; the
// first exit error of the run is the one kept), puts TASK_ERROR into the step's result and hands
// the result back.
TaskResult* FailTaskStep(TaskResult* out, const SourcePos* at, HRESULT hr);

// ---- stock steps and release procedures ----
TaskResult* IdleStep(TaskResult* out, CTaskInfo* task);
TaskResult* AdvanceStep(TaskResult* out, CTaskInfo* task);
TaskResult* IdleRelease(TaskResult* out, CTaskInfo* task);
TaskResult* DetachWorkRelease(TaskResult* out, CTaskInfo* task);
TaskResult* DeleteWorkRelease(TaskResult* out, CTaskInfo* task);
TaskResult* DeleteWorkAndEndStep(TaskResult* out, CTaskInfo* task);

// ---- controller access ----
DWORD GetDrawPassKind();
CEsMosaicArea* GetFrameMosaicArea();  // (main: null)
DWORD GetRootDepth();
void SetFrameFlag(bool on);
HRESULT RequestScreenCapture(CVTexture* target);  // (main: 0x80040202)
DWORD CancelScreenCapture(CVTexture* target);     // (main: 0x80040202)
bool SetActivePartId(int id);
int GetActivePartId();

// ---- broadcasts to the current root's top-level tasks (root first) ----
TaskMsgResult BroadcastSaveLoadMessage(int a, int b);
TaskMsgResult BroadcastModalMessage(int m);

// ---- checked casts ----
namespace task_cast_detail {
// The readable run-time class name of an object.
template <class B>
std::string RuntimeClassName(const B& object) {
    const char* mangled = typeid(object).name();
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = (status == 0 && readable != nullptr) ? readable : mangled;
    std::free(readable);
    return name;
}
}  // namespace task_cast_detail

// p as a T (null when it is none), for a p that is most often exactly a Likely (T itself or a class
// derived from it): its class is compared first, and the full cast runs only for another class
// (and always for a T that is no B, a cast across).
template <class T, class Likely = T, class B>
T* CastLikely(B* p) {
    static_assert(std::is_base_of_v<T, Likely>);
    if constexpr (std::is_base_of_v<B, Likely>) {
        if (p != nullptr && typeid(*p) == typeid(Likely)) return static_cast<Likely*>(p);
    }
    return dynamic_cast<T*>(p);
}

// in null: S_FALSE, *out untouched; else *out = the checked conversion, 0x80040204 when the
// object is not a T.
template <class T, class U>
HRESULT CheckedPtrCast(T** out, U* in) {
    if (in == nullptr) return S_FALSE;
    try {
        *out = CastLikely<T>(in);
    } catch (const std::exception& e) {
        return ReportHResult(E_BAD_CAST, SOURCE_POS, REPORT_ERROR, "%s", e.what());
    }
    return *out == nullptr ? E_BAD_CAST : S_OK;
}
template <class T, class U>
HRESULT CheckedPtrCastNonNull(T** out, U* in) {
    if (in == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_POINTER;
    }
    return CheckedPtrCast(out, in);
}
template <class T, class U>
HRESULT CheckedPtrCastFwd(T** out, U* in) {
    return CheckedPtrCast(out, in);
}

namespace task_cast_detail {
template <class T>
HRESULT CastWork(CTaskInfo* task, T** out, bool required) {
    if (task == nullptr || out == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    ITaskWork* work = task->GetWork();
    if (work == nullptr) {
        if (!required) {
            *out = nullptr;
            return S_OK;
        }
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    try {
        *out = CastLikely<T>(work);  // most often the work is a T itself
    } catch (const std::exception& e) {
        Report(SOURCE_POS, REPORT_ERROR, "bad cast : %s", e.what());
        return E_BAD_CAST;
    }
    if (*out == nullptr) {
        const std::string name = RuntimeClassName(*work);
        Report(SOURCE_POS, REPORT_ERROR, "bad cast : from \"%s\"", name.c_str());
        return E_BAD_CAST;
    }
    return S_OK;
}
}  // namespace task_cast_detail

// The task's work as a T: E_INVALIDARG for a null argument, 0x80040203 for a task without work,
// 0x80040204 ("bad cast : from \"<class>\"" in the log) for a work of another class.
template <class T>
HRESULT CastTaskWork(CTaskInfo* task, T** out) {
    return task_cast_detail::CastWork(task, out, true);
}
// As CastTaskWork, but a task without work gives null and success.
template <class T>
HRESULT CastTaskWorkIfAny(CTaskInfo* task, T** out) {
    return task_cast_detail::CastWork(task, out, false);
}
