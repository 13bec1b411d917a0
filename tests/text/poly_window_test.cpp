// The nine-slice window frame: its split, tiles and cuts read back from the vertices, its limits
// and status table, the failures, and frames drawn on the software device compared with the
// pictures in tests/reference/graphics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../graphics/graphics_test_support.h"
#include "graphics/texture.h"
#include "support/png_image.h"
#include "text/poly_window.h"

namespace {

// The image is a square of this edge, and Quads multiplies u and v by it to get texels back, so
// both uses must agree: u 0.15625 * 256 is texel 40.
constexpr UINT kEdge = 256;

// One quad in pixels: screen rectangle (transform undone) and source rectangle.
struct Quad {
    // Right and bottom are exclusive: 10 to 40 is 30 pixels wide.
    int l, t, r, b;
    int sl, st, sr, sb;
    bool operator==(const Quad&) const = default;
};

// The buffer holds the longest text: eight ints of up to 11 characters and 21 fixed ones make 109,
// plus the terminator.
std::string Describe(const Quad& q) {
    char text[128];
    std::snprintf(text, sizeof text, "screen %d,%d-%d,%d source %d,%d-%d,%d", q.l, q.t, q.r, q.b,
                  q.sl, q.st, q.sr, q.sb);
    return text;
}

// Reads the vertices of the last successful Update, four to a quad in the window's own order. Only
// the first and fourth corners are used, top left and bottom right; the index pattern 0 1 2, 1 3 2
// ties the other two to them.
std::vector<Quad> Quads(const CPolyWindow& w) {
    std::vector<Quad> out;
    const CTransformVertex* v = w.GetVertices();
    // Written as i + 3 < count because the count is unsigned: count - 3 would wrap round for a
    // window without vertices.
    for (DWORD i = 0; i + 3 < w.GetVertexCount(); i += 4) {
        // Adding a half and truncating gives pixel 10 for a stored 10.0 as well as for 9.5, so a
        // half-pixel shift in the vertices does not matter.
        auto px = [](float f) { return static_cast<int>(f + 0.5f); };
        auto tx = [](float f) { return static_cast<int>(f * kEdge + 0.5f); };
        out.push_back({px(v[i].x), px(v[i].y), px(v[i + 3].x), px(v[i + 3].y), tx(v[i].u),
                       tx(v[i].v), tx(v[i + 3].u), tx(v[i + 3].v)});
    }
    return out;
}

class PolyWindowTest : public gfxtest::GraphicsTest {
protected:
    void SetUp() override {
        gfxtest::GraphicsTest::SetUp();
        ASSERT_EQ(g_Graphics.CreateTexture(&image_, kEdge, 1, D3DFMT_A8R8G8B8, false, "cells"),
                  S_OK);
    }
    void TearDown() override {
        // The pointer is still null when the texture could not be created, since TearDown runs
        // after a failed SetUp too. The image has to go before the base class takes the graphics
        // down.
        if (image_ != nullptr) image_->Release();
        gfxtest::GraphicsTest::TearDown();
    }
    // Borders 10/20 wide and 6/8 high, a 30 x 12 centre; parts in a row of cells at y 0 / 40 /
    // 80 for the top, centre and bottom rows; columns at x 0 / 40 / 100.
    PolyFrameDef Def() const {
        // Zeroing first leaves insets, status table and each part's sizing at 0 unless a test sets
        // them.
        PolyFrameDef d{};
        d.left = 10;
        d.right = 20;
        d.top = 6;
        d.bottom = 8;
        d.hCenter = 30;
        d.vCenter = 12;
        const int col[3] = {0, 40, 100}, row[3] = {0, 40, 80};
        const int partCol[9] = {0, 2, 0, 2, 1, 1, 0, 2, 1},
                  partRow[9] = {0, 0, 2, 2, 0, 2, 1, 1, 1};
        // Parts are numbered corners first (top left, top right, bottom left, bottom right), then
        // top, bottom, left, right and centre. Part 7, the right edge, takes column 2 and row 1:
        // source 100,40.
        for (int p = 0; p < 9; ++p) d.parts[p] = {col[partCol[p]], row[partRow[p]], 0};
        // A zero minimum lets tests shrink the window below its borders, while -1 would have
        // SetFrame derive the minimum from them.
        d.minSize = {0, 0};
        d.maxSize = {-1, -1};
        d.image = image_;
        return d;
    }
    CVTexture* image_ = nullptr;
};

// Each case builds a window from a freshly edited Def and compares all its quads in order. The
// natural size is 10 + 30 + 20 = 60 by 6 + 12 + 8 = 26, where every part fits its cell exactly.
TEST_F(PolyWindowTest, SplitTilesAndCuts) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the edit lambdas capture nothing.
        void (*edit)(PolyFrameDef*);
        int width, height;
        std::vector<Quad> expected;
    } cases[] = {
        {"natural size: one quad per part",
         [](PolyFrameDef*) {},
         60,
         26,
         {{0, 0, 10, 6, 0, 0, 10, 6},
          {40, 0, 60, 6, 100, 0, 120, 6},
          {0, 18, 10, 26, 0, 80, 10, 88},
          {40, 18, 60, 26, 100, 80, 120, 88},
          {10, 0, 40, 6, 40, 0, 70, 6},
          {10, 18, 40, 26, 40, 80, 70, 88},
          {0, 6, 10, 18, 0, 40, 10, 52},
          {40, 6, 60, 18, 100, 40, 120, 52},
          {10, 6, 40, 18, 40, 40, 70, 52}}},
        {"below left + right: halves, no centre; corners cut, the right one at its start",
         [](PolyFrameDef* d) {
             // At 15 wide the 10 + 20 borders do not fit: the left takes 15 / 2 = 7 and the right
             // the other 8, read from 120 - 8 = 112. No width is left for the top, bottom and
             // centre parts. A minimum derived from the borders would keep the window from getting
             // this narrow.
             d->minSize = {0, 0};
         },
         15,
         26,
         {{0, 0, 7, 6, 0, 0, 7, 6},
          {7, 0, 15, 6, 112, 0, 120, 6},
          {0, 18, 7, 26, 0, 80, 7, 88},
          {7, 18, 15, 26, 112, 80, 120, 88},
          {0, 6, 7, 18, 0, 40, 7, 52},
          {7, 6, 15, 18, 112, 40, 120, 52}}},
        {"Wrap edge of 100 over 30: four tiles, the last cut to 10",
         [](PolyFrameDef* d) {
             // Everything is hidden first and the part under test then gets its sizing by
             // assignment, which clears the hidden flag, so the expected list holds that part's
             // quads alone.
             for (auto& p : d->parts) p.sizing = kSizingHidden;
             // The edge is 130 - 10 - 20 = 100 wide: three tiles of 30 and one of 10, which reads
             // source 40 to 50.
             d->parts[kPartTop].sizing = kSizingHWrap;
         },
         130,
         26,
         {{10, 0, 40, 6, 40, 0, 70, 6},
          {40, 0, 70, 6, 40, 0, 70, 6},
          {70, 0, 100, 6, 40, 0, 70, 6},
          {100, 0, 110, 6, 40, 0, 50, 6}}},
        {"Wrap down the right column: rows in order, the last row cut at its end",
         [](PolyFrameDef* d) {
             for (auto& p : d->parts) p.sizing = kSizingHidden;
             // The column is 34 - 6 - 8 = 20 high: one row of 12 and one of 8, the latter reading
             // source 40 to 48.
             d->parts[kPartRight].sizing = kSizingVWrap;
         },
         60,
         34,
         {{40, 6, 60, 18, 100, 40, 120, 52}, {40, 18, 60, 26, 100, 40, 120, 48}}},
        {"a wrapped bottom-right corner cut in the bottom row shows the cell's end",
         [](PolyFrameDef* d) {
             for (auto& p : d->parts) p.sizing = kSizingHidden;
             // Height 11 is less than 6 + 8, so the top takes 5 and the bottom 6. The cut corner
             // reads 82 to 88, the end of its cell, whereas a wrapped edge keeps the start of its
             // cell in the last tile.
             d->parts[kPartBottomRight].sizing = kSizingVWrap;
         },
         60,
         11,
         {{40, 5, 60, 11, 100, 82, 120, 88}}},
        {"a hidden centre leaves the other parts in place",
         [](PolyFrameDef* d) {
             for (auto& p : d->parts) p.sizing = kSizingHidden;
             // Sizing 0 shows a part again. Both corners land where the natural-size case has
             // them, so hidden parts still take up their space.
             d->parts[kPartTopLeft].sizing = 0;
             d->parts[kPartBottomRight].sizing = 0;
         },
         60,
         26,
         {{0, 0, 10, 6, 0, 0, 10, 6}, {40, 18, 60, 26, 100, 80, 120, 88}}},
        {"Stretch fills the cell from one source cell",
         [](PolyFrameDef* d) {
             for (auto& p : d->parts) p.sizing = kSizingHidden;
             // The centre is 100 - 30 = 70 by 50 - 14 = 36, covered by a single quad that samples
             // the whole 30 x 12 cell.
             d->parts[kPartCenter].sizing = kSizingHStretch | kSizingVStretch;
         },
         100,
         50,
         {{10, 6, 80, 42, 40, 40, 70, 52}}},
    };
    for (const Case& c : cases) {
        PolyFrameDef d = Def();
        c.edit(&d);
        CPolyWindow w;
        // The frame comes before the size because SetSize clamps to the limits SetFrame has worked
        // out.
        ASSERT_EQ(w.SetFrame(&d), S_OK) << c.what;
        w.SetSize(c.width, c.height);
        ASSERT_EQ(w.Update(), S_OK) << c.what;
        const std::vector<Quad> got = Quads(w);
        // Fatal on a mismatch, as the loop below indexes both lists by the same number.
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], c.expected[i]) << c.what << " quad " << i << ": " << Describe(got[i]);
        EXPECT_EQ(w.GetTriangleCount(), 2 * got.size());
        const WORD* idx = w.GetIndices();
        // Two triangles share the diagonal from corner 1 to corner 2. Every case yields at least
        // one quad, so six indices can be read.
        EXPECT_EQ(std::vector<WORD>(idx, idx + 6), (std::vector<WORD>{0, 1, 2, 1, 3, 2}));
    }
}

TEST_F(PolyWindowTest, StatusShiftsEverySource) {
    // The last entry has different x and y shifts, so an exchange of the two would show.
    const SkinOffset table[3] = {{0, 0}, {1, 1}, {3, 120}};
    PolyFrameDef d = Def();
    d.statusOffsets = table;
    d.statusCount = 3;
    CPolyWindow w;
    ASSERT_EQ(w.SetFrame(&d), S_OK);
    // This size gives cut parts, so the shift has to add to sources that are already trimmed, such
    // as the right corner's 112.
    w.SetSize(15, 26);
    ASSERT_EQ(w.Update(), S_OK);
    const std::vector<Quad> plain = Quads(w);
    EXPECT_EQ(w.SetStatus(2), S_OK);
    ASSERT_EQ(w.Update(), S_OK);
    const std::vector<Quad> shifted = Quads(w);
    ASSERT_EQ(shifted.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        Quad q = plain[i];
        // Only the source moves: 112,80-120,88 becomes 115,200-123,208, still inside the 256
        // image, while the screen rectangle stays.
        q.sl += 3, q.sr += 3, q.st += 120, q.sb += 120;
        EXPECT_EQ(shifted[i], q) << i;
    }
    // Valid statuses run from 0 to statusCount - 1, so 3 is the first one refused.
    EXPECT_EQ(w.SetStatus(3), E_INVALIDARG);
}

// A window set to the values it has (as the tray and the message window set theirs every
// frame) stays clean and keeps its vertices; each new value still marks it and moves them.
TEST_F(PolyWindowTest, OnlyANewValueMarksTheWindow) {
    const SkinOffset table[2] = {{0, 0}, {1, 1}};
    PolyFrameDef d = Def();
    d.statusOffsets = table;
    d.statusCount = 2;
    CPolyWindow w;
    ASSERT_EQ(w.SetFrame(&d), S_OK);
    // Calls every setter each time, so the dirty bits afterwards show which values really
    // differed. One number drives both axes: position 5 is (5, 10) and size 80 is 80 x 40.
    auto setAll = [&](int position, int size, BYTE alpha, DWORD status, float scale, float offset) {
        w.SetPosition(position, 2 * position);
        w.SetSize(size, size / 2);
        w.SetAlpha(alpha);
        w.SetBlend(0);
        w.SetStatus(status);
        w.SetScale(scale, scale);
        w.SetOffset(offset, offset);
    };
    setAll(5, 80, 200, 0, 1.0f, 0.0f);
    ASSERT_EQ(w.Update(), S_OK);
    ASSERT_EQ(w.GetDirty(), 0u);
    // A copy, because the next Update rewrites the window's own vertices.
    const std::vector<CTransformVertex> kept(w.GetVertices(), w.GetVertices() + w.GetVertexCount());
    auto vertices = [&] {
        return std::vector<CTransformVertex>(w.GetVertices(), w.GetVertices() + w.GetVertexCount());
    };
    // Compares bytes, so even the smallest change in a float counts. The sizes are compared first
    // to keep memcmp within both arrays.
    auto same = [](const std::vector<CTransformVertex>& a, const std::vector<CTransformVertex>& b) {
        return a.size() == b.size() &&
               std::memcmp(a.data(), b.data(), a.size() * sizeof(CTransformVertex)) == 0;
    };
    setAll(5, 80, 200, 0, 1.0f, 0.4f);  // the offset is floored: the same
    EXPECT_EQ(w.GetDirty(), 0u);
    w.SetSize(80, 5000);  // clamped to the default maximum height, a new size
    EXPECT_NE(w.GetDirty() & CPolyWindow::kDirtySize, 0u);
    // The oversized height has to be undone before the cases start. Rebuilding from the old values
    // must give the old vertices bit for bit.
    setAll(5, 80, 200, 0, 1.0f, 0.0f);
    ASSERT_EQ(w.Update(), S_OK);
    EXPECT_TRUE(same(vertices(), kept));

    struct Case {
        const char* what;
        int position, size;
        BYTE alpha;
        DWORD status;
        float scale, offset;
        // The only bit that may be set: the loop tests for equality, so a setter that marks more
        // than its own value fails too.
        DWORD bit;
    } cases[] = {
        {"position", 6, 80, 200, 0, 1.0f, 0.0f, CPolyWindow::kDirtyPosition},
        {"size", 5, 90, 200, 0, 1.0f, 0.0f, CPolyWindow::kDirtySize},
        {"alpha", 5, 80, 201, 0, 1.0f, 0.0f, CPolyWindow::kDirtyAlpha},
        {"status", 5, 80, 200, 1, 1.0f, 0.0f, CPolyWindow::kDirtyStatus},
        {"scale", 5, 80, 200, 0, 2.0f, 0.0f, CPolyWindow::kDirtyScale},
        {"offset", 5, 80, 200, 0, 1.0f, 1.0f, CPolyWindow::kDirtyOffset},
    };
    for (const Case& c : cases) {
        setAll(c.position, c.size, c.alpha, c.status, c.scale, c.offset);
        EXPECT_EQ(w.GetDirty(), c.bit) << c.what;
        ASSERT_EQ(w.Update(), S_OK);
        EXPECT_FALSE(same(vertices(), kept)) << c.what;
        // Going back to the base values and updating leaves no dirty bits, so the next case starts
        // clean and shows its own bit alone.
        setAll(5, 80, 200, 0, 1.0f, 0.0f);
        ASSERT_EQ(w.Update(), S_OK);
        EXPECT_TRUE(same(vertices(), kept)) << c.what;
    }
}

TEST_F(PolyWindowTest, LimitsOffsetsAndRefusals) {
    PolyFrameDef big = Def();
    big.left = big.right = 300;
    big.hCenter = 0;
    big.top = big.bottom = 350;
    big.vCenter = 0;
    // With -1 the minimum comes from the borders: 300 + 300 = 600 by 350 + 350 = 700.
    big.minSize = {-1, -1};
    CPolyWindow w;
    ASSERT_EQ(w.SetFrame(&big), S_OK);
    EXPECT_EQ(w.GetFrame().minSize.width, 600);
    EXPECT_EQ(w.GetFrame().minSize.height, 700);
    EXPECT_EQ(w.GetFrame().maxSize.width, 1024);
    // The maximum was left at -1 and comes out equal to the minimum here, whereas an explicit
    // maximum below the minimum is refused further down.
    EXPECT_EQ(w.GetFrame().maxSize.height, 700);
    // Clamped both ways: the width up from 10 to 600, the height down from 5000 to 700.
    w.SetSize(10, 5000);
    EXPECT_EQ(w.GetSize().width, 600);
    EXPECT_EQ(w.GetSize().height, 700);

    // Offsets round down, not towards zero: -1.2 becomes -2, where truncation would give -1.
    w.SetOffset(2.7f, -1.2f);
    EXPECT_EQ(w.GetOffsetX(), 2.0f);
    EXPECT_EQ(w.GetOffsetY(), -2.0f);
    EXPECT_EQ(w.SetOffset(nullptr), E_INVALIDARG);
    EXPECT_EQ(w.SetScale(nullptr), E_INVALIDARG);

    struct Case {
        const char* what;
        void (*edit)(PolyFrameDef*);
    } refused[] = {
        {"no image", [](PolyFrameDef* d) { d->image = nullptr; }},
        {"negative border", [](PolyFrameDef* d) { d->bottom = -1; }},
        {"negative source", [](PolyFrameDef* d) { d->parts[kPartCenter].srcY = -1; }},
        {"minimum above maximum",
         [](PolyFrameDef* d) {
             // The derived minimum height is at least the borders, 6 + 8 = 14, which a maximum of
             // 10 cannot hold.
             d->minSize = {-1, -1};
             d->maxSize = {50, 10};
         }},
    };
    for (const Case& c : refused) {
        PolyFrameDef d = Def();
        c.edit(&d);
        CPolyWindow r;
        EXPECT_EQ(r.SetFrame(&d), E_INVALIDARG) << c.what;
    }
    EXPECT_EQ(w.SetFrame(nullptr), E_INVALIDARG);
}

TEST_F(PolyWindowTest, StretchAcrossWrappedCellsFails) {
    PolyFrameDef d = Def();
    d.parts[kPartLeft].sizing = kSizingHStretch | kSizingVWrap;
    CPolyWindow w;
    ASSERT_EQ(w.SetFrame(&d), S_OK);
    w.SetSize(60, 50);  // a 36-pixel centre row over 12-pixel cells
    EXPECT_EQ(w.Update(), E_INVALIDARG);
    // Draw runs the pending update itself and returns its failure. The failed Update above left
    // the size marked, so this is a second attempt and not a draw of old vertices.
    EXPECT_EQ(w.Draw(&g_Graphics, nullptr), E_INVALIDARG);
    EXPECT_NE(w.GetDirty() & CPolyWindow::kDirtySize, 0u) << "the next update tries again";
    EXPECT_EQ(w.Draw(nullptr, nullptr), E_INVALIDARG);
}

// Narrow or negative insets split the inner size into wider wrapped columns than the maximum
// did: the buffers grow with it.
TEST_F(PolyWindowTest, AsymmetricBordersGrowTheBuffers) {
    struct Case {
        const char* what;
        int left, right, top, bottom, hCenter, vCenter, insetLeft, insetRight, width, height;
        // First case: 40 splits into 20 + 20 each way, so a 2-pixel cell repeats 10 times and a
        // 60-pixel one once, and the corners give 100 + 10 + 10 + 1 = 121. Second: the insets
        // widen the centre column to 1024 + 600 - 4 = 1620, or 54 tiles of 30; top and bottom give
        // 108, and the four corners make 112.
        size_t quads;
    } cases[] = {
        {"wrapped 2-pixel corner in a 20-pixel column", 2, 60, 2, 60, 0, 0, 0, 0, 40, 40, 121},
        {"negative insets widen the centre column", 2, 2, 2, 2, 30, 0, -300, -300, 1024, 40, 112},
    };
    for (const Case& c : cases) {
        PolyFrameDef d = Def();
        d.left = c.left, d.right = c.right, d.top = c.top, d.bottom = c.bottom;
        d.hCenter = c.hCenter, d.vCenter = c.vCenter;
        d.insetLeft = c.insetLeft, d.insetRight = c.insetRight;
        // Corners wrap as well, so a part's quads are its columns times its rows.
        for (auto& p : d.parts) p.sizing = kSizingHWrap | kSizingVWrap;
        // Large enough that neither case's size is clamped, which would change the counts.
        d.maxSize = {1024, 576};
        CPolyWindow w;
        ASSERT_EQ(w.SetFrame(&d), S_OK) << c.what;
        w.SetSize(c.width, c.height);
        ASSERT_EQ(w.Update(), S_OK) << c.what;
        const std::vector<Quad> quads = Quads(w);
        EXPECT_EQ(quads.size(), c.quads) << c.what;
        for (const Quad& q : quads) {
            // No tile may come out empty or inverted, whatever the cut.
            EXPECT_GT(q.r, q.l) << c.what;
            EXPECT_GT(q.b, q.t) << c.what;
        }
    }
}

// Frames drawn from a picture of numbered-looking cells: each cell a gradient with a bright
// last column and row, so wrapped tiles, cuts and stretches show where each quad samples.
class PolyWindowDrawTest : public PolyWindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PolyWindowDrawTest, FramesDrawnOnTheDevice) {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    CSTexture cells;
    ASSERT_EQ(cells.Create(&g_Graphics, kEdge, D3DFMT_A8R8G8B8), S_OK);
    ASSERT_TRUE(gfxtest::FillSystemTexture(cells.GetD3DTexture(), [](UINT x, UINT y) {
        // The pattern repeats every 40 pixels, with a gradient over the first 30 x 12 of each
        // square. The right column starts at 100, 20 pixels into its square, so it samples a
        // different stretch of the gradient.
        const UINT cx = x % 40 < 30 ? x % 40 : 0, cy = y % 40 < 12 ? y % 40 : 0;
        if ((x % 40 == 29 && x < 120) || (y % 40 == 11 && y < 120)) return 0xFFFFFFFFu;
        // Red and green encode the place in the cell, blue the cell itself. Pixel (45, 42) has cx
        // 5 and cy 2, giving red 89, green 88 and blue 80 + 24 = 104. Blue can pass 255 towards
        // the far corner, hence the mask below.
        const UINT r = 0x40 + cx * 5, g = 0x40 + cy * 12, b = (x / 40) * 0x50 + (y / 40) * 0x18;
        return 0xFF000000u | r << 16 | g << 8 | (b & 0xFF);
    }));
    ASSERT_EQ(device->UpdateTexture(cells.GetD3DTexture(), image_->GetD3DTexture()), S_OK);
    // With the system copy attached, the tiled edges come from the strip texture: the same
    // picture.
    if (GetParam()) {
        ASSERT_EQ(image_->AttachSTexture(&cells), S_OK);
    }

    CVTexture* target = nullptr;
    ASSERT_EQ(g_Graphics.CreateTexture(&target, 256, 1, D3DFMT_A8R8G8B8, true, "target"), S_OK);
    IDirect3DSurface9* surface = nullptr;
    target->GetD3DTexture()->GetSurfaceLevel(0, &surface);
    device->SetRenderTarget(0, surface);
    device->BeginScene();
    g_Graphics.ApplyStateBlock();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
    struct Frame {
        int x, y, width, height;
        void (*edit)(PolyFrameDef*);
    } frames[] = {
        {4, 4, 60, 26, [](PolyFrameDef*) {}},  // natural size
        {80, 4, 130, 26,                       // a wrapped top edge, the last tile cut
         [](PolyFrameDef* d) { d->parts[kPartTop].sizing = kSizingHWrap; }},
        {4, 40, 130, 70,  // wrapped sides, a stretched centre, a hidden bottom edge
         [](PolyFrameDef* d) {
             d->parts[kPartTop].sizing = d->parts[kPartBottom].sizing = kSizingHWrap;
             d->parts[kPartLeft].sizing = d->parts[kPartRight].sizing = kSizingVWrap;
             d->parts[kPartCenter].sizing = kSizingHStretch | kSizingVStretch;
             // Added with |= so the wrap flag stays set: hidden has to win over it.
             d->parts[kPartBottom].sizing |= kSizingHidden;
         }},
        {150, 40, 15, 26, [](PolyFrameDef*) {}},  // below left + right: halves
    };
    // The windows outlive the loop because the counts of the second one are read after the
    // comparison.
    std::vector<CPolyWindow> windows(std::size(frames));
    for (size_t i = 0; i < std::size(frames); ++i) {
        PolyFrameDef d = Def();
        d.maxSize = {256, 256};
        frames[i].edit(&d);
        ASSERT_EQ(windows[i].SetFrame(&d), S_OK) << i;
        windows[i].SetPosition(frames[i].x, frames[i].y);
        windows[i].SetSize(frames[i].width, frames[i].height);
        // No Update is called first; Draw brings the vertices up to date.
        ASSERT_EQ(windows[i].Draw(&g_Graphics, nullptr), S_OK) << i;
    }
    device->EndScene();
    // Both parameter values compare with the same picture, which holds the strip to the same
    // pixels as the plain tiles. The crop covers the furthest edges, 80 + 130 = 210 and 40 + 70 =
    // 110, with a 6-pixel margin.
    EXPECT_EQ(gfxtest::CompareWithReference("poly_window_frames",
                                            gfxtest::ReadSurface(surface).Crop(0, 0, 216, 116)),
              "");
    if (GetParam()) {
        // The three whole tiles of the top edge went to the strip as one quad; its cut tile and
        // the other eight parts stayed on the image.
        EXPECT_NE(windows[1].GetStripTexture(), nullptr);
        EXPECT_EQ(windows[1].GetTriangleCount(), 2 * 10u);
        EXPECT_EQ(windows[1].GetImageQuadCount(), 9u);
    }
    windows.clear();
    // The system copy is a local that ends with this function, while the image lives on until
    // TearDown, so the link must be cut here.
    image_->DetachSTexture();
    surface->Release();
    g_Graphics.ReleaseTexture(target);
}

// The strip follows the image's system copy: rewritten (all of it, or through a lock of one
// tiled cell alone) and uploaded again, the frame draws the new cells, as a frame made afresh
// does; drawn again with nothing rewritten, it draws the same.
TEST_F(PolyWindowTest, StripFollowsARewrittenImage) {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    CSTexture cells;
    ASSERT_EQ(cells.Create(&g_Graphics, kEdge, D3DFMT_A8R8G8B8), S_OK);
    auto paint = [&](std::uint32_t tint) {
        // The fill callback captures nothing, so the tint reaches it through a static.
        static std::uint32_t t;
        t = tint;
        ASSERT_TRUE(gfxtest::FillSystemTexture(cells.GetD3DTexture(), [](UINT x, UINT y) {
            return 0xFF000000u | ((x * 7 + y * 3) & 0xFF) << 8 | t;
        }));
        ASSERT_EQ(image_->UpdateFromSTexture(true), S_OK);
    };
    // The top edge's cell (40,0 30 x 6) alone, through a lock of that rectangle.
    auto paintTopCell = [&](std::uint32_t pixel) {
        const RECT cell{40, 0, 70, 6};
        void* bits = nullptr;
        INT pitch = 0;
        // The pointer returned is that of the rectangle's first pixel, (40, 0) of the texture, so
        // the loops count from 0. The pitch is in bytes, hence the division by 4 below.
        ASSERT_EQ(cells.LockRect(0, &cell, 0, &bits, &pitch), S_OK);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 30; ++x)
                static_cast<std::uint32_t*>(bits)[y * pitch / 4 + x] = pixel + x * 0x0100 + y;
        ASSERT_EQ(cells.UnlockRect(0), S_OK);
        ASSERT_EQ(image_->UpdateFromSTexture(false), S_OK);
    };
    // Attached before the first paint, which uploads from the attached copy.
    ASSERT_EQ(image_->AttachSTexture(&cells), S_OK);
    paint(0x400000);
    CVTexture* target = nullptr;
    ASSERT_EQ(g_Graphics.CreateTexture(&target, 256, 1, D3DFMT_A8R8G8B8, true, "target"), S_OK);
    IDirect3DSurface9* surface = nullptr;
    target->GetD3DTexture()->GetSurfaceLevel(0, &surface);
    device->SetRenderTarget(0, surface);
    device->BeginScene();
    g_Graphics.ApplyStateBlock();
    PolyFrameDef d = Def();
    d.maxSize = {256, 256};
    d.parts[kPartTop].sizing = d.parts[kPartBottom].sizing = kSizingHWrap;
    d.parts[kPartLeft].sizing = d.parts[kPartRight].sizing = kSizingVWrap;
    // Clears before each draw, so a picture holds nothing of the one before and can be compared
    // whole.
    auto draw = [&](CPolyWindow* w) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
        EXPECT_EQ(w->Draw(&g_Graphics, nullptr), S_OK);
        return gfxtest::ReadSurface(surface).Crop(0, 0, 200, 120);
    };
    // A new window with the same frame, position and size has no earlier strip to go stale, so it
    // serves as the expected picture.
    auto drawFresh = [&] {
        CPolyWindow fresh;
        EXPECT_EQ(fresh.SetFrame(&d), S_OK);
        fresh.SetPosition(4, 4);
        fresh.SetSize(190, 110);
        return draw(&fresh);
    };
    auto expectSame = [](const kqtest::Image& got, const kqtest::Image& expected,
                         const char* what) {
        for (UINT y = 0; y < expected.height; ++y)
            for (UINT x = 0; x < expected.width; ++x)
                ASSERT_EQ(got.at(x, y), expected.at(x, y)) << what << " " << x << "," << y;
    };
    CPolyWindow kept;
    ASSERT_EQ(kept.SetFrame(&d), S_OK);
    kept.SetPosition(4, 4);
    kept.SetSize(190, 110);
    const kqtest::Image before = draw(&kept);
    // Without a strip in use the comparisons below would say nothing about its refresh.
    ASSERT_NE(kept.GetStripTexture(), nullptr);
    expectSame(draw(&kept), before, "again");
    paint(0x0000C0);
    const kqtest::Image after = draw(&kept);
    // Pixel (60, 4) is 46 into the top edge, so it lies in the second tile, 16 pixels in. The tint
    // went from red to blue, so it must differ.
    EXPECT_NE(before.at(60, 4), after.at(60, 4));
    expectSame(after, drawFresh(), "rewritten");
    expectSame(draw(&kept), after, "again");
    // The top edge's tiles come from the strip: a new top cell shows along all of the edge.
    paintTopCell(0xFF800000);
    const kqtest::Image cellAfter = draw(&kept);
    // Pixel (90, 5) is 76 into the edge, inside the third tile. The edge is 160 wide with five
    // whole tiles, so this one shows a repeat and not just the first copy.
    EXPECT_NE(after.at(90, 5), cellAfter.at(90, 5));
    expectSame(cellAfter, drawFresh(), "cell rewritten");
    device->EndScene();
    image_->DetachSTexture();
    surface->Release();
    g_Graphics.ReleaseTexture(target);
}

INSTANTIATE_TEST_SUITE_P(ImageAlone, PolyWindowDrawTest, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(WithSystemCopy, PolyWindowDrawTest, ::testing::Values(true));

}  // namespace
