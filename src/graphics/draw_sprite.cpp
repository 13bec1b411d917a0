/*
 * Draws textured sprites, two-picture sheets and plain rectangles through Direct3D 9, either at
 * once or collected in a CGsSprite batch. An immediate draw looks up its blend kind in a table of
 * routines; the routine works out the vertices on the stack, sets the device states and hands the
 * vertices over in one call. The batch turns sprites into vertices as they are added and sends
 * them together later, so its texture and blend kind have to be set before the adds. Sprites of
 * both ways take their edges from ComputeEdges. Device state outlives a draw, which is why the
 * textured routines unbind their texture afterwards.
 */
#include "graphics/draw_sprite.h"

#include <cmath>
#include <new>

#include "core/report.h"
#include "core/result_codes.h"
#include "graphics/graphics.h"
#include "graphics/pixel_shaders.h"
#include "graphics/texture.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/kernel/cp932_literal.h"

using namespace GsBlendFunc;

namespace {

using SpriteRoutine = HRESULT (*)(IDirect3DDevice9*, const RECT*, float, float, IDirect3DTexture9*,
                                  const RECT*, UINT, float, float, float, float, float, DWORD, WORD,
                                  UINT, BOOL);
using FillRoutine = HRESULT (*)(IDirect3DDevice9*, const RECT*, int, int, float, float, float,
                                DWORD, WORD);

// Owns one reference while not null. CreateSpriteVertexBuffer and ReleaseSpriteVertexBuffer keep
// it null whenever there is nothing to release.
IDirect3DVertexBuffer9* g_spriteVertexBuffer = nullptr;

// Scales and then turns the vertices in place about the pivot (px, py): positions are made
// relative to the pivot, transformed, and moved back. z, colour and texture coordinates stay as
// they were. "count" may be at most 6, the size of the scratch array.
template <class V>
void RotateScale(V* v, int count, float px, float py, float scaleX, float scaleY, float rotation) {
    // The plain sprite skips the matrices, so its edges keep the exact values ComputeEdges gave
    // them instead of passing through a subtraction and an addition that could round.
    if (scaleX == 1.0f && scaleY == 1.0f && rotation == 0.0f) return;
    D3DXMATRIX scaling, turn, m;
    D3DXMatrixScaling(&scaling, scaleX, scaleY, 1.0f);
    D3DXMatrixRotationZ(&turn, rotation);
    // D3DX multiplies row vectors from the left, so this product scales first and turns second.
    // The other order would shear a turned sprite whose two scales differ.
    D3DXMatrixMultiply(&m, &scaling, &turn);
    D3DXVECTOR3 d[6];
    for (int i = 0; i < count; ++i) d[i] = D3DXVECTOR3(v[i].x - px, v[i].y - py, 0.0f);
    D3DXVec3TransformCoordArray(d, sizeof(D3DXVECTOR3), d, sizeof(D3DXVECTOR3), &m,
                                static_cast<UINT>(count));
    for (int i = 0; i < count; ++i) {
        v[i].x = px + d[i].x;
        v[i].y = py + d[i].y;
    }
}

// z is 0 and rhw 1 for all sprite corners: positions are already in screen pixels and texture
// coordinates get no perspective correction.
void SpriteVertex(CTransformVertex* v, float x, float y, float u, float vv, D3DCOLOR colour) {
    SetTransformVertex(v, x, y, 0.0f, 1.0f, colour, u, vv);
}

// Left, top, right and bottom of an unrotated sprite, in screen pixels (x0 to y1) and in texture
// coordinates (uL to vB).
struct SpriteEdges {
    float x0, y0, x1, y1, uL, vT, uR, vB;
};

// Works out a sprite's edges before scaling and turning. The size on screen is the size of the
// source rectangle in texels, and the origin is the point inside the sprite that lands on (x, y).
// Example: x = 100, originX = 16, a source from 0 to 32 and a texture size of 256 give x0 = 83.5,
// x1 = 115.5, uL = 0 and uR = 0.125.
SpriteEdges ComputeEdges(float x, float y, const RECT* src, UINT textureSize, float originX,
                         float originY, bool snap, bool reciprocal) {
    const float s = static_cast<float>(textureSize);
    // Without a source rectangle the whole texture is taken, as a square of textureSize texels a
    // side.
    float l = 0, t = 0, r = s, b = s;
    if (src != nullptr) {
        l = static_cast<float>(src->left);
        t = static_cast<float>(src->top);
        r = static_cast<float>(src->right);
        b = static_cast<float>(src->bottom);
    }
    SpriteEdges e;
    // Snapping floors the near edge first and builds the far edge from the floored one, so the
    // sprite keeps its full width. For x = 100, originX = 12.5 and width 32 the edges become 87
    // and 119, not 87.5 and 119.5. floor rounds toward minus infinity, so sprites left of the
    // screen move the same way as those on it.
    if (snap) {
        e.x0 = std::floor(x - originX);
        e.y0 = std::floor(y - originY);
        e.x1 = std::floor(e.x0 + (r - l));
        e.y1 = std::floor(e.y0 + (b - t));
    } else {
        e.x0 = x - originX;
        e.y0 = y - originY;
        e.x1 = e.x0 + (r - l);
        e.y1 = e.y0 + (b - t);
    }
    // Direct3D 9 puts pixel centres at whole coordinates and texel centres at halves. Moving the
    // edges back by half a pixel lines the two up; without it a sprite at a whole position would
    // be sampled between texels and look blurred under linear filtering.
    e.x0 -= 0.5f;
    e.y0 -= 0.5f;
    e.x1 -= 0.5f;
    e.y1 -= 0.5f;
    // Both branches give the same coordinates for power-of-two sizes. For other sizes the product
    // with the rounded inverse may differ from the quotient in the last bit. The batch asks for
    // the product, DrawSpriteBlend and DrawSpriteShader for the quotient.
    if (reciprocal) {
        const float inv = 1.0f / s;
        e.uL = l * inv;
        e.vT = t * inv;
        e.uR = r * inv;
        e.vB = b * inv;
    } else {
        e.uL = l / s;
        e.vT = t / s;
        e.uR = r / s;
        e.vB = b / s;
    }
    return e;
}

// Whether a sprite at a whole-pixel position needs its edges snapped to whole pixels: not with
// a zero origin, where every edge is a sum of whole numbers in float, whole already, and the
// floors would return it unchanged.
bool SnapsWholePosition(float originX, float originY) {
    return originX != 0.0f || originY != 0.0f;
}

// The blend routines call this after the blend type's own SetRenderState, so these values have the
// last word. With depth off, a later draw simply covers or blends with an earlier one.
void SetCommonStates(IDirect3DDevice9* device) {
    device->SetRenderState(D3DRS_CLIPPING, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // One negative scale mirrors the sprite and reverses the winding of its triangles; with
    // culling on, such a sprite would vanish.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_WRAP0, 0);
}

// Null keeps whatever viewport the device has. Otherwise the rectangle's edges become a corner and
// a size: {100, 50, 400, 250} gives a 300 by 200 viewport at (100, 50). Nothing here puts the
// former viewport back, so the new one also applies to later draws that pass null.
HRESULT SetViewportRect(IDirect3DDevice9* device, const RECT* viewport) {
    if (viewport == nullptr) return S_OK;
    D3DVIEWPORT9 vp{static_cast<DWORD>(viewport->left),
                    static_cast<DWORD>(viewport->top),
                    static_cast<DWORD>(viewport->right - viewport->left),
                    static_cast<DWORD>(viewport->bottom - viewport->top),
                    0.0f,
                    1.0f};
    HRESULT hr = device->SetViewport(&vp);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return S_OK;
}

// Caps alpha at 255 before it is cut down to a BYTE; without the cap 300 would wrap to 44 and 256
// to 0.
WORD LowerAlpha(WORD alpha) {
    return alpha > 255 ? 255 : alpha;
}

// Immediate sprite draw for the kinds whose colour and states come from a blend type P. Returns
// S_FALSE, a success code, when a scale is too near zero to draw, before any device state is
// touched.
template <class P>
HRESULT DrawSpriteBlend(IDirect3DDevice9* device, const RECT* viewport, float x, float y,
                        IDirect3DTexture9* texture, const RECT* src, UINT textureSize,
                        float originX, float originY, float scaleX, float scaleY, float rotation,
                        DWORD rgb, WORD alpha, UINT, BOOL snap) {
    if (device == nullptr || texture == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    if (!IsUsableScale(scaleX) || !IsUsableScale(scaleY)) return S_FALSE;
    alpha = LowerAlpha(alpha);
    DWORD colour = 0;
    // The colour bytes go in lowest first: an rgb of 0xFF8040 is passed as 0x40, 0x80, 0xFF.
    P::GetColor(&colour, static_cast<BYTE>(rgb), static_cast<BYTE>(rgb >> 8),
                static_cast<BYTE>(rgb >> 16), alpha);
    CTransformVertex v[6];
    BuildSpriteVertices(v, x, y, src, textureSize, originX, originY, scaleX, scaleY, rotation,
                        colour, snap != FALSE, false);
    // The vertices are described by their FVF and need fixed-function vertex processing, so a
    // vertex shader left by another draw has to go first.
    device->SetVertexShader(nullptr);
    device->SetFVF(CTransformVertex::kFVF);
    device->SetTexture(0, texture);
    P::SetRenderState(device, static_cast<BYTE>(alpha));
    P::SetTextureStageState(device, 0);
    SetCommonStates(device);
    HRESULT hr = SetViewportRect(device, viewport);
    if (FAILED(hr)) return hr;
    // The six vertices are on the stack, which is fine here because DrawPrimitiveUP has finished
    // with the caller's memory when it returns.
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(CTransformVertex));
    // Unbinding keeps the device from holding a reference to the texture and keeps later
    // untextured draws from sampling it.
    device->SetTexture(0, nullptr);
    return S_OK;
}

// Sprite draw through pixel shader N, counted from 1 as in GetSpritePixelShader. The colour and
// alpha arguments are ignored: vertices are plain white and blending is ordinary source alpha. The
// corners form a four-vertex strip, so v[1] and v[2] are shared by both triangles.
template <UINT N>
HRESULT DrawSpriteShader(IDirect3DDevice9* device, const RECT* viewport, float x, float y,
                         IDirect3DTexture9* texture, const RECT* src, UINT textureSize,
                         float originX, float originY, float scaleX, float scaleY, float rotation,
                         DWORD, WORD, UINT, BOOL snap) {
    if (device == nullptr || texture == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    if (!IsUsableScale(scaleX) || !IsUsableScale(scaleY)) return S_FALSE;
    SpriteEdges e = ComputeEdges(x, y, src, textureSize, originX, originY, snap != FALSE, false);
    CTransformVertex v[4];
    SpriteVertex(&v[0], e.x0, e.y0, e.uL, e.vT, 0xFFFFFFFFu);
    SpriteVertex(&v[1], e.x1, e.y0, e.uR, e.vT, 0xFFFFFFFFu);
    SpriteVertex(&v[2], e.x0, e.y1, e.uL, e.vB, 0xFFFFFFFFu);
    SpriteVertex(&v[3], e.x1, e.y1, e.uR, e.vB, 0xFFFFFFFFu);
    // The pivot is passed by value and so is fixed before the vertices move. It is the same point
    // as in BuildSpriteVertices.
    RotateScaleVertices4(v, v[0].x + originX, v[0].y + originY, scaleX, scaleY, rotation);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(GetSpritePixelShader(N));
    device->SetFVF(CTransformVertex::kFVF);
    device->SetTexture(0, texture);
    SetCommonStates(device);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    HRESULT hr = SetViewportRect(device, viewport);
    if (FAILED(hr)) return hr;
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(CTransformVertex));
    device->SetTexture(0, nullptr);
    // DrawSpriteBlend does not clear the pixel shader itself; one left bound would run in place of
    // the texture stages that draw has set up.
    device->SetPixelShader(nullptr);
    return S_OK;
}

// The pieces of the two pictures of a split-picture texture: {x, y, width, height} in texels.
const float kSplitSources[2][4][4] = {
    {{1, 1, 400, 600}, {1, 603, 400, 420}, {805, 1, 200, 180}, {805, 183, 200, 180}},
    {{403, 1, 400, 600}, {403, 603, 400, 420}, {805, 365, 200, 180}, {805, 547, 200, 180}}};

// Writes two triangles for each of the eight quads and returns the number of indices, 8 * 6 = 48.
// Quad q owns the vertices from 4q on, so q = 2 gives 8, 9, 10 and 11, 10, 9; the two triangles
// share the edge between the second and third corner.
WORD BuildSplitIndices(WORD* out) {
    for (WORD q = 0; q < 8; ++q) {
        const WORD b = static_cast<WORD>(4 * q);
        const WORD idx[6] = {b,
                             static_cast<WORD>(b + 1),
                             static_cast<WORD>(b + 2),
                             static_cast<WORD>(b + 3),
                             static_cast<WORD>(b + 2),
                             static_cast<WORD>(b + 1)};
        for (int i = 0; i < 6; ++i) out[q * 6 + i] = idx[i];
    }
    return 48;
}

// Draws both pictures of a split-picture texture in one call, the second below the first
// (kVertical) or to its right. The source rectangle and the rotation are ignored, and the scales
// only decide whether anything is drawn: the pieces are laid out from x0 and y0 alone.
template <class P, bool kVertical>
HRESULT DrawSplitPicture(IDirect3DDevice9* device, const RECT* viewport, float x, float y,
                         IDirect3DTexture9* texture, const RECT*, UINT textureSize, float originX,
                         float originY, float scaleX, float scaleY, float, DWORD rgb, WORD alpha,
                         UINT, BOOL snap) {
    if (device == nullptr || texture == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    if (!IsUsableScale(scaleX) || !IsUsableScale(scaleY)) return S_FALSE;
    alpha = LowerAlpha(alpha);
    DWORD colour = 0;
    P::GetColor(&colour, static_cast<BYTE>(rgb), static_cast<BYTE>(rgb >> 8),
                static_cast<BYTE>(rgb >> 16), alpha);
    const float x0 = snap ? std::floor(x - originX) : x - originX;
    const float y0 = snap ? std::floor(y - originY) : y - originY;
    // Two pictures of four quads with four corners each: vertices 0 to 15 belong to the first
    // picture and 16 to 31 to the second, the order BuildSplitIndices counts on.
    CTransformVertex v[32];
    LayoutSplitPictureQuads(v, x0, y0);
    SetSplitPictureTexCoords(v, static_cast<int>(textureSize), kSplitSources[0]);
    // The second picture starts 576 pixels below or 1024 pixels right of the first. With y0 = 0
    // the vertical form places it at y = 576.
    if (kVertical)
        LayoutSplitPictureQuads(v + 16, x0, y0 + 576.0f);
    else
        LayoutSplitPictureQuads(v + 16, x0 + 1024.0f, y0);
    SetSplitPictureTexCoords(v + 16, static_cast<int>(textureSize), kSplitSources[1]);
    // Runs after both layouts so that all 32 corners end up with the one colour.
    for (CTransformVertex& vertex : v) vertex.diffuse = colour;
    // The initialiser of "count" fills "indices" on the first call, and later calls reuse them.
    // The statics are separate for each blend type and direction, as each is its own
    // instantiation.
    static WORD indices[48];
    static const WORD count = BuildSplitIndices(indices);
    device->SetVertexShader(nullptr);
    device->SetFVF(CTransformVertex::kFVF);
    device->SetTexture(0, texture);
    P::SetRenderState(device, static_cast<BYTE>(alpha));
    P::SetTextureStageState(device, 0);
    SetCommonStates(device);
    HRESULT hr = SetViewportRect(device, viewport);
    if (FAILED(hr)) return hr;
    // 48 indices make 16 triangles, two for each of the eight quads.
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 32, count / 3, indices, D3DFMT_INDEX16, v,
                                   sizeof(CTransformVertex));
    device->SetTexture(0, nullptr);
    return S_OK;
}

// Fills a rectangle with one colour. The rectangle's left and top act as the position and the
// origin is subtracted from them, so left = 400, width 800 and originX = 400 cover 0 to 800 and
// turn about x = 400, the middle. Unlike the sprite draws there is no scale test: a zero scale
// flattens the rectangle and no pixel is covered.
template <class P>
HRESULT DrawFillRectBlend(IDirect3DDevice9* device, const RECT* rect, int originX, int originY,
                          float scaleX, float scaleY, float rotation, DWORD rgb, WORD alpha) {
    if (device == nullptr || rect == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    alpha = LowerAlpha(alpha);
    DWORD colour = 0;
    P::GetColor(&colour, static_cast<BYTE>(rgb), static_cast<BYTE>(rgb >> 8),
                static_cast<BYTE>(rgb >> 16), alpha);
    // The same half-pixel shift as for sprites, applied after the floors. With no origin, left =
    // 10 and right = 110 give edges at 9.5 and 109.5, which cover the pixel columns 10 to 109,
    // exactly 100 of them.
    const float x0 = std::floor(static_cast<float>(rect->left - originX));
    const float y0 = std::floor(static_cast<float>(rect->top - originY));
    const float x1 = std::floor(x0 + static_cast<float>(rect->right - rect->left)) - 0.5f;
    const float y1 = std::floor(y0 + static_cast<float>(rect->bottom - rect->top)) - 0.5f;
    const float l = x0 - 0.5f, t = y0 - 0.5f;
    const float pos[6][2] = {{l, t}, {x1, t}, {l, y1}, {x1, t}, {x1, y1}, {l, y1}};
    CTransformVertexNT v[6];
    for (int i = 0; i < 6; ++i) {
        v[i].x = pos[i][0];
        v[i].y = pos[i][1];
        v[i].z = 0.5f;
        v[i].rhw = 1.0f;
        v[i].diffuse = colour;
    }
    // v[0] holds the left edge with the origin already taken off; adding it back gives the pivot,
    // the rectangle's own corner less half a pixel.
    RotateScaleVerticesNT6(v, v[0].x + static_cast<float>(originX),
                           v[0].y + static_cast<float>(originY), scaleX, scaleY, rotation);
    device->SetVertexShader(nullptr);
    device->SetFVF(CTransformVertexNT::kFVF);
    device->SetTexture(0, nullptr);
    P::SetRenderStateNT(device, static_cast<BYTE>(alpha));
    // The rectangle shows its vertex colour: the stage selects the diffuse colour, because this
    // device reads a stage without a texture as opaque black, where a modulating stage would
    // pass the diffuse colour through.
    P::SetTextureStageStateNT(device, 0);
    SetCommonStates(device);
    HRESULT hr = device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(CTransformVertexNT));
    // The stage is left modulating texture and diffuse, as every textured draw expects: one that
    // sets no stage of its own (a shader sprite whose shader is not loaded) shows its picture,
    // not its white vertices.
    P::SetTextureStageState(device, 0);
    // The result is looked at only now so that a failed draw also leaves the stage modulating.
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return S_OK;
}

// Routines for whole-pixel sprites, indexed by blend kind; the order is part of the interface, and
// null marks a kind that CheckKind refuses. Kinds 7, 8 and 9 use the pixel shaders 2, 3 and 4.
const SpriteRoutine kSpriteTable[10] = {DrawSpriteBlend<Normal>,
                                        DrawSpriteBlend<Add>,
                                        DrawSpriteBlend<Sub>,
                                        DrawSpriteBlend<Multi>,
                                        nullptr,
                                        DrawSpriteBlend<Negative>,
                                        DrawSpriteBlend<AlphaKey>,
                                        DrawSpriteShader<2>,
                                        DrawSpriteShader<3>,
                                        DrawSpriteShader<4>};
// As kSpriteTable, but for fractional positions, and kind 5 (Negative) is refused here.
const SpriteRoutine kSpriteFTable[10] = {DrawSpriteBlend<Normal>,
                                         DrawSpriteBlend<Add>,
                                         DrawSpriteBlend<Sub>,
                                         DrawSpriteBlend<Multi>,
                                         nullptr,
                                         nullptr,
                                         DrawSpriteBlend<AlphaKey>,
                                         DrawSpriteShader<2>,
                                         DrawSpriteShader<3>,
                                         DrawSpriteShader<4>};
// Split pictures have no shader routines, so kinds 7 to 9 are refused along with kind 4.
// kSplitHTable has its gaps in the same places.
const SpriteRoutine kSplitVTable[10] = {DrawSplitPicture<Normal, true>,
                                        DrawSplitPicture<Add, true>,
                                        DrawSplitPicture<Sub, true>,
                                        DrawSplitPicture<Multi, true>,
                                        nullptr,
                                        DrawSplitPicture<Negative, true>,
                                        DrawSplitPicture<AlphaKey, true>,
                                        nullptr,
                                        nullptr,
                                        nullptr};
const SpriteRoutine kSplitHTable[10] = {DrawSplitPicture<Normal, false>,
                                        DrawSplitPicture<Add, false>,
                                        DrawSplitPicture<Sub, false>,
                                        DrawSplitPicture<Multi, false>,
                                        nullptr,
                                        DrawSplitPicture<Negative, false>,
                                        DrawSplitPicture<AlphaKey, false>,
                                        nullptr,
                                        nullptr,
                                        nullptr};
// Fills refuse kinds 4, 5 and 7 to 9, so a kind that works for a sprite may give E_NOTIMPL for a
// rectangle.
const FillRoutine kFillTable[10] = {DrawFillRectBlend<Normal>,
                                    DrawFillRectBlend<Add>,
                                    DrawFillRectBlend<Sub>,
                                    DrawFillRectBlend<Multi>,
                                    nullptr,
                                    nullptr,
                                    DrawFillRectBlend<AlphaKey>,
                                    nullptr,
                                    nullptr,
                                    nullptr};

// The kind check shared by the device-level draws: E_INVALIDARG for 10 and above, E_NOTIMPL
// for a kind the table has no routine for; S_OK otherwise.
template <class T>
HRESULT CheckKind(const T* table, UINT blend) {
    // The range test has to come first, since the lookup below it would otherwise read beyond the
    // table.
    if (blend >= BLEND_KIND_COUNT) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    if (table[blend] == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOTIMPL;
    }
    return S_OK;
}

// Shared path of the immediate sprite draws; the caller picks the table and whether edges are
// snapped. A failure is reported again here on top of the routine's own report, while S_FALSE for
// an unusable scale passes through unchanged.
HRESULT RunSprite(const SpriteRoutine* table, IDirect3DDevice9* device, const RECT* viewport,
                  float x, float y, IDirect3DTexture9* texture, const RECT* src, UINT textureSize,
                  float originX, float originY, float scaleX, float scaleY, float rotation,
                  DWORD rgb, WORD alpha, UINT blend, bool snap) {
    HRESULT hr = CheckKind(table, blend);
    if (FAILED(hr)) return hr;
    hr = table[blend](device, viewport, x, y, texture, src, textureSize, originX, originY, scaleX,
                      scaleY, rotation, rgb, alpha, blend, snap ? TRUE : FALSE);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return hr;
}

HRESULT RunSplit(const SpriteRoutine* table, IDirect3DDevice9* device, const RECT* viewport, int x,
                 int y, IDirect3DTexture9* texture, const RECT* src, UINT textureSize,
                 float originX, float originY, float scaleX, float scaleY, float rotation,
                 DWORD rgb, WORD alpha, UINT blend) {
    if (blend >= BLEND_KIND_COUNT)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    if (table[blend] == nullptr)
        return ReportHResult(E_NOTIMPL, SOURCE_POS, REPORT_ERROR, kTextError);
    HRESULT hr = table[blend](device, viewport, static_cast<float>(x), static_cast<float>(y),
                              texture, src, textureSize, originX, originY, scaleX, scaleY, rotation,
                              rgb, alpha, blend, TRUE);
    if (FAILED(hr)) return ReportAndReturn(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return hr;
}

}  // namespace

// True for scales at least 0.0001 away from zero on either side, the limit included. Negative
// scales count as usable and mirror the sprite; NaN fails both comparisons and is refused.
bool IsUsableScale(float scale) {
    const double limit = static_cast<double>(0.0001f);
    return scale >= limit || scale <= -limit;
}

// Counts from 1: 1 to 5 select the entries 0 to 4, and an index outside that range falls back to
// the first. No reference is added, so the caller must not release the result.
IDirect3DPixelShader9* GetSpritePixelShader(UINT index) {
    if (index < 1 || index > 5) index = 1;
    return g_PixelShader[index - 1];
}

void RotateScaleVertices6(CTransformVertex v[6], float px, float py, float scaleX, float scaleY,
                          float rotation) {
    RotateScale(v, 6, px, py, scaleX, scaleY, rotation);
}
void RotateScaleVertices4(CTransformVertex v[4], float px, float py, float scaleX, float scaleY,
                          float rotation) {
    RotateScale(v, 4, px, py, scaleX, scaleY, rotation);
}
void RotateScaleVerticesNT6(CTransformVertexNT v[6], float px, float py, float scaleX, float scaleY,
                            float rotation) {
    RotateScale(v, 6, px, py, scaleX, scaleY, rotation);
}

// Fills the six vertices of one sprite as a triangle list: v[0] to v[2] are the upper left half,
// v[3] to v[5] the lower right, with two corners repeated. A list rather than a strip lets the
// batch put sprites one after another in a single draw.
void BuildSpriteVertices(CTransformVertex v[6], float x, float y, const RECT* src, UINT textureSize,
                         float originX, float originY, float scaleX, float scaleY, float rotation,
                         D3DCOLOR colour, bool snap, bool reciprocal) {
    SpriteEdges e = ComputeEdges(x, y, src, textureSize, originX, originY, snap, reciprocal);
    SpriteVertex(&v[0], e.x0, e.y0, e.uL, e.vT, colour);
    SpriteVertex(&v[1], e.x1, e.y0, e.uR, e.vT, colour);
    SpriteVertex(&v[2], e.x0, e.y1, e.uL, e.vB, colour);
    SpriteVertex(&v[3], e.x1, e.y0, e.uR, e.vT, colour);
    SpriteVertex(&v[4], e.x1, e.y1, e.uR, e.vB, colour);
    SpriteVertex(&v[5], e.x0, e.y1, e.uL, e.vB, colour);
    // Adding the origin back to the left edge gives the pivot, which stays in place under scaling
    // and turning. With x = 100, originX = 16 and width 32 the edges are 83.5 and 115.5 and the
    // pivot 99.5; a scale of 2 moves the edges to 67.5 and 131.5.
    RotateScaleVertices6(v, v[0].x + originX, v[0].y + originY, scaleX, scaleY, rotation);
}

// ---- immediate draws ----

HRESULT DrawSpriteDevice(IDirect3DDevice9* device, const RECT* viewport, int x, int y,
                         IDirect3DTexture9* texture, const RECT* src, UINT textureSize,
                         float originX, float originY, float scaleX, float scaleY, float rotation,
                         DWORD rgb, WORD alpha, UINT blend) {
    return RunSprite(kSpriteTable, device, viewport, static_cast<float>(x), static_cast<float>(y),
                     texture, src, textureSize, originX, originY, scaleX, scaleY, rotation, rgb,
                     alpha, blend, SnapsWholePosition(originX, originY));
}

// Never snaps, so that slow movement stays smooth: x = 10.25 without an origin puts the left edge
// at 9.75.
HRESULT DrawSpriteFDevice(IDirect3DDevice9* device, const RECT* viewport, float x, float y,
                          IDirect3DTexture9* texture, const RECT* src, UINT textureSize,
                          float originX, float originY, float scaleX, float scaleY, float rotation,
                          DWORD rgb, WORD alpha, UINT blend) {
    return RunSprite(kSpriteFTable, device, viewport, x, y, texture, src, textureSize, originX,
                     originY, scaleX, scaleY, rotation, rgb, alpha, blend, false);
}

HRESULT DrawSprite(CGraphics* graphics, const RECT* viewport, int x, int y, CVTexture* texture,
                   const RECT* src, float originX, float originY, float scaleX, float scaleY,
                   float rotation, DWORD rgb, WORD alpha, UINT blend) {
    if (graphics == nullptr || texture == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    // The texture's own size is the divisor for its texture coordinates, so "src" has to be given
    // in texels of that same texture.
    HRESULT hr = DrawSpriteDevice(graphics->GetDevice(), viewport, x, y, texture->GetD3DTexture(),
                                  src, texture->GetSize(), originX, originY, scaleX, scaleY,
                                  rotation, rgb, alpha, blend);
    if (FAILED(hr)) ReportDXError(SOURCE_POS, hr);
    // The code is returned as it came, so a caller can see S_FALSE when the scale left nothing to
    // draw.
    return hr;
}

HRESULT DrawSpriteF(CGraphics* graphics, const RECT* viewport, float x, float y, CVTexture* texture,
                    const RECT* src, float originX, float originY, float scaleX, float scaleY,
                    float rotation, DWORD rgb, WORD alpha, UINT blend) {
    if (graphics == nullptr || texture == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    HRESULT hr = DrawSpriteFDevice(graphics->GetDevice(), viewport, x, y, texture->GetD3DTexture(),
                                   src, texture->GetSize(), originX, originY, scaleX, scaleY,
                                   rotation, rgb, alpha, blend);
    if (FAILED(hr)) ReportDXError(SOURCE_POS, hr);
    return hr;
}

HRESULT DrawFillRectDevice(IDirect3DDevice9* device, const RECT* rect, int originX, int originY,
                           float scaleX, float scaleY, float rotation, DWORD rgb, WORD alpha,
                           UINT blend) {
    HRESULT hr = CheckKind(kFillTable, blend);
    if (FAILED(hr)) return hr;
    hr = kFillTable[blend](device, rect, originX, originY, scaleX, scaleY, rotation, rgb, alpha);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return hr;
}

HRESULT DrawFillRect(CGraphics* graphics, const RECT* rect, int originX, int originY, float scaleX,
                     float scaleY, float rotation, DWORD rgb, WORD alpha, UINT blend) {
    if (graphics == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    // A null rectangle means the whole screen. DrawFillRectDevice has no such default, and its
    // routines refuse null.
    const RECT whole{0, 0, static_cast<LONG>(CGraphics::GetScreenWidth()),
                     static_cast<LONG>(CGraphics::GetScreenHeight())};
    HRESULT hr = DrawFillRectDevice(graphics->GetDevice(), rect != nullptr ? rect : &whole, originX,
                                    originY, scaleX, scaleY, rotation, rgb, alpha, blend);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return S_OK;
}

HRESULT DrawSplitPictureVDevice(IDirect3DDevice9* device, const RECT* viewport, int x, int y,
                                IDirect3DTexture9* texture, const RECT* src, UINT textureSize,
                                float originX, float originY, float scaleX, float scaleY,
                                float rotation, DWORD rgb, WORD alpha, UINT blend) {
    return RunSplit(kSplitVTable, device, viewport, x, y, texture, src, textureSize, originX,
                    originY, scaleX, scaleY, rotation, rgb, alpha, blend);
}

HRESULT DrawSplitPictureHDevice(IDirect3DDevice9* device, const RECT* viewport, int x, int y,
                                IDirect3DTexture9* texture, const RECT* src, UINT textureSize,
                                float originX, float originY, float scaleX, float scaleY,
                                float rotation, DWORD rgb, WORD alpha, UINT blend) {
    return RunSplit(kSplitHTable, device, viewport, x, y, texture, src, textureSize, originX,
                    originY, scaleX, scaleY, rotation, rgb, alpha, blend);
}

// ---- the batch ----

CGsSprite::CGsSprite() = default;

CGsSprite::~CGsSprite() {
    Release();
}

// Returns null both for a kind out of range, which is reported, and for a kind without an entry,
// which is not.
IBlendFuncBase* CGsSprite::GetBlendFunc(UINT index) {
    if (index >= BLEND_KIND_COUNT) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    return kSpriteBlendTable[index];
}

// Makes room for 1 to 1000 sprites and resets the batch to no texture and blend kind 0. The range
// is tested before Release, so a refused capacity leaves the current batch as it was; a failed
// allocation leaves it released, and adds then return E_NOT_READY.
HRESULT CGsSprite::Create(UINT capacity) {
    if (capacity == 0 || capacity > 1000) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    Release();
    vertices_ = new (std::nothrow) CTransformVertex[static_cast<size_t>(capacity) * 6];
    if (vertices_ == nullptr)
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    capacity_ = capacity;
    count_ = 0;
    texture_ = nullptr;
    textureSize_ = 0;
    SetBlend(0);
    return S_OK;
}

// Drops the vertex memory and forgets the texture without releasing it, as the batch merely
// borrows that pointer. The blend kind stays. Repeated calls do no harm, since deleting null has
// no effect.
void CGsSprite::Release() {
    texture_ = nullptr;
    textureSize_ = 0;
    delete[] vertices_;
    vertices_ = nullptr;
    capacity_ = 0;
    count_ = 0;
}

// Call this before adding sprites: the size kept here turns their source rectangles into texture
// coordinates at once. Sprites already in the batch keep their coordinates, yet Draw binds just
// the last texture set, so a batch is meant for one texture. The texture must live until the draw.
HRESULT CGsSprite::SetTexture(CVTexture* texture) {
    texture_ = texture;
    textureSize_ = texture != nullptr ? texture->GetSize() : 0;
    return S_OK;
}

// A refused kind leaves the former one in force. Vertex colours are computed with the kind set at
// the time of the add, but the device states come from the kind set at the time of the draw, so it
// should not change in between.
HRESULT CGsSprite::SetBlend(UINT index) {
    if (index >= BLEND_KIND_COUNT) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    if (kSpriteBlendTable[index] == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOTIMPL;
    }
    blendIndex_ = index;
    blendFunc_ = kSpriteBlendTable[index];
    return S_OK;
}

// Appends one sprite as six finished vertices; the device is not touched. Returns E_NOT_READY
// before Create or SetTexture, E_FAIL without a report of its own when the batch is full, and
// S_FALSE for an unusable scale, which takes up no slot.
HRESULT CGsSprite::AddSpriteEx(int x, int y, const RECT* src, float originX, float originY,
                               float scaleX, float scaleY, float rotation, DWORD rgb, WORD alpha) {
    if (vertices_ == nullptr || texture_ == nullptr || blendFunc_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    if (count_ >= capacity_) return E_FAIL;
    if (!IsUsableScale(scaleX) || !IsUsableScale(scaleY)) return S_FALSE;
    alpha = LowerAlpha(alpha);
    DWORD colour = 0;
    blendFunc_->GetColor(&colour, static_cast<BYTE>(rgb), static_cast<BYTE>(rgb >> 8),
                         static_cast<BYTE>(rgb >> 16), alpha);
    // Sprite n starts at vertex 6n, so the fourth sprite (count_ = 3) is written from vertex 18
    // on.
    BuildSpriteVertices(vertices_ + static_cast<size_t>(count_) * 6, static_cast<float>(x),
                        static_cast<float>(y), src, textureSize_, originX, originY, scaleX, scaleY,
                        rotation, colour, SnapsWholePosition(originX, originY), true);
    ++count_;
    return S_OK;
}

// Unscaled, unturned sprite in white. Unlike AddSpriteEx it reports a full batch, because any
// failure is reported here.
HRESULT CGsSprite::AddSprite(int x, int y, const RECT* src, WORD alpha) {
    HRESULT hr = AddSpriteEx(x, y, src, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, alpha);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return S_OK;
}

// Also returns S_OK for an empty batch, where DrawDevice returns S_FALSE.
HRESULT CGsSprite::Draw(CGraphics* graphics, const RECT* viewport) {
    if (graphics == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    HRESULT hr = DrawDevice(graphics->GetDevice(), viewport);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return S_OK;
}

// Sends the whole batch in one call and empties it. Afterwards the memory and the blend kind
// remain but the texture is forgotten, so SetTexture is needed again before the next adds. The
// error returns leave the sprites and the texture in place.
HRESULT CGsSprite::DrawDevice(IDirect3DDevice9* device, const RECT* viewport) {
    if (device == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    if (vertices_ == nullptr || texture_ == nullptr || blendFunc_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    if (texture_->IsTempReleased()) {
        // "Texture 0x%08x "%s" is temporarily released."
        Report(SOURCE_POS, REPORT_ERROR, KQ_CP932("テクスチャ 0x%08x \"%s\" は一時開放中です。"),
               static_cast<UINT>(reinterpret_cast<uintptr_t>(texture_)), texture_->GetName());
        return E_WRONG_STATE;
    }
    // An empty batch forgets its texture as well, so the rule to set it anew holds whether or not
    // anything was drawn.
    if (count_ == 0) {
        texture_ = nullptr;
        textureSize_ = 0;
        return S_FALSE;
    }
    device->SetVertexShader(nullptr);
    device->SetFVF(CTransformVertex::kFVF);
    // One alpha has to serve the whole batch here, so full alpha is passed; the alpha of the
    // single sprites already went into their vertex colours through GetColor.
    blendFunc_->SetRenderState(device, 255);
    blendFunc_->SetTextureStageState(device, 0);
    SetCommonStates(device);
    HRESULT hr = SetViewportRect(device, viewport);
    if (FAILED(hr)) return hr;
    device->SetTexture(0, texture_->GetD3DTexture());
    // Two triangles a sprite, so a full batch of 1000 sprites makes 2000. They are drawn in the
    // order they were added, later ones on top.
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, count_ * 2, vertices_, sizeof(CTransformVertex));
    device->SetTexture(0, nullptr);
    texture_ = nullptr;
    textureSize_ = 0;
    count_ = 0;
    return S_OK;
}

// Creates a buffer for the six vertices of one sprite. The old buffer is released first, so
// repeated calls do not leak, and after a failure there is none at all.
bool CreateSpriteVertexBuffer(CGraphics* graphics) {
    ReleaseSpriteVertexBuffer();
    if (graphics == nullptr || graphics->GetDevice() == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // Resources in the system memory pool survive a device reset, so this buffer does not have to
    // be released before one.
    HRESULT hr = graphics->GetDevice()->CreateVertexBuffer(
        6 * sizeof(CTransformVertex), 0, CTransformVertex::kFVF, D3DPOOL_SYSTEMMEM,
        &g_spriteVertexBuffer, nullptr);
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
        g_spriteVertexBuffer = nullptr;
        return false;
    }
    return true;
}

// Clearing the pointer makes a second call do nothing. The buffer belongs to its device, so
// release it before the device is torn down.
void ReleaseSpriteVertexBuffer() {
    if (g_spriteVertexBuffer != nullptr) {
        g_spriteVertexBuffer->Release();
        g_spriteVertexBuffer = nullptr;
    }
}
