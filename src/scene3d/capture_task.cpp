/*
 * Copies the current render target into a surface and later passes the picture to the task that
 * asked for it. RequestCapture only stores who wants it and into which texture; the idle move step
 * notices this and shows the task, the draw step takes the picture, and CollectCapture delivers it
 * and ends the request. The requester field switches between the steps: non-null means a request
 * is pending, and clearing it sends the task back to idle. The captured pointer links drawing to
 * delivery and is borrowed from whichever surface was the destination.
 */
#include "scene3d/capture_task.h"

#include "core/report.h"
#include "core/task_utility.h"
#include "graphics/graphics.h"
#include "graphics/gs_copy.h"
#include "graphics/kit_texture_loader.h"
#include "graphics/texture.h"
#include "platform/d3d9/d3dx9.h"

namespace {

constexpr UINT kOwnSurfaceWidth = 1024;
constexpr UINT kOwnSurfaceHeight = 576;

CTaskWorkAlloc<TWork_CCapture> g_captureAlloc;

TWork_CCapture* CaptureWorkOf(CTaskInfo* task) {
    TWork_CCapture* work = nullptr;
    const HRESULT hr = CastTaskWork<TWork_CCapture>(task, &work);
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
        return nullptr;
    }
    return work;
}

}  // namespace

// DrawStep names this object as the owner when it calls Acquire, so that claim is dropped before
// the object goes away.
TWork_CCapture::~TWork_CCapture() {
    g_TransManager.ReleaseOwner(this);
    privateSurface.Release();
}

TaskResult* TWork_CCapture::StepIdle(TaskResult* out, CTaskInfo* task) {
    TWork_CCapture* work = CaptureWorkOf(task);
    if (work == nullptr) return SetTaskResult(out, TASK_ERROR);
    if (work->requester != nullptr) {
        task->Show();
        // StepIdle is stored as the step to come back to, which StepShown does by setting two
        // nulls.
        task->SetStep(StepShown, StepIdle);
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TWork_CCapture::StepShown(TaskResult* out, CTaskInfo* task) {
    TWork_CCapture* work = CaptureWorkOf(task);
    if (work == nullptr) return SetTaskResult(out, TASK_ERROR);
    if (work->requester == nullptr) {
        task->Hide();
        task->SetStep(nullptr, nullptr);  // back to the stored step
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TWork_CCapture::DrawStep(TaskResult* out, CTaskInfo* task) {
    TWork_CCapture* work = CaptureWorkOf(task);
    if (work == nullptr) return SetTaskResult(out, TASK_ERROR);
    HRESULT hr = g_Graphics.BeginScene();
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
        return SetTaskResult(out, TASK_DONE);
    }
    IDirect3DSurface9* dst = nullptr;
    if (CVSurface* shared = g_TransManager.Acquire(work)) {
        dst = shared->GetD3DSurface();
    } else {
        // The private surface is made on first need and kept for later frames until CollectCapture
        // releases it.
        if (work->privateSurface.GetD3DSurface() == nullptr) {
            hr = work->privateSurface.Create(&g_Graphics, kOwnSurfaceWidth, kOwnSurfaceHeight,
                                             D3DFMT_UNKNOWN);
            if (FAILED(hr)) ReportDXError(SOURCE_POS, hr);
        }
        dst = work->privateSurface.GetD3DSurface();
    }
    // Still null if the private surface could not be made. The frame then passes without a
    // capture, but EndScene must run all the same to pair with BeginScene.
    if (dst != nullptr) {
        IDirect3DSurface9* target = nullptr;
        hr = g_Graphics.GetDevice()->GetRenderTarget(0, &target);
        if (FAILED(hr)) {
            ReportDXError(SOURCE_POS, hr);
        } else {
            // Null rectangles take both surfaces whole, and D3DX_FILTER_NONE copies without
            // scaling.
            hr = D3DXLoadSurfaceFromSurface(dst, nullptr, nullptr, target, nullptr, nullptr,
                                            D3DX_FILTER_NONE, 0);
            if (FAILED(hr))
                ReportDXError(SOURCE_POS, hr);
            else
                work->captured = dst;
            // GetRenderTarget added a reference, which has to be given back on each frame.
            target->Release();
        }
    }
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

HRESULT CreateCaptureTask(CTaskInfo** slot, CTaskInfo* requester) {
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    if (task == nullptr ||
        AttachTaskWork(task, DeleteWorkRelease, &g_captureAlloc, "TWork_CCapture") == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        if (task != nullptr) ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    task->SetPriority(0xFFFFFFFFu);
    task->SetStep(TWork_CCapture::StepIdle, nullptr);
    task->SetDrawPriority(0xF7FFFFFFu);
    task->SetDrawStep(TWork_CCapture::DrawStep, nullptr);
    task->Hide();
    LinkTask(requester != nullptr ? requester->GetParent() : nullptr, task, 0);
    return S_OK;
}

bool RequestCapture(CTaskInfo* captureTask, CTaskInfo* requester, CSTexture* texture) {
    TWork_CCapture* work = CaptureWorkOf(captureTask);
    if (work == nullptr || work->requester != nullptr) return false;
    work->requester = requester;
    work->requestTexture = texture;
    return true;
}

DWORD CollectCapture(CTaskInfo* captureTask, CTaskInfo* requester, CVTexture** holder) {
    TWork_CCapture* work = CaptureWorkOf(captureTask);
    if (work == nullptr || work->requester == nullptr || work->requester != requester) return 1;
    // Cleared before the checks below, so a later failure still ends the request. A return of 0
    // therefore means the request is over, not that a picture arrived.
    work->requester = nullptr;  // the task hides itself on its next move step
    CSTexture* texture = work->requestTexture;
    if (texture == nullptr || holder == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return 0;
    }
    HRESULT hr;
    // Needed only for a first delivery into a texture that has no storage yet; later deliveries
    // reuse it.
    if (*holder == nullptr && texture->GetD3DTexture() == nullptr) {
        hr = texture->Create(&g_Graphics, g_TransManager.GetTextureSize(), D3DFMT_UNKNOWN);
        if (FAILED(hr)) {
            ReportDXError(SOURCE_POS, hr);
            return 0;
        }
    }
    IDirect3DTexture9* d3d = texture->GetD3DTexture();
    IDirect3DSurface9* level = nullptr;
    hr = d3d != nullptr ? d3d->GetSurfaceLevel(0, &level) : E_FAIL;
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
        return 0;
    }
    if (work->captured != nullptr) {
        CTexture::CAutoLock lock(texture);
        hr = GsCopySurface(level, 0, 0, work->captured, nullptr);
        if (FAILED(hr)) ReportDXError(SOURCE_POS, hr);
    }
    // Released before the result is tested, so a failed copy does not leak the level. The captured
    // pointer is nulled along with the private surface because it may point to that surface.
    level->Release();
    work->privateSurface.Release();
    work->captured = nullptr;
    if (FAILED(hr)) return 0;
    if (*holder == nullptr) {
        STextureLoadEntry entry;
        hr = CreateVideoFromSystem(&entry, texture, D3DFMT_UNKNOWN, "UnKnown");
        if (FAILED(hr)) {
            ReportDXError(SOURCE_POS, hr);
            return 0;
        }
        *holder = entry.video;
    } else {
        hr = (*holder)->UpdateFromSTexture(true);
        if (FAILED(hr)) ReportDXError(SOURCE_POS, hr);
    }
    return 0;
}
