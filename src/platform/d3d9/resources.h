// The objects of the software device: surfaces, textures, vertex buffers, pixel shaders and
// state blocks, and the state they share with their device.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/d3d9/alpha_plane.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/device_mutex.h"
#include "platform/d3d9/shader_interpreter.h"

namespace platform::d3d9 {

class Device;
class Texture;
class VertexBuffer;
class IndexBuffer;
class PixelShader;
struct TextureVersion;

// Shared between a device and everything it made; outlives the device while objects live.
struct DeviceShared {
    // The device lock: every call of the device and its objects.
    DeviceMutex mutex;
    Device* device = nullptr;  // null once the device is gone
    std::atomic<int> defaultPoolObjects{0};
    std::atomic<int> stateBlocks{0};
    std::atomic<std::uint64_t> videoBytes{0};
};
using SharedPtr = std::shared_ptr<DeviceShared>;
// Holds the device lock for a scope.
using DeviceLock = std::lock_guard<DeviceMutex>;

HRESULT GetDeviceOf(const SharedPtr& shared, IDirect3DDevice9** device);

// Counts the object as a default-pool object of its device while it lives.
class DefaultPoolMark {
public:
    DefaultPoolMark(SharedPtr shared, bool counts, std::uint64_t bytes);
    ~DefaultPoolMark();
    DefaultPoolMark(const DefaultPoolMark&) = delete;
    DefaultPoolMark& operator=(const DefaultPoolMark&) = delete;

private:
    SharedPtr shared_;
    bool counts_;
    std::uint64_t bytes_;
};

// One two-dimensional image: a texture level, a render target, an off-screen plain surface, the
// back buffer or a depth buffer. A texture level forwards its reference count to its texture.
class Surface final : public platform::RefCounted<IDirect3DSurface9> {
public:
    Surface(SharedPtr shared, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage,
            bool lockable, Texture* container, UINT level, bool counted);
    ~Surface() override;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetContainer(REFIID riid, void** container) override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;
    HRESULT GetDC(HDC* dc) override;
    HRESULT ReleaseDC(HDC dc) override;

    UINT width() const { return width_; }
    UINT height() const { return height_; }
    D3DFORMAT format() const { return format_; }
    D3DPOOL pool() const { return pool_; }
    DWORD usage() const { return usage_; }
    UINT bytesPerPixel() const { return bpp_; }
    INT pitch() const { return pitch_; }
    // Every access to the pixels first writes out a pending fill (see DeferFill).
    std::uint8_t* bits() {
        if (fillPending_) WritePendingFill();
        return reinterpret_cast<std::uint8_t*>(pixels_.data());
    }
    const std::uint8_t* bits() const {
        if (fillPending_) WritePendingFill();
        return reinterpret_cast<const std::uint8_t*>(pixels_.data());
    }
    std::uint8_t* Row(UINT y) { return bits() + static_cast<std::size_t>(y) * pitch_; }
    const std::uint8_t* Row(UINT y) const { return bits() + static_cast<std::size_t>(y) * pitch_; }
    // The pixels as 32-bit words. Present of a back buffer whose rows have no padding exchanges
    // them with the presented frame's (the vector keeps its size).
    std::vector<std::uint32_t>& storage() {
        if (fillPending_) WritePendingFill();
        return pixels_;
    }
    // A fill of the whole surface with one 32-bit pixel value is only noted while no one holds
    // the pixels (no lock, no device context): clearing the back buffer and then drawing over all
    // of it writes the pixels once. False when the fill cannot wait.
    bool DeferFill(std::uint32_t pixel);
    // A draw about to write every pixel without reading any drops the pending fill.
    void DropPendingFill();
    // A draw over every pixel that writes the fill itself, a row just before it draws the row:
    // the pending value (false when none is pending); the fill is no longer pending.
    bool TakePendingFill(std::uint32_t* value);
    bool fillPending() const { return fillPending_; }
    // A draw split over threads writes the pending fill and depth clear itself, band by band:
    // TakePendingRows makes the storage (the first time) and hands over what is pending, after
    // which nothing is; WritePendingRows writes rows [top, bottom) of it (each thread its own).
    struct PendingRows {
        bool fill = false;
        std::uint32_t pixel = 0;
        bool depth = false;
        float z = 1.0f;
        std::size_t depthRects = 0;
        RECT rects[4]{};  // later clears of parts of the depth, in order
        float rectZ[4]{};
    };
    PendingRows TakePendingRows();
    void WritePendingRows(const PendingRows& pending, UINT top, UINT bottom);
    bool hasDC() const { return dc_ != nullptr; }
    // For X8R8G8B8: every unused (alpha) byte is known to be 0xFF. The device writes such
    // surfaces that way; new (zeroed) pixels, a lock for writing and a device context may leave
    // other bytes.
    bool alphaKnownOpaque() const { return alphaOpaque_; }
    void SetAlphaKnownOpaque(bool opaque) { alphaOpaque_ = opaque; }
    Texture* container() const { return container_; }
    UINT level() const { return level_; }
    bool isLocked() const { return locked_; }
    bool isRenderTarget() const { return (usage_ & D3DUSAGE_RENDERTARGET) != 0; }
    // Depth surfaces keep floats. Clearing the whole surface only notes the value, and so do
    // the smaller clears after it (a few rectangles); the floats are written when someone asks
    // for them.
    float* depth();
    void FillDepth(const RECT& rect, float z);

private:
    SharedPtr shared_;
    UINT width_, height_;
    D3DFORMAT format_;
    D3DPOOL pool_;
    DWORD usage_;
    bool lockable_;
    Texture* container_;
    UINT level_;
    UINT bpp_;
    INT pitch_;
    void WritePendingFill() const;
    void MarkContainerChanged();

    std::size_t words_ = 0;                      // pitch_ * height_ / 4
    mutable std::vector<std::uint32_t> pixels_;  // words_, once someone asks for them
    mutable bool fillPending_ = false;
    std::uint32_t pendingFill_ = 0;
    bool alphaOpaque_ = false;
    std::vector<float> depth_;
    bool depthPending_ = false;
    float pendingDepth_ = 1.0f;
    // Clears of part of the surface noted after the pending whole one, in order (clipped, none
    // covered by a later one).
    struct DepthRect {
        RECT rect;
        float z;
    };
    static constexpr std::size_t kPendingDepthRects = 4;
    DepthRect pendingDepthRects_[kPendingDepthRects]{};
    std::size_t pendingDepthRectCount_ = 0;
    bool locked_ = false;
    bool lockedWritable_ = false;
    RECT lockedRect_{};
    std::uint64_t lockedSince_ = 0;  // the container's generation before a writing lock
    HDC dc_ = nullptr;
    std::unique_ptr<DefaultPoolMark> mark_;
};

class Texture final : public platform::RefCounted<IDirect3DTexture9> {
public:
    Texture(SharedPtr shared, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
            D3DPOOL pool);
    ~Texture() override;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override;
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) override;
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override;
    void GenerateMipSubLevels() override;
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    HRESULT AddDirtyRect(const RECT* rect) override;

    // Level i as the device samples it: the public levels, or for an automatically mipmapped
    // texture its level 0 and the generated chain.
    UINT sampleLevelCount();
    Surface* sampleLevel(UINT i);
    Surface* level(UINT i) { return i < levels_.size() ? levels_[i].get() : nullptr; }
    UINT levelCount() const { return static_cast<UINT>(levels_.size()); }
    D3DPOOL pool() const { return pool_; }
    DWORD usage() const { return usage_; }
    D3DFORMAT format() const { return format_; }
    UINT width() const { return width_; }
    UINT height() const { return height_; }

    // Dirty region of level 0 (system-memory textures feeding UpdateTexture).
    void MarkDirty(const RECT* rect);
    bool TakeDirty(RECT* rect);  // false when nothing is dirty; clears the region
    // A write that may touch any level anywhere, and one to a rectangle of level 0 alone.
    void MarkContentChanged() {
        mipsStale_ = true;
        RecordChange({generation_, generation_ + 1, RECT{}, true});
        ++generation_;
    }
    void MarkContentChanged(const RECT& levelZero) {
        mipsStale_ = true;
        RecordChange({generation_, generation_ + 1, levelZero, false});
        ++generation_;
    }
    // The texture's own number (never 0, never reused) and the count of writes to it.
    std::uint64_t id() const { return id_; }
    std::uint64_t generation() const { return generation_; }
    // Both, read under the device lock (GetTextureVersion).
    TextureVersion Version();
    // Whoever knows it (a pass run again over part of its target) notes that the contents now
    // differ from those at generation `since` only inside `rect` of level 0.
    void NoteChangedOnlyIn(std::uint64_t since, const RECT& rect);
    // Where the contents may differ from those at generation `since`: true with the rectangle
    // of level 0 (empty when they are the same), false when anywhere or no longer known.
    bool ChangedSince(std::uint64_t since, RECT* rect) const;
    // Whether this texture holds the bytes of `src` over every level's common area: the last
    // UpdateTexture from it copied all of that, and neither texture was written since.
    bool HoldsCopyOf(const Texture& src) const {
        return copyOf_ == src.id_ && copyOfGeneration_ == src.generation_ &&
               copyGeneration_ == generation_;
    }
    void NoteCopyOf(const Texture& src, bool whole) {
        copyOf_ = whole ? src.id_ : 0;
        copyOfGeneration_ = src.generation_;
        copyGeneration_ = generation_;
    }
    // Whether this texture holds the bytes of `src` but for `*changed` of level 0: the last
    // UpdateTexture from it copied all of that, this texture was not written since, and `src`
    // was written since only within that rectangle (empty when not at all).
    bool HoldsCopyOfBut(const Texture& src, RECT* changed) const {
        return copyOf_ == src.id_ && copyGeneration_ == generation_ &&
               src.ChangedSince(copyOfGeneration_, changed);
    }

    // The alpha plane of level 0, up to date, when every texel of it is white or transparent (a
    // glyph page); null otherwise (and from then on for good), and for render targets. Draw
    // threads may ask at once.
    const AlphaPlane* UpToDateAlphaPlane();

private:
    void BuildMips();

    SharedPtr shared_;
    UINT width_, height_;
    DWORD usage_;
    D3DFORMAT format_;
    D3DPOOL pool_;
    std::vector<std::unique_ptr<Surface>> levels_;
    std::vector<std::unique_ptr<Surface>> autoMips_;  // levels 1.. of an AUTOGENMIPMAP texture
    bool mipsStale_ = true;
    D3DTEXTUREFILTERTYPE autoGenFilter_ = D3DTEXF_LINEAR;
    bool dirty_ = true;
    RECT dirtyRect_{};
    // Every texture's own number (never 0), the count of writes to it, and what it last holds
    // a whole copy of (0: nothing).
    std::uint64_t id_;
    std::uint64_t generation_ = 0;
    std::uint64_t copyOf_ = 0, copyOfGeneration_ = 0, copyGeneration_ = 0;
    // The recent writes, oldest first: each says the contents at generation `to` differ from
    // those at `from` only inside `rect` of level 0, or anywhere (`whole`).
    struct ChangeRecord {
        std::uint64_t from, to;
        RECT rect;
        bool whole;
    };
    static constexpr std::size_t kChangeRecords = 16;
    std::vector<ChangeRecord> changes_;
    void RecordChange(const ChangeRecord& record);
    std::unique_ptr<DefaultPoolMark> mark_;
    std::mutex alphaMutex_;
    std::unique_ptr<AlphaPlane> alphaPlane_;
    std::atomic<bool> alphaRefused_{false};
};

// Vertex and index buffers keep their bytes in memory of the process in every pool.
class VertexBuffer final : public platform::RefCounted<IDirect3DVertexBuffer9> {
public:
    VertexBuffer(SharedPtr shared, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
    ~VertexBuffer() override = default;
    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
    const std::vector<std::uint8_t>& data() const { return data_; }

private:
    SharedPtr shared_;
    std::vector<std::uint8_t> data_;
    DWORD usage_, fvf_;
    D3DPOOL pool_;
    bool locked_ = false;
    std::unique_ptr<DefaultPoolMark> mark_;
};

class IndexBuffer final : public platform::RefCounted<IDirect3DIndexBuffer9> {
public:
    IndexBuffer(SharedPtr shared, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~IndexBuffer() override = default;
    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
    const std::vector<std::uint8_t>& data() const { return data_; }
    D3DFORMAT format() const { return format_; }

private:
    SharedPtr shared_;
    std::vector<std::uint8_t> data_;
    DWORD usage_;
    D3DFORMAT format_;
    D3DPOOL pool_;
    bool locked_ = false;
    std::unique_ptr<DefaultPoolMark> mark_;
};

class PixelShader final : public platform::RefCounted<IDirect3DPixelShader9> {
public:
    PixelShader(SharedPtr shared, std::vector<DWORD> tokens, ShaderProgram program)
        : shared_(std::move(shared)), tokens_(std::move(tokens)), program_(std::move(program)) {}
    ~PixelShader() override = default;
    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetFunction(void* data, UINT* sizeInBytes) override;
    const ShaderProgram& program() const { return program_; }

private:
    SharedPtr shared_;
    std::vector<DWORD> tokens_;
    ShaderProgram program_;
};

// Everything a D3DSBT_ALL state block records and Reset restores.
constexpr UINT kRenderStateCount = 210;
constexpr UINT kSamplerCount = 16;
constexpr UINT kSamplerStateCount = 14;
constexpr UINT kStageCount = 8;
constexpr UINT kStageStateCount = 33;
constexpr UINT kPixelShaderConstants = 224;
constexpr UINT kTransformSlots = 14;  // view, projection, texture 0-7, world 0-3
constexpr UINT kLightCount = 8;       // lights kept (by index); further indices are refused

struct DeviceState {
    std::array<DWORD, kRenderStateCount> renderStates{};
    std::array<std::array<DWORD, kSamplerStateCount>, kSamplerCount> samplerStates{};
    std::array<std::array<DWORD, kStageStateCount>, kStageCount> stageStates{};
    std::array<platform::ComPtr<Texture>, kSamplerCount> textures{};
    platform::ComPtr<PixelShader> pixelShader;
    DWORD fvf = 0;
    D3DVIEWPORT9 viewport{};
    std::array<D3DMATRIX, kTransformSlots> transforms{};
    std::array<std::array<float, 4>, kPixelShaderConstants> psConstants{};
    D3DMATERIAL9 material{};
    std::array<D3DLIGHT9, kLightCount> lights{};
    std::array<bool, kLightCount> lightSet{};  // SetLight was called for the index
    std::array<BOOL, kLightCount> lightEnabled{};
    platform::ComPtr<VertexBuffer> stream;  // stream 0
    UINT streamOffset = 0, streamStride = 0;
    platform::ComPtr<IndexBuffer> indices;
};

// The documented defaults; `autoDepth` decides D3DRS_ZENABLE, `viewport` the target's size.
void SetDefaultState(DeviceState* state, bool autoDepth, UINT width, UINT height);
// Slot of a transform in DeviceState::transforms, -1 for one the device does not keep.
int TransformSlot(D3DTRANSFORMSTATETYPE type);

class StateBlock final : public platform::RefCounted<IDirect3DStateBlock9> {
public:
    StateBlock(SharedPtr shared, Device* device);
    ~StateBlock() override;
    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT Capture() override;
    HRESULT Apply() override;

private:
    SharedPtr shared_;
    const std::uint64_t id_;      // never 0, never reused
    std::uint64_t contents_ = 0;  // the device's number for what state_ holds
    DeviceState state_;
};

}  // namespace platform::d3d9
