/*
 * Draws frames into an off-screen texture, copies that texture as one scaled quad to the real
 * target, and does the arithmetic for where it lands and how client points map back. A frame goes
 * through BeginRender, the caller's drawing, EndRender and Draw, in that order: EndRender restores
 * the real target and stores its size in the viewport that Draw sets. With no texture created,
 * these three return S_OK and do nothing. CVFS reads none of the globals; Draw gets its place and
 * filters as arguments.
 */
#include "graphics/vfs.h"

#include <cctype>
#include <cstdint>
#include <string>

#include "core/com_pointer.h"
#include "core/flag_file.h"
#include "core/report.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/user/present.h"

UINT g_VFSEnable = 1;
DWORD g_VFSFilter[4] = {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR};
CVFS g_VFS;
// The scales start at 1.0 because HitTestScreenRect and ClientToScreenPoint divide by them,
// possibly before the first fit.
ScreenMapping g_ScreenMapping{0, 0, 1024, 576, 1.0, 1.0};
ScreenRect g_ScreenRect{0, 0, 1024, 768};

CVFS::CVFS() {
    // Texture corners in strip order: left-bottom, left-top, right-bottom, right-top. Draw fills
    // the positions in the same order, so change both together.
    static const float uv[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
    for (int i = 0; i < 4; ++i) quad_[i] = QuadVertex{0, 0, 0, 1.0f, uv[i][0], uv[i][1]};
    // Width and height stay 0 until EndRender copies them from the saved target.
    viewport_ = D3DVIEWPORT9{0, 0, 0, 0, 0.0f, 1.0f};
    ResetPointers();
}

CVFS::~CVFS() {
    ReleaseAll();
}

// Forgets the pointers without releasing them, so it suits construction alone; on a live object it
// would leak the references.
void CVFS::ResetPointers() {
    texture_ = nullptr;
    surface_ = nullptr;
    savedTarget_ = nullptr;
    device_ = nullptr;
}

// Drops the four references, the device last because the others belong to it.
void CVFS::ReleaseAll() {
    ReleaseComPointer(&savedTarget_);
    ReleaseComPointer(&surface_);
    ReleaseComPointer(&texture_);
    ReleaseComPointer(&device_);
}

// Passes the texel's colour and alpha through unchanged. The quad has no diffuse colour, so
// nothing is modulated.
void CVFS::ApplyTextureStageStates(IDirect3DDevice9* device) {
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}

// Makes a render-target texture of the given size in the pixel format of the device's current
// target 0, so that target must be the one the screen will later be drawn to.
HRESULT CVFS::Create(IDirect3DDevice9* device, UINT width, UINT height) {
    if (device == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // A screen made again replaces the old one instead of leaking it (a leaked default-pool
    // texture would make every later device reset fail).
    ReleaseDeviceObjects();
    IDirect3DSurface9* target = nullptr;
    HRESULT hr = device->GetRenderTarget(0, &target);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    D3DSURFACE_DESC desc{};
    target->GetDesc(&desc);
    // GetRenderTarget added a reference. Once the format is known it has to go, or the back buffer
    // would stay held and block a device reset.
    target->Release();
    hr = device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, desc.Format,
                               D3DPOOL_DEFAULT, &texture_, nullptr);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // The device is taken after the texture exists, so ReleaseDeviceObjects can use texture_ alone
    // as the sign that there is something to release. If GetSurfaceLevel fails below, texture and
    // device stay held until the next Create or release.
    device->AddRef();
    device_ = device;
    hr = texture_->GetSurfaceLevel(0, &surface_);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// Needed before a device reset, which fails while default-pool resources are alive. Calling it
// with nothing created is harmless and also gives S_OK.
HRESULT CVFS::ReleaseDeviceObjects() {
    if (texture_ != nullptr) {
        ReleaseComPointer(&surface_);
        ReleaseComPointer(&texture_);
        ReleaseComPointer(&device_);
    }
    return S_OK;
}

HRESULT CVFS::BeginRender() {
    if (texture_ == nullptr) return S_OK;
    ReleaseComPointer(&savedTarget_);  // a second BeginRender keeps the first saved target
    HRESULT hr = device_->GetRenderTarget(0, &savedTarget_);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // Direct3D 9 also resets the viewport to the full size of the new target here, so a caller
    // wanting another viewport must set it after BeginRender.
    device_->SetRenderTarget(0, surface_);
    return S_OK;
}

// Does nothing without a matching BeginRender. If the target can't be restored, the saved one is
// kept, so the call can be repeated.
HRESULT CVFS::EndRender() {
    if (texture_ == nullptr || savedTarget_ == nullptr) return S_OK;
    D3DSURFACE_DESC desc{};
    savedTarget_->GetDesc(&desc);
    viewport_.Width = desc.Width;
    viewport_.Height = desc.Height;
    const HRESULT hr = device_->SetRenderTarget(0, savedTarget_);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    ReleaseComPointer(&savedTarget_);
    return S_OK;
}

// Opens and closes its own scene, so it must be called outside BeginScene and EndScene. It also
// has to follow EndRender, because a texture can't be sampled while it is the render target. The
// render, stage and sampler states set here are not put back.
HRESULT CVFS::Draw(int x, int y, int width, int height, DWORD minFilter, DWORD magFilter) {
    if (texture_ == nullptr) return S_OK;
    IDirect3DDevice9* device = device_;
    const HRESULT hr = device->BeginScene();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    device->SetViewport(&viewport_);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_PROJECTION, &identity);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    ApplyTextureStageStates(device);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, magFilter);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, minFilter);
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const float fw = static_cast<float>(width), fh = static_cast<float>(height);
    // Direct3D 9 has pixel centres at whole coordinates but texel centres at halves, so the quad
    // moves by half a pixel. At x 0 and width 1024 it runs from -0.5 to 1023.5, and pixel 0
    // samples the centre of texel 0; without the shift, linear filtering would blur an unscaled
    // picture.
    quad_[0].x = fx - 0.5f;
    quad_[0].y = fy + fh - 0.5f;
    quad_[1].x = fx - 0.5f;
    quad_[1].y = fy - 0.5f;
    quad_[2].x = fx + fw - 0.5f;
    quad_[2].y = fy + fh - 0.5f;
    quad_[3].x = fx + fw - 0.5f;
    quad_[3].y = fy - 0.5f;
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    device->SetTexture(0, texture_);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad_, sizeof(QuadVertex));
    // Unbinds the texture so that it isn't still a source when the next BeginRender makes it the
    // target.
    device->SetTexture(0, nullptr);
    device->EndScene();
    return S_OK;
}

// Hands out the surface with a reference added, which the caller must release. On failure *out is
// left untouched.
HRESULT CVFS::GetSurface(IDirect3DSurface9** out) {
    if (out == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    if (surface_ == nullptr)
        return ReportHResult(E_NOT_FOUND, SOURCE_POS, REPORT_ERROR, kTextError);
    surface_->AddRef();
    *out = surface_;
    return S_OK;
}

// Both places come from the one fit of a picture into an area (LetterboxRect), which is also
// how the window shows a full-screen frame: the screen is drawn, and the pointer is mapped, where
// the player sees the picture.
void FitScreenMapping(ScreenMapping* map, double* scaleX, double* scaleY, int clientW,
                      int clientH) {
    // The 16:9 screen as large as fits in the client area, centred.
    const RECT r = platform::user::LetterboxRect(clientW, clientH, 1024, 576);
    // A client area of 1280 x 800 gives a 1280 x 720 place at (0, 40) and both scales 1.25. The
    // scales go through the two pointers and not into the map, so pass the addresses of the map's
    // own scale fields if hit tests are to use them.
    map->x = r.left;
    map->y = r.top;
    map->width = r.right - r.left;
    map->height = r.bottom - r.top;
    *scaleX = map->width / 1024.0;
    *scaleY = map->height / 576.0;
}

void FitVirtualScreenRect(ScreenRect* out, int srcW, int srcH, int clientW, int clientH, int backW,
                          int backH) {
    // Presenting stretches the back buffer onto the client area, so in back-buffer pixels the
    // screen must have the shape (srcW * backW / clientW) : (srcH * backH / clientH) to be shown
    // undistorted: as large as fits in the back buffer with that shape, centred.
    const std::int64_t shapeW = std::int64_t{srcW} * backW * clientH;
    // Both sides of the ratio are multiplied by clientW * clientH to stay whole numbers. Three
    // factors outgrow 32 bits: 1024 * 2560 * 1440 is 3,774,873,600.
    const std::int64_t shapeH = std::int64_t{srcH} * backH * clientW;
    // For a 1024 x 576 screen, a 1024 x 768 back buffer and a 1280 x 720 client area the shape is
    // 4:3, so the whole back buffer is filled and the stretch to the client area restores 16:9.
    const RECT r = platform::user::LetterboxRect(backW, backH, shapeW, shapeH);
    out->x = r.left;
    out->y = r.top;
    out->width = r.right - r.left;
    out->height = r.bottom - r.top;
}

// Takes the point in client pixels and the rectangle in screen pixels, right and bottom edges
// excluded.
bool HitTestScreenRect(const ScreenMapping* map, int x, int y, int left, int top, int width,
                       int height) {
    // As unsigned, a negative offset becomes huge, so one comparison checks both ends of a range.
    int dy = y - map->y, dx = x - map->x;
    if (static_cast<unsigned>(dy) >= static_cast<unsigned>(map->height) ||
        static_cast<unsigned>(dx) >= static_cast<unsigned>(map->width))
        return false;
    // With the map at (0, 40) and scale 1.25, client point (640, 400) becomes screen point (512,
    // 288).
    int sy = static_cast<int>(dy / map->scaleY);
    if (static_cast<unsigned>(sy - top) >= static_cast<unsigned>(height)) return false;
    int sx = static_cast<int>(dx / map->scaleX);
    if (static_cast<unsigned>(sx - left) >= static_cast<unsigned>(width)) return false;
    return true;
}

// Converts in place and clamps to the nearest screen pixel, so a point left of the picture gives 0
// and one to its right width - 1. Width and height must be at least 1, since 0 would give -1. The
// two unnamed parameters are ignored.
void ClientToScreenPoint(const ScreenMapping* map, int* x, int* y, int, int, int width,
                         int height) {
    int sy = static_cast<int>((*y - map->y) / map->scaleY);
    if (sy < 0) sy = 0;
    if (sy >= height) sy = height - 1;
    int sx = static_cast<int>((*x - map->x) / map->scaleX);
    if (sx < 0) sx = 0;
    if (sx >= width) sx = width - 1;
    *x = sx;
    *y = sy;
}

// Tests the point before converting, because the clamped result no longer shows that it was
// outside. On false, *x and *y keep their client values.
bool ClientToScreenPointInside(const ScreenMapping* map, int* x, int* y, int a, int b, int width,
                               int height) {
    int dy = *y - map->y, dx = *x - map->x;
    if (dy < 0 || dy >= map->height || dx < 0 || dx >= map->width) return false;
    ClientToScreenPoint(map, x, y, a, b, width, height);
    return true;
}

void ApplyVirtualScreenMarkerFiles(const char* folder, const char* adapterDescription) {
    auto present = [folder](const char* name) { return IsFlagFileAbsent(0, name, folder) == 0; };
    g_VFSEnable = present("DisableVFS") ? 0 : 1;
    // This has to run before the filter loop, so that markers created here already count in this
    // call. Since VFS_Apply then exists, a windowed marker deleted later is not created again.
    if (!present("VFS_Apply")) {
        CreateMarkerFile(0, "VFS_Apply", folder);
        std::string lower(adapterDescription != nullptr ? adapterDescription : "");
        // The cast matters because tolower is undefined for negative char values.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find("geforce") != std::string::npos) {
            CreateMarkerFile(0, "VFS_Wnd_ScaleDown_NONE", folder);
            CreateMarkerFile(0, "VFS_Wnd_ScaleUp_NONE", folder);
        }
    }
    // In the index order of g_VFSFilter.
    static const char* const filterMarkers[4] = {"VFS_Wnd_ScaleDown_NONE", "VFS_Wnd_ScaleUp_NONE",
                                                 "VFS_Full_ScaleDown_NONE",
                                                 "VFS_Full_ScaleUP_NONE"};
    for (int i = 0; i < 4; ++i)
        g_VFSFilter[i] = present(filterMarkers[i]) ? static_cast<DWORD>(D3DTEXF_NONE)
                                                   : static_cast<DWORD>(D3DTEXF_LINEAR);
}
