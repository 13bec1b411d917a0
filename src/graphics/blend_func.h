// The blend kinds on the fixed-function pipeline: for each kind the render states that combine
// the drawn pixel with the screen, the texture-stage states that combine the texture with the
// vertex colour, and the vertex colour made from the caller's colour and alpha, once for
// textured and once for untextured drawing. As policy classes with static functions (called
// directly by the drawing routines) and as functor objects behind IBlendFuncBase (for code that
// picks the kind at run time).
#pragma once

#include "platform/d3d9/d3d9.h"

namespace GsBlendFunc {

HRESULT CheckDevice(IDirect3DDevice9* device);  // E_INVALIDARG with "error" for null
void SetBlendRenderStates(IDirect3DDevice9* device, DWORD enable, DWORD src, DWORD dst, DWORD op,
                          DWORD alphaRef);
void SetStageStates(IDirect3DDevice9* device, DWORD stage, DWORD colorOp, DWORD colorArg1,
                    DWORD colorArg2, DWORD alphaOp, DWORD alphaArg1, DWORD alphaArg2);

inline DWORD PackArgb(DWORD a, DWORD r, DWORD g, DWORD b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// The textured stage recipe of every policy but Negative, and the untextured one.
inline HRESULT ModulateStage(IDirect3DDevice9* device, DWORD stage) {
    HRESULT hr = CheckDevice(device);
    if (FAILED(hr)) return hr;
    SetStageStates(device, stage, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE,
                   D3DTA_TEXTURE, D3DTA_DIFFUSE);
    return S_OK;
}
inline HRESULT DiffuseStage(IDirect3DDevice9* device, DWORD stage) {
    HRESULT hr = CheckDevice(device);
    if (FAILED(hr)) return hr;
    SetStageStates(device, stage, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT,
                   D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
    return S_OK;
}

template <DWORD kEnable, DWORD kSrc, DWORD kDst, DWORD kOp>
struct BlendPolicy {
    static HRESULT SetRenderState(IDirect3DDevice9* device, BYTE) {
        HRESULT hr = CheckDevice(device);
        if (FAILED(hr)) return hr;
        SetBlendRenderStates(device, kEnable, kSrc, kDst, kOp, 1);
        return S_OK;
    }
    static HRESULT SetTextureStageState(IDirect3DDevice9* device, DWORD stage) {
        return ModulateStage(device, stage);
    }
    static HRESULT GetColor(DWORD* out, BYTE r, BYTE g, BYTE b, WORD alpha) {
        *out = PackArgb(alpha & 0xFF, r, g, b);
        return S_OK;
    }
    static HRESULT SetRenderStateNT(IDirect3DDevice9* device, BYTE alpha) {
        return SetRenderState(device, alpha);
    }
    static HRESULT SetTextureStageStateNT(IDirect3DDevice9* device, DWORD stage) {
        return DiffuseStage(device, stage);
    }
    static HRESULT GetColorNT(DWORD* out, BYTE r, BYTE g, BYTE b, WORD alpha) {
        return GetColor(out, r, g, b, alpha);
    }
};

struct Normal : BlendPolicy<TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD> {};
struct Add : BlendPolicy<TRUE, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD> {};
struct Sub : BlendPolicy<TRUE, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT> {};

struct Multi : BlendPolicy<TRUE, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD> {
    // Alpha fades the multiplication toward white (no change).
    static HRESULT GetColor(DWORD* out, BYTE r, BYTE g, BYTE b, WORD alpha) {
        const DWORD inv = static_cast<BYTE>(~alpha);
        auto fade = [inv](DWORD c) { return c + ((255 - c) * inv) / 255; };
        *out = 0xFF000000u | (fade(r) << 16) | (fade(g) << 8) | fade(b);
        return S_OK;
    }
    static HRESULT GetColorNT(DWORD* out, BYTE r, BYTE g, BYTE b, WORD alpha) {
        return GetColor(out, r, g, b, alpha);
    }
};

struct AlphaKey : BlendPolicy<FALSE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD> {
    // The alpha is the alpha-test reference; blending is off.
    static HRESULT SetRenderState(IDirect3DDevice9* device, BYTE alpha) {
        HRESULT hr = CheckDevice(device);
        if (FAILED(hr)) return hr;
        SetBlendRenderStates(device, FALSE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD,
                             alpha);
        return S_OK;
    }
    static HRESULT SetRenderStateNT(IDirect3DDevice9* device, BYTE alpha) {
        return SetRenderState(device, alpha);
    }
    static HRESULT GetColor(DWORD* out, BYTE r, BYTE g, BYTE b, WORD) {
        *out = PackArgb(0xFF, r, g, b);
        return S_OK;
    }
    static HRESULT GetColorNT(DWORD* out, BYTE r, BYTE g, BYTE b, WORD alpha) {
        return GetColor(out, r, g, b, alpha);
    }
};

struct Negative {
    static void ApplyRenderState(IDirect3DDevice9* device);
    static void ApplyTextureStageState(IDirect3DDevice9* device, DWORD stage, DWORD colorArg2,
                                       DWORD alphaArg2);
    static HRESULT SetRenderState(IDirect3DDevice9* device, BYTE) {
        HRESULT hr = CheckDevice(device);
        if (FAILED(hr)) return hr;
        ApplyRenderState(device);
        return S_OK;
    }
    static HRESULT SetTextureStageState(IDirect3DDevice9* device, DWORD stage) {
        HRESULT hr = CheckDevice(device);
        if (FAILED(hr)) return hr;
        ApplyTextureStageState(device, stage, D3DTA_TEXTURE, D3DTA_TEXTURE);
        return S_OK;
    }
    static HRESULT GetColor(DWORD* out, BYTE, BYTE, BYTE, WORD alpha) {
        *out = (static_cast<DWORD>(alpha & 0xFF) << 24) | 0xFFFFFFu;
        return S_OK;
    }
};

class IBlendFuncBase {
public:
    virtual HRESULT SetRenderState(IDirect3DDevice9* device, BYTE alpha) = 0;
    virtual HRESULT SetTextureStageState(IDirect3DDevice9* device, DWORD stage) = 0;
    virtual HRESULT GetColor(DWORD* out, BYTE r, BYTE g, BYTE b, WORD alpha) = 0;
    virtual HRESULT SetRenderStateNT(IDirect3DDevice9* device, BYTE alpha) = 0;
    virtual HRESULT SetTextureStageStateNT(IDirect3DDevice9* device, DWORD stage) = 0;
    virtual HRESULT GetColorNT(DWORD* out, BYTE r, BYTE g, BYTE b, WORD alpha) = 0;

protected:
    ~IBlendFuncBase() = default;  // process-wide objects, never deleted through the interface
};

template <class P>
class CBlendFunc final : public IBlendFuncBase {
public:
    HRESULT SetRenderState(IDirect3DDevice9* device, BYTE alpha) override {
        return P::SetRenderState(device, alpha);
    }
    HRESULT SetTextureStageState(IDirect3DDevice9* device, DWORD stage) override {
        return P::SetTextureStageState(device, stage);
    }
    HRESULT GetColor(DWORD* out, BYTE r, BYTE g, BYTE b, WORD alpha) override {
        return P::GetColor(out, r, g, b, alpha);
    }
    HRESULT SetRenderStateNT(IDirect3DDevice9* device, BYTE alpha) override {
        return P::SetRenderStateNT(device, alpha);
    }
    HRESULT SetTextureStageStateNT(IDirect3DDevice9* device, DWORD stage) override {
        return P::SetTextureStageStateNT(device, stage);
    }
    HRESULT GetColorNT(DWORD* out, BYTE r, BYTE g, BYTE b, WORD alpha) override {
        return P::GetColorNT(out, r, g, b, alpha);
    }
};

// The sprite blend table: Normal, Add, Sub, Multi at 0..3, AlphaKey at 6, the rest null.
extern IBlendFuncBase* const kSpriteBlendTable[10];

}  // namespace GsBlendFunc
