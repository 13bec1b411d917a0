/*
 * Applies the device states behind the blend policies and provides one shared functor object per
 * kind for choosing at run time. The policies check the device for null before they call the
 * setters here, which use it unchecked.
 */
#include "graphics/blend_func.h"

#include "core/report.h"

namespace GsBlendFunc {

namespace {
CBlendFunc<Normal> g_normal;
CBlendFunc<Add> g_add;
CBlendFunc<Sub> g_sub;
CBlendFunc<Multi> g_multi;
CBlendFunc<AlphaKey> g_alphaKey;
}  // namespace

// The index is the blend kind, so the order is fixed, and a caller must test for null before using
// an entry. Negative cannot be added as it stands, because CBlendFunc needs the NT functions it
// lacks.
IBlendFuncBase* const kSpriteBlendTable[10] = {&g_normal, &g_add,      &g_sub,  &g_multi, nullptr,
                                               nullptr,   &g_alphaKey, nullptr, nullptr,  nullptr};

HRESULT CheckDevice(IDirect3DDevice9* device) {
    if (device != nullptr) return S_OK;
    Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return E_INVALIDARG;
}

void SetBlendRenderStates(IDirect3DDevice9* device, DWORD enable, DWORD src, DWORD dst, DWORD op,
                          DWORD alphaRef) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, enable);
    device->SetRenderState(D3DRS_SRCBLEND, src);
    device->SetRenderState(D3DRS_DESTBLEND, dst);
    device->SetRenderState(D3DRS_BLENDOP, op);
    // The alpha test stays on even when blending is off: a reference of 1 drops only fully
    // transparent pixels, while 128 keeps alpha 128 to 255.
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAREF, alphaRef);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
}

void SetStageStates(IDirect3DDevice9* device, DWORD stage, DWORD colorOp, DWORD colorArg1,
                    DWORD colorArg2, DWORD alphaOp, DWORD alphaArg1, DWORD alphaArg2) {
    device->SetTextureStageState(stage, D3DTSS_COLOROP, colorOp);
    device->SetTextureStageState(stage, D3DTSS_COLORARG1, colorArg1);
    device->SetTextureStageState(stage, D3DTSS_COLORARG2, colorArg2);
    device->SetTextureStageState(stage, D3DTSS_ALPHAOP, alphaOp);
    device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, alphaArg1);
    device->SetTextureStageState(stage, D3DTSS_ALPHAARG2, alphaArg2);
}

void Negative::ApplyRenderState(IDirect3DDevice9* device) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAREF, 1);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
}

void Negative::ApplyTextureStageState(IDirect3DDevice9* device, DWORD stage, DWORD colorArg2,
                                      DWORD alphaArg2) {
    // Colour is diffuse minus colorArg2. With the white vertex colour from GetColor and the
    // texture as argument, a texel channel of 200 becomes 255 - 200 = 55; alpha is still
    // multiplied.
    SetStageStates(device, stage, D3DTOP_SUBTRACT, D3DTA_DIFFUSE, colorArg2, D3DTOP_MODULATE,
                   D3DTA_DIFFUSE, alphaArg2);
}

}  // namespace GsBlendFunc
