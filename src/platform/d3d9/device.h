// IDirect3D9 and IDirect3DDevice9 of the software device. Besides device.cpp: whether a clear or
// a draw repeats the pass logged before and is skipped (device_pass.cpp), the draw itself
// (device_draw.cpp) and its split into bands over the drawing threads (device_bands.cpp).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/d3d9/draw_threads.h"
#include "platform/d3d9/headless.h"
#include "platform/d3d9/pass_log.h"
#include "platform/d3d9/raster/raster_ops.h"
#include "platform/d3d9/raster/rasterizer.h"
#include "platform/d3d9/resources.h"
#include "platform/d3d9/spare_frames.h"
#include "platform/d3d9/state_changes.h"
#include "platform/d3d9/vertex_pipeline.h"

namespace platform::d3d9 {

class Direct3D final : public platform::RefCounted<IDirect3D9> {
public:
    Direct3D() = default;
    ~Direct3D() override = default;
    HRESULT QueryInterface(REFIID riid, void** object) override;
    UINT GetAdapterCount() override { return 1; }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags,
                                 D3DADAPTER_IDENTIFIER9* identifier) override;
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                             D3DDISPLAYMODE* displayMode) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* displayMode) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                            D3DFORMAT backBufferFormat, BOOL windowed) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
    HRESULT CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT sourceFormat,
                                        D3DFORMAT targetFormat) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
    HMONITOR GetAdapterMonitor(UINT adapter) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override;
};

// One draw call's arguments: vertices [0, vertexCount) of `vertices` (a count of 0: not
// known, as for the UP calls); indices are checked against [minIndex, minIndex + numVertices)
// and the vertices.
struct DrawCall {
    D3DPRIMITIVETYPE type;
    UINT primitiveCount;
    const void* indices;
    D3DFORMAT indexFormat;
    UINT minIndex, numVertices;
    const void* vertices;
    UINT stride;
    std::size_t vertexCount = 0;
    INT baseVertex = 0;
};

class Device final : public platform::RefCounted<IDirect3DDevice9> {
public:
    Device(Direct3D* d3d, const D3DDEVICE_CREATION_PARAMETERS& creation);
    ~Device() override;

    // Second step of creation: validates the parameters, writes back what was chosen.
    HRESULT Initialise(D3DPRESENT_PARAMETERS* params);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
    HRESULT GetDirect3D(IDirect3D9** d3d) override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* params) override;
    HRESULT SetDialogBoxMode(BOOL enable) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
    HRESULT Present(const RECT* src, const RECT* dst, HWND overrideWindow,
                    const RGNDATA* dirty) override;
    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9** surface) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** buffer, HANDLE* shared) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                               D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL lockable,
                               IDirect3DSurface9** surface, HANDLE* shared) override;
    HRESULT UpdateSurface(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst,
                          const POINT* dstPoint) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture9* src, IDirect3DBaseTexture9* dst) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dst) override;
    HRESULT StretchRect(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst,
                        const RECT* dstRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE* shared) override;
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** block) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                            UINT stride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                   UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                   const void* vertices, UINT stride) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD* fvf) override;
    HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;
    HRESULT CreatePixelShaderFromTokens(const DWORD* function, UINT tokenCount,
                                        IDirect3DPixelShader9** shader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;
    HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override;
    HRESULT GetPixelShaderConstantF(UINT start, float* data, UINT count) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, HANDLE* shared) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                            UINT stride) override;
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset,
                            UINT* stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** buffer) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minIndex,
                                 UINT numVertices, UINT startIndex, UINT primitiveCount) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT GetMaterial(D3DMATERIAL9* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
    HRESULT SetSoftwareVertexProcessing(BOOL software) override;
    BOOL GetSoftwareVertexProcessing() override;

    // State blocks copy the state in and out: only what changed since the state last equalled
    // that block's (`block`: the block's id). CopyStateTo gives the number that names the block's
    // contents from then on, which ApplyState is given back.
    std::uint64_t CopyStateTo(DeviceState* state, std::uint64_t block);
    void ApplyState(const DeviceState& state, std::uint64_t block, std::uint64_t contents);

    const SharedPtr& shared() const { return shared_; }
    DeviceCallCounts callCounts();
    PresentedFrame frame();
    std::shared_ptr<const PresentedFrame> sharedFrame();
    void Lose(UINT lostPolls);
    UINT ResetCalls();
    // The surface's pixels are about to be read, or written outside the device's drawing (a lock,
    // a device context, a D3DX load); the texture or surface goes away. Called with the device
    // lock held.
    void BeforeSurfaceRead(Surface* surface) { passes_.BeforeRead(surface); }
    void BeforeSurfaceWrite(Surface* surface) { passes_.BeforeWrite(surface); }
    void Gone(Texture* texture) { passes_.Gone(texture); }
    void Gone(Surface* surface) { passes_.Gone(surface); }

private:
    enum class Coop { kOk, kLost, kNotReset };
    HRESULT CreateSwapChainSurfaces(D3DPRESENT_PARAMETERS* params);
    // The draw, skipped when it repeats the target's logged pass (device_pass.cpp).
    HRESULT Draw(const DrawCall& call);
    // The draw itself, on the current state (device_draw.cpp).
    HRESULT DrawNow(const DrawCall& call);
    // The colour part of a clear (`op`, of rectangles already clipped), skipped as Draw skips.
    void ClearTarget(Surface* target, PassOp& op);
    // The draw as a logged operation; false when it cannot be run again from the copy (it uses
    // the depth buffer, or its vertices are not all known).
    bool DescribeDraw(const DrawCall& call, PassOp* op);
    // Whether the draw repeats the logged one exactly (compared without describing it).
    bool RepeatsLogged(const PassOp& logged, const DrawCall& call) const;
    // A draw that fills the whole target beginning the target's pass: true when it did (`hr` is
    // the draw's result), false when the draw is not one.
    bool BeginsPass(Surface* target, const DrawCall& call, HRESULT* hr);
    // `state` equals state_ in all a draw reads from now until the next change (exact: in all of
    // it, textures, stream and indices aside).
    void KnowState(const std::shared_ptr<const DeviceState>& state, bool exact) {
        if (knownState_ != state) knownState_ = state;  // no count taken for the same state
        knownSerial_ = stateChanges_.serial();
        knownExact_ = exact;
    }
    // Runs a logged operation into `target`, on the state it was logged with.
    void RunLogged(Surface* target, const PassOp& op, const RECT* clip);
    // Present's frames: the pixels of a frame no one holds (else one made ahead, else none), a
    // part of the back buffer copied into a frame, a frame of the back buffer's changed part over
    // the frame shown last, and a frame of the whole back buffer.
    std::vector<std::uint32_t> SparePixels(std::size_t count, bool lastToo);
    static void CopyBackBufferRect(const Surface& bb, const RECT& r, std::uint32_t* frame);
    std::shared_ptr<const PresentedFrame> PresentChanged(Surface& bb, const RECT& changed);
    std::shared_ptr<const PresentedFrame> PresentWhole(Surface& bb, const RECT* src,
                                                       const RECT* dst, HWND window);
    // The draw's checks before anything is drawn: D3D_OK, with the vertices' layout and the
    // number of blend weights, or the error.
    HRESULT CheckDraw(D3DPRIMITIVETYPE type, UINT stride, VertexLayout* layout,
                      UINT* blendWeights) const;
    // The rasteriser's setup of the current state for vertices of `layout` (whose texture
    // coordinate sets it picks for the stages).
    void BuildDrawSetup(VertexLayout* layout, DrawSetup* setup) const;
    VertexTransform TransformFor(const VertexLayout& layout, UINT blendWeights, bool fog) const;
    // Draws the operations: split into bands of rows over the drawing threads when the draw is
    // large and reads nothing it writes, else on the calling thread (device_bands.cpp).
    void Rasterize(const DrawSetup& setup, const RasterOps& ops);
    RECT ViewportClip() const;

    SharedPtr shared_;
    platform::ComPtr<Direct3D> d3d_;
    D3DDEVICE_CREATION_PARAMETERS creation_;
    D3DPRESENT_PARAMETERS params_{};
    platform::ComPtr<Surface> backBuffer_;
    platform::ComPtr<Surface> depthStencil_;
    platform::ComPtr<Surface> renderTarget_;
    DeviceState state_;
    // The state block whose state equals state_ but in the parts marked in stateChanges_ (0:
    // none). Every call that changes state_ marks what it changed.
    std::uint64_t stateInStepWith_ = 0;
    StateChanges stateChanges_;
    // A logged draw's state that state_ equals in all a draw reads while stateChanges_'s serial
    // is knownSerial_ (a copy of all of it, textures, stream and indices aside, when exact): the
    // next draw on the same state compares or copies nothing of it.
    std::shared_ptr<const DeviceState> knownState_;
    std::uint64_t knownSerial_ = 0;
    bool knownExact_ = false;
    Coop coop_ = Coop::kOk;
    UINT lostPolls_ = 0;
    UINT resetCalls_ = 0;  // every Reset call, for the headless count
    bool inScene_ = false;
    bool softwareVertexProcessing_ = false;
    DeviceCallCounts counts_;
    // The last presented frame and the one before; shared with whoever keeps them (a window
    // showing the last one), so Present reuses the pixels of one only when no one else holds it.
    std::shared_ptr<PresentedFrame> frame_;
    std::shared_ptr<PresentedFrame> previousFrame_;
    std::uint64_t presentSerial_ = 0;
    SpareFrames spareFrames_;  // pixels for the first presents, made ahead
    // The drawing threads (KQ_DRAW_THREADS, read when the device is made), started on first
    // need; they outlive the pass log, whose operations may draw.
    int drawThreadCount_ = 1;
    // Whether passes are logged, to skip what repeats (KQ_PASS_SKIP, read when the device is made).
    bool passSkip_ = true;
    std::unique_ptr<DrawThreads> drawThreads_;
    PassOp clearOp_;  // Clear's operation, kept for its rectangles' storage
    PassLog passes_{[this](Surface* target, const PassOp& op, const RECT* clip) {
        RunLogged(target, op, clip);
    }};
    // While a logged pass is run again over part of its target: that part (draws stay inside).
    const RECT* passClip_ = nullptr;
};

// The whole of a surface, as a rectangle.
inline RECT WholeRect(const Surface& s) {
    return {0, 0, static_cast<LONG>(s.width()), static_cast<LONG>(s.height())};
}

// The device behind an interface pointer made by this layer (null for anything else).
Device* AsDevice(IDirect3DDevice9* device);
Surface* AsSurface(IDirect3DSurface9* surface);
Texture* AsTexture(IDirect3DBaseTexture9* texture);

// Copies between surfaces of any colour formats; filter NONE/POINT picks the nearest source
// pixel, LINEAR weighs four with the rasteriser's bilinear rule (clamped to the source rectangle).
void StretchSurface(const Surface& src, const RECT& srcRect, Surface& dst, const RECT& dstRect,
                    D3DTEXTUREFILTERTYPE filter);
void FillSurface(Surface& dst, const RECT& rect, D3DCOLOR color);

}  // namespace platform::d3d9
