/*
 * Owns the Direct3D 9 device and what depends on it: present parameters, window placement, the
 * baseline state block, default viewport and transforms, and the textures and surfaces registered
 * with it. Create makes the device and records its thread, and many later calls take the object's
 * lock and then check that thread. Methods that hold the lock call others that take it again, so
 * it has to be re-enterable by one thread. A lost device goes through RestoreLostDevice to
 * ResetDevice, which drops the device objects, resets, and rebuilds them from creationOrder_.
 * Destroy releases everything in dependency order and also cleans up after a failed Create.
 */
#include "graphics/graphics.h"

#include <algorithm>
#include <exception>

#include "core/report.h"
#include "core/result_codes.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "graphics/vfs.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/time_api.h"
#include "platform/kernel/win_error.h"
#include "platform/user/window.h"

CGraphics g_Graphics;

namespace {

// One lock family serves every CGraphics object; the per-object part is lockState_, and
// CGraphicsLock joins the two.
CResourceLockFamily g_graphicsLocks;

// Takes the place of a missing lost or restore callback. Returning true lets a reset go on, so the
// release and restore steps can call through the pointers without a null test.
bool DefaultCallback(CGraphics*, void*) {
    return true;
}

// The default view (eye at z = -10 looking at the origin), projection (45 degrees, 16:9, depth
// 1 to 1000) and identity: constant matrices, built once and set at every draw pass.
struct DefaultTransforms {
    D3DXMATRIX view, projection, identity;

    DefaultTransforms() {
        const D3DXVECTOR3 eye(0.0f, 0.0f, -10.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        // With the eye 10 units away, the plane z = 0 shows 2 * 10 * tan(22.5 degrees), about 8.28
        // units of height and, at 16:9, about 14.73 of width.
        D3DXMatrixPerspectiveFovLH(&projection, 0.785398185f, 1024.0f / 576.0f, 1.0f, 1000.0f);
        D3DXMatrixIdentity(&identity);
    }
};

}  // namespace

// Gives the smallest power of two not below n: 576 becomes 1024, 1024 stays 1024, and 0 becomes 1.
UINT RoundUpPow2(UINT n) {
    // Above 2^31 no 32-bit power of two is large enough: p would shift out to 0 and the loop would
    // never end. All ones is returned instead, which is not a power of two.
    if (n > 0x80000000u) return 0xFFFFFFFFu;
    UINT p = 1;
    while (p < n) p <<= 1;
    return p;
}

CVideoMemRes::~CVideoMemRes() {
    // A null graphics_ means there is no owner to tell, so the creation list is left alone.
    if (graphics_ != nullptr) graphics_->UnregisterResource(this);
    graphics_ = nullptr;
}

// ---- the lock ----

CGraphics::CGraphicsLock::CGraphicsLock(const CGraphics* graphics)
    : lock_(&g_graphicsLocks, &graphics->lockState_) {}

// ---- lifetime ----

CGraphics::CGraphics() {
    g_graphicsLocks.Section();
    SetClearColor(0);
    // Null arguments install DefaultCallback for both events, so the pointers are callable before
    // anyone registers a callback.
    SetDeviceCallbacks(nullptr, nullptr, nullptr);
}

CGraphics::~CGraphics() {
    Destroy();
}

// 0xFFFFFFFF means that no device thread is recorded, the state Destroy leaves behind, and then
// any thread passes. Once Create has stored its thread id, a call from another thread is reported
// and refused.
bool CGraphics::IsDeviceThread() const {
    if (deviceThread_ == 0xFFFFFFFFu || deviceThread_ == GetCurrentThreadId()) return true;
    Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return false;
}

bool CGraphics::IsThreadOk() const {
    return IsDeviceThread();
}

// Builds the device for the mode in screenMode_ and leaves the object either fully usable or torn
// down: each failure after the lock event exists goes through Destroy. The device's own thread is
// the one that runs this.
HRESULT CGraphics::Create(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, HWND focus,
                          DWORD behaviourFlags, D3DPRESENT_PARAMETERS* pp, D3DFORMAT displayFormat,
                          D3DFORMAT textureFormat, DWORD filter, UINT fullWidth, UINT fullHeight,
                          UINT windowWidth, UINT windowHeight, bool mipmaps) {
    if (d3d == nullptr || focus == nullptr || pp == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    // A second Create on a live object starts by releasing the old device with its resources and
    // closing the old lock event, which is why the event is created again below.
    Destroy();
    CGraphicsLock lock(this);
    fullWidth_ = fullWidth;
    fullHeight_ = fullHeight;
    windowWidth_ = windowWidth;
    windowHeight_ = windowHeight;
    if (!CreateResourceLockEvent(&g_graphicsLocks, &lockState_))
        return ReportDXError(SOURCE_POS, HRESULT_FROM_WIN32(GetLastError()));
    CGraphicsLock held(this);  // the creating thread holds the lock to the end of Create
    deviceThread_ = GetCurrentThreadId();

    displayFormat_ = displayFormat;
    // This changes the caller's structure. The later adjustments go to a copy.
    if (!pp->Windowed) pp->BackBufferFormat = displayFormat;
    magFilter_ = filter;
    minFilter_ = filter;
    maxAnisotropy_ = 1;
    D3DPRESENT_PARAMETERS copy = *pp;
    // Size, Windowed and back-buffer format are overwritten from screenMode_, so the stored mode
    // decides how the device starts, whatever pp->Windowed says.
    FillPresentParameters(screenMode_, &copy);
    HRESULT hr = ValidatePresentParameters(d3d, adapter, copy);
    if (FAILED(hr)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        Destroy();  // no device: the lock and the thread check go back to their idle state
        return hr;
    }
    IDirect3DDevice9* device = nullptr;
    hr = d3d->CreateDevice(adapter, type, focus, behaviourFlags, &copy, &device);
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
        Destroy();
        return hr;
    }
    device_ = device;
    focus_ = focus;
    // Stored after CreateDevice because the runtime writes the values it settled on into the
    // structure, such as the real format where D3DFMT_UNKNOWN was asked for. CopyScreenToSurface
    // compares against that format.
    pp_ = copy;
    adapter_ = adapter;
    textureFormat_ = textureFormat;
    hardwareVP_ = (behaviourFlags &
                   (D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING)) != 0;
    mipmaps_ = mipmaps;
    d3d->GetAdapterIdentifier(adapter, 0, &identifier_);
    // The capabilities are kept because later steps branch on them: the number of texture stages
    // to unbind, mipmap bias support and the screen copy path.
    device_->GetDeviceCaps(&caps_);
    PlaceFullScreenWindow(screenMode_);
    if (g_VFSEnable != 0) {
        hr = SetDefaultViewport();
        if (FAILED(hr)) {
            Destroy();
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return hr;
        }
    }
    // The block records the whole device state as the baseline for ApplyStateBlock. The viewport
    // is set before it and so is included. The default transforms are set after it and are not, so
    // applying the block undoes them until SetDefaultTransform runs again.
    hr = device_->CreateStateBlock(D3DSBT_ALL, &stateBlock_);
    if (SUCCEEDED(hr)) hr = stateBlock_->Capture();
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
        Destroy();
        return hr;
    }
    FillBackground();
    SetDefaultTransform();
    return S_OK;
}

// Checks a full-screen size against the adapter's mode list before the device is made. Width and
// height must match a listed mode exactly; the refresh rate is not compared. No mode at all for
// the format gives E_NO_MORE_ITEMS, and no mode of that size gives E_NOT_FOUND.
HRESULT CGraphics::ValidatePresentParameters(IDirect3D9* d3d, UINT adapter,
                                             const D3DPRESENT_PARAMETERS& pp) {
    // A window can have any size, so there is no display mode to look up.
    if (pp.Windowed) return S_OK;
    UINT count = d3d->GetAdapterModeCount(adapter, pp.BackBufferFormat);
    if (count == 0) return ReportHResult(E_NO_MORE_ITEMS, SOURCE_POS, REPORT_ERROR, kTextError);
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE mode{};
        if (SUCCEEDED(d3d->EnumAdapterModes(adapter, pp.BackBufferFormat, i, &mode)) &&
            mode.Width == pp.BackBufferWidth && mode.Height == pp.BackBufferHeight)
            return S_OK;
    }
    return ReportHResult(E_NOT_FOUND, SOURCE_POS, REPORT_ERROR, kTextError);
}

// Can run on an object that has no device: each pointer is tested and cleared, so a repeated call
// finds nothing left to release.
void CGraphics::Destroy() {
    {
        CGraphicsLock lock(this);
        // The state block, surfaces and textures are made by the device, so they go before the
        // device itself.
        if (stateBlock_ != nullptr) {
            stateBlock_->Release();
            stateBlock_ = nullptr;
        }
        ReleaseAllSurfaces();
        ReleaseAllTextures();
        creationOrder_.clear();
        if (device_ != nullptr) {
            device_->Release();
            device_ = nullptr;
        }
        // Back to the idle value, so the next Create may come from a different thread.
        deviceThread_ = 0xFFFFFFFFu;
        focus_ = nullptr;
    }
    // Outside the braces on purpose: the lock taken above has to be released before the event
    // behind it is closed.
    CloseResourceLockEvent(&g_graphicsLocks, &lockState_);
}

bool CGraphics::SetDeviceCallbacks(DeviceCallback lost, DeviceCallback restore, void* param) {
    CGraphicsLock lock(this);
    lostCallback_ = lost != nullptr ? lost : DefaultCallback;
    restoreCallback_ = restore != nullptr ? restore : DefaultCallback;
    callbackParam_ = param;
    return true;
}

// Mode 0 is windowed and mode 1 full screen. styles[0] is the window style and styles[1] the
// extended style. They are only stored here and take effect at the next SetWindowMode.
bool CGraphics::SetWindowStyle(UINT mode, const DWORD styles[2]) {
    CGraphicsLock lock(this);
    if (mode >= 2 || styles == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    styles_[mode][0] = styles[0];
    styles_[mode][1] = styles[1];
    return true;
}

void CGraphics::SetWindowPosition(int x, int y) {
    CGraphicsLock lock(this);
    if (!IsThreadOk()) return;
    windowX_ = x;
    windowY_ = y;
    // In full screen, or before there is a window, the position is just remembered; SetWindowMode
    // uses it when it next sets windowed mode.
    if (focus_ != nullptr && screenMode_ != 1)
        SetWindowMode(focus_, screenMode_, pp_.BackBufferWidth, pp_.BackBufferHeight, true);
}

void CGraphics::SetWindowMode(HWND wnd, UINT mode, UINT width, UINT height, bool show) {
    CGraphicsLock lock(this);
    if (mode >= 2) return;
    int x, y, w, h;
    if (mode == 0) {
        RECT r{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
        // Width and height describe the client area, so the frame is added around them. With
        // 8-pixel borders and a 31-pixel top edge, 1024 x 576 grows to 1040 x 615. FALSE means the
        // window has no menu bar to allow for.
        AdjustWindowRectEx(&r, styles_[0][0], FALSE, styles_[0][1]);
        w = r.right - r.left;
        h = r.bottom - r.top;
        x = windowX_;
        y = windowY_;
    } else {
        w = GetSystemMetrics(SM_CXSCREEN);
        h = GetSystemMetrics(SM_CYSCREEN);
        x = 0;
        y = 0;
    }
    SetWindowLongA(wnd, GWL_STYLE, static_cast<LONG>(styles_[mode][0] | (show ? WS_VISIBLE : 0)));
    SetWindowLongA(wnd, GWL_EXSTYLE, static_cast<LONG>(styles_[mode][1]));
    HWND after = (styles_[mode][1] & WS_EX_TOPMOST) != 0 ? HWND_TOP : HWND_NOTOPMOST;
    // SWP_FRAMECHANGED makes Windows recompute the frame; without it the styles just written would
    // not fully show.
    SetWindowPos(wnd, after, x, y, w, h,
                 SWP_FRAMECHANGED | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

void CGraphics::PlaceFullScreenWindow(UINT mode) {
    // Only full screen on an adapter other than number 0 needs this. There the window has to be
    // moved onto that adapter's monitor.
    if (mode != 1 || adapter_ == 0 || device_ == nullptr) return;
    IDirect3D9* d3d = nullptr;
    if (FAILED(device_->GetDirect3D(&d3d))) return;
    HMONITOR monitor = d3d->GetAdapterMonitor(adapter_);
    d3d->Release();
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoA(monitor, &info)) return;
    RECT r = info.rcMonitor;
    const LONG w = static_cast<LONG>(pp_.BackBufferWidth),
               h = static_cast<LONG>(pp_.BackBufferHeight);
    // A monitor left of the primary one has negative coordinates, and there the window is aligned
    // to the monitor's right edge. With a monitor from -1920 to 0 and a width of 1024, left
    // becomes -1024. The next line does the same vertically.
    if (r.left < 0) r.left = r.right - w;
    if (r.top < 0) r.top = r.bottom - h;
    SetWindowPos(focus_, HWND_TOPMOST, r.left, r.top, 0, 0,
                 SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOSENDCHANGING);
}

// Writes only the fields that depend on the mode, plus buffer count and refresh rate. The rest,
// such as the presentation interval, stays as the caller set it. Create and ResetDevice both use
// it, so the two cannot disagree about a mode.
void CGraphics::FillPresentParameters(UINT mode, D3DPRESENT_PARAMETERS* pp) const {
    if (mode == 0) {
        pp->BackBufferWidth = windowWidth_;
        pp->BackBufferHeight = windowHeight_;
        pp->Windowed = TRUE;
        // In windowed mode D3DFMT_UNKNOWN asks for the current desktop format.
        pp->BackBufferFormat = D3DFMT_UNKNOWN;
    } else if (mode == 1) {
        pp->BackBufferWidth = fullWidth_;
        pp->BackBufferHeight = fullHeight_;
        pp->Windowed = FALSE;
        pp->BackBufferFormat = displayFormat_;
    } else {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    pp->BackBufferCount = 1;
    // Windowed mode requires 0 here, and in full screen 0 means the adapter's default rate.
    pp->FullScreen_RefreshRateInHz = 0;
}

// ---- lost device and reset ----

HRESULT CGraphics::TestCooperativeLevel() {
    CGraphicsLock lock(this);
    if (!IsThreadOk()) return E_WRONG_STATE;
    // During a reset the device is not asked, so a nested call cannot change STATE_LOST halfway
    // through.
    if (device_ == nullptr || (stateFlags_ & STATE_RESETTING) != 0) return S_OK;
    HRESULT hr = device_->TestCooperativeLevel();
    // Both a device that is still lost and one that is ready for a reset count as failures here,
    // so STATE_LOST covers the two. The returned code tells them apart.
    if (FAILED(hr))
        stateFlags_ |= STATE_LOST;
    else
        stateFlags_ &= ~STATE_LOST;
    return hr;
}

// Resets the device once it can be reset, and is meant to be called repeatedly until then. Without
// force it acts only in full screen.
HRESULT CGraphics::RestoreLostDevice(bool force) {
    CGraphicsLock lock(this);
    if (!IsThreadOk()) return E_WRONG_STATE;
    if (device_ == nullptr || (stateFlags_ & STATE_RESETTING) != 0) return S_OK;
    if (!force && screenMode_ == 0) return S_OK;
    HRESULT hr = TestCooperativeLevel();
    // A device in this state cannot be reset yet. S_OK tells the caller that nothing went wrong
    // and that it can try again later.
    if (hr == D3DERR_DEVICELOST) return S_OK;
    if ((stateFlags_ & STATE_LOST) == 0) return hr;
    // keepWindow is true because the mode is unchanged, so the window's style and size are left
    // alone.
    hr = ResetDevice(screenMode_, true);
    if (FAILED(hr)) ReportDXError(SOURCE_POS, hr);
    return hr;
}

// Only stores the size; it reaches the device when Create or ResetDevice next fills the parameters
// for mode 1.
void CGraphics::SetFullScreenSize(UINT width, UINT height) {
    CGraphicsLock lock(this);
    fullWidth_ = width;
    fullHeight_ = height;
}

HRESULT CGraphics::ResetDevice(UINT mode, bool keepWindow) {
    CGraphicsLock lock(this);
    if (!IsThreadOk()) return E_WRONG_STATE;
    if (mode >= 2) return E_INVALIDARG;
    // Callbacks and window changes below can lead back here; the flag stops a second reset from
    // starting inside the first.
    if ((stateFlags_ & STATE_RESETTING) != 0) return S_OK;
    // Stored before the device test, so a call made ahead of Create still chooses the mode Create
    // will start in, although it returns E_NOT_READY.
    screenMode_ = mode;
    if (device_ == nullptr) return E_NOT_READY;
    stateFlags_ |= STATE_RESETTING;
    FillPresentParameters(mode, &pp_);
    // The window takes its full-screen form before the device switches. On the way back to
    // windowed mode it is changed after the reset.
    if (mode == 1 && !keepWindow)
        SetWindowMode(focus_, 1, pp_.BackBufferWidth, pp_.BackBufferHeight, true);
    // Direct3D 9 refuses Reset while state blocks or default-pool resources still exist, so these
    // must be gone first.
    if (!ReleaseDeviceObjects()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    HRESULT hr = D3DERR_DEVICELOST;
    // Up to ten tries with a short sleep before each. Only D3DERR_DEVICELOST is worth repeating;
    // another error ends the reset at once.
    for (int attempt = 0; attempt < 10; ++attempt) {
        Sleep(1);
        if (device_ == nullptr) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            stateFlags_ &= ~STATE_RESETTING;
            return E_FAIL;
        }
        hr = device_->Reset(&pp_);
        if (SUCCEEDED(hr)) break;
        if (hr != D3DERR_DEVICELOST) return ReportDXError(SOURCE_POS, hr);
    }
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
        stateFlags_ &= ~STATE_RESETTING;
        return hr;
    }
    PlaceFullScreenWindow(mode);
    // If Create was given no display format, the one the runtime chose is adopted, so a later
    // switch to full screen has a concrete format to ask for.
    if (displayFormat_ == D3DFMT_UNKNOWN) displayFormat_ = pp_.BackBufferFormat;
    FillBackground();
    IDirect3D9* d3d = nullptr;
    hr = device_->GetDirect3D(&d3d);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    d3d->GetAdapterIdentifier(adapter_, 0, &identifier_);
    d3d->Release();
    device_->GetDeviceCaps(&caps_);
    if (mode == 0 && !keepWindow)
        SetWindowMode(focus_, 0, GetScreenWidth(), GetScreenHeight(), true);
    if (!RestoreDeviceObjects()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    FillBackground();
    // The flags change only after the objects are restored, so until this point other calls still
    // see a reset in progress.
    stateFlags_ &= ~(STATE_LOST | STATE_RESETTING);
    stateFlags_ |= STATE_WAS_RESET;
    return S_OK;
}

bool CGraphics::ReleaseDeviceObjects() {
    if (device_ != nullptr) {
        DWORD stages = caps_.MaxSimultaneousTextures;
        // A texture bound to a stage is still referenced by the device, and that reference would
        // outlive the release below and make Reset fail.
        for (DWORD s = 0; s < stages; ++s) device_->SetTexture(s, nullptr);
    }
    for (CVTexture* t : textures_) {
        if (!t->OnDeviceLost()) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return false;
        }
    }
    for (CVSurface* s : surfaces_) {
        if (!s->OnDeviceLost()) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return false;
        }
    }
    if (stateBlock_ != nullptr) {
        stateBlock_->Release();
        stateBlock_ = nullptr;
    }
    // The owner's callback comes after the registered resources and the state block are released,
    // and last before Reset. If it returns false, the reset is given up.
    if (!lostCallback_(this, callbackParam_)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    return true;
}

// Mirrors Create and then rebuilds the resources: viewport, state block, registered resources, and
// finally the owner's callback, which can therefore count on them.
bool CGraphics::RestoreDeviceObjects() {
    if (stateBlock_ != nullptr) {
        // "The state block has not been released."
        Report(SOURCE_POS, REPORT_ERROR, KQ_CP932("ステートブロックが解放されていません。"));
        stateBlock_->Release();
        stateBlock_ = nullptr;
    }
    if (g_VFSEnable != 0 && FAILED(SetDefaultViewport())) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    HRESULT hr = device_->CreateStateBlock(D3DSBT_ALL, &stateBlock_);
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
        return false;
    }
    hr = stateBlock_->Capture();
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
        return false;
    }
    // creationOrder_ is walked instead of the two sets because it alone records the order across
    // textures and surfaces. A resource comes back after those created before it.
    for (const ResourceEntry& entry : creationOrder_) {
        try {
            bool ok = entry.isTexture ? static_cast<CVTexture*>(entry.pointer)->OnDeviceReset()
                                      : static_cast<CVSurface*>(entry.pointer)->OnDeviceReset();
            if (!ok) {
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                return false;
            }
        } catch (const std::exception& e) {
            // An exception from one resource is logged and the loop goes on to the next, whereas a
            // false result stops the whole restore.
            Report(SOURCE_POS, REPORT_ERROR, "%s", e.what());
        }
    }
    if (!restoreCallback_(this, callbackParam_)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    return true;
}

// ---- per frame ----

HRESULT CGraphics::Clear() {
    CGraphicsLock lock(this);
    if (!IsThreadOk()) return E_WRONG_STATE;
    if (device_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    // Depth is cleared to 1.0, the far end of the range, so whatever is drawn next passes a usual
    // less-or-equal test.
    return device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clearColour_, 1.0f, 0);
}

void CGraphics::SetClearColor(COLORREF rgb) {
    // COLORREF keeps red in the low byte and D3DCOLOR keeps blue there, so the two are swapped and
    // alpha is set to opaque. 0x000080FF, an orange, becomes 0xFFFF8000.
    clearColour_ = 0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

HRESULT CGraphics::BeginScene() {
    CGraphicsLock lock(this);
    if (!IsThreadOk()) return E_WRONG_STATE;
    if (device_ == nullptr) return E_FAIL;
    HRESULT hr = device_->BeginScene();
    // A failed start is often the first sign of a lost device, so the flag is brought up to date
    // here unless it is already set.
    if (FAILED(hr) && (stateFlags_ & STATE_LOST) == 0) TestCooperativeLevel();
    return hr;
}

void CGraphics::ApplyStateBlock() {
    CGraphicsLock lock(this);
    if (!IsThreadOk()) return;
    // Null between the release and restore steps of a reset, when there is no baseline to go back
    // to.
    if (stateBlock_ != nullptr) stateBlock_->Apply();
}

HRESULT CGraphics::EndScene() {
    CGraphicsLock lock(this);
    if (!IsThreadOk()) return E_WRONG_STATE;
    if (device_ == nullptr) return E_FAIL;
    return device_->EndScene();
}

HRESULT CGraphics::Present(const RECT* src, const RECT* dst, HWND overrideWindow,
                           const RGNDATA* dirty) {
    CGraphicsLock lock(this);
    if (!IsThreadOk()) return E_WRONG_STATE;
    if (device_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    HRESULT hr = device_->Present(src, dst, overrideWindow, dirty);
    // Other success codes are folded into S_OK. Failures are returned without a report, since
    // losing the device shows up here in normal use.
    return FAILED(hr) ? hr : S_OK;
}

// Carries out the releases that textures and surfaces have marked as pending. It runs on the
// device thread. If one fails, the function returns before the flag is cleared, so
// STATE_TEMP_RELEASE still shows work to do.
HRESULT CGraphics::ProcessTempReleases() {
    CGraphicsLock lock(this);
    if (!IsThreadOk()) return E_WRONG_STATE;
    for (CVTexture* t : textures_) {
        if (!t->IsReleasePending()) continue;
        HRESULT hr = t->DoTempRelease();
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    }
    for (CVSurface* s : surfaces_) {
        if (!s->IsReleasePending()) continue;
        HRESULT hr = s->DoTempRelease();
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    }
    SetTempReleasePending(false);
    return S_OK;
}

void CGraphics::SetTempReleasePending(bool pending) {
    CGraphicsLock lock(this);
    if (!IsThreadOk()) return;
    if (pending)
        stateFlags_ |= STATE_TEMP_RELEASE;
    else
        stateFlags_ &= ~STATE_TEMP_RELEASE;
}

bool CGraphics::IsVSyncEnabled() const {
    // Everything but the immediate interval counts as synchronised, the default interval included.
    return pp_.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE;
}

HRESULT CGraphics::DrawDebugText(int, int, D3DCOLOR, D3DCOLOR, const char*) {
    return S_OK;
}

HRESULT CGraphics::FillBackground() {
    CGraphicsLock lock(this);
    if (device_ == nullptr || focus_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    // The window class's background brush, so the window never shows stale video memory.
    HBRUSH brush =
        reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(GetClassLongA(focus_, GCL_HBRBACKGROUND)));
    LOGBRUSH logBrush{};
    // This fails when the window class has no brush, or has a system colour index in place of a
    // real brush handle.
    if (GetObjectA(brush, sizeof(logBrush), &logBrush) == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    HRESULT hr = S_OK;
    // A solid colour can be cleared by the device itself. Other brushes, such as patterns, need
    // GDI to paint them into the back buffer.
    if (logBrush.lbStyle == BS_SOLID) {
        const COLORREF c = logBrush.lbColor;
        const D3DCOLOR argb = 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
        hr = device_->Clear(0, nullptr, D3DCLEAR_TARGET, argb, 0.0f, 0);
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    } else {
        IDirect3DSurface9* back = nullptr;
        hr = device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
        D3DSURFACE_DESC desc{};
        back->GetDesc(&desc);
        HDC dc = nullptr;
        // GetDC works only on a lockable back buffer in a format GDI supports, so this branch
        // depends on the present parameters.
        hr = back->GetDC(&dc);
        if (FAILED(hr)) {
            back->Release();
            return ReportDXError(SOURCE_POS, hr);
        }
        const RECT all{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
        FillRect(dc, &all, brush);
        // The surface stays locked while its DC is out, so the DC must go back before Present can
        // use the buffer.
        back->ReleaseDC(dc);
        back->Release();
    }
    hr = device_->Present(nullptr, nullptr, nullptr, nullptr);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return S_OK;
}

// ---- render state ----

HRESULT CGraphics::SetMipmapEnable(DWORD stage, bool enable) {
    CGraphicsLock lock(this);
    if (!IsThreadOk()) return E_WRONG_STATE;
    if (device_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    if (enable && mipmaps_) {
        device_->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        // The state takes the bits of a float: 0xBF000000 is -0.5, which picks mip levels half a
        // step sharper than normal. It is set only where the hardware supports a bias.
        if ((caps_.RasterCaps & D3DPRASTERCAPS_MIPMAPLODBIAS) != 0)
            device_->SetSamplerState(stage, D3DSAMP_MIPMAPLODBIAS, 0xBF000000u);
    } else {
        device_->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
    return S_OK;
}

HRESULT CGraphics::SetDefaultFilter(DWORD stage) {
    CGraphicsLock lock(this);
    if (!IsThreadOk()) return E_WRONG_STATE;
    if (device_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    // Restores the filter given to Create, which serves for both magnifying and shrinking. It
    // undoes SetPointFilter for this stage.
    HRESULT hr = device_->SetSamplerState(stage, D3DSAMP_MAGFILTER, magFilter_);
    if (SUCCEEDED(hr)) hr = device_->SetSamplerState(stage, D3DSAMP_MINFILTER, minFilter_);
    if (SUCCEEDED(hr)) hr = device_->SetSamplerState(stage, D3DSAMP_MAXANISOTROPY, maxAnisotropy_);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return S_OK;
}

HRESULT CGraphics::SetPointFilter(DWORD stage) {
    CGraphicsLock lock(this);
    if (!IsThreadOk()) return E_WRONG_STATE;
    if (device_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    HRESULT hr = device_->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    if (SUCCEEDED(hr)) hr = device_->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    if (SUCCEEDED(hr)) hr = device_->SetSamplerState(stage, D3DSAMP_MAXANISOTROPY, 1);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return S_OK;
}

void CGraphics::SetDefaultTransform() {
    CGraphicsLock lock(this);
    if (!IsThreadOk() || device_ == nullptr) return;
    // Built on the first call that gets this far and shared afterwards, so later calls only hand
    // over finished matrices.
    static const DefaultTransforms transforms;
    device_->SetTransform(D3DTS_VIEW, &transforms.view);
    device_->SetTransform(D3DTS_PROJECTION, &transforms.projection);
    device_->SetTransform(D3DTS_TEXTURE0, &transforms.identity);
    device_->SetTransform(D3DTS_TEXTURE1, &transforms.identity);
    device_->SetTransform(D3DTS_TEXTURE2, &transforms.identity);
    device_->SetTransform(D3DTS_TEXTURE3, &transforms.identity);
    device_->SetTransform(D3DTS_WORLD, &transforms.identity);
}

bool CGraphics::ResetViewport() {
    CGraphicsLock lock(this);
    if (!IsThreadOk()) return false;
    if (device_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    HRESULT hr = SetDefaultViewport();
    if (FAILED(hr)) return ReportAndReturn(0, SOURCE_POS, REPORT_ERROR, kTextError) != 0;
    return true;
}

// Takes no lock of its own: Create, RestoreDeviceObjects and ResetViewport call it with the lock
// already held.
HRESULT CGraphics::SetDefaultViewport() {
    if (device_ == nullptr) return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    // The windowed back-buffer size; the device clips a viewport larger than the render target
    // (the 1024 x 576 virtual screen) to the target.
    D3DVIEWPORT9 vp{0, 0, 1024, 768, 0.0f, 1.0f};
    HRESULT hr = device_->SetViewport(&vp);
    if (FAILED(hr)) {
        // A device that refuses it gets the largest viewport the target holds.
        IDirect3DSurface9* target = nullptr;
        if (SUCCEEDED(device_->GetRenderTarget(0, &target))) {
            D3DSURFACE_DESC desc{};
            target->GetDesc(&desc);
            target->Release();
            // Each side is cut down separately: for a 1024 x 576 target the height drops from 768
            // to 576 and the width stays. If the target cannot be fetched, the first error stands.
            vp.Width = std::min<DWORD>(vp.Width, desc.Width);
            vp.Height = std::min<DWORD>(vp.Height, desc.Height);
            hr = device_->SetViewport(&vp);
        }
    }
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

UINT CGraphics::GetAvailableTextureMem() const {
    return device_ != nullptr ? device_->GetAvailableTextureMem() : 0;
}

// ---- resources ----

HRESULT CGraphics::CreateTexture(CVTexture** out, UINT size, UINT levels, D3DFORMAT format,
                                 bool renderTarget, const char* name) {
    CGraphicsLock lock(this);
    if (out == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    if (device_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    // The non-throwing form gives null when memory runs out, so the caller gets an HRESULT and no
    // exception.
    auto* texture = new (std::nothrow) CVTexture;
    if (texture == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    // Registered before Create so that the failure path can hand the object to ReleaseTexture,
    // which accepts only pointers found in this set.
    textures_.insert(texture);
    // The flag tells RestoreDeviceObjects which type to cast the untyped pointer back to.
    creationOrder_.push_back({texture, true});
    HRESULT hr = texture->Create(this, size, levels, format, renderTarget, name);
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
        // Running out of video memory is the one failure where the free amount and the requested
        // size explain the cause, so they are logged too.
        if (hr == D3DERR_OUTOFVIDEOMEMORY)
            Report(SOURCE_POS, REPORT_ERROR,
                   "Param : left=%ubyte, size=%u, levels=%u, format=%u, render=%s, name=\"%s\"",
                   GetAvailableTextureMem(), size, levels, static_cast<UINT>(format),
                   renderTarget ? "yes" : "no", name != nullptr ? name : "");
        // Unregisters and deletes the half-made texture. The caller's pointer is not written on
        // this path.
        ReleaseTexture(texture);
        return hr;
    }
    *out = texture;
    return S_OK;
}

HRESULT CGraphics::CreateSurface(CVSurface** out, UINT width, UINT height, D3DFORMAT format,
                                 bool renderTarget, bool lockable, const char* name) {
    CGraphicsLock lock(this);
    if (out == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    if (device_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    auto* surface = new (std::nothrow) CVSurface;
    if (surface == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    // Same order as for textures: registered first, so that ReleaseSurface can undo a failed
    // Create.
    surfaces_.insert(surface);
    creationOrder_.push_back({surface, false});
    HRESULT hr = surface->Create(this, width, height, format, renderTarget, lockable, name);
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
        if (hr == D3DERR_OUTOFVIDEOMEMORY)
            Report(SOURCE_POS, REPORT_ERROR,
                   "Param : left=%ubyte, width=%u, height=%u, format=%u, render=%s, lockable=%s, "
                   "name=\"%s\"",
                   GetAvailableTextureMem(), width, height, static_cast<UINT>(format),
                   renderTarget ? "yes" : "no", lockable ? "yes" : "no",
                   name != nullptr ? name : "");
        ReleaseSurface(surface);
        return hr;
    }
    *out = surface;
    return S_OK;
}

void CGraphics::RemoveFromCreationOrder(void* resource) {
    auto it = std::find_if(creationOrder_.begin(), creationOrder_.end(),
                           [resource](const ResourceEntry& e) { return e.pointer == resource; });
    // A missing entry is accepted silently here, unlike in UnregisterResource, which reports it.
    if (it != creationOrder_.end()) creationOrder_.erase(it);
}

// Removes a resource from the creation list only, so it is no longer rebuilt after a reset. The
// texture and surface sets are not touched.
HRESULT CGraphics::UnregisterResource(void* resource) {
    CGraphicsLock lock(this);
    auto it = std::find_if(creationOrder_.begin(), creationOrder_.end(),
                           [resource](const ResourceEntry& e) { return e.pointer == resource; });
    if (it == creationOrder_.end()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    creationOrder_.erase(it);
    return S_OK;
}

bool CGraphics::ReleaseTexture(CVTexture* texture) {
    CGraphicsLock lock(this);
    if (texture == nullptr) return false;
    // The pointer is looked up before it is used, so one that was already released, or never
    // belonged here, is reported and not deleted again.
    auto it = textures_.find(texture);
    if (it == textures_.end()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // Leaves the list before the delete, so a reset can never reach a dead texture.
    RemoveFromCreationOrder(texture);
    textures_.erase(it);
    delete texture;
    return true;
}

bool CGraphics::ReleaseSurface(CVSurface* surface) {
    CGraphicsLock lock(this);
    if (surface == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    auto it = surfaces_.find(surface);
    if (it == surfaces_.end()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    RemoveFromCreationOrder(surface);
    surfaces_.erase(it);
    delete surface;
    return true;
}

void CGraphics::ReleaseAllTextures() {
    // The loop runs over the live set, so a texture's destructor must not erase from textures_.
    // The set is emptied in one go afterwards.
    for (CVTexture* t : textures_) {
        RemoveFromCreationOrder(t);
        delete t;
    }
    textures_.clear();
}

void CGraphics::ReleaseAllSurfaces() {
    for (CVSurface* s : surfaces_) {
        RemoveFromCreationOrder(s);
        delete s;
    }
    surfaces_.clear();
}

// ---- screen capture ----

HRESULT CGraphics::CaptureScreen(CVTexture* dst) {
    CGraphicsLock lock(this);
    if (dst == nullptr || dst->GetD3DTexture() == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    IDirect3DSurface9* level = nullptr;
    HRESULT hr = dst->GetD3DTexture()->GetSurfaceLevel(0, &level);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    hr = CopyScreenToSurface(level);
    // GetSurfaceLevel adds a reference, which is given back whether or not the copy worked.
    level->Release();
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return S_OK;
}

// Picks what counts as the screen: the virtual screen's surface when it is enabled, otherwise the
// back buffer. Both users of this function release the surface when they are done.
static HRESULT GetScreenSource(IDirect3DDevice9* device, IDirect3DSurface9** out) {
    if (g_VFSEnable != 0) return g_VFS.GetSurface(out);
    return device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, out);
}

HRESULT CGraphics::CopyScreenToSurface(IDirect3DSurface9* dst) {
    CGraphicsLock lock(this);
    if (dst == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    // The fast path copies on the graphics card and is taken only on a hardware device with this
    // StretchRect capability. Otherwise LoadScreenToSurface does the copy through D3DX.
    if (caps_.DeviceType == D3DDEVTYPE_HAL &&
        (caps_.DevCaps2 & D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES) != 0) {
        if (device_ == nullptr) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return E_NOT_READY;
        }
        D3DSURFACE_DESC desc{};
        HRESULT hr = dst->GetDesc(&desc);
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
        // This path does no format conversion: a destination whose format differs from the back
        // buffer's is refused.
        if (desc.Format != pp_.BackBufferFormat) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return E_INVALID_DATA;
        }
        IDirect3DSurface9* source = nullptr;
        hr = GetScreenSource(device_, &source);
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
        // The same rectangle is used for source and destination, so nothing is scaled, and both
        // surfaces must be at least 1024 x 576.
        RECT r{0, 0, 1024, 576};
        hr = device_->StretchRect(source, &r, dst, &r, D3DTEXF_NONE);
        source->Release();
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
        return S_OK;
    }
    return LoadScreenToSurface(dst);
}

HRESULT CGraphics::LoadScreenToSurface(IDirect3DSurface9* dst) {
    CGraphicsLock lock(this);
    if (!IsThreadOk()) return E_WRONG_STATE;
    if (device_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    IDirect3DSurface9* source = nullptr;
    HRESULT hr = GetScreenSource(device_, &source);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    // The null rectangles mean the whole of both surfaces. D3DX_FILTER_NONE copies without
    // scaling, the final 0 switches the colour key off, and D3DX converts the format where the two
    // differ.
    hr = D3DXLoadSurfaceFromSurface(dst, nullptr, nullptr, source, nullptr, nullptr,
                                    D3DX_FILTER_NONE, 0);
    source->Release();
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return S_OK;
}
