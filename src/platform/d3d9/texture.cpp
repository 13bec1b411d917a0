/*
 * Implements textures as a chain of surfaces that share the texture's reference count. Levels the
 * application sees are kept apart from generated ones, which are rebuilt from level 0 when stale
 * and sampled. Writes leave two separate traces: a dirty rectangle that TakeDirty collects and
 * clears, and a generation number with a short history from which ChangedSince works out the area
 * written. The id and generation together form the version that outside code can compare.
 */
#include <algorithm>
#include <mutex>

#include "platform/d3d9/device.h"
#include "platform/d3d9/pixel_formats.h"
#include "platform/d3d9/rect_ops.h"
#include "platform/d3d9/texture_version.h"

namespace platform::d3d9 {
namespace {

// Counts levels down to 1x1, a side that reaches 1 staying there: 8x2, 4x1, 2x1, 1x1 makes 4.
UINT FullChainLength(UINT width, UINT height) {
    UINT n = 1;
    while (width > 1 || height > 1) {
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
        ++n;
    }
    return n;
}

// Averages 2x2 blocks of `src` into `dst` (half size, at least 1), each channel rounded.
void Downsample(const Surface& src, Surface& dst) {
    std::vector<std::uint32_t> a(src.width()), b(src.width()), out(dst.width());
    for (UINT y = 0; y < dst.height(); ++y) {
        // When the source is one row high both indices clamp to row 0, which is then averaged with
        // itself; columns work alike.
        UINT y0 = std::min(2 * y, src.height() - 1), y1 = std::min(2 * y + 1, src.height() - 1);
        DecodeRow(src.format(), src.Row(y0), a.data(), src.width());
        DecodeRow(src.format(), src.Row(y1), b.data(), src.width());
        for (UINT x = 0; x < dst.width(); ++x) {
            UINT x0 = std::min(2 * x, src.width() - 1), x1 = std::min(2 * x + 1, src.width() - 1);
            std::uint32_t p[4] = {a[x0], a[x1], b[x0], b[x1]};
            std::uint32_t c = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                // Starting at 2 rounds to nearest: 1, 2, 2, 2 sum to 9 and give 2. The highest
                // sum, 1022, gives 255, so no channel spills into the next.
                std::uint32_t sum = 2;
                for (auto v : p) sum += (v >> shift) & 255;
                c |= (sum >> 2) << shift;
            }
            out[x] = c;
        }
        EncodeRow(dst.format(), out.data(), dst.Row(y), dst.width());
    }
}

}  // namespace

Texture::Texture(SharedPtr shared, UINT width, UINT height, UINT levels, DWORD usage,
                 D3DFORMAT format, D3DPOOL pool)
    : shared_(std::move(shared)),
      width_(width),
      height_(height),
      usage_(usage),
      format_(format),
      pool_(pool) {
    UINT full = FullChainLength(width, height);
    // Zero asks for the full chain, and a request beyond it is cut to it.
    if (levels == 0 || levels > full) levels = full;
    bool autoGen = (usage & D3DUSAGE_AUTOGENMIPMAP) != 0;
    // With generated mips the application gets level 0 only; the rest go to autoMips_.
    if (autoGen) levels = 1;
    bool lockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC) != 0;
    std::uint64_t bytes = 0;
    UINT w = width, h = height;
    for (UINT i = 0; i < levels; ++i) {
        // Levels are created uncounted, since mark_ below accounts for all of them at once.
        levels_.push_back(std::make_unique<Surface>(shared_, w, h, format, pool,
                                                    usage & ~D3DUSAGE_AUTOGENMIPMAP, lockable, this,
                                                    i, false));
        bytes += static_cast<std::uint64_t>(levels_.back()->pitch()) * h;
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    if (autoGen) {
        // w and h already hold the size of level 1 here, left over from the loop above.
        for (UINT i = 1; i < full; ++i) {
            autoMips_.push_back(
                std::make_unique<Surface>(shared_, w, h, format, pool, 0, false, this, i, false));
            bytes += static_cast<std::uint64_t>(autoMips_.back()->pitch()) * h;
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
    }
    dirtyRect_ = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    static std::atomic<std::uint64_t> nextId{1};
    // Ids are not handed out twice, so a new texture at the address of a destroyed one still has a
    // different version.
    id_ = nextId.fetch_add(1, std::memory_order_relaxed);
    // Bytes include row padding: a full 4x4 chain with 4-byte pixels is 64 + 32 + 16 = 112.
    mark_ = std::make_unique<DefaultPoolMark>(shared_, pool == D3DPOOL_DEFAULT, bytes);
}

// The levels are destroyed after this body, when the lock is already released, and each takes it
// again for itself.
Texture::~Texture() {
    DeviceLock lock(shared_->mutex);
    if (shared_->device) shared_->device->Gone(this);
}

HRESULT Texture::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IDirect3DTexture9 || riid == IID_IDirect3DBaseTexture9 ||
        riid == IID_IDirect3DResource9) {
        *object = static_cast<IDirect3DTexture9*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT Texture::GetDevice(IDirect3DDevice9** device) {
    return GetDeviceOf(shared_, device);
}

DWORD Texture::GetLevelCount() {
    return static_cast<DWORD>(levels_.size());
}

// Only valid for textures with generated mips. BuildMips averages 2x2 blocks whichever filter is
// set.
HRESULT Texture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) {
    if ((usage_ & D3DUSAGE_AUTOGENMIPMAP) == 0) return D3DERR_INVALIDCALL;
    if (filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
    autoGenFilter_ = filter;
    return D3D_OK;
}

D3DTEXTUREFILTERTYPE Texture::GetAutoGenFilterType() {
    return autoGenFilter_;
}

void Texture::GenerateMipSubLevels() {
    DeviceLock lock(shared_->mutex);
    BuildMips();
}

// Each level is made from the one before it, so the order of autoMips_ matters. It takes no lock
// itself; GenerateMipSubLevels does so before calling.
void Texture::BuildMips() {
    if (!mipsStale_ || autoMips_.empty()) return;
    const Surface* prev = levels_[0].get();
    for (auto& m : autoMips_) {
        Downsample(*prev, *m);
        prev = m.get();
    }
    mipsStale_ = false;
}

UINT Texture::sampleLevelCount() {
    return static_cast<UINT>(levels_.size() + autoMips_.size());
}

// Numbers the generated levels after the application's own: with 1 level and 3 generated, 2 is
// autoMips_[1] and 4 gives null. Stale mips are rebuilt only when a generated level is asked for.
Surface* Texture::sampleLevel(UINT i) {
    if (i < levels_.size()) return levels_[i].get();
    i -= static_cast<UINT>(levels_.size());
    if (i >= autoMips_.size()) return nullptr;
    BuildMips();
    return autoMips_[i].get();
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    HRESULT hr = levels_[level]->GetDesc(desc);
    // The level was created without the AUTOGENMIPMAP flag, so the texture's full usage is put
    // back. A null desc has already failed in GetDesc.
    if (SUCCEEDED(hr)) desc->Usage = usage_;
    return hr;
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    // The level has no count of its own, so the reference handed out is one on the texture.
    AddRef();
    *surface = levels_[level].get();
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    return levels_[level]->LockRect(locked, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level) {
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    return levels_[level]->UnlockRect();
}

HRESULT Texture::AddDirtyRect(const RECT* rect) {
    DeviceLock lock(shared_->mutex);
    MarkDirty(rect);
    return D3D_OK;
}

// Grows one bounding rectangle: (0,0,10,10) joined with (20,20,30,30) becomes (0,0,30,30). Null
// means the whole texture, and a rectangle with nothing left after clamping is ignored.
void Texture::MarkDirty(const RECT* rect) {
    RECT all{0, 0, static_cast<LONG>(width_), static_cast<LONG>(height_)};
    RECT r = all;
    if (rect) {
        r.left = std::clamp(rect->left, 0, all.right);
        r.right = std::clamp(rect->right, 0, all.right);
        r.top = std::clamp(rect->top, 0, all.bottom);
        r.bottom = std::clamp(rect->bottom, 0, all.bottom);
        if (r.left >= r.right || r.top >= r.bottom) return;
    }
    // After TakeDirty the old rectangle is still stored, so the first mark has to replace it and
    // not join it.
    if (!dirty_) {
        dirtyRect_ = r;
    } else {
        dirtyRect_.left = std::min(dirtyRect_.left, r.left);
        dirtyRect_.top = std::min(dirtyRect_.top, r.top);
        dirtyRect_.right = std::max(dirtyRect_.right, r.right);
        dirtyRect_.bottom = std::max(dirtyRect_.bottom, r.bottom);
    }
    dirty_ = true;
}

bool Texture::TakeDirty(RECT* rect) {
    if (!dirty_) return false;
    *rect = dirtyRect_;
    dirty_ = false;
    return true;
}

// The history keeps the last writes; older ones are forgotten, and a question reaching past
// them is answered "anywhere".
void Texture::RecordChange(const ChangeRecord& record) {
    if (changes_.size() == kChangeRecords) changes_.erase(changes_.begin());
    changes_.push_back(record);
}

// The caller vouches that all writes after since lie in rect. With records 2-3, 3-4 and 4-5 and
// since 3, the last two give way to a single 3-5.
void Texture::NoteChangedOnlyIn(std::uint64_t since, const RECT& rect) {
    // The writes since `since` are summed up in one record. One that began before `since` and
    // ended after it is left in place: the records no longer join there, so ChangedSince
    // answers "anywhere" for any generation before it.
    while (!changes_.empty() && changes_.back().from >= since) changes_.pop_back();
    if (since < generation_) RecordChange({since, generation_, rect, false});
}

// Walks back from the newest record, each having to end where the later one began. With records
// 3-4 and 4-5, since 3 gives the union of both, while since 2 finds no record to bridge the gap
// and returns false, meaning anywhere. If since is the current generation, the answer is true with
// an empty rectangle.
bool Texture::ChangedSince(std::uint64_t since, RECT* rect) const {
    RECT changed{};
    std::uint64_t reached = generation_;
    for (auto it = changes_.rbegin(); reached > since && it != changes_.rend(); ++it) {
        if (it->to != reached || it->whole || it->from < since) return false;
        changed = UnionRect(changed, it->rect);
        reached = it->from;
    }
    if (reached != since) return false;
    *rect = changed;
    return true;
}

const AlphaPlane* Texture::UpToDateAlphaPlane() {
    // Render targets (their contents change with every frame, and may wait as a pending clear)
    // are not glyph pages.
    if ((usage_ & D3DUSAGE_RENDERTARGET) || alphaRefused_.load(std::memory_order_acquire))
        return nullptr;
    std::lock_guard<std::mutex> lock(alphaMutex_);
    // Checked again because another thread may have refused the texture while this one waited for
    // the mutex.
    if (alphaRefused_.load(std::memory_order_relaxed)) return nullptr;
    if (!alphaPlane_) alphaPlane_ = std::make_unique<AlphaPlane>();
    // The plane stays owned by the texture, and a later call that refuses the texture destroys it.
    if (alphaPlane_->Update(*this)) return alphaPlane_.get();
    // A texture that once held another texel is not taken for a glyph page again.
    alphaPlane_.reset();
    alphaRefused_.store(true, std::memory_order_release);
    return nullptr;
}

TextureVersion Texture::Version() {
    DeviceLock lock(shared_->mutex);
    return {id_, generation_};
}

// A pointer that AsTexture doesn't recognise gets a default version.
TextureVersion GetTextureVersion(IDirect3DTexture9* texture) {
    Texture* ours = AsTexture(texture);
    return ours != nullptr ? ours->Version() : TextureVersion{};
}

}  // namespace platform::d3d9
