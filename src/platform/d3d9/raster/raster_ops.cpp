#include "platform/d3d9/raster/raster_ops.h"

#include <algorithm>
#include <cmath>

#include "platform/d3d9/draw_threads.h"

namespace platform::d3d9 {
namespace {

// Bands per drawing thread: the threads take them as they finish, which evens out rows that
// cost more than their area says.
constexpr int kBandsPerThread = 2;
constexpr std::int32_t kLeastBandRows = 8;
// What setting up one operation costs, in pixels, for the split into bands of equal work.
constexpr std::int64_t kOpCost = 64;

// A row (or column) a little beyond a screen position (which the rasteriser snaps to 1/256
// pixel), held inside the rasteriser's own guard band.
std::int32_t RowBelow(float y) {
    return static_cast<std::int32_t>(std::floor(std::clamp(y, -1048576.0f, 1048576.0f))) - 1;
}
std::int32_t RowAbove(float y) {
    return static_cast<std::int32_t>(std::ceil(std::clamp(y, -1048576.0f, 1048576.0f))) + 1;
}

}  // namespace

void RasterOps::Add(Kind kind, std::uint8_t turn, std::initializer_list<std::uint32_t> v,
                    std::initializer_list<std::uint32_t> reach) {
    Op op{kind, turn, {}, 0, -1, 0, -1};
    std::copy(v.begin(), v.end(), op.v);
    float lo = 0, hi = -1, left = 0, right = -1;
    bool finite = true;
    for (std::uint32_t i : reach) {
        const RasterVertex& r = vertices_[i];
        if (!std::isfinite(r.x) || !std::isfinite(r.y)) {
            finite = false;
            break;
        }
        if (hi < lo) {
            lo = hi = r.y;
            left = right = r.x;
        } else {
            lo = std::min(lo, r.y);
            hi = std::max(hi, r.y);
            left = std::min(left, r.x);
            right = std::max(right, r.x);
        }
    }
    if (finite) {
        op.top = RowBelow(lo);
        op.bottom = RowAbove(hi);
        op.left = RowBelow(left);
        op.right = RowAbove(right);
        if (bottom_ < top_) {
            left_ = left, right_ = right, top_ = lo, bottom_ = hi;
        } else {
            left_ = std::min(left_, left), right_ = std::max(right_, right);
            top_ = std::min(top_, lo), bottom_ = std::max(bottom_, hi);
        }
    }
    ops_.push_back(op);
}

void RasterOps::Triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    Add(Kind::kTriangle, 0, {a, b, c}, {a, b, c});
}

void RasterOps::Quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    Add(Kind::kQuad, 0, {a, b, c, d}, {a, b, c, d});
}

void RasterOps::Pair(std::uint32_t t0, std::uint32_t t1, int turn) {
    Add(Kind::kPair, static_cast<std::uint8_t>(turn), {t0, t1},
        {t0, t0 + 1, t0 + 2, t1, t1 + 1, t1 + 2});
}

void RasterOps::Line(std::uint32_t a, std::uint32_t b) {
    Add(Kind::kLine, 0, {a, b}, {a, b});
}

void RasterOps::Run(Rasterizer& raster, const Op& op) const {
    const RasterVertex* v = vertices_;
    switch (op.kind) {
        case Kind::kTriangle:
            raster.DrawTriangle(v[op.v[0]], v[op.v[1]], v[op.v[2]]);
            break;
        case Kind::kQuad:
            raster.DrawQuad(v[op.v[0]], v[op.v[1]], v[op.v[2]], v[op.v[3]]);
            break;
        case Kind::kPair: {
            const RasterVertex* t0 = v + op.v[0];
            const RasterVertex* t1 = v + op.v[1];
            if (!raster.DrawRect(t0[0], t0[1], t0[2], t1[(op.turn + 2) % 3])) {
                raster.DrawTriangle(t0[0], t0[1], t0[2]);
                raster.DrawTriangle(t1[0], t1[1], t1[2]);
            }
            break;
        }
        case Kind::kLine:
            raster.DrawLine(v[op.v[0]], v[op.v[1]]);
            break;
    }
}

std::int64_t RasterOps::CoveredArea(const RECT& clip) const {
    if (bottom_ < top_) return 0;
    const std::int64_t rows = std::min<std::int64_t>(RowAbove(bottom_), clip.bottom) -
                              std::max<std::int64_t>(RowBelow(top_), clip.top);
    const std::int64_t columns = std::min<std::int64_t>(RowAbove(right_), clip.right) -
                                 std::max<std::int64_t>(RowBelow(left_), clip.left);
    return rows > 0 && columns > 0 ? rows * columns : 0;
}

bool RasterOps::MayCoverWhole(const RECT& rect) const {
    return std::any_of(ops_.begin(), ops_.end(), [&](const Op& op) {
        return (op.kind == Kind::kQuad || op.kind == Kind::kPair) && op.left <= rect.left &&
               op.right >= rect.right - 1 && op.top <= rect.top && op.bottom >= rect.bottom - 1;
    });
}

void RasterOps::Draw(const DrawSetup& setup) const {
    Rasterizer raster(setup);
    for (const Op& op : ops_) Run(raster, op);
}

std::vector<std::int32_t> RasterOps::BandEdges(const RECT& clip, int bands) const {
    const std::int32_t top = clip.top, rows = clip.bottom - clip.top;
    bands = std::clamp(rows / kLeastBandRows, 1, bands);
    // The work of each row: every operation's width on the rows it reaches, and its set-up on
    // its first row in the clip.
    std::vector<std::int64_t> work(static_cast<std::size_t>(rows) + 1, 0);
    for (const Op& op : ops_) {
        const std::int32_t a = std::max(op.top, top) - top;
        const std::int32_t b = std::min(op.bottom, clip.bottom - 1) - top;
        if (a > b) continue;
        const std::int64_t width =
            std::clamp<std::int64_t>(std::int64_t{op.right} - op.left, 1, clip.right - clip.left);
        work[static_cast<std::size_t>(a)] += width + kOpCost;
        work[static_cast<std::size_t>(a) + 1] -= kOpCost;
        work[static_cast<std::size_t>(b) + 1] -= width;
    }
    std::int64_t total = 0, running = 0;
    for (std::int32_t y = 0; y < rows; ++y) {
        running += work[static_cast<std::size_t>(y)];
        work[static_cast<std::size_t>(y)] = running + 1;  // every row costs a little
        total += running + 1;
    }
    std::vector<std::int32_t> edges{top};
    std::int64_t sum = 0;
    for (std::int32_t y = 0; y < rows && static_cast<int>(edges.size()) < bands; ++y) {
        sum += work[static_cast<std::size_t>(y)];
        if (sum * bands >= total * static_cast<std::int64_t>(edges.size()))
            edges.push_back(top + y + 1);
    }
    if (edges.back() != clip.bottom) edges.push_back(clip.bottom);
    return edges;
}

void RasterOps::DrawInBands(const DrawSetup& setup, DrawThreads& threads) const {
    const RECT& clip = setup.clip;
    const std::vector<std::int32_t> edges = BandEdges(clip, threads.count() * kBandsPerThread);
    const int bands = static_cast<int>(edges.size()) - 1;
    // A pending fill of the target and a pending clear of the depth are written by the bands,
    // each its own rows before it draws them; the rows outside the clip here.
    Surface* target = setup.target;
    Surface* depth = setup.depth;
    const Surface::PendingRows fill = target->TakePendingRows();
    const Surface::PendingRows clear = depth ? depth->TakePendingRows() : Surface::PendingRows{};
    for (auto [surface, pending] : {std::pair{target, &fill}, std::pair{depth, &clear}}) {
        if (!surface) continue;
        surface->WritePendingRows(*pending, 0, static_cast<UINT>(clip.top));
        surface->WritePendingRows(*pending, static_cast<UINT>(clip.bottom), surface->height());
    }
    threads.Run(bands, [&](int band) {
        const std::int32_t top = edges[static_cast<std::size_t>(band)];
        const std::int32_t bottom = edges[static_cast<std::size_t>(band) + 1];
        target->WritePendingRows(fill, static_cast<UINT>(top), static_cast<UINT>(bottom));
        if (depth)
            depth->WritePendingRows(clear, static_cast<UINT>(top), static_cast<UINT>(bottom));
        DrawSetup s = setup;
        s.clip.top = top;
        s.clip.bottom = bottom;
        RasterBand scope;
        Rasterizer raster(s);
        for (const Op& op : ops_) {
            // The band of the operation's first row in the clip counts its drawing path; one
            // that reaches no row of the clip is counted (and left out) by the first band.
            const std::int32_t first = std::max<std::int32_t>(op.top, clip.top);
            const std::int32_t last = std::min<std::int32_t>(op.bottom, clip.bottom - 1);
            const bool reaches = first <= last;
            if (reaches ? (last < top || first >= bottom) : band != 0) continue;
            RasterBand::CountPaths(reaches ? first >= top : true);
            Run(raster, op);
        }
    });
}

}  // namespace platform::d3d9
