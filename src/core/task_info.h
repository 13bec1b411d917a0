// Task nodes: every screen, effect, dialog and game part runs as a CTaskInfo in one cooperative
// tree that the task controller steps once per frame on the main thread.
#pragma once

#include <cstddef>
#include <iterator>
#include <map>
#include <new>
#include <string>

#include "core/chain.h"
#include "core/debug_hierarchy.h"
#include "platform/kernel/win_types.h"

class CTaskInfo;
class ITaskWork;

// What a step reports for its node.
using TaskResult = std::int32_t;
constexpr TaskResult TASK_DONE = 0;    // done for this frame; run again next frame
constexpr TaskResult TASK_STOP = 1;    // the frame step returns false, the program ends normally
constexpr TaskResult TASK_AGAIN = 2;   // run again now, in the same frame (move steps only)
constexpr TaskResult TASK_ERROR = -1;  // the program ends with an exit error
// Puts `value` into a step's result and hands the result back (how a step ends: task_utility.h).
inline TaskResult* SetTaskResult(TaskResult* out, TaskResult value) {
    *out = value;
    return out;
}

// A step stores its result in *out and returns out; task is the owner of the node being run.
using TaskStepFn = TaskResult* (*)(TaskResult* out, CTaskInfo* task);
// Same shape as a step; its result is ignored.
using ReleaseFn = TaskStepFn;
// Task messages. A parameter or result may carry a pointer (a child task, a request record), so
// both are pointer-sized; a negative result counts as a failure where the sender checks it.
using TaskMsgParam = UINT_PTR;
using TaskMsgResult = INT_PTR;
using MsgProc = TaskMsgResult (*)(CTaskInfo* task, UINT message, TaskMsgParam param);
// Device walks; false makes the walk fail.
using DeviceProc = bool (*)(CTaskInfo* task);

// Messages the task system and the program send to tasks.
constexpr UINT TASKMSG_STARTED = 1;        // 1 started, 0 stopped
constexpr UINT TASKMSG_SHOWN = 2;          // 1 shown, 0 hidden
constexpr UINT TASKMSG_CHILD_RELEASE = 3;  // param: the child task
constexpr UINT TASKMSG_CHILD_STARTED = 4;  // param: the child task
constexpr UINT TASKMSG_CHILD_SHOWN = 5;    // param: the child task
constexpr UINT TASKMSG_DESTROY = 6;
constexpr UINT TASKMSG_SETTINGS = 7;
constexpr UINT TASKMSG_REQUEST = 13;
constexpr UINT TASKMSG_SAVELOAD = 14;
constexpr UINT TASKMSG_MODAL = 15;
constexpr UINT TASKMSG_MOSAIC = 16;
constexpr UINT TASKMSG_GAME = 4096;

// State bits.
constexpr DWORD TASK_ALIVE = 0x1;
constexpr DWORD TASK_VISIBLE = 0x2;
constexpr DWORD TASK_PAUSED = 0x4;
constexpr DWORD TASK_RESIDENT = 0x10;
constexpr DWORD TASK_NEW = 0x80000000u;

// The insertion index of a long ring: for each priority, the ring's last node of it. It is kept
// only while the ring is in order (the head's priority first, then not decreasing); a node linked
// beside a member or the head other than by priority, a member's or the head's priority changed,
// or the head leaving the ring drops it, and a later insertion walks the ring and builds it anew.
// The head and every member it lists hold it, so a member that outlives its head or the index
// never points at freed memory.
template <class Node>
struct CPriorityRingIndex {
    Node* head = nullptr;  // null once dropped
    std::map<DWORD, Node*> lastOf;
    std::size_t holders = 0;
};

// A step node: a ring member with a priority (lower runs first) and a step function. O is the
// owner type (the task).
template <class O>
class CBasicTaskT : public CChainObjectT<O, CBasicTaskT<O>> {
public:
    using StepFn = TaskResult* (*)(TaskResult* out, O* owner);
    // A ring walked this far by an insertion gets an index, when it is in order.
    static constexpr std::size_t kIndexedRingLength = 32;

    explicit CBasicTaskT(DWORD member) : member_(member) {}
    ~CBasicTaskT() override {
        if (this->IsLinked()) BeforeLeave();
        DropIndex();
        Untag();
    }

    // step becomes current when not null, else the queued step does; the queue then holds
    // nextStep. SetStep(null, null) advances to the queued step and clears the queue.
    void SetStep(StepFn step, StepFn nextStep) {
        step_ = step != nullptr ? step : nextStep_;
        nextStep_ = nextStep;
    }
    StepFn GetStep() const { return step_; }
    StepFn GetQueuedStep() const { return nextStep_; }
    // Stores the priority only; the controller's setters re-sort.
    void SetPriority(DWORD priority) {
        if (priority != priority_) DropRingIndex();
        priority_ = priority;
    }
    DWORD GetPriority() const { return priority_; }
    DWORD IsMember() const { return member_; }

    // this = ring head. Links node before the first node, from the head itself on, whose
    // priority is greater than its own, or last: in an ascending ring that is after every member
    // of a priority not greater than its own (first in first run among equals). A long ring in
    // order finds the place through its index.
    void InsertByPriority(CBasicTaskT* node) {
        if (node == this) return;
        node->Unlink();
        if (index_ != nullptr && priority_ <= node->priority_) {
            auto after = index_->lastOf.upper_bound(node->priority_);
            CBasicTaskT* at = after == index_->lastOf.begin() ? this : std::prev(after)->second;
            at->Splice(node, false);
            node->Tag(index_);
            index_->lastOf[node->priority_] = node;
            return;
        }
        DropIndex();
        std::size_t walked = 0;
        CBasicTaskT* cur = this;
        for (;;) {
            if (cur->priority_ > node->priority_) break;
            cur = cur->GetNext();
            ++walked;
            if (cur == this) break;
        }
        cur->Splice(node, true);
        if (walked >= kIndexedRingLength) BuildIndex();
    }

    virtual TaskResult* Run(TaskResult* out);

protected:
    void BeforeJoinBeside() override { DropRingIndex(); }
    void BeforeLeave() override {
        DropIndex();  // a head leaving leaves its members without one
        if (tag_ == nullptr) return;
        if (tag_->head != nullptr) {
            auto last = tag_->lastOf.find(priority_);
            if (last != tag_->lastOf.end() && last->second == this) {
                CBasicTaskT* prev = this->GetPrev();
                if (prev != tag_->head && prev->priority_ == priority_)
                    last->second = prev;
                else
                    tag_->lastOf.erase(last);
            }
        }
        Untag();
    }

private:
    using Index = CPriorityRingIndex<CBasicTaskT>;

    static void Release(Index* index) {
        if (--index->holders == 0) delete index;
    }
    // this = head.
    void DropIndex() {
        if (index_ == nullptr) return;
        index_->head = nullptr;
        index_->lastOf.clear();
        Release(index_);
        index_ = nullptr;
    }
    // The index of the ring this node is in, as head or member.
    void DropRingIndex() {
        DropIndex();
        if (tag_ != nullptr && tag_->head != nullptr) tag_->head->DropIndex();
    }
    void Tag(Index* index) {
        if (tag_ == index) return;
        Untag();
        tag_ = index;
        ++index->holders;
    }
    void Untag() {
        if (tag_ == nullptr) return;
        Release(tag_);
        tag_ = nullptr;
    }
    // this = head: an index when the ring is in order.
    void BuildIndex() {
        DWORD last = priority_;
        for (CBasicTaskT* n = this->GetNext(); n != this; n = n->GetNext()) {
            if (n->priority_ < last) return;
            last = n->priority_;
        }
        index_ = new Index;
        index_->head = this;
        index_->holders = 1;
        for (CBasicTaskT* n = this->GetNext(); n != this; n = n->GetNext()) {
            n->Tag(index_);
            index_->lastOf[n->priority_] = n;
        }
    }

    DWORD member_;
    DWORD priority_ = 0;
    StepFn step_ = nullptr;
    StepFn nextStep_ = nullptr;
    Index* index_ = nullptr;  // as a ring's head
    Index* tag_ = nullptr;    // as a member of an indexed ring
};

using CTaskNode = CBasicTaskT<CTaskInfo>;

// Runs the node's step for its task; a node without a step logs "null ptr : prio=0x%08x" and
// reports TASK_ERROR.
template <>
TaskResult* CBasicTaskT<CTaskInfo>::Run(TaskResult* out);

// One task. The base step node is the task's move node.
class CTaskInfo : public CTaskNode, public virtual CDebugHierarchy {
public:
    CTaskInfo();
    ~CTaskInfo() override;

    // Task records come from their own pool (task_record_pool.h), not the general heap. The
    // program makes them with the nothrow form only (a failure is a result code, never a throw).
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* block, std::size_t size) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept;

    // State.
    void Start();
    void Stop();
    void Show();
    void Hide();
    void SuspendMove() { state_ |= TASK_PAUSED; }
    void ResumeMove() { state_ &= ~TASK_PAUSED; }
    void SetResident() { state_ |= TASK_RESIDENT; }
    void SetNew(bool on) { state_ = on ? (state_ | TASK_NEW) : (state_ & ~TASK_NEW); }
    bool IsAlive() const { return (state_ & TASK_ALIVE) != 0; }
    bool IsVisible() const { return (state_ & TASK_VISIBLE) != 0; }
    bool IsPaused() const { return (state_ & TASK_PAUSED) != 0; }
    bool IsResident() const { return (state_ & TASK_RESIDENT) != 0; }
    bool IsNew() const { return (state_ & TASK_NEW) != 0; }
    DWORD GetState() const { return state_; }

    // Draw node.
    void SetDrawStep(TaskStepFn step, TaskStepFn nextStep) { drawNode_.SetStep(step, nextStep); }
    CTaskNode* SetDrawPriority(DWORD priority) {
        drawNode_.SetPriority(priority);
        return &drawNode_;
    }
    DWORD GetDrawPriority() const { return drawNode_.GetPriority(); }
    CTaskNode* GetDrawNode() { return &drawNode_; }
    bool HasDrawStep() const { return drawNode_.GetStep() != nullptr; }

    // Work (not owned by the task itself: the release procedure decides).
    void SetWork(ITaskWork* work) { work_ = work; }
    ITaskWork* GetWork() const { return work_; }

    // Callbacks; a null message, lost or restore procedure installs the default.
    void SetMessageProc(MsgProc fn);
    void SetLostProc(DeviceProc fn);
    void SetRestoreProc(DeviceProc fn);
    void SetReleaseProc(ReleaseFn fn) { releaseProc_ = fn; }
    ReleaseFn GetReleaseProc() const { return releaseProc_; }
    bool CallLost() { return lostProc_(this); }
    bool CallRestore() { return restoreProc_(this); }

    // Messages.
    TaskMsgResult SendMessage(UINT message, TaskMsgParam param) {
        return messageProc_(this, message, param);
    }
    TaskMsgResult SendMessageToParent(UINT message, TaskMsgParam param);
    void SendMessageToChildren(UINT message, TaskMsgParam param);

    // Names.
    bool SetName(const char* name);
    const char* GetName() const { return hasName_ ? name_.c_str() : ""; }

    // The creator's slot.
    void SetSlot(CTaskInfo** slot, int index) {
        slot_ = slot;
        index_ = index;
    }
    CTaskInfo** GetSlot() const { return slot_; }
    int GetIndex() const { return index_; }
    CTaskInfo* ClearSlot();

    // Tree.
    bool AddChild(CTaskInfo* child);
    void DetachFromParent();
    bool HasDescendant(const CTaskInfo* task, bool deep) const;
    bool IsDescendantOf(const CTaskInfo* task) const;
    CTaskInfo* GetParent() const { return parent_; }
    CTaskNode* GetChildren() { return &children_; }
    const CTaskNode* GetChildren() const { return &children_; }

    // Release procedure (then cleared), after message 3 to the parent.
    void CallRelease();

    // Two further operations of task classes; the defaults report "done".
    virtual TaskResult* ExtraOperation(TaskResult* out);
    virtual TaskResult* ExtraOperation2(TaskResult* out);

    // The task owning a step node (its move node, draw node or children head).
    static CTaskInfo* OwnerOf(const CTaskNode* node) { return node->GetObject(); }

private:
    std::string name_;
    bool hasName_ = false;
    CTaskNode drawNode_{1};
    ReleaseFn releaseProc_ = nullptr;
    CTaskInfo* parent_ = nullptr;
    CTaskNode children_{0};
    DWORD state_ = 0;
    ITaskWork* work_ = nullptr;
    DeviceProc lostProc_;
    DeviceProc restoreProc_;
    MsgProc messageProc_;
    CTaskInfo** slot_ = nullptr;
    int index_ = -1;
};

// Null-safe queries.
bool IsTaskAlive(const CTaskInfo* task);
bool IsTaskVisible(const CTaskInfo* task);  // a service of the frame; no step asks it

// The defaults of the callbacks.
TaskMsgResult DefaultTaskMessageProc(CTaskInfo* task, UINT message, TaskMsgParam param);
bool DefaultTaskDeviceProc(CTaskInfo* task);
