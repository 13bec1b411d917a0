// The virtual screen: a 1024 x 576 render target into which every frame is drawn, then drawn
// scaled and letterboxed into the back buffer; and the arithmetic that maps the screen into the
// window's client area and mouse positions back to screen pixels.
#pragma once

#include "platform/d3d9/d3d9.h"

// The virtual screen is in use (0: the game draws straight into the back buffer).
extern UINT g_VFSEnable;
// Filters for drawing the virtual screen: [0] window, scaling down; [1] window, scaling up;
// [2] full-screen, scaling down; [3] full-screen, scaling up.
extern DWORD g_VFSFilter[4];

// Sets g_VFSEnable and g_VFSFilter from the marker files of `folder` (a path ending in a
// separator; null: the game's folder, as IsFlagFileAbsent looks it up): "DisableVFS" turns the
// virtual screen off; each of "VFS_Wnd_ScaleDown_NONE", "VFS_Wnd_ScaleUp_NONE",
// "VFS_Full_ScaleDown_NONE" and "VFS_Full_ScaleUP_NONE" switches its filter off (absent: linear).
// When "VFS_Apply" is absent it is created and, on an adapter whose description contains "geforce"
// (any case), the two windowed markers too, so that happens once per folder. Called by the boot
// routine before the device is created.
void ApplyVirtualScreenMarkerFiles(const char* folder, const char* adapterDescription);

class CVFS {
public:
    CVFS();
    virtual void ApplyTextureStageStates(IDirect3DDevice9* device);
    virtual ~CVFS();
    CVFS(const CVFS&) = delete;
    CVFS& operator=(const CVFS&) = delete;

    HRESULT Create(IDirect3DDevice9* device, UINT width, UINT height);
    HRESULT ReleaseDeviceObjects();
    HRESULT BeginRender();
    HRESULT EndRender();
    HRESULT Draw(int x, int y, int width, int height, DWORD minFilter, DWORD magFilter);
    HRESULT GetSurface(IDirect3DSurface9** out);
    bool HasTexture() const { return texture_ != nullptr; }
    IDirect3DTexture9* GetTexture() const { return texture_; }
    const D3DVIEWPORT9& GetStoredViewport() const { return viewport_; }

private:
    struct QuadVertex {
        float x, y, z, rhw, u, v;
    };
    void ResetPointers();
    void ReleaseAll();

    QuadVertex quad_[4];
    D3DVIEWPORT9 viewport_;
    IDirect3DTexture9* texture_ = nullptr;
    IDirect3DSurface9* surface_ = nullptr;
    IDirect3DSurface9* savedTarget_ = nullptr;
    // The device the texture was made on, held with the texture: the frame's render-target
    // switches and the screen's draw go to it without asking the texture each time.
    IDirect3DDevice9* device_ = nullptr;
};

extern CVFS g_VFS;

// Where the 1024 x 576 screen is shown in the client area, in client pixels.
struct ScreenMapping {
    int x, y, width, height;
    double scaleX, scaleY;
};
// Where the virtual screen is drawn in the back buffer, in back-buffer pixels.
struct ScreenRect {
    int x, y, width, height;
};

extern ScreenMapping g_ScreenMapping;
extern ScreenRect g_ScreenRect;

// Where the screen is shown in a client area of clientW x clientH (as large as fits, centred),
// with the two scales from screen to client pixels.
void FitScreenMapping(ScreenMapping* map, double* scaleX, double* scaleY, int clientW, int clientH);
// Where a srcW x srcH screen is drawn in a backW x backH back buffer that is shown stretched onto
// a client area of clientW x clientH, so that it is seen undistorted and where FitScreenMapping
// places it.
void FitVirtualScreenRect(ScreenRect* out, int srcW, int srcH, int clientW, int clientH, int backW,
                          int backH);
bool HitTestScreenRect(const ScreenMapping* map, int x, int y, int left, int top, int width,
                       int height);
void ClientToScreenPoint(const ScreenMapping* map, int* x, int* y, int, int, int width, int height);
bool ClientToScreenPointInside(const ScreenMapping* map, int* x, int* y, int, int, int width,
                               int height);
