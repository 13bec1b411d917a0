#include "platform/d3d9/pass_area.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d9/vertex_pipeline.h"

namespace platform::d3d9 {
namespace {

// Pixels beyond a draw's vertices its rounding may still reach, and texels around a changed one
// that filtering and the rasteriser's stepping may still read.
constexpr double kPixelMargin = 2.0;
constexpr double kTexelMargin = 2.0;
// Periods of a wrapped coordinate looked at; a draw repeating its texture more often is not.
constexpr int kMostPeriods = 8;

float FloatAt(const std::uint8_t* p) {
    float f;
    const std::uint32_t bits = ReadLE32(p);
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Calls visit(bytes) for every vertex the draw reads; false when one lies outside the copy.
template <typename Visit>
bool ForEachVertex(const PassOp& op, UINT vertexSize, Visit visit) {
    const std::uint64_t count = PrimitiveIndexCount(op.type, op.primitiveCount);
    const UINT indexSize = op.indexFormat == D3DFMT_INDEX16 ? 2 : 4;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::int64_t vertex = static_cast<std::int64_t>(i);
        if (op.indexed) {
            const std::uint8_t* at = op.indices.data() + i * indexSize;
            vertex = static_cast<std::int64_t>(indexSize == 2 ? ReadLE16(at) : ReadLE32(at)) +
                     op.baseVertex;
        }
        if (vertex < 0) return false;
        const std::uint64_t offset = static_cast<std::uint64_t>(vertex) * op.stride;
        if (offset + vertexSize > op.vertices.size()) return false;
        if (!visit(op.vertices.data() + offset)) return false;
    }
    return true;
}

// The pixels from a to b (positions, a <= b) can reach, clipped to [lo, hi).
bool PixelSpan(double a, double b, LONG lo, LONG hi, LONG* first, LONG* end) {
    const double f = std::max<double>(std::floor(a - kPixelMargin), lo);
    const double e = std::min<double>(std::ceil(b + kPixelMargin) + 1, hi);
    if (!(f < e)) {
        *first = *end = lo;
        return true;
    }
    *first = static_cast<LONG>(f);
    *end = static_cast<LONG>(e);
    return true;
}

// One axis of a draw whose coordinate is c = scale * position + offset at every vertex, give or
// take `error`: between the vertices the coordinate is interpolated, so it is never further off.
struct AxisMap {
    double scale = 0, offset = 0;
    double low = 0, high = 0;  // the coordinate's range over the draw
    double error = 0;
};

// The positions (low..high) at which the coordinate reads texels [first, end) of a texture `size`
// texels wide, addressed by `mode`: false when not known. `none` when no position does.
bool PositionsReading(const AxisMap& m, LONG first, LONG end, UINT size, DWORD mode, double* low,
                      double* high, bool* none) {
    *none = true;
    // The line stays within `error` of the coordinate: where the coordinate reads the texels,
    // the line is within that of them.
    double lo = (first - kTexelMargin) / size - m.error, hi = (end + kTexelMargin) / size + m.error;
    const double least = m.low - m.error, most = m.high + m.error;
    int kFirst = 0, kLast = 0;
    if (mode == D3DTADDRESS_CLAMP) {
        // Coordinates past an edge read the edge texels.
        if (first <= 0) lo = -HUGE_VAL;
        if (end >= static_cast<LONG>(size)) hi = HUGE_VAL;
    } else if (mode == D3DTADDRESS_WRAP) {
        kFirst = static_cast<int>(std::floor(least - hi)) - 1;
        kLast = static_cast<int>(std::ceil(most - lo)) + 1;
        if (kLast - kFirst > kMostPeriods) return false;
    } else {
        return false;
    }
    for (int k = kFirst; k <= kLast; ++k) {
        const double a = std::max(lo + k, least), b = std::min(hi + k, most);
        if (a > b) continue;
        double pa = (a - m.offset) / m.scale, pb = (b - m.offset) / m.scale;
        if (pa > pb) std::swap(pa, pb);
        if (!std::isfinite(pa) || !std::isfinite(pb)) return false;
        if (*none) {
            *low = pa;
            *high = pb;
            *none = false;
        } else {
            *low = std::min(*low, pa);
            *high = std::max(*high, pb);
        }
    }
    return true;
}

// Fits c = scale * p + offset through the points (p, c) of the draw's vertices.
bool FitAxis(const std::vector<double>& p, const std::vector<double>& c, AxisMap* m) {
    std::size_t lo = 0, hi = 0;
    for (std::size_t i = 1; i < p.size(); ++i) {
        if (p[i] < p[lo]) lo = i;
        if (p[i] > p[hi]) hi = i;
    }
    const double span = p[hi] - p[lo];
    if (!(span > 0.5)) return false;
    m->scale = (c[hi] - c[lo]) / span;
    m->offset = c[lo] - m->scale * p[lo];
    if (!(m->scale != 0) || !std::isfinite(m->scale) || !std::isfinite(m->offset)) return false;
    m->low = m->high = c[0];
    m->error = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        m->error = std::max(m->error, std::fabs(c[i] - (m->scale * p[i] + m->offset)));
        m->low = std::min(m->low, c[i]);
        m->high = std::max(m->high, c[i]);
    }
    // A coordinate off the line by more than the pixel margin, measured along the position, is
    // not a scaled copy of it (within that, the area read grows by the error).
    return m->error <= kPixelMargin * std::fabs(m->scale);
}

}  // namespace

bool FillsWholeTarget(const PassOp& op, const RECT& clip, const RECT& whole, const Texture* own) {
    if (op.kind != PassOp::Kind::kDraw || op.type != D3DPT_TRIANGLESTRIP ||
        op.primitiveCount != 2 || op.indexed || clip.left != whole.left || clip.top != whole.top ||
        clip.right != whole.right || clip.bottom != whole.bottom)
        return false;
    const DeviceState& s = *op.state;
    const auto& rs = s.renderStates;
    if (s.pixelShader || rs[D3DRS_ALPHABLENDENABLE] != FALSE ||
        (rs[D3DRS_COLORWRITEENABLE] & 0xF) != 0xF || rs[D3DRS_FILLMODE] != D3DFILL_SOLID ||
        rs[D3DRS_CULLMODE] != D3DCULL_NONE)
        return false;
    for (const Texture* t : op.textures)
        if (t != nullptr && t == own) return false;
    VertexLayout layout;
    if (!DecodeFvf(s.fvf, &layout) || !layout.transformed || layout.diffuse < 0) return false;
    // The alpha test passes everywhere when the pixels' alpha is the vertices' diffuse alpha, all
    // opaque, well above the reference (the interpolation may round a step down).
    const bool opaqueDiffuse =
        rs[D3DRS_ALPHATESTENABLE] != FALSE && rs[D3DRS_ALPHAFUNC] != D3DCMP_ALWAYS;
    if (opaqueDiffuse) {
        const auto& s0 = s.stageStates[0];
        const bool diffuseAlpha =
            s0[D3DTSS_COLOROP] != D3DTOP_DISABLE &&
            ((s0[D3DTSS_ALPHAOP] == D3DTOP_SELECTARG1 && s0[D3DTSS_ALPHAARG1] == D3DTA_DIFFUSE) ||
             (s0[D3DTSS_ALPHAOP] == D3DTOP_SELECTARG2 && s0[D3DTSS_ALPHAARG2] == D3DTA_DIFFUSE)) &&
            s.stageStates[1][D3DTSS_COLOROP] == D3DTOP_DISABLE;
        const DWORD func = rs[D3DRS_ALPHAFUNC], ref = rs[D3DRS_ALPHAREF] & 0xFF;
        if (!diffuseAlpha || (func != D3DCMP_GREATER && func != D3DCMP_GREATEREQUAL) || ref > 0xFD)
            return false;
    }
    // The four corners of one axis-aligned rectangle, the strip's shared edge (vertices 1 and 2)
    // a diagonal: the two triangles cover it without a gap.
    double x[4], y[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t at = i * op.stride;
        if (at + layout.size > op.vertices.size()) return false;
        const std::uint8_t* v = op.vertices.data() + at;
        x[i] = FloatAt(v);
        y[i] = FloatAt(v + 4);
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return false;
        if (opaqueDiffuse && (ReadLE32(v + layout.diffuse) >> 24) != 0xFF) return false;
    }
    const double left = std::min({x[0], x[1], x[2], x[3]}),
                 right = std::max({x[0], x[1], x[2], x[3]});
    const double top = std::min({y[0], y[1], y[2], y[3]}),
                 bottom = std::max({y[0], y[1], y[2], y[3]});
    for (std::size_t i = 0; i < 4; ++i)
        if ((x[i] != left && x[i] != right) || (y[i] != top && y[i] != bottom)) return false;
    const auto opposite = [&](std::size_t a, std::size_t b) {
        return x[a] != x[b] && y[a] != y[b];
    };
    const auto same = [&](std::size_t a, std::size_t b) { return x[a] == x[b] && y[a] == y[b]; };
    if (!opposite(1, 2) || !opposite(0, 3) || same(0, 1) || same(0, 2)) return false;
    // Centres on the left and top edges are inside; those on the right and bottom edges are not,
    // so those edges keep half a pixel from the last centres.
    return left <= whole.left && top <= whole.top && right >= whole.right - 0.5 &&
           bottom >= whole.bottom - 0.5;
}

bool DrawBounds(const PassOp& op, const RECT& clip, RECT* bounds) {
    VertexLayout layout;
    if (op.kind != PassOp::Kind::kDraw || !DecodeFvf(op.state->fvf, &layout) || !layout.transformed)
        return false;
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    const bool read = ForEachVertex(op, layout.size, [&](const std::uint8_t* v) {
        const double x = FloatAt(v), y = FloatAt(v + 4);
        if (!std::isfinite(x) || !std::isfinite(y)) return false;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        return true;
    });
    if (!read || minX > maxX) return false;
    RECT r{};
    PixelSpan(minX, maxX, clip.left, clip.right, &r.left, &r.right);
    PixelSpan(minY, maxY, clip.top, clip.bottom, &r.top, &r.bottom);
    *bounds = EmptyRect(r) ? RECT{} : r;
    return true;
}

bool SampledArea(const PassOp& op, UINT sampler, const RECT& texels, UINT width, UINT height,
                 RECT* area) {
    if (EmptyRect(texels)) {
        *area = RECT{};
        return true;
    }
    // Fixed-function stages 0 and 1 sample their own sampler at the set they name, untransformed.
    if (op.kind != PassOp::Kind::kDraw || !op.bounded || op.state->pixelShader || sampler > 1)
        return false;
    const auto& stage = op.state->stageStates[sampler];
    if (stage[D3DTSS_TEXCOORDINDEX] > 7 || stage[D3DTSS_TEXTURETRANSFORMFLAGS] != D3DTTFF_DISABLE)
        return false;
    VertexLayout layout;
    if (!DecodeFvf(op.state->fvf, &layout) || !layout.transformed) return false;
    const int set = layout.sets[stage[D3DTSS_TEXCOORDINDEX]];
    if (set < 0) return false;
    std::vector<double> xs, ys, us, vs;
    float rhw = 0;
    bool first = true;
    const bool read = ForEachVertex(op, layout.size, [&](const std::uint8_t* v) {
        const float w = FloatAt(v + 12);
        // Equal weights: the coordinates are interpolated without perspective.
        if (!first && w != rhw) return false;
        rhw = w;
        first = false;
        xs.push_back(FloatAt(v));
        ys.push_back(FloatAt(v + 4));
        us.push_back(FloatAt(v + set));
        vs.push_back(FloatAt(v + set + 4));
        return std::isfinite(us.back()) && std::isfinite(vs.back());
    });
    AxisMap mu, mv;
    if (!read || xs.empty() || !FitAxis(xs, us, &mu) || !FitAxis(ys, vs, &mv)) return false;
    const auto& ss = op.state->samplerStates[sampler];
    double x0, x1, y0, y1;
    bool noneX, noneY;
    if (!PositionsReading(mu, texels.left, texels.right, width, ss[D3DSAMP_ADDRESSU], &x0, &x1,
                          &noneX) ||
        !PositionsReading(mv, texels.top, texels.bottom, height, ss[D3DSAMP_ADDRESSV], &y0, &y1,
                          &noneY))
        return false;
    if (noneX || noneY) {
        *area = RECT{};
        return true;
    }
    RECT r{};
    PixelSpan(std::max(x0, -1e9), std::min(x1, 1e9), op.bounds.left, op.bounds.right, &r.left,
              &r.right);
    PixelSpan(std::max(y0, -1e9), std::min(y1, 1e9), op.bounds.top, op.bounds.bottom, &r.top,
              &r.bottom);
    *area = EmptyRect(r) ? RECT{} : r;
    return true;
}

bool ChangedArea(const PassOp& before, const PassOp& now, RECT* area) {
    if (!before.bounded || !now.bounded) return false;
    // A draw that differs from the one before only in the contents of its textures.
    if (now.kind == PassOp::Kind::kDraw && before.textureVersions != now.textureVersions &&
        SamePassOp(before, now, false)) {
        RECT changed{};
        for (UINT i = 0; i < kPassSamplers; ++i) {
            if (before.textureVersions[i] == now.textureVersions[i]) continue;
            Texture* t = now.textures[i];
            RECT texels, part;
            if (t == nullptr || t->levelCount() != 1 || (t->usage() & D3DUSAGE_AUTOGENMIPMAP) ||
                !t->ChangedSince(before.textureVersions[i], &texels) ||
                !SampledArea(now, i, texels, t->width(), t->height(), &part))
                part = now.bounds;
            changed = UnionRect(changed, part);
        }
        *area = changed;
        return true;
    }
    *area = UnionRect(before.bounds, now.bounds);
    return true;
}

}  // namespace platform::d3d9
