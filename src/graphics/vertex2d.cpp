/*
 * Draws flat, textured or plain-coloured quads in screen coordinates as triangle strips of four
 * vertices. A sprite's source rectangle serves twice: its width and height give the quad's size
 * before scaling, and the whole rectangle, divided by the texture size, gives the texture
 * coordinates. Positions are worked out as offsets from the sprite's origin, scaled, rotated and
 * then moved to the target point. Render states are set before the draw call, with the blend mode
 * choosing how the quad mixes with what is already there. The quad classes and DrawTextureQuad
 * take the device from the global graphics object, so it must exist before they are used.
 */
#include "graphics/vertex2d.h"

#include <cmath>

#include "graphics/graphics.h"
#include "graphics/texture.h"

namespace {

// Places the four corners of a quad: offsets (left, top, right, bottom) from the position,
// turned by the rotation.
void PlaceCorners(CTransformVertex v[4], double left, double top, double right, double bottom,
                  float x, float y, float z, float rotation) {
    const double c = std::cos(rotation), s = std::sin(rotation);
    // Bottom left, top left, bottom right, top right: the strip order that makes two triangles
    // cover the quad. SetQuadTexCoords and SetRect use the same order and must change together
    // with this one.
    const double corners[4][2] = {{left, bottom}, {left, top}, {right, bottom}, {right, top}};
    for (int i = 0; i < 4; ++i) {
        const double a = corners[i][0], b = corners[i][1];
        // Rotates about the position, in radians. Screen y grows downward, so positive angles turn
        // clockwise: with a quarter turn the offset (10, 0) becomes (0, 10), below the position.
        // Only x, y and z are written; the other vertex fields are left to the caller.
        v[i].x = static_cast<float>(x + a * c - b * s);
        v[i].y = static_cast<float>(y + a * s + b * c);
        v[i].z = z;
    }
}

}  // namespace

HRESULT SetRenderState2D(IDirect3DDevice9* device, IDirect3DTexture9*, const int* blendPtr) {
    // No blend pointer means mode 1, ordinary alpha blending.
    const int blend = blendPtr != nullptr ? *blendPtr : 1;
    device->SetRenderState(D3DRS_CLIPPING, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    // With no depth test or depth write, the order of the draw calls alone decides what lies on
    // top.
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    // The common part sets again each stage argument, operation and enable flag that a mode below
    // may override, so one mode does not leak into the next call. The texture factor is the
    // exception: only mode 4 writes it.
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAREF, 0);
    // With a reference of 0 this drops fully transparent pixels before blending.
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    switch (blend) {
        case 1:
            // Normal blending: source × alpha + screen × (1 − alpha). With alpha 0.25, a quarter
            // of the result comes from the quad.
            device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            break;
        case 2:
            // Additive: source × alpha is added to the screen, which can only get brighter.
            device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
            break;
        case 3:
            device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
            // Reversed subtraction gives screen − source × alpha, so the quad darkens the screen;
            // results below 0 are clamped to black.
            device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT);
            break;
        case 4:
            // Multiplies the screen by the texture. The white factor is mixed in by texture alpha,
            // so transparent parts tend to white and leave the screen as it is. A texel of 0.5
            // with alpha 0.5 gives 0.5 × 0.5 + 1 × 0.5 = 0.75, and the screen keeps 75% of its
            // brightness.
            device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
            device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
            device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA);
            device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
            device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
            break;
        case 5:
            device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            // Draws a silhouette: the colour comes wholly from the texture factor, and the texture
            // supplies only alpha, multiplied by the factor's alpha. The factor is whatever the
            // device holds at the time, so it has to be set separately.
            device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
            device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
            break;
        default:
            // Any other mode, 0 included, overwrites the screen with neither blending nor alpha
            // test, so transparent texels are drawn too.
            device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
            device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
            device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
            break;
    }
    return S_OK;
}

// ---- quad classes ----

IDirect3DDevice9* IVertex2D::GetDevice() {
    return g_Graphics.GetDevice();
}

HRESULT IVertex2D::SetTexture(CTexture* texture) {
    return GetDevice()->SetTexture(0, texture != nullptr ? texture->GetD3DTexture() : nullptr);
}

template <class V>
HRESULT IVertexX2D<V>::SetRenderStateBlend(CTexture* texture, int blend) {
    IDirect3DDevice9* device = GetDevice();
    device->SetFVF(V::kFVF);
    SetRenderState2D(device, texture != nullptr ? texture->GetD3DTexture() : nullptr, &blend);
    return S_OK;
}
// The template's body is in this source file, so each vertex type used elsewhere needs an explicit
// instantiation here.
template class IVertexX2D<CTransformVertex>;
template class IVertexX2D<CTransformVertexNT>;

HRESULT CVertex2D::Draw() {
    return GetDevice()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices_,
                                        sizeof(CTransformVertex));
}

HRESULT CVertex2D::Draw(CTexture* texture) {
    SetTexture(texture);
    HRESULT hr = Draw();
    // The device holds a reference to a bound texture. Unbinding it lets a later release really
    // free the texture, which a device reset depends on.
    GetDevice()->SetTexture(0, nullptr);
    return hr;
}

void CVertex2D::SetSprite(int textureWidth, int textureHeight, const int src[4], float x, float y,
                          float z, float originX, float originY, float scaleX, float scaleY,
                          float rotation) {
    PlaceSprite(textureWidth, textureHeight, x, y, z, originX, originY, scaleX, scaleY, rotation,
                src);
}

void CVertex2D::PlaceSprite(int textureWidth, int textureHeight, float x, float y, float z,
                            float originX, float originY, float scaleX, float scaleY,
                            float rotation, const int src[4]) {
    // `src` is x, y, width, height in texels, not two corners; its last two values are the
    // unscaled size of the quad.
    SetPosition(src[2], src[3], x, y, z, originX, originY, scaleX, scaleY, rotation);
    SetTexCoords(textureWidth, textureHeight, src);
}

void CVertex2D::SetPosition(int width, int height, float x, float y, float z, float originX,
                            float originY, float scaleX, float scaleY, float rotation) {
    SetQuadPosition(vertices_, width, height, x, y, z, originX, originY, scaleX, scaleY, rotation);
}

void CVertex2D::SetTexCoords(int textureWidth, int textureHeight, const int src[4]) {
    const float rect[4] = {static_cast<float>(src[0]), static_cast<float>(src[1]),
                           static_cast<float>(src[2]), static_cast<float>(src[3])};
    SetQuadTexCoords(vertices_, textureWidth, textureHeight, rect);
}

CVertexNT2D::CVertexNT2D(DWORD argb, int x, int y, int width, int height) {
    SetRect(x, y, width, height);
    // Alpha is the top byte, but red is taken from the lowest byte and blue from the third.
    // 0x80112233 gives alpha 0x80, red 0x33, green 0x22 and blue 0x11.
    SetAlpha(static_cast<BYTE>(argb >> 24));
    SetRed(static_cast<BYTE>(argb));
    SetGreen(static_cast<BYTE>(argb >> 8));
    SetBlue(static_cast<BYTE>(argb >> 16));
}

void CVertexNT2D::SetRect(int x, int y, int width, int height) {
    const float l = static_cast<float>(x), t = static_cast<float>(y);
    // The corners lie on whole coordinates, without the half-pixel shift that SetQuadPosition
    // applies.
    const float r = static_cast<float>(x + width), b = static_cast<float>(y + height);
    const float pos[4][2] = {{l, b}, {l, t}, {r, b}, {r, t}};
    for (int i = 0; i < 4; ++i) {
        vertices_[i].x = pos[i][0];
        vertices_[i].y = pos[i][1];
        vertices_[i].z = 0.0f;
    }
}

HRESULT CVertexNT2D::SetRenderState(CTexture*) {
    IDirect3DDevice9* device = GetDevice();
    device->SetFVF(CTransformVertexNT::kFVF);
    SetRenderState2D(device, nullptr, nullptr);
    return S_OK;
}

HRESULT CVertexNT2D::Draw(CTexture*) {
    return GetDevice()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices_,
                                        sizeof(CTransformVertexNT));
}

// ---- free functions ----

void SetSpriteQuad(int textureWidth, int textureHeight, CTransformVertex v[4], float x, float y,
                   float z, float originX, float originY, float scaleX, float scaleY,
                   float rotation, const int src[4]) {
    SetQuadPosition(v, src[2], src[3], x, y, z, originX, originY, scaleX, scaleY, rotation);
    const float rect[4] = {static_cast<float>(src[0]), static_cast<float>(src[1]),
                           static_cast<float>(src[2]), static_cast<float>(src[3])};
    SetQuadTexCoords(v, textureWidth, textureHeight, rect);
}

void SetQuadPosition(CTransformVertex v[4], int width, int height, float x, float y, float z,
                     float originX, float originY, float scaleX, float scaleY, float rotation) {
    // Direct3D 9 puts pixel centres on whole coordinates, so a shift of half a pixel lines texels
    // up with pixels. Here the shift is scaled along with the quad: width 100, origin 50 and scale
    // 2 give left = −50.5 × 2 = −101 and right = 49.5 × 2 = 99.
    const double left = (-static_cast<double>(originX) - 0.5) * scaleX;
    const double top = (-static_cast<double>(originY) - 0.5) * scaleY;
    const double right = (width - static_cast<double>(originX) - 0.5) * scaleX;
    const double bottom = (height - static_cast<double>(originY) - 0.5) * scaleY;
    PlaceCorners(v, left, top, right, bottom, x, y, z, rotation);
}

void SetQuadPositionOffsetAfterScale(CTransformVertex v[4], int width, int height, float x, float y,
                                     float z, float originX, float originY, float scaleX,
                                     float scaleY, float rotation) {
    // Here the half pixel is taken off after scaling, so it stays half a pixel at any scale. The
    // numbers used in SetQuadPosition give −100.5 and 99.5: the same width of 200, placed half a
    // pixel further right.
    const double left = -static_cast<double>(originX) * scaleX - 0.5;
    const double top = -static_cast<double>(originY) * scaleY - 0.5;
    const double right = (width - static_cast<double>(originX)) * scaleX - 0.5;
    const double bottom = (height - static_cast<double>(originY)) * scaleY - 0.5;
    PlaceCorners(v, left, top, right, bottom, x, y, z, rotation);
}

void SetQuadTexCoords(CTransformVertex v[4], int textureWidth, int textureHeight,
                      const float rect[4]) {
    const float w = static_cast<float>(textureWidth), h = static_cast<float>(textureHeight);
    // Turns x, y, width and height in texels into fractions of the texture. With a texture width
    // of 256, x = 64 and width = 128 give u from 0.25 to 0.75. Both texture sizes must be above 0.
    const float uL = rect[0] / w, uR = (rect[0] + rect[2]) / w;
    const float vT = rect[1] / h, vB = (rect[1] + rect[3]) / h;
    v[0].u = uL;
    v[0].v = vB;
    v[1].u = uL;
    v[1].v = vT;
    v[2].u = uR;
    v[2].v = vB;
    v[3].u = uR;
    v[3].v = vT;
}

CTransformVertex* InitTransformVertices4(CTransformVertex v[4]) {
    // An rhw of 1 means no perspective, so texture coordinates run evenly across the quad.
    for (int i = 0; i < 4; ++i) v[i].rhw = 1.0f;
    return v;
}

CTransformVertex* InitTransformVertices12(CTransformVertex v[12]) {
    for (int i = 0; i < 12; ++i) v[i].rhw = 1.0f;
    return v;
}

HRESULT DrawTextureQuad(CVTexture* texture, const int src[4], float x, float y, float z,
                        float originX, float originY, float scaleX, float scaleY, float rotation) {
    // CTexture is square, so one size serves as both width and height. The texture must not be
    // null.
    const int size = static_cast<int>(texture->GetSize());
    CTransformVertex v[4];
    SetSpriteQuad(size, size, v, x, y, z, originX, originY, scaleX, scaleY, rotation, src);
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    device->SetFVF(CTransformVertex::kFVF);
    SetRenderState2D(device, texture->GetD3DTexture(), nullptr);
    device->SetTexture(0, texture->GetD3DTexture());
    // DrawPrimitiveUP reads the vertices during the call, so a local array is enough.
    HRESULT hr = device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(CTransformVertex));
    device->SetTexture(0, nullptr);
    return hr;
}

HRESULT DrawTextureQuadOf(CVTexture** holder, const int src[4], float x, float y, float z,
                          float originX, float originY, float scaleX, float scaleY,
                          float rotation) {
    return DrawTextureQuad(*holder, src, x, y, z, originX, originY, scaleX, scaleY, rotation);
}

CTransformVertex* LayoutSplitPictureQuads(CTransformVertex v[16], float x, float y) {
    // The pieces tile an 800 × 600 picture: the left half, the upper 420 rows of the right half,
    // and two 200 × 180 pieces side by side below those.
    static const int pieces[4][4] = {
        {0, 0, 400, 600}, {400, 0, 400, 420}, {400, 420, 200, 180}, {600, 420, 200, 180}};
    for (int k = 0; k < 4; ++k) {
        // Each piece has its own four vertices. For the last one, with x = 10 and y = 20, the
        // corner at (610, 440) becomes (609.5, 439.5) after the half-pixel shift, and the opposite
        // one is (809.5, 619.5).
        SetQuadPosition(v + 4 * k, pieces[k][2], pieces[k][3], x + pieces[k][0], y + pieces[k][1],
                        0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
        InitTransformVertices4(v + 4 * k);
    }
    return v;
}

void SetSplitPictureTexCoords(CTransformVertex v[16], int textureSize, const float rects[4][4]) {
    // `rects` must follow the piece order of LayoutSplitPictureQuads, each as x, y, width and
    // height in texels. All four pieces are read from textures of the same square size.
    for (int k = 0; k < 4; ++k) SetQuadTexCoords(v + 4 * k, textureSize, textureSize, rects[k]);
}
