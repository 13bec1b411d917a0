/*
 * Holds the device's default state and the state blocks that save and restore it. SetDefaultState
 * fills a whole DeviceState, and TransformSlot maps transform types to the compact indices of its
 * matrix array. A StateBlock keeps its own DeviceState, copied from the device when it is
 * constructed and again by Capture; Apply hands that copy back to the device. With the copy go the
 * block's id and the contents value the device returned for it, which the device receives again on
 * Apply.
 */
#include <atomic>
#include <bit>
#include <cstring>

#include "platform/d3d9/device.h"

namespace platform::d3d9 {
namespace {

// Incremented before use, so the first block gets id 1 and 0 is never given until the counter
// wraps. Being atomic, it gives distinct ids without a lock.
std::atomic<std::uint64_t> g_stateBlockIds{0};

// Render states are DWORDs, and those that hold a float keep its bit pattern: 1.0f is stored as
// 0x3F800000, not as 1.
DWORD FloatBits(float f) {
    return std::bit_cast<DWORD>(f);
}

D3DMATRIX Identity() {
    D3DMATRIX m;
    std::memset(&m, 0, sizeof(m));
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

}  // namespace

// Slots: view 0, projection 1, texture matrices 2 to 9, the first four world matrices 10 to 13.
// D3DTS_TEXTURE3 gives 5 and D3DTS_WORLDMATRIX(2) gives 12. Other types give -1, which must be
// checked before the result is used as an index. A change to this order changes what each entry of
// DeviceState::transforms means.
int TransformSlot(D3DTRANSFORMSTATETYPE type) {
    DWORD t = type;
    if (t == D3DTS_VIEW) return 0;
    if (t == D3DTS_PROJECTION) return 1;
    if (t >= D3DTS_TEXTURE0 && t <= D3DTS_TEXTURE7) return 2 + static_cast<int>(t - D3DTS_TEXTURE0);
    if (t >= D3DTS_WORLDMATRIX(0) && t <= D3DTS_WORLDMATRIX(3))
        return 10 + static_cast<int>(t - D3DTS_WORLDMATRIX(0));
    return -1;
}

// Overwrites every kind of state: render, sampler and stage states, bindings, transforms,
// constants, material and lights. It marks nothing in StateChanges, so code that tracks a state
// reset here has to report the replacement itself, as with StateChanges::All.
void SetDefaultState(DeviceState* s, bool autoDepth, UINT width, UINT height) {
    auto& rs = s->renderStates;
    // Entries not named below stay 0, and nothing from the previous state survives in them.
    rs.fill(0);
    // The depth test starts enabled only when the device has an automatic depth buffer.
    rs[D3DRS_ZENABLE] = autoDepth ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_ALPHATESTENABLE] = FALSE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAREF] = 0;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGCOLOR] = 0;
    rs[D3DRS_FOGTABLEMODE] = D3DFOG_NONE;
    rs[D3DRS_FOGSTART] = FloatBits(0.0f);
    rs[D3DRS_FOGEND] = FloatBits(1.0f);
    rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
    rs[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = 0xFFFFFFFF;
    rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_CLIPPING] = TRUE;
    // Lighting starts on although no light is set or enabled below.
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_FOGVERTEXMODE] = D3DFOG_NONE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
    rs[D3DRS_POINTSIZE_MIN] = FloatBits(1.0f);
    rs[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
    rs[D3DRS_POINTSCALE_B] = FloatBits(0.0f);
    rs[D3DRS_POINTSCALE_C] = FloatBits(0.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    rs[D3DRS_PATCHEDGESTYLE] = D3DPATCHEDGE_DISCRETE;
    rs[D3DRS_DEBUGMONITORTOKEN] = 0;
    rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_TWEENFACTOR] = FloatBits(0.0f);
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_POSITIONDEGREE] = D3DDEGREE_CUBIC;
    rs[D3DRS_NORMALDEGREE] = D3DDEGREE_LINEAR;
    rs[D3DRS_MINTESSELLATIONLEVEL] = FloatBits(1.0f);
    rs[D3DRS_MAXTESSELLATIONLEVEL] = FloatBits(1.0f);
    rs[D3DRS_ADAPTIVETESS_Z] = FloatBits(1.0f);
    rs[D3DRS_CCW_STENCILFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILZFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_COLORWRITEENABLE1] = 0xF;
    rs[D3DRS_COLORWRITEENABLE2] = 0xF;
    rs[D3DRS_COLORWRITEENABLE3] = 0xF;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;

    for (auto& sampler : s->samplerStates) {
        // The sampler states not listed, such as the mip bias and the border colour, are 0.
        sampler.fill(0);
        sampler[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
        sampler[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
        sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        sampler[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        sampler[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        sampler[D3DSAMP_MAXANISOTROPY] = 1;
    }
    for (UINT i = 0; i < kStageCount; ++i) {
        auto& st = s->stageStates[i];
        st.fill(0);
        // Only stage 0 works: it multiplies the texture by the current colour, which in the first
        // stage is the diffuse colour, and takes alpha from the texture alone. The later stages
        // are disabled.
        st[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        st[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        st[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        st[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        st[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        st[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage reads the coordinate set of its own number.
        st[D3DTSS_TEXCOORDINDEX] = i;
        st[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
        st[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        st[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        st[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    for (auto& t : s->textures) t.Reset();
    s->pixelShader.Reset();
    s->fvf = 0;
    // The viewport covers the whole width by height area, with depth from 0 to 1.
    s->viewport = {0, 0, width, height, 0.0f, 1.0f};
    for (auto& m : s->transforms) m = Identity();
    for (auto& c : s->psConstants) c = {0, 0, 0, 0};
    s->material = {};
    s->lights = {};
    s->lightSet.fill(false);
    s->lightEnabled.fill(FALSE);
    s->stream.Reset();
    s->streamOffset = s->streamStride = 0;
    s->indices.Reset();
}

// Takes no lock, unlike Capture and Apply. The count raised here is lowered by the destructor, so
// shared_->stateBlocks tells how many blocks exist.
StateBlock::StateBlock(SharedPtr shared, Device* device)
    : shared_(std::move(shared)), id_(++g_stateBlockIds) {
    ++shared_->stateBlocks;
    contents_ = device->CopyStateTo(&state_, id_);
}

StateBlock::~StateBlock() {
    --shared_->stateBlocks;
}

// Clears the output before refusing, so a caller that ignores the result finds null there.
HRESULT StateBlock::QueryInterface(REFIID, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT StateBlock::GetDevice(IDirect3DDevice9** device) {
    return GetDeviceOf(shared_, device);
}

// The device is checked and used under one lock. Without a device the call fails and the earlier
// copy stays. Otherwise state_ and contents_ are renewed together, because Apply passes them as a
// pair.
HRESULT StateBlock::Capture() {
    DeviceLock lock(shared_->mutex);
    if (!shared_->device) return D3DERR_INVALIDCALL;
    contents_ = shared_->device->CopyStateTo(&state_, id_);
    return D3D_OK;
}

// Leaves the block itself unchanged, so it can be applied repeatedly.
HRESULT StateBlock::Apply() {
    DeviceLock lock(shared_->mutex);
    if (!shared_->device) return D3DERR_INVALIDCALL;
    shared_->device->ApplyState(state_, id_, contents_);
    return D3D_OK;
}

}  // namespace platform::d3d9
