// The task controller: owns the task tree and steps it once per frame (move pass, draw passes with
// the one-shot frame copies, release pass, root switch). One controller exists for the program,
// reached through GetTaskController(); main thread only.
#pragma once

#include <cstdint>

#include <vector>

#include "core/task_info.h"
#include "core/task_services.h"

// The request record task message 13 carries: the asking task (null for a request of the save
// screen through SendRequest), the kind, and a value that may be a slot number, a file handle or
// another pointer.
struct TaskRequestRecord {
    CTaskInfo* sender;
    DWORD kind;
    std::uintptr_t value;
};

// How many times one move step may ask to run again in one frame before the frame is cut.
constexpr DWORD TASK_REPEAT_LIMIT = 3000;
// Failed reset attempts after which a lost device is logged again and the frame started over.
constexpr DWORD TASK_RESET_ATTEMPTS = 100;
constexpr DWORD TASK_RESET_SLEEP_MS = 500;

class CTaskController {
public:
    CTaskController() = default;
    CTaskController(const CTaskController&) = delete;
    CTaskController& operator=(const CTaskController&) = delete;
    virtual ~CTaskController();

    bool Init(ITaskUiControl* ui, ITaskGraphics* graphics);
    // One frame; false ends the program (a stop, the end of the last root, or a recorded error).
    bool Step();

    bool LinkTask(CTaskInfo* parent, CTaskInfo* task, int flag);
    bool SetDrawPriority(CTaskInfo* task, DWORD priority);
    bool SetDrawNodePriority(CTaskNode* node, DWORD priority);
    CTaskInfo* SetPendingRoot(CTaskInfo* task);
    CTaskInfo* GetPendingRoot() const { return pendingRoot_; }
    CTaskInfo* GetRoot() const { return root_; }
    CTaskInfo* GetDefaultRoot() const { return defaultRoot_; }
    DWORD GetDepth() const { return depth_; }
    DWORD GetDrawPassKind() const { return drawPassKind_; }
    HRESULT SetDrawPassKind(DWORD kind);
    CEsMosaicArea* GetFrameMosaicArea() const { return mosaic_; }
    void SetFrameFlag(bool on) { frameFlag_ = on ? 1 : 0; }
    BYTE GetFrameFlag() const { return frameFlag_; }
    DWORD GetFlags() const { return flags_; }

    HRESULT RequestCapture(CVTexture* target, CEsMosaicArea* mosaicCopy);
    DWORD CancelCapture(CVTexture* target);
    HRESULT RequestThumbnail(CSSurface* target, CEsMosaicArea* mosaicCopy);
    HRESULT SendRequest(std::uintptr_t value);
    HRESULT Broadcast(UINT message, TaskMsgParam param);

    bool DeviceLost();
    bool DeviceRestore();
    void ReleaseAll();

    // Figures of the last frame.
    DWORD GetTopLevelVisited() const { return topLevelVisited_; }
    DWORD GetNewSkipped() const { return newSkipped_; }
    DWORD GetDrawVisited() const { return drawVisited_; }
    DWORD GetDrawRun() const { return drawRun_; }

private:
    struct CaptureRequest {
        CVTexture* target;
        CEsMosaicArea* mosaicCopy;
    };
    struct ThumbnailRequest {
        CSSurface* target;
        CEsMosaicArea* mosaicCopy;
    };

    bool MovePass();
    bool MoveNode(CTaskNode* node);
    bool MoveStepLoop(CTaskInfo* task);
    HRESULT Render(DWORD kind, bool captures, bool thumbnails);
    bool DrawPass();
    template <typename Request, typename Copy>
    void CopyBackBuffer(const std::vector<Request>& requests, Copy copy);
    bool ReleasePass();
    void ReleaseChildren(CTaskInfo* task, bool force);
    void InrTaskRelease(CTaskInfo* task);
    void ReleaseSubtreeAndTask(CTaskInfo* task);
    // Pop: true when a root is left (or nothing ended).
    bool PopRoot();
    void PushRoot();
    void TakeResidents(CTaskNode* moveTemp, CTaskNode* drawTemp);
    void PutResidents(CTaskNode* moveTemp, CTaskNode* drawTemp);
    void ClearNewBits();
    HRESULT BroadcastRing(CTaskInfo* head, UINT message, TaskMsgParam param);
    HRESULT BroadcastPostOrder(CTaskInfo* task, UINT message, TaskMsgParam param);
    bool WalkRing(CTaskInfo* head, bool lost);
    bool WalkPreOrder(CTaskInfo* task, bool lost);
    bool CallDevice(CTaskInfo* task, bool lost);

    DWORD topLevelVisited_ = 0;
    DWORD newSkipped_ = 0;
    DWORD drawVisited_ = 0;
    DWORD drawRun_ = 0;
    DWORD flags_ = 0;
    CTaskInfo* root_ = nullptr;
    std::vector<CTaskInfo*> suspendedRoots_;
    DWORD depth_ = 0;
    CTaskInfo* pendingRoot_ = nullptr;
    CTaskInfo* defaultRoot_ = nullptr;
    ITaskUiControl* ui_ = nullptr;
    ITaskGraphics* graphics_ = nullptr;
    // A task in the current root's tree may carry the new mark: set when a task is linked or the
    // root changes, cleared by the walk that clears the marks (a frame linking nothing skips it).
    bool newMarks_ = true;
    BYTE frameFlag_ = 0;
    DWORD drawPassKind_ = 0;
    CEsMosaicArea* mosaic_ = nullptr;
    std::vector<CaptureRequest> captureRequests_;
    std::vector<ThumbnailRequest> thumbnailRequests_;
};

// The program's controller: null before device start and after shut-down.
CTaskController* GetTaskController();
void SetTaskController(CTaskController* controller);
