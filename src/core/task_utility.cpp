/*
 * A layer of free functions over CTaskInfo and the task controller. A task is created here,
 * optionally in a caller's slot, gets a work and a release procedure, and is linked through the
 * controller. A task that is linked may only be ended (stopped); ReleaseTask deletes one that is
 * not, after its release procedure has dealt with the work. Functions that change the task tree
 * check the thread first and the controller second, since there may be no controller yet.
 */
#include "core/task_utility.h"

#include <new>

#include "core/result_codes.h"
#include "platform/kernel/cp932_literal.h"

namespace {
int g_activePartId = 0;

constexpr const char* kTextReleaseLinked = KQ_CP932(
    "動作登録済みのタスク \"%s\" を不正に開放しようとしています。\n"
    "正規の手続きを使用して開放するようにしてください。");
constexpr const char* kTextWorkNotFreed = KQ_CP932("ワークメモリが開放されていないようです。");

// Logs "error" when called off the main thread.
bool OnMainThread(const SourcePos* at) {
    if (IsMainThread()) return true;
    Report(at, REPORT_ERROR, kTextError);
    return false;
}

CTaskController* Controller() {
    return GetTaskController();
}
}  // namespace

bool ITaskWorkAlloc::Accept(ITaskWork* work) {
    ITaskWork* checked = nullptr;
    // Source and target are the same type, so a non-null work passes whatever its class; null
    // comes back as E_POINTER.
    HRESULT hr = CheckedPtrCastNonNull(&checked, work);
    if (FAILED(hr)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextErrorHr, hr);
        return false;
    }
    return true;
}

CTaskInfo* CreateTaskInSlot(const SourcePos* /*at*/, CTaskInfo** slots, int index,
                            const char* name) {
    if (!OnMainThread(SOURCE_POS)) return nullptr;
    // An occupied slot gives back its task with only the name changed: its work, step and release
    // procedure stay as they were. The index is used as given, so it must lie inside the caller's
    // array.
    if (slots != nullptr && slots[index] != nullptr) {
        slots[index]->SetName(name);
        return slots[index];
    }
    CTaskInfo* task = new (std::nothrow) CTaskInfo;
    // The slot is still null here, so a later call can try again.
    if (task == nullptr) return nullptr;
    if (slots != nullptr) {
        slots[index] = task;
        task->SetSlot(&slots[index], index);
    } else {
        task->SetSlot(nullptr, index);
    }
    task->SetName(name);
    return task;
}

CTaskInfo* CreateTask(const SourcePos* at, CTaskInfo** slot, const char* name) {
    return CreateTaskInSlot(at, slot, 0, name);
}

ITaskWork* AttachTaskWork(CTaskInfo* task, ReleaseFn releaseFn, ITaskWorkAlloc* alloc,
                          const char* /*className*/) {
    if (task == nullptr || alloc == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    ITaskWork* work = task->GetWork();
    if (work == nullptr) {
        work = alloc->Create();
        if (work == nullptr) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return nullptr;
        }
        // The two belong together: ReleaseTask and ReleaseTaskWork rely on the release procedure
        // to leave the task without a work.
        task->SetWork(work);
        task->SetReleaseProc(releaseFn);
        return work;
    }
    if (!alloc->Accept(work)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    return work;
}

void LinkTask(CTaskInfo* parent, CTaskInfo* task, int flag) {
    if (!OnMainThread(SOURCE_POS) || task == nullptr) return;
    if (Controller() == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    Controller()->LinkTask(parent, task, flag);
}

CTaskInfo* PushRootTask(CTaskInfo* task) {
    if (!OnMainThread(SOURCE_POS)) return nullptr;
    if (Controller() == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    return Controller()->SetPendingRoot(task);
}

void ShowTask(CTaskInfo* task) {
    if (task != nullptr) task->Show();
}
void HideTask(CTaskInfo* task) {
    if (task != nullptr) task->Hide();
}
void SetTaskVisible(CTaskInfo* task, bool visible) {
    if (visible)
        ShowTask(task);
    else
        HideTask(task);
}
void SetTaskRunning(CTaskInfo* task, bool running) {
    if (task == nullptr) return;
    if (running)
        task->Start();
    else
        task->Stop();
}
void EndTaskKeepSlot(CTaskInfo* task) {
    if (task != nullptr) task->Stop();
}
// Stops the task and then clears its slot, the step that EndTaskKeepSlot leaves out. The task
// object is not deleted here.
void EndTask(CTaskInfo* task) {
    if (task == nullptr) return;
    task->Stop();
    task->ClearSlot();
}

bool SetTaskDrawPriority(CTaskInfo* task, DWORD priority) {
    if (!OnMainThread(SOURCE_POS) || Controller() == nullptr) return false;
    return Controller()->SetDrawPriority(task, priority);
}

bool AddTaskDrawNode(CTaskNode* node, DWORD priority) {
    if (!OnMainThread(SOURCE_POS) || Controller() == nullptr) return false;
    return Controller()->SetDrawNodePriority(node, priority);
}

void ReleaseTask(CTaskInfo* task, const char* file, UINT line) {
    if (!OnMainThread(SOURCE_POS) || task == nullptr) return;
    SourcePos at{file, line};
    // A task whose own node or draw node is still in a list must not be deleted, or the list would
    // point at freed memory. It is reported and ended instead, and the object stays alive.
    if (task->IsLinked() || task->GetDrawNode()->IsLinked()) {
        LogMsgBox(&at, nullptr, 0, nullptr, kTextReleaseLinked, task->GetName());
        EndTask(task);
        return;
    }
    // The release procedure needs the live task, so it runs before the delete. A work it leaves
    // behind is only logged; the task is deleted all the same.
    task->CallRelease();
    if (task->GetWork() != nullptr) Report(&at, REPORT_ERROR, kTextWorkNotFreed);
    delete task;
}

bool ReleaseTaskWork(CTaskInfo* task) {
    if (task == nullptr) return true;
    task->CallRelease();
    // The work's release has run, so a later CallRelease finds a procedure that does nothing.
    task->SetReleaseProc(IdleRelease);
    if (task->GetWork() != nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    return true;
}

void AbortTask(CTaskInfo* task) {
    if (task == nullptr) return;
    task->Stop();
    task->ClearSlot();
    // The task's own release procedure runs first, while the work is still attached. After that
    // the stock procedures replace the task's own, so no step, message or release code of its
    // class runs on a work that is gone. DetachWorkRelease only forgets the work pointer and
    // deletes nothing.
    task->CallRelease();
    task->SetReleaseProc(DetachWorkRelease);
    task->SetMessageProc(nullptr);
    task->SetStep(IdleStep, nullptr);
}

TaskResult* FailTaskStep(TaskResult* out, const SourcePos* at, HRESULT hr) {
    TaskExitErrorHResult(at, hr);
    return SetTaskResult(out, TASK_ERROR);
}

TaskResult* IdleStep(TaskResult* out, CTaskInfo*) {
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* AdvanceStep(TaskResult* out, CTaskInfo* task) {
    // Clears the current step, unlike IdleStep, which leaves the step in place.
    task->SetStep(nullptr, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* IdleRelease(TaskResult* out, CTaskInfo*) {
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* DetachWorkRelease(TaskResult* out, CTaskInfo* task) {
    task->SetWork(nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* DeleteWorkRelease(TaskResult* out, CTaskInfo* task) {
    ITaskWork* work = nullptr;
    // A task without a work gives null and success, and deleting null does nothing, so this
    // procedure may run more than once on a task.
    HRESULT hr = CastTaskWorkIfAny(task, &work);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    delete work;
    task->SetWork(nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* DeleteWorkAndEndStep(TaskResult* out, CTaskInfo* task) {
    ITaskWork* work = task->GetWork();
    delete work;
    // The pointer must be cleared as well, or a release procedure such as DeleteWorkRelease would
    // delete the same work again.
    task->SetWork(nullptr);
    EndTask(task);
    return SetTaskResult(out, TASK_DONE);
}

// Has no thread check, unlike GetFrameMosaicArea; without a controller the answer is 0.
DWORD GetDrawPassKind() {
    return Controller() != nullptr ? Controller()->GetDrawPassKind() : 0;
}

CEsMosaicArea* GetFrameMosaicArea() {
    if (!OnMainThread(SOURCE_POS) || Controller() == nullptr) return nullptr;
    return Controller()->GetFrameMosaicArea();
}

DWORD GetRootDepth() {
    return Controller() != nullptr ? Controller()->GetDepth() : 0;
}

void SetFrameFlag(bool on) {
    if (Controller() != nullptr) Controller()->SetFrameFlag(on);
}

HRESULT RequestScreenCapture(CVTexture* target) {
    if (!OnMainThread(SOURCE_POS)) return E_WRONG_STATE;
    if (Controller() == nullptr) return ReportHResult(E_NOT_READY, SOURCE_POS, 0, kTextError);
    return Controller()->RequestCapture(target, nullptr);
}

DWORD CancelScreenCapture(CVTexture* target) {
    if (!OnMainThread(SOURCE_POS)) return static_cast<DWORD>(E_WRONG_STATE);
    if (Controller() == nullptr) return 1;
    return Controller()->CancelCapture(target);
}

bool SetActivePartId(int id) {
    // Valid ids are 0 to 7. Another value is refused and the current id stays.
    if (id < 0 || id >= 8) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    g_activePartId = id;
    return true;
}
int GetActivePartId() {
    return g_activePartId;
}

namespace {
TaskMsgResult BroadcastTopLevel(UINT message, TaskMsgParam param) {
    CTaskController* controller = Controller();
    if (controller == nullptr || controller->GetRoot() == nullptr) return 0;
    CTaskInfo* root = controller->GetRoot();
    TaskMsgResult result = 0;
    CTaskNode* node = root;
    // The top-level tasks form a ring, so the walk ends when it is back at the root; a root that
    // is alone is visited once. The next node is read before the message is sent, because a
    // handler may unlink its own task.
    do {
        CTaskNode* next = node->GetNext();
        result = CTaskInfo::OwnerOf(node)->SendMessage(message, param);
        node = next;
    } while (node != root);
    // The answer of the last task visited; those of the tasks before it are overwritten.
    return result;
}
}  // namespace

TaskMsgResult BroadcastSaveLoadMessage(int a, int b) {
    // A zero argument sets its bit: (0, 5) gives 1, (5, 0) gives 2, (0, 0) gives 3. With two
    // non-zero arguments the message is still sent, with 0.
    TaskMsgParam param = (a == 0 ? 1u : 0u) | (b == 0 ? 2u : 0u);
    return BroadcastTopLevel(TASKMSG_SAVELOAD, param);
}

TaskMsgResult BroadcastModalMessage(int m) {
    return BroadcastTopLevel(TASKMSG_MODAL, m == 0 ? 1 : 0);
}
