/*
 * Lets a transition keep a copy of the screen. BeginTransitionTask installs two capture steps
 * together with the caller's own: CaptureDrawStep copies the screen to a surface, and
 * CaptureMoveStep copies that surface into the work's oldScreen. GetOldScreenTexture then binds
 * oldScreen to the one texture that g_TransManager shares among the transitions. The manager also
 * lends its capture surface to one owner at a time; another transition falls back to a private
 * surface. InitTransManager has to succeed before a transition begins.
 */
#include "effects/trans_manager.h"

#include <algorithm>

#include "core/frame_timer.h"
#include "core/result_codes.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "effects/effect_math.h"
#include "graphics/graphics.h"
#include "graphics/gs_copy.h"
#include "graphics/vfs.h"
#include "platform/d3d9/d3dx9.h"

CVTexture* TransitionRenderTexture = nullptr;
CTransManager g_TransManager;

// ---- manager ----

HRESULT CTransManager::Create(CGraphics* graphics) {
    if (graphics == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    const DWORD w = effects::RoundUpPow2(CGraphics::GetScreenWidth());
    const DWORD h = effects::RoundUpPow2(CGraphics::GetScreenHeight());
    if (w == 0xFFFFFFFFu || h == 0xFFFFFFFFu) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    // The texture is square, with the larger of the rounded edges: a 1280 x 720 screen gives 2048
    // and 1024, so edge is 2048.
    const DWORD edge = std::max(w, h);
    // A texture that is already large enough is kept and the owner stays in place, so a repeated
    // call does not disturb a capture.
    if (texture_ != nullptr && texture_->GetSize() >= edge) return S_OK;
    Release();
    HRESULT hr = graphics->CreateTexture(&texture_, edge, 1, D3DFMT_UNKNOWN, false, "");
    if (FAILED(hr)) {
        texture_ = nullptr;
        return ReportDXError(SOURCE_POS, hr);
    }
    hr = graphics->CreateSurface(&surface_, CGraphics::GetScreenWidth(),
                                 CGraphics::GetScreenHeight(), D3DFMT_UNKNOWN, false, true, "");
    if (FAILED(hr)) {
        surface_ = nullptr;
        // graphics_ is still null at this point, so Release would return at once; the texture has
        // to be given back by hand.
        graphics->ReleaseTexture(texture_);
        texture_ = nullptr;
        return ReportDXError(SOURCE_POS, hr);
    }
    graphics_ = graphics;
    owner_ = nullptr;
    // S_FALSE tells that the resources were newly made, S_OK that the old ones serve. Both are
    // successes, so callers must test with FAILED and not compare with S_OK.
    return S_FALSE;
}

void CTransManager::Release() {
    // graphics_ is set only once both resources exist, so null means there is nothing to free and
    // a second call does nothing.
    if (graphics_ == nullptr) return;
    if (texture_ != nullptr) graphics_->ReleaseTexture(texture_);
    if (surface_ != nullptr) graphics_->ReleaseSurface(surface_);
    texture_ = nullptr;
    surface_ = nullptr;
    graphics_ = nullptr;
    owner_ = nullptr;
}

// Does not wait for a busy surface: a null return tells the caller to make its own. The current
// owner may ask again and gets the same surface.
CVSurface* CTransManager::Acquire(TWork_ITransition* work) {
    if (owner_ != nullptr && owner_ != work) return nullptr;
    owner_ = work;
    return surface_;
}

void CTransManager::ReleaseOwner(TWork_ITransition* work) {
    // Ignores works that are not the owner, so a transition that used a private surface can call
    // it too.
    if (owner_ == work) owner_ = nullptr;
}

UINT CTransManager::GetTextureSize() const {
    return texture_ != nullptr ? texture_->GetSize() : 0;
}

// The returned texture belongs to the manager and is shared, so each transition must bind again
// before it draws. A failed attach or update is reported but the texture is still returned; a
// non-null result does not prove that the picture is current.
CVTexture* CTransManager::BindTexture(CSTexture* s) {
    if (s == nullptr || texture_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    HRESULT hr;
    if (texture_->GetPair() != s) {
        hr = texture_->AttachSTexture(s);
        if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    hr = texture_->UpdateFromSTexture(false);
    if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return texture_;
}

HRESULT InitTransManager() {
    HRESULT hr = g_TransManager.Create(&g_Graphics);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return hr;
}

void TermTransManager() {
    g_TransManager.Release();
}

// ---- transition base ----

namespace {

CTWork_TransitionBase* BaseOf(CTaskInfo* task, HRESULT* hr) {
    CTWork_TransitionBase* work = nullptr;
    *hr = CastTaskWork<CTWork_TransitionBase>(task, &work);
    return FAILED(*hr) ? nullptr : work;
}

TaskResult* CaptureDrawStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    CTWork_TransitionBase* work = BaseOf(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    if (work->manager == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    g_FrameTimer.ResetDelta();
    const DWORD kind = GetDrawPassKind();
    if (kind != 0 && kind != 1) return SetTaskResult(out, TASK_DONE);
    CGraphics* graphics = &g_Graphics;
    hr = graphics->BeginScene();
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
    } else {
        IDirect3DSurface9* dst = nullptr;
        if (CVSurface* shared = work->manager->Acquire(work)) {
            dst = shared->GetD3DSurface();
        } else {
            hr = work->privateSurface.Create(graphics, CGraphics::GetScreenWidth(),
                                             CGraphics::GetScreenHeight(), D3DFMT_UNKNOWN);
            if (FAILED(hr))
                ReportDXError(SOURCE_POS, hr);
            else
                dst = work->privateSurface.GetD3DSurface();
        }
        if (dst != nullptr) {
            IDirect3DSurface9* src = nullptr;
            hr = GsGetScreenSurface(graphics->GetDevice(), &src);
            if (FAILED(hr) || src == nullptr) {
                ReportDXError(SOURCE_POS, FAILED(hr) ? hr : E_FAIL);
            } else {
                hr = D3DXLoadSurfaceFromSurface(dst, nullptr, nullptr, src, nullptr, nullptr,
                                                D3DX_FILTER_NONE, 0);
                if (FAILED(hr)) ReportDXError(SOURCE_POS, hr);
                src->Release();
            }
        }
        // A borrowed pointer without a reference of its own: it is valid only while the shared
        // surface is held or privateSurface lives.
        work->captureSurface = dst;
        graphics->EndScene();
    }
    work->flags |= 1;
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* CaptureMoveStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    CTWork_TransitionBase* work = BaseOf(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    if (work->manager == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    task->SetStep(nullptr, nullptr);
    task->SetDrawStep(nullptr, nullptr);
    CGraphics* graphics = work->manager->GetGraphics();
    // Sized like the manager's texture, with which BindTexture pairs it.
    hr = work->oldScreen.Create(graphics, work->manager->GetTextureSize(), D3DFMT_UNKNOWN);
    if (FAILED(hr)) ReportDXError(SOURCE_POS, hr);
    if (IDirect3DTexture9* d3d = work->oldScreen.GetD3DTexture()) {
        IDirect3DSurface9* level = nullptr;
        hr = d3d->GetSurfaceLevel(0, &level);
        if (FAILED(hr)) {
            ReportDXError(SOURCE_POS, hr);
        } else {
            if (work->captureSurface != nullptr) {
                CTexture::CAutoLock lock(&work->oldScreen);
                // The picture starts at the top left; the part of the square texture beyond the
                // screen's size is not written.
                hr = GsCopySurface(level, 0, 0, work->captureSurface, nullptr);
                if (FAILED(hr)) ReportDXError(SOURCE_POS, hr);
            }
            // This must follow the copy: captureSurface may point to either surface, and once
            // ownership is given up another transition can overwrite the shared one.
            work->privateSurface.Release();
            work->manager->ReleaseOwner(work);
            work->captureSurface = nullptr;
            level->Release();
        }
    }
    g_FrameTimer.ResetDelta();
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

CTWork_TransitionBase::~CTWork_TransitionBase() {
    // Covers a transition that ends before its copy: otherwise the shared surface would stay owned
    // by a deleted work and later transitions would need private ones.
    if (manager != nullptr) manager->ReleaseOwner(this);
    privateSurface.Release();
    oldScreen.Release();
}

HRESULT CTWork_TransitionBase::Init(CTaskInfo* task, const char* name, TaskStepFn moveStep,
                                    TaskStepFn drawStep) {
    CTWork_TransitionBase* work = nullptr;
    HRESULT hr = CastTaskWork<CTWork_TransitionBase>(task, &work);
    // The cast comes before any change, so a task with another kind of work is left as it was.
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    work->name = name != nullptr ? name : "";
    work->flags = 0;
    work->manager = &g_TransManager;
    work->captureSurface = nullptr;
    task->SetPriority(10010);
    task->SetStep(CaptureMoveStep, moveStep);
    task->SetDrawStep(CaptureDrawStep, drawStep);
    task->SetLostProc(TransitionLostProc);
    task->SetRestoreProc(TransitionRestoreProc);
    return S_OK;
}

CVTexture* CTWork_TransitionBase::GetOldScreenTexture() {
    if (manager == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    return manager->BindTexture(&oldScreen);
}

// Makes the slot ready for a new task: an empty one passes, a finished transition is released, and
// a live one is refused with E_STILL_PENDING.
HRESULT PrepareTransitionSlot(CTaskInfo** slot, const char* /*name*/) {
    if (slot == nullptr || *slot == nullptr) return S_OK;
    CTaskInfo* task = *slot;
    CTWork_TransitionBase* work = nullptr;
    HRESULT hr = CastTaskWork<CTWork_TransitionBase>(task, &work);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    if (task->IsAlive()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_STILL_PENDING;
    }
    task->CallRelease();
    return S_OK;
}

// A lost device ends the transition instead of repeating the capture, so TransitionRestoreProc has
// nothing to rebuild.
bool TransitionLostProc(CTaskInfo* task) {
    CTWork_TransitionBase* work = nullptr;
    HRESULT hr = CastTaskWorkIfAny<CTWork_TransitionBase>(task, &work);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return true;
    }
    EndTaskKeepSlot(task);
    return true;
}

void DropNewTask(CTaskInfo* task) {
    // Cleared first, so that the owner's slot does not keep pointing at a task that is about to
    // go.
    task->ClearSlot();
    if (task->IsLinked() || task->GetDrawNode()->IsLinked())
        EndTask(task);  // a reused task of the slot: the release pass frees it
    else
        ReleaseTask(task, __FILE__, __LINE__);
}

bool TransitionRestoreProc(CTaskInfo* /*task*/) {
    return true;
}

HRESULT BeginTransitionTask(CTaskInfo** slot, ITaskWorkAlloc* alloc, const char* className,
                            const char* shortName, TaskStepFn moveStep, TaskStepFn drawStep,
                            DWORD drawPriority, CTaskInfo** out) {
    *out = nullptr;
    // PrepareTransitionSlot accepts a null slot, so it has to be rejected here.
    if (slot == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    HRESULT hr = PrepareTransitionSlot(slot, "");
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    if (task == nullptr || AttachTaskWork(task, DeleteWorkRelease, alloc, className) == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        if (task != nullptr) DropNewTask(task);
        return E_FAIL;
    }
    hr = CTWork_TransitionBase::Init(task, shortName, moveStep, drawStep);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        DropNewTask(task);
        return hr;
    }
    // Reached only when the work is attached and Init has succeeded; on each earlier failure out
    // stays null and a task already created is dropped.
    task->Show();
    task->SetDrawPriority(drawPriority);
    *out = task;
    return S_OK;
}
