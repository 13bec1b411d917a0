/*
 * Keeps the pixel and depth memory behind Direct3D 9 surfaces, the bytes of vertex and index
 * buffers and the tokens of pixel shaders. A clear is often only recorded; its memory is allocated
 * and written when needed, or band by band through TakePendingRows and WritePendingRows. A surface
 * that is a texture level uses the texture's reference count and reports its writes to the
 * texture. The objects reach the device through a shared block, whose mutex covers locking and DC
 * calls and whose device pointer can be null. The DC callbacks have their own mutex, taken after
 * the shared one.
 */
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/d3d9/device.h"
#include "platform/d3d9/fill_words.h"
#include "platform/d3d9/pixel_formats.h"

namespace platform::d3d9 {
namespace {

std::mutex g_dcMutex;
SurfaceDCProvider g_dcProvider;

// The interface lookup of objects that answer to no interface id beyond their own type.
HRESULT NoInterface(void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    return E_NOINTERFACE;
}

// Lock of a vertex or index buffer: `size` 0 means to the end; a range outside the buffer fails.
HRESULT LockBytes(DeviceShared& shared, std::vector<std::uint8_t>& bytes, bool& locked, UINT offset,
                  UINT size, void** data) {
    if (!data) return D3DERR_INVALIDCALL;
    DeviceLock lock(shared.mutex);
    *data = nullptr;
    // Comparing size with what is left after offset avoids the wraparound that offset + size could
    // have. In a 100-byte buffer, offset 60 accepts size 40 but not 41, and offset 100 with size 0
    // yields the end pointer.
    if (offset > bytes.size() || (size != 0 && size > bytes.size() - offset))
        return D3DERR_INVALIDCALL;
    // A flag and not a count: a second lock succeeds too, and one unlock ends both.
    locked = true;
    *data = bytes.data() + offset;
    return D3D_OK;
}

HRESULT UnlockBytes(DeviceShared& shared, bool& locked) {
    DeviceLock lock(shared.mutex);
    if (!locked) return D3DERR_INVALIDCALL;
    locked = false;
    return D3D_OK;
}

}  // namespace

// GetDC and ReleaseDC copy their callback out under the same mutex, so a swap cannot disturb a
// call in progress. A DC still open at the swap is released through the new provider.
void SetSurfaceDCProvider(SurfaceDCProvider provider) {
    std::lock_guard<std::mutex> lock(g_dcMutex);
    g_dcProvider = std::move(provider);
}

HRESULT GetDeviceOf(const SharedPtr& shared, IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    DeviceLock lock(shared->mutex);
    *device = shared->device;
    // Without a device the call fails; otherwise the caller receives a counted reference, taken
    // while the mutex is held.
    if (!*device) return D3DERR_INVALIDCALL;
    (*device)->AddRef();
    return D3D_OK;
}

// Counts one object and its bytes for as long as the mark lives. counts_ and bytes_ are settled
// here, so the destructor takes back just what was added, and a mark that doesn't count leaves
// both totals alone.
DefaultPoolMark::DefaultPoolMark(SharedPtr shared, bool counts, std::uint64_t bytes)
    : shared_(std::move(shared)), counts_(counts), bytes_(bytes) {
    if (counts_) {
        ++shared_->defaultPoolObjects;
        shared_->videoBytes += bytes_;
    }
}

DefaultPoolMark::~DefaultPoolMark() {
    if (counts_) {
        --shared_->defaultPoolObjects;
        shared_->videoBytes -= bytes_;
    }
}

// Works out the sizes and notes the first fill without allocating. container is a plain pointer to
// the texture that owns this level, or null for a surface that stands alone. Texture levels pass
// counted as false because the texture holds one mark for the sum of its levels.
Surface::Surface(SharedPtr shared, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                 DWORD usage, bool lockable, Texture* container, UINT level, bool counted)
    : shared_(std::move(shared)),
      width_(width),
      height_(height),
      format_(format),
      pool_(pool),
      usage_(usage),
      lockable_(lockable),
      container_(container),
      level_(level) {
    // The pitch depends on this: 6 pixels of 4 bytes are 24 bytes, and 24 + 15 with the low four
    // bits cleared gives 32.
    bpp_ = BytesPerPixel(format);
    // Rows start on 16-byte boundaries so the span loops may use aligned vectors.
    pitch_ = static_cast<INT>((static_cast<std::size_t>(width) * bpp_ + 15) & ~std::size_t{15});
    std::size_t bytes = static_cast<std::size_t>(pitch_) * height;
    // New pixels are zero and a new depth buffer holds 1.0, but neither is written before
    // someone asks for it: the memory of surfaces made and never touched is never touched.
    words_ = bytes / 4;  // the pitch is a multiple of 16
    // Zero bytes are the same at any pixel size, so this fill may wait even for formats and widths
    // that DeferFill turns down.
    fillPending_ = true;
    pendingFill_ = 0;
    depthPending_ = IsDepthFormat(format);
    if (counted) mark_ = std::make_unique<DefaultPoolMark>(shared_, pool == D3DPOOL_DEFAULT, bytes);
}

// The device is told under the shared mutex, which keeps the null check and the call together.
Surface::~Surface() {
    DeviceLock lock(shared_->mutex);
    if (shared_->device) shared_->device->Gone(this);
}

// Records a fill of the whole surface in place of writing it, replacing one still waiting. False
// means nothing was recorded and the caller must write the pixels. It needs 4-byte pixels and rows
// without padding: width 8 has pitch 32 and qualifies, width 6 also has pitch 32 but only 24 bytes
// of pixels. While a lock or DC is open the application may hold a pointer to the memory, so a
// fill can't wait then.
bool Surface::DeferFill(std::uint32_t pixel) {
    if (bpp_ != 4 || locked_ || dc_ || static_cast<std::size_t>(pitch_) != width_ * 4u)
        return false;
    fillPending_ = true;
    pendingFill_ = pixel;
    return true;
}

// The first call allocates and fills in one step; later ones overwrite the existing words, row
// padding included.
void Surface::WritePendingFill() const {
    fillPending_ = false;
    if (pixels_.size() != words_) {
        pixels_.assign(words_, pendingFill_);
    } else {
        FillWords(pixels_.data(), pixels_.size(), pendingFill_);
    }
}

// Gives the memory its size but does not write the recorded value, so the caller has to overwrite
// every pixel.
void Surface::DropPendingFill() {
    if (pixels_.size() != words_) pixels_.resize(words_);
    fillPending_ = false;
}

// Hands the waiting fill to the caller, who must then write it or cover all pixels. When nothing
// waits, *value is left as it was.
bool Surface::TakePendingFill(std::uint32_t* value) {
    if (!fillPending_) return false;
    *value = pendingFill_;
    DropPendingFill();
    return true;
}

// Brings the depth values up to date before handing them out. Depth rows are width_ floats long
// with no padding, unlike the pixel rows.
float* Surface::depth() {
    if (depthPending_) {
        const std::size_t count = static_cast<std::size_t>(width_) * height_;
        if (depth_.size() != count) {
            depth_.assign(count, pendingDepth_);
        } else {
            FillWords(depth_.data(), depth_.size(), pendingDepth_);
        }
        depthPending_ = false;
        // Replayed after the whole fill and in the order they were noted, so that where rectangles
        // overlap the latest depth wins.
        for (std::size_t i = 0; i < pendingDepthRectCount_; ++i) {
            const DepthRect& p = pendingDepthRects_[i];
            for (LONG y = p.rect.top; y < p.rect.bottom; ++y) {
                float* row = depth_.data() + static_cast<std::size_t>(y) * width_;
                FillWords(row + p.rect.left, static_cast<std::size_t>(p.rect.right - p.rect.left),
                          p.z);
            }
        }
        pendingDepthRectCount_ = 0;
    }
    return depth_.data();
}

// Moves the waiting fills out of the surface so they can be written in bands. The memory gets its
// size here because WritePendingRows doesn't allocate. Afterwards the surface counts as filled, so
// the bands passed to WritePendingRows must cover all rows, or the missed ones keep stale values.
Surface::PendingRows Surface::TakePendingRows() {
    PendingRows p;
    if (fillPending_) {
        if (pixels_.size() != words_) pixels_.resize(words_);
        p.fill = true;
        p.pixel = pendingFill_;
        fillPending_ = false;
    }
    if (depthPending_) {
        const std::size_t count = static_cast<std::size_t>(width_) * height_;
        if (depth_.size() != count) depth_.resize(count);
        p.depth = true;
        p.z = pendingDepth_;
        // The loop below uses the same index for the arrays of PendingRows, so a larger limit
        // needs larger arrays there.
        static_assert(kPendingDepthRects <= 4);
        p.depthRects = pendingDepthRectCount_;
        for (std::size_t i = 0; i < pendingDepthRectCount_; ++i) {
            p.rects[i] = pendingDepthRects_[i].rect;
            p.rectZ[i] = pendingDepthRects_[i].z;
        }
        depthPending_ = false;
        pendingDepthRectCount_ = 0;
    }
    return p;
}

// Writes the rows from top up to, but not including, bottom. A band may run past the end: with
// height 100, rows 96 to 128 become 96 to 100.
void Surface::WritePendingRows(const PendingRows& p, UINT top, UINT bottom) {
    bottom = std::min(bottom, height_);
    if (top >= bottom) return;
    if (p.fill) {
        const std::size_t rowWords = static_cast<std::size_t>(pitch_) / 4;
        FillWords(pixels_.data() + top * rowWords, (bottom - top) * rowWords, p.pixel);
    }
    if (!p.depth) return;
    FillWords(depth_.data() + static_cast<std::size_t>(top) * width_,
              static_cast<std::size_t>(bottom - top) * width_, p.z);
    // Each noted rectangle is cut to the band: one over rows 10 to 30 fills rows 16 to 30 of the
    // band 16 to 32. Order matters here as it does in depth().
    for (std::size_t i = 0; i < p.depthRects; ++i) {
        const RECT& r = p.rects[i];
        for (LONG y = std::max<LONG>(r.top, static_cast<LONG>(top));
             y < std::min<LONG>(r.bottom, static_cast<LONG>(bottom)); ++y)
            FillWords(depth_.data() + static_cast<std::size_t>(y) * width_ + r.left,
                      static_cast<std::size_t>(r.right - r.left), p.rectZ[i]);
    }
}

// Clears depth in one of three ways: a full rectangle replaces all that waits, a partial one is
// noted behind a waiting full clear, and otherwise the values are written at once. Parts outside
// the surface are cut off.
void Surface::FillDepth(const RECT& r, float z) {
    if (!IsDepthFormat(format_)) return;
    LONG right = std::min<LONG>(r.right, static_cast<LONG>(width_));
    LONG bottom = std::min<LONG>(r.bottom, static_cast<LONG>(height_));
    LONG left = std::max<LONG>(r.left, 0), top = std::max<LONG>(r.top, 0);
    if (left >= right || top >= bottom) return;
    if (left == 0 && top == 0 && right == static_cast<LONG>(width_) &&
        bottom == static_cast<LONG>(height_)) {
        depthPending_ = true;
        pendingDepth_ = z;
        pendingDepthRectCount_ = 0;
        return;
    }
    const RECT clipped{left, top, right, bottom};
    if (depthPending_) {
        // Noted after the whole clear; the earlier rectangles this one covers are dropped.
        std::size_t kept = 0;
        // Dropping a covered rectangle changes nothing, since the new one would overwrite it. The
        // rest move forward in their old order, which the replay depends on.
        for (std::size_t i = 0; i < pendingDepthRectCount_; ++i) {
            const RECT& e = pendingDepthRects_[i].rect;
            const bool covered =
                e.left >= left && e.top >= top && e.right <= right && e.bottom <= bottom;
            if (!covered) pendingDepthRects_[kept++] = pendingDepthRects_[i];
        }
        pendingDepthRectCount_ = kept;
        // With no room left, the code below has depth() write all that waits and then fills this
        // rectangle directly.
        if (kept < kPendingDepthRects) {
            pendingDepthRects_[pendingDepthRectCount_++] = DepthRect{clipped, z};
            return;
        }
    }
    float* d = depth();
    for (LONG y = top; y < bottom; ++y) {
        float* row = d + static_cast<std::size_t>(y) * width_;
        FillWords(row + left, static_cast<std::size_t>(right - left), z);
    }
}

HRESULT Surface::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IDirect3DSurface9 || riid == IID_IDirect3DResource9) {
        *object = static_cast<IDirect3DSurface9*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// A level has no lifetime of its own: a reference to it keeps the whole texture alive, and Release
// must go to the same count.
ULONG Surface::AddRef() {
    if (container_) return container_->AddRef();
    return RefCounted::AddRef();
}

ULONG Surface::Release() {
    if (container_) return container_->Release();
    return RefCounted::Release();
}

HRESULT Surface::GetDevice(IDirect3DDevice9** device) {
    return GetDeviceOf(shared_, device);
}

// A level answers with whatever interface its texture supports; a surface that stands alone has
// only the device as container.
HRESULT Surface::GetContainer(REFIID riid, void** container) {
    if (!container) return D3DERR_INVALIDCALL;
    *container = nullptr;
    if (container_) return container_->QueryInterface(riid, container);
    if (riid == IID_IDirect3DDevice9) {
        IDirect3DDevice9* device = nullptr;
        HRESULT hr = GetDeviceOf(shared_, &device);
        *container = device;
        return hr;
    }
    return E_NOINTERFACE;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Format = format_;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = usage_;
    desc->Pool = pool_;
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->MultiSampleQuality = 0;
    desc->Width = width_;
    desc->Height = height_;
    return D3D_OK;
}

// Checks everything before any state changes, so a failed call leaves the surface unlocked and the
// output zeroed. Rectangles that are empty or reach outside the surface are refused, not clipped.
HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (!locked) return D3DERR_INVALIDCALL;
    DeviceLock lock(shared_->mutex);
    locked->pBits = nullptr;
    locked->Pitch = 0;
    if (!lockable_ || locked_ || dc_) return D3DERR_INVALIDCALL;
    RECT r{0, 0, static_cast<LONG>(width_), static_cast<LONG>(height_)};
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right ||
            rect->top >= rect->bottom || rect->right > static_cast<LONG>(width_) ||
            rect->bottom > static_cast<LONG>(height_))
            return D3DERR_INVALIDCALL;
        r = *rect;
    }
    // The device gets its turn before the pointer is handed out, and learns whether the
    // application will only read.
    if (Device* device = shared_->device) {
        if ((flags & D3DLOCK_READONLY) != 0)
            device->BeforeSurfaceRead(this);
        else
            device->BeforeSurfaceWrite(this);
    }
    locked_ = true;
    lockedWritable_ = (flags & D3DLOCK_READONLY) == 0;
    // The application may now write any alpha byte, so the surface can no longer count as opaque.
    if (lockedWritable_) alphaOpaque_ = false;
    lockedRect_ = r;
    // Only level 0 feeds the dirty rectangle, which is kept in level 0 coordinates.
    if (container_ && lockedWritable_ && (flags & D3DLOCK_NO_DIRTY_UPDATE) == 0 && level_ == 0)
        container_->MarkDirty(rect);
    // Written from now until the unlock.
    if (container_ && lockedWritable_) MarkContainerChanged();
    locked->Pitch = pitch_;
    // The pointer is to the rectangle's first pixel: left 10 at 4 bytes each is 40 bytes into row
    // top.
    locked->pBits = Row(static_cast<UINT>(r.top)) + static_cast<std::size_t>(r.left) * bpp_;
    return D3D_OK;
}

// The locked rectangle written: of level 0 it is all that changed of the texture.
void Surface::MarkContainerChanged() {
    if (level_ == 0) {
        container_->MarkContentChanged(lockedRect_);
    } else {
        container_->MarkContentChanged();
    }
}

HRESULT Surface::UnlockRect() {
    DeviceLock lock(shared_->mutex);
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    // Marked a second time because the application could write after the mark made by LockRect.
    if (lockedWritable_ && container_) MarkContainerChanged();
    return D3D_OK;
}

// Has the provider make a DC over the surface's own pixels. While dc_ is set, LockRect, DeferFill
// and another GetDC are refused.
HRESULT Surface::GetDC(HDC* dc) {
    if (!dc) return D3DERR_INVALIDCALL;
    DeviceLock lock(shared_->mutex);
    *dc = nullptr;
    if (locked_ || dc_) return D3DERR_INVALIDCALL;
    if (format_ != D3DFMT_X8R8G8B8 && format_ != D3DFMT_R5G6B5 && format_ != D3DFMT_X1R5G5B5 &&
        format_ != D3DFMT_A8R8G8B8 && format_ != D3DFMT_R8G8B8)
        return D3DERR_INVALIDCALL;
    // Copied under g_dcMutex but called after it is let go, so the callback may itself set a
    // provider without deadlock.
    std::function<HDC(const SurfaceDCPixels&)> create;
    {
        std::lock_guard<std::mutex> providerLock(g_dcMutex);
        create = g_dcProvider.create;
    }
    if (!create) return D3DERR_INVALIDCALL;
    if (shared_->device) shared_->device->BeforeSurfaceWrite(this);
    HDC made = create(SurfaceDCPixels{bits(), pitch_, width_, height_, format_});
    if (!made) return D3DERR_INVALIDCALL;
    dc_ = made;
    alphaOpaque_ = false;
    if (container_) container_->MarkContentChanged();
    *dc = made;
    return D3D_OK;
}

HRESULT Surface::ReleaseDC(HDC dc) {
    DeviceLock lock(shared_->mutex);
    if (!dc_ || dc != dc_) return D3DERR_INVALIDCALL;
    std::function<void(HDC)> release;
    {
        std::lock_guard<std::mutex> providerLock(g_dcMutex);
        release = g_dcProvider.release;
    }
    if (release) release(dc_);
    dc_ = nullptr;
    // What was drawn through the DC isn't known, so the whole texture counts as dirty and changed.
    if (container_) {
        container_->MarkDirty(nullptr);
        container_->MarkContentChanged();
    }
    return D3D_OK;
}

// ---- Vertex buffers ----

VertexBuffer::VertexBuffer(SharedPtr shared, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : shared_(std::move(shared)), data_(length), usage_(usage), fvf_(fvf), pool_(pool) {
    mark_ = std::make_unique<DefaultPoolMark>(shared_, pool == D3DPOOL_DEFAULT, length);
}

HRESULT VertexBuffer::QueryInterface(REFIID, void** object) {
    return NoInterface(object);
}

HRESULT VertexBuffer::GetDevice(IDirect3DDevice9** device) {
    return GetDeviceOf(shared_, device);
}

// The lock flags are ignored: there is one copy of the bytes, and each lock points into it.
HRESULT VertexBuffer::Lock(UINT offset, UINT size, void** data, DWORD) {
    return LockBytes(*shared_, data_, locked_, offset, size, data);
}

HRESULT VertexBuffer::Unlock() {
    return UnlockBytes(*shared_, locked_);
}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Format = D3DFMT_VERTEXDATA;
    desc->Type = D3DRTYPE_VERTEXBUFFER;
    desc->Usage = usage_;
    desc->Pool = pool_;
    desc->Size = static_cast<UINT>(data_.size());
    desc->FVF = fvf_;
    return D3D_OK;
}

IndexBuffer::IndexBuffer(SharedPtr shared, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : shared_(std::move(shared)), data_(length), usage_(usage), format_(format), pool_(pool) {
    mark_ = std::make_unique<DefaultPoolMark>(shared_, pool == D3DPOOL_DEFAULT, length);
}

HRESULT IndexBuffer::QueryInterface(REFIID, void** object) {
    return NoInterface(object);
}

HRESULT IndexBuffer::GetDevice(IDirect3DDevice9** device) {
    return GetDeviceOf(shared_, device);
}

// Shares the range rules of LockBytes with vertex buffers; the flags have no effect here either.
HRESULT IndexBuffer::Lock(UINT offset, UINT size, void** data, DWORD) {
    return LockBytes(*shared_, data_, locked_, offset, size, data);
}

HRESULT IndexBuffer::Unlock() {
    return UnlockBytes(*shared_, locked_);
}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Format = format_;
    desc->Type = D3DRTYPE_INDEXBUFFER;
    desc->Usage = usage_;
    desc->Pool = pool_;
    desc->Size = static_cast<UINT>(data_.size());
    return D3D_OK;
}

// ---- Pixel shaders ----

HRESULT PixelShader::QueryInterface(REFIID, void** object) {
    return NoInterface(object);
}

HRESULT PixelShader::GetDevice(IDirect3DDevice9** device) {
    return GetDeviceOf(shared_, device);
}

// Meant for two calls: with null data it reports the size, then it copies. 12 tokens need 48
// bytes; a smaller buffer fails and *sizeInBytes stays unchanged.
HRESULT PixelShader::GetFunction(void* data, UINT* sizeInBytes) {
    if (!sizeInBytes) return D3DERR_INVALIDCALL;
    UINT bytes = static_cast<UINT>(tokens_.size() * sizeof(DWORD));
    if (!data) {
        *sizeInBytes = bytes;
        return D3D_OK;
    }
    if (*sizeInBytes < bytes) return D3DERR_INVALIDCALL;
    std::memcpy(data, tokens_.data(), bytes);
    *sizeInBytes = bytes;
    return D3D_OK;
}

}  // namespace platform::d3d9
