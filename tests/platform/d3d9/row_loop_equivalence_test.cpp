// The rasteriser's specialised loops against its general per-pixel path: textured quads of every
// kind the 2D code draws (1:1 copies, the virtual screen stretched vertically, scaled sprites,
// stretched window-frame slices, glyph batches) and random ones around them, drawn both ways onto
// the same random target bytes, must leave the same bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "d3d9_test_support.h"
#include "platform/d3d9/headless.h"
#include "platform/d3d9/raster/row_loops_avx2.h"
#include "platform/d3d9/raster/row_loops_avx512.h"

using namespace d3d9test;

namespace {

enum Blend { kOff, kNormal, kAdd, kSub, kMulti, kOneOne };
// kSelectAlphaOff .. kModulateAlphaFactor leave the texture's alpha out: alpha off (the diffuse
// alpha), or the texture factor's alpha alone; kFactorColourTextureAlpha takes only the
// texture's alpha, under the texture factor's colour (labels and glyphs in one colour);
// kTintTowardFactor blends the texture's colour toward the factor's by its alpha under the
// factor's alpha (the sprites' dark mode); kDiffuse leaves the texture out (one colour).
enum Stage {
    kModulate,
    kSelect,
    kColourSelectAlphaModulate,
    kFactor,
    kSelectAlphaOff,
    kModulateAlphaOff,
    kModulateAlphaFactor,
    kFactorColourTextureAlpha,
    kTintTowardFactor,
    // No texture read: the diffuse colour as it is (selected, or the stage off), and times the
    // texture factor.
    kDiffuse,
    kStageOff,
    kDiffuseTimesFactor
};

struct QuadDesc {
    float x, y, w, h;      // screen rectangle, pixel edges at x - 0.5 ...
    float u0, v0, u1, v1;  // texture coordinates of its corners
    DWORD color;
    float turn = 0.0f;      // radians about the rectangle's centre
    DWORD corners[3] = {};  // colours of corners 1-3 when `shaded` (corner 0: color)
    bool shaded = false;
};

struct Case {
    D3DFORMAT target = D3DFMT_X8R8G8B8;
    UINT width = 96, height = 72;
    D3DFORMAT texFormat = D3DFMT_A8R8G8B8;
    UINT texW = 64, texH = 32;
    DWORD filter = D3DTEXF_LINEAR;
    DWORD address = D3DTADDRESS_CLAMP;
    Blend blend = kNormal;
    Stage stage = kModulate;
    bool alphaTest = false;
    DWORD alphaFunc = D3DCMP_GREATEREQUAL, alphaRef = 0;
    bool viewport = false;
    D3DVIEWPORT9 vp{};
    bool asList = false;  // all quads in one triangle list, else one strip each
    // Before drawing, the random bytes are cleared to 0x80406080 by Clear, or by writing the
    // cleared pixels through a lock.
    enum Clear { kNoClear, kClear, kClearByLock } clear = kNoClear;
    DWORD writeMask = 0xF;
    std::uint64_t seed = 1;
    std::vector<QuadDesc> quads;
    std::vector<TVertex> triangles;  // a list drawn after the quads
    bool opaqueTexels = false;       // every texel's alpha 255
    // Columns [plainLeft, plainRight) one translucent colour (a window skin's middle), but for
    // the texel (oddColumn, oddRow).
    UINT plainLeft = 0, plainRight = 0;
    UINT oddColumn = ~0u, oddRow = 0;
    // Glyph-page texels (see GlyphTexel). With a change: the quads drawn, the texture written
    // again whole with the same texels, the quads drawn, then `change` rewritten with the
    // glyph texels of another seed (and one coloured texel at (oddColumn, oddRow) when
    // `colouredChange`), the quads drawn once more.
    bool glyphTexels = false;
    RECT change{};
    bool colouredChange = false;
};

// Texels: random colours; alpha in patches of 0, 255 and anything, as sprites have.
std::uint32_t Texel(std::uint64_t seed, UINT x, UINT y) {
    std::uint32_t v = Mix(seed, x, y);
    std::uint32_t patch = Mix(seed + 7, x / 5, y / 3) % 3;
    std::uint32_t a = patch == 0 ? 0 : patch == 1 ? 255 : v >> 24;
    return (a << 24) | (v & 0x00FFFFFF);
}

// Texels of a glyph page: white, their alpha in strokes; clear ones (white or all zero) between,
// whole groups of eight and whole rows of them clear.
std::uint32_t GlyphTexel(std::uint64_t seed, UINT x, UINT y) {
    const std::uint32_t v = Mix(seed, x, y);
    const std::uint32_t clear = (v & 1) ? 0x00FFFFFFu : 0u;
    if (y % 7 == 3 || Mix(seed + 3, x / 8, y) % 3 == 0) return clear;
    const std::uint32_t a = v % 5 == 0 ? 0 : v % 7 == 0 ? 255 : v >> 24;
    return a == 0 ? clear : (a << 24 | 0x00FFFFFFu);
}

void SetStates(IDirect3DDevice9* d, const Case& c) {
    SetTexturedModulate(d);
    switch (c.stage) {
        case kModulate:
            break;
        case kSelect:
            d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            break;
        case kColourSelectAlphaModulate:
            d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            break;
        case kFactor:
            d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
            d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
            d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xA0C08040);
            break;
        case kSelectAlphaOff:
            d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
            break;
        case kModulateAlphaOff:
            d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
            break;
        case kModulateAlphaFactor:
            d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
            d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
            d->SetRenderState(D3DRS_TEXTUREFACTOR, 0x90C08040);
            break;
        case kFactorColourTextureAlpha:
            d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
            d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            d->SetRenderState(D3DRS_TEXTUREFACTOR, 0x70E0A030);
            break;
        case kTintTowardFactor:
            d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA);
            d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
            d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
            d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xC8305070);
            break;
        case kDiffuse:
            d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
            d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
            break;
        case kStageOff:
            d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
            d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
            break;
        case kDiffuseTimesFactor:
            d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
            d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
            d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
            d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
            d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xA0C08040);
            break;
    }
    switch (c.blend) {
        case kOff:
            SetBlend(d, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD);
            break;
        case kNormal:
            SetBlend(d, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
            break;
        case kAdd:
            SetBlend(d, true, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD);
            break;
        case kSub:
            SetBlend(d, true, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT);
            break;
        case kMulti:
            SetBlend(d, true, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD);
            break;
        case kOneOne:
            SetBlend(d, true, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD);
            break;
    }
    d->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaTest);
    d->SetRenderState(D3DRS_ALPHAFUNC, c.alphaFunc);
    d->SetRenderState(D3DRS_ALPHAREF, c.alphaRef);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
    if (c.viewport) d->SetViewport(&c.vp);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, c.writeMask);
}

// The back buffer's bytes after drawing the case onto random bytes (unused alpha bytes of
// X8R8G8B8 included), with the specialised loops on or off.
std::vector<std::uint32_t> Render(const Case& c, bool fast) {
    platform::d3d9::SetFastPathsEnabled(fast);
    auto device = MakeDevice(c.width, c.height, false, c.target);
    std::vector<std::uint32_t> out;
    if (!device) return out;
    ComPtr<IDirect3DSurface9> bb;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, bb.Put());
    D3DLOCKED_RECT lr;
    if (FAILED(bb->LockRect(&lr, nullptr, 0))) return out;
    for (UINT y = 0; y < c.height; ++y)
        for (UINT x = 0; x < c.width; ++x)
            static_cast<std::uint32_t*>(lr.pBits)[y * lr.Pitch / 4 + x] = Mix(c.seed + 99, x, y);
    if (c.clear == Case::kClearByLock) {
        std::uint32_t cleared = c.target == D3DFMT_X8R8G8B8 ? 0xFF406080u : 0x80406080u;
        for (UINT y = 0; y < c.height; ++y)
            for (UINT x = 0; x < c.width; ++x)
                static_cast<std::uint32_t*>(lr.pBits)[y * lr.Pitch / 4 + x] = cleared;
    }
    bb->UnlockRect();
    if (c.clear == Case::kClear) device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80406080, 1.0f, 0);
    auto texture = MakeTexture(
        device.Get(), c.texW, c.texH, c.texFormat, D3DPOOL_DEFAULT, [&](UINT x, UINT y) {
            if (x >= c.plainLeft && x < c.plainRight)
                return x == c.oddColumn && y == c.oddRow ? 0x40FF2010u : 0xC0182840u;
            if (c.glyphTexels) return GlyphTexel(c.seed, x, y);
            return Texel(c.seed, x, y) | (c.opaqueTexels ? 0xFF000000u : 0u);
        });
    const bool change = c.change.right > c.change.left;
    ComPtr<IDirect3DTexture9> source;
    if (change)
        source = MakeTexture(device.Get(), c.texW, c.texH, c.texFormat, D3DPOOL_SYSTEMMEM,
                             [&](UINT x, UINT y) { return GlyphTexel(c.seed, x, y); });
    device->BeginScene();
    SetStates(device.Get(), c);
    device->SetTexture(0, texture.Get());
    device->SetFVF(kTVertexFvf);
    for (int pass = 0; pass < (change ? 3 : 1); ++pass) {
        if (pass == 1) device->UpdateTexture(source.Get(), texture.Get());
        if (pass == 2) {
            D3DLOCKED_RECT locked;
            source->LockRect(0, &locked, &c.change, 0);
            for (LONG y = c.change.top; y < c.change.bottom; ++y)
                for (LONG x = c.change.left; x < c.change.right; ++x) {
                    const auto ux = static_cast<UINT>(x), uy = static_cast<UINT>(y);
                    std::uint32_t texel = GlyphTexel(c.seed + 5, ux, uy);
                    if (c.colouredChange && ux == c.oddColumn && uy == c.oddRow)
                        texel = 0x80FF2010u;
                    std::memcpy(static_cast<std::uint8_t*>(locked.pBits) +
                                    (y - c.change.top) * locked.Pitch + (x - c.change.left) * 4,
                                &texel, 4);
                }
            source->UnlockRect(0);
            device->UpdateTexture(source.Get(), texture.Get());
        }
        std::vector<TVertex> list;
        for (const QuadDesc& q : c.quads) {
            TVertex v[4];
            Quad(v, q.x, q.y, q.w, q.h, q.u0, q.v0, q.u1, q.v1, q.color);
            if (q.turn != 0.0f) {
                const float cx = q.x + q.w / 2, cy = q.y + q.h / 2;
                const float cs = std::cos(q.turn), sn = std::sin(q.turn);
                for (TVertex& t : v) {
                    const float dx = t.x - cx, dy = t.y - cy;
                    t.x = cx + dx * cs - dy * sn;
                    t.y = cy + dx * sn + dy * cs;
                }
            }
            if (q.shaded)
                for (int i = 1; i < 4; ++i) v[i].color = q.corners[i - 1];
            if (c.asList) {
                // (a, b, c) and (c, b, d), as the sprite batches give them.
                for (int i : {0, 1, 2, 2, 1, 3}) list.push_back(v[i]);
            } else {
                device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TVertex));
            }
        }
        if (!list.empty())
            device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(list.size() / 3),
                                    list.data(), sizeof(TVertex));
    }
    if (!c.triangles.empty())
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(c.triangles.size() / 3),
                                c.triangles.data(), sizeof(TVertex));
    device->EndScene();
    platform::d3d9::SetFastPathsEnabled(true);
    if (FAILED(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY))) return out;
    for (UINT y = 0; y < c.height; ++y)
        for (UINT x = 0; x < c.width; ++x)
            out.push_back(static_cast<std::uint32_t*>(lr.pBits)[y * lr.Pitch / 4 + x]);
    bb->UnlockRect();
    return out;
}

// A quad showing texels [sx, sx + sw) x [sy, sy + sh) at (x, y), scaled by (kx, ky).
QuadDesc Placed(const Case& c, float x, float y, float sx, float sy, float sw, float sh, float kx,
                float ky, DWORD color = 0xFFFFFFFF) {
    return {
        x,    y, sw * kx, sh * ky, sx / c.texW, sy / c.texH, (sx + sw) / c.texW, (sy + sh) / c.texH,
        color};
}

// The specialised loops (their AVX-512, AVX2 and SSE2 forms, as far as the processor has them)
// against the per-pixel row loop.
::testing::AssertionResult SameBothWays(const Case& c, const char* what) {
    auto general = Render(c, false);
    enum RowLoops { kAvx512, kAvx2, kSse2 };
    for (RowLoops loops : {kAvx512, kAvx2, kSse2}) {
        if (loops == kAvx512 && !platform::d3d9::HaveAvx512()) continue;
        platform::d3d9::SetAvx512RowLoopsEnabled(loops == kAvx512);
        platform::d3d9::SetAvx2RowLoopsEnabled(loops != kSse2);
        auto fast = Render(c, true);
        platform::d3d9::SetAvx2RowLoopsEnabled(true);
        platform::d3d9::SetAvx512RowLoopsEnabled(true);
        const char* form = loops == kAvx512 ? ", AVX-512" : loops == kAvx2 ? ", AVX2" : ", SSE2";
        if (fast.empty() || fast.size() != general.size())
            return ::testing::AssertionFailure() << what << ": drawing failed";
        for (std::size_t i = 0; i < fast.size(); ++i) {
            if (fast[i] != general[i]) {
                char values[64];
                std::snprintf(values, sizeof(values), "%08X specialised, %08X general", fast[i],
                              general[i]);
                return ::testing::AssertionFailure()
                       << what << " (seed " << c.seed << form << "): pixel (" << i % c.width << ", "
                       << i / c.width << ") is " << values;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// The draws of a frame of the 2D code, at the sizes and positions that make the specialised
// loops' special cases: exact 1:1, exact vertical stretch, sprite scale, slices, clipping.
TEST(RowLoopEquivalence, DrawsOfThe2DCodeMatchTheGeneralPath) {
    struct Row {
        const char* what;
        D3DFORMAT target, texFormat;
        UINT texW, texH;
        DWORD filter;
        Blend blend;
        Stage stage;
        float x, y, sx, sy, sw, sh, kx, ky;
        DWORD color;
        bool viewport;
    } rows[] = {
        // The virtual screen into the back buffer: across 1:1, down 576 -> 768 (and back).
        {"screen 4:3 linear", D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 96, 54, D3DTEXF_LINEAR, kOff,
         kSelect, 0, 0, 0, 0, 96, 54, 1, 768.0f / 576.0f, 0xFFFFFFFF, false},
        {"screen 4:3 point", D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 96, 54, D3DTEXF_POINT, kOff, kSelect,
         0, 0, 0, 0, 96, 54, 1, 768.0f / 576.0f, 0xFFFFFFFF, false},
        {"screen squeezed", D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 96, 72, D3DTEXF_LINEAR, kOff, kSelect,
         0, 3, 0, 0, 96, 72, 1, 576.0f / 768.0f, 0xFFFFFFFF, false},
        {"screen letterboxed", D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 96, 40, D3DTEXF_LINEAR, kOff,
         kSelect, 0, 7, 0, 0, 96, 40, 1, 1.4f, 0xFFFFFFFF, false},
        {"screen shifted past both edges", D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 128, 54,
         D3DTEXF_LINEAR, kOff, kSelect, -13, -9, 0, 0, 128, 54, 1, 768.0f / 576.0f, 0xFFFFFFFF,
         false},
        {"screen clipped by the viewport", D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 96, 54, D3DTEXF_LINEAR,
         kOff, kSelect, 0, 0, 0, 0, 96, 54, 1, 768.0f / 576.0f, 0xFFFFFFFF, true},
        {"stretch onto an A8R8G8B8 target, blended", D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 96, 54,
         D3DTEXF_LINEAR, kNormal, kModulate, 0, 0, 0, 0, 96, 54, 1, 768.0f / 576.0f, 0xC0FF8040,
         false},
        // Stand-ups: scaled down, blended, partly off the target.
        {"stand-up 0.62", D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 64, 128, D3DTEXF_LINEAR, kNormal,
         kModulate, 11, 5, 0, 0, 60, 90, 0.62f, 0.62f, 0xFFFFFFFF, false},
        {"stand-up 0.62 below the edge", D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 64, 128, D3DTEXF_LINEAR,
         kNormal, kModulate, 50, 20, 0, 0, 60, 90, 0.62f, 0.62f, 0xFFFFFFFF, false},
        {"stand-up 0.62 in a viewport", D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 64, 128, D3DTEXF_LINEAR,
         kNormal, kModulate, 3, 2, 0, 0, 60, 90, 0.62f, 0.62f, 0x80FFFFFF, true},
        {"stand-up faded, tinted", D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 64, 128, D3DTEXF_LINEAR,
         kNormal, kModulate, 20, 1, 0, 0, 60, 90, 0.62f, 0.62f, 0x90FF8020, false},
        {"stand-up added", D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 64, 128, D3DTEXF_LINEAR, kAdd,
         kModulate, 20, 1, 0, 0, 60, 90, 0.62f, 0.62f, 0xFFFFFFFF, false},
        {"stand-up point", D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 64, 128, D3DTEXF_POINT, kNormal,
         kModulate, 20, 1, 0, 0, 60, 90, 0.62f, 0.62f, 0xFFFFFFFF, false},
        // Window-frame slices: a corner 1:1, an edge stretched one way, the middle both.
        {"slice corner", D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 64, 64, D3DTEXF_LINEAR, kNormal,
         kModulate, 9, 9, 0, 0, 8, 8, 1, 1, 0xC8FFFFFF, false},
        {"slice edge", D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 64, 64, D3DTEXF_LINEAR, kNormal, kModulate,
         17, 9, 8, 0, 48, 8, 1.625f, 1, 0xC8FFFFFF, false},
        {"slice side", D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 64, 64, D3DTEXF_LINEAR, kNormal, kModulate,
         9, 17, 0, 8, 8, 48, 1, 0.875f, 0xC8FFFFFF, false},
        {"slice middle", D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 64, 64, D3DTEXF_LINEAR, kNormal,
         kModulate, 17, 17, 8, 8, 48, 48, 1.625f, 0.875f, 0xC8FFFFFF, false},
        {"slice middle, large", D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 64, 64, D3DTEXF_LINEAR, kNormal,
         kModulate, 1, 30, 8, 8, 48, 48, 19.33f, 0.5f, 0xC8FFFFFF, false},
        // A background 1:1 and one a texel off.
        {"background", D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 128, 128, D3DTEXF_LINEAR, kNormal,
         kModulate, 0, 0, 0, 0, 96, 72, 1, 1, 0xFFFFFFFF, false},
        {"background offset", D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 128, 128, D3DTEXF_LINEAR, kNormal,
         kModulate, -3, -1, 5, 7, 100, 80, 1, 1, 0xFFFFFFFF, false},
        // A picture drawn with the texture's alpha off: opaque, then at half the diffuse alpha.
        {"picture, alpha off", D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 128, 128, D3DTEXF_LINEAR, kNormal,
         kSelectAlphaOff, 0, 0, 0, 0, 96, 72, 1, 1, 0xFFFFFFFF, false},
        {"picture, alpha off, half", D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 128, 128, D3DTEXF_LINEAR,
         kNormal, kModulateAlphaOff, -2, 0, 0, 3, 100, 72, 1, 1, 0x80FFC0FF, false},
    };
    for (const Row& r : rows) {
        Case c;
        c.target = r.target;
        c.texFormat = r.texFormat;
        c.texW = r.texW;
        c.texH = r.texH;
        c.filter = r.filter;
        c.blend = r.blend;
        c.stage = r.stage;
        c.viewport = r.viewport;
        c.vp = {5, 4, 70, 51, 0.0f, 1.0f};
        c.seed = 17;
        c.quads.push_back(Placed(c, r.x, r.y, r.sx, r.sy, r.sw, r.sh, r.kx, r.ky, r.color));
        EXPECT_TRUE(SameBothWays(c, r.what));
    }

    // Alpha test at its ends: nothing passes, only opaque pixels pass, all but transparent ones
    // (by "greater" and by "not equal").
    const std::pair<DWORD, DWORD> tests[] = {{D3DCMP_GREATER, 255},      {D3DCMP_NEVER, 0},
                                             {D3DCMP_GREATEREQUAL, 255}, {D3DCMP_GREATER, 0},
                                             {D3DCMP_GREATEREQUAL, 0},   {D3DCMP_NOTEQUAL, 0},
                                             {D3DCMP_NOTEQUAL, 1}};
    for (auto [func, ref] : tests) {
        for (float scale : {1.0f, 0.62f}) {
            Case c;
            c.texW = c.texH = 128;
            c.alphaTest = true;
            c.alphaFunc = func;
            c.alphaRef = ref;
            c.quads.push_back(Placed(c, 2, 1, 3, 5, 90, 70, scale, scale));
            EXPECT_TRUE(SameBothWays(c, "alpha test")) << func << " " << ref << " " << scale;
        }
    }

    // A glyph batch: 24 small quads in one list, 1:1 and a few half a pixel off.
    Case glyphs;
    glyphs.texW = glyphs.texH = 64;
    glyphs.stage = kModulate;
    glyphs.asList = true;
    for (int g = 0; g < 24; ++g) {
        float x = 3.0f + (g % 8) * 11 + (g == 5 ? 0.5f : 0.0f), y = 2.0f + (g / 8) * 23;
        glyphs.quads.push_back(
            Placed(glyphs, x, y, (g % 6) * 10.0f, (g / 6) * 12.0f, 10, 12, 1, 1, 0xF0F0F0F0));
    }
    EXPECT_TRUE(SameBothWays(glyphs, "glyph batch"));
}

// Texel rows of one colour drawn 1:1 (a window edge's tiles along it): rows of two groups of
// eight, with loose pixels, and shorter than a group; the one other texel first, last, or in the
// second group of the row; both filters, the blends of the frames and both targets.
TEST(RowLoopEquivalence, OneTexelRowsDrawnOneToOneMatchTheGeneralPath) {
    struct Row {
        const char* what;
        float sx, sw;
        UINT oddColumn;
        Blend blend;
        Stage stage;
        DWORD color, filter;
        D3DFORMAT target;
    } rows[] = {
        {"two groups, faded", 8, 16, ~0u, kNormal, kModulate, 0xC8FFFFFF, D3DTEXF_LINEAR,
         D3DFMT_X8R8G8B8},
        {"loose pixels, point", 9, 13, ~0u, kNormal, kModulate, 0xFFFFFFFF, D3DTEXF_POINT,
         D3DFMT_X8R8G8B8},
        {"under a group, A8R8G8B8", 10, 5, ~0u, kNormal, kModulate, 0xC8FFFFFF, D3DTEXF_LINEAR,
         D3DFMT_A8R8G8B8},
        {"other texel first", 8, 16, 8, kNormal, kModulate, 0xC8FFFFFF, D3DTEXF_LINEAR,
         D3DFMT_X8R8G8B8},
        {"other texel last of loose pixels", 8, 13, 20, kNormal, kModulate, 0xFFFFFFFF,
         D3DTEXF_POINT, D3DFMT_A8R8G8B8},
        {"other texel in the second group", 8, 16, 19, kNormal, kModulate, 0xC8FFFFFF,
         D3DTEXF_LINEAR, D3DFMT_X8R8G8B8},
        {"add", 8, 16, ~0u, kAdd, kModulate, 0xFFFFFFFF, D3DTEXF_LINEAR, D3DFMT_X8R8G8B8},
        {"subtract, loose pixels", 9, 11, ~0u, kSub, kModulate, 0xC0FFFFFF, D3DTEXF_POINT,
         D3DFMT_X8R8G8B8},
        {"copied", 8, 16, ~0u, kOff, kSelect, 0xFFFFFFFF, D3DTEXF_LINEAR, D3DFMT_X8R8G8B8},
        {"opaque", 8, 13, ~0u, kNormal, kSelectAlphaOff, 0xFFFFFFFF, D3DTEXF_POINT,
         D3DFMT_A8R8G8B8},
    };
    for (const Row& r : rows) {
        Case c;
        c.target = r.target;
        c.filter = r.filter;
        c.blend = r.blend;
        c.stage = r.stage;
        c.plainLeft = 8;
        c.plainRight = 24;
        c.oddColumn = r.oddColumn;
        c.oddRow = 6;
        c.alphaTest = r.blend == kNormal;
        c.alphaRef = 0x30;
        // Tiles side by side, as an edge repeats them; the odd texel's row is read by both.
        for (float x : {3.0f, 3.0f + r.sw, 50.0f})
            c.quads.push_back(Placed(c, x, 5, r.sx, 2, r.sw, 8, 1, 1, r.color));
        EXPECT_TRUE(SameBothWays(c, r.what));
    }
}

// Layers of one picture over one another: opaque texels (an X8R8G8B8 texture, or A8R8G8B8 with
// every alpha 255) at a faded alpha, scaled by a few hundredths up and down about a centre as
// a zoom blur draws them, by less and more than a texel a pixel, white or tinted, blended
// normally, added and subtracted, with the alpha test at the layer's alpha.
// Point-sampled slices stretched from a plain area (a window's middle), alone, with the texels
// beside it, and with one other texel at the first or last column the slice reads.
TEST(RowLoopEquivalence, StretchedPlainAreasMatchTheGeneralPath) {
    struct Row {
        const char* what;
        float sx, sw, w;  // w: the slice's width on screen
        UINT oddColumn;
        Blend blend;
        Stage stage;
        DWORD color;
    } rows[] = {
        {"plain, normal", 8, 16, 80, ~0u, kNormal, kModulate, 0xFFFFFFFF},
        {"plain, faded and tinted, loose pixels", 8, 16, 77, ~0u, kNormal, kModulate, 0x80C0A0FF},
        {"plain, faded below the alpha test", 8, 16, 80, ~0u, kNormal, kModulate, 0x20FFFFFF},
        {"plain, opaque", 8, 16, 83, ~0u, kNormal, kSelectAlphaOff, 0xFFFFFFFF},
        {"plain, add", 8, 16, 80, ~0u, kAdd, kModulate, 0xFFFFFFFF},
        {"plain, subtract, loose pixels", 8, 16, 74, ~0u, kSub, kModulate, 0xC0FFFFFF},
        {"plain, copied", 8, 16, 80, ~0u, kOff, kSelect, 0xFFFFFFFF},
        {"plain with its neighbours", 6, 20, 80, ~0u, kNormal, kModulate, 0xFFFFFFFF},
        {"other texel first", 8, 16, 80, 8, kNormal, kModulate, 0xFFFFFFFF},
        {"other texel last", 8, 16, 80, 23, kNormal, kModulate, 0xE0FFFFFF},
        {"other texel last, add", 8, 16, 80, 23, kAdd, kModulate, 0xFFFFFFFF},
    };
    for (const Row& r : rows) {
        Case c;
        c.filter = D3DTEXF_POINT;
        c.blend = r.blend;
        c.stage = r.stage;
        c.plainLeft = 8;
        c.plainRight = 24;
        c.oddColumn = r.oddColumn;
        c.oddRow = 6;
        // Five and six times: every texel column and row read by several pixels.
        c.alphaTest = true;  // "at least 0x30"
        c.alphaRef = 0x30;
        c.quads = {Placed(c, 4, 4, r.sx, 4, r.sw, 8, r.w / r.sw, 6, r.color)};
        EXPECT_TRUE(SameBothWays(c, r.what));
    }
}

TEST(RowLoopEquivalence, FadedOpaqueLayersMatchTheGeneralPath) {
    struct Row {
        const char* what;
        D3DFORMAT texFormat;
        DWORD filter;
        Blend blend;
        DWORD color;
        bool alphaTest;
    } rows[] = {
        {"zoom layers", D3DFMT_X8R8G8B8, D3DTEXF_LINEAR, kNormal, 0x8BFFFFFF, false},
        {"zoom layers, tinted", D3DFMT_X8R8G8B8, D3DTEXF_LINEAR, kNormal, 0x8BFF8040, false},
        {"zoom layers, all alpha 255", D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, kNormal, 0x30FFFFFF, false},
        {"zoom layers, alpha test", D3DFMT_X8R8G8B8, D3DTEXF_LINEAR, kNormal, 0x8BFFFFFF, true},
        {"zoom layers, invisible", D3DFMT_X8R8G8B8, D3DTEXF_LINEAR, kNormal, 0x00FFFFFF, false},
        {"point layers", D3DFMT_A8R8G8B8, D3DTEXF_POINT, kNormal, 0x80FFFFFF, false},
        {"point layers added", D3DFMT_A8R8G8B8, D3DTEXF_POINT, kAdd, 0x40FFFFFF, false},
        {"point layers added, tinted", D3DFMT_A8R8G8B8, D3DTEXF_POINT, kAdd, 0x40C0FF80, true},
        {"layers subtracted", D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, kSub, 0x60FFFFFF, false},
        {"point layers subtracted", D3DFMT_X8R8G8B8, D3DTEXF_POINT, kSub, 0x60FFFFFF, false},
        {"point layers, alpha test", D3DFMT_X8R8G8B8, D3DTEXF_POINT, kNormal, 0x8BFFFFFF, true},
        {"point layers, tinted", D3DFMT_X8R8G8B8, D3DTEXF_POINT, kNormal, 0x8B80FF40, false},
    };
    const float scales[] = {0.99f, 1.01f, 0.97f, 1.03f, 0.96f, 1.06f, 0.5f, 2.0f, 1.0f};
    for (const Row& r : rows) {
        for (DWORD target : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}) {
            Case c;
            c.target = static_cast<D3DFORMAT>(target);
            c.width = 160;
            c.height = 90;
            c.texFormat = r.texFormat;
            c.texW = 256;
            c.texH = 128;
            c.filter = r.filter;
            c.blend = r.blend;
            c.alphaTest = r.alphaTest;
            c.alphaRef = 0x8B;
            c.asList = true;
            c.seed = 23;
            // The texels' alpha: all 255 (X8R8G8B8 reads them so anyway).
            c.stage = kModulate;
            c.opaqueTexels = true;
            const float cx = 80.3f, cy = 45.0f;
            for (float k : scales)
                c.quads.push_back({cx - cx * k, cy - cy * k, 160 * k, 90 * k, 0.0f, 0.0f,
                                   160.0f / 256, 90.0f / 128, r.color});
            EXPECT_TRUE(SameBothWays(c, r.what)) << "target " << target;
        }
    }
}

// Glyph pages (white texels, their alpha in strokes, clear groups and rows between) drawn 1:1 in
// one colour, the text's draws: groups of eight cut at the quads' and the texture's row ends,
// runs narrower than a group, quads clipped by the target and the viewport, faded and coloured
// text, the alpha test, and the page written again after it was drawn (in part, and with a texel
// that is not white).
TEST(RowLoopEquivalence, GlyphPagesMatchTheGeneralPath) {
    struct Row {
        const char* what;
        UINT texW;
        DWORD color;
        bool alphaTest;
        bool viewport;
        RECT change;
        bool coloured;
    } rows[] = {
        {"white text", 64, 0xFFFFFFFF, false, false, {}, false},
        {"light text, alpha test", 64, 0xFFF0F0F0, true, false, {}, false},
        {"coloured text, row ends", 61, 0xFF2040C0, false, false, {}, false},
        {"faded text, alpha test", 61, 0x80FFFFFF, true, false, {}, false},
        {"faded coloured text, viewport", 64, 0x60C08040, false, true, {}, false},
        {"white text, viewport, alpha test", 61, 0xFFFFFFFF, true, true, {}, false},
        {"page written in part", 64, 0xFFF0F0F0, true, false, {5, 3, 37, 19}, false},
        {"page written in part, row ends", 61, 0xFFFFFFFF, false, false, {40, 0, 61, 30}, false},
        {"page written with a coloured texel", 64, 0xFFF0F0F0, false, false, {8, 8, 24, 16}, true},
    };
    for (const Row& r : rows) {
        for (DWORD target : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}) {
            Case c;
            c.target = static_cast<D3DFORMAT>(target);
            c.width = 120;
            c.height = 64;
            c.texW = r.texW;
            c.texH = 32;
            c.filter = D3DTEXF_POINT;
            c.blend = kNormal;
            c.alphaTest = r.alphaTest;
            c.alphaRef = 1;
            c.viewport = r.viewport;
            c.vp = {3, 2, 109, 57, 0.0f, 1.0f};
            c.asList = true;
            c.seed = 41;
            c.glyphTexels = true;
            c.change = r.change;
            c.colouredChange = r.coloured;
            c.oddColumn = 13;
            c.oddRow = 9;
            // Runs of glyphs at odd places, one reaching each edge of the target, one the
            // texture's last column.
            const float w = static_cast<float>(r.texW);
            c.quads.push_back(Placed(c, 0, 0, 0, 0, w, 32, 1, 1, r.color));
            c.quads.push_back(Placed(c, 37, 5, 3, 1, 45, 23, 1, 1, r.color));
            c.quads.push_back(Placed(c, -5, 40, 7, 4, 30, 24, 1, 1, r.color));
            c.quads.push_back(Placed(c, 101, 30, w - 27, 2, 27, 30, 1, 1, r.color));
            c.quads.push_back(Placed(c, 60, 35, 11, 0, 9, 32, 1, 1, r.color));
            // Runs narrower than a group of eight.
            c.quads.push_back(Placed(c, 88, 6, 17, 5, 5, 22, 1, 1, r.color));
            c.quads.push_back(Placed(c, 20, 44, w - 3, 9, 3, 18, 1, 1, r.color));
            EXPECT_TRUE(SameBothWays(c, r.what)) << "target " << target;
        }
    }
}

// Random quads around those cases: scale factors from exactly 1 to large, fractional and odd
// positions, clipping at the target and viewport edges, both filters, every blend kind of the
// sprite code and one general blend, alpha test, wrapping and clamping, both texture formats.
TEST(RowLoopEquivalence, RandomQuadsMatchTheGeneralPath) {
    Rng rng{0x2545F4914F6CDD1Dull};
    const float scales[] = {1.0f, 1.0f, 768.0f / 576.0f, 576.0f / 768.0f, 0.62f, 0.5f,
                            2.0f, 2.5f, 1.625f,          19.33f,          0.31f};
    const float offsets[] = {0.0f, 0.0f, 0.5f, 0.25f, 0.37f, 0.75f};
    const Blend blends[] = {kOff, kNormal, kNormal, kAdd, kSub, kMulti, kOneOne};
    const Stage stages[] = {kModulate,
                            kModulate,
                            kSelect,
                            kColourSelectAlphaModulate,
                            kFactor,
                            kSelectAlphaOff,
                            kModulateAlphaOff,
                            kModulateAlphaFactor,
                            kFactorColourTextureAlpha,
                            kTintTowardFactor};
    const DWORD colors[] = {0xFFFFFFFF, 0xFFFFFFFF, 0xC8FFFFFF, 0x80FF8040, 0x00FFFFFF};
    const UINT sizes[] = {16, 17, 32, 64, 96};
    const auto before = platform::d3d9::GetDrawPathCounts();
    for (int n = 0; n < 300; ++n) {
        Case c;
        c.seed = static_cast<std::uint64_t>(n) + 1000;
        c.target = rng.Next() % 3 ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8;
        c.width = static_cast<UINT>(rng.In(24, 80));
        c.height = static_cast<UINT>(rng.In(16, 60));
        c.texFormat = rng.Next() % 3 ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        c.texW = rng.Pick(sizes);
        c.texH = rng.Pick(sizes);
        c.filter = rng.Next() % 4 ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        c.address = rng.Next() % 3 ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP;
        c.blend = rng.Pick(blends);
        c.stage = rng.Pick(stages);
        c.alphaTest = rng.Next() % 4 == 0;
        c.alphaFunc = rng.Next() % 2 ? D3DCMP_GREATEREQUAL : D3DCMP_GREATER;
        c.alphaRef = rng.Next() % 256;
        c.viewport = rng.Next() % 4 == 0;
        c.vp.X = static_cast<DWORD>(rng.In(0, 7));
        c.vp.Y = static_cast<DWORD>(rng.In(0, 5));
        c.vp.Width = c.width - c.vp.X - static_cast<DWORD>(rng.In(0, 7));
        c.vp.Height = c.height - c.vp.Y - static_cast<DWORD>(rng.In(0, 5));
        c.vp.MaxZ = 1.0f;
        c.asList = rng.Next() % 2 == 0;
        int quads = rng.In(1, 3);
        for (int q = 0; q < quads; ++q) {
            // Texel rectangle, sometimes starting between texels or reaching past the edge.
            float sx = static_cast<float>(rng.In(0, static_cast<int>(c.texW) - 1));
            float sy = static_cast<float>(rng.In(0, static_cast<int>(c.texH) - 1));
            if (rng.Next() % 5 == 0) sx += rng.Pick(offsets);
            if (rng.Next() % 5 == 0) sy += rng.Pick(offsets);
            float sw = static_cast<float>(rng.In(1, static_cast<int>(c.texW) + 4));
            float sh = static_cast<float>(rng.In(1, static_cast<int>(c.texH) + 4));
            float kx = rng.Pick(scales), ky = rng.Pick(scales);
            if (rng.Next() % 4 == 0) ky = kx;  // uniform, as sprites
            float x = static_cast<float>(rng.In(-12, static_cast<int>(c.width) - 4));
            float y = static_cast<float>(rng.In(-12, static_cast<int>(c.height) - 4));
            if (rng.Next() % 3 == 0) x += rng.Pick(offsets);
            if (rng.Next() % 3 == 0) y += rng.Pick(offsets);
            c.quads.push_back(Placed(c, x, y, sx, sy, sw, sh, kx, ky, rng.Pick(colors)));
        }
        ASSERT_TRUE(SameBothWays(c, "random quads")) << "case " << n;
    }
    // Most of them took a specialised loop.
    const auto after = platform::d3d9::GetDrawPathCounts();
    EXPECT_GT(after.fast - before.fast, 300u);
}

// Turned and non-uniformly scaled quads, with colours and alpha that vary across them: point and
// bilinear, wrap and clamp, every blend kind, alpha test and the texture stage forms. These take
// the vector rows of the affine path, which must leave the per-pixel row loop's bytes.
TEST(RowLoopEquivalence, TurnedShadedQuadsMatchTheGeneralPath) {
    Rng rng{0x9E3779B97F4A7C15ull};
    const float scales[] = {1.0f, 0.62f, 0.5f, 1.3f, 2.0f, 3.7f};
    const float turns[] = {0.0f, 0.2618f, -0.2618f, 0.7854f, 1.5708f, 2.9f, 0.013f};
    const Blend blends[] = {kOff, kNormal, kNormal, kAdd, kSub, kMulti, kOneOne};
    const Stage stages[] = {kModulate,
                            kModulate,
                            kSelect,
                            kColourSelectAlphaModulate,
                            kFactor,
                            kSelectAlphaOff,
                            kModulateAlphaOff,
                            kModulateAlphaFactor,
                            kFactorColourTextureAlpha,
                            kTintTowardFactor};
    const UINT sizes[] = {16, 17, 32, 64};
    const auto before = platform::d3d9::GetDrawPathCounts();
    for (int n = 0; n < 160; ++n) {
        Case c;
        c.seed = static_cast<std::uint64_t>(n) + 5000;
        c.target = rng.Next() % 3 ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8;
        c.width = static_cast<UINT>(rng.In(32, 90));
        c.height = static_cast<UINT>(rng.In(24, 70));
        c.texFormat = rng.Next() % 3 ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        c.texW = rng.Pick(sizes);
        c.texH = rng.Pick(sizes);
        c.filter = rng.Next() % 3 ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        c.address = rng.Next() % 2 ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP;
        c.blend = rng.Pick(blends);
        c.stage = rng.Pick(stages);
        c.alphaTest = rng.Next() % 4 == 0;
        c.alphaFunc = rng.Next() % 2 ? D3DCMP_GREATEREQUAL : D3DCMP_GREATER;
        c.alphaRef = rng.Next() % 256;
        c.viewport = rng.Next() % 4 == 0;
        c.vp.X = static_cast<DWORD>(rng.In(0, 7));
        c.vp.Y = static_cast<DWORD>(rng.In(0, 5));
        c.vp.Width = c.width - c.vp.X - static_cast<DWORD>(rng.In(0, 7));
        c.vp.Height = c.height - c.vp.Y - static_cast<DWORD>(rng.In(0, 5));
        c.vp.MaxZ = 1.0f;
        c.asList = rng.Next() % 2 == 0;
        const int quads = rng.In(1, 3);
        for (int q = 0; q < quads; ++q) {
            const float sx = static_cast<float>(rng.In(-4, static_cast<int>(c.texW) - 1));
            const float sy = static_cast<float>(rng.In(-4, static_cast<int>(c.texH) - 1));
            const float sw = static_cast<float>(rng.In(1, static_cast<int>(c.texW) + 8));
            const float sh = static_cast<float>(rng.In(1, static_cast<int>(c.texH) + 8));
            const float x = static_cast<float>(rng.In(-16, static_cast<int>(c.width) - 4)) + 0.37f;
            const float y = static_cast<float>(rng.In(-16, static_cast<int>(c.height) - 4));
            QuadDesc desc = Placed(c, x, y, sx, sy, sw, sh, rng.Pick(scales), rng.Pick(scales),
                                   Mix(c.seed, 1, static_cast<UINT>(q)));
            desc.turn = rng.Pick(turns);
            // Half of them shaded (colours and alpha per corner), the rest one colour.
            desc.shaded = rng.Next() % 2 == 0;
            for (int i = 0; i < 3; ++i)
                desc.corners[i] = Mix(c.seed, 2 + static_cast<UINT>(i), static_cast<UINT>(q));
            if (rng.Next() % 3 == 0) desc.color |= 0xFF000000u;
            c.quads.push_back(desc);
        }
        ASSERT_TRUE(SameBothWays(c, "turned quads")) << "case " << n;
    }
    const auto after = platform::d3d9::GetDrawPathCounts();
    EXPECT_GT(after.fast - before.fast, 300u);
}

// Untextured triangles whose colour and alpha vary across them, as focus lines and the strokes
// of a star are drawn: thin slivers from far off and wide ones, clipped, positions far outside
// the target, every blend kind and the alpha test, the stage passing the diffuse colour on (or
// off), and one that does not.
// Untextured slivers from a point beyond the edge (scaled by `reach`) to a short base inside, and
// wide triangles, with colours that vary across them. oneColour: the three corners of a
// triangle share their colour channels and differ in alpha alone (focus lines, glows).
Case ShadedSlivers(Rng& rng, std::uint64_t seed, bool oneColour) {
    const Blend blends[] = {kOff, kNormal, kNormal, kAdd, kSub, kMulti, kOneOne};
    const Stage stages[] = {kDiffuse, kDiffuse, kStageOff, kDiffuseTimesFactor};
    const float reaches[] = {1.0f, 1.0f, 3.0f, 40.0f, 100000.0f};
    Case c;
    c.seed = seed;
    c.target = rng.Chance(70) ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8;
    c.width = static_cast<UINT>(rng.In(40, 120));
    c.height = static_cast<UINT>(rng.In(30, 80));
    c.blend = rng.Pick(blends);
    c.stage = rng.Pick(stages);
    c.alphaTest = rng.Chance(25);
    c.alphaRef = rng.Next() % 256;
    c.viewport = rng.Chance(20);
    c.vp = {3, 2, c.width - 9, c.height - 5, 0.0f, 1.0f};
    const int count = rng.In(1, 12);
    for (int t = 0; t < count; ++t) {
        const float reach = rng.Pick(reaches);
        const float bx = static_cast<float>(rng.In(0, static_cast<int>(c.width))) + 0.37f;
        const float by = static_cast<float>(rng.In(0, static_cast<int>(c.height)));
        const float width = static_cast<float>(rng.In(1, 30)) * (rng.Chance(30) ? 0.5f : 1.0f);
        const float tx = bx + static_cast<float>(rng.In(-60, 60)) * reach;
        const float ty = by + static_cast<float>(rng.In(-60, 60)) * reach;
        const float pts[3][2] = {{tx, ty}, {bx, by}, {bx + width, by + width / 2}};
        for (int i = 0; i < 3; ++i) {
            TVertex v{};
            v.x = pts[i][0];
            v.y = pts[i][1];
            v.rhw = 1.0f;
            v.color = Mix(c.seed, static_cast<UINT>(t), static_cast<UINT>(i));
            if (oneColour)
                v.color =
                    (v.color & 0xFF000000u) | (Mix(c.seed, static_cast<UINT>(t), 9) & 0x00FFFFFFu);
            // The base of a focus line is clear, its start not; channels at their ends
            // (stepped a little past them between the vertices).
            if (i != 1 && rng.Chance(50)) v.color &= 0x00FFFFFFu;
            if (rng.Chance(20)) v.color |= oneColour ? 0xFF000000u : 0xFFFF00FFu;
            c.triangles.push_back(v);
        }
    }
    return c;
}

TEST(RowLoopEquivalence, ShadedUntexturedTrianglesMatchTheGeneralPath) {
    Rng rng{0x6A09E667F3BCC909ull};
    const auto before = platform::d3d9::GetDrawPathCounts();
    for (int n = 0; n < 80; ++n) {
        const Case c = ShadedSlivers(rng, static_cast<std::uint64_t>(n) + 7000, false);
        ASSERT_TRUE(SameBothWays(c, "shaded triangles")) << "case " << n;
    }
    const auto after = platform::d3d9::GetDrawPathCounts();
    EXPECT_GT(after.fast - before.fast, 200u);
}

TEST(RowLoopEquivalence, OneColourFadingTrianglesMatchTheGeneralPath) {
    Rng rng{0x3C6EF372FE94F82Bull};
    for (int n = 0; n < 60; ++n) {
        const Case c = ShadedSlivers(rng, static_cast<std::uint64_t>(n) + 7500, true);
        ASSERT_TRUE(SameBothWays(c, "one-colour triangles")) << "case " << n;
    }
}

// A triangle with two edges on one side, the corner between them on a pixel row, a step of a
// snapped position below or above one, or between rows, the two edges at very different slopes:
// on the rows next to the corner a pixel lies inside one edge and beyond the other's line drawn
// on past the corner, so the rows must be bounded by the right edge up to the corner and the
// other from it. Both sides, shaded (the colour stepped) and textured (turned texels).
TEST(RowLoopEquivalence, TrianglesTurningAtTheirMiddleCornerMatchTheGeneralPath) {
    const float below[] = {0.0f, 1.0f / 256, 0.25f, 0.5f, 255.0f / 256, -1.0f / 256};
    const float columns[] = {40.0f, 40.5f, 40.37f};
    int n = 0;
    for (bool textured : {false, true})
        for (bool mirrored : {false, true})
            for (float dy : below)
                for (float cx : columns) {
                    Case c;
                    c.seed = static_cast<std::uint64_t>(++n) + 11000;
                    c.width = 56;
                    c.height = 40;
                    c.stage = textured ? kModulate : kDiffuse;
                    const float corners[3][2] = {{10.0f, 2.0f}, {cx, 10.0f + dy}, {12.0f, 30.0f}};
                    const DWORD colours[3] = {0xFF2040C0u, 0x80FFFF00u, 0x20104080u};
                    for (int i = 0; i < 3; ++i) {
                        TVertex v{};
                        v.x =
                            mirrored ? static_cast<float>(c.width) - corners[i][0] : corners[i][0];
                        v.y = corners[i][1];
                        v.rhw = 1.0f;
                        v.color = textured ? 0xFFFFFFFFu : colours[i];
                        v.u = (v.x * 0.9f + v.y * 0.3f) / static_cast<float>(c.texW);
                        v.v = (v.y * 0.8f - v.x * 0.2f) / static_cast<float>(c.texH);
                        c.triangles.push_back(v);
                    }
                    ASSERT_TRUE(SameBothWays(c, "turning triangle"))
                        << (textured ? "textured" : "shaded") << (mirrored ? ", mirrored" : "")
                        << ", corner (" << cx << ", " << 10.0f + dy << ")";
                }
}

// A distorted grid of small triangles over the target, as the wave effects draw: corners moved
// by whole, half and odd fractions of a pixel (edges through pixel centres and the half-step
// rounding of the texture positions), texture coordinates of the undistorted grid moved by
// `shift` texture sizes, one colour or one per corner.
Case DistortedGrid(Rng& rng, std::uint64_t seed, float shift) {
    const Blend blends[] = {kOff, kNormal, kAdd, kSub, kMulti};
    const Stage stages[] = {kModulate, kSelect, kFactor, kModulateAlphaOff};
    const float jitters[] = {0.0f, 0.5f, -0.5f, 0.25f, 1.5f, 0.37f, -2.75f};
    const UINT sizes[] = {16, 32, 64};
    Case c;
    c.seed = seed;
    c.target = rng.Chance(70) ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8;
    c.width = static_cast<UINT>(rng.In(40, 100));
    c.height = static_cast<UINT>(rng.In(30, 80));
    c.texFormat = rng.Chance(70) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    c.texW = rng.Pick(sizes);
    c.texH = rng.Pick(sizes);
    c.filter = rng.Chance(50) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    c.address = rng.Chance(50) ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP;
    c.blend = rng.Pick(blends);
    c.stage = rng.Pick(stages);
    c.alphaTest = rng.Chance(20);
    c.alphaRef = rng.Next() % 256;
    const int cols = rng.In(2, 12), rows = rng.In(2, 9);
    const bool shaded = rng.Chance(30);
    const DWORD color = rng.Chance(60) ? 0xFFFFFFFFu : Mix(c.seed, 3, 4);
    // Texels per pixel of the undistorted grid.
    const float k = rng.Chance(50) ? 1.0f : static_cast<float>(rng.In(3, 30)) / 10.0f;
    auto corner = [&](int i, int j) {
        const float x0 =
            static_cast<float>(i) * static_cast<float>(c.width) / static_cast<float>(cols);
        const float y0 =
            static_cast<float>(j) * static_cast<float>(c.height) / static_cast<float>(rows);
        TVertex v{};
        v.x = x0 + rng.Pick(jitters);
        v.y = y0 + rng.Pick(jitters);
        v.rhw = 1.0f;
        v.color = shaded ? Mix(c.seed, static_cast<UINT>(i), static_cast<UINT>(j)) : color;
        v.u = (x0 * k + 0.5f) / static_cast<float>(c.texW) + shift;
        v.v = (y0 * k) / static_cast<float>(c.texH) - shift / 2;
        return v;
    };
    std::vector<TVertex> grid;
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= cols; ++i) grid.push_back(corner(i, j));
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            const TVertex& a = grid[j * (cols + 1) + i];
            const TVertex& b = grid[j * (cols + 1) + i + 1];
            const TVertex& d = grid[(j + 1) * (cols + 1) + i];
            const TVertex& e = grid[(j + 1) * (cols + 1) + i + 1];
            for (const TVertex* v : {&a, &b, &d, &d, &b, &e}) c.triangles.push_back(*v);
        }
    return c;
}

// Every row of every triangle of such grids, through the vector rows or not, must leave the
// general path's bytes.
TEST(RowLoopEquivalence, DistortedTriangleGridsMatchTheGeneralPath) {
    Rng rng{0xD1B54A32D192ED03ull};
    for (int n = 0; n < 60; ++n) {
        const Case c = DistortedGrid(rng, static_cast<std::uint64_t>(n) + 9000, 0.0f);
        ASSERT_TRUE(SameBothWays(c, "distorted grid")) << "case " << n;
    }
}

// The same far from the texture: wrapped back or clamped to its edge, with positions within the
// range the row loop steps in 32 bits and beyond it.
TEST(RowLoopEquivalence, GridsFarFromTheTextureMatchTheGeneralPath) {
    Rng rng{0x8CB92BA72F3D8DD7ull};
    const float shifts[] = {3.0f, -7.0f, 1000.0f, -2000.0f, 40000.0f, 600000.0f, -600000.0f};
    int n = 0;
    for (float shift : shifts)
        for (DWORD address : {D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP})
            for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
                Case c = DistortedGrid(rng, static_cast<std::uint64_t>(++n) + 9500, shift);
                c.address = address;
                c.filter = filter;
                ASSERT_TRUE(SameBothWays(c, "far grid")) << "shift " << shift;
            }
}

// A Clear of the whole target may wait for the next draw, which drops it when it writes every
// pixel without reading any: the pixels must be those of a target cleared at once, whatever the
// draw (covering or not, blended, alpha-tested, masked, in a smaller viewport).
TEST(RowLoopEquivalence, ClearThenDrawGivesTheClearedTargetsPixels) {
    struct Row {
        const char* what;
        D3DFORMAT target;
        float x, y, w, h;
        Blend blend;
        bool alphaTest;
        DWORD writeMask;
        bool viewport;
    } rows[] = {
        {"covering, opaque", D3DFMT_X8R8G8B8, 0, 0, 96, 72, kOff, false, 0xF, false},
        {"covering, A8R8G8B8 target", D3DFMT_A8R8G8B8, 0, 0, 96, 72, kOff, false, 0xF, false},
        {"covering with room", D3DFMT_X8R8G8B8, -3, -2, 100, 80, kOff, false, 0xF, false},
        {"one column short", D3DFMT_X8R8G8B8, 0, 0, 95, 72, kOff, false, 0xF, false},
        {"one row short", D3DFMT_X8R8G8B8, 0, 1, 96, 71, kOff, false, 0xF, false},
        {"half a pixel short", D3DFMT_X8R8G8B8, 0.5f, 0, 95.5f, 72, kOff, false, 0xF, false},
        {"blended", D3DFMT_X8R8G8B8, 0, 0, 96, 72, kNormal, false, 0xF, false},
        {"general blend", D3DFMT_A8R8G8B8, 0, 0, 96, 72, kOneOne, false, 0xF, false},
        {"alpha-tested", D3DFMT_X8R8G8B8, 0, 0, 96, 72, kOff, true, 0xF, false},
        {"colour write mask", D3DFMT_A8R8G8B8, 0, 0, 96, 72, kOff, false, 0x7, false},
        {"smaller viewport", D3DFMT_X8R8G8B8, 0, 0, 96, 72, kOff, false, 0xF, true},
    };
    for (const Row& r : rows) {
        Case c;
        c.target = r.target;
        c.texW = 128;
        c.texH = 128;
        c.blend = r.blend;
        c.stage = kSelect;
        c.alphaTest = r.alphaTest;
        c.alphaRef = 128;
        c.writeMask = r.writeMask;
        c.viewport = r.viewport;
        c.vp = {5, 4, 70, 51, 0.0f, 1.0f};
        c.quads.push_back({r.x, r.y, r.w, r.h, 0.0f, 0.0f, r.w / 128, r.h / 128, 0xFFFFFFFF});
        c.clear = Case::kClear;
        EXPECT_TRUE(SameBothWays(c, r.what));
        auto cleared = Render(c, true);
        c.clear = Case::kClearByLock;
        EXPECT_EQ(cleared, Render(c, true)) << r.what;
    }
}

// A quad of one colour over the whole target, nothing blended, is kept as a fill until the
// pixels are needed: a later draw over part of it, and the read-back, must find the pixels the
// general path writes (the colour's alpha on A8R8G8B8, 0xFF on X8R8G8B8).
TEST(RowLoopEquivalence, OneColourOverTheWholeTargetGivesTheDrawnPixels) {
    struct Row {
        const char* what;
        D3DFORMAT target;
        float x, y, w, h;
        DWORD alphaRef;  // 0: no alpha test (the colour's alpha is 0x50)
        DWORD second;    // the colour of a smaller quad drawn over it; 0: none
        Case::Clear clear;
    } rows[] = {
        {"alone", D3DFMT_X8R8G8B8, 0, 0, 96, 72, 0, 0, Case::kNoClear},
        {"alone, A8R8G8B8 target", D3DFMT_A8R8G8B8, 0, 0, 96, 72, 0, 0, Case::kNoClear},
        {"over a clear", D3DFMT_X8R8G8B8, -3, -2, 100, 80, 0, 0, Case::kClear},
        {"then a smaller quad", D3DFMT_X8R8G8B8, 0, 0, 96, 72, 0, 0x40C02010, Case::kNoClear},
        {"then a smaller quad, A8R8G8B8", D3DFMT_A8R8G8B8, 0, 0, 96, 72, 0, 0x40C02010,
         Case::kClear},
        {"one column short", D3DFMT_X8R8G8B8, 0, 0, 95, 72, 0, 0, Case::kClear},
        {"alpha test passed", D3DFMT_X8R8G8B8, 0, 0, 96, 72, 0x50, 0, Case::kClear},
        {"alpha test failed", D3DFMT_X8R8G8B8, 0, 0, 96, 72, 0x51, 0, Case::kClear},
    };
    for (const Row& r : rows) {
        Case c;
        c.target = r.target;
        c.blend = kOff;
        c.stage = kDiffuse;
        c.alphaTest = r.alphaRef != 0;
        c.alphaRef = r.alphaRef;
        c.clear = r.clear;
        c.quads.push_back({r.x, r.y, r.w, r.h, 0.0f, 0.0f, 1.0f, 1.0f, 0x5030A0E0});
        if (r.second != 0) c.quads.push_back({10, 8, 30, 20, 0.0f, 0.0f, 1.0f, 1.0f, r.second});
        EXPECT_TRUE(SameBothWays(c, r.what));
    }
}

// Pairs of triangles in a list that share an edge as a quad's do are drawn as one rectangle only
// when that gives their pixels; otherwise (flat shading, colours that are no plane, a shape that
// is no rectangle) each triangle is drawn as given, its first vertex and all.
TEST(RowLoopEquivalence, TriangleListsDrawAsTheirTriangles) {
    struct V {
        float x, y, z, rhw;
        DWORD color;
    };
    for (DWORD shade : {D3DSHADE_FLAT, D3DSHADE_GOURAUD}) {
        for (int turn = 0; turn < 3; ++turn) {
            for (float skew : {0.0f, 3.0f}) {
                // (a, b, c) and (c, b, d) with the second turned; corner colours are no plane.
                V a{2.5f, 30.5f, 0, 1, 0xFF102030}, b{2.5f, 3.5f, 0, 1, 0xFFE04010},
                    c{40.5f + skew, 30.5f, 0, 1, 0xFF20F040}, d{40.5f, 3.5f, 0, 1, 0xFF8080F0};
                V second[3] = {c, b, d};
                V list[6] = {a, b, c, second[turn], second[(turn + 1) % 3], second[(turn + 2) % 3]};
                auto draw = [&](bool oneByOne) {
                    auto device = MakeDevice(48, 36);
                    device->BeginScene();
                    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
                    device->SetRenderState(D3DRS_SHADEMODE, shade);
                    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
                    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
                    device->SetFVF(kCVertexFvf);
                    if (oneByOne) {
                        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, list, sizeof(V));
                        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, list + 3, sizeof(V));
                    } else {
                        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, list, sizeof(V));
                    }
                    device->EndScene();
                    return ReadBackBuffer(device.Get()).pixels;
                };
                EXPECT_EQ(draw(false), draw(true))
                    << "shade " << shade << " turn " << turn << " skew " << skew;
            }
        }
    }
}
