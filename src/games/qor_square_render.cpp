/*
 * Builds textured quads in screen pixels from a position, a pivot, a scale, a rotation and a
 * source rectangle, and draws them with Direct3D 9. The builder functions only compute vertices,
 * as a four-vertex strip or a six-vertex list. DrawTLQuad uses the list for a single draw from its
 * arguments, while CQorTLSquareRender keeps its settings and a strip between draws. Its render
 * methods rewrite the positions and texture coordinates each time but leave the vertex colours
 * alone, so a colour lasts until it is set again.
 */
#include "games/qor_square_render.h"

#include <algorithm>
#include <cmath>

#include "core/report.h"
#include "graphics/graphics.h"
#include "graphics/pointer_on_screen.h"
#include "graphics/texture.h"

namespace {

constexpr float kDegToRad = 0.017453292519943295f;
// In texture coordinates, not pixels: on a texture 1024 high it lifts the bottom edge by about one
// texel.
constexpr float kBottomInset = 0.001f;

struct SCorner {
    float x, y;
};

// Turns an offset from the pivot by the rotation and moves it to the pivot (px, py).
SCorner PlaceCorner(float dx, float dy, float c, float s, float px, float py) {
    // Screen y grows downwards, so a positive angle turns clockwise to the eye: the offset (10, 0)
    // at 90 degrees lands at (0, 10), below the pivot.
    return {dx * c - dy * s + px, dx * s + dy * c + py};
}

// The diffuse colour is left untouched, so callers set it separately. An rhw of 1 goes with
// coordinates that are already in screen space.
void PutVertex(CTransformVertex* v, SCorner at, float z, float u, float vv) {
    v->x = at.x;
    v->y = at.y;
    v->z = z;
    v->rhw = 1.0f;
    v->u = u;
    v->v = vv;
}

}  // namespace

// Both rectangles are changed in place. The destination takes the size of the source, so no
// scaling is involved and each side is trimmed by the same amount in both. With a source of 0 to
// 100 and a destination left of -20 on the default clip, the source left becomes 20 and the
// destination runs from 0 to 80.
BOOL ClipQuadToScreen(SFloatRect* src, SFloatRect* dst, const SFloatRect* clip) {
    static constexpr SFloatRect kScreen{0.0f, 0.0f, 800.0f, 600.0f};
    // Read the clip before dst changes: callers may pass one rectangle as both.
    const SFloatRect c = clip != nullptr ? *clip : kScreen;
    dst->right = dst->left + (src->right - src->left);
    dst->bottom = dst->top + (src->bottom - src->top);
    // Rectangles that only touch count as outside. The source is still unchanged at this return,
    // but the destination's right and bottom have been rewritten.
    if (c.left >= dst->right || c.top >= dst->bottom || c.right <= dst->left ||
        c.bottom <= dst->top)
        return FALSE;
    if (c.left > dst->left) {
        src->left += c.left - dst->left;
        dst->left = c.left;
    }
    if (c.right < dst->right) {
        src->right -= dst->right - c.right;
        dst->right = c.right;
    }
    if (c.top > dst->top) {
        src->top += c.top - dst->top;
        dst->top = c.top;
    }
    if (c.bottom < dst->bottom) {
        src->bottom -= dst->bottom - c.bottom;
        dst->bottom = c.bottom;
    }
    // Catches an empty source that lies inside the clip, which passes the overlap test above.
    return dst->right > dst->left && dst->bottom > dst->top ? TRUE : FALSE;
}

// The quad has the size of the source rectangle times the scale, and the vertices go bottom left,
// top left, bottom right, top right, as a triangle strip needs them.
void BuildTLQuadStrip(CTransformVertex v[4], float x, float y, float z, int originX, int originY,
                      float rotation, float scaleX, float scaleY, const SFloatRect& src,
                      float texWidth, float texHeight) {
    const float w = src.right - src.left, h = src.bottom - src.top;
    // Offsets are measured from the pivot, and the half pixel lines texels up with Direct3D 9
    // pixel centres. It is scaled along with the rest: width 100, origin 50 and scale 2 give -101
    // and 99.
    const float left = (-static_cast<float>(originX) - 0.5f) * scaleX;
    const float right = (w - static_cast<float>(originX) - 0.5f) * scaleX;
    const float top = (-static_cast<float>(originY) - 0.5f) * scaleY;
    const float bottom = (h - static_cast<float>(originY) - 0.5f) * scaleY;
    const float c = std::cos(rotation), s = std::sin(rotation);
    const float uL = src.left / texWidth, uR = src.right / texWidth;
    const float vT = src.top / texHeight, vB = src.bottom / texHeight - kBottomInset;
    PutVertex(&v[0], PlaceCorner(left, bottom, c, s, x, y), z, uL, vB);
    PutVertex(&v[1], PlaceCorner(left, top, c, s, x, y), z, uL, vT);
    PutVertex(&v[2], PlaceCorner(right, bottom, c, s, x, y), z, uR, vB);
    PutVertex(&v[3], PlaceCorner(right, top, c, s, x, y), z, uR, vT);
}

// The size comes from width and height, and the source rectangle only sets the texture
// coordinates, so the picture can be stretched. The array must hold six vertices whatever count
// says.
void BuildTLQuadList(CTransformVertex* v, int count, float x, float y, float z, int width,
                     int height, float originX, float originY, float rotation, float scaleX,
                     float scaleY, const SFloatRect& src, float texWidth, float texHeight) {
    const float left = (-originX - 0.5f) * scaleX;
    const float right = (static_cast<float>(width) - originX - 0.5f) * scaleX;
    const float top = (-originY - 0.5f) * scaleY;
    const float bottom = (static_cast<float>(height) - originY - 0.5f) * scaleY;
    const float c = std::cos(rotation), s = std::sin(rotation);
    const float uL = src.left / texWidth, uR = src.right / texWidth;
    const float vT = src.top / texHeight, vB = src.bottom / texHeight;
    const SCorner bl = PlaceCorner(left, bottom, c, s, x, y),
                  tl = PlaceCorner(left, top, c, s, x, y);
    const SCorner br = PlaceCorner(right, bottom, c, s, x, y),
                  tr = PlaceCorner(right, top, c, s, x, y);
    // Two triangles that share the diagonal from top left to bottom right; the coordinate tables
    // below follow the same order.
    const SCorner corners[6] = {bl, tl, br, tl, tr, br};
    const float us[6] = {uL, uL, uR, uL, uR, uR};
    const float vs[6] = {vB, vT, vB, vT, vT, vB};
    for (int i = 0; i < 6; ++i) {
        v[i].x = corners[i].x;
        v[i].y = corners[i].y;
        v[i].z = z;
        v[i].u = us[i];
        v[i].v = vs[i];
        // count limits only this field: vertices past it keep the rhw the caller gave them.
        if (i < count) v[i].rhw = 1.0f;
    }
}

// Places the source one to one with (x, y) as its top left corner, without pivot, scale, rotation
// or half-pixel shift.
void BuildTLQuadAxisAligned(CTransformVertex v[4], float x, float y, const SFloatRect& src,
                            float texWidth, float texHeight) {
    const float w = src.right - src.left, h = src.bottom - src.top;
    const float uL = src.left / texWidth, uR = src.right / texWidth;
    const float vT = src.top / texHeight, vB = src.bottom / texHeight;
    PutVertex(&v[0], {x, y + h}, 0.0f, uL, vB);
    PutVertex(&v[1], {x, y}, 0.0f, uL, vT);
    PutVertex(&v[2], {x + w, y + h}, 0.0f, uR, vB);
    PutVertex(&v[3], {x + w, y}, 0.0f, uR, vT);
}

HRESULT DrawTLQuad(IDirect3DDevice9* device, const RECT* viewport, int x, int y, int width,
                   int height, IDirect3DTexture9* texture, const RECT* srcRect, const int* texSize,
                   int originX, int originY, float scaleX, float scaleY, float rotationDeg,
                   const DWORD colors[6], QuadRenderStateFn renderStateFn, const int* fnArg) {
    float texW = 800.0f, texH = 600.0f;
    SFloatRect src{};
    D3DSURFACE_DESC level0{};
    const bool haveLevel0 = texture != nullptr && SUCCEEDED(texture->GetLevelDesc(0, &level0));
    // The size that texture coordinates are divided by comes from the caller first, then from the
    // texture's top level, then from the source rectangle, and is 800 x 600 when none of these is
    // there.
    if (texSize != nullptr) {
        texW = static_cast<float>(texSize[0]);
        texH = static_cast<float>(texSize[1]);
    } else if (haveLevel0) {
        texW = static_cast<float>(level0.Width);
        texH = static_cast<float>(level0.Height);
    } else if (srcRect != nullptr) {
        texW = static_cast<float>(srcRect->right - srcRect->left);
        texH = static_cast<float>(srcRect->bottom - srcRect->top);
    }
    if (srcRect != nullptr)
        src = {static_cast<float>(srcRect->left), static_cast<float>(srcRect->top),
               static_cast<float>(srcRect->right), static_cast<float>(srcRect->bottom)};
    else
        src = {0.0f, 0.0f, texW, texH};
    // A given viewport stays set on the device after the draw; a null one leaves the current
    // viewport in force.
    if (viewport != nullptr) {
        D3DVIEWPORT9 vp{static_cast<DWORD>(viewport->left),
                        static_cast<DWORD>(viewport->top),
                        static_cast<DWORD>(viewport->right - viewport->left),
                        static_cast<DWORD>(viewport->bottom - viewport->top),
                        0.0f,
                        1.0f};
        const HRESULT hr = device->SetViewport(&vp);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    CTransformVertex v[6];
    // The colours follow the list order, so entries 1 and 3 are both the top left corner and
    // entries 2 and 5 both the bottom right. They should match in pairs, or the shading breaks
    // along the diagonal.
    for (int i = 0; i < 6; ++i) v[i].diffuse = colors[i];
    BuildTLQuadList(v, 6, static_cast<float>(x), static_cast<float>(y), 0.0f, width, height,
                    static_cast<float>(originX), static_cast<float>(originY),
                    rotationDeg * kDegToRad, scaleX, scaleY, src, texW, texH);
    device->SetFVF(CTransformVertex::kFVF);
    // The callback runs before the texture is bound and must accept a null texture.
    if (renderStateFn != nullptr) renderStateFn(device, texture, fnArg);
    device->SetTexture(0, texture);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(CTransformVertex));
    // Unbinds the texture so that the device keeps no reference to it and later untextured draws
    // are not affected.
    device->SetTexture(0, nullptr);
    return S_OK;
}

HRESULT DrawTLQuadColor(IDirect3DDevice9* device, const RECT* viewport, int x, int y, int width,
                        int height, IDirect3DTexture9* texture, const RECT* srcRect,
                        const int* texSize, int originX, int originY, float scaleX, float scaleY,
                        float rotationDeg, DWORD color, QuadRenderStateFn renderStateFn,
                        const int* fnArg) {
    const DWORD colors[6] = {color, color, color, color, color, color};
    return DrawTLQuad(device, viewport, x, y, width, height, texture, srcRect, texSize, originX,
                      originY, scaleX, scaleY, rotationDeg, colors, renderStateFn, fnArg);
}

// Gives the strip coordinates for nearly the whole texture, in the order the strip builder uses,
// until a render method replaces them.
CQorTLSquareRender::CQorTLSquareRender() {
    static constexpr float kU[4] = {0.001f, 0.001f, 1.0f, 1.0f};
    static constexpr float kV[4] = {1.0f, 0.001f, 1.0f, 0.001f};
    for (int i = 0; i < 4; ++i) {
        vertices_[i].x = vertices_[i].y = vertices_[i].z = 0.0f;
        vertices_[i].u = kU[i];
        vertices_[i].v = kV[i];
    }
}

HRESULT CQorTLSquareRender::ApplyRenderState() {
    if (renderStateFn_ == nullptr) return S_OK;
    return renderStateFn_(g_Graphics.GetDevice(),
                          texture_ != nullptr ? texture_->GetD3DTexture() : nullptr, &blend_);
}

// Draws the strip as it stands, so the vertices must have been built before. A hidden quad counts
// as success.
HRESULT CQorTLSquareRender::Render() {
    if (visible_ == 0) return S_OK;
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    device->SetFVF(CTransformVertex::kFVF);
    ApplyRenderState();
    if (texture_ != nullptr) device->SetTexture(0, texture_->GetD3DTexture());
    const HRESULT hr =
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices_, sizeof(CTransformVertex));
    device->SetTexture(0, nullptr);
    return hr;
}

HRESULT CQorTLSquareRender::Draw() {
    return RenderEx(x_, y_, 0.0f, originX_, originY_, scaleX_, scaleY_, rotation_,
                    positionIsPivot_);
}

// Works on copies, because the clipping changes its arguments. The source's size is laid at the
// texture's origin, so the result is false for an empty or inverted source or a texture size of
// zero; the source's offset plays no part.
bool CQorTLSquareRender::HasSource() const {
    SFloatRect src = src_;
    SFloatRect bounds{0.0f, 0.0f, texWidth_, texHeight_};
    return ClipQuadToScreen(&src, &bounds, &bounds) != FALSE;
}

HRESULT CQorTLSquareRender::RenderEx(int x, int y, float z, int originX, int originY, float scaleX,
                                     float scaleY, float rotation, int positionIsPivot) {
    if (!HasSource()) return S_OK;
    // Without the pivot flag the position means the top left corner, so the origin is added to
    // reach the pivot. At scale 1, x 100 with origin 50 puts the pivot at 150 and the left edge at
    // 99.5.
    if (positionIsPivot == 0) x += originX, y += originY;
    BuildTLQuadStrip(vertices_, static_cast<float>(x), static_cast<float>(y), z, originX, originY,
                     rotation, scaleX, scaleY, src_, texWidth_, texHeight_);
    return Render();
}

HRESULT CQorTLSquareRender::RenderAtPosition() {
    return RenderAt(x_, y_);
}

// Ignores the stored origin, scale and rotation, unlike Draw.
HRESULT CQorTLSquareRender::RenderAt(int x, int y) {
    if (!HasSource()) return S_OK;
    BuildTLQuadAxisAligned(vertices_, static_cast<float>(x), static_cast<float>(y), src_, texWidth_,
                           texHeight_);
    return Render();
}

void CQorTLSquareRender::SetRotationDeg(float degrees) {
    rotation_ = static_cast<float>(degrees * 0.017453292519943295);
}

void CQorTLSquareRender::SetColor(DWORD argb) {
    color_ = argb;
    WriteColor();
}

void CQorTLSquareRender::SetColorByte(int index, BYTE value) {
    // index counts bytes from the lowest: 0 is blue and 3 is alpha, and it must stay within 0 to 3
    // for the shift to be valid. Index 3 with value 0x80 turns 0xFFFFFFFF into 0x80FFFFFF.
    color_ = (color_ & ~(0xFFu << (8 * index))) | static_cast<DWORD>(value) << (8 * index);
    WriteColor();
}

void CQorTLSquareRender::WriteColor() {
    for (CTransformVertex& v : vertices_) v.diffuse = color_;
}

// Resets the source to the full size, so a source rectangle has to be set after the texture. The
// single size serves as width and height, and a null texture keeps the earlier size.
void CQorTLSquareRender::SetTexture(CTexture* texture, DWORD tag) {
    texture_ = texture;
    textureTag_ = tag;
    if (texture != nullptr) {
        texWidth_ = texHeight_ = static_cast<float>(texture->GetSize());
    }
    src_ = {0.0f, 0.0f, texWidth_, texHeight_};
}

void CQorTLSquareRender::SetSrcRect(const RECT* r) {
    SetSrcRectInts(r->left, r->top, r->right, r->bottom);
}

void CQorTLSquareRender::SetSrcRectInts(int left, int top, int right, int bottom) {
    src_ = {static_cast<float>(left), static_cast<float>(top), static_cast<float>(right),
            static_cast<float>(bottom)};
}

// Tests the upright box around the turned quad, so points near the corners hit even where the quad
// does not reach. The corners are built in a local array from the current settings, which leaves
// the strip kept for drawing untouched.
BOOL CQorTLSquareRender::HitTest() {
    CTransformVertex v[4];
    int x = x_, y = y_;
    if (positionIsPivot_ == 0) x += originX_, y += originY_;
    BuildTLQuadStrip(v, static_cast<float>(x), static_cast<float>(y), 0.0f, originX_, originY_,
                     rotation_, scaleX_, scaleY_, src_, texWidth_, texHeight_);
    float minX = v[0].x, maxX = v[0].x, minY = v[0].y, maxY = v[0].y;
    // Taking minimum and maximum over all corners also handles rotation and negative scales, where
    // the first vertex need not be the leftmost.
    for (const CTransformVertex& c : v) {
        minX = std::min(minX, c.x), maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y), maxY = std::max(maxY, c.y);
    }
    const LONG left = static_cast<LONG>(minX), top = static_cast<LONG>(minY);
    const LONG width = static_cast<LONG>(maxX - minX), height = static_cast<LONG>(maxY - minY);
    // The pointer on the 1024 x 576 screen, where the window is drawn.
    const POINT cursor = PointerOnScreen().clamped;
    const LONG cx = cursor.x, cy = cursor.y;
    constexpr LONG kCursor = 5;
    // The box reaches 5 pixels further to the left and top only: with left 100 and width 50, a
    // pointer x from 95 to 150 hits.
    return left - kCursor <= cx && cx <= left + width && top - kCursor <= cy && cy <= top + height
               ? TRUE
               : FALSE;
}

// index must lie within the table, as it is not checked here. Without a table the index is only
// remembered and the source rectangle stays.
void CAssortWindow::SetCell(DWORD index) {
    cellIndex_ = index;
    if (cellTable_ != nullptr) SetSrcRect(&cellTable_[index]);
}

// Copies placement, blend, colour and visibility but neither texture nor source rectangle, which
// the quad must already have. The rotation is held in degrees here and converted to radians by the
// setter.
void CQorDrawObjectBase::ApplyTo(CQorTLSquareRender* quad) const {
    quad->SetPosition(x, y);
    quad->SetOrigin(originX, originY);
    quad->SetBlend(blend);
    quad->SetRotationDeg(rotation);
    quad->SetScaleX(scaleX);
    quad->SetScaleY(scaleY);
    quad->SetPositionIsPivot(positionIsPivot);
    quad->SetVisible(visible);
    quad->SetColor(color);
}
