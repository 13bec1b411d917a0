// Lines, by the diamond-exit rule: runs along a row through the solid-colour loops, else each
// pixel through the per-pixel row loop.
#include <algorithm>
#include <cstdlib>

#include "platform/d3d9/raster/pixel_loop.h"

namespace platform::d3d9 {

using namespace raster;

void Rasterizer::DrawLine(const RasterVertex& a, const RasterVertex& b) {
    const DrawSetup& s = s_;
    if (!s.target || s.clip.left >= s.clip.right || s.clip.top >= s.clip.bottom) return;
    std::int64_t X0, Y0, X1, Y1;
    if (!SnapPosition(a.x, a.y, &X0, &Y0) || !SnapPosition(b.x, b.y, &X1, &Y1)) return;
    const std::int64_t dx = X1 - X0, dy = Y1 - Y0;
    if (dx == 0 && dy == 0) return;
    // Along the major axis the segment covers the cells whose diamond it leaves: going up from
    // M0 to M1, cells c with M0 < c + 1/2 <= M1; going down, M1 <= c - 1/2 < M0.
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    const std::int64_t M0 = xMajor ? X0 : Y0, M1 = xMajor ? X1 : Y1;
    const std::int64_t m0 = xMajor ? Y0 : X0, m1 = xMajor ? Y1 : X1;
    const std::int64_t half = kSub / 2;
    std::int64_t first, last;
    if (M1 > M0) {
        first = FloorDiv(M0 - half, kSub) + 1;
        last = FloorDiv(M1 - half, kSub);
    } else {
        first = CeilDiv(M1 + half, kSub);
        last = CeilDiv(M0 + half, kSub) - 1;
    }
    const bool projective = UsableRhw(a.rhw) && UsableRhw(b.rhw);
    const double q0 = projective ? a.rhw : 1.0, q1 = projective ? b.rhw : 1.0;
    static const Plane kZero[2][2];
    TriangleContext tc{};
    PrepareSamplers(s, kZero, &tc);
    PixelLoop pixelLoop(s, tc);
    const bool flat = s.shadeMode == D3DSHADE_FLAT;
    // A line of one colour without depth, specular or fog on a 32-bit target: its runs along
    // a row go through the solid-colour loops.
    SolidFn solidFn = nullptr;
    std::uint32_t solid = 0;
    if (FastPathsEnabled() && drawkey::Form(key_) == drawkey::kSolid && !s.depth && !s.specular &&
        !s.fog && (flat || a.diffuse == b.diffuse)) {
        const std::uint32_t texel[2] = {0xFF000000u, 0xFF000000u};
        solid = RunStages(s, a.diffuse, texel);
        solidFn = PickSolid(drawkey::Blend(key_));
        if ((solid >> 24) < drawkey::Threshold(key_)) return;  // no pixel passes the alpha test
    }
    CountDrawPath(solidFn != nullptr);
    if (solidFn && m0 == m1) {
        // Along a row or a column the minor coordinate is that of both ends.
        const std::int64_t r = RoundHalfUp(static_cast<double>(m0) * (1.0 / kSub));
        const std::int64_t lo = std::max<std::int64_t>(first, xMajor ? s.clip.left : s.clip.top);
        const std::int64_t hi =
            std::min<std::int64_t>(last, (xMajor ? s.clip.right : s.clip.bottom) - 1);
        const bool inside =
            xMajor ? r >= s.clip.top && r < s.clip.bottom : r >= s.clip.left && r < s.clip.right;
        const std::uint32_t dstOr = s.target->format() == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
        if (inside && lo <= hi) {
            if (xMajor) {
                auto* row = reinterpret_cast<std::uint32_t*>(s.target->Row(static_cast<UINT>(r)));
                solidFn(row + lo, static_cast<int>(hi - lo + 1), solid, dstOr);
            } else {
                for (std::int64_t y = lo; y <= hi; ++y)
                    solidFn(
                        reinterpret_cast<std::uint32_t*>(s.target->Row(static_cast<UINT>(y))) + r,
                        1, solid, dstOr);
            }
        }
        MarkTargetWritten(s);
        return;
    }
    std::int64_t runY = 0, runLo = 0, runHi = -1;
    const std::uint32_t dstOr = s.target->format() == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u;
    auto flush = [&] {
        if (runHi < runLo) return;
        auto* row = reinterpret_cast<std::uint32_t*>(s.target->Row(static_cast<UINT>(runY)));
        solidFn(row + runLo, static_cast<int>(runHi - runLo + 1), solid, dstOr);
        runHi = runLo - 1;
    };
    for (std::int64_t c = first; c <= last; ++c) {
        double t =
            std::clamp(static_cast<double>(c * kSub - M0) / static_cast<double>(M1 - M0), 0.0, 1.0);
        double minor = static_cast<double>(m0) + t * static_cast<double>(m1 - m0);
        std::int64_t r = RoundHalfUp(minor * (1.0 / kSub));
        std::int64_t x = xMajor ? c : r, y = xMajor ? r : c;
        if (x < s.clip.left || x >= s.clip.right || y < s.clip.top || y >= s.clip.bottom) continue;
        if (solidFn) {
            if (y == runY && x == runHi + 1) {
                runHi = x;
            } else if (y == runY && x == runLo - 1) {
                runLo = x;
            } else {
                flush();
                runY = y;
                runLo = runHi = x;
            }
            continue;
        }
        // Projective weight of b at this pixel.
        double tp = t * q1 / ((1.0 - t) * q0 + t * q1);
        auto lerp = [tp](double f0, double f1) { return f0 + tp * (f1 - f0); };
        PixelInput in;
        in.z = a.z + t * (static_cast<double>(b.z) - a.z);
        std::uint32_t dch[4], sch[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k) {
            dch[k] =
                flat ? Ch(a.diffuse, k) : ClampChannel(lerp(Ch(a.diffuse, k), Ch(b.diffuse, k)));
            if (k < 3)
                sch[k] = flat ? Ch(a.specular, k)
                              : ClampChannel(lerp(Ch(a.specular, k), Ch(b.specular, k)));
        }
        in.diffuse = Pack(dch);
        in.specular = Pack(sch);
        in.fog = lerp(a.fog, b.fog);
        for (int set = 0; set < 2; ++set)
            for (int k = 0; k < 2; ++k) in.tex[set][k] = lerp(a.tex[set][k], b.tex[set][k]);
        pixelLoop.Shade(x, y, in);
    }
    if (solidFn) flush();
    MarkTargetWritten(s);
}

}  // namespace platform::d3d9
