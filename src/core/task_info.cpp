/*
 * Runs a task's steps, changes its state with the messages that go with it, and keeps the child
 * tree and the release call. A task has three ring nodes: its base (the move node), the draw node
 * and the head of its children ring. Each points back to the task, so a walk over nodes reaches
 * the task through OwnerOf. State changes store the bits first, then message the task, then its
 * parent, so both handlers see the new state.
 */
#include "core/task_info.h"

#include "core/report.h"
#include "core/task_record_pool.h"

template <>
TaskResult* CBasicTaskT<CTaskInfo>::Run(TaskResult* out) {
    if (step_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, "null ptr : prio=0x%08x", priority_);
        return SetTaskResult(out, TASK_ERROR);
    }
    TaskResult* result = step_(out, GetObject());
    // A step may return a pointer other than out; its value is copied so that the caller can read
    // *out alone. A null return counts as TASK_ERROR.
    if (result != out) *out = result != nullptr ? *result : TASK_ERROR;
    return out;
}

TaskMsgResult DefaultTaskMessageProc(CTaskInfo*, UINT, TaskMsgParam) {
    return 0;
}
bool DefaultTaskDeviceProc(CTaskInfo*) {
    return true;
}

CTaskInfo::CTaskInfo()
    : CTaskNode(1),
      lostProc_(DefaultTaskDeviceProc),
      restoreProc_(DefaultTaskDeviceProc),
      messageProc_(DefaultTaskMessageProc) {
    SetObject(this);
    drawNode_.SetObject(this);
    children_.SetObject(this);
}

void* CTaskInfo::operator new(std::size_t size) {
    void* block = GetTaskRecordPool().Allocate(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void* CTaskInfo::operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return GetTaskRecordPool().Allocate(size);
}
// The destructor is virtual, so size is that of the class really deleted; the pool compares it
// with its record size to choose between its free list and the general heap.
void CTaskInfo::operator delete(void* block, std::size_t size) noexcept {
    GetTaskRecordPool().Free(block, size);
}
// Runs when a constructor throws inside a nothrow new. No size comes with the call, so the pool
// has to look the block up by address.
void CTaskInfo::operator delete(void* block, const std::nothrow_t&) noexcept {
    GetTaskRecordPool().Free(block);
}

CTaskInfo::~CTaskInfo() {
    ClearSlot();
    // The controller unlinks the nodes before it deletes a task; the ring nodes also take
    // themselves out when destroyed, and children left behind lose their parent.
    for (CTaskNode* node = children_.GetNext(); node != &children_;) {
        CTaskNode* next = node->GetNext();
        OwnerOf(node)->parent_ = nullptr;
        node->Unlink();
        node = next;
    }
}

void CTaskInfo::Start() {
    state_ |= TASK_ALIVE;
    SendMessage(TASKMSG_STARTED, 1);
    SendMessageToParent(TASKMSG_CHILD_STARTED, reinterpret_cast<TaskMsgParam>(this));
}

// Clears the whole state word: visible, paused, resident and new go along with alive. The parent
// receives the same message as on a start and must read the child's state to tell the two apart.
void CTaskInfo::Stop() {
    state_ = 0;
    SendMessage(TASKMSG_STARTED, 0);
    SendMessageToParent(TASKMSG_CHILD_STARTED, reinterpret_cast<TaskMsgParam>(this));
}

void CTaskInfo::Show() {
    state_ |= TASK_ALIVE | TASK_VISIBLE;
    SendMessage(TASKMSG_SHOWN, 1);
    SendMessageToParent(TASKMSG_CHILD_SHOWN, reinterpret_cast<TaskMsgParam>(this));
}

void CTaskInfo::Hide() {
    state_ &= ~TASK_VISIBLE;
    SendMessage(TASKMSG_SHOWN, 0);
    SendMessageToParent(TASKMSG_CHILD_SHOWN, reinterpret_cast<TaskMsgParam>(this));
}

void CTaskInfo::SetMessageProc(MsgProc fn) {
    messageProc_ = fn != nullptr ? fn : DefaultTaskMessageProc;
}
void CTaskInfo::SetLostProc(DeviceProc fn) {
    lostProc_ = fn != nullptr ? fn : DefaultTaskDeviceProc;
}
void CTaskInfo::SetRestoreProc(DeviceProc fn) {
    restoreProc_ = fn != nullptr ? fn : DefaultTaskDeviceProc;
}

TaskMsgResult CTaskInfo::SendMessageToParent(UINT message, TaskMsgParam param) {
    return parent_ != nullptr ? parent_->SendMessage(message, param) : 0;
}

// The next node is read before the send, so a child may unlink itself in its handler; the sibling
// after it must stay in the ring.
void CTaskInfo::SendMessageToChildren(UINT message, TaskMsgParam param) {
    for (CTaskNode* node = children_.GetNext(); node != &children_;) {
        CTaskNode* next = node->GetNext();
        OwnerOf(node)->SendMessage(message, param);
        node = next;
    }
}

bool CTaskInfo::SetName(const char* name) {
    if (name != nullptr) {
        name_ = name;
        hasName_ = true;
        return SetDebugName(name_.c_str());
    }
    name_.clear();
    name_.shrink_to_fit();
    hasName_ = false;
    return SetDebugName("");
}

CTaskInfo* CTaskInfo::ClearSlot() {
    if (slot_ != nullptr) {
        *slot_ = nullptr;
        slot_ = nullptr;
    }
    return this;
}

// The parent test alone would let a root through, as it has none: with A over B over C,
// C->AddChild(A) is refused only because C descends from A. Otherwise the tree would become a
// cycle and the recursive walks would not end.
bool CTaskInfo::AddChild(CTaskInfo* child) {
    if (child == nullptr || child->parent_ != nullptr || child == this) return false;
    if (HasDescendant(child, true) || IsDescendantOf(child)) return false;
    children_.InsertByPriority(child);
    child->parent_ = this;
    return true;
}

void CTaskInfo::DetachFromParent() {
    Unlink();
    parent_ = nullptr;
}

bool CTaskInfo::HasDescendant(const CTaskInfo* task, bool deep) const {
    for (const CTaskNode* node = children_.GetNext(); node != &children_; node = node->GetNext()) {
        const CTaskInfo* child = OwnerOf(node);
        if (child == task) return true;
        if (deep && child->HasDescendant(task, true)) return true;
    }
    return false;
}

bool CTaskInfo::IsDescendantOf(const CTaskInfo* task) const {
    for (const CTaskInfo* up = parent_; up != nullptr; up = up->parent_)
        if (up == task) return true;
    return false;
}

void CTaskInfo::CallRelease() {
    if (parent_ != nullptr)
        parent_->SendMessage(TASKMSG_CHILD_RELEASE, reinterpret_cast<TaskMsgParam>(this));
    // The procedure's result is ignored. The pointer is cleared after the call returns, so the
    // procedure must not delete the task; once cleared, a second CallRelease does not run it
    // again.
    if (releaseProc_ != nullptr) {
        ReleaseFn fn = releaseProc_;
        TaskResult result = TASK_DONE;
        fn(&result, this);
        releaseProc_ = nullptr;
    } else if (work_ != nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, "null ptr : Name=\"%s\", MvPrio=%u, DrPrio=%u", GetName(),
               GetPriority(), GetDrawPriority());
    }
}

TaskResult* CTaskInfo::ExtraOperation(TaskResult* out) {
    return SetTaskResult(out, TASK_DONE);
}
TaskResult* CTaskInfo::ExtraOperation2(TaskResult* out) {
    return SetTaskResult(out, TASK_DONE);
}

bool IsTaskAlive(const CTaskInfo* task) {
    return task != nullptr && task->IsAlive();
}
bool IsTaskVisible(const CTaskInfo* task) {
    return task != nullptr && task->IsVisible();
}
