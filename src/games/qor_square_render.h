// The textured quad of the game screens: one pre-transformed quad placed by a position, a pivot,
// a scale and a rotation over a source rectangle of a square texture, with its colour, its blend
// mode and a hit test against the mouse cursor. Also the one-call quad drawers and the rectangle
// clip the quads share.
#pragma once

#include "graphics/vertex2d.h"
#include "platform/d3d9/d3d9.h"
#include "platform/kernel/win_types.h"

class CTexture;

struct SFloatRect {
    float left, top, right, bottom;
};

// Sets the device states before a quad is drawn (texture may be null; blend may be null).
using QuadRenderStateFn = HRESULT (*)(IDirect3DDevice9* device, IDirect3DTexture9* texture,
                                      const int* blend);

// Fits dst (given by its top-left corner, the size taken from src) into clip (null: 800 x 600)
// and moves src's edges with it. FALSE when nothing is left to show.
BOOL ClipQuadToScreen(SFloatRect* src, SFloatRect* dst, const SFloatRect* clip);

// The four corners of a quad in strip order (bottom-left, top-left, bottom-right, top-right)
// around the pivot (x, y), each edge half a pixel out; the bottom v pulled in by 0.001.
void BuildTLQuadStrip(CTransformVertex v[4], float x, float y, float z, int originX, int originY,
                      float rotation, float scaleX, float scaleY, const SFloatRect& src,
                      float texWidth, float texHeight);
// Six vertices (two triangles) of a width x height quad showing src stretched; rhw is set on the
// first count vertices.
void BuildTLQuadList(CTransformVertex* v, int count, float x, float y, float z, int width,
                     int height, float originX, float originY, float rotation, float scaleX,
                     float scaleY, const SFloatRect& src, float texWidth, float texHeight);
// An unrotated, unscaled quad of src's size with its top-left corner at (x, y).
void BuildTLQuadAxisAligned(CTransformVertex v[4], float x, float y, const SFloatRect& src,
                            float texWidth, float texHeight);

// Draws one quad as a triangle list in one call; colors gives each of the six vertices its
// colour. texSize (may be null) overrides the texture's level-0 size; srcRect null shows the
// whole texture; viewport non-null sets the device viewport first (a failure is reported and
// returned).
HRESULT DrawTLQuad(IDirect3DDevice9* device, const RECT* viewport, int x, int y, int width,
                   int height, IDirect3DTexture9* texture, const RECT* srcRect, const int* texSize,
                   int originX, int originY, float scaleX, float scaleY, float rotationDeg,
                   const DWORD colors[6], QuadRenderStateFn renderStateFn, const int* fnArg);
HRESULT DrawTLQuadColor(IDirect3DDevice9* device, const RECT* viewport, int x, int y, int width,
                        int height, IDirect3DTexture9* texture, const RECT* srcRect,
                        const int* texSize, int originX, int originY, float scaleX, float scaleY,
                        float rotationDeg, DWORD color, QuadRenderStateFn renderStateFn,
                        const int* fnArg);

class CQorTLSquareRender {
public:
    CQorTLSquareRender();
    virtual ~CQorTLSquareRender() = default;
    CQorTLSquareRender(const CQorTLSquareRender&) = default;
    CQorTLSquareRender& operator=(const CQorTLSquareRender&) = default;

    virtual HRESULT ApplyRenderState();
    // Draws the vertices as they stand (nothing when not visible).
    virtual HRESULT Render();
    // Places the quad from its own fields, then renders it.
    virtual HRESULT Draw();
    virtual HRESULT RenderEx(int x, int y, float z, int originX, int originY, float scaleX,
                             float scaleY, float rotation, int positionIsPivot);
    virtual HRESULT RenderAtPosition();
    // Draws the source rectangle unscaled with its top-left corner at (x, y).
    virtual HRESULT RenderAt(int x, int y);

    void SetPosition(int x, int y) { x_ = x, y_ = y; }
    void SetOrigin(int x, int y) { originX_ = x, originY_ = y; }
    void SetScaleX(float s) { scaleX_ = s; }
    void SetScaleY(float s) { scaleY_ = s; }
    void SetPositionIsPivot(int v) { positionIsPivot_ = v; }
    void SetVisible(int v) { visible_ = v; }
    void SetBlend(int blend) { blend_ = blend; }
    void SetRotation(float radians) { rotation_ = radians; }
    void SetRotationDeg(float degrees);
    void SetRenderStateFn(QuadRenderStateFn fn) { renderStateFn_ = fn; }

    void SetColor(DWORD argb);
    void SetAlpha(BYTE a) { SetColorByte(3, a); }
    void SetRed(BYTE c) { SetColorByte(2, c); }
    void SetGreen(BYTE c) { SetColorByte(1, c); }
    void SetBlue(BYTE c) { SetColorByte(0, c); }

    // The texture stays the caller's. With a texture the texel size becomes its edge; the
    // source rectangle becomes the whole (or, without texture, the previous) size.
    void SetTexture(CTexture* texture, DWORD tag);
    void SetSrcRect(const RECT* r);
    void SetSrcRectInts(int left, int top, int right, int bottom);
    int GetSrcWidth() const { return static_cast<int>(src_.right - src_.left); }
    int GetSrcHeight() const { return static_cast<int>(src_.bottom - src_.top); }

    // TRUE when the 5 x 5 cursor box at the mouse position touches the quad's screen box.
    BOOL HitTest();

    int GetX() const { return x_; }
    int GetY() const { return y_; }
    int GetOriginX() const { return originX_; }
    int GetOriginY() const { return originY_; }
    float GetScaleX() const { return scaleX_; }
    float GetScaleY() const { return scaleY_; }
    float GetRotation() const { return rotation_; }
    int GetBlend() const { return blend_; }
    int GetVisible() const { return visible_; }
    DWORD GetColor() const { return color_; }
    CTexture* GetTexture() const { return texture_; }
    DWORD GetTextureTag() const { return textureTag_; }
    const SFloatRect& GetSrcRect() const { return src_; }
    float GetTexWidth() const { return texWidth_; }
    float GetTexHeight() const { return texHeight_; }
    const CTransformVertex* Vertices() const { return vertices_; }

private:
    void SetColorByte(int index, BYTE value);
    void WriteColor();
    bool HasSource() const;

    int x_ = 0, y_ = 0;
    int originX_ = 0, originY_ = 0;
    int blend_ = 1;
    float rotation_ = 0.0f;
    float scaleX_ = 1.0f, scaleY_ = 1.0f;
    int positionIsPivot_ = 1;
    int visible_ = 1;
    DWORD color_ = 0xFFFFFFFFu;
    CTransformVertex vertices_[4];
    QuadRenderStateFn renderStateFn_ = SetRenderState2D;
    float texWidth_ = 0.0f, texHeight_ = 0.0f;
    SFloatRect src_{};
    CTexture* texture_ = nullptr;
    DWORD textureTag_ = 0;
};

// A quad that shows one cell of a table of source rectangles.
class CAssortWindow : public CQorTLSquareRender {
public:
    // The table is borrowed and must outlive the quad.
    void SetCellTable(const RECT* table) { cellTable_ = table; }
    void SetCell(DWORD index);
    DWORD GetCell() const { return cellIndex_; }

private:
    const RECT* cellTable_ = nullptr;
    DWORD cellIndex_ = 0;
};

// A placement that a screen keeps ahead of its quads and copies into them before drawing
// (rotation in degrees).
struct CQorDrawObjectBase {
    int x = 0, y = 0;
    int originX = 0, originY = 0;
    int blend = 1;
    float rotation = 0.0f;
    float scaleX = 1.0f, scaleY = 1.0f;
    int positionIsPivot = 1;
    int visible = 1;
    DWORD color = 0xFFFFFFFFu;
    DWORD reserved[2] = {};
    DWORD user[4] = {};

    void SetAlpha(BYTE a) { color = (color & 0x00FFFFFFu) | static_cast<DWORD>(a) << 24; }
    // Copies the placement into a quad.
    void ApplyTo(CQorTLSquareRender* quad) const;
};
