// What the task controller needs of the graphics object, the user-interface control and the frame
// timer, and where it records the errors that end the program. Those live in other subsystems;
// they plug in here (an adapter class or a hook set at start-up), so the task system depends on
// nothing above it. Until a hook is set, the defaults below are used.
#pragma once

#include "core/report.h"
#include "platform/kernel/win_types.h"

class CVTexture;      // video-memory texture (capture target)
class CSSurface;      // system-memory surface (thumbnail target)
class CEsMosaicArea;  // the mosaic areas of one frame

// A device viewport (saved and restored around every draw step).
struct TaskViewport {
    DWORD X = 0;
    DWORD Y = 0;
    DWORD Width = 0;
    DWORD Height = 0;
    float MinZ = 0.0f;
    float MaxZ = 1.0f;
};

// The graphics object (CGraphics) as the task controller uses it: device preparation before the
// draw pass, viewport save/restore, frame copies, lost-device recovery, deferred video-memory
// updates and the frame's mosaic areas.
class ITaskGraphics {
public:
    virtual ~ITaskGraphics() = default;

    virtual bool HasDevice() = 0;
    virtual void ApplyStateBlock() = 0;
    virtual bool ResetViewport() = 0;
    virtual void SetDefaultTransform() = 0;
    virtual HRESULT Clear() = 0;
    virtual void GetViewport(TaskViewport* out) = 0;
    virtual void SetViewport(const TaskViewport& viewport) = 0;

    // CopyBackBufferToTexture / CopyBackBufferToSurface of the current back buffer at (0, 0).
    virtual HRESULT CopyBackBufferToTexture(CVTexture* target) = 0;
    virtual HRESULT CopyBackBufferToSurface(CSSurface* target) = 0;

    virtual HRESULT TestCooperativeLevel() = 0;
    virtual bool IsDeviceLost() = 0;
    virtual HRESULT TryReset(bool force) = 0;
    virtual void ClearResetMark() = 0;

    virtual bool HasPendingUpdates() = 0;
    virtual HRESULT UpdateVideoResources() = 0;

    // CEsMosaicArea::Create (poolSize, width, height) on a new list: null on failure.
    virtual CEsMosaicArea* CreateMosaicArea(UINT poolSize, UINT width, UINT height) = 0;
    virtual void ClearMosaicArea(CEsMosaicArea* area) = 0;
    // CEsMosaicArea::Release, then the list is freed.
    virtual void DestroyMosaicArea(CEsMosaicArea* area) = 0;
    // CEsMosaicArea::CopyFrom (source, no clip) into target: 0 on success.
    virtual UINT CopyMosaicArea(CEsMosaicArea* target, const CEsMosaicArea* source) = 0;
};

// The user-interface item tree (DuVUR::CControl) as the task controller uses it.
class ITaskUiControl {
public:
    virtual ~ITaskUiControl() = default;
    // CControl::Update with the program's input objects and the frame's clamped time.
    virtual void Update(DWORD frameTime) = 0;
    virtual void PushLayer() = 0;
    virtual void PopLayer() = 0;
};

// The frame timer (CFrameTimer): the clamped time of the current frame, and ResetDelta (the next
// frame's time step is 0). Defaults: 0 and nothing.
struct TaskFrameTimerHooks {
    DWORD (*GetFrameTime)() = nullptr;
    void (*ResetDelta)() = nullptr;
};
void SetTaskFrameTimerHooks(const TaskFrameTimerHooks& hooks);
DWORD TaskFrameTime();
void TaskResetFrameDelta();

// Exit errors that end the program. The exit-error record plugs in its ExitErrorReprot
// (kind, type, code) and ReportExitError (the failed HRESULT: ReportDXError, then the kind its
// own table gives, type 3, code hr). The defaults log "ExitErrorReprot entry : ..." and keep the
// first error of the run (ReportExitError's kind is then 0xFFFFFFFF: "from the HRESULT"), which
// GetTaskExitError returns.
using TaskExitErrorFn = bool (*)(const SourcePos* at, UINT kind, UINT type, UINT code);
using TaskExitErrorHResultFn = bool (*)(const SourcePos* at, HRESULT hr);
void SetTaskExitErrorHooks(TaskExitErrorFn record, TaskExitErrorHResultFn fromHResult);
bool TaskExitError(const SourcePos* at, UINT kind, UINT type, UINT code);
bool TaskExitErrorHResult(const SourcePos* at, HRESULT hr);
constexpr UINT TASK_EXIT_KIND_FROM_HRESULT = 0xFFFFFFFFu;
struct TaskExitErrorRecord {
    UINT kind = 0;
    UINT type = 0;
    UINT code = 0;
};
TaskExitErrorRecord GetTaskExitError();
void ClearTaskExitError();

// The main thread: recorded at start-up; functions of the task system refuse other threads.
// Until a thread is recorded, every thread counts as the main thread.
void SetMainThreadId(DWORD threadId);
DWORD GetMainThreadId();
bool IsMainThread();
