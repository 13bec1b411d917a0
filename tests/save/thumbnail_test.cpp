// Thumbnails: the box factor and what it leaves black, the mosaic areas laid again at the
// thumbnail's scale (reference pictures in tests/reference/save; KQ_UPDATE_REFERENCES=1 rewrites
// them), source formats of 16, 24 and 32 bits, and what a thumbnail shows when no cells can be
// made.
#include <cstdlib>
#include <map>
#include <utility>

#include "image/mosaic_area.h"
#include "save/thumbnail.h"
#include "slot_fixture.h"
#include "support/png_image.h"
#include "support/report_recorder.h"

namespace slot_test {
namespace {

// The colour of block (bx, by).
DWORD BlockColour(UINT bx, UINT by) {
    // Blocks next to each other differ in colour, so a thumbnail shifted by one pixel would not
    // match. Block (1, 2) gives red 7, green 10 and blue 1 + 6 = 7.
    return ((bx * 7) & 0xFF) << 16 | ((by * 5) & 0xFF) << 8 | ((bx + by * 3) & 0xFF);
}

// A detailed picture: stripes, a gradient and a checker board.
DWORD Scene(UINT x, UINT y) {
    // Red climbs from 0 to 248 across 1024 columns, green alternates in squares of 16 pixels, and
    // blue starts again whenever y * 3 passes a multiple of 256.
    const DWORD r = (x * 255 / 1023) & 0xF8;
    const DWORD g = ((x / 16 + y / 16) % 2) ? 0xE0 : 0x20;
    const DWORD b = (y * 3) & 0xFC;
    return r << 16 | g << 8 | b;
}

std::string CompareWithSaveReference(const std::string& name, CSSurface* surface) {
    // The result is an empty string when the picture matches its reference, which is what the
    // callers compare with.
    const kqtest::Image image = gfxtest::ReadSurface(surface->GetD3DSurface());
    return kqtest::CompareWithReferencePng("save", name, image, {0, 0, false});
}

// Twenty areas in screen coordinates: rectangles and circles, one partly off the screen.
void AddAreas(CEsMosaicArea* mosaic) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(mosaic->Create(32, 1024, 576), 0u);
    for (int i = 0; i < 20; ++i) {
        MosaicShape s{};
        s.kind = i % 3 == 0 ? kMosaicCircle : kMosaicRect;
        // Five columns stand 200 apart and four rows 130 apart: area 7 is a rectangle at 440, 160
        // with a width of 75 and a height of 45. The last area is moved 100 to the left, from 840
        // to 740.
        s.a = 40 + (i % 5) * 200 - (i == 19 ? 100 : 0);
        s.b = 30 + (i / 5) * 130;
        s.c = 30 + (i % 4) * 15;
        s.d = 25 + (i % 3) * 20;
        ASSERT_EQ(mosaic->Add(&s), 0u);
    }
}

using Thumbnail = SlotTest;

TEST_F(Thumbnail, TheFactorIsTheLargerRatioAndLeavesTheRestBlack) {
    struct Case {
        UINT sourceWidth, sourceHeight, width, height, factor, filledColumns;
    } cases[] = {
        {1024, 576, 128, 72, 8, 128},
        {1280, 720, 128, 72, 10, 128},
        {1000, 576, 128, 72, 8, 125},
        {1024, 576, 512, 288, 2, 512},
    };
    // One thumbnail surface for all: what an earlier picture left is not seen in a later one.
    CSSurface thumb;
    // For 1000 x 576 the ratios are 7.8 and 8, so the factor is 8 and 1000 / 8 = 125 columns are
    // filled. The case before it filled all 128 columns of the same surface, so a missing clear
    // would show in the last three.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.sourceWidth << "x" << c.sourceHeight << " to " << c.width);
        CSSurface source;
        const UINT f = c.factor;
        // Blocks are exactly one box in size, so averaging a box returns its block's colour and
        // thumbnail pixel (x, y) must equal BlockColour(x, y).
        Paint(&source, c.sourceWidth, c.sourceHeight,
              [f](UINT x, UINT y) { return BlockColour(x / f, y / f); });
        ASSERT_EQ(CreateThumbnail(&thumb, c.width, c.height, &source, nullptr, 6), S_OK);
        ASSERT_EQ(thumb.GetWidth(), c.width);
        for (UINT y = 0; y < c.height; ++y)
            for (UINT x = 0; x < c.width; ++x) {
                const DWORD expected = x < c.filledColumns ? BlockColour(x, y) : 0;
                ASSERT_EQ(Pixel(&thumb, x, y), expected) << x << "," << y;
            }
    }
}

TEST_F(Thumbnail, BoxesAreAveraged) {
    CSSurface source, thumb;
    // Each 2 x 2 box holds 0x00, 0x40, 0x80 and 0xC0 in every channel: the average is 0x60.
    Paint(&source, 4, 2, [](UINT x, UINT y) { return 0x010101u * ((x % 2) * 0x40 + y * 0x80); });
    // Both ratios are 2, so the two boxes lie side by side and fill the whole thumbnail.
    ASSERT_EQ(CreateThumbnail(&thumb, 2, 1, &source, nullptr, 6), S_OK);
    EXPECT_EQ(Pixel(&thumb, 0, 0), 0x606060u);
    EXPECT_EQ(Pixel(&thumb, 1, 0), 0x606060u);
}

TEST_F(Thumbnail, MosaicAreasBecomeCellsOfTheThumbnailsSize) {
    CSSurface source;
    Paint(&source, 1024, 576, Scene);
    CEsMosaicArea mosaic;
    AddAreas(&mosaic);
    struct Case {
        const char* name;
        UINT width, height, cell;
    } cases[] = {{"thumbnail_512x288_cell10", 512, 288, LARGE_THUMBNAIL_CELL},
                 {"thumbnail_128x72_cell6", 128, 72, SMALL_THUMBNAIL_CELL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSSurface plain, mosaicked;
        // The plain thumbnail is the yardstick: the two calls differ only in the areas passed.
        ASSERT_EQ(CreateThumbnail(&plain, c.width, c.height, &source, nullptr, c.cell), S_OK);
        ASSERT_EQ(CreateThumbnail(&mosaicked, c.width, c.height, &source, &mosaic, c.cell), S_OK);
        EXPECT_EQ(CompareWithSaveReference(c.name, &mosaicked), "");
        // Outside the areas nothing changed; inside, whole cells are uniform.
        const UINT factor = 1024 / c.width;
        int changed = 0;
        // Holds, for a cell, the colour of its first visited pixel.
        std::map<std::pair<UINT, UINT>, DWORD> cellValue;
        for (UINT y = 0; y < c.height; ++y)
            for (UINT x = 0; x < c.width; ++x) {
                bool inside = false;
                for (const CEsMosaicArea::Node* n = mosaic.First(); n != mosaic.End();
                     n = n->next) {
                    // Bounds are divided by the factor as integers, with the right and bottom
                    // edges exclusive. A circle counts with its whole bounding rectangle, so the
                    // corners outside its curve must consist of uniform cells too.
                    const RECT r = MosaicShapeBounds(n->shape);
                    inside =
                        inside || (static_cast<LONG>(x) >=
                                       std::max<LONG>(r.left / static_cast<LONG>(factor), 0) &&
                                   static_cast<LONG>(x) < r.right / static_cast<LONG>(factor) &&
                                   static_cast<LONG>(y) >= r.top / static_cast<LONG>(factor) &&
                                   static_cast<LONG>(y) < r.bottom / static_cast<LONG>(factor));
                }
                if (!inside) {
                    ASSERT_EQ(Pixel(&mosaicked, x, y), Pixel(&plain, x, y)) << x << "," << y;
                } else {
                    changed += Pixel(&mosaicked, x, y) != Pixel(&plain, x, y);
                    const UINT cx = x / c.cell, cy = y / c.cell;
                    // Cells that the right or bottom edge cuts off are not checked for uniformity.
                    // With cells of 10 on a width of 512, column 51 would end at 520 and is passed
                    // over.
                    if ((cx + 1) * c.cell > c.width || (cy + 1) * c.cell > c.height) continue;
                    // emplace stores a colour only on the first visit to a cell; later it returns
                    // the entry already there, so the next line compares with that first pixel.
                    const auto first =
                        cellValue.emplace(std::make_pair(cx, cy), Pixel(&mosaicked, x, y));
                    ASSERT_EQ(Pixel(&mosaicked, x, y), first.first->second) << x << "," << y;
                }
            }
        // Without this, areas that altered nothing could go unnoticed by the comparison outside
        // them.
        EXPECT_GT(changed, 0);
    }
}

TEST_F(Thumbnail, SourcesOf16And24And32Bits) {
    CEsMosaicArea mosaic;
    AddAreas(&mosaic);
    struct Case {
        const char* name;
        D3DFORMAT format;
    } cases[] = {{"thumbnail_source_r5g6b5", D3DFMT_R5G6B5},
                 {"thumbnail_source_r8g8b8", D3DFMT_R8G8B8},
                 {"thumbnail_source_x8r8g8b8", D3DFMT_X8R8G8B8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSSurface source, thumb;
        Paint(&source, 1024, 576, Scene, c.format);
        // Makes sure the surface really has the format under test, since the comparison would
        // otherwise cover another one. The formats have separate references because R5G6B5 holds
        // fewer bits: the blue value 4 in row 2 of Scene does not fit into five bits.
        ASSERT_EQ(source.GetFormat(), c.format);
        ASSERT_EQ(CreateThumbnail(&thumb, 128, 72, &source, &mosaic, SMALL_THUMBNAIL_CELL), S_OK);
        EXPECT_EQ(CompareWithSaveReference(c.name, &thumb), "");
    }
}

TEST_F(Thumbnail, WithoutCellsTheAreasAreFilledWithColourZero) {
    CSSurface source, thumb;
    Paint(&source, 1024, 576, [](UINT, UINT) { return 0xFFFFFFu; });
    CEsMosaicArea mosaic;
    ASSERT_EQ(mosaic.Create(4, 1024, 576), 0u);
    MosaicShape s{kMosaicRect, 80, 80, 160, 80, 0.0f};
    ASSERT_EQ(mosaic.Add(&s), 0u);
    ReportRecorder log;
    // Cells of 0 pixels cannot be made.
    ASSERT_EQ(CreateThumbnail(&thumb, 128, 72, &source, &mosaic, 0), S_OK);
    EXPECT_EQ(Pixel(&thumb, 9, 9), 0xFFFFFFu);
    EXPECT_EQ(Pixel(&thumb, 10, 10), 0u);
    EXPECT_EQ(Pixel(&thumb, 29, 19), 0u);
    EXPECT_EQ(Pixel(&thumb, 30, 20), 0xFFFFFFu);
}

TEST_F(Thumbnail, CellsAndBoxesRefuseWhatTheyCannotDo) {
    ReportRecorder log;
    CSSurface s, small4;
    // Red reaches 24 * 10 = 240 and blue 11 * 20 = 220, so neither runs over into another channel.
    Paint(&s, 25, 12, [](UINT x, UINT y) { return x * 10 << 16 | y * 20; });
    Paint(&small4, 4, 4, [](UINT, UINT) { return 0u; });
    EXPECT_EQ(MosaicRect(nullptr, nullptr, 4, 4), E_INVALIDARG);
    EXPECT_EQ(MosaicRect(&s, nullptr, 0, 4), E_INVALIDARG);
    EXPECT_EQ(MosaicRect(&s, nullptr, 4, 256), E_INVALIDARG);
    const RECT empty{5, 5, 5, 9};
    // The left and right edges are equal, so there is no width to work on; this gives E_FAIL, not
    // the E_INVALIDARG of a bad argument.
    EXPECT_EQ(MosaicRect(&s, &empty, 4, 4), E_FAIL);
    EXPECT_EQ(DownscaleBox(&small4, &s, 2), E_INVALIDARG);  // 12 x 6 do not fit into 4 x 4
    EXPECT_EQ(DownscaleBox(nullptr, &s, 8), E_INVALIDARG);
    EXPECT_EQ(CreateThumbnail(nullptr, 128, 72, &s, nullptr, 6), E_INVALIDARG);
    // Whole cells only: the last column (24) and the bottom strip (rows 8 to 11) keep their pixels.
    const DWORD edge = Pixel(&s, 24, 3), bottom = Pixel(&s, 3, 9);
    // 25 / 8 gives three whole cells across and 12 / 8 one down, so only columns 0 to 23 of rows 0
    // to 7 change.
    ASSERT_EQ(MosaicRect(&s, nullptr, 8, 8), S_OK);
    EXPECT_EQ(Pixel(&s, 24, 3), edge);
    EXPECT_EQ(Pixel(&s, 3, 9), bottom);
    EXPECT_EQ(Pixel(&s, 0, 0), Pixel(&s, 7, 7));
    // Column 8 begins the next cell, whose columns are all redder, so the two cells must not share
    // a colour.
    EXPECT_NE(Pixel(&s, 7, 7), Pixel(&s, 8, 7));
}

}  // namespace
}  // namespace slot_test
