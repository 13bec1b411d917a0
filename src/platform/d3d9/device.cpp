/*
 * Implements a Direct3D 9 device in software: it creates resources, records the pipeline state,
 * checks draws and copies before passing them on, and turns the back buffer into frames for a
 * hook. The device and the objects it creates share one DeviceShared, whose mutex guards the
 * state. Setters store a value in state_ and report it to stateChanges_, which lets state blocks
 * copy only what differs. Code that reads or writes a surface's pixels first tells passes_, which
 * keeps track of drawing per surface. Present compares the back buffer with the frame shown last
 * and reuses that frame, patches it or builds a new one. A lost device has to be polled through
 * TestCooperativeLevel and then Reset before it presents again.
 */
#include "platform/d3d9/device.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <typeinfo>

#include "platform/d3d9/adapter.h"
#include "platform/d3d9/pass_area.h"
#include "platform/d3d9/pixel_formats.h"
#include "platform/d3d9/shader_batch.h"
#include "platform/d3d9/vertex_pipeline.h"

namespace platform::d3d9 {
namespace {

using Lock = DeviceLock;

// Guards g_presentHook alone. It is separate from the device mutex, since the hook is one for the
// whole process and not one per device.
std::mutex g_hookMutex;
PresentHook g_presentHook;

// Accepts a non-empty rectangle that lies wholly inside width x height. Right and bottom are
// exclusive, so they may equal the size. Callers rely on this before turning the edges into pixel
// offsets.
bool ValidRect(const RECT& r, UINT width, UINT height) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           r.right <= static_cast<LONG>(width) && r.bottom <= static_cast<LONG>(height);
}

// Copies the hook under the mutex and calls the copy after releasing it. A hook can therefore call
// SetPresentHook itself, which would deadlock on this non-recursive mutex if it were still held.
// The hook's outcome does not reach the caller: the result is D3D_OK with or without one.
HRESULT CallPresentHook(IDirect3DDevice9* device, const PresentedFrame& frame) {
    PresentHook hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        hook = g_presentHook;
    }
    if (hook) hook(device, frame);
    return D3D_OK;
}

}  // namespace

// An empty hook turns the callback off. A Present that has already copied the earlier hook still
// calls it, so that hook may run once more after this returns.
void SetPresentHook(PresentHook hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_presentHook = std::move(hook);
}

namespace {
// The object behind an interface pointer when it is a T (a final class), else null: one
// comparison of the dynamic type where a dynamic_cast walks the class tree.
template <typename T, typename I>
T* ExactlyA(I* object) {
    // T must be final for the test to be complete: with no class below it, an object whose dynamic
    // type is not T cannot be a T. The null test has to come first, because typeid on a
    // dereferenced null pointer throws.
    static_assert(std::is_final_v<T> && std::is_base_of_v<I, T>);
    return object != nullptr && typeid(*object) == typeid(T) ? static_cast<T*>(object) : nullptr;
}
}  // namespace

Device* AsDevice(IDirect3DDevice9* device) {
    return ExactlyA<Device>(device);
}
Surface* AsSurface(IDirect3DSurface9* surface) {
    return ExactlyA<Surface>(surface);
}
// Takes the base texture interface, so any texture that is not a Texture, and null, comes back as
// null. The callers treat both as an invalid call.
Texture* AsTexture(IDirect3DBaseTexture9* texture) {
    return ExactlyA<Texture>(texture);
}

// Returns a deep copy of the frame, pixels included, so the caller may keep it without affecting
// later presents. Before the first present, or for a foreign device, the frame is empty.
PresentedFrame GetPresentedFrame(IDirect3DDevice9* device) {
    Device* d = AsDevice(device);
    return d ? d->frame() : PresentedFrame{};
}

// Shares the frame instead of copying it. As long as the caller holds the pointer, the frame's use
// count stays above one and SparePixels will not take its pixels for a later frame.
std::shared_ptr<const PresentedFrame> SharePresentedFrame(IDirect3DDevice9* device) {
    Device* d = AsDevice(device);
    return d ? d->sharedFrame() : nullptr;
}

void LoseDevice(IDirect3DDevice9* device, UINT lostPolls) {
    if (Device* d = AsDevice(device)) d->Lose(lostPolls);
}

UINT ResetCallCount(IDirect3DDevice9* device) {
    Device* d = AsDevice(device);
    return d != nullptr ? d->ResetCalls() : 0;
}

// ---- Device ----

Device::Device(Direct3D* d3d, const D3DDEVICE_CREATION_PARAMETERS& creation)
    : shared_(std::make_shared<DeviceShared>()), creation_(creation) {
    // The ComPtr constructor adopts a reference without adding one, so the count is raised first.
    // The same pairing of AddRef and ComPtr appears in the setters below.
    d3d->AddRef();
    d3d_ = platform::ComPtr<Direct3D>(d3d);
    shared_->device = this;
    softwareVertexProcessing_ = (creation.BehaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
    drawThreadCount_ = DrawThreadCount();
    passSkip_ = PassSkipWanted();
}

// Clears the back pointer under the lock, because resources hold shared_ too and can outlive the
// device; they then find a null device. The lock ends with this body, before the members are
// destroyed, and so before shared_ gives up its hold on the mutex.
Device::~Device() {
    Lock lock(shared_->mutex);
    shared_->device = nullptr;
}

// Checks and completes the parameters, then builds the back buffer and the optional depth buffer
// and returns the state to its defaults. Both callers hold the lock and pass a local copy, so the
// caller's structure is updated only on success. All checks come before the first surface is
// replaced.
HRESULT Device::CreateSwapChainSurfaces(D3DPRESENT_PARAMETERS* pp) {
    if (pp->Windowed) {
        if (pp->BackBufferFormat == D3DFMT_UNKNOWN) pp->BackBufferFormat = kDesktopFormat;
        // Without a window system to ask for the client size, a zero size takes 640 x 480.
        if (pp->BackBufferWidth == 0) pp->BackBufferWidth = 640;
        if (pp->BackBufferHeight == 0) pp->BackBufferHeight = 480;
    } else {
        bool found = false;
        // Display modes are listed without alpha, so a full-screen A8R8G8B8 back buffer is looked
        // up as X8R8G8B8. The surface itself keeps the alpha format.
        D3DFORMAT display =
            pp->BackBufferFormat == D3DFMT_A8R8G8B8 ? D3DFMT_X8R8G8B8 : pp->BackBufferFormat;
        for (const auto& m : DisplayModes(display))
            found |= m.Width == pp->BackBufferWidth && m.Height == pp->BackBufferHeight;
        if (!found) return D3DERR_INVALIDCALL;
    }
    D3DFORMAT f = pp->BackBufferFormat;
    if (f != D3DFMT_X8R8G8B8 && f != D3DFMT_A8R8G8B8 && f != D3DFMT_R5G6B5 &&
        f != D3DFMT_X1R5G5B5 && f != D3DFMT_A1R5G5B5)
        return D3DERR_INVALIDCALL;
    if (pp->BackBufferWidth > kMaxTextureSize || pp->BackBufferHeight > kMaxTextureSize)
        return D3DERR_INVALIDCALL;
    if (pp->BackBufferCount == 0) pp->BackBufferCount = 1;
    if (pp->EnableAutoDepthStencil && !IsDepthFormat(pp->AutoDepthStencilFormat))
        return D3DERR_INVALIDCALL;

    bool lockable = (pp->Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
    backBuffer_ = platform::ComPtr<Surface>(
        new Surface(shared_, pp->BackBufferWidth, pp->BackBufferHeight, f, D3DPOOL_DEFAULT,
                    D3DUSAGE_RENDERTARGET, lockable, nullptr, 0, false));
    // The old depth buffer goes even when no new one is asked for; Clear then refuses the depth
    // and stencil flags.
    depthStencil_.Reset();
    if (pp->EnableAutoDepthStencil) {
        depthStencil_ = platform::ComPtr<Surface>(new Surface(
            shared_, pp->BackBufferWidth, pp->BackBufferHeight, pp->AutoDepthStencilFormat,
            D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL, false, nullptr, 0, false));
    }
    renderTarget_ = backBuffer_;
    // The first presents of a new size find no earlier frame to reuse: a window keeps the frame
    // shown last until it is given the next, so two frames' pixels are needed before one comes
    // free. They are made ahead, while the program prepares its first frame.
    const std::size_t framePixels =
        static_cast<std::size_t>(pp->BackBufferWidth) * pp->BackBufferHeight;
    if (!frame_ || frame_->pixels.size() != framePixels) spareFrames_.Make(framePixels, 2);
    SetDefaultState(&state_, pp->EnableAutoDepthStencil != 0, pp->BackBufferWidth,
                    pp->BackBufferHeight);
    // The defaults were written in bulk, past the setters that report single changes, so
    // everything counts as changed. Otherwise a state block could skip values that are now
    // different.
    stateChanges_.All();
    params_ = *pp;
    return D3D_OK;
}

HRESULT Device::Initialise(D3DPRESENT_PARAMETERS* params) {
    Lock lock(shared_->mutex);
    D3DPRESENT_PARAMETERS pp = *params;
    HRESULT hr = CreateSwapChainSurfaces(&pp);
    if (FAILED(hr)) return hr;
    *params = pp;
    return D3D_OK;
}

HRESULT Device::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IDirect3DDevice9) {
        *object = static_cast<IDirect3DDevice9*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// Simulates the loss of the device. Any open scene ends and the recorded passes are dropped. Until
// a successful Reset, Present answers D3DERR_DEVICELOST; lostPolls sets how many polls report the
// loss before a reset is allowed.
void Device::Lose(UINT lostPolls) {
    Lock lock(shared_->mutex);
    coop_ = Coop::kLost;
    lostPolls_ = lostPolls;
    inScene_ = false;
    passes_.Clear();
}

UINT Device::ResetCalls() {
    Lock lock(shared_->mutex);
    return resetCalls_;
}

// Polling is what moves a lost device on. With lostPolls_ at 2, the first two calls return
// D3DERR_DEVICELOST and count down to 0, and the third switches to kNotReset and returns
// D3DERR_DEVICENOTRESET. From then on the answer stays the same until Reset succeeds.
HRESULT Device::TestCooperativeLevel() {
    Lock lock(shared_->mutex);
    switch (coop_) {
        case Coop::kOk:
            return D3D_OK;
        case Coop::kLost:
            if (lostPolls_ > 0) {
                --lostPolls_;
                return D3DERR_DEVICELOST;
            }
            coop_ = Coop::kNotReset;
            return D3DERR_DEVICENOTRESET;
        case Coop::kNotReset:
            return D3DERR_DEVICENOTRESET;
    }
    return D3D_OK;
}

UINT Device::GetAvailableTextureMem() {
    std::uint64_t used = shared_->videoBytes;
    // The comparison keeps the unsigned subtraction from wrapping to a huge value when usage has
    // reached the limit. The mask below clears the low 20 bits, so 5.5 MB left is reported as 5
    // MB.
    std::uint64_t left = used >= kVideoMemoryBytes ? 0 : kVideoMemoryBytes - used;
    return static_cast<UINT>(left & ~std::uint64_t{0xFFFFF});  // whole megabytes, as drivers do
}

HRESULT Device::GetDirect3D(IDirect3D9** d3d) {
    if (!d3d) return D3DERR_INVALIDCALL;
    d3d_->AddRef();
    *d3d = d3d_.Get();
    return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
    if (!caps) return D3DERR_INVALIDCALL;
    FillCaps(creation_.DeviceType, creation_.AdapterOrdinal, caps);
    return D3D_OK;
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* params) {
    if (!params) return D3DERR_INVALIDCALL;
    *params = creation_;
    return D3D_OK;
}

HRESULT Device::SetDialogBoxMode(BOOL enable) {
    Lock lock(shared_->mutex);
    // A dialog can only be shown over a back buffer that is lockable, so enabling the mode needs
    // that flag; disabling it succeeds regardless.
    if (enable && (params_.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) == 0)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// Rebuilds the swap chain and brings a device in the kNotReset state back to kOk. While the device
// is still kLost it is refused, so the program must first poll TestCooperativeLevel until that
// reports D3DERR_DEVICENOTRESET. A refusal for live objects or bad parameters leaves the device in
// kNotReset, and a further Reset is then needed.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* params) {
    if (!params) return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    // Counted before the checks below, so refused attempts are included; only a call with null
    // parameters is not.
    ++resetCalls_;
    if (coop_ == Coop::kLost) return D3DERR_DEVICELOST;
    // Everything in the default pool and every state block must be gone first.
    if (shared_->defaultPoolObjects.load() != 0 || shared_->stateBlocks.load() != 0) {
        if (coop_ == Coop::kOk) coop_ = Coop::kNotReset;
        return D3DERR_INVALIDCALL;
    }
    D3DPRESENT_PARAMETERS pp = *params;
    // Recorded passes and bindings refer to the old surfaces and resources, so they are let go
    // before the new swap chain is made. The textures and the pixel shader are released here one
    // by one, and the remaining state gets its defaults in CreateSwapChainSurfaces.
    passes_.Clear();
    for (auto& t : state_.textures) t.Reset();
    state_.pixelShader.Reset();
    stateChanges_.All();
    knownState_.reset();
    renderTarget_.Reset();
    HRESULT hr = CreateSwapChainSurfaces(&pp);
    if (FAILED(hr)) {
        coop_ = Coop::kNotReset;
        return hr;
    }
    *params = pp;
    coop_ = Coop::kOk;
    inScene_ = false;
    return D3D_OK;
}

// Chooses the cheapest way to show the back buffer: the last frame again, the last frame with a
// changed rectangle, or a whole new frame. The choice is made under the lock, but the hook is
// called after it is released. The local shared pointer keeps the frame alive for the hook even if
// another thread presents meanwhile.
HRESULT Device::Present(const RECT* src, const RECT* dst, HWND overrideWindow, const RGNDATA*) {
    std::shared_ptr<const PresentedFrame> shown;
    {
        Lock lock(shared_->mutex);
        if (coop_ != Coop::kOk) return D3DERR_DEVICELOST;
        if (inScene_) return D3DERR_INVALIDCALL;
        Surface& bb = *backBuffer_.Get();
        // The window is chosen in order: the override of this call, then the window of the
        // presentation parameters, then the focus window given at creation.
        const HWND window = overrideWindow          ? overrideWindow
                            : params_.hDeviceWindow ? params_.hDeviceWindow
                                                    : creation_.hFocusWindow;
        // Two missing rectangles are equal, one missing and one given are not. The pointer is read
        // only when has is true, so a null rectangle is not dereferenced.
        auto sameRect = [](bool has, const RECT* r, bool hadRect, const RECT& before) {
            return has == hadRect &&
                   (!has || (r->left == before.left && r->top == before.top &&
                             r->right == before.right && r->bottom == before.bottom));
        };
        // An earlier frame can be reused only if it went to the same window with the same size and
        // the same source and destination rectangles. Identical pixels alone are not enough, as
        // the hook receives these fields with the frame.
        const bool sameShape =
            frame_ && frame_->window == window && frame_->width == bb.width() &&
            frame_->height == bb.height() &&
            sameRect(src != nullptr, src, frame_->hasSourceRect, frame_->sourceRect) &&
            sameRect(dst != nullptr, dst, frame_->hasDestRect, frame_->destRect);
        // Nothing drawn since the frame shown last: it is shown again as it is.
        if (sameShape && passes_.RepeatsShownFrame(&bb)) {
            passes_.ShownAgain(&bb);
            shown = frame_;
        } else {
            // Must precede the comparison and the copies below, which look at the back buffer's
            // pixels.
            passes_.BeforeRead(&bb);
            RECT changed{};
            const bool near = sameShape && passes_.ShownFrameDiffersIn(&bb, &changed);
            if (near && EmptyRect(changed)) {
                // Drawn again, the same pixels: the frame shown last again.
                passes_.ShownAgain(&bb);
                passes_.Presented(&bb, false);
                shown = frame_;
            } else {
                // PresentChanged takes no rectangles or window: sameShape has shown that they
                // match those of the last frame, from which it copies them.
                shown = near ? PresentChanged(bb, changed) : PresentWhole(bb, src, dst, window);
            }
        }
    }
    return CallPresentHook(this, *shown);
}

// Finds storage for count pixels: first that of an earlier frame, then a frame made ahead. The
// contents are leftovers and the size may not be count, so callers must fill or resize the result.
// With lastToo false the last frame is left alone, because PresentChanged still reads its pixels.
std::vector<std::uint32_t> Device::SparePixels(std::size_t count, bool lastToo) {
    // The pixels of an earlier frame no one else holds any more are reused (a window may still
    // show the last one); the frames made ahead are then no longer needed.
    for (std::shared_ptr<PresentedFrame>* earlier : {&frame_, &previousFrame_}) {
        if (earlier == &frame_ && !lastToo) continue;
        // A use count of one means the device is the sole owner, and as other owners get their
        // copies under the lock, none can appear now. Moving the pixels out leaves that frame with
        // an empty vector, so the size tests elsewhere will not match it again.
        if (*earlier && earlier->use_count() == 1 && (*earlier)->pixels.size() == count) {
            spareFrames_.Drop();
            return std::move((*earlier)->pixels);
        }
    }
    return spareFrames_.Take(count);
}

// Decodes the rectangle r of the back buffer into a frame as wide as the back buffer. In a frame
// 640 wide, row 2 with r.left at 10 starts at 2 * 640 + 10 = 1290. Pixels outside r are not
// touched, which PresentChanged depends on.
void Device::CopyBackBufferRect(const Surface& bb, const RECT& r, std::uint32_t* frame) {
    for (LONG y = r.top; y < r.bottom; ++y) {
        std::uint32_t* row = frame + static_cast<std::size_t>(y) * bb.width() + r.left;
        DecodeRow(bb.format(), bb.Row(static_cast<UINT>(y)) + r.left * bb.bytesPerPixel(), row,
                  static_cast<UINT>(r.right - r.left));
        // Frames are opaque whatever the back buffer's alpha holds. The row pointer already starts
        // at r.left, hence the subtraction in the index.
        for (LONG x = r.left; x < r.right; ++x) row[x - r.left] |= 0xFF000000u;
    }
}

std::shared_ptr<const PresentedFrame> Device::PresentChanged(Surface& bb, const RECT& changed) {
    // The frame shown last with the changed part of the back buffer. The pixels of the frame
    // before it, when free, need only what changed since then.
    const std::size_t count = static_cast<std::size_t>(bb.width()) * bb.height();
    auto next = std::make_shared<PresentedFrame>();
    const PresentedFrame& last = *frame_;
    // The frame before the last can be brought up to date cheaply only if nobody else holds it,
    // its size fits, and the last frame was made as a change to exactly that one. The serials
    // prove this: if the last frame's changedSince is 7, the older frame must have serial 7. A
    // changedSince of 0 is not accepted as a link.
    const bool older = previousFrame_ && previousFrame_.use_count() == 1 &&
                       previousFrame_->pixels.size() == count &&
                       last.changedSince == previousFrame_->serial && last.changedSince != 0;
    if (older) {
        next->pixels = std::move(previousFrame_->pixels);
        // Copying the last frame's changed rectangle makes the older pixels equal to the last
        // frame. For example, if the last frame changed rows 10..20 and this one changes rows
        // 30..40, only those two bands are written instead of the whole picture.
        const RECT& r = last.changedRect;
        for (LONG y = r.top; y < r.bottom; ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * bb.width() + r.left;
            std::memcpy(next->pixels.data() + at, last.pixels.data() + at,
                        static_cast<std::size_t>(r.right - r.left) * 4);
        }
    } else {
        next->pixels = SparePixels(count, false);
        // Without a usable older frame the whole last frame is copied. assign also sets the size,
        // so it does not matter what SparePixels returned, and storage that is large enough is
        // reused.
        next->pixels.assign(last.pixels.begin(), last.pixels.end());
    }
    CopyBackBufferRect(bb, changed, next->pixels.data());
    next->width = last.width;
    next->height = last.height;
    next->hasSourceRect = last.hasSourceRect;
    next->sourceRect = last.sourceRect;
    next->hasDestRect = last.hasDestRect;
    next->destRect = last.destRect;
    next->window = last.window;
    // The serial together with changedSince and changedRect links this frame to the last one. The
    // next PresentChanged reads that link to decide whether it can patch the older frame.
    next->serial = ++presentSerial_;
    next->changedSince = last.serial;
    next->changedRect = changed;
    // The last frame has to move to previousFrame_ before frame_ is replaced. The reference named
    // last stays valid, since the object itself does not move.
    previousFrame_ = std::move(frame_);
    frame_ = std::move(next);
    passes_.Presented(&bb, false);
    return frame_;
}

// Builds a frame from the whole back buffer, either by swapping storage or by copying. It sets no
// changedRect, as the frame is not made from an earlier one. SparePixels may already have emptied
// the last frame, so that frame must not be read here.
std::shared_ptr<const PresentedFrame> Device::PresentWhole(Surface& bb, const RECT* src,
                                                           const RECT* dst, HWND window) {
    bool moved = false;
    const std::size_t count = static_cast<std::size_t>(bb.width()) * bb.height();
    auto next = std::make_shared<PresentedFrame>();
    std::vector<std::uint32_t> spare = SparePixels(count, true);
    // Storage can be swapped only when it has the layout of a frame: 32 bits a pixel and no
    // padding between rows. A width of 640 needs a pitch of exactly 2560 bytes.
    const bool wordRows = (bb.format() == D3DFMT_X8R8G8B8 || bb.format() == D3DFMT_A8R8G8B8) &&
                          static_cast<std::size_t>(bb.pitch()) == bb.width() * 4u;
    // The swap replaces the back buffer's pixels, so it is limited to the discard swap effect. It
    // is also ruled out while the program has the surface locked or holds a DC on it, as either
    // may point into the old storage, and when passes_ finds the contents worth keeping.
    if (params_.SwapEffect == D3DSWAPEFFECT_DISCARD && wordRows && !bb.isLocked() && !bb.hasDC() &&
        !passes_.WorthKeeping(&bb)) {
        // The back buffer's contents are undefined after a discarding Present: its pixels
        // become the frame and it takes the spare ones (the frame before, or opaque black).
        if (spare.size() != count) spare.assign(count, 0xFF000000u);
        next->pixels.swap(bb.storage());
        bb.storage().swap(spare);
        moved = true;
        // For the format without alpha the pass over all pixels is skipped when the top byte is
        // already known to be opaque. With A8R8G8B8 the alpha is the program's own and is forced
        // to opaque each time.
        if (bb.format() == D3DFMT_A8R8G8B8 || !bb.alphaKnownOpaque())
            for (std::uint32_t& p : next->pixels) p |= 0xFF000000u;
        bb.SetAlphaKnownOpaque(true);  // a presented frame is opaque
    } else {
        next->pixels = std::move(spare);
        next->pixels.resize(count);
        CopyBackBufferRect(bb,
                           {0, 0, static_cast<LONG>(bb.width()), static_cast<LONG>(bb.height())},
                           next->pixels.data());
    }
    next->width = bb.width();
    next->height = bb.height();
    next->hasSourceRect = src != nullptr;
    next->sourceRect = src ? *src : RECT{};
    next->hasDestRect = dst != nullptr;
    next->destRect = dst ? *dst : RECT{};
    next->window = window;
    next->serial = ++presentSerial_;
    previousFrame_ = std::move(frame_);
    frame_ = std::move(next);
    // Tells passes_ whether the storage was swapped, because after a swap the back buffer no
    // longer holds the picture just shown.
    passes_.Presented(&bb, moved);
    return frame_;
}

PresentedFrame Device::frame() {
    Lock lock(shared_->mutex);
    return frame_ ? *frame_ : PresentedFrame{};
}

std::shared_ptr<const PresentedFrame> Device::sharedFrame() {
    Lock lock(shared_->mutex);
    return frame_;
}

// Only swap chain 0 and index 0 can be fetched, even when more back buffers were asked for. The
// result carries a reference for the caller, and is null when the indices are refused.
HRESULT Device::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE,
                              IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    *surface = nullptr;
    if (swapChain != 0 || index != 0) return D3DERR_INVALIDCALL;
    backBuffer_->AddRef();
    *surface = backBuffer_.Get();
    return D3D_OK;
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) {
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // The output is already null at this point, so each refusal below leaves the caller with a
    // null pointer and not a stale one.
    if (shared) return D3DERR_INVALIDCALL;
    if (width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize)
        return D3DERR_INVALIDCALL;
    if (!IsColorFormat(format)) return D3DERR_INVALIDCALL;
    if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH &&
        pool != D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    DWORD known = D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP;
    if (usage & ~known) return D3DERR_INVALIDCALL;
    // Usage and pool limit each other: render targets must live in the default pool, and automatic
    // mipmaps cannot be in system memory. With automatic mipmaps the caller may ask for 0 or 1
    // levels but no more, as the rest of the chain is generated.
    if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_AUTOGENMIPMAP) && pool == D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_AUTOGENMIPMAP) && levels > 1) return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    if (pool == D3DPOOL_DEFAULT) {
        // Only the default pool counts against video memory. The product is widened to 64 bits
        // before multiplying, so a large size cannot wrap to a small need.
        std::uint64_t need = static_cast<std::uint64_t>(width) * height * BytesPerPixel(format);
        if (shared_->videoBytes.load() + need > kVideoMemoryBytes) return D3DERR_OUTOFVIDEOMEMORY;
    }
    *texture = new Texture(shared_, width, height, levels, usage, format, pool);
    return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer9** buffer, HANDLE* shared) {
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (shared || length == 0) return D3DERR_INVALIDCALL;
    if (fvf != 0) {
        VertexLayout layout;
        // A buffer declared with a vertex format must hold at least one whole vertex. Position and
        // diffuse colour take 12 + 4 = 16 bytes, so a length of 12 is refused. With an fvf of 0
        // any length above zero will do.
        if (!DecodeFvf(fvf, &layout) || length < layout.size) return D3DERR_INVALIDCALL;
    }
    Lock lock(shared_->mutex);
    *buffer = new VertexBuffer(shared_, length, usage, fvf, pool);
    return D3D_OK;
}

HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                   D3DMULTISAMPLE_TYPE multiSample, DWORD, BOOL lockable,
                                   IDirect3DSurface9** surface, HANDLE* shared) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (shared || multiSample != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
    // Alpha-only surfaces count as a colour format elsewhere, for instance in CreateTexture, so A8
    // has to be excluded here by name.
    if (width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize ||
        !IsColorFormat(format) || format == D3DFMT_A8)
        return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    std::uint64_t need = static_cast<std::uint64_t>(width) * height * BytesPerPixel(format);
    if (shared_->videoBytes.load() + need > kVideoMemoryBytes) return D3DERR_OUTOFVIDEOMEMORY;
    *surface = new Surface(shared_, width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET,
                           lockable != 0, nullptr, 0, true);
    return D3D_OK;
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, HANDLE* shared) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // Plain surfaces cannot be managed. They are created lockable in each pool that is left, and
    // only those in the default pool are checked against video memory.
    if (shared || pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    if (width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize ||
        !IsColorFormat(format))
        return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    if (pool == D3DPOOL_DEFAULT) {
        std::uint64_t need = static_cast<std::uint64_t>(width) * height * BytesPerPixel(format);
        if (shared_->videoBytes.load() + need > kVideoMemoryBytes) return D3DERR_OUTOFVIDEOMEMORY;
    }
    *surface = new Surface(shared_, width, height, format, pool, 0, true, nullptr, 0, true);
    return D3D_OK;
}

// Copies pixels from system memory to the default pool without scaling. The destination takes the
// size of the source rectangle: a 64 x 32 source placed at (10, 20) covers 10, 20, 74, 52. A
// rectangle that does not fit is refused, not clipped.
HRESULT Device::UpdateSurface(IDirect3DSurface9* srcI, const RECT* srcRect, IDirect3DSurface9* dstI,
                              const POINT* dstPoint) {
    Surface* src = AsSurface(srcI);
    Surface* dst = AsSurface(dstI);
    if (!src || !dst || src == dst) return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    if (src->pool() != D3DPOOL_SYSTEMMEM || dst->pool() != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    if (src->isLocked() || dst->isLocked()) return D3DERR_INVALIDCALL;
    RECT sr = srcRect ? *srcRect : WholeRect(*src);
    if (!ValidRect(sr, src->width(), src->height())) return D3DERR_INVALIDCALL;
    POINT p = dstPoint ? *dstPoint : POINT{0, 0};
    RECT dr{p.x, p.y, p.x + (sr.right - sr.left), p.y + (sr.bottom - sr.top)};
    if (!ValidRect(dr, dst->width(), dst->height())) return D3DERR_INVALIDCALL;
    passes_.BeforeWrite(dst);
    StretchSurface(*src, sr, *dst, dr, D3DTEXF_NONE);
    if (dst->container()) dst->container()->MarkContentChanged();
    return D3D_OK;
}

// Uploads the part of a system memory texture written since the last upload, level by level.
// TakeDirty hands over the dirty region, so a second call with no writes in between finds nothing
// to do and still succeeds. The record kept by NoteCopyOf lets later calls skip bytes that the
// destination already has.
HRESULT Device::UpdateTexture(IDirect3DBaseTexture9* srcI, IDirect3DBaseTexture9* dstI) {
    Texture* src = AsTexture(srcI);
    Texture* dst = AsTexture(dstI);
    if (!src || !dst || src == dst) return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    if (src->pool() != D3DPOOL_SYSTEMMEM || dst->pool() != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    RECT dirty;
    if (!src->TakeDirty(&dirty)) return D3D_OK;
    // A destination that still holds the whole of the source already has these bytes; one
    // that holds it but for what was written since needs only that.
    if (dst->HoldsCopyOf(*src)) return D3D_OK;
    // The copy is recorded as whole only if the dirty region covers all of the source, or if the
    // destination already held the rest, which the next step works out.
    bool whole = dirty.left == 0 && dirty.top == 0 &&
                 dirty.right == static_cast<LONG>(src->width()) &&
                 dirty.bottom == static_cast<LONG>(src->height());
    RECT changed;
    // If the destination lacks only the region called changed, the upload shrinks to its overlap
    // with the dirty region. With dirty at 0..64 and changed at 16..32 in both directions, just
    // 16..32 is copied and the destination is whole again. If dirty covers only part of changed,
    // whole stays false.
    if (dst->HoldsCopyOfBut(*src, &changed)) {
        // Afterwards the destination holds the whole of the source when every changed byte was
        // in the dirty region.
        whole =
            EmptyRect(changed) || (dirty.left <= changed.left && dirty.top <= changed.top &&
                                   dirty.right >= changed.right && dirty.bottom >= changed.bottom);
        dirty = IntersectRect(dirty, changed);
    }
    // Level i of the source goes to level i of the destination; a smaller source fills the
    // top-left part. An automatically mipmapped destination regenerates its chain.
    UINT levels = std::min(src->levelCount(), dst->levelCount());
    // Every level of the destination is announced, not just those copied below, because
    // MarkContentChanged applies to the texture as a whole.
    for (UINT i = 0; i < dst->levelCount(); ++i) passes_.BeforeWrite(dst->level(i));
    for (UINT i = 0; i < levels; ++i) {
        Surface* s = src->level(i);
        Surface* d = dst->level(i);
        // Scales the region to level i, rounding left and top down and right and bottom up, so
        // that texels touched only in part are included. At level 1 the span 5..7 becomes 5 >> 1 =
        // 2 to (7 + 1) >> 1 = 4. Plain shifting would end at 3 and miss the texel made from
        // columns 6 and 7.
        RECT r{dirty.left >> i, dirty.top >> i, (dirty.right + (1 << i) - 1) >> i,
               (dirty.bottom + (1 << i) - 1) >> i};
        r.right =
            std::min<LONG>({r.right, static_cast<LONG>(s->width()), static_cast<LONG>(d->width())});
        r.bottom = std::min<LONG>(
            {r.bottom, static_cast<LONG>(s->height()), static_cast<LONG>(d->height())});
        if (EmptyRect(r)) continue;
        StretchSurface(*s, r, *d, r, D3DTEXF_NONE);
    }
    dst->MarkContentChanged();
    // Comes after MarkContentChanged, so that the copy is recorded for the contents the
    // destination has now and not for those it had before.
    dst->NoteCopyOf(*src, whole);
    return D3D_OK;
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* rtI, IDirect3DSurface9* dstI) {
    Surface* rt = AsSurface(rtI);
    Surface* dst = AsSurface(dstI);
    if (!rt || !dst) return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    // Reads a render target back into system memory. Size and format must be equal, so the copy
    // below neither scales nor converts.
    if (!rt->isRenderTarget() || dst->pool() != D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    if (rt->width() != dst->width() || rt->height() != dst->height() ||
        rt->format() != dst->format())
        return D3DERR_INVALIDCALL;
    passes_.BeforeRead(rt);
    passes_.BeforeWrite(dst);
    StretchSurface(*rt, WholeRect(*rt), *dst, WholeRect(*dst), D3DTEXF_NONE);
    if (dst->container()) dst->container()->MarkContentChanged();
    return D3D_OK;
}

// Copies between surfaces of the default pool, with scaling and format conversion. Both surfaces
// must be unlocked and both rectangles must lie inside them; nothing is clipped.
HRESULT Device::StretchRect(IDirect3DSurface9* srcI, const RECT* srcRect, IDirect3DSurface9* dstI,
                            const RECT* dstRect, D3DTEXTUREFILTERTYPE filter) {
    Surface* src = AsSurface(srcI);
    Surface* dst = AsSurface(dstI);
    if (!src || !dst) return D3DERR_INVALIDCALL;
    if (filter != D3DTEXF_NONE && filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR)
        return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    if (src->pool() != D3DPOOL_DEFAULT || dst->pool() != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    // The destination is a render target or an off-screen plain surface, never a plain texture.
    if (dst->container() && !dst->isRenderTarget()) return D3DERR_INVALIDCALL;
    if (!IsColorFormat(src->format()) || !IsColorFormat(dst->format())) return D3DERR_INVALIDCALL;
    if (src->isLocked() || dst->isLocked()) return D3DERR_INVALIDCALL;
    RECT sr = srcRect ? *srcRect : WholeRect(*src);
    RECT dr = dstRect ? *dstRect : WholeRect(*dst);
    if (!ValidRect(sr, src->width(), src->height()) || !ValidRect(dr, dst->width(), dst->height()))
        return D3DERR_INVALIDCALL;
    // Copying within one surface is allowed if the rectangles do not overlap, since the copy could
    // otherwise read pixels it has just written. Edges may touch: 0..16 and 16..32 are separate,
    // because the right edge is exclusive.
    if (src == dst &&
        !(sr.right <= dr.left || dr.right <= sr.left || sr.bottom <= dr.top || dr.bottom <= sr.top))
        return D3DERR_INVALIDCALL;
    passes_.BeforeRead(src);
    passes_.BeforeWrite(dst);
    StretchSurface(*src, sr, *dst, dr, filter);
    if (dst->container()) dst->container()->MarkContentChanged();
    return D3D_OK;
}

// Fills a rectangle of a render target or plain surface in the default pool. As in StretchRect, a
// level of a texture that is not a render target is refused.
HRESULT Device::ColorFill(IDirect3DSurface9* surfaceI, const RECT* rect, D3DCOLOR color) {
    Surface* s = AsSurface(surfaceI);
    if (!s) return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    if (s->pool() != D3DPOOL_DEFAULT || !IsColorFormat(s->format()) || s->isLocked())
        return D3DERR_INVALIDCALL;
    if (s->container() && !s->isRenderTarget()) return D3DERR_INVALIDCALL;
    RECT r = rect ? *rect : WholeRect(*s);
    if (!ValidRect(r, s->width(), s->height())) return D3DERR_INVALIDCALL;
    passes_.BeforeWrite(s);
    FillSurface(*s, r, color);
    if (s->container()) s->container()->MarkContentChanged();
    return D3D_OK;
}

// Binds the only render target; null is refused, so the target cannot be unbound. As Direct3D 9
// prescribes, the viewport is reset to the whole new target, so a program that wants another
// viewport must set it afterwards.
HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surfaceI) {
    Lock lock(shared_->mutex);
    if (index != 0) return D3DERR_INVALIDCALL;
    Surface* s = AsSurface(surfaceI);
    if (!s || !s->isRenderTarget() || !IsColorFormat(s->format())) return D3DERR_INVALIDCALL;
    s->AddRef();
    renderTarget_ = platform::ComPtr<Surface>(s);
    state_.viewport = {0, 0, s->width(), s->height(), 0.0f, 1.0f};
    stateChanges_.Viewport(state_.viewport);
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    *surface = nullptr;
    if (index != 0) return D3DERR_INVALIDCALL;
    // There is no target between the release in Reset and the creation of a new swap chain, which
    // lasts if that creation fails.
    if (!renderTarget_) return D3DERR_NOTFOUND;
    renderTarget_->AddRef();
    *surface = renderTarget_.Get();
    return D3D_OK;
}

// Scenes do not nest. The flag matters to Present as well, which refuses to run while a scene is
// open.
HRESULT Device::BeginScene() {
    Lock lock(shared_->mutex);
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    Lock lock(shared_->mutex);
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

// Returns the part of the viewport inside the render target, as the area that Clear may touch. It
// is empty when the viewport starts beyond the target's right or bottom edge.
RECT Device::ViewportClip() const {
    const D3DVIEWPORT9& vp = state_.viewport;
    const Surface& rt = *renderTarget_.Get();
    // A viewport larger than the target is accepted and drawing stays inside the target.
    RECT r;
    r.left = static_cast<LONG>(std::min<DWORD>(vp.X, rt.width()));
    r.top = static_cast<LONG>(std::min<DWORD>(vp.Y, rt.height()));
    // The sum is taken in 64 bits. With X at 0xFFFFFFFF and Width at 2, a 32-bit sum would wrap to
    // 1, while this one stays large and is clipped to the target's width.
    r.right =
        static_cast<LONG>(std::min<std::uint64_t>(std::uint64_t{vp.X} + vp.Width, rt.width()));
    r.bottom =
        static_cast<LONG>(std::min<std::uint64_t>(std::uint64_t{vp.Y} + vp.Height, rt.height()));
    return r;
}

HRESULT Device::Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD) {
    Lock lock(shared_->mutex);
    // A count without rectangles and rectangles without a count are both errors. Neither given
    // means the whole viewport.
    if ((count != 0 && !rects) || (count == 0 && rects)) return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depthStencil_)
        return D3DERR_INVALIDCALL;
    if (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) return D3DERR_INVALIDCALL;
    RECT clip = ViewportClip();
    // The colour part is an operation of the target's pass; the depth part is done at once. The
    // operation is made in a kept one, whose rectangles keep their storage from clear to clear.
    PassOp& op = clearOp_;
    op.kind = PassOp::Kind::kClear;
    op.color = color;
    // The operation is reused from call to call, so what the previous clear left in it has to be
    // reset. Since it is a member, it may only be used under the lock.
    op.rects.clear();
    op.bounded = false;
    op.bounds = RECT{};
    // Clips one rectangle to the viewport, then queues it for the colour clear and fills the depth
    // immediately. A rectangle that is empty after clipping is skipped without an error.
    auto apply = [&](RECT r) {
        r.left = std::max(r.left, clip.left);
        r.top = std::max(r.top, clip.top);
        r.right = std::min(r.right, clip.right);
        r.bottom = std::min(r.bottom, clip.bottom);
        if (r.left >= r.right || r.top >= r.bottom) return;
        if (flags & D3DCLEAR_TARGET) op.rects.push_back(r);
        if ((flags & D3DCLEAR_ZBUFFER) && depthStencil_) depthStencil_->FillDepth(r, z);
    };
    if (count == 0) {
        apply(clip);
    } else {
        for (DWORD i = 0; i < count; ++i) apply(rects[i]);
    }
    // Nothing is left for the colour clear if the target flag is missing or all rectangles were
    // clipped away. The depth has already been cleared by then.
    if (op.rects.empty()) return D3D_OK;
    op.bounded = true;
    // The bounds enclose all rectangles: 0, 0, 10, 10 and 20, 5, 30, 15 give 0, 0, 30, 15. They
    // can therefore include pixels that no rectangle covers.
    for (const RECT& r : op.rects) op.bounds = UnionRect(op.bounds, r);
    ClearTarget(renderTarget_.Get(), op);
    return D3D_OK;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    const int slot = TransformSlot(type);
    return shared_->mutex.Run([this, slot, matrix] {
        // Counts calls, not changes: a matrix that is the same or not used is counted too. The
        // other setters treat counts_ the same way.
        ++counts_.transforms;
        // Further world matrices are accepted, not used; the same matrix changes nothing.
        if (slot >= 0 && std::memcmp(&state_.transforms[slot], matrix, sizeof *matrix) != 0) {
            state_.transforms[slot] = *matrix;
            stateChanges_.Transform(slot, state_.transforms[slot]);
        }
        return D3D_OK;
    });
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    int slot = TransformSlot(type);
    if (slot < 0) return D3DERR_INVALIDCALL;
    *matrix = state_.transforms[slot];
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
    // Only a zero width or height is refused here. A viewport reaching past the target is stored
    // as given, so GetViewport returns it unchanged; ViewportClip does the limiting.
    if (!viewport || viewport->Width == 0 || viewport->Height == 0) return D3DERR_INVALIDCALL;
    return shared_->mutex.Run([this, viewport] {
        if (std::memcmp(&state_.viewport, viewport, sizeof *viewport) != 0) {
            state_.viewport = *viewport;
            stateChanges_.Viewport(state_.viewport);
        }
        return D3D_OK;
    });
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
    if (!viewport) return D3DERR_INVALIDCALL;
    return shared_->mutex.Run([this, viewport] {
        *viewport = state_.viewport;
        return D3D_OK;
    });
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE type, DWORD value) {
    if (type >= kRenderStateCount) return D3DERR_INVALIDCALL;
    return shared_->mutex.Run([this, type, value] {
        ++counts_.renderStates;
        // An unchanged value is not reported, which keeps stateChanges_ small for programs that
        // set the same state before each draw.
        if (state_.renderStates[type] != value) {
            state_.renderStates[type] = value;
            stateChanges_.RenderState(type, value);
        }
        return D3D_OK;
    });
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE type, DWORD* value) {
    if (!value || type >= kRenderStateCount) return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    *value = state_.renderStates[type];
    return D3D_OK;
}

HRESULT Device::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** block) {
    if (!block) return D3DERR_INVALIDCALL;
    *block = nullptr;
    // Only whole-state blocks are recorded.
    if (type != D3DSBT_ALL) return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    *block = new StateBlock(shared_, this);
    return D3D_OK;
}

// Captures the device state into a state block. If that block is the one last in step with the
// device, only what changed since is copied; for any other block all is marked as changed first,
// which makes the copy complete. Returns the identity of the captured contents, which the block
// hands back to ApplyState.
std::uint64_t Device::CopyStateTo(DeviceState* state, std::uint64_t block) {
    Lock lock(shared_->mutex);
    if (block != stateInStepWith_) stateChanges_.All();
    stateChanges_.CopyChanged(state_, state);
    stateInStepWith_ = block;
    return stateChanges_.Captured();
}

// The reverse of CopyStateTo. If block 7 was captured and only the FVF was set since, applying
// block 7 copies back just the FVF. Applying block 8 instead copies everything, and from then on
// block 8 is the one in step.
void Device::ApplyState(const DeviceState& state, std::uint64_t block, std::uint64_t contents) {
    Lock lock(shared_->mutex);
    if (block != stateInStepWith_) stateChanges_.All();
    stateChanges_.CopyChanged(state, &state_);
    stateChanges_.Replaced(contents);
    stateInStepWith_ = block;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
    if (!texture || stage >= kSamplerCount) return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    Texture* t = state_.textures[stage].Get();
    if (t) t->AddRef();
    *texture = t;
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* textureI) {
    if (stage >= kSamplerCount) return D3DERR_INVALIDCALL;
    Texture* t = nullptr;
    if (textureI) {
        t = AsTexture(textureI);
        if (!t) return D3DERR_INVALIDCALL;
    }
    return shared_->mutex.Run([this, stage, t] {
        // The reference is taken before the old binding is dropped. Binding the same texture again
        // can therefore not bring its count to zero in between. A null texture clears the stage.
        if (t) t->AddRef();
        ++counts_.textures;
        state_.textures[stage] = platform::ComPtr<Texture>(t);
        stateChanges_.Texture(stage);
        return D3D_OK;
    });
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    if (!value || stage >= kStageCount || type >= kStageStateCount) return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    *value = state_.stageStates[stage][type];
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    // The ranges are checked before the lock is taken, since stage and type index the
    // two-dimensional array directly.
    if (stage >= kStageCount || type >= kStageStateCount) return D3DERR_INVALIDCALL;
    return shared_->mutex.Run([this, stage, type, value] {
        ++counts_.stageStates;
        if (state_.stageStates[stage][type] != value) {
            state_.stageStates[stage][type] = value;
            stateChanges_.StageState(stage, type, value);
        }
        return D3D_OK;
    });
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    if (!value || sampler >= kSamplerCount || type >= kSamplerStateCount) return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    *value = state_.samplerStates[sampler][type];
    return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    if (sampler >= kSamplerCount || type >= kSamplerStateCount) return D3DERR_INVALIDCALL;
    return shared_->mutex.Run([this, sampler, type, value] {
        ++counts_.samplerStates;
        if (state_.samplerStates[sampler][type] != value) {
            state_.samplerStates[sampler][type] = value;
            stateChanges_.SamplerState(sampler, type, value);
        }
        return D3D_OK;
    });
}

// There is no programmable vertex stage: null, which selects fixed-function processing, is the
// only shader accepted.
HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
    return shader ? D3DERR_INVALIDCALL : D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf) {
    return shared_->mutex.Run([this, fvf] {
        ++counts_.streams;
        if (state_.fvf != fvf) {
            state_.fvf = fvf;
            stateChanges_.Fvf(fvf);
        }
        return D3D_OK;
    });
}

HRESULT Device::GetFVF(DWORD* fvf) {
    if (!fvf) return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    *fvf = state_.fvf;
    return D3D_OK;
}

namespace {
// Limits how far DecodePixelShader may read in a stream without an end token.
constexpr std::size_t kMaxShaderTokens = 4096;
}  // namespace

HRESULT Device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
    // The stream has no length of its own: decoding stops at the end token.
    return CreatePixelShaderFromTokens(function, kMaxShaderTokens, shader);
}

// Decodes and checks the stream before taking the lock, as that work uses only local data. The
// decoder reports through count how many tokens the program has, and only those are kept, so
// anything after the end token is left out. A failed decode returns the decoder's error and a null
// shader.
HRESULT Device::CreatePixelShaderFromTokens(const DWORD* function, UINT tokenCount,
                                            IDirect3DPixelShader9** shader) {
    if (!shader) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    if (!function) return D3DERR_INVALIDCALL;
    ShaderProgram program;
    std::size_t count = 0;
    // Streams longer than any shader model 2.0 program can be are refused.
    HRESULT hr = DecodePixelShader(function, std::min<std::size_t>(tokenCount, kMaxShaderTokens),
                                   &program, &count);
    if (FAILED(hr)) return hr;
    std::vector<DWORD> tokens(function, function + count);
    Lock lock(shared_->mutex);
    *shader = new PixelShader(shared_, std::move(tokens), std::move(program));
    return D3D_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shaderI) {
    PixelShader* p = nullptr;
    if (shaderI) {
        p = ExactlyA<PixelShader>(shaderI);
        if (!p) return D3DERR_INVALIDCALL;
    }
    // A null shader is valid and returns pixel processing to the texture stages. The reference is
    // added before the old shader is released, as in SetTexture.
    Lock lock(shared_->mutex);
    if (p) p->AddRef();
    state_.pixelShader = platform::ComPtr<PixelShader>(p);
    stateChanges_.PixelShader(p);
    return D3D_OK;
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** shader) {
    if (!shader) return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    PixelShader* p = state_.pixelShader.Get();
    if (p) p->AddRef();
    *shader = p;
    return D3D_OK;
}

HRESULT Device::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
    // The order of the tests matters: start is known to be within the limit before it is
    // subtracted, so the unsigned difference cannot wrap. Comparing start + count with the limit
    // could overflow for huge counts.
    if (!data || start > kPixelShaderConstants || count > kPixelShaderConstants - start)
        return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    // Each register takes four floats. With start at 2, the second round (i = 1) fills register 3
    // from data[4] to data[7].
    for (UINT i = 0; i < count; ++i)
        for (int k = 0; k < 4; ++k) state_.psConstants[start + i][k] = data[i * 4 + k];
    stateChanges_.PixelShaderConstants(start, count, state_.psConstants.data() + start);
    return D3D_OK;
}

HRESULT Device::GetPixelShaderConstantF(UINT start, float* data, UINT count) {
    if (!data || start > kPixelShaderConstants || count > kPixelShaderConstants - start)
        return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    for (UINT i = 0; i < count; ++i)
        for (int k = 0; k < 4; ++k) data[i * 4 + k] = state_.psConstants[start + i][k];
    return D3D_OK;
}

// Checks the bound buffers and turns them into plain pointers for Draw, the path that the UP calls
// also use. The lock is held through Draw because these pointers lead into the storage of the
// buffers. A zero stride is refused early, as the vertex count below divides by it.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minIndex,
                                     UINT numVertices, UINT startIndex, UINT primitiveCount) {
    Lock lock(shared_->mutex);
    VertexBuffer* vb = state_.stream.Get();
    IndexBuffer* ib = state_.indices.Get();
    if (!vb || !ib || numVertices == 0 || state_.streamStride == 0) return D3DERR_INVALIDCALL;
    if (type == D3DPT_POINTLIST) return D3DERR_INVALIDCALL;
    const UINT indexSize = ib->format() == D3DFMT_INDEX16 ? 2 : 4;
    const std::uint64_t indexCount = PrimitiveIndexCount(type, primitiveCount);
    // The arithmetic is in 64 bits, so a large start or count cannot wrap past the check. Reading
    // 6 indices of 16 bits from index 3 needs (3 + 6) * 2 = 18 bytes.
    if ((static_cast<std::uint64_t>(startIndex) + indexCount) * indexSize > ib->data().size())
        return D3DERR_INVALIDCALL;
    const auto& bytes = vb->data();
    if (state_.streamOffset >= bytes.size()) return D3DERR_INVALIDCALL;
    const std::size_t usable = bytes.size() - state_.streamOffset;
    // A vertex counts when all of its bytes lie in the buffer.
    VertexLayout layout;
    UINT vertexSize = DecodeFvf(state_.fvf, &layout) ? layout.size : state_.streamStride;
    // The last vertex needs only its own bytes, not a full stride. With 88 usable bytes, a vertex
    // of 24 and a stride of 32, (88 - 24) / 32 + 1 = 3, as the third vertex ends at 64 + 24 = 88;
    // plain division would give 2. The test before it keeps the subtraction from wrapping.
    std::size_t vertexCount =
        usable < vertexSize ? 0 : (usable - vertexSize) / state_.streamStride + 1;
    if (vertexCount == 0) return D3DERR_INVALIDCALL;
    return Draw({type, primitiveCount,
                 ib->data().data() + static_cast<std::size_t>(startIndex) * indexSize, ib->format(),
                 minIndex, numVertices, bytes.data() + state_.streamOffset, state_.streamStride,
                 vertexCount, baseVertexIndex});
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** buffer, HANDLE* shared) {
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (shared || length == 0) return D3DERR_INVALIDCALL;
    if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
    if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    *buffer = new IndexBuffer(shared_, length, usage, format, pool);
    return D3D_OK;
}

// Only stream 0 exists. Offset and stride are stored unchecked, because whether they fit depends
// on the buffer, the FVF and the draw; DrawIndexedPrimitive checks them. A null buffer unbinds the
// stream.
HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* bufferI, UINT offset,
                                UINT stride) {
    if (stream != 0) return D3DERR_INVALIDCALL;  // one stream
    VertexBuffer* vb = nullptr;
    if (bufferI) {
        vb = ExactlyA<VertexBuffer>(bufferI);
        if (!vb) return D3DERR_INVALIDCALL;
    }
    Lock lock(shared_->mutex);
    ++counts_.streams;
    if (vb) vb->AddRef();
    state_.stream = platform::ComPtr<VertexBuffer>(vb);
    state_.streamOffset = offset;
    state_.streamStride = stride;
    stateChanges_.Other(StateChanges::kStream);
    return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset,
                                UINT* stride) {
    if (stream != 0 || !buffer || !offset || !stride) return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    VertexBuffer* vb = state_.stream.Get();
    // The getters add a reference for the caller, who must release it. With nothing bound they
    // return null and still succeed.
    if (vb) vb->AddRef();
    *buffer = vb;
    *offset = state_.streamOffset;
    *stride = state_.streamStride;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* bufferI) {
    IndexBuffer* ib = nullptr;
    if (bufferI) {
        ib = ExactlyA<IndexBuffer>(bufferI);
        if (!ib) return D3DERR_INVALIDCALL;
    }
    Lock lock(shared_->mutex);
    ++counts_.streams;
    if (ib) ib->AddRef();
    state_.indices = platform::ComPtr<IndexBuffer>(ib);
    stateChanges_.Other(StateChanges::kIndices);
    return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** buffer) {
    if (!buffer) return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    IndexBuffer* ib = state_.indices.Get();
    if (ib) ib->AddRef();
    *buffer = ib;
    return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* material) {
    if (!material) return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    ++counts_.material;
    // Material, lights, stream and indices are stored without comparing, so each call marks its
    // group as changed, even with equal values.
    state_.material = *material;
    stateChanges_.Other(StateChanges::kMaterial);
    return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* material) {
    if (!material) return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    *material = state_.material;
    return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
    if (!light || index >= kLightCount) return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    ++counts_.lights;
    state_.lights[index] = *light;
    // Remembers that the light has been defined, which GetLight, GetLightEnable and LightEnable
    // test. Setting a light does not turn it on.
    state_.lightSet[index] = true;
    stateChanges_.Other(StateChanges::kLights);
    return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) {
    if (!light || index >= kLightCount) return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    if (!state_.lightSet[index]) return D3DERR_INVALIDCALL;
    *light = state_.lights[index];
    return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
    if (index >= kLightCount) return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    ++counts_.lights;
    // Enabling a light never set gives it the default light (white, directional, +z).
    if (!state_.lightSet[index]) {
        // This also happens when an unset light is being disabled, so the light counts as defined
        // afterwards and GetLight succeeds. Members not named here are zero.
        D3DLIGHT9 l{};
        l.Type = D3DLIGHT_DIRECTIONAL;
        l.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
        l.Direction = {0.0f, 0.0f, 1.0f};
        state_.lights[index] = l;
        state_.lightSet[index] = true;
    }
    state_.lightEnabled[index] = enable ? TRUE : FALSE;
    stateChanges_.Other(StateChanges::kLights);
    return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
    if (!enable || index >= kLightCount) return D3DERR_INVALIDCALL;
    Lock lock(shared_->mutex);
    // A light that was neither set nor enabled is an error and is not reported as off.
    if (!state_.lightSet[index]) return D3DERR_INVALIDCALL;
    *enable = state_.lightEnabled[index];
    return D3D_OK;
}

HRESULT Device::SetSoftwareVertexProcessing(BOOL software) {
    Lock lock(shared_->mutex);
    // The flag can be switched at any time, whatever the behaviour flags at creation were; those
    // only gave its first value.
    softwareVertexProcessing_ = software != FALSE;
    return D3D_OK;
}

BOOL Device::GetSoftwareVertexProcessing() {
    Lock lock(shared_->mutex);
    return softwareVertexProcessing_ ? TRUE : FALSE;
}

DeviceCallCounts Device::callCounts() {
    Lock lock(shared_->mutex);
    return counts_;
}

DeviceCallCounts GetDeviceCallCounts(IDirect3DDevice9* device) {
    Device* d = AsDevice(device);
    return d ? d->callCounts() : DeviceCallCounts{};
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                                UINT stride) {
    // A null index pointer with D3DFMT_UNKNOWN marks the draw as not indexed. The vertex count and
    // base index are left out, as the caller's array comes without a length.
    return Draw({type, primitiveCount, nullptr, D3DFMT_UNKNOWN, 0, 0, vertices, stride});
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                       UINT primitiveCount, const void* indices,
                                       D3DFORMAT indexFormat, const void* vertices, UINT stride) {
    // There is no index buffer here to give the format, so it is checked as an argument. The
    // length of the caller's arrays is unknown, and they must cover all that primitiveCount,
    // minVertexIndex and numVertices imply.
    if (!indices || (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32) ||
        numVertices == 0)
        return D3DERR_INVALIDCALL;
    return Draw({type, primitiveCount, indices, indexFormat, minVertexIndex, numVertices, vertices,
                 stride});
}

}  // namespace platform::d3d9
