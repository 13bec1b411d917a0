// The graphics object: the single owner of the Direct3D 9 device. It creates the device from the
// boot settings, keeps a recursive lock that every operation takes, refuses drawing calls from
// any thread but the one that created the device, runs the per-frame calls, detects a lost device
// and resets it (releasing and re-creating every registered video texture and surface), switches
// between windowed and full-screen, and creates and registers the video-memory resources.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "core/debug_hierarchy.h"
#include "graphics/graphics_types.h"
#include "graphics/resource_lock.h"
#include "platform/d3d9/d3d9.h"
#include "platform/kernel/sync.h"

class CVTexture;
class CVSurface;
class CGraphics;

// The root of video resources that register themselves; nothing in the program derives from it.
class CVideoMemRes : public virtual CDebugHierarchy {
public:
    explicit CVideoMemRes(CGraphics* graphics) : graphics_(graphics) {}
    ~CVideoMemRes() override;
    virtual bool Release() = 0;
    virtual bool Lost() = 0;
    virtual bool Restore() = 0;
    virtual bool IsLost() = 0;

private:
    CGraphics* graphics_;
};

class CGraphics {
public:
    using DeviceCallback = bool (*)(CGraphics* graphics, void* param);

    // State flags.
    static constexpr UINT STATE_RESETTING = 1;
    static constexpr UINT STATE_LOST = 2;
    static constexpr UINT STATE_WAS_RESET = 4;
    static constexpr UINT STATE_TEMP_RELEASE = 8;

    CGraphics();
    virtual ~CGraphics();
    CGraphics(const CGraphics&) = delete;
    CGraphics& operator=(const CGraphics&) = delete;

    // Lifetime and window.
    HRESULT Create(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviourFlags,
                   D3DPRESENT_PARAMETERS* pp, D3DFORMAT displayFormat, D3DFORMAT textureFormat,
                   DWORD filter, UINT fullWidth, UINT fullHeight, UINT windowWidth,
                   UINT windowHeight, bool mipmaps);
    void Destroy();
    bool SetDeviceCallbacks(DeviceCallback lost, DeviceCallback restore, void* param);
    bool SetWindowStyle(UINT mode, const DWORD styles[2]);
    void SetWindowPosition(int x, int y);
    void SetWindowMode(HWND wnd, UINT mode, UINT width, UINT height, bool show);
    HRESULT ResetDevice(UINT mode, bool keepWindow);
    // The full-screen back buffer's size for the next reset into full screen (the display may
    // have changed since the device was made).
    void SetFullScreenSize(UINT width, UINT height);
    HRESULT RestoreLostDevice(bool force);
    HRESULT TestCooperativeLevel();
    bool IsDeviceLost() const { return (stateFlags_ & STATE_LOST) != 0; }
    bool IsDeviceReset() const { return (stateFlags_ & STATE_WAS_RESET) != 0; }
    void ClearDeviceResetFlag() { stateFlags_ &= ~STATE_WAS_RESET; }
    UINT GetScreenMode() const { return screenMode_; }
    UINT GetStateFlags() const { return stateFlags_; }

    // Per frame.
    HRESULT Clear();
    void SetClearColor(COLORREF rgb);
    D3DCOLOR GetClearColor() const { return clearColour_; }
    HRESULT BeginScene();
    void ApplyStateBlock();
    HRESULT EndScene();
    HRESULT Present(const RECT* src, const RECT* dst, HWND overrideWindow, const RGNDATA* dirty);
    HRESULT ProcessTempReleases();
    void SetTempReleasePending(bool pending);
    bool IsTempReleasePending() const { return (stateFlags_ & STATE_TEMP_RELEASE) != 0; }
    bool IsVSyncEnabled() const;
    HRESULT DrawDebugText(int x, int y, D3DCOLOR colour, D3DCOLOR shadow, const char* text);
    HRESULT FillBackground();

    // Render state.
    HRESULT SetMipmapEnable(DWORD stage, bool enable);
    HRESULT SetDefaultFilter(DWORD stage);
    HRESULT SetPointFilter(DWORD stage);
    bool IsMipmapDisabled() const { return !mipmaps_; }
    bool IsHardwareVertexProcessing() const { return hardwareVP_; }
    void SetDefaultTransform();
    bool ResetViewport();
    HRESULT SetDefaultViewport();

    // Accessors.
    IDirect3DDevice9* GetDevice() const { return device_; }
    D3DFORMAT GetTextureFormat() const { return textureFormat_; }
    D3DFORMAT GetBackBufferFormat() const { return pp_.BackBufferFormat; }
    const D3DPRESENT_PARAMETERS& GetPresentParameters() const { return pp_; }
    const D3DCAPS9& GetCaps() const { return caps_; }
    const D3DADAPTER_IDENTIFIER9& GetAdapterIdentifier() const { return identifier_; }
    UINT GetAvailableTextureMem() const;
    static constexpr UINT GetScreenWidth() { return 1024; }
    static constexpr UINT GetScreenHeight() { return 576; }
    bool IsDeviceThread() const;
    HWND GetFocusWindow() const { return focus_; }

    // Resources (no device-thread check: worker threads may create video textures).
    HRESULT CreateTexture(CVTexture** out, UINT size, UINT levels, D3DFORMAT format,
                          bool renderTarget, const char* name);
    HRESULT CreateSurface(CVSurface** out, UINT width, UINT height, D3DFORMAT format,
                          bool renderTarget, bool lockable, const char* name);
    bool ReleaseTexture(CVTexture* texture);
    bool ReleaseSurface(CVSurface* surface);
    HRESULT UnregisterResource(void* resource);
    HRESULT CaptureScreen(CVTexture* dst);
    HRESULT CopyScreenToSurface(IDirect3DSurface9* dst);
    HRESULT LoadScreenToSurface(IDirect3DSurface9* dst);
    size_t GetTextureCount() const { return textures_.size(); }
    size_t GetSurfaceCount() const { return surfaces_.size(); }

    void FillPresentParameters(UINT mode, D3DPRESENT_PARAMETERS* pp) const;
    bool ReleaseDeviceObjects();
    bool RestoreDeviceObjects();

    // The lock: recursive per thread, taken by every operation.
    class CGraphicsLock {
    public:
        explicit CGraphicsLock(const CGraphics* graphics);

    private:
        CResourceAutoLock lock_;
    };

private:
    struct ResourceEntry {
        void* pointer;
        bool isTexture;
    };

    HRESULT ValidatePresentParameters(IDirect3D9* d3d, UINT adapter,
                                      const D3DPRESENT_PARAMETERS& pp);
    void PlaceFullScreenWindow(UINT mode);
    void ReleaseAllTextures();
    void ReleaseAllSurfaces();
    void RemoveFromCreationOrder(void* resource);
    bool IsThreadOk() const;  // the device-thread check with its report

    // The lock's event, depth and owner (changed only inside the shared critical section).
    mutable CResourceLockState lockState_;

    HWND focus_ = nullptr;
    DWORD deviceThread_ = 0xFFFFFFFFu;
    UINT fullWidth_ = 0, fullHeight_ = 0;
    UINT windowWidth_ = 0, windowHeight_ = 0;
    IDirect3DDevice9* device_ = nullptr;
    D3DPRESENT_PARAMETERS pp_{};
    D3DFORMAT displayFormat_ = D3DFMT_UNKNOWN;
    UINT adapter_ = 0xFFFFFFFFu;
    bool hardwareVP_ = false;
    bool mipmaps_ = false;
    DWORD styles_[2][2] = {};
    int windowX_ = 0, windowY_ = 0;
    UINT screenMode_ = 0;
    D3DADAPTER_IDENTIFIER9 identifier_{};
    D3DCAPS9 caps_{};
    UINT stateFlags_ = 0;
    D3DFORMAT textureFormat_ = D3DFMT_UNKNOWN;
    DWORD magFilter_ = 0, minFilter_ = 0, maxAnisotropy_ = 0;
    std::set<CVTexture*> textures_;  // ascending address order
    std::set<CVSurface*> surfaces_;
    std::vector<ResourceEntry> creationOrder_;
    DeviceCallback lostCallback_ = nullptr;
    DeviceCallback restoreCallback_ = nullptr;
    void* callbackParam_ = nullptr;
    IDirect3DStateBlock9* stateBlock_ = nullptr;
    D3DCOLOR clearColour_ = 0xFF000000u;
};

// The one graphics object of the program.
extern CGraphics g_Graphics;
