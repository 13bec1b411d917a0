// The rasteriser's operations of one draw call (triangles, quads, sprite pairs and lines over one
// vertex array), in the order the draw gives them, each with the rows it can reach. The device
// collects them once and draws them whole on the calling thread, or in bands of rows over its
// draw threads: every band runs the same operations in the same order with the clip narrowed to
// its rows (leaving out those that cannot reach them), so every pixel is written by one thread
// exactly as a single thread writes it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d9/raster/rasterizer.h"

namespace platform::d3d9 {

class DrawThreads;

class RasterOps {
public:
    // The vertices the operations index; they must outlive the drawing.
    explicit RasterOps(const RasterVertex* vertices) : vertices_(vertices) {}

    void Triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    void Quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d);
    // Two triangles of a list starting at t0 and t1 (three vertices each) that may make an
    // axis-aligned rectangle, t1 turned by `turn` (3: they do not share the diagonal): drawn as
    // one rectangle when they do, else as the two triangles.
    void Pair(std::uint32_t t0, std::uint32_t t1, int turn);
    void Line(std::uint32_t a, std::uint32_t b);

    bool empty() const { return ops_.empty(); }
    // Whether a quad or sprite pair may cover all of `rect` (the rasteriser then may fill, or take
    // the pending fill of, the whole target).
    bool MayCoverWhole(const RECT& rect) const;
    // Rows x columns of the operations' screen bounds inside the clip: the work a split shares.
    std::int64_t CoveredArea(const RECT& clip) const;

    // Every operation with `setup`, on the calling thread.
    void Draw(const DrawSetup& setup) const;
    // The same pixels in bands of the clip's rows over `threads` (the calling thread draws too);
    // a pending fill of the target and clear of the depth are written band by band.
    void DrawInBands(const DrawSetup& setup, DrawThreads& threads) const;

private:
    enum class Kind : std::uint8_t { kTriangle, kQuad, kPair, kLine };
    struct Op {
        Kind kind;
        std::uint8_t turn;
        std::uint32_t v[4];  // a pair: its two first vertices
        // Rows [top, bottom] and columns [left, right] the operation may touch (a little wider
        // than its vertices); one with a position that is not a number reaches none.
        std::int32_t top, bottom, left, right;
    };
    void Add(Kind kind, std::uint8_t turn, std::initializer_list<std::uint32_t> v,
             std::initializer_list<std::uint32_t> reach);
    void Run(Rasterizer& raster, const Op& op) const;
    // Rows [top, bottom) of each band of the clip: as many as `bands` of about equal work.
    std::vector<std::int32_t> BandEdges(const RECT& clip, int bands) const;

    const RasterVertex* vertices_;
    std::vector<Op> ops_;
    float left_ = 0, right_ = -1, top_ = 0, bottom_ = -1;  // screen bounds of every vertex
};

}  // namespace platform::d3d9
