/*
 * Runs a tree of tasks one frame per Step: move, draw, release of dead tasks, then change of root.
 * Top-level tasks form a ring headed by root_, children hang below their parents, and the draw
 * nodes of tasks at any depth share one flat ring headed by the root's draw node. A task that ends
 * is first marked dead and deleted later in the frame, so the move and draw walks do not meet
 * freed nodes. A pushed root suspends the current one on a stack until it ends itself. Init must
 * succeed before Step can run.
 */
#include "core/task_controller.h"

#include <algorithm>
#include <new>

#include "core/result_codes.h"
#include "core/task_utility.h"
#include "platform/d3d9/d3d9.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/time_api.h"

namespace {
CTaskController* g_taskController = nullptr;

constexpr const char* kTextRunaway =
    KQ_CP932("過剰な繰り返し実行が発生しました。\nCount=%u\nName=\"%s\"\nContinue=%u\n");
constexpr const char* kTextResetAttempts = KQ_CP932("復旧の試行回数が規定値を超えました。");
constexpr const char* kTextWorkLeak =
    KQ_CP932("タスクワークが開放されていないようです。 : Addr=%08x Name=\"%s\" Work=%08x\n");

// Used for move nodes and draw nodes alike, so a walk over either ring gets back to the task.
CTaskInfo* Owner(const CTaskNode* node) {
    return CTaskInfo::OwnerOf(node);
}

// The low 32 bits of an address, as the log lines show it.
DWORD Addr32(const void* p) {
    return static_cast<DWORD>(reinterpret_cast<UINT_PTR>(p));
}

// Clears the mark on the task and everything below it, by recursion through the child lists.
void ClearNewTree(CTaskInfo* task) {
    task->SetNew(false);
    CTaskNode* head = task->GetChildren();
    for (CTaskNode* node = head->GetNext(); node != head; node = node->GetNext())
        ClearNewTree(Owner(node));
}
}  // namespace

CTaskController* GetTaskController() {
    return g_taskController;
}
void SetTaskController(CTaskController* controller) {
    g_taskController = controller;
}

// The graphics object given to Init must still exist here, because ReleaseAll hands the mosaic
// area back through it.
CTaskController::~CTaskController() {
    ReleaseAll();
}

bool CTaskController::Init(ITaskUiControl* ui, ITaskGraphics* graphics) {
    if (ui == nullptr || graphics == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // Clears out an earlier setup, so Init can be called again on a controller in use.
    ReleaseAll();
    CTaskInfo* root = new (std::nothrow) CTaskInfo;
    if (root == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    root->SetName("DefaultRootTask");
    root_ = root;
    // The first ClearNewBits then walks the tree even if no task has been linked by that time.
    newMarks_ = true;
    defaultRoot_ = root;
    mosaic_ = graphics->CreateMosaicArea(100, 1024, 576);
    if (mosaic_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    root->Start();
    root->SetPriority(0);
    root->SetReleaseProc(DetachWorkRelease);
    ui_ = ui;
    graphics_ = graphics;
    return true;
}

bool CTaskController::Step() {
    if (root_ == nullptr) {
        TaskExitErrorHResult(SOURCE_POS, E_NOT_READY);
        return false;
    }
    frameFlag_ = 0;
    if (ui_ != nullptr) ui_->Update(TaskFrameTime());
    if (!MovePass()) return false;
    // PopRoot sets bit 0 at the end of a step. It is cleared after the move pass, so the tasks of
    // the resumed root can see it during exactly one move pass.
    flags_ &= ~1u;

    // Thumbnails need a drawing of their own with pass kind 2. It comes before the normal one, so
    // that the back buffer ends up holding the normal frame.
    if (!thumbnailRequests_.empty()) {
        HRESULT hr = Render(2, false, true);
        thumbnailRequests_.clear();
        if (FAILED(hr)) {
            TaskExitErrorHResult(SOURCE_POS, hr);
            return false;
        }
    }
    // Captures are copied from the normal frame. The requests are dropped even when the drawing
    // failed, so none carries over to the next step.
    HRESULT hr = Render(0, true, false);
    captureRequests_.clear();
    if (FAILED(hr)) {
        TaskExitErrorHResult(SOURCE_POS, hr);
        return false;
    }
    if (graphics_ != nullptr && graphics_->HasPendingUpdates()) {
        hr = graphics_->UpdateVideoResources();
        if (FAILED(hr)) {
            TaskExitErrorHResult(SOURCE_POS, hr);
            return false;
        }
    }
    // Dead tasks are deleted after both drawings are done, when no walk over the rings is under
    // way.
    if (!ReleasePass()) {
        TaskExitErrorHResult(SOURCE_POS, E_FAIL);
        return false;
    }
    // False here means that the last root has ended with none suspended below it. Step then
    // returns false without raising an error.
    if (!PopRoot()) return false;
    // Follows PopRoot on purpose: if the current root ends while another is pending, the suspended
    // root is resumed first and then suspended again beneath the new one.
    PushRoot();
    ClearNewBits();
    return true;
}

// Visits the ring starting with the root itself, hence the do loop. The next node is read before
// the step runs, so a task linked directly behind the current one is not reached in this pass.
bool CTaskController::MovePass() {
    topLevelVisited_ = 0;
    newSkipped_ = 0;
    CTaskNode* head = root_;
    CTaskNode* node = head;
    do {
        CTaskNode* next = node->GetNext();
        ++topLevelVisited_;
        if (!MoveNode(node)) return false;
        node = next;
    } while (node != head);
    return true;
}

// Runs one task, then its children, so a parent's step comes before theirs. False from any depth
// ends the whole pass.
bool CTaskController::MoveNode(CTaskNode* node) {
    CTaskInfo* task = Owner(node);
    bool keep = true;
    // A task linked during this frame does not move yet; its mark is cleared at the end of Step,
    // and it first moves in the next one.
    if (task->IsNew()) {
        ++newSkipped_;
    } else if (task->IsAlive() && !task->IsPaused()) {
        if (!MoveStepLoop(task)) return false;
    }
    // A dead task leaves the draw ring at once and so is not drawn in this frame, though it is
    // deleted later. The root is exempt because its draw node is the head of that ring.
    if (!task->IsAlive() && task != root_) {
        task->GetDrawNode()->Unlink();
        task->ClearSlot();
        keep = false;
    }
    if (node->IsMember() == 0) return true;
    CTaskNode* head = task->GetChildren();
    for (CTaskNode* child = head->GetNext(); child != head;) {
        CTaskNode* next = child->GetNext();
        CTaskInfo* childTask = Owner(child);
        // Death passes down level by level: the child is stopped before MoveNode visits it, so its
        // own step does not run and it stops its children in turn.
        if (!keep && childTask->IsAlive()) childTask->Stop();
        if (!MoveNode(child)) return false;
        child = next;
    }
    return true;
}

// Repeats a step within the same frame for as long as it returns TASK_AGAIN. True lets the pass go
// on; false ends it and Step with it.
bool CTaskController::MoveStepLoop(CTaskInfo* task) {
    DWORD repeats = 0;
    for (;;) {
        TaskResult result = TASK_DONE;
        static_cast<CTaskNode*>(task)->Run(&result);
        // Read after the step, since the step may have stopped or paused its own task; TASK_AGAIN
        // is then not followed.
        const bool again = task->IsAlive() && !task->IsPaused();
        switch (result) {
            case TASK_DONE:
                return true;
            case TASK_AGAIN:
                ++repeats;
                // Bounds the loop, as a step that keeps asking for another run would otherwise
                // hold the program in this frame.
                if (repeats >= TASK_REPEAT_LIMIT) {
                    Report(SOURCE_POS, REPORT_ERROR, kTextRunaway, topLevelVisited_,
                           task->GetName(), repeats);
                    // A runaway step is the general error 1 (kind 15 would carry the same text,
                    // so the player sees the same box either way).
                    TaskExitError(SOURCE_POS, 1, 0, 0);
                    return false;
                }
                if (!again) return true;
                break;
            case TASK_STOP:
                // Ends the frame without an error being raised here, unlike an unknown result.
                return false;
            default:
                TaskExitError(SOURCE_POS, 15, 0, 0);
                return false;
        }
    }
}

HRESULT CTaskController::SetDrawPassKind(DWORD kind) {
    // Kinds 0 to 3 are accepted; for others the current kind stays as it was.
    if (kind >= 4) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    drawPassKind_ = kind;
    return S_OK;
}

// Copies the drawn back buffer into each request's target (and its mosaic area where asked);
// the first failure is reported and ends the copies.
template <typename Request, typename Copy>
void CTaskController::CopyBackBuffer(const std::vector<Request>& requests, Copy copy) {
    // Returns no status, so a failed copy does not make Render fail; the remaining requests of
    // this round get no picture.
    for (const Request& request : requests) {
        HRESULT hr = copy(request);
        if (FAILED(hr)) {
            ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            return;
        }
        // The mosaic belongs to the frame just drawn, so it is copied along with the picture,
        // before the next drawing clears it.
        if (request.mosaicCopy != nullptr &&
            graphics_->CopyMosaicArea(request.mosaicCopy, mosaic_) != 0) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return;
        }
    }
}

// Draws one frame and repeats it until the device proves usable. The earlier pass kind is put back
// on every way out of the loop; the early return needs no such step, as a refused kind changes
// nothing.
HRESULT CTaskController::Render(DWORD kind, bool captures, bool thumbnails) {
    const DWORD saved = drawPassKind_;
    HRESULT hr = SetDrawPassKind(kind);
    if (FAILED(hr)) return hr;
    for (;;) {
        if (mosaic_ != nullptr) graphics_->ClearMosaicArea(mosaic_);
        if (!DrawPass()) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            hr = E_FAIL;
            break;
        }
        if (captures)
            CopyBackBuffer(captureRequests_, [this](const CaptureRequest& request) {
                return graphics_->CopyBackBufferToTexture(request.target);
            });
        if (thumbnails)
            CopyBackBuffer(thumbnailRequests_, [this](const ThumbnailRequest& request) {
                return graphics_->CopyBackBufferToSurface(request.target);
            });
        // Tested after drawing and copying. If the device was lost meanwhile, the next round draws
        // and copies again, which works because the request lists are emptied by Step and not
        // here.
        hr = graphics_->TestCooperativeLevel();
        if (SUCCEEDED(hr)) break;

        // The device is lost: never give up; every 100 failed attempts log and draw again.
        HRESULT reset = graphics_->TryReset(true);
        // A failure of this first reset ends Render with an error, while a failure in the waiting
        // loop below just leads to another drawing.
        if (FAILED(reset)) {
            hr = ReportHResult(reset, SOURCE_POS, REPORT_ERROR, kTextError);
            break;
        }
        DWORD attempts = 0;
        for (;;) {
            if (!graphics_->IsDeviceLost()) {
                // The device is back, but what was drawn is not; leaving the inner loop leads to a
                // fresh drawing.
                graphics_->ClearResetMark();
                break;
            }
            ++attempts;
            if (attempts > TASK_RESET_ATTEMPTS) {
                ReportHResult(D3DERR_DEVICELOST, SOURCE_POS, REPORT_INFO, kTextResetAttempts);
                // Leaves the waiting loop alone. The outer loop draws and tests again, and the
                // count starts from 0.
                break;
            }
            reset = graphics_->TryReset(true);
            if (FAILED(reset)) {
                ReportHResult(reset, SOURCE_POS, REPORT_ERROR, kTextError);
                break;
            }
            // Gives up the processor between attempts, so that waiting for the device does not
            // take a full core.
            Sleep(TASK_RESET_SLEEP_MS);
        }
    }
    drawPassKind_ = saved;
    return hr;
}

bool CTaskController::DrawPass() {
    if (graphics_ == nullptr || !graphics_->HasDevice()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // Brings states, viewport and transform back to their defaults, so a pass does not depend on
    // what the last one left behind.
    graphics_->ApplyStateBlock();
    graphics_->ResetViewport();
    graphics_->SetDefaultTransform();
    graphics_->Clear();

    DWORD visited = 0;
    DWORD run = 0;
    CTaskNode* head = root_->GetDrawNode();
    CTaskNode* node = head->GetNext();
    bool ok = true;
    do {
        // Read before the draw step, which may move its own node through SetDrawNodePriority; the
        // walk then goes on from the old neighbour.
        CTaskNode* next = node->GetNext();
        ++visited;
        CTaskInfo* task = Owner(node);
        if (task->IsVisible() && !task->IsPaused()) {
            TaskViewport viewport;
            // Saved and put back around the step, so a task may change the viewport without
            // affecting those drawn after it.
            graphics_->GetViewport(&viewport);
            TaskResult result = TASK_DONE;
            node->Run(&result);
            ++run;
            graphics_->SetViewport(viewport);
            // Drawing knows no repeat: even TASK_AGAIN, which the move pass accepts, counts as an
            // error here.
            if (result != TASK_DONE) {
                TaskExitError(SOURCE_POS, 15, 0, 0);
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                ok = false;
                break;
            }
        }
        node = next;
    } while (node != head);
    drawVisited_ = visited;
    drawRun_ = run;
    return ok;
}

// Deletes what has died since the last step. The root is not deleted here even when dead, since it
// heads the rings; its children are, and PopRoot deals with the root itself.
bool CTaskController::ReleasePass() {
    CTaskNode* head = root_;
    CTaskNode* node = head->GetNext();
    ReleaseChildren(root_, !root_->IsAlive());
    while (node != head) {
        CTaskNode* next = node->GetNext();
        CTaskInfo* member = Owner(node);
        ReleaseChildren(member, !member->IsAlive());
        if (!member->IsAlive()) InrTaskRelease(member);
        node = next;
    }
    return true;
}

// Works from the bottom up, so children are gone before their parent. With force set the whole
// subtree goes, alive or not; otherwise a dead child takes its own subtree along while living ones
// are just searched.
void CTaskController::ReleaseChildren(CTaskInfo* task, bool force) {
    CTaskNode* head = task->GetChildren();
    for (CTaskNode* node = head->GetNext(); node != head;) {
        CTaskNode* next = node->GetNext();
        CTaskInfo* child = Owner(node);
        const bool release = force || !child->IsAlive();
        ReleaseChildren(child, release);
        if (release) InrTaskRelease(child);
        node = next;
    }
}

void CTaskController::InrTaskRelease(CTaskInfo* task) {
    // Clears the controller's own pointers to the task, so neither SendRequest nor PushRoot can
    // use it after the delete.
    if (defaultRoot_ == task) defaultRoot_ = nullptr;
    if (pendingRoot_ == task) pendingRoot_ = nullptr;
    // The task leaves the lists before its release callback runs, so a walk started from there
    // does not come upon a half-released task.
    task->GetDrawNode()->Unlink();
    task->DetachFromParent();
    task->CallRelease();
    // Checked after the callback, which is where the work should have been freed. Work still
    // attached is logged but not freed, and the task is deleted all the same.
    if (task->GetWork() != nullptr)
        LogMsgBox(SOURCE_POS, nullptr, 0, nullptr, kTextWorkLeak, Addr32(task), task->GetName(),
                  Addr32(task->GetWork()));
    delete task;
}

void CTaskController::ReleaseSubtreeAndTask(CTaskInfo* task) {
    ReleaseChildren(task, true);
    InrTaskRelease(task);
}

// Moves resident tasks out of the current root's rings into temporary ones, so they outlast a
// change of root. Must run while root_ is still the old root.
void CTaskController::TakeResidents(CTaskNode* moveTemp, CTaskNode* drawTemp) {
    CTaskNode* head = root_;
    for (CTaskNode* node = head->GetNext(); node != head;) {
        CTaskNode* next = node->GetNext();
        if (Owner(node)->IsResident()) moveTemp->InsertByPriority(node);
        node = next;
    }
    // The draw ring is searched separately because it is flat: it also holds nodes of child tasks,
    // which the top-level ring does not show.
    CTaskNode* drawHead = root_->GetDrawNode();
    for (CTaskNode* node = drawHead->GetNext(); node != drawHead;) {
        CTaskNode* next = node->GetNext();
        if (Owner(node)->IsResident()) drawTemp->InsertByPriority(node);
        node = next;
    }
}

// The counterpart of TakeResidents; root_ must already be the new root. Inserting by priority
// merges the residents among the tasks already there.
void CTaskController::PutResidents(CTaskNode* moveTemp, CTaskNode* drawTemp) {
    for (CTaskNode* node = moveTemp->GetNext(); node != moveTemp;) {
        CTaskNode* next = node->GetNext();
        root_->InsertByPriority(node);
        node = next;
    }
    CTaskNode* drawHead = root_->GetDrawNode();
    for (CTaskNode* node = drawTemp->GetNext(); node != drawTemp;) {
        CTaskNode* next = node->GetNext();
        drawHead->InsertByPriority(node);
        node = next;
    }
}

// Ends a dead root and resumes the one suspended last. True also means that there was nothing to
// do.
bool CTaskController::PopRoot() {
    if (root_->IsAlive()) return true;
    if (suspendedRoots_.empty()) return false;
    if (ui_ != nullptr) ui_->PopLayer();
    CTaskNode moveTemp(0);
    CTaskNode drawTemp(0);
    // Has to precede the release below, which deletes whatever is still in the ring.
    TakeResidents(&moveTemp, &drawTemp);
    CTaskInfo* ending = root_;
    for (CTaskNode* node = ending->GetNext(); node != ending;) {
        CTaskNode* next = node->GetNext();
        ReleaseSubtreeAndTask(Owner(node));
        node = next;
    }
    // The head goes last, because the loop above uses it as its end mark.
    ReleaseSubtreeAndTask(ending);
    root_ = suspendedRoots_.back();
    suspendedRoots_.pop_back();
    PutResidents(&moveTemp, &drawTemp);
    flags_ |= 1;
    --depth_;
    // Tasks linked in the same step that pushed a root are still marked new, as ClearNewBits
    // reached just the new root's ring. This makes it visit them now; without it they might not
    // move.
    newMarks_ = true;
    TaskResetFrameDelta();
    return true;
}

// Takes up the root set by SetPendingRoot. The old root keeps its tree and waits on the stack,
// where no pass of Step runs it.
void CTaskController::PushRoot() {
    if (pendingRoot_ == nullptr) return;
    CTaskInfo* next = pendingRoot_;
    next->SetPriority(0);
    next->SetDrawPriority(0);
    CTaskNode moveTemp(0);
    CTaskNode drawTemp(0);
    // Residents are taken while root_ is the old root and put back after the switch, so they go on
    // running under the new one.
    TakeResidents(&moveTemp, &drawTemp);
    suspendedRoots_.push_back(root_);
    root_ = next;
    pendingRoot_ = nullptr;
    // The new root may have been linked as an ordinary task; it is taken out of those lists so
    // that it can head rings of its own.
    next->GetDrawNode()->Unlink();
    next->DetachFromParent();
    next->Start();
    PutResidents(&moveTemp, &drawTemp);
    ++depth_;
    newMarks_ = true;
    if (ui_ != nullptr) ui_->PushLayer();
    TaskResetFrameDelta();
}

void CTaskController::ClearNewBits() {
    // Most frames link no task, and the flag spares them a walk over the whole tree.
    if (!newMarks_) return;
    newMarks_ = false;
    CTaskNode* head = root_;
    CTaskNode* node = head;
    do {
        ClearNewTree(Owner(node));
        node = node->GetNext();
    } while (node != head);
}

// Starts a task and links it below parent, or at top level when parent is null. A task that is
// linked already is taken out first, so the call can also move one.
bool CTaskController::LinkTask(CTaskInfo* parent, CTaskInfo* task, int /*flag*/) {
    if (task == nullptr || root_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    task->GetDrawNode()->Unlink();
    task->DetachFromParent();
    task->Start();
    task->SetNew(true);
    newMarks_ = true;
    if (parent != nullptr) {
        if (!parent->AddChild(task)) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return false;
        }
    } else {
        root_->InsertByPriority(task);
    }
    // The draw node goes into the current root's ring whatever the parent is, so drawing order
    // follows draw priority and not the tree. A task without a draw step stays out.
    if (task->HasDrawStep()) root_->GetDrawNode()->InsertByPriority(task->GetDrawNode());
    return true;
}

bool CTaskController::SetDrawPriority(CTaskInfo* task, DWORD priority) {
    if (task == nullptr) return false;
    return SetDrawNodePriority(task->GetDrawNode(), priority);
}

bool CTaskController::SetDrawNodePriority(CTaskNode* node, DWORD priority) {
    if (node == nullptr || root_ == nullptr) return false;
    CTaskInfo* owner = Owner(node);
    // The move pass has taken a dead task's node out of the draw ring; inserting it again would
    // put a task about to be deleted back among those drawn.
    if (owner == nullptr || !owner->IsAlive()) return false;
    // The ring is kept in order of priority, so the node is taken out before its value changes and
    // then inserted at its new place.
    node->Unlink();
    node->SetPriority(priority);
    root_->GetDrawNode()->InsertByPriority(node);
    return true;
}

// The switch happens at the end of Step. A root set earlier is handed back and not released, so
// the caller has to see to it.
CTaskInfo* CTaskController::SetPendingRoot(CTaskInfo* task) {
    CTaskInfo* previous = pendingRoot_;
    pendingRoot_ = task;
    return previous;
}

HRESULT CTaskController::RequestCapture(CVTexture* target, CEsMosaicArea* mosaicCopy) {
    if (target == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // A second request for the same target succeeds but changes nothing: the first one's
    // mosaicCopy stays in force.
    for (const CaptureRequest& request : captureRequests_)
        if (request.target == target) return S_OK;
    captureRequests_.push_back({target, mosaicCopy});
    return S_OK;
}

// Returns 0 when a request was removed and 1 when there was none for this target.
DWORD CTaskController::CancelCapture(CVTexture* target) {
    if (target == nullptr) return 1;
    auto it = std::find_if(captureRequests_.begin(), captureRequests_.end(),
                           [target](const CaptureRequest& r) { return r.target == target; });
    if (it == captureRequests_.end()) return 1;
    captureRequests_.erase(it);
    return 0;
}

HRESULT CTaskController::RequestThumbnail(CSSurface* target, CEsMosaicArea* mosaicCopy) {
    if (target == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    for (const ThumbnailRequest& request : thumbnailRequests_)
        if (request.target == target) return S_OK;
    thumbnailRequests_.push_back({target, mosaicCopy});
    return S_OK;
}

// Goes to the default root even while another root is on top, and fails once that root has been
// deleted.
HRESULT CTaskController::SendRequest(std::uintptr_t value) {
    if (value == 0) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    if (defaultRoot_ == nullptr)
        return ReportHResult(E_WRONG_STATE, SOURCE_POS, REPORT_ERROR, kTextError);
    // The record lives on this stack frame, so the receiver must not keep its address after
    // SendMessage returns.
    TaskRequestRecord record{nullptr, 0, value};
    TaskMsgResult result =
        defaultRoot_->SendMessage(TASKMSG_REQUEST, reinterpret_cast<TaskMsgParam>(&record));
    if (result < 0)
        return ReportHResult(static_cast<HRESULT>(result), SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// Reaches the current root's ring first, then the suspended ones from the oldest on. The first
// failure ends it, so later tasks may not have had the message. Without a root the result is
// S_FALSE, which still counts as success.
HRESULT CTaskController::Broadcast(UINT message, TaskMsgParam param) {
    if (root_ == nullptr) return S_FALSE;
    HRESULT hr = BroadcastRing(root_, message, param);
    if (FAILED(hr)) return hr;
    for (CTaskInfo* suspended : suspendedRoots_) {
        hr = BroadcastRing(suspended, message, param);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CTaskController::BroadcastRing(CTaskInfo* head, UINT message, TaskMsgParam param) {
    CTaskNode* node = head;
    do {
        CTaskNode* next = node->GetNext();
        HRESULT hr = BroadcastPostOrder(Owner(node), message, param);
        if (FAILED(hr)) return hr;
        node = next;
    } while (node != head);
    return S_OK;
}

// Children get the message before their parent, the reverse of the device walks below.
HRESULT CTaskController::BroadcastPostOrder(CTaskInfo* task, UINT message, TaskMsgParam param) {
    CTaskNode* head = task->GetChildren();
    for (CTaskNode* node = head->GetNext(); node != head;) {
        CTaskNode* next = node->GetNext();
        HRESULT hr = BroadcastPostOrder(Owner(node), message, param);
        if (FAILED(hr)) return hr;
        node = next;
    }
    TaskMsgResult result = task->SendMessage(message, param);
    // A negative result is taken as a failed HRESULT and passed up; zero and positive results
    // count as success.
    if (result < 0)
        return ReportHResult(static_cast<HRESULT>(result), SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

bool CTaskController::CallDevice(CTaskInfo* task, bool lost) {
    const bool ok = lost ? task->CallLost() : task->CallRestore();
    if (!ok) Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return ok;
}

// The parent is called before its children, on loss and on restore alike, so a child can count on
// its parent's part being done.
bool CTaskController::WalkPreOrder(CTaskInfo* task, bool lost) {
    if (!CallDevice(task, lost)) return false;
    CTaskNode* head = task->GetChildren();
    for (CTaskNode* node = head->GetNext(); node != head; node = node->GetNext())
        if (!WalkPreOrder(Owner(node), lost)) return false;
    return true;
}

bool CTaskController::WalkRing(CTaskInfo* head, bool lost) {
    CTaskNode* node = head;
    do {
        if (!WalkPreOrder(Owner(node), lost)) return false;
        node = node->GetNext();
    } while (node != head);
    return true;
}

bool CTaskController::DeviceLost() {
    if (root_ == nullptr) return true;
    // WalkRing begins with the root, and CallDevice then calls it once more, so a root's callback
    // must cope with two calls in a row.
    if (!WalkRing(root_, true) || !CallDevice(root_, true)) return false;
    // A pending root stands outside the rings walked here unless it was linked, so it gets its own
    // call; its children are not walked from here.
    if (pendingRoot_ != nullptr && !CallDevice(pendingRoot_, true)) return false;
    for (CTaskInfo* suspended : suspendedRoots_)
        if (!WalkRing(suspended, true) || !CallDevice(suspended, true)) return false;
    return true;
}

// Takes the roots in the same order as DeviceLost and stops at the first failure, which leaves the
// later tasks not restored.
bool CTaskController::DeviceRestore() {
    if (root_ == nullptr) return true;
    if (!WalkRing(root_, false) || !CallDevice(root_, false)) return false;
    if (pendingRoot_ != nullptr && !CallDevice(pendingRoot_, false)) return false;
    for (CTaskInfo* suspended : suspendedRoots_)
        if (!WalkRing(suspended, false) || !CallDevice(suspended, false)) return false;
    return true;
}

// Deletes the whole state, residents included, and leaves the controller as it was before Init; a
// second call finds nothing left to do.
void CTaskController::ReleaseAll() {
    if (root_ != nullptr) {
        for (CTaskNode* node = root_->GetNext(); node != root_;) {
            CTaskNode* next = node->GetNext();
            ReleaseSubtreeAndTask(Owner(node));
            node = next;
        }
    }
    while (!suspendedRoots_.empty()) {
        CTaskInfo* suspended = suspendedRoots_.back();
        // Popped before its tasks are released, so the stack holds no root that is being deleted.
        suspendedRoots_.pop_back();
        for (CTaskNode* node = suspended->GetNext(); node != suspended;) {
            CTaskNode* next = node->GetNext();
            ReleaseSubtreeAndTask(Owner(node));
            node = next;
        }
        ReleaseSubtreeAndTask(suspended);
    }
    depth_ = 0;
    // If the pending root was linked in one of the trees released above, InrTaskRelease has
    // already set this pointer to null, so it is not deleted twice.
    if (pendingRoot_ != nullptr) ReleaseSubtreeAndTask(pendingRoot_);
    if (root_ != nullptr) {
        CTaskInfo* root = root_;
        // Set to null before the release, so that LinkTask refuses new tasks if a release callback
        // tries to add one.
        root_ = nullptr;
        ReleaseSubtreeAndTask(root);
    }
    captureRequests_.clear();
    thumbnailRequests_.clear();
    // Needs graphics_, so it comes before that pointer is cleared, and after the tasks are gone.
    if (mosaic_ != nullptr && graphics_ != nullptr) graphics_->DestroyMosaicArea(mosaic_);
    mosaic_ = nullptr;
    ui_ = nullptr;
    graphics_ = nullptr;
}
