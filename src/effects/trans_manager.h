// Screen transitions: the transition manager with the shared capture surface and video texture,
// the work render texture every effect copies the frame into, the interface of works that capture
// the screen, and the base work of every transition. A transition captures the screen once (the
// old screen) in its first draw step, keeps it in a system-memory texture of its own and then
// draws it every frame over the newly drawn scene until its time is up; then it stops its task.
#pragma once

#include "core/report.h"
#include "core/task_info.h"
#include "core/task_work.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "platform/kernel/win_types.h"

class CGraphics;
class CVSurface;
class CVTexture;
class TWork_ITransition;

// The shared 1024 x 1024 render-target texture into which draw steps copy what has been drawn
// so far in the frame (created by the initial task, released at shut-down).
extern CVTexture* TransitionRenderTexture;

class CTransManager : public virtual CDebugHierarchy {
public:
    CTransManager() = default;
    ~CTransManager() override = default;

    // 0 when a texture large enough exists already, 1 when both resources were made.
    HRESULT Create(CGraphics* graphics);
    void Release();
    // The shared capture surface for work, or null while another transition holds it.
    CVSurface* Acquire(TWork_ITransition* work);
    void ReleaseOwner(TWork_ITransition* work);
    UINT GetTextureSize() const;
    // The shared video texture paired with s and brought up to date from it.
    CVTexture* BindTexture(CSTexture* s);

    CGraphics* GetGraphics() const { return graphics_; }
    CVSurface* GetSurface() const { return surface_; }
    TWork_ITransition* GetOwner() const { return owner_; }

private:
    CVTexture* texture_ = nullptr;
    CVSurface* surface_ = nullptr;
    CGraphics* graphics_ = nullptr;
    TWork_ITransition* owner_ = nullptr;
};

extern CTransManager g_TransManager;

// Start-up (the initial task) and shut-down (before the device goes).
HRESULT InitTransManager();
void TermTransManager();

// Works that capture the screen.
class TWork_ITransition : public ITaskWork {
public:
    virtual CSTexture* GetTexture() = 0;

    CSSurface privateSurface;  // the capture's destination while the shared surface is taken
};

class CTWork_TransitionBase : public TWork_ITransition {
public:
    CTWork_TransitionBase() = default;
    ~CTWork_TransitionBase() override;

    const char* GetName() override { return "CTWork_TransitionBase"; }
    CSTexture* GetTexture() override { return &oldScreen; }

    // Sets the work up on its task: the capture steps run first, then moveStep and drawStep.
    static HRESULT Init(CTaskInfo* task, const char* name, TaskStepFn moveStep,
                        TaskStepFn drawStep);
    // The old screen on the shared video texture (null, reported, without manager).
    CVTexture* GetOldScreenTexture();

    bool IsCaptured() const { return (flags & 1) != 0; }
    const char* GetShortName() const { return name; }

    IDirect3DSurface9* captureSurface = nullptr;
    const char* name = "";
    DWORD flags = 0;
    CTransManager* manager = nullptr;
    CSTexture oldScreen;
};

// Empties a slot for a new transition: 0 when it is empty or its stopped transition was released
// now; 0x80040200 while its transition still runs.
HRESULT PrepareTransitionSlot(CTaskInfo** slot, const char* name);
bool TransitionLostProc(CTaskInfo* task);
bool TransitionRestoreProc(CTaskInfo* task);

// The shared start of every transition kind: refuses a running slot, creates (or reuses) the
// task, attaches the kind's work and sets the base up, shows the task with its draw priority.
// The kind then sets its parameters and links the task with LinkTask(parent, task, 1).
HRESULT BeginTransitionTask(CTaskInfo** slot, ITaskWorkAlloc* alloc, const char* className,
                            const char* shortName, TaskStepFn moveStep, TaskStepFn drawStep,
                            DWORD drawPriority, CTaskInfo** task);

// Undoes a failed start: empties the slot and releases the task (or ends it when it is a task
// of the slot that is still in the tree).
void DropNewTask(CTaskInfo* task);
