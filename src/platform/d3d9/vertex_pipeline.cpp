/*
 * Turns raw vertex bytes into RasterVertex records for the rasteriser. DecodeFvf works out where
 * the parts of a vertex lie, and the VertexPipeline constructor folds the matrices and the guard
 * band together once, after which the other methods only read them. Pre-transformed vertices take
 * the short way through ReadTransformed. The others go through Transform into clip space, then
 * ClipTriangle or ClipLine cuts them and calls Project, which divides by w. Clipping has to come
 * between Transform and Project, since the division needs a positive w.
 */
#include "platform/d3d9/vertex_pipeline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::d3d9 {
namespace {

// Copied byte by byte, since a float in a vertex may lie at any address.
float ReadFloat(const std::uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// Vectors are rows here, so a is applied first and b after it. The product is gathered in r before
// the copy, so out may be the same array as a.
void Multiply(const double a[4][4], const D3DMATRIX& b, double out[4][4]) {
    double r[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i][j] = a[i][0] * b.m[0][j] + a[i][1] * b.m[1][j] + a[i][2] * b.m[2][j] +
                      a[i][3] * b.m[3][j];
    std::memcpy(out, r, sizeof(r));
}

// Clip planes as coefficients of (x, y, z, w): a point is inside when the dot product is >= 0.
constexpr int kPlaneCount = 6;

// Each distance is linear in pos, which lets the clippers find a crossing from the values at the
// two ends alone. With guard 256 and w 2, x may run from -512 to 512.
double Distance(int plane, const ClipVertex& v, double guard) {
    const double* p = v.pos;
    switch (plane) {
        case 0:
            return p[2];  // near: z >= 0
        case 1:
            return p[3] - p[2];  // far: z <= w
        case 2:
            return guard * p[3] + p[0];  // guard band, left
        case 3:
            return guard * p[3] - p[0];  // right
        case 4:
            return guard * p[3] + p[1];  // bottom
        default:
            return guard * p[3] - p[1];  // top
    }
}

// Works before the division by w, where position and attributes all change linearly along an edge.
// t = 0 gives a and t = 1 gives b.
ClipVertex Lerp(const ClipVertex& a, const ClipVertex& b, double t) {
    ClipVertex r;
    auto mix = [t](double x, double y) { return x + t * (y - x); };
    for (int i = 0; i < 4; ++i) {
        r.pos[i] = mix(a.pos[i], b.pos[i]);
        r.diffuse[i] = mix(a.diffuse[i], b.diffuse[i]);
        r.specular[i] = mix(a.specular[i], b.specular[i]);
    }
    for (int s = 0; s < 2; ++s)
        for (int k = 0; k < 2; ++k) r.tex[s][k] = mix(a.tex[s][k], b.tex[s][k]);
    r.fog = mix(a.fog, b.fog);
    return r;
}

std::uint32_t PackChannels(const double c[4]) {
    std::uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        // Without the clamp a value above 255 would spill into the next channel. Rounding is to
        // the nearest: 127.5 becomes 128.
        double v = std::clamp(c[i], 0.0, 255.0);
        out |= static_cast<std::uint32_t>(std::floor(v + 0.5)) << (8 * i);
    }
    return out;
}

void UnpackChannels(std::uint32_t color, double c[4]) {
    for (int i = 0; i < 4; ++i) c[i] = static_cast<double>((color >> (8 * i)) & 255);
}

}  // namespace

// Walks the parts in the fixed order an FVF vertex stores them, adding up offset on the way. Only
// the parts present are written, so the caller passes a fresh layout, and after false it may be
// partly filled. XYZ with DIFFUSE and TEX1 gives diffuse 12, sets[0] 16 and size 24.
bool DecodeFvf(DWORD fvf, VertexLayout* layout) {
    UINT offset = 0;
    DWORD position = fvf & D3DFVF_POSITION_MASK;
    if (position == D3DFVF_XYZRHW) {
        layout->transformed = true;
        offset = 16;
    } else if (position == D3DFVF_XYZ) {
        offset = 12;
    } else if (position >= D3DFVF_XYZB1 && position <= D3DFVF_XYZB5) {
        // Matrix indices in the last weight (indexed blending) are not drawn.
        if (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) return false;
        // The XYZB codes rise in steps of 2 from XYZRHW, which is 4: XYZB3 is 10, so it gives 3
        // weights and an offset of 24.
        layout->weights = (position - D3DFVF_XYZRHW) / 2;
        offset = 12 + 4 * layout->weights;
    } else {
        return false;
    }
    if (fvf & D3DFVF_NORMAL) offset += 12;
    if (fvf & D3DFVF_PSIZE) offset += 4;
    if (fvf & D3DFVF_DIFFUSE) {
        layout->diffuse = static_cast<int>(offset);
        offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        layout->specular = static_cast<int>(offset);
        offset += 4;
    }
    UINT count = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (count > 8) return false;
    layout->texCount = count;
    for (UINT i = 0; i < count; ++i) {
        // Each set has two format bits, from bit 16 upwards, and 0 there stands for two floats.
        if ((fvf >> (16 + 2 * i)) & 3) return false;  // only two-float sets
        layout->sets[i] = static_cast<int>(offset);
        offset += 8;
    }
    layout->SelectSets(0, 1);
    layout->size = offset;
    return true;
}

VertexPipeline::VertexPipeline(const VertexLayout& layout, const VertexTransform& transform)
    : layout_(layout), t_(transform) {
    // Transform uses indices 0..blendWeights into arrays of four, so the limit of 3 has to be
    // applied before anything is built from the count.
    t_.blendWeights = std::min(t_.blendWeights, 3u);
    for (UINT w = 0; w <= t_.blendWeights; ++w) {
        const D3DMATRIX& source = w == 0 ? t_.world : t_.moreWorlds[w - 1];
        double world[4][4];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) world[i][j] = source.m[i][j];
        double worldView[4][4];
        Multiply(world, t_.view, worldView);
        Multiply(worldView, t_.projection, matrix_[w]);
        // Column 2 of world × view gives the view-space z, which fog needs and which the
        // projection would change.
        for (int i = 0; i < 4; ++i) viewDepth_[w][i] = worldView[i][2];
    }
    // The band keeps screen positions well inside the rasteriser's range.
    double size = std::max(
        {1.0, static_cast<double>(t_.viewport.Width), static_cast<double>(t_.viewport.Height)});
    // A viewport 1024 pixels wide gets 256, so a clipped point lies at most 131072 pixels from its
    // centre. Below 1 the planes would cut into the visible part.
    guard_ = std::max(1.0, 262144.0 / size);
}

void VertexPipeline::ReadTransformed(const std::uint8_t* p, RasterVertex* out) const {
    // Written in place: a vertex handed back by value was copied out again through the stack.
    RasterVertex& v = *out;
    v = RasterVertex{};
    v.x = ReadFloat(p);
    v.y = ReadFloat(p + 4);
    v.z = ReadFloat(p + 8);
    v.rhw = ReadFloat(p + 12);
    v.diffuse = layout_.diffuse >= 0 ? ReadLE32(p + layout_.diffuse) : 0xFFFFFFFFu;
    v.specular = layout_.specular >= 0 ? ReadLE32(p + layout_.specular) : 0u;
    // Pre-transformed vertices carry their fog factor in the specular alpha.
    v.fog = layout_.specular >= 0 ? static_cast<float>(v.specular >> 24) / 255.0f : 1.0f;
    for (int t = 0; t < 2; ++t) {
        if (layout_.tex[t] < 0) continue;
        v.tex[t][0] = ReadFloat(p + layout_.tex[t]);
        v.tex[t][1] = ReadFloat(p + layout_.tex[t] + 4);
    }
}

ClipVertex VertexPipeline::Transform(const std::uint8_t* p) const {
    const double in[4] = {ReadFloat(p), ReadFloat(p + 4), ReadFloat(p + 8), 1.0};
    ClipVertex v{};
    // Blend weights: the first n from the vertex, the last what is left of 1.
    double weight[4] = {1.0, 0.0, 0.0, 0.0};
    const UINT blend = t_.blendWeights;
    if (blend > 0) {
        // A weight the format lacks counts as 0 and its share goes to the last matrix: blend 2
        // with one stored weight of 0.6 gives 0.6, 0 and 0.4.
        double rest = 1.0;
        for (UINT w = 0; w < blend; ++w) {
            weight[w] = w < layout_.weights ? ReadFloat(p + 12 + 4 * w) : 0.0;
            rest -= weight[w];
        }
        weight[blend] = rest;
    }
    for (int j = 0; j < 4; ++j) {
        double sum = 0.0;
        for (UINT w = 0; w <= blend; ++w) {
            const double(*m)[4] = matrix_[w];
            // The input w is 1, so row 3, the translation, is added as it is.
            sum += weight[w] * (in[0] * m[0][j] + in[1] * m[1][j] + in[2] * m[2][j] + m[3][j]);
        }
        v.pos[j] = sum;
    }
    UnpackChannels(layout_.diffuse >= 0 ? ReadLE32(p + layout_.diffuse) : 0xFFFFFFFFu, v.diffuse);
    UnpackChannels(layout_.specular >= 0 ? ReadLE32(p + layout_.specular) : 0u, v.specular);
    for (int t = 0; t < 2; ++t) {
        if (layout_.tex[t] < 0) continue;
        v.tex[t][0] = ReadFloat(p + layout_.tex[t]);
        v.tex[t][1] = ReadFloat(p + layout_.tex[t] + 4);
    }
    v.fog = 1.0;
    if (t_.fog) {
        double z = 0.0;
        for (UINT w = 0; w <= blend; ++w) {
            const double* d = viewDepth_[w];
            z += weight[w] * (in[0] * d[0] + in[1] * d[1] + in[2] * d[2] + d[3]);
        }
        // With fogStart 10, fogEnd 50 and z 20 the factor is 30 / 40 = 0.75. When both ends are
        // equal there is no range to divide by, and the fog becomes a step at fogEnd.
        double range = static_cast<double>(t_.fogEnd) - t_.fogStart;
        double f = range != 0.0 ? (t_.fogEnd - z) / range : (z < t_.fogEnd ? 1.0 : 0.0);
        v.fog = std::clamp(f, 0.0, 1.0);
    }
    return v;
}

// Needs w > 0, so the clippers run first. x / w from -1 to 1 spans the viewport's width: 0.5 in a
// viewport 640 wide at X 0 lands at 480. y is turned over because screen rows grow downwards.
RasterVertex VertexPipeline::Project(const ClipVertex& v) const {
    const D3DVIEWPORT9& vp = t_.viewport;
    const double rhw = 1.0 / v.pos[3];
    RasterVertex r{};
    r.x = static_cast<float>(vp.X + (1.0 + v.pos[0] * rhw) * vp.Width * 0.5);
    r.y = static_cast<float>(vp.Y + (1.0 - v.pos[1] * rhw) * vp.Height * 0.5);
    r.z = static_cast<float>(vp.MinZ + v.pos[2] * rhw * (static_cast<double>(vp.MaxZ) - vp.MinZ));
    r.rhw = static_cast<float>(rhw);
    r.diffuse = PackChannels(v.diffuse);
    // Fog travels in its own field, so the specular alpha is left at 0.
    r.specular = PackChannels(v.specular) & 0x00FFFFFFu;
    for (int s = 0; s < 2; ++s)
        for (int k = 0; k < 2; ++k) r.tex[s][k] = static_cast<float>(v.tex[s][k]);
    r.fog = static_cast<float>(v.fog);
    return r;
}

void VertexPipeline::ClipTriangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c,
                                  std::vector<RasterVertex>* triangles) const {
    // Sutherland-Hodgman against each plane; every plane adds at most one vertex.
    ClipVertex buf[2][3 + kPlaneCount];
    // The polygon moves between the two halves of buf, cur naming the one that holds it now.
    // Results are appended, and what triangles already holds stays.
    int count = 3;
    buf[0][0] = a;
    buf[0][1] = b;
    buf[0][2] = c;
    int cur = 0;
    for (int plane = 0; plane < kPlaneCount; ++plane) {
        const ClipVertex* in = buf[cur];
        double d[3 + kPlaneCount];
        bool allIn = true, allOut = true;
        for (int i = 0; i < count; ++i) {
            d[i] = Distance(plane, in[i], guard_);
            allIn &= d[i] >= 0.0;
            // Written as a negation so that a NaN distance counts as outside.
            allOut &= !(d[i] >= 0.0);
        }
        if (allOut) return;
        if (allIn) continue;
        ClipVertex* out = buf[cur ^ 1];
        int n = 0;
        for (int i = 0; i < count; ++i) {
            int j = (i + 1) % count;
            bool inI = d[i] >= 0.0, inJ = d[j] >= 0.0;
            if (inI) out[n++] = in[i];
            // The two ends lie on different sides, so the divisor is not 0. Distances 3 and -1
            // give t = 0.75.
            if (inI != inJ) out[n++] = Lerp(in[i], in[j], d[i] / (d[i] - d[j]));
        }
        count = n;
        cur ^= 1;
        if (count < 3) return;
    }
    RasterVertex projected[3 + kPlaneCount];
    for (int i = 0; i < count; ++i) projected[i] = Project(buf[cur][i]);
    // n vertices give n - 2 triangles around vertex 0, which keeps the winding.
    for (int i = 1; i + 1 < count; ++i) {
        triangles->push_back(projected[0]);
        triangles->push_back(projected[i]);
        triangles->push_back(projected[i + 1]);
    }
}

bool VertexPipeline::ClipLine(const ClipVertex& a, const ClipVertex& b, RasterVertex* outA,
                              RasterVertex* outB) const {
    // Narrows the range t0..t1 instead of moving the points, so both ends stay measured along the
    // original segment and are interpolated just once, at the end.
    double t0 = 0.0, t1 = 1.0;
    for (int plane = 0; plane < kPlaneCount; ++plane) {
        double da = Distance(plane, a, guard_), db = Distance(plane, b, guard_);
        if (da < 0.0 && db < 0.0) return false;
        if (da >= 0.0 && db >= 0.0) continue;
        double t = da / (da - db);
        // Coming in raises t0, going out lowers t1. Distances -1 and 3 give t = 0.25, where the
        // visible part begins.
        if (da < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    // A segment can cross several planes and still miss the volume, passing by a corner; then it
    // leaves before it enters.
    if (!(t0 <= t1)) return false;
    *outA = Project(t0 > 0.0 ? Lerp(a, b, t0) : a);
    *outB = Project(t1 < 1.0 ? Lerp(a, b, t1) : b);
    return true;
}

}  // namespace platform::d3d9
