// The vector rows over a triangle of one rhw: the whole triangle through the row loop of
// affine_triangle_rows.h (a texture times one colour, or no texture and a colour that varies), or
// its first rows through those of projective_row.h until one cannot be taken.
#include <algorithm>
#include <cmath>

#include "platform/d3d9/raster/affine_triangle.h"
#include "platform/d3d9/raster/affine_triangle_rows.h"

namespace platform::d3d9::raster {
namespace {

// The rows of an affine triangle that the vector rows draw whole: set up once for the
// triangle, each row then only steps its edges, starts its stepped values and runs the row loop.
struct FirstVectorRows {
    const AffineEdge* edges;  // three, with their steps started on the first row
    AffineEdgeStep* steps;
    std::int64_t anchor, clipLeft, clipRight;
    int stages;  // stages whose coordinates are stepped (1 or 2)
    const RowDda* u[2];
    const RowDda* v[2];
    const RowDda* diffuse;  // four channels, or null for a constant colour
    Surface* target;
    ProjectiveRow* pr;
    int (*shade)(const ProjectiveRow&, int, int, std::uint32_t*);
};

// Draws rows y .. yEnd; returns the row it stopped in (yEnd + 1 when all are drawn), with the
// first pixel of that row left undrawn in *resume. The edge steps are left on that row.
std::int64_t DrawFirstVectorRowsOf(const FirstVectorRows& job, std::int64_t y, std::int64_t yEnd,
                                   int* resume) {
    ProjectiveRow& pr = *job.pr;
    constexpr double kUnit = 1.0 / 65536.0;
    for (; y <= yEnd; ++y) {
        std::int64_t xl = job.clipLeft, xr = job.clipRight - 1;
        bool empty = false;
        for (int i = 0; i < 3; ++i) {
            const std::int64_t dy = job.edges[i].dy;
            const AffineEdgeStep& es = job.steps[i];
            if (dy > 0) {
                xr = std::min(xr, es.q);
            } else if (dy < 0) {
                xl = std::max(xl, -es.q);
            } else if (es.K < 0) {
                empty = true;
            }
        }
        if (!empty && xl <= xr) {
            const int n = static_cast<int>(xr - xl + 1);
            bool exact = true, small = true;
            Dda d;
            for (int i = 0; i < job.stages; ++i) {
                ProjectiveTexture& t = pr.stage[i];
                job.u[i]->Start(job.anchor, y, xl, &d);
                exact = exact && ExactOverRow(d, n);
                small = small && SmallOverRow(d, n);
                t.u0 = static_cast<double>(d.v) * kUnit;
                t.uStep = static_cast<double>(d.step) * kUnit;
                t.uFixed = d.v;
                t.uFixedStep = d.step;
                job.v[i]->Start(job.anchor, y, xl, &d);
                exact = exact && ExactOverRow(d, n);
                small = small && SmallOverRow(d, n);
                t.v0 = static_cast<double>(d.v) * kUnit;
                t.vStep = static_cast<double>(d.step) * kUnit;
                t.vFixed = d.v;
                t.vFixedStep = d.step;
            }
            if (job.diffuse) {
                for (int c = 0; c < 4; ++c) {
                    job.diffuse[c].Start(job.anchor, y, xl, &d);
                    exact = exact && ExactOverRow(d, n);
                    small = small && SmallOverRow(d, n);
                    pr.diffuse0[c] = static_cast<double>(d.v) * kUnit;
                    pr.diffuseStep[c] = static_cast<double>(d.step) * kUnit;
                    pr.diffuseFixed[c] = d.v;
                    pr.diffuseFixedStep[c] = d.step;
                }
            }
            if (!exact) {
                *resume = 0;
                return y;
            }
            pr.fixedSteps = small;
            auto* dst =
                reinterpret_cast<std::uint32_t*>(job.target->Row(static_cast<UINT>(y))) + xl;
            const int done = job.shade(pr, 0, n, dst);
            if (done < n) {
                *resume = done;
                return y;
            }
        }
        for (int i = 0; i < 3; ++i) job.steps[i].Next();
    }
    *resume = 0;
    return y;
}

// Whether the values of a plane (times scale, in 1/256 texel) over columns [x0, x1] and rows
// [y0, y1] stay so far inside +-2^30 that the rows of a triangle there (each started rounded from
// the plane, then stepped by the rounded step at most 2^15 times) keep their stepped values
// inside it: the plane is linear, so its extremes are at the corners; the terms' own sizes bound
// the rounding of their sum.
bool PlaneFitsRowLoop(const Plane& p, double scale, std::int64_t x0, std::int64_t x1,
                      std::int64_t y0, std::int64_t y1) {
    if (x1 - x0 >= (std::int64_t{1} << 15)) return false;
    // Written as !(x < limit) so that NaN fails.
    if (!(std::fabs(p.a * scale) < 65536.0) || !(std::fabs(p.b * scale) < 65536.0) ||
        !(std::fabs(p.c * scale) < 1099511627776.0))
        return false;
    for (std::int64_t x : {x0, x1})
        for (std::int64_t y : {y0, y1})
            if (!(std::fabs(p.At(static_cast<double>(x), static_cast<double>(y)) * scale) <
                  536870912.0))
                return false;
    return true;
}

}  // namespace

// ---- The vector rows over the triangle ----

// One texture times one colour: the whole triangle through the row loop of affine_triangle_rows.h,
// when all its positions stay in the loop's range; false, with nothing drawn, otherwise.
bool AffineTriangle::DrawWholeRows() {
    const unsigned colorSource = EffectiveSource(drawkey::ColorSource(rowKey_), 0x00FFFFFFu);
    const unsigned alphaSource = EffectiveSource(drawkey::AlphaSource(rowKey_), 0xFF000000u);
    const SamplerUse& use = tc_.samplers[0];
    const Level& l = use.levels[use.level0];
    const Plane *pu, *pv;
    CoordPlanes(static_cast<UINT>(use.texSet), &pu, &pv);
    const double uScale = l.width * 256.0, vScale = l.height * 256.0;
    const std::int64_t xLast =
        std::min<std::int64_t>(FloorDiv(t_->MaxX(), kSub), s_.clip.right - 1);
    if (!(tc_.flatDiffuse ||
          (colorSource != drawkey::kDiffuse && alphaSource != drawkey::kDiffuse)) ||
        !PlaneFitsRowLoop(*pu, uScale, anchor_, xLast + 8, yStart_, yEnd_) ||
        !PlaneFitsRowLoop(*pv, vScale, anchor_, xLast + 8, yStart_, yEnd_))
        return false;
    AffineTriangleRows t;
    StartTriangleRows(&t);
    t.ua = pu->a;
    t.ub = pu->b;
    t.uc = pu->c;
    t.uScale = uScale;
    t.va = pv->a;
    t.vb = pv->b;
    t.vc = pv->c;
    t.vScale = vScale;
    t.uStep = RoundHalfUp(pu->a * uScale * 65536.0);
    t.vStep = RoundHalfUp(pv->a * vScale * 65536.0);
    t.texels = l.bits;
    t.pitch = l.pitch;
    t.width = l.width;
    t.height = l.height;
    t.texelOr = (l.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0u) | drawkey::TexelOr(rowKey_);
    t.wrapU = use.addrU == D3DTADDRESS_WRAP;
    t.wrapV = use.addrV == D3DTADDRESS_WRAP;
    t.linear = use.linear;
    t.modulate = (SourceValue(colorSource, tc_.constDiffuse, s_.textureFactor) & 0x00FFFFFFu) |
                 (SourceValue(alphaSource, tc_.constDiffuse, s_.textureFactor) & 0xFF000000u);
    t.threshold = drawkey::Threshold(rowKey_);
    t.blend = static_cast<int>(RowsBlend(rowKey_));
    return DrawAffineTriangleRowsAvx2(t);
}

// An untextured triangle whose colour varies across it, its colours within 32 bits (shadedFits_):
// the whole triangle through the row loop of affine_triangle_rows.h, the colour stepped as
// DrawShadedRow steps it.
bool AffineTriangle::DrawShadedTriangle() {
    AffineTriangleRows t;
    StartTriangleRows(&t);
    t.texels = nullptr;
    for (int c = 0; c < 4; ++c) {
        const Plane& p = tc_.diffuse[c];
        t.ca[c] = p.a;
        t.cb[c] = p.b;
        t.cc[c] = p.c;
        t.cStep[c] = RoundHalfUp(p.a * 65536.0);
    }
    t.modulate = 0xFFFFFFFFu;
    t.threshold = threshold_;
    t.blend = static_cast<int>(blend_);
    return DrawAffineTriangleRowsAvx2(t);
}

// The rows, sides, clip and target of the row loop of affine_triangle_rows.h. A row's first column
// is the largest bound of the left edges (dy < 0), its last the smallest of the right ones (dy >
// 0); a level edge (dy = 0) leaves out the rows where its K < 0, which are the first or the last
// ones. Of the two edges of one side, the one above their shared corner gives the tighter bound on
// every row above it, the other on every row below: the triangle is convex, so on those rows the
// other edge's line lies strictly outside the first one's, and at the first one's last pixel inside
// the other edge's value is a positive whole number, which its bias (0 or -1) leaves at or above 0.
// On the corner's own row both give the same bound: both lines pass through the corner, and the
// edges of one side share the sign of dy and so their bias.
void AffineTriangle::StartTriangleRows(AffineTriangleRows* t) const {
    std::int64_t y = yStart_, yEnd = yEnd_;
    int lefts[2], rights[2], nl = 0, nr = 0;
    for (int i = 0; i < 3; ++i) {
        const AffineEdgeStep& es = edgeSteps_[i];
        if (edges_[i].dy < 0) {
            lefts[nl++] = i;
        } else if (edges_[i].dy > 0) {
            rights[nr++] = i;
        } else if (es.Kstep > 0) {  // K = es.K + (row - yStart_) Kstep >= 0
            if (es.K < 0) y = std::max(y, yStart_ + CeilDiv(-es.K, es.Kstep));
        } else if (es.Kstep < 0) {
            yEnd = std::min(yEnd, yStart_ + FloorDiv(es.K, -es.Kstep));
        } else if (es.K < 0) {
            yEnd = y - 1;
        }
    }
    // Edge i as a side started on `row`: its steps are those of every row, its quotient one
    // division away from that of row yStart_.
    auto side = [&](int i, std::int64_t row) {
        const AffineEdgeStep& es = edgeSteps_[i];
        if (row == yStart_) return AffineRowSide{es.q, es.r, es.qs, es.rs, es.D};
        const std::int64_t K = es.K + (row - yStart_) * es.Kstep;
        const std::int64_t q = FloorDiv(K, es.D);
        return AffineRowSide{q, K - q * es.D, es.qs, es.rs, es.D};
    };
    t->y = y;
    t->yEnd = yEnd;
    t->ySwitch = yEnd + 1;
    t->switchLeft = nl == 2;
    if (nl == 0 || nr == 0 || y > yEnd) {  // no rows
        t->yEnd = y - 1;
        return;
    }
    if (nl == 1 && nr == 1) {
        t->left = side(lefts[0], y);
        t->right = side(rights[0], y);
    } else {
        // Edge i runs from vertex i to vertex i + 1: the side's edges meet at the start of the
        // one that follows the other. A left side runs up the screen, a right one down it.
        const int* two = nl == 2 ? lefts : rights;
        const int second = two[1] == (two[0] + 1) % 3 ? two[1] : two[0];
        const int first = second == two[0] ? two[1] : two[0];
        const int upper = nl == 2 ? second : first, lower = upper == first ? second : first;
        const std::int64_t ySwitch = std::max(y, CeilDiv(edges_[second].ay, kSub));
        (nl == 2 ? t->left : t->right) = side(upper, y);
        (nl == 2 ? t->right : t->left) = side(nl == 2 ? rights[0] : lefts[0], y);
        if (ySwitch <= yEnd) {
            t->ySwitch = ySwitch;
            t->lower = side(lower, ySwitch);
        }
    }
    t->anchor = anchor_;
    t->clipLeft = s_.clip.left;
    t->clipRight = s_.clip.right;
    t->dstOr = dstOr_;
    t->target = target_->Row(0);
    t->targetPitch = target_->pitch();
}

// The rows from the first through the vector rows, up to the first they cannot finish; the
// row loop goes on from there.
void AffineTriangle::DrawFirstVectorRows() {
    PrepareGeneral();
    FirstVectorRows job{};
    job.edges = edges_;
    job.steps = edgeSteps_;
    job.anchor = anchor_;
    job.clipLeft = s_.clip.left;
    job.clipRight = s_.clip.right;
    job.stages = stageOne_ ? 2 : 1;
    for (int i = 0; i < job.stages; ++i) {
        job.u[i] = &general_->samplerDda[i].u[0];
        job.v[i] = &general_->samplerDda[i].v[0];
    }
    job.diffuse = tc_.flatDiffuse ? nullptr : general_->diffuseDda;
    job.target = target_;
    job.pr = &general_->pr;
    job.shade = HaveAvx2() ? ShadeProjectiveRowAvx2 : ShadeProjectiveRowSse2;
    yStart_ = DrawFirstVectorRowsOf(job, yStart_, yEnd_, &resumeAt_);
    resumeRow_ = yStart_;
}

}  // namespace platform::d3d9::raster
