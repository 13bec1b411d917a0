/*
 * Decides how each triangle of a draw is rasterised and keeps the process-wide switch and counters
 * for the drawing paths. The constructor derives the draw's keys once and every later triangle
 * reuses them; the setup is held by reference, so it must outlive the rasteriser. Quads are first
 * tried as one rectangle, and whatever fails that goes through the same routing as single
 * triangles. Two thread-local flags, set through RasterBand, tell a thread drawing a band what to
 * leave to others.
 */
#include "platform/d3d9/raster/rasterizer.h"

#include <algorithm>
#include <atomic>

#include "platform/d3d9/headless.h"
#include "platform/d3d9/raster/setup.h"

namespace platform::d3d9 {
namespace {

std::atomic<bool> g_fastPaths{true};
std::atomic<std::uint64_t> g_fastDraws{0};
std::atomic<std::uint64_t> g_generalDraws{0};
thread_local bool t_inBand = false;
thread_local bool t_countPaths = true;

}  // namespace

using namespace raster;

void SetFastPathsEnabledFlag(bool enabled) {
    g_fastPaths = enabled;
}
bool FastPathsEnabled() {
    return g_fastPaths;
}
void CountDrawPath(bool fast) {
    if (t_countPaths) ++(fast ? g_fastDraws : g_generalDraws);
}

void MarkTargetWritten(const DrawSetup& setup) {
    if (!t_inBand && setup.target->container()) setup.target->container()->MarkContentChanged();
}

RasterBand::RasterBand() {
    t_inBand = true;
}

RasterBand::~RasterBand() {
    t_inBand = false;
    // Counting goes back on, so an operation this band left to another does not silence the
    // thread's next draw.
    t_countPaths = true;
}

void RasterBand::CountPaths(bool count) {
    t_countPaths = count;
}

void SetFastPathsEnabled(bool enabled) {
    SetFastPathsEnabledFlag(enabled);
}
DrawPathCounts GetDrawPathCounts() {
    // Two separate loads: while a draw is running the pair need not belong to one moment.
    return {g_fastDraws.load(), g_generalDraws.load()};
}

Rasterizer::Rasterizer(const DrawSetup& setup)
    : s_(setup), key_(MakeDrawKey(setup)), stage1Op_(StageOneOp(setup)) {
    // Assigned here because stage1Op_ is declared after stage0Key_ and would not be set yet in the
    // initialiser list.
    stage0Key_ = StageZeroKey(setup, stage1Op_, key_);
}

Rasterizer::~Rasterizer() = default;

void Rasterizer::DrawTriangle(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c) {
    Draw(a, b, c, nullptr);
}

namespace {

// Leaves out z, specular and fog, since DrawRect has already turned down the draws that use them.
bool SameAttributesAcross(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                          const RasterVertex& d) {
    // The attributes are one plane over the quad: a + d = b + c for every one of them.
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 2; ++k)
            if (static_cast<double>(a.tex[t][k]) + d.tex[t][k] !=
                static_cast<double>(b.tex[t][k]) + c.tex[t][k])
                return false;
    for (int k = 0; k < 4; ++k)
        if (Ch(a.diffuse, k) + Ch(d.diffuse, k) != Ch(b.diffuse, k) + Ch(c.diffuse, k))
            return false;
    return true;
}

}  // namespace

bool Rasterizer::DrawRect(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                          const RasterVertex& d) {
    // An axis-aligned rectangle with a and d opposite: drawn in whole rows. The coverage is the
    // same as the two triangles' (the shared diagonal belongs to exactly one of them).
    std::int64_t X[4], Y[4];
    const RasterVertex* v[4] = {&a, &b, &c, &d};
    // Flat shading is out because triangles (a, b, c) and (c, b, d) take their colours from
    // different first vertices.
    bool rect = s_.shadeMode != D3DSHADE_FLAT && !s_.wireframe && !NeedsProjectivePath(a, b, c) &&
                !NeedsProjectivePath(b, c, d);
    for (int i = 0; i < 4 && rect; ++i) rect = SnapPosition(v[i]->x, v[i]->y, &X[i], &Y[i]);
    if (rect) {
        // Compared after snapping, with b and c allowed in either corner: a (0,0), b (10,0), c
        // (0,5), d (10,5) passes by the second form.
        rect = X[0] != X[3] && Y[0] != Y[3] &&
               ((X[1] == X[0] && Y[1] == Y[3] && X[2] == X[3] && Y[2] == Y[0]) ||
                (X[1] == X[3] && Y[1] == Y[0] && X[2] == X[0] && Y[2] == Y[3])) &&
               SameAttributesAcross(a, b, c, d);
    }
    if (!rect) return false;
    QuadBounds q{std::min(X[0], X[3]), std::min(Y[0], Y[3]), std::max(X[0], X[3]),
                 std::max(Y[0], Y[3])};
    // One triangle supplies the attributes and the cull test for the whole rectangle; true is
    // returned even when it is culled.
    Draw(a, b, c, &q);
    return true;
}

void Rasterizer::DrawQuad(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c,
                          const RasterVertex& d) {
    if (DrawRect(a, b, c, d)) return;
    DrawTriangle(a, b, c);
    DrawTriangle(c, b, d);
}

void Rasterizer::Draw(const RasterVertex& a0, const RasterVertex& b0, const RasterVertex& c0,
                      const QuadBounds* quad) {
    const DrawSetup& s = s_;
    if (!s.target || s.clip.left >= s.clip.right || s.clip.top >= s.clip.bottom) return;
    if (s.wireframe || NeedsProjectivePath(a0, b0, c0)) {
        DrawProjective(a0, b0, c0);
        return;
    }
    SnappedTriangle t;
    // Culling needs the winding as given, so it comes before MakeClockwise.
    if (!t.Snap(a0, b0, c0) || t.Culled(s.cullMode)) return;
    t.MakeClockwise();
    DrawAffineTriangle(s, {key_, stage0Key_, stage1Op_}, quad, t, a0);
}

bool Rasterizer::NeedsProjectivePath(const RasterVertex& a, const RasterVertex& b,
                                     const RasterVertex& c) const {
    if (s_.depth || s_.fog || s_.specular) return true;
    // With equal weights the division by rhw cancels out, so linear interpolation is exact.
    if (a.rhw == b.rhw && b.rhw == c.rhw) return false;
    return UsableRhw(a.rhw) && UsableRhw(b.rhw) && UsableRhw(c.rhw);
}

void Rasterizer::DrawProjective(const RasterVertex& a0, const RasterVertex& b0,
                                const RasterVertex& c0) {
    SnappedTriangle t;
    if (!t.Snap(a0, b0, c0) || t.Culled(s_.cullMode)) return;
    if (s_.wireframe) {
        // Each line omits its end pixel, which the next edge starts on.
        DrawLine(a0, b0);
        DrawLine(b0, c0);
        DrawLine(c0, a0);
        return;
    }
    t.MakeClockwise();
    if (!projective_) projective_ = MakeProjectivePath(s_, {key_, stage0Key_, stage1Op_});
    DrawProjectiveTriangle(*projective_, t, a0);
    MarkTargetWritten(s_);
}

}  // namespace platform::d3d9
