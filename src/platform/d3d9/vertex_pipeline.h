// The front of the software device's drawing: vertex formats, the world × view × projection
// transform, clipping in homogeneous space and the viewport transform. Pre-transformed vertices
// (XYZRHW) are read as they are; untransformed ones (XYZ) are transformed, clipped against the
// near and far planes and a guard band around the viewport (so nothing reaches w <= 0), divided
// by w and placed with Direct3D 9's integer pixel centres.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/raster/rasterizer.h"

namespace platform::d3d9 {

// Where the parts of one vertex lie; false from DecodeFvf for layouts the device does not draw
// (no position, or texture coordinates other than two floats a set).
struct VertexLayout {
    bool transformed = false;  // XYZRHW
    UINT weights = 0;          // blend weights after the position (XYZB1..XYZB5)
    UINT size = 0;
    int diffuse = -1;
    int specular = -1;
    int sets[8] = {-1, -1, -1, -1, -1, -1, -1, -1};  // every (u, v) coordinate set
    UINT texCount = 0;
    // The two sets the rasteriser interpolates (its slots 0 and 1), -1 for none.
    int tex[2] = {-1, -1};
    void SelectSets(UINT slot0, UINT slot1) {
        tex[0] = slot0 < 8 ? sets[slot0] : -1;
        tex[1] = slot1 < 8 ? sets[slot1] : -1;
    }
};

bool DecodeFvf(DWORD fvf, VertexLayout* layout);

// A vertex in clip space with its attributes, colours as channels 0..255 (blue, green, red,
// alpha), before the perspective division.
struct ClipVertex {
    double pos[4];  // x, y, z, w
    double diffuse[4];
    double specular[4];
    double tex[2][2];
    double fog;  // 1 unfogged .. 0 fog colour
};

struct VertexTransform {
    D3DMATRIX world, view, projection;
    // Vertex blending: with blendWeights n > 0 the position is the sum over i = 0..n of
    // w[i] * (p * worlds[i]) (worlds[0] = world), w[n] = 1 - the others, the weights read from
    // the vertex.
    UINT blendWeights = 0;
    D3DMATRIX moreWorlds[3];  // world matrices 1..3
    D3DVIEWPORT9 viewport;
    // Linear vertex fog from the view-space depth.
    bool fog = false;
    float fogStart = 0.0f, fogEnd = 1.0f;
};

class VertexPipeline {
public:
    VertexPipeline(const VertexLayout& layout, const VertexTransform& transform);

    // A pre-transformed vertex as the rasteriser takes it.
    void ReadTransformed(const std::uint8_t* vertex, RasterVertex* out) const;
    // An untransformed vertex after world × view × projection.
    ClipVertex Transform(const std::uint8_t* vertex) const;

    // The parts of a triangle inside the clip volume, as screen-space triangles in the winding
    // of the given triangle (none when it lies outside).
    void ClipTriangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c,
                      std::vector<RasterVertex>* triangles) const;
    // The part of a segment inside the clip volume: false when none is.
    bool ClipLine(const ClipVertex& a, const ClipVertex& b, RasterVertex* outA,
                  RasterVertex* outB) const;

private:
    RasterVertex Project(const ClipVertex& v) const;

    VertexLayout layout_;
    VertexTransform t_;
    double matrix_[4][4][4];  // world i × view × projection
    double viewDepth_[4][4];  // the third column of world i × view
    double guard_;            // the guard band in multiples of w
};

}  // namespace platform::d3d9
