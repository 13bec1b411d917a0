// The device object: adapter queries, creation, resources and their rules, state blocks, device
// loss and Reset, presentation, and use from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "d3d9_test_support.h"
#include "platform/d3d9/headless.h"
#include "platform/d3d9/spare_frames.h"
#include "platform/d3d9/texture_version.h"

using namespace d3d9test;

// Walks the adapter interface from the outside in: adapter index, display modes, device
// capabilities, then the format questions. The pattern throughout is one valid question followed
// by its nearest invalid neighbour, so a check that accepts everything fails as surely as one that
// refuses everything.
TEST(Direct3D, AdapterModesCapsAndFormatChecks) {
    // The argument is the SDK version. Direct3D 9 programs pass D3D_SDK_VERSION, which is 32, so
    // 31 must yield a null pointer instead of an interface.
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    auto d3d = MakeD3D();
    ASSERT_TRUE(d3d);
    EXPECT_EQ(d3d->GetAdapterCount(), 1u);
    D3DADAPTER_IDENTIFIER9 id;
    EXPECT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_GT(std::strlen(id.Description), 0u);
    // With one adapter the valid index is 0, so 1 is the first index past the end.
    EXPECT_EQ(d3d->GetAdapterIdentifier(1, 0, &id), D3DERR_INVALIDCALL);

    D3DDISPLAYMODE mode;
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    // Modes are counted and enumerated per format, so each mode listed under f must carry f
    // itself. A list shared between formats without rewriting the Format field would fail here.
    for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}) {
        UINT n = d3d->GetAdapterModeCount(0, f);
        ASSERT_GT(n, 0u);
        bool has1024x768 = false;
        for (UINT i = 0; i < n; ++i) {
            ASSERT_EQ(d3d->EnumAdapterModes(0, f, i, &mode), D3D_OK);
            EXPECT_EQ(mode.Format, f);
            // Gathered with |= because 1024 x 768 may stand anywhere in the list; the order of the
            // modes is not tested.
            has1024x768 |= mode.Width == 1024 && mode.Height == 768;
        }
        EXPECT_TRUE(has1024x768);
        // Valid mode indices run from 0 to n - 1, so n is the first one refused. A caller that
        // enumerates until failure relies on this to stop.
        EXPECT_EQ(d3d->EnumAdapterModes(0, f, n, &mode), D3DERR_INVALIDCALL);
    }
    // A format with an alpha channel is not a display format in Direct3D 9, so it has no modes.
    // The CheckDeviceType call further down refuses the same format for the same reason.
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_A8R8G8B8), 0u);

    // The hardware and the reference type must both answer, and each must report its own type back
    // in DeviceType; a fixed capability table has to be adjusted for the type asked about.
    for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
        D3DCAPS9 caps;
        ASSERT_EQ(d3d->GetDeviceCaps(0, type, &caps), D3D_OK);
        EXPECT_EQ(caps.DeviceType, type);
        EXPECT_TRUE(caps.DevCaps2 & D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES);
        EXPECT_TRUE(caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP);
        EXPECT_TRUE(caps.RasterCaps & D3DPRASTERCAPS_MIPMAPLODBIAS);
        // D3DPS_VERSION packs the major number above the minor one, so a plain >= orders versions
        // correctly: 2.0 is 0xFFFF0200 and 3.0 is 0xFFFF0300.
        EXPECT_GE(caps.PixelShaderVersion, D3DPS_VERSION(2, 0));
        EXPECT_TRUE(caps.TextureFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR);
        EXPECT_TRUE(caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFPOINT);
        EXPECT_GE(caps.MaxSimultaneousTextures, 2u);
    }
    D3DCAPS9 caps;
    EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_SW, &caps), D3DERR_NOTAVAILABLE);

    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE),
              D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, FALSE),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET,
                                     D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4),
              D3D_OK);
    // The depth format is refused as an ordinary texture, while the next call accepts the same
    // format as a depth-stencil surface. The answer therefore has to depend on usage and resource
    // type together with the format.
    EXPECT_EQ(
        d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_D16),
        D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL,
                                     D3DRTYPE_SURFACE, D3DFMT_D16),
              D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceFormatConversion(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5),
              D3D_OK);
    // This call returns a handle and no HRESULT, so null is its only way to report a bad adapter
    // index.
    EXPECT_NE(d3d->GetAdapterMonitor(0), nullptr);
    EXPECT_EQ(d3d->GetAdapterMonitor(1), nullptr);
}

// CreateDevice both reads and writes the presentation parameters. The refused calls come first,
// then one that succeeds and has its filled-in fields checked, then a full-screen variant built
// from the filled structure.
TEST(Direct3D, CreateDeviceFillsParametersAndRefusesBadOnes) {
    auto d3d = MakeD3D();
    // Zero-initialised, so the back buffer format is D3DFMT_UNKNOWN, the count is 0 and the device
    // window is null. The checks after the successful call depend on the first two starting that
    // way.
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferWidth = 1024;
    pp.BackBufferHeight = 768;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    ComPtr<IDirect3DDevice9> device;
    // Neither a focus nor a device window.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING, &pp,
                                device.Put()),
              D3DERR_INVALIDCALL);
    // The behaviour flags must name software, hardware or mixed vertex processing;
    // D3DCREATE_MULTITHREADED alone names none of them. The window is valid this time, so the
    // flags are what is being refused.
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_MULTITHREADED, &pp,
                                device.Put()),
              D3DERR_INVALIDCALL);  // no vertex processing kind
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(),
                                D3DCREATE_MULTITHREADED | D3DCREATE_MIXED_VERTEXPROCESSING, &pp,
                                device.Put()),
              D3D_OK);
    EXPECT_EQ(pp.BackBufferFormat, D3DFMT_X8R8G8B8);  // the desktop's
    // A count of 0 asks for the default, and the device writes back the 1 it really uses.
    EXPECT_EQ(pp.BackBufferCount, 1u);
    DWORD z = 0;
    // The default of this one state depends on how the device was made: with an automatic depth
    // buffer the depth test starts on. The table of defaults in the state block test expects
    // D3DZB_FALSE for its device.
    device->GetRenderState(D3DRS_ZENABLE, &z);
    EXPECT_EQ(z, static_cast<DWORD>(D3DZB_TRUE));

    // A full-screen size that is no display mode.
    D3DPRESENT_PARAMETERS full = pp;
    // The copy was taken after creation, so its format and count are already valid and the 1000 x
    // 700 size is the unusual part. Windowed devices may have any size; full-screen ones have to
    // match a display mode.
    full.Windowed = FALSE;
    full.BackBufferWidth = 1000;
    full.BackBufferHeight = 700;
    ComPtr<IDirect3DDevice9> other;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(),
                                D3DCREATE_SOFTWARE_VERTEXPROCESSING, &full, other.Put()),
              D3DERR_INVALIDCALL);
    // A refused creation must leave the out pointer empty, so that the caller does not release or
    // use a device that was not made.
    EXPECT_FALSE(other);
}

// Goes through the rules for each kind of resource: size, usage and pool combinations at creation,
// the mip chain, lock ranges, reference counts, and the video memory that a default-pool texture
// takes and gives back.
TEST(Device, ResourceRulesPoolsUsagesAndLocks) {
    auto device = MakeDevice(64, 64);
    ComPtr<IDirect3DTexture9> t;
    EXPECT_EQ(
        device->CreateTexture(0, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, t.Put(), nullptr),
        D3DERR_INVALIDCALL);
    // Render targets must live in the default pool, so this usage with system memory is a
    // contradiction.
    EXPECT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                    D3DPOOL_SYSTEMMEM, t.Put(), nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_D16, D3DPOOL_DEFAULT, t.Put(), nullptr),
              D3DERR_INVALIDCALL);

    // Full chain, level sizes halve.
    ASSERT_EQ(
        device->CreateTexture(64, 16, 0, 0, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, t.Put(), nullptr),
        D3D_OK);
    // Zero levels asks for the full chain, down to 1 x 1. The longer side decides: 64, 32, 16, 8,
    // 4, 2, 1 makes 7 levels, while the height goes 16, 8, 4, 2, 1 and then stays at 1. Level 2 is
    // therefore 16 x 4.
    EXPECT_EQ(t->GetLevelCount(), 7u);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(t->GetLevelDesc(2, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 16u);
    EXPECT_EQ(desc.Height, 4u);
    EXPECT_EQ(desc.Pool, D3DPOOL_SYSTEMMEM);
    // Levels are numbered 0 to 6, so 7 is one past the last.
    EXPECT_EQ(t->GetLevelDesc(7, &desc), D3DERR_INVALIDCALL);

    // An automatically mipmapped texture shows one level.
    ComPtr<IDirect3DTexture9> autoMip;
    ASSERT_EQ(device->CreateTexture(64, 64, 0, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8,
                                    D3DPOOL_DEFAULT, autoMip.Put(), nullptr),
              D3D_OK);
    // The lower levels belong to the driver. The application sees level 0 alone, even though zero
    // levels were asked for.
    EXPECT_EQ(autoMip->GetLevelCount(), 1u);

    // Locks: one at a time, inside the level, refused for plain default-pool textures.
    D3DLOCKED_RECT lr;
    // RECT holds left, top, right, bottom with the last two exclusive, so this covers x 4 to 7 and
    // y 2 to 3. The second lock asks for the whole level and is refused even though the first one
    // holds just these 8 texels.
    RECT r{4, 2, 8, 4};
    ASSERT_EQ(t->LockRect(0, &lr, &r, 0), D3D_OK);
    EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(t->UnlockRect(0), D3D_OK);
    EXPECT_EQ(t->UnlockRect(0), D3DERR_INVALIDCALL);
    // The level is 64 wide and right is exclusive, so 64 would still fit and 65 is one column too
    // far.
    RECT outside{60, 0, 65, 4};
    EXPECT_EQ(t->LockRect(0, &lr, &outside, 0), D3DERR_INVALIDCALL);
    ComPtr<IDirect3DTexture9> video;
    device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, video.Put(), nullptr);
    EXPECT_EQ(video->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
    // Same pool, size and format as the refused texture above; D3DUSAGE_DYNAMIC alone is what
    // makes a default-pool texture lockable.
    ComPtr<IDirect3DTexture9> dynamic;
    device->CreateTexture(16, 16, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                          dynamic.Put(), nullptr);
    EXPECT_EQ(dynamic->LockRect(0, &lr, nullptr, D3DLOCK_NOSYSLOCK), D3D_OK);
    dynamic->UnlockRect(0);

    // A level shares its texture's reference count.
    ComPtr<IDirect3DSurface9> level;
    ASSERT_EQ(t->GetSurfaceLevel(1, level.Put()), D3D_OK);
    // GetContainer hands out a reference of its own through a raw pointer, hence the explicit
    // Release after the comparison. Without it the texture would outlive every ComPtr in this
    // test.
    void* container = nullptr;
    ASSERT_EQ(level->GetContainer(IID_IDirect3DTexture9, &container), D3D_OK);
    EXPECT_EQ(container, t.Get());
    static_cast<IDirect3DTexture9*>(container)->Release();

    // Vertex buffers in system memory lock within their size.
    ComPtr<IDirect3DVertexBuffer9> vb;
    ASSERT_EQ(device->CreateVertexBuffer(168, 0, kTVertexFvf, D3DPOOL_SYSTEMMEM, vb.Put(), nullptr),
              D3D_OK);
    void* data = nullptr;
    EXPECT_EQ(vb->Lock(0, 168, &data, 0), D3D_OK);
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    // Offset plus size must stay within the buffer: 100 + 100 = 200 is beyond 168, although each
    // number alone would fit.
    EXPECT_EQ(vb->Lock(100, 100, &data, 0), D3DERR_INVALIDCALL);
    D3DVERTEXBUFFER_DESC vdesc;
    vb->GetDesc(&vdesc);
    EXPECT_EQ(vdesc.FVF, kTVertexFvf);

    // The budget is compared before, during and after one texture's life. 2048 x 2048 texels of 4
    // bytes are exactly 16 MiB, and releasing the texture must give back the same amount, or a
    // long run would slowly use up its video memory.
    UINT before = device->GetAvailableTextureMem();
    ComPtr<IDirect3DTexture9> big;
    ASSERT_EQ(device->CreateTexture(2048, 2048, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, big.Put(),
                                    nullptr),
              D3D_OK);
    EXPECT_EQ(before - device->GetAvailableTextureMem(), 16u * 1024 * 1024);
    big.Reset();
    EXPECT_EQ(device->GetAvailableTextureMem(), before);
}

// Each texture takes 4096 x 4096 x 4 bytes, which is 64 MiB, so the limit of 64 textures stops the
// loop at 4 GiB at the latest. The device's budget has to run out before that for the expected
// error to appear.
TEST(Device, OutOfVideoMemoryIsReported) {
    auto device = MakeDevice(16, 16);
    // Keeps the textures alive. Otherwise each would be released at the end of its iteration and
    // the budget would not fill up.
    std::vector<ComPtr<IDirect3DTexture9>> held;
    HRESULT hr = D3D_OK;
    for (int i = 0; i < 64 && hr == D3D_OK; ++i) {
        ComPtr<IDirect3DTexture9> t;
        hr = device->CreateTexture(4096, 4096, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, t.Put(),
                                   nullptr);
        if (hr == D3D_OK) held.push_back(t);
    }
    EXPECT_EQ(hr, D3DERR_OUTOFVIDEOMEMORY);
    // System memory is not limited by it.
    ComPtr<IDirect3DTexture9> sys;
    EXPECT_EQ(device->CreateTexture(4096, 4096, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, sys.Put(),
                                    nullptr),
              D3D_OK);
}

// Resident memory of this process in bytes.
std::size_t ResidentBytes() {
    // Linux reports sizes here in pages: first the total address space, then the resident part. If
    // the file cannot be read, both variables keep their 0.
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    // Pages are taken as 4096 bytes each, so 1000 resident pages count as 4,096,000 bytes.
    return resident * 4096;
}

// New surfaces cost no memory until someone touches them, and then read as zero: a start-up that
// makes its large surfaces does not pay for writing them twice.
TEST(Device, NewSurfacesAreZeroAndCostNothingUntilTouched) {
    auto device = MakeDevice(16, 16);
    const std::size_t before = ResidentBytes();
    // The textures must stay alive until the measurement below; released ones would make the
    // resident size look small for the wrong reason.
    std::vector<ComPtr<IDirect3DTexture9>> held;
    for (int i = 0; i < 4; ++i) {
        ComPtr<IDirect3DTexture9> t;
        ASSERT_EQ(device->CreateTexture(2048, 2048, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                        D3DPOOL_DEFAULT, t.Put(), nullptr),
                  D3D_OK);
        held.push_back(t);
    }
    // 64 MiB of pixels made; far less of it resident.
    EXPECT_LT(ResidentBytes() - std::min(before, ResidentBytes()), std::size_t{16} << 20);
    ComPtr<IDirect3DTexture9> sys;
    ASSERT_EQ(
        device->CreateTexture(64, 32, 1, 0, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, sys.Put(), nullptr),
        D3D_OK);
    D3DLOCKED_RECT locked{};
    // Locked for reading alone, so whatever is found was there before the test touched the
    // texture.
    ASSERT_EQ(sys->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* bytes = static_cast<const std::uint8_t*>(locked.pBits);
    bool zero = true;
    // Rows are stepped by Pitch, which may exceed the 128 bytes that 64 texels of 2 bytes need.
    // One flag collects all 4096 bytes, so a failure gives one message instead of thousands.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64 * 2; ++x) zero = zero && bytes[y * locked.Pitch + x] == 0;
    EXPECT_TRUE(zero);
    sys->UnlockRect(0);
}

// Defaults can be reached in three ways, and the test takes them in turn: a fresh device, a state
// block made while the defaults still hold, and Reset. The block has to be created before any
// state is changed, because it records what it finds at that moment.
TEST(Device, StateBlockAndResetRestoreDefaults) {
    auto device = MakeDevice(32, 32);
    // Render states are passed as DWORDs, and those with a float value carry the bits of the
    // float. 0x3F800000 is 1.0f for the fog end and 0x42800000 is 64.0f for the largest point
    // size.
    struct Default {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } defaults[] = {
        {D3DRS_ZENABLE, D3DZB_FALSE},
        {D3DRS_FILLMODE, D3DFILL_SOLID},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_ZWRITEENABLE, TRUE},
        {D3DRS_ALPHATESTENABLE, FALSE},
        {D3DRS_SRCBLEND, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO},
        {D3DRS_CULLMODE, D3DCULL_CCW},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
        {D3DRS_ALPHABLENDENABLE, FALSE},
        {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
        {D3DRS_CLIPPING, TRUE},
        {D3DRS_LIGHTING, TRUE},
        {D3DRS_COLORWRITEENABLE, 0xF},
        {D3DRS_BLENDOP, D3DBLENDOP_ADD},
        {D3DRS_FOGEND, 0x3F800000},
        {D3DRS_POINTSIZE_MAX, 0x42800000},
    };
    for (const auto& d : defaults) {
        DWORD v = 0;
        device->GetRenderState(d.state, &v);
        EXPECT_EQ(v, d.value) << "render state " << d.state;
    }
    DWORD v = 0;
    // Stage 0 starts out modulating and stage 1 starts disabled, which ends the cascade, so a
    // fresh device uses one texture stage. The texture coordinate index defaults to the stage's
    // own number, hence 3 for stage 3.
    device->GetTextureStageState(0, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTOP_MODULATE));
    device->GetTextureStageState(1, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTOP_DISABLE));
    device->GetTextureStageState(3, D3DTSS_TEXCOORDINDEX, &v);
    EXPECT_EQ(v, 3u);
    device->GetSamplerState(0, D3DSAMP_ADDRESSU, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTADDRESS_WRAP));
    device->GetSamplerState(0, D3DSAMP_MAXANISOTROPY, &v);
    EXPECT_EQ(v, 1u);

    ComPtr<IDirect3DStateBlock9> block;
    // Creating a block of this type also captures the current state, so the Apply below needs no
    // Capture before it.
    ASSERT_EQ(device->CreateStateBlock(D3DSBT_ALL, block.Put()), D3D_OK);
    // One change of each kind follows: render state, stage state, sampler state, vertex format and
    // viewport. A block that forgot one of these groups would show in the matching check after
    // Apply.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SUBTRACT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetFVF(0x144);
    D3DVIEWPORT9 vp{2, 2, 10, 10, 0, 1};
    device->SetViewport(&vp);
    ASSERT_EQ(block->Apply(), D3D_OK);
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
    EXPECT_EQ(v, 0u);
    device->GetTextureStageState(0, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTOP_MODULATE));
    device->GetSamplerState(0, D3DSAMP_MAGFILTER, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTEXF_POINT));
    device->GetFVF(&v);
    EXPECT_EQ(v, 0u);
    device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 32u);

    // Capture takes the current state.
    device->SetRenderState(D3DRS_ALPHAREF, 77);
    // Replaces what the block recorded at creation. The value 5 set next tells a real Apply from
    // one that does nothing: with the new capture 77 comes back, without it the result would be
    // the older value.
    block->Capture();
    device->SetRenderState(D3DRS_ALPHAREF, 5);
    block->Apply();
    device->GetRenderState(D3DRS_ALPHAREF, &v);
    EXPECT_EQ(v, 77u);
    EXPECT_EQ(device->CreateStateBlock(D3DSBT_PIXELSTATE, block.Put()), D3DERR_INVALIDCALL);

    // Reset brings every state back to its default.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    // The new size differs from the old 32 x 32 in both directions, so the viewport check below
    // can tell a viewport made anew from one left over or restored.
    pp.BackBufferWidth = 48;
    pp.BackBufferHeight = 40;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    device->GetRenderState(D3DRS_CULLMODE, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DCULL_CCW));
    device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 48u);
    EXPECT_EQ(vp.Height, 40u);
}

// A viewport belongs to the target it was set for: binding a target replaces it with one that
// covers the whole new target. Transforms are independent of each other, which the last part
// checks.
TEST(Device, SetRenderTargetResetsTheViewportAndTransformsAreKept) {
    auto device = MakeDevice(64, 48);
    D3DVIEWPORT9 vp{4, 4, 8, 8, 0, 1};
    device->SetViewport(&vp);
    ComPtr<IDirect3DTexture9> rt;
    ASSERT_EQ(device->CreateTexture(32, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                    D3DPOOL_DEFAULT, rt.Put(), nullptr),
              D3D_OK);
    ComPtr<IDirect3DSurface9> surface, old;
    rt->GetSurfaceLevel(0, surface.Put());
    // Keeps the original target so that it can be bound again further down; SetRenderTarget by
    // itself gives no way back to it.
    device->GetRenderTarget(0, old.Put());
    ASSERT_EQ(device->SetRenderTarget(0, surface.Get()), D3D_OK);
    device->GetViewport(&vp);
    EXPECT_EQ(vp.X, 0u);
    EXPECT_EQ(vp.Width, 32u);
    EXPECT_EQ(vp.Height, 16u);
    EXPECT_EQ(device->SetRenderTarget(1, surface.Get()), D3DERR_INVALIDCALL);
    // Slot 0 must hold a target at all times, so null is refused there. The refusals here also
    // have to leave the bound target as it was.
    EXPECT_EQ(device->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
    // A plain texture cannot be rendered into.
    ComPtr<IDirect3DTexture9> plain;
    device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, plain.Put(), nullptr);
    ComPtr<IDirect3DSurface9> plainSurface;
    plain->GetSurfaceLevel(0, plainSurface.Put());
    EXPECT_EQ(device->SetRenderTarget(0, plainSurface.Get()), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->SetRenderTarget(0, old.Get()), D3D_OK);
    // Binding the back buffer again gives its full width of 64, not the 8-pixel viewport that was
    // set before the switch.
    device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 64u);

    D3DMATRIX m{};
    m._11 = 2.0f;
    m._44 = 1.0f;
    EXPECT_EQ(device->SetTransform(D3DTS_PROJECTION, &m), D3D_OK);
    D3DMATRIX back{};
    EXPECT_EQ(device->GetTransform(D3DTS_PROJECTION, &back), D3D_OK);
    EXPECT_EQ(back._11, 2.0f);
    // The world matrix was not set, so it must still be the identity. This also shows that writing
    // the projection did not land in another matrix's slot.
    EXPECT_EQ(device->GetTransform(D3DTS_WORLD, &back), D3D_OK);
    EXPECT_EQ(back._11, 1.0f);
}

// Each state call keeps what it is given and gives it back, and refuses an index one past its
// range on either side (an index let through would write past the device's state), and a null
// out-parameter.
TEST(Device, StateCallsKeepTheirValuesAndRefuseIndicesPastTheirRange) {
    auto device = MakeDevice(16, 16);
    // Counts, not last indices: the highest valid value is one less, and the constant itself is
    // the first that must be refused. For example stage 7 is accepted and stage 8 is not.
    constexpr DWORD kRenderStates = 210, kStages = 8, kStageStates = 33, kSamplers = 16,
                    kSamplerStates = 14;
    DWORD value = 0;
    struct Case {
        const char* what;
        // Setter and getter are wrapped as functions of one DWORD, so that three calls with
        // different signatures run through the same loop. The lambdas refer to the local device
        // and are used while it is alive.
        std::function<HRESULT(DWORD)> set;
        std::function<HRESULT(DWORD*)> get;
    };
    const Case inRange[] = {
        {"render state", [&](DWORD v) { return device->SetRenderState(D3DRS_ALPHAREF, v); },
         [&](DWORD* v) { return device->GetRenderState(D3DRS_ALPHAREF, v); }},
        {"last stage's last state",
         [&](DWORD v) {
             // The highest stage together with its highest state addresses the last element of the
             // table, where an index computed wrongly is most likely to land outside or on a
             // neighbour.
             return device->SetTextureStageState(
                 kStages - 1, static_cast<D3DTEXTURESTAGESTATETYPE>(kStageStates - 1), v);
         },
         [&](DWORD* v) {
             return device->GetTextureStageState(
                 kStages - 1, static_cast<D3DTEXTURESTAGESTATETYPE>(kStageStates - 1), v);
         }},
        {"last sampler's last state",
         [&](DWORD v) {
             return device->SetSamplerState(
                 kSamplers - 1, static_cast<D3DSAMPLERSTATETYPE>(kSamplerStates - 1), v);
         },
         [&](DWORD* v) {
             return device->GetSamplerState(
                 kSamplers - 1, static_cast<D3DSAMPLERSTATETYPE>(kSamplerStates - 1), v);
         }},
    };
    for (const Case& c : inRange) {
        SCOPED_TRACE(c.what);
        // The repeated 7 covers an early return for an unchanged value, and the 9 after it shows
        // that such a shortcut does not swallow a real change.
        for (const DWORD v : {7u, 7u, 9u}) {  // the same value again changes nothing
            EXPECT_EQ(c.set(v), D3D_OK);
            EXPECT_EQ(c.get(&value), D3D_OK);
            EXPECT_EQ(value, v);
        }
        EXPECT_EQ(c.get(nullptr), D3DERR_INVALIDCALL);
    }
    // The calls run while this array is being built, and the loop after it merely compares the
    // stored results. A crash in here therefore comes before any label has been printed.
    const std::pair<const char*, HRESULT> pastTheRange[] = {
        {"render state", device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(kRenderStates), 1)},
        {"get render state",
         device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(kRenderStates), &value)},
        {"stage", device->SetTextureStageState(kStages, D3DTSS_COLOROP, 1)},
        {"stage state",
         device->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(kStageStates), 1)},
        {"get stage state", device->GetTextureStageState(
                                0, static_cast<D3DTEXTURESTAGESTATETYPE>(kStageStates), &value)},
        {"get stage", device->GetTextureStageState(kStages, D3DTSS_COLOROP, &value)},
        {"sampler", device->SetSamplerState(kSamplers, D3DSAMP_MAGFILTER, 1)},
        {"sampler state",
         device->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(kSamplerStates), 1)},
        {"get sampler state",
         device->GetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(kSamplerStates), &value)},
        {"get sampler", device->GetSamplerState(kSamplers, D3DSAMP_MAGFILTER, &value)},
        {"texture stage", device->SetTexture(kSamplers, nullptr)},
        {"no viewport", device->SetViewport(nullptr)},
        {"viewport no wide",
         [&] {
             // SetViewport takes a pointer, so the lambda gives the viewport a name and a lifetime
             // for the length of the call, and is invoked on the spot to yield the HRESULT. Zero
             // width is tested here and zero height in the next entry, as either alone must be
             // enough for a refusal.
             const D3DVIEWPORT9 flat{0, 0, 0, 4, 0.0f, 1.0f};
             return device->SetViewport(&flat);
         }()},
        {"viewport no high",
         [&] {
             const D3DVIEWPORT9 flat{0, 0, 4, 0, 0.0f, 1.0f};
             return device->SetViewport(&flat);
         }()},
        {"no matrix", device->SetTransform(D3DTS_VIEW, nullptr)},
    };
    for (const auto& [what, hr] : pastTheRange) EXPECT_EQ(hr, D3DERR_INVALIDCALL) << what;

    // A matrix set again, or changed in one element, is kept; the view is slot 0.
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    D3DMATRIX back{};
    // 3.0 is set twice and then 3.5, so the second pass repeats the same matrix and the third
    // differs in _41 alone. A comparison that looked at only part of the matrix before skipping
    // the update would lose that last change.
    for (const float x : {3.0f, 3.0f, 3.5f}) {
        m._41 = x;
        EXPECT_EQ(device->SetTransform(D3DTS_VIEW, &m), D3D_OK);
        EXPECT_EQ(device->GetTransform(D3DTS_VIEW, &back), D3D_OK);
        // Bytewise comparison works because the matrix is 16 floats with no padding between them.
        EXPECT_EQ(std::memcmp(&back, &m, sizeof m), 0) << x;
    }
    // A viewport set again, moved, or one pixel wide and high, is kept.
    for (const D3DVIEWPORT9& vp :
         {D3DVIEWPORT9{1, 2, 3, 4, 0.0f, 1.0f}, D3DVIEWPORT9{1, 2, 3, 4, 0.0f, 1.0f},
          D3DVIEWPORT9{5, 2, 3, 4, 0.0f, 1.0f}, D3DVIEWPORT9{5, 2, 1, 1, 0.0f, 1.0f}}) {
        EXPECT_EQ(device->SetViewport(&vp), D3D_OK);
        D3DVIEWPORT9 got{};
        EXPECT_EQ(device->GetViewport(&got), D3D_OK);
        EXPECT_EQ(std::memcmp(&got, &vp, sizeof vp), 0) << vp.X << " " << vp.Width;
    }
}

namespace {

// A surface and a texture some other code made: the device takes neither for one of its own.
struct ForeignSurface final : platform::RefCounted<IDirect3DSurface9> {
    // The methods fail or give fixed harmless answers and write to no out-parameter. A device that
    // took such an object for its own and cast it to its own class would read members that do not
    // exist here.
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    HRESULT GetDevice(IDirect3DDevice9**) override { return D3DERR_INVALIDCALL; }
    // The type is reported truthfully, so the device cannot tell a foreign surface by GetType; it
    // has to know its own objects by some other means.
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetContainer(REFIID, void**) override { return E_NOINTERFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC*) override { return D3DERR_INVALIDCALL; }
    HRESULT LockRect(D3DLOCKED_RECT*, const RECT*, DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT UnlockRect() override { return D3DERR_INVALIDCALL; }
    HRESULT GetDC(HDC*) override { return D3DERR_INVALIDCALL; }
    HRESULT ReleaseDC(HDC) override { return D3DERR_INVALIDCALL; }
};
// The texture counterpart, needed because SetTexture and the version lookup take textures while
// SetRenderTarget and ColorFill take surfaces. Reference counting comes from the base, so a ComPtr
// can hold it like any other.
struct ForeignTexture final : platform::RefCounted<IDirect3DTexture9> {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    HRESULT GetDevice(IDirect3DDevice9**) override { return D3DERR_INVALIDCALL; }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return 1; }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE) override { return D3DERR_INVALIDCALL; }
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return D3DTEXF_NONE; }
    void GenerateMipSubLevels() override {}
    HRESULT GetLevelDesc(UINT, D3DSURFACE_DESC*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetSurfaceLevel(UINT, IDirect3DSurface9**) override { return D3DERR_INVALIDCALL; }
    HRESULT LockRect(UINT, D3DLOCKED_RECT*, const RECT*, DWORD) override {
        return D3DERR_INVALIDCALL;
    }
    HRESULT UnlockRect(UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT AddDirtyRect(const RECT*) override { return D3DERR_INVALIDCALL; }
};

}  // namespace

// Passing in a foreign object must end in an error before any of its contents are used. The
// device's own texture is tried at the end to show that the refusal does not hit everything.
TEST(Device, ObjectsItDidNotMakeAreRefused) {
    auto device = MakeDevice(32, 32);
    ComPtr<IDirect3DSurface9> surface(new ForeignSurface);
    ComPtr<IDirect3DTexture9> texture(new ForeignTexture);
    EXPECT_EQ(device->SetRenderTarget(0, surface.Get()), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->SetTexture(0, texture.Get()), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->ColorFill(surface.Get(), nullptr, 0), D3DERR_INVALIDCALL);
    // An id of 0 stands for a texture without a version. Real ones must differ from 0, as the last
    // check confirms, so a caller can test for it before relying on the version.
    EXPECT_EQ(platform::d3d9::GetTextureVersion(texture.Get()).id, 0u);
    // Its own are taken.
    ComPtr<IDirect3DTexture9> own;
    ASSERT_EQ(
        device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, own.Put(), nullptr),
        D3D_OK);
    EXPECT_EQ(device->SetTexture(0, own.Get()), D3D_OK);
    EXPECT_NE(platform::d3d9::GetTextureVersion(own.Get()).id, 0u);
}

// Follows the device from working to lost, to resettable, and back to working. The objects that
// hold up Reset are let go one at a time, with a refused Reset between them, so that each one is
// shown to block it on its own.
TEST(Device, LossCycleRefusesResetWhileDefaultPoolObjectsLive) {
    auto device = MakeDevice(32, 32);
    // A system-memory texture with known contents, a default-pool texture and a shader.
    auto sys = MakeTexture(device.Get(), 8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                           [](UINT x, UINT y) { return 0xFF000000u | (x << 16) | (y << 8) | 7; });
    ASSERT_TRUE(sys);
    ComPtr<IDirect3DTexture9> video;
    ASSERT_EQ(
        device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, video.Put(), nullptr),
        D3D_OK);
    ComPtr<IDirect3DStateBlock9> block;
    ASSERT_EQ(device->CreateStateBlock(D3DSBT_ALL, block.Put()), D3D_OK);
    const DWORD shaderTokens[] = {0xFFFF0200, 0x02000001, 0x800F0800, 0xA0E40000, 0x0000FFFF};
    ComPtr<IDirect3DPixelShader9> shader;
    ASSERT_EQ(device->CreatePixelShader(shaderTokens, shader.Put()), D3D_OK);

    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    // The 2 is how many TestCooperativeLevel calls still answer that the device is lost. The two
    // calls after this one use it up, and the third reports D3DERR_DEVICENOTRESET. The Present and
    // Reset in between do not count, so adding another level check here would shift the sequence.
    platform::d3d9::LoseDevice(device.Get(), 2);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.BackBufferWidth = 32;
    pp.BackBufferHeight = 32;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    EXPECT_EQ(device->Reset(&pp), D3DERR_DEVICELOST);  // not yet resettable
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);

    // Drawing while lost is accepted and does nothing.
    device->BeginScene();
    TVertex q[4];
    Quad(q, 0, 0, 8, 8, 0, 0, 1, 1);
    EXPECT_EQ(DrawQuad(device.Get(), q), D3D_OK);
    device->EndScene();

    // The device can be reset by now, so the error changes from D3DERR_DEVICELOST to
    // D3DERR_INVALIDCALL: the fault lies with the caller, who still holds default-pool objects.
    EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL);
    video.Reset();
    EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL);  // the state block still lives
    block.Reset();
    // A bound default-pool render target keeps the reset refused too.
    ComPtr<IDirect3DTexture9> rt;
    device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                          rt.Put(), nullptr);
    ComPtr<IDirect3DSurface9> rtSurface, backBuffer;
    rt->GetSurfaceLevel(0, rtSurface.Put());
    // Takes a reference to the back buffer, needed to bind it again later. It is dropped before
    // the final Reset, since the caller must not hold the device's old buffers across it.
    device->GetRenderTarget(0, backBuffer.Put());
    device->SetRenderTarget(0, rtSurface.Get());
    // With both of the test's pointers gone, the device's own binding is all that keeps the render
    // target alive, and this alone must still refuse the Reset.
    rtSurface.Reset();
    rt.Reset();
    EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL);
    device->SetRenderTarget(0, backBuffer.Get());
    backBuffer.Reset();
    // The refused resets must not have moved the state on: the device still waits for a successful
    // one.
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);

    // System memory and shaders survive.
    Image img = ReadTextureLevel(sys.Get());
    // Worked out from the fill function: 5 << 16 is 0x050000, 3 << 8 is 0x0300, plus 7 and full
    // alpha, which gives 0xFF050307.
    EXPECT_EQ(img.at(5, 3), 0xFF050307u);
    device->SetPixelShader(shader.Get());
    ComPtr<IDirect3DPixelShader9> bound;
    // Returns a new reference, which the ComPtr releases. Pointer equality shows that the shader
    // made before the loss is bound itself, not a replacement.
    device->GetPixelShader(bound.Put());
    EXPECT_EQ(bound.Get(), shader.Get());
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// A presented frame can be reached in two ways, through the hook during Present and through
// GetPresentedFrame afterwards. Both are checked for the same single Present.
TEST(Device, PresentStoresTheFrameAndCallsTheHook) {
    auto device = MakeDevice(16, 8);
    std::atomic<int> calls{0};
    UINT seenWidth = 0;
    platform::d3d9::SetPresentHook([&](IDirect3DDevice9*, const platform::d3d9::PresentedFrame& f) {
        ++calls;
        seenWidth = f.width;
    });
    // Alpha is 0x80 on purpose. The presented pixel must come out as 0xFF123456, since a window
    // has no use for the alpha of the back buffer.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80123456, 1.0f, 0);
    // Twice the size of the back buffer. The frame stays 16 x 8 and just records the rectangle;
    // stretching is left to whoever shows the frame.
    RECT dst{0, 0, 32, 16};
    ASSERT_EQ(device->Present(nullptr, &dst, nullptr, nullptr), D3D_OK);
    // The hook refers to local variables of this test, so it has to be removed before they go out
    // of scope.
    platform::d3d9::SetPresentHook(nullptr);
    auto frame = platform::d3d9::GetPresentedFrame(device.Get());
    EXPECT_EQ(frame.width, 16u);
    EXPECT_EQ(frame.height, 8u);
    EXPECT_EQ(frame.pixels[0], 0xFF123456u);
    EXPECT_TRUE(frame.hasDestRect);
    EXPECT_EQ(frame.destRect.right, 32);
    EXPECT_FALSE(frame.hasSourceRect);
    EXPECT_EQ(frame.window, FakeWindow());
    EXPECT_EQ(frame.serial, 1u);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(seenWidth, 16u);
    // Present inside a scene is refused.
    device->BeginScene();
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    device->EndScene();
    // The scene was closed by the line above, so a second EndScene has no BeginScene to match.
    EXPECT_EQ(device->EndScene(), D3DERR_INVALIDCALL);
}

// Present may hand a discarding back buffer's pixels over to the frame instead of copying them.
// Whatever it does: a presented frame never changes with later drawing, is opaque even where a
// lock left zero alpha bytes, a lock held across Present stays usable, and a copying swap chain
// keeps the back buffer's contents.
TEST(Device, PresentedFramesStayApartFromTheBackBuffer) {
    // The cases cover what decides between handing pixels over and copying them: a format that
    // already fits the frame or needs converting, a swap effect that gives up the contents or
    // keeps them, and a width whose rows may need padding.
    struct Case {
        D3DFORMAT format;
        D3DSWAPEFFECT effect;
        UINT width;  // 13: rows with padding
    } cases[] = {
        {D3DFMT_X8R8G8B8, D3DSWAPEFFECT_DISCARD, 16}, {D3DFMT_A8R8G8B8, D3DSWAPEFFECT_DISCARD, 16},
        {D3DFMT_X8R8G8B8, D3DSWAPEFFECT_COPY, 16},    {D3DFMT_X8R8G8B8, D3DSWAPEFFECT_FLIP, 16},
        {D3DFMT_X8R8G8B8, D3DSWAPEFFECT_DISCARD, 13}, {D3DFMT_R5G6B5, D3DSWAPEFFECT_DISCARD, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "format " << c.format << " effect " << c.effect << " width " << c.width);
        auto d3d = MakeD3D();
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = c.width;
        pp.BackBufferHeight = 8;
        pp.BackBufferFormat = c.format;
        pp.SwapEffect = c.effect;
        pp.hDeviceWindow = FakeWindow();
        pp.Windowed = TRUE;
        pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        ComPtr<IDirect3DDevice9> device;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(),
                                    D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, device.Put()),
                  D3D_OK);
        ComPtr<IDirect3DSurface9> bb;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, bb.Put());
        // Takes the image by value, so setting the alpha bits changes a copy. Expected frames are
        // built from a read-back of the back buffer because 5-6-5 rounds the colours, and a
        // constant would not match in that case.
        auto opaque = [](Image img) {
            for (auto& p : img.pixels) p |= 0xFF000000u;
            return img.pixels;
        };
        // Lives for one pass of the loop and is captured by reference, which is why the hook is
        // installed anew for each case and removed at the end of the pass.
        std::vector<std::uint32_t> hooked;
        platform::d3d9::SetPresentHook(
            [&](IDirect3DDevice9*, const platform::d3d9::PresentedFrame& f) { hooked = f.pixels; });

        // A never-drawn back buffer (zero bytes) presents opaque black.
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        auto frame = platform::d3d9::GetPresentedFrame(device.Get());
        // Frame rows are packed without padding and have one 32-bit element per pixel whatever the
        // back buffer's format: width 13 gives 104 elements, and 5-6-5 is widened.
        ASSERT_EQ(frame.pixels.size(), c.width * 8u);
        EXPECT_EQ(frame.pixels, std::vector<std::uint32_t>(c.width * 8u, 0xFF000000u));

        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80406080, 1.0f, 0);
        auto cleared = opaque(ReadBackBuffer(device.Get()));
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_EQ(hooked, cleared);
        if (c.effect == D3DSWAPEFFECT_COPY) {
            // Compared for the copying swap chain alone. After a discarding or flipping Present
            // the contents are undefined by the rules of Direct3D, so nothing may be expected of
            // them.
            EXPECT_EQ(opaque(ReadBackBuffer(device.Get())), cleared);
        }
        // Drawing after Present leaves the presented frame alone.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
        EXPECT_EQ(platform::d3d9::GetPresentedFrame(device.Get()).pixels, cleared);

        // A copy from a surface whose unused alpha bytes are zero.
        if (c.format == D3DFMT_X8R8G8B8) {
            ComPtr<IDirect3DSurface9> plain;
            ASSERT_EQ(device->CreateOffscreenPlainSurface(c.width, 8, c.format, D3DPOOL_DEFAULT,
                                                          plain.Put(), nullptr),
                      D3D_OK);
            // The pitch is in bytes while the pointer steps in 32-bit pixels, hence the division
            // by 4 in the index below.
            D3DLOCKED_RECT pr;
            ASSERT_EQ(plain->LockRect(&pr, nullptr, 0), D3D_OK);
            for (UINT y = 0; y < 8; ++y)
                for (UINT x = 0; x < c.width; ++x)
                    static_cast<std::uint32_t*>(pr.pBits)[y * pr.Pitch / 4 + x] = 0x00123456u;
            plain->UnlockRect();
            ASSERT_EQ(device->StretchRect(plain.Get(), nullptr, bb.Get(), nullptr, D3DTEXF_NONE),
                      D3D_OK);
            ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
            EXPECT_EQ(platform::d3d9::GetPresentedFrame(device.Get()).pixels,
                      std::vector<std::uint32_t>(c.width * 8u, 0xFF123456u));
        }

        // Bytes written through a lock (zero alpha where there is one), the lock held over
        // Present and used after it.
        D3DLOCKED_RECT lr;
        ASSERT_EQ(bb->LockRect(&lr, nullptr, 0), D3D_OK);
        UINT bpp = c.format == D3DFMT_R5G6B5 ? 2 : 4;
        auto fillLocked = [&](std::uint32_t seed) {
            for (UINT y = 0; y < 8; ++y)
                for (UINT x = 0; x < c.width; ++x) {
                    // Multiplication binds tighter than &, so the mask applies to the whole
                    // product and clears the top byte. With seed 1 the texel (0, 0) becomes
                    // 0x00030507 and (1, 0), from 38 times the constant, 0x0072BF0A. Neighbouring
                    // pixels differ, so a wrong pitch or a shifted row would show.
                    std::uint32_t v = (x * 37 + y * 101 + seed) * 0x01030507u & 0x00FFFFFFu;
                    // Copies the low bpp bytes of v, 2 for 5-6-5 and 4 otherwise, so that one loop
                    // serves both pixel sizes.
                    std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * bpp, &v, bpp);
                }
        };
        fillLocked(1);
        bb->UnlockRect();
        auto written = opaque(ReadBackBuffer(device.Get()));
        // Locked again before Present and released well after it. The pointer in lr has to go on
        // addressing the back buffer, so for this frame the pixels cannot be handed over and must
        // be copied.
        ASSERT_EQ(bb->LockRect(&lr, nullptr, 0), D3D_OK);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_EQ(platform::d3d9::GetPresentedFrame(device.Get()).pixels, written);
        // Writes through the pointer obtained before Present. The frame already presented must not
        // see these bytes, while the read-back after the unlock must.
        fillLocked(2);
        EXPECT_EQ(platform::d3d9::GetPresentedFrame(device.Get()).pixels, written);
        bb->UnlockRect();
        auto second = opaque(ReadBackBuffer(device.Get()));
        // Makes sure the second pattern really differs; otherwise the comparisons around it would
        // pass without proving anything.
        EXPECT_NE(second, written);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_EQ(platform::d3d9::GetPresentedFrame(device.Get()).pixels, second);
        EXPECT_EQ(hooked, second);
        platform::d3d9::SetPresentHook(nullptr);
    }
}

// A window may keep the frame it was given instead of copying it: a kept frame never changes,
// however many frames come after it, and the device's own frame is the one the hook is given.
TEST(Device, SharedFramesStayAsPresented) {
    auto device = MakeDevice(16, 8);
    // The hook replaces last at each Present, which drops the previous frame unless first or kept
    // also holds it. That leaves some frames free for the device to use again and others not.
    std::shared_ptr<const platform::d3d9::PresentedFrame> last, first;
    bool sameAsHooked = true;
    platform::d3d9::SetPresentHook(
        [&](IDirect3DDevice9* d, const platform::d3d9::PresentedFrame& f) {
            last = platform::d3d9::SharePresentedFrame(d);  // the window keeps the last one
            // Compares addresses, not contents: the shared pointer must lead to the very object
            // the hook received, or keeping it would mean a copy after all.
            sameAsHooked = sameAsHooked && last.get() == &f;
            if (!first) first = last;
        });
    // Nothing has been presented yet, so there is no frame to share and the result is null.
    EXPECT_EQ(platform::d3d9::SharePresentedFrame(device.Get()), nullptr);
    const D3DCOLOR colours[] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0, 0xFFD0E0F0};
    std::shared_ptr<const platform::d3d9::PresentedFrame> kept[5];
    for (int i = 0; i < 5; ++i) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, colours[i], 1.0f, 0);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        // Keeps frames 1 and 3. Frame 0 stays alive through first and frame 4 through last, while
        // frame 2 loses its last outside holder when frame 3 arrives. If its storage is used
        // again, the frames still held must keep their own colours.
        if (i % 2 == 1) kept[i] = last;  // some kept longer
    }
    platform::d3d9::SetPresentHook(nullptr);
    EXPECT_TRUE(sameAsHooked);
    EXPECT_EQ(first->pixels, std::vector<std::uint32_t>(16 * 8, colours[0]));
    for (int i : {1, 3}) EXPECT_EQ(kept[i]->pixels, std::vector<std::uint32_t>(16 * 8, colours[i]));
    EXPECT_EQ(last->pixels, std::vector<std::uint32_t>(16 * 8, colours[4]));
    EXPECT_EQ(last->serial, 5u);
}

// Frames made ahead are opaque black and each handed out once, only at their size; frames not
// taken go with their maker.
TEST(SpareFrames, MadeAheadOnceEachAtTheirSize) {
    // Slightly above the threshold, so that Make really prepares frames. The odd remainder also
    // avoids a size that is a round number.
    const std::size_t pixels = platform::d3d9::SpareFrames::kAheadPixels + 3;
    const std::vector<std::uint32_t> black(pixels, 0xFF000000u);
    platform::d3d9::SpareFrames spare;
    spare.Make(pixels, 2);
    // Asking for the wrong size must give an empty vector and also leave the two prepared frames
    // in place, as the next line takes both.
    EXPECT_TRUE(spare.Take(pixels + 1).empty());
    std::vector<std::uint32_t> first = spare.Take(pixels), second = spare.Take(pixels);
    EXPECT_EQ(first, black);
    EXPECT_EQ(second, black);
    // Two separate buffers, not one handed out twice: frames sharing storage would overwrite each
    // other.
    EXPECT_NE(first.data(), second.data());
    EXPECT_TRUE(spare.Take(pixels).empty());
    const std::size_t small = platform::d3d9::SpareFrames::kAheadPixels - 1;
    spare.Make(small, 1);  // below the size worth a thread: made when needed instead
    EXPECT_TRUE(spare.Take(small).empty());
    spare.Make(pixels, 2);
    // A second Make with another size replaces the stock, much as a Reset to a new size would.
    // Frames of the old size are no longer available afterwards.
    spare.Make(pixels * 2, 1);  // the earlier ones dropped
    EXPECT_TRUE(spare.Take(pixels).empty());
    EXPECT_EQ(spare.Take(pixels * 2), std::vector<std::uint32_t>(pixels * 2, 0xFF000000u));
    spare.Make(pixels, 2);  // left to the destructor
}

// A large swap chain's first presents take pixels made ahead on another thread. Whatever frames
// the window and others keep, and after a Reset to another size: every presented frame is the
// back buffer as drawn, and a kept frame never changes.
TEST(Device, FramesMadeAheadServeTheFirstPresents) {
    // The fixed seed gives the same sequence of colours, rectangles and kept frames in each run,
    // so a failure can be repeated.
    std::mt19937 random(7735);
    auto device = MakeDevice(320, 240);                           // above SpareFrames::kAheadPixels
    std::shared_ptr<const platform::d3d9::PresentedFrame> shown;  // the window's
    platform::d3d9::SetPresentHook([&](IDirect3DDevice9* d, const platform::d3d9::PresentedFrame&) {
        shown = platform::d3d9::SharePresentedFrame(d);
    });
    // Each kept frame is stored together with a copy of the pixels it had when presented, so a
    // later change to the frame cannot alter the expected value too.
    std::vector<std::pair<std::shared_ptr<const platform::d3d9::PresentedFrame>,
                          std::vector<std::uint32_t>>>
        kept;
    const UINT sizes[][2] = {{320, 240}, {400, 300}, {320, 240}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
        // Compares addresses to skip the first entry, whose size the device already has. The third
        // entry has equal numbers but another address, so returning to the first size still goes
        // through Reset.
        if (&size != &sizes[0]) {
            D3DPRESENT_PARAMETERS pp{};
            pp.BackBufferWidth = size[0];
            pp.BackBufferHeight = size[1];
            pp.BackBufferFormat = D3DFMT_X8R8G8B8;
            pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
            pp.hDeviceWindow = FakeWindow();
            pp.Windowed = TRUE;
            pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
            ASSERT_EQ(device->Reset(&pp), D3D_OK);
        }
        for (int i = 0; i < 40; ++i) {
            const D3DCOLOR colour = random() | 0xFF000000u;
            if (random() % 3 == 0) {
                const LONG x = static_cast<LONG>(random() % size[0]);
                const LONG y = static_cast<LONG>(random() % size[1]);
                // Right lies between x + 1 and the width, so the rectangle is never empty and
                // never leaves the buffer. With x = 319 and width 320 the remainder is taken by 1,
                // which is 0, and right becomes 320.
                const RECT r{x, y, x + 1 + static_cast<LONG>(random() % (size[0] - x)),
                             y + 1 + static_cast<LONG>(random() % (size[1] - y))};
                device->Clear(1, &r, D3DCLEAR_TARGET, colour, 1.0f, 0);
            } else {
                device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
            }
            // Read before Present, because a discarding swap chain need not keep the pixels
            // afterwards. A partial clear also builds on whatever the buffer held before, so the
            // expected image cannot be worked out from the colour alone.
            std::vector<std::uint32_t> drawn = ReadBackBuffer(device.Get()).pixels;
            for (auto& p : drawn) p |= 0xFF000000u;
            ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
            ASSERT_TRUE(shown);
            ASSERT_EQ(shown->pixels, drawn) << "present " << i;
            // About one frame in four is kept, and now and then a random one is checked and let
            // go. Frames thus end their lives in mixed order, some of them after a Reset, which a
            // pool that assumes first in, first out would not survive.
            if (random() % 4 == 0) kept.emplace_back(shown, drawn);
            if (!kept.empty() && random() % 5 == 0) {
                const auto at = kept.begin() + static_cast<std::ptrdiff_t>(random() % kept.size());
                EXPECT_EQ(at->first->pixels, at->second);
                kept.erase(at);
            }
        }
    }
    platform::d3d9::SetPresentHook(nullptr);
    for (const auto& [frame, pixels] : kept) EXPECT_EQ(frame->pixels, pixels);
}

// Four threads create, lock and upload textures while the main thread draws. The final pixel check
// shows that the drawing was not disturbed by them.
TEST(Device, ResourcesAreCreatedAndLockedFromWorkerThreads) {
    auto device = MakeDevice(64, 64);
    auto video = MakeTexture(device.Get(), 64, 64, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                             [](UINT, UINT) { return 0xFF336699u; });
    // The workers report through this flag and return, since a fatal gtest assertion would leave
    // just the thread's own function and not the test.
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        // The thread number is captured by value because the loop variable changes and then ends
        // while the thread is running. Everything else is shared by reference and stays alive
        // until the joins.
        workers.emplace_back([&, w] {
            for (int i = 0; i < 20; ++i) {
                ComPtr<IDirect3DTexture9> t;
                if (FAILED(device->CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                 t.Put(), nullptr))) {
                    failed = true;
                    return;
                }
                D3DLOCKED_RECT lr;
                if (FAILED(t->LockRect(0, &lr, nullptr, 0))) {
                    failed = true;
                    return;
                }
                // Fills the first row, 32 texels of 4 bytes. That is enough to write through the
                // pointer, as the uploaded contents are not looked at.
                std::memset(lr.pBits, w, 32 * 4);
                t->UnlockRect(0);
                ComPtr<IDirect3DTexture9> v;
                if (FAILED(device->CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                                 v.Put(), nullptr)) ||
                    FAILED(device->UpdateTexture(t.Get(), v.Get()))) {
                    failed = true;
                    return;
                }
            }
        });
    }
    SetTexturedModulate(device.Get());
    device->SetTexture(0, video.Get());
    for (int frame = 0; frame < 20; ++frame) {
        device->BeginScene();
        TVertex q[4];
        Quad(q, 0, 0, 64, 64, 0, 0, 1, 1);
        DrawQuad(device.Get(), q);
        device->EndScene();
    }
    // Joined before the flag is read and before the device and the flag, which the workers use by
    // reference, go out of scope.
    for (auto& t : workers) t.join();
    EXPECT_FALSE(failed.load());
    device->SetTexture(0, nullptr);
    EXPECT_EQ(ReadBackBuffer(device.Get()).at(10, 10), 0xFF336699u);
}

TEST(Device, SurfaceDeviceContextComesFromTheProvider) {
    auto device = MakeDevice(16, 16);
    ComPtr<IDirect3DSurface9> back;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.Put());
    HDC dc = nullptr;
    EXPECT_EQ(back->GetDC(&dc), D3DERR_INVALIDCALL);  // no GDI layer yet

    // A stand-in for GDI that paints the pixels it is given.
    int released = 0;
    // Any handle other than null will do: the test compares it and passes it back without using it
    // as a device context.
    HDC fake = reinterpret_cast<HDC>(static_cast<std::uintptr_t>(0x77));
    // The first function supplies a device context for the surface's pixels and the second is told
    // when it is given back. Both refer to locals of this test, so the provider is cleared again
    // before they are gone.
    platform::d3d9::SetSurfaceDCProvider({[&](const platform::d3d9::SurfaceDCPixels& p) {
                                              EXPECT_EQ(p.width, 16u);
                                              EXPECT_EQ(p.format, D3DFMT_X8R8G8B8);
                                              for (UINT y = 0; y < p.height; ++y)
                                                  for (UINT x = 0; x < p.width; ++x)
                                                      WriteLE32(static_cast<std::uint8_t*>(p.bits) +
                                                                    y * p.pitch + x * 4,
                                                                0x00FF00FF);
                                              return fake;
                                          },
                                          [&](HDC d) {
                                              EXPECT_EQ(d, fake);
                                              ++released;
                                          }});
    ASSERT_EQ(back->GetDC(&dc), D3D_OK);
    EXPECT_EQ(dc, fake);
    D3DLOCKED_RECT lr;
    // While the context is out, something else may be writing to the pixels, so a lock and a
    // second context are both refused. The surface has one user at a time.
    EXPECT_EQ(back->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);  // not while the DC is out
    HDC second = nullptr;
    EXPECT_EQ(back->GetDC(&second), D3DERR_INVALIDCALL);
    EXPECT_EQ(back->ReleaseDC(dc), D3D_OK);
    EXPECT_EQ(released, 1);
    // The context was given back already, so this second release has nothing to match and must not
    // reach the provider again.
    EXPECT_EQ(back->ReleaseDC(dc), D3DERR_INVALIDCALL);
    platform::d3d9::SetSurfaceDCProvider({});
    // The provider wrote 0x00FF00FF with a zero top byte. The format has no alpha, so reading back
    // gives full alpha, which also proves that the provider was painting the surface's own pixels.
    EXPECT_EQ(ReadBackBuffer(device.Get()).at(3, 3), 0xFFFF00FFu);

    // Dialog boxes over the device need a lockable back buffer, which this device has.
    EXPECT_EQ(device->SetDialogBoxMode(TRUE), D3D_OK);
}

// A texture's version changes with every write (a lock for writing, a device context, a draw
// into it, UpdateTexture) and with nothing that only reads; no two textures share one.
TEST(TextureVersions, EveryWriteAndOnlyAWriteGivesANewVersion) {
    using platform::d3d9::GetTextureVersion;
    auto device = MakeDevice(32, 32);
    // Shifts bind tighter than |, so the texel (2, 3) becomes 0xFF000203.
    auto fill = [](UINT x, UINT y) { return 0xFF000000u | x << 8 | y; };
    ComPtr<IDirect3DTexture9> a =
        MakeTexture(device.Get(), 16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, fill);
    ComPtr<IDirect3DTexture9> b =
        MakeTexture(device.Get(), 16, 16, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, fill);
    EXPECT_EQ(GetTextureVersion(nullptr), platform::d3d9::TextureVersion{});
    // The id alone tells textures apart, while comparing whole versions also tells one state of a
    // texture from the next. That is why some checks below use .id and others the complete value.
    auto version = GetTextureVersion(a.Get());
    EXPECT_NE(version.id, 0u);
    EXPECT_NE(GetTextureVersion(b.Get()).id, version.id);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(a->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    ASSERT_EQ(a->UnlockRect(0), D3D_OK);
    EXPECT_EQ(GetTextureVersion(a.Get()), version) << "a read";
    // Taken just before the copy, so that the change seen afterwards comes from UpdateTexture and
    // not from filling the texture when it was made.
    const auto bBefore = GetTextureVersion(b.Get());
    ASSERT_EQ(device->UpdateTexture(a.Get(), b.Get()), D3D_OK);
    EXPECT_EQ(GetTextureVersion(a.Get()), version) << "the source of a copy";
    EXPECT_NE(GetTextureVersion(b.Get()), bBefore) << "the target of a copy";
    // Four texels are enough: the version covers the whole texture and does not depend on how much
    // of it was locked.
    const RECT small{2, 2, 4, 4};
    ASSERT_EQ(a->LockRect(0, &locked, &small, 0), D3D_OK);
    const auto whileLocked = GetTextureVersion(a.Get());
    EXPECT_NE(whileLocked, version) << "a lock for writing";
    ASSERT_EQ(a->UnlockRect(0), D3D_OK);
    // The version changes at the lock and again at the unlock. A reader that noted the version in
    // between may have seen half-written texels, and without the second change it would take them
    // for the finished ones.
    EXPECT_NE(GetTextureVersion(a.Get()), whileLocked) << "written until the unlock";
}
