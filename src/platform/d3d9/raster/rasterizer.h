// The triangle rasteriser of the software device.
//
// Which draw goes where (files of this folder):
//   Rasterizer (rasterizer.cpp) snaps each triangle and sends it down one of two paths.
//   - The affine path: the three vertices share one rhw (all 2D drawing) and nothing tests
//     depth, adds a specular colour or fogs. Attributes are linear on the screen.
//     affine_triangle.cpp sets the triangle up and hands each row to the first row loop that
//     takes it: solid fill and the specialised texture row loops (affine_texture_rows.cpp over
//     row_loops.cpp and its AVX2 / AVX-512 forms); the whole-triangle vector row loop
//     (affine_vector_rows.cpp over affine_triangle_rows.h); the vector row loops of
//     projective_row.h; else the per-pixel row loop (affine_pixel_rows.cpp).
//   - The projective path: rhw differs between the vertices (each a usable weight), or the
//     draw tests depth, adds a specular colour or fogs. projective_triangle.cpp sets the
//     triangle up and hands each row to the texel rows (row_loops.cpp), the vector row loops
//     of projective_row.h (where the AVX2 loop runs, the pixels of rows shorter than eight
//     packed into groups of eight whatever rows they lie on), the 3D row loop
//     (projective_rows.cpp), the shaders' batches (shaded_rows.h), else the per-pixel row loop
//     (pixel_loop.h).
//   - Lines (line.cpp): the solid-colour row loops, else the per-pixel row loop.
//   A draw's key (draw_key.cpp) picks the draw-wide forms once; samplers.cpp chooses levels and
//   reads texels; pixel.h holds the arithmetic of one pixel, setup.h what the paths share.
//   raster_ops.h splits a draw into bands of rows over the device's drawing threads.
//
// Rules: pixel centres lie on integer coordinates; a pixel is drawn when its centre is inside
// the triangle, or on a top or left edge (positions are snapped to 1/256 pixel). On the affine
// path texture coordinates, colours and mip levels are interpolated linearly on the screen,
// stepped in fixed point from one anchor column per triangle. On the projective path each
// attribute is interpolated as attribute × rhw and divided by the interpolated rhw at every
// pixel; depth is z, linear on the screen. Its common forms (a 32-bit texture, its alpha used or
// taken as opaque, times a colour, and a second texture on stage 1) run in the vector row loops
// of projective_row.h, with the same arithmetic.
// Lines follow the diamond-exit rule: along the major axis a segment covers the pixels whose
// diamond it leaves, so its last pixel is not drawn. Sampling positions are
// kept in 1/256 texel: point sampling takes the texel the position falls in, bilinear sampling
// weighs the four texels around it with 8-bit weights, down the columns first and then across,
// each step rounded (BilinearTexel in pixel_formats.h).
// Colour arithmetic is 8 bits a channel with Mul255 (x * y / 255 rounded) for every product:
// texture stages, alpha test on the stage output, then blending with the render target.
// Every row loop gives the pixels of the per-pixel row loop, bit for bit.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/d3d9/resources.h"

namespace platform::d3d9 {

namespace raster {
// What the projective path's triangles of one draw share (projective_triangle.cpp).
class ProjectivePath;
struct ProjectivePathDeleter {
    void operator()(ProjectivePath* loop) const;
};
}  // namespace raster

struct RasterVertex {
    float x, y, z, rhw;
    std::uint32_t diffuse;   // 0xAARRGGBB
    float tex[2][2];         // two coordinate sets (u, v)
    std::uint32_t specular;  // 0xAARRGGBB; its alpha is unused
    float fog;               // 1 unfogged .. 0 all fog colour
};

struct SamplerSetup {
    Texture* texture = nullptr;
    DWORD magFilter = D3DTEXF_POINT;
    DWORD minFilter = D3DTEXF_POINT;
    DWORD mipFilter = D3DTEXF_NONE;
    DWORD addressU = D3DTADDRESS_WRAP;
    DWORD addressV = D3DTADDRESS_WRAP;
    float lodBias = 0.0f;
    DWORD maxMipLevel = 0;
};

struct StageSetup {
    DWORD colorOp, colorArg1, colorArg2;
    DWORD alphaOp, alphaArg1, alphaArg2;
    DWORD texCoordIndex;
};

struct DrawSetup {
    Surface* target = nullptr;
    RECT clip{};  // viewport within the target
    DWORD cullMode = D3DCULL_NONE;
    DWORD shadeMode = D3DSHADE_GOURAUD;
    StageSetup stages[2]{};
    SamplerSetup samplers[8]{};
    DWORD textureFactor = 0xFFFFFFFF;
    bool alphaTest = false;
    DWORD alphaFunc = D3DCMP_ALWAYS;
    DWORD alphaRef = 0;
    bool blend = false;
    DWORD srcBlend = D3DBLEND_ONE, dstBlend = D3DBLEND_ZERO, blendOp = D3DBLENDOP_ADD;
    DWORD colorWriteMask = 0xF;
    const ShaderProgram* shader = nullptr;
    const std::array<std::array<float, 4>, kPixelShaderConstants>* psConstants = nullptr;
    UINT texCoordSets = 0;
    bool hasDiffuse = true;
    // Depth test on this surface (null: none); its format gives the precision kept.
    Surface* depth = nullptr;
    bool depthWrite = false;
    DWORD depthFunc = D3DCMP_LESSEQUAL;
    bool specular = false;  // add the vertices' specular colour after the stages
    bool fog = false;       // blend towards fogColor by the vertices' fog factor
    DWORD fogColor = 0;
    // Triangles drawn as their three edges with the line rule.
    bool wireframe = false;
};

// Draws triangles with one setup; construct once per draw call.
class Rasterizer {
public:
    explicit Rasterizer(const DrawSetup& setup);
    ~Rasterizer();
    Rasterizer(const Rasterizer&) = delete;
    Rasterizer& operator=(const Rasterizer&) = delete;
    void DrawTriangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c);
    // The triangles (a, b, c) and (c, b, d); an axis-aligned rectangle is drawn in whole rows.
    void DrawQuad(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                  const RasterVertex& d);
    // The same quad when it is such a rectangle; false, with nothing drawn, when it is not.
    bool DrawRect(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                  const RasterVertex& d);
    // A one-pixel line from a towards b (b's own pixel is not drawn).
    void DrawLine(const RasterVertex& a, const RasterVertex& b);

    // An axis-aligned rectangle drawn in whole rows.
    struct QuadBounds {
        std::int64_t left, top, right, bottom;  // snapped, in 1/256 pixel
    };

private:
    void Draw(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
              const QuadBounds* quad);
    void DrawProjective(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c);
    bool NeedsProjectivePath(const RasterVertex& a, const RasterVertex& b,
                             const RasterVertex& c) const;
    const DrawSetup& s_;
    std::uint32_t key_;  // the draw-wide choice of inner loop (see drawkey in setup.h)
    // The choice for stage 0 alone, and stage 1's operation (0: none), when stage 1 is of the
    // form the vector rows of the projective path take; else key_ and 0.
    std::uint32_t stage0Key_;
    DWORD stage1Op_ = 0;
    // Made with the draw's first triangle on the projective path.
    std::unique_ptr<raster::ProjectivePath, raster::ProjectivePathDeleter> projective_;
};

void SetFastPathsEnabledFlag(bool enabled);
bool FastPathsEnabled();
// Counts a triangle's or line's drawing path, unless this thread draws a band that leaves the
// counting of the operation to another band (see RasterBand).
void CountDrawPath(bool fast);
// The rasteriser has written the target: its texture's content changed (a band leaves that to
// the device, which marks it once all bands are done).
void MarkTargetWritten(const DrawSetup& setup);

// While it lives, the thread draws one band of a draw split over threads (raster_ops.h): it does
// not mark the target written, and counts drawing paths only while CountPaths(true) says so
// (each operation is counted by one band).
class RasterBand {
public:
    RasterBand();
    ~RasterBand();
    RasterBand(const RasterBand&) = delete;
    RasterBand& operator=(const RasterBand&) = delete;
    static void CountPaths(bool count);
};

}  // namespace platform::d3d9
