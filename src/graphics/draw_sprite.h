// 2D picture drawing: immediate sprite draws with an origin, a scale, a rotation, a colour, an
// alpha and a blend kind; coloured rectangles; pictures stored as split pieces; and the batch
// `CGsSprite` that queues up to 1000 quads cut from one texture and draws them in one call.
//
// Blend kinds: 0 Normal, 1 Add, 2 Sub, 3 Multi, 4 Overray (never drawn), 5 Negative,
// 6 AlphaKey, 7 GrayscalePS, 8 SepiaPS, 9 ChromaPS; 10 and above are invalid.
// Colours are 0x00BBGGRR; alphas above 255 draw as 255.
#pragma once

#include "graphics/blend_func.h"
#include "graphics/vertex2d.h"
#include "platform/d3d9/d3d9.h"

class CGraphics;
class CVTexture;

enum : UINT {
    BLEND_NORMAL = 0,
    BLEND_ADD = 1,
    BLEND_SUB = 2,
    BLEND_MULTI = 3,
    BLEND_OVERRAY = 4,
    BLEND_NEGATIVE = 5,
    BLEND_ALPHAKEY = 6,
    BLEND_GRAYSCALE_PS = 7,
    BLEND_SEPIA_PS = 8,
    BLEND_CHROMA_PS = 9,
    BLEND_KIND_COUNT = 10,
};

HRESULT DrawSprite(CGraphics* graphics, const RECT* viewport, int x, int y, CVTexture* texture,
                   const RECT* src, float originX, float originY, float scaleX, float scaleY,
                   float rotation, DWORD rgb, WORD alpha, UINT blend);
HRESULT DrawSpriteF(CGraphics* graphics, const RECT* viewport, float x, float y, CVTexture* texture,
                    const RECT* src, float originX, float originY, float scaleX, float scaleY,
                    float rotation, DWORD rgb, WORD alpha, UINT blend);
HRESULT DrawSpriteDevice(IDirect3DDevice9* device, const RECT* viewport, int x, int y,
                         IDirect3DTexture9* texture, const RECT* src, UINT textureSize,
                         float originX, float originY, float scaleX, float scaleY, float rotation,
                         DWORD rgb, WORD alpha, UINT blend);
HRESULT DrawSpriteFDevice(IDirect3DDevice9* device, const RECT* viewport, float x, float y,
                          IDirect3DTexture9* texture, const RECT* src, UINT textureSize,
                          float originX, float originY, float scaleX, float scaleY, float rotation,
                          DWORD rgb, WORD alpha, UINT blend);
HRESULT DrawFillRect(CGraphics* graphics, const RECT* rect, int originX, int originY, float scaleX,
                     float scaleY, float rotation, DWORD rgb, WORD alpha, UINT blend);
HRESULT DrawFillRectDevice(IDirect3DDevice9* device, const RECT* rect, int originX, int originY,
                           float scaleX, float scaleY, float rotation, DWORD rgb, WORD alpha,
                           UINT blend);
HRESULT DrawSplitPictureVDevice(IDirect3DDevice9* device, const RECT* viewport, int x, int y,
                                IDirect3DTexture9* texture, const RECT* src, UINT textureSize,
                                float originX, float originY, float scaleX, float scaleY,
                                float rotation, DWORD rgb, WORD alpha, UINT blend);
HRESULT DrawSplitPictureHDevice(IDirect3DDevice9* device, const RECT* viewport, int x, int y,
                                IDirect3DTexture9* texture, const RECT* src, UINT textureSize,
                                float originX, float originY, float scaleX, float scaleY,
                                float rotation, DWORD rgb, WORD alpha, UINT blend);

// A scale factor is usable when its size is at least 0.0001.
bool IsUsableScale(float scale);
// Entry 1..5 of the shader table; any other index gives entry 1.
IDirect3DPixelShader9* GetSpritePixelShader(UINT index);

// Scale and rotation of vertices about a pivot.
void RotateScaleVertices6(CTransformVertex v[6], float pivotX, float pivotY, float scaleX,
                          float scaleY, float rotation);
void RotateScaleVertices4(CTransformVertex v[4], float pivotX, float pivotY, float scaleX,
                          float scaleY, float rotation);
void RotateScaleVerticesNT6(CTransformVertexNT v[6], float pivotX, float pivotY, float scaleX,
                            float scaleY, float rotation);

// The sprite geometry: six vertices (two triangles) of one textured quad.
void BuildSpriteVertices(CTransformVertex v[6], float x, float y, const RECT* src, UINT textureSize,
                         float originX, float originY, float scaleX, float scaleY, float rotation,
                         D3DCOLOR colour, bool snap, bool reciprocal);

class CGsSprite {
public:
    CGsSprite();
    virtual ~CGsSprite();
    CGsSprite(const CGsSprite&) = delete;
    CGsSprite& operator=(const CGsSprite&) = delete;

    static GsBlendFunc::IBlendFuncBase* GetBlendFunc(UINT index);

    HRESULT Create(UINT capacity);
    void Release();
    HRESULT SetTexture(CVTexture* texture);
    HRESULT SetBlend(UINT index);
    HRESULT AddSpriteEx(int x, int y, const RECT* src, float originX, float originY, float scaleX,
                        float scaleY, float rotation, DWORD rgb, WORD alpha);
    HRESULT AddSprite(int x, int y, const RECT* src, WORD alpha);
    HRESULT Draw(CGraphics* graphics, const RECT* viewport);
    HRESULT DrawDevice(IDirect3DDevice9* device, const RECT* viewport);
    void Clear() { count_ = 0; }
    UINT GetCapacity() const { return capacity_; }
    UINT GetCount() const { return count_; }
    const CTransformVertex* GetVertices() const { return vertices_; }

private:
    CTransformVertex* vertices_ = nullptr;
    UINT capacity_ = 0;
    UINT count_ = 0;
    UINT blendIndex_ = 0;
    GsBlendFunc::IBlendFuncBase* blendFunc_ = nullptr;
    CVTexture* texture_ = nullptr;
    UINT textureSize_ = 0;
};

bool CreateSpriteVertexBuffer(CGraphics* graphics);
void ReleaseSpriteVertexBuffer();
