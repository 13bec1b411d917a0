// The pre-transformed vertices of all 2D drawing, quads of four of them (left-bottom, left-top,
// right-bottom, right-top, drawn as a strip), and free functions that place a quad from a source
// rectangle, an origin, a scale and a rotation, or draw one textured quad in one call.
#pragma once

#include "platform/d3d9/d3d9.h"

class CTexture;
class CVTexture;

struct CTransformVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
    CTransformVertex() : rhw(1.0f), diffuse(0xFFFFFFFFu) {}
    static constexpr DWORD kFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
    static DWORD GetFVF() { return kFVF; }
};
static_assert(sizeof(CTransformVertex) == 28);

struct CTransformVertexNT {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    CTransformVertexNT() : rhw(1.0f), diffuse(0xFFFFFFFFu) {}
    static constexpr DWORD kFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
    static DWORD GetFVF() { return kFVF; }
};
static_assert(sizeof(CTransformVertexNT) == 20);

// The default render state of a textured 2D quad by blend (null: 1, normal alpha); sets no
// texture. S_OK always.
HRESULT SetRenderState2D(IDirect3DDevice9* device, IDirect3DTexture9* texture, const int* blend);

class IVertex2D {
public:
    virtual void SetAlpha(BYTE a) = 0;
    virtual void SetRed(BYTE c) = 0;
    virtual void SetGreen(BYTE c) = 0;
    virtual void SetBlue(BYTE c) = 0;
    virtual HRESULT SetRenderState(CTexture* texture) = 0;
    virtual HRESULT Draw(CTexture* texture) = 0;

    static IDirect3DDevice9* GetDevice();
    static HRESULT SetTexture(CTexture* texture);

protected:
    ~IVertex2D() = default;
};

template <class V>
class IVertexX2D : public IVertex2D {
public:
    void SetAlpha(BYTE a) override { SetByte(3, a); }
    void SetRed(BYTE c) override { SetByte(kRedByte, c); }
    void SetGreen(BYTE c) override { SetByte(1, c); }
    void SetBlue(BYTE c) override { SetByte(kBlueByte, c); }
    HRESULT SetRenderState(CTexture* texture) override { return SetRenderStateBlend(texture, 1); }
    virtual HRESULT SetRenderStateBlend(CTexture* texture, int blend);
    V* Vertices() { return vertices_; }
    const V* Vertices() const { return vertices_; }

protected:
    // The textured quad writes red into the D3DCOLOR's red byte; the untextured one writes it
    // into byte 0 (and blue into byte 2), which its constructor undoes.
    static constexpr int kRedByte = sizeof(V) == sizeof(CTransformVertex) ? 2 : 0;
    static constexpr int kBlueByte = sizeof(V) == sizeof(CTransformVertex) ? 0 : 2;
    void SetByte(int index, BYTE value) {
        for (V& v : vertices_)
            v.diffuse =
                (v.diffuse & ~(0xFFu << (8 * index))) | (static_cast<DWORD>(value) << (8 * index));
    }
    V vertices_[4];
};

class CVertex2D : public IVertexX2D<CTransformVertex> {
public:
    HRESULT Draw(CTexture* texture) override;
    HRESULT Draw();
    void SetSprite(int textureWidth, int textureHeight, const int src[4], float x, float y, float z,
                   float originX, float originY, float scaleX, float scaleY, float rotation);
    void PlaceSprite(int textureWidth, int textureHeight, float x, float y, float z, float originX,
                     float originY, float scaleX, float scaleY, float rotation, const int src[4]);
    void SetPosition(int width, int height, float x, float y, float z, float originX, float originY,
                     float scaleX, float scaleY, float rotation);
    void SetTexCoords(int textureWidth, int textureHeight, const int src[4]);
};

class CVertexNT2D : public IVertexX2D<CTransformVertexNT> {
public:
    CVertexNT2D(DWORD argb, int x, int y, int width, int height);
    void SetRect(int x, int y, int width, int height);
    HRESULT SetRenderState(CTexture* texture) override;
    HRESULT Draw(CTexture* texture) override;
};

inline void SetTransformVertex(CTransformVertex* v, float x, float y, float z, float rhw,
                               DWORD diffuse, float u, float vv) {
    v->x = x;
    v->y = y;
    v->z = z;
    v->rhw = rhw;
    v->diffuse = diffuse;
    v->u = u;
    v->v = vv;
}
void SetSpriteQuad(int textureWidth, int textureHeight, CTransformVertex v[4], float x, float y,
                   float z, float originX, float originY, float scaleX, float scaleY,
                   float rotation, const int src[4]);
void SetQuadPosition(CTransformVertex v[4], int width, int height, float x, float y, float z,
                     float originX, float originY, float scaleX, float scaleY, float rotation);
void SetQuadPositionOffsetAfterScale(CTransformVertex v[4], int width, int height, float x, float y,
                                     float z, float originX, float originY, float scaleX,
                                     float scaleY, float rotation);
void SetQuadTexCoords(CTransformVertex v[4], int textureWidth, int textureHeight,
                      const float rect[4]);
CTransformVertex* InitTransformVertices4(CTransformVertex v[4]);
CTransformVertex* InitTransformVertices12(CTransformVertex v[12]);
HRESULT DrawTextureQuad(CVTexture* texture, const int src[4], float x, float y, float z,
                        float originX, float originY, float scaleX, float scaleY, float rotation);
HRESULT DrawTextureQuadOf(CVTexture** holder, const int src[4], float x, float y, float z,
                          float originX, float originY, float scaleX, float scaleY, float rotation);

// The quads of one 800 x 600 picture stored as four pieces (two pictures share a texture).
CTransformVertex* LayoutSplitPictureQuads(CTransformVertex v[16], float x, float y);
void SetSplitPictureTexCoords(CTransformVertex v[16], int textureSize, const float rects[4][4]);
