// Character images: the gamma curve, the halving, the outline and ring planes and the layers on a
// test font whose glyphs are whole-pixel boxes, the quality levels, the yen sign's stand-in, the
// vertical layout, and reference pictures of one character at the seven qualities.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "support/png_image.h"
#include "text/char_image.h"
#include "text/text_test_support.h"

namespace {

const char kMsGothic[] = "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";

TEST(GlyphGamma, Samples) {
    // The curve lifts faint coverage strongly, 1 to 17 and 16 to 70, and reaches 255 at index 211.
    // The neighbours 209 to 211 pin down where it levels off.
    const struct {
        int index, value;
    } samples[] = {{0, 0},     {1, 17},    {2, 24},    {16, 70},   {32, 99},   {64, 140},
                   {128, 198}, {192, 243}, {209, 253}, {210, 254}, {211, 255}, {255, 255}};
    for (const auto& s : samples) EXPECT_EQ(GlyphGamma()[s.index], s.value) << s.index;
}

TEST(DownsampleHalf, OddSizesHalveTheirLastColumnAndRow) {
    // 3 x 3 at pitch 4.
    BYTE plane[12] = {40, 80, 100, 9, 120, 160, 200, 9, 60, 20, 240, 9};
    // Works in place and keeps the pitch, so the 2 x 2 result has its second row at index 4. The
    // 9s are padding: reading one would change the last column, for example (100 + 9) >> 1 = 54
    // instead of 50.
    DownsampleHalf(plane, 3, 3, 4);
    // A full 2 x 2 block is averaged: 400 >> 2 = 100.
    EXPECT_EQ(plane[0], (40 + 80 + 120 + 160) >> 2);
    // The odd last column takes its upper pixel at half strength, 50; the 200 below it does not
    // count. The odd last row likewise halves its left pixel, 60 to 30, and ignores the 20 beside
    // it.
    EXPECT_EQ(plane[1], 100 >> 1);
    EXPECT_EQ(plane[4], 60 >> 1);
    // The corner where the odd column and the odd row meet keeps a quarter of its single pixel,
    // 240 to 60.
    EXPECT_EQ(plane[5], 240 >> 2);
    // 2 x 1 and 1 x 2.
    BYTE wide[4] = {100, 50, 0, 0};
    DownsampleHalf(wide, 2, 1, 4);
    // With a single row the left pixel alone is halved, giving 50; the 50 to its right adds
    // nothing. The single column below behaves the same way with its 60.
    EXPECT_EQ(wide[0], 100 >> 1);
    BYTE tall[8] = {100, 0, 0, 0, 60, 0, 0, 0};
    DownsampleHalf(tall, 1, 2, 4);
    EXPECT_EQ(tall[0], 100 >> 1);
}

// A private font of boxes: at cell height 10 one pixel is 100 units. 'A' is one pixel, 'B' a
// 3 x 2 block.
class BoxFont : public ::testing::Test {
protected:
    void SetUp() override {
        dir.Write("boxes.bin", texttest::MakeFont("KqBoxes", {{U'A', {{100, 100, 200, 200}}},
                                                              {U'B', {{100, 100, 400, 300}}}}));
        // FR_PRIVATE keeps the font to this process. The call returns the number of faces added,
        // so 1 means the generated file was accepted.
        ASSERT_EQ(AddFontResourceExA((dir.Win() + "boxes.bin").c_str(), FR_PRIVATE, nullptr), 1);
        // A positive height asks GDI for the cell height, not the character height, which is what
        // makes 100 units come out as exactly one pixel.
        font = CreateFontA(10, 0, 0, 0, 0, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0,
                           "KqBoxes");
        ASSERT_NE(font, nullptr);
    }
    void TearDown() override {
        // The font object goes before its resource, and the resource is removed under the same
        // path it was added with, while the folder still exists.
        DeleteObject(font);
        RemoveFontResourceA((dir.Win() + "boxes.bin").c_str());
    }
    SCharAttr Attr(DWORD flags, int outline = 0, int shadow = 0) const {
        SCharAttr a{};
        a.bodyColour = 0xFFFFFF;
        a.flags = flags;
        // Quality 3 lies below the supersampled levels 4 to 6, so the boxes keep whole pixels and
        // the expected plane values can be worked out by hand.
        a.quality = 3;
        a.outlineX = a.outlineY = static_cast<SHORT>(outline);
        a.shadowX = a.shadowY = static_cast<SHORT>(shadow);
        return a;
    }
    static int At(const CTextCharaAlpha& plane, int x, int y) {
        // Rows are a pitch apart, which may be more than the width. Nothing checks the range, so x
        // and y must lie inside the plane.
        return plane.GetFirstLine()[y * plane.GetPitch() + x];
    }
    texttest::Folder dir;
    HFONT font = nullptr;
};

TEST_F(BoxFont, OutlineAddsAThirdOfTheBodyAroundItAndSaturates) {
    CTextCharaImage pixel;
    pixel.SetCode('A');
    SCharAttr a = Attr(kCharOutline, 1);
    ASSERT_TRUE(pixel.Render(font, nullptr, &a));
    ASSERT_EQ(pixel.GetBodyPlane().GetWidth(), 1u);
    ASSERT_EQ(At(pixel.GetBodyPlane(), 0, 0), 255);
    const CTextCharaAlpha& grown = pixel.GetOutlinePlane();
    // An outline of 1 adds a pixel on every side, so one pixel grows to 3 x 3. Each of the nine,
    // the centre included, receives 255 / 3 = 85 from it.
    ASSERT_EQ(grown.GetWidth(), 3u);
    ASSERT_EQ(grown.GetHeight(), 3u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(At(grown, x, y), 85) << x << "," << y;
    // Without kCharRingOnly no ring plane is made, so an empty one tells which kind of outline was
    // rendered.
    EXPECT_TRUE(pixel.GetRingPlane().IsEmpty());

    CTextCharaImage block;
    block.SetCode('B');
    ASSERT_TRUE(block.Render(font, nullptr, &a));
    ASSERT_EQ(block.GetBodyPlane().GetWidth(), 3u);
    ASSERT_EQ(block.GetBodyPlane().GetHeight(), 2u);
    // A corner gets one contribution, its neighbours two, the middle of the top row three (255),
    // the middle six (kept at 255).
    EXPECT_EQ(At(block.GetOutlinePlane(), 0, 0), 85);
    // The 3 x 2 body sits one pixel in, so this outline pixel is touched by the first two body
    // pixels of the top row: 2 * 85 = 170. At (2, 1) six body pixels add up to 510, which has to
    // stop at 255 and not wrap round in a byte.
    EXPECT_EQ(At(block.GetOutlinePlane(), 1, 0), 170);
    EXPECT_EQ(At(block.GetOutlinePlane(), 0, 1), 170);
    EXPECT_EQ(At(block.GetOutlinePlane(), 2, 0), 255);
    EXPECT_EQ(At(block.GetOutlinePlane(), 2, 1), 255);
}

TEST_F(BoxFont, RingOnlyLeavesTheBodyOut) {
    CTextCharaImage ring;
    ring.SetCode('A');
    SCharAttr a = Attr(kCharOutline | kCharRingOnly, 1);
    ASSERT_TRUE(ring.Render(font, nullptr, &a));
    // The grown outline has 85 here as well; the ring loses it because the body covers this pixel,
    // and the corners, where there is no body, keep theirs.
    EXPECT_EQ(At(ring.GetRingPlane(), 1, 1), 0);
    EXPECT_EQ(At(ring.GetRingPlane(), 0, 0), 85);
    SGlyphLayers layers{};
    ASSERT_TRUE(ring.GetLayers(&layers));
    EXPECT_EQ(layers.planeCount, 3u);
    // The strip sets the planes side by side: body 1, grown outline 3, ring 3. The body plane
    // keeps its column even though its layer has no width and is not drawn.
    EXPECT_EQ(layers.stripWidth, 1 + 3 + 3);
    EXPECT_EQ(layers.body.w, 0);
    // Column 4 is 1 + 3, the start of the ring plane, so the outline layer draws the ring and not
    // the grown outline before it.
    EXPECT_EQ(layers.outline.u, 4);
    EXPECT_EQ(layers.outline.w, 3);
    RECT image{};
    ASSERT_TRUE(ring.GetImageRect(&image));
    EXPECT_EQ(layers.outline.x, image.left);
    EXPECT_EQ(layers.outline.y, image.top);
}

TEST_F(BoxFont, AShadowGrowsTheImageAndAColourChangeKeepsTheLayers) {
    CTextCharaImage plain, shadowed;
    plain.SetCode('B');
    shadowed.SetCode('B');
    SCharAttr none = Attr(0), shadow = Attr(kCharShadow, 0, 2);
    ASSERT_TRUE(plain.Render(font, nullptr, &none));
    ASSERT_TRUE(shadowed.Render(font, nullptr, &shadow));
    RECT p{}, s{};
    plain.GetImageRect(&p);
    shadowed.GetImageRect(&s);
    // The shadow offset of 2 extends the image to the right and downwards, so the body stays at
    // offset 0 and the image grows by 2 each way.
    EXPECT_EQ(s.right - s.left, p.right - p.left + 2);
    EXPECT_EQ(s.bottom - s.top, p.bottom - p.top + 2);
    EXPECT_EQ(shadowed.GetBodyOffset().x, 0);
    EXPECT_EQ(shadowed.GetBodyOffset().y, 0);
    SGlyphLayers before{};
    shadowed.GetLayers(&before);
    EXPECT_EQ(before.shadow.x, before.body.x + 2);

    SCharAttr recoloured = shadow;
    recoloured.bodyColour = 0x0000FF;
    recoloured.shadowColour = 0x123456;
    recoloured.quality = 6;  // the image's own quality stays
    // Starts as true so that the false expected below must have been written by the call.
    bool rebuilt = true;
    ASSERT_TRUE(shadowed.ApplyAttributes(&recoloured, &rebuilt));
    EXPECT_FALSE(rebuilt);
    SGlyphLayers after{};
    shadowed.GetLayers(&after);
    // A change of colour leaves the planes and their places as they were, so layers fetched
    // earlier remain valid; the new colour is read from the image separately.
    EXPECT_EQ(std::memcmp(&before.body, &after.body, sizeof after.body), 0);
    EXPECT_EQ(std::memcmp(&before.shadow, &after.shadow, sizeof after.shadow), 0);
    EXPECT_EQ(shadowed.GetBodyColour(), 0x0000FFu);
    SCharAttr now{};
    shadowed.GetAttributes(&now);
    EXPECT_EQ(now.quality, 3);
    // An outline is a new shape: rebuilt.
    SCharAttr outlined = Attr(kCharShadow | kCharOutline, 1, 2);
    // The shadow stays the same; the added outline needs a plane the image does not have yet,
    // which colours alone cannot supply.
    ASSERT_TRUE(shadowed.ApplyAttributes(&outlined, &rebuilt));
    EXPECT_TRUE(rebuilt);
    EXPECT_FALSE(shadowed.GetOutlinePlane().IsEmpty());
}

TEST(CharImage, ASpaceHasNoPlaneButAnAdvanceAndACell) {
    HFONT font =
        CreateFontA(24, 0, 0, 0, 400, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, 0, 0, 0, 1, kMsGothic);
    CTextCharaImage space;
    space.SetCode(' ');
    SCharAttr a{};
    a.quality = 6;
    ASSERT_TRUE(space.Render(font, nullptr, &a));
    EXPECT_TRUE(space.GetBodyPlane().IsEmpty());
    RECT image{};
    space.GetImageRect(&image);
    // The image rectangle is empty, so the layout has to move on by the advance, which is checked
    // against a letter below.
    EXPECT_EQ(image.right - image.left, 0);
    // A half-width advance, as a letter of the same fixed-pitch face has.
    CTextCharaImage letter;
    letter.SetCode('x');
    ASSERT_TRUE(letter.Render(font, nullptr, &a));
    EXPECT_GT(space.GetAdvance(), 0);
    EXPECT_EQ(space.GetAdvance(), letter.GetAdvance());
    // The font was created with a positive height, which means the cell height, so 24 comes back
    // even for a character without a picture.
    EXPECT_EQ(space.GetCellHeight(), 24);
    DeleteObject(font);
}

TEST(CharImage, QualitiesAboveSixActAsSixAndTheYenSignsStandIn) {
    HFONT font =
        CreateFontA(24, 0, 0, 0, 400, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, 0, 0, 0, 1, kMsGothic);
    // Renders one character and returns its body width with the pixels copied row by row without
    // the pitch padding, so two renderings compare by picture alone.
    auto body = [&](DWORD code, BYTE quality) {
        CTextCharaImage image;
        image.SetCode(code);
        SCharAttr a{};
        a.quality = quality;
        EXPECT_TRUE(image.Render(font, nullptr, &a));
        const CTextCharaAlpha& p = image.GetBodyPlane();
        std::vector<BYTE> bytes;
        for (UINT y = 0; y < p.GetHeight(); ++y)
            bytes.insert(bytes.end(), p.GetFirstLine() + y * p.GetPitch(),
                         p.GetFirstLine() + y * p.GetPitch() + p.GetWidth());
        return std::make_pair(p.GetWidth(), bytes);
    };
    EXPECT_EQ(body(0x8ABF, 200), body(0x8ABF, 6));
    // 0x818F: the yen sign directly, U+2764 supersampled.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    // A FIXED holds its fraction first and then its whole part, so {0, 1} is 1.0 and {0, 2} is
    // 2.0. The second matrix doubles both axes, as supersampling needs.
    const MAT2 one{{0, 1}, {0, 0}, {0, 0}, {0, 1}}, two{{0, 2}, {0, 0}, {0, 0}, {0, 2}};
    GLYPHMETRICS yen{}, heart{};
    // With no buffer the call still fills in the metrics, and the black box width is what the
    // rendered bodies are compared with.
    ASSERT_NE(GetGlyphOutlineA(dc, 0x818F, GGO_GRAY8_BITMAP, &yen, 0, nullptr, &one), GDI_ERROR);
    ASSERT_NE(GetGlyphOutlineW(dc, 0x2764, GGO_GRAY8_BITMAP, &heart, 0, nullptr, &two), GDI_ERROR);
    // GDI does not delete a font that is selected into a device context, so the old one goes back
    // first.
    SelectObject(dc, old);
    DeleteDC(dc);
    // The two signs must differ in width at final size, or the checks below could not tell which
    // one was drawn.
    ASSERT_NE(yen.gmBlackBoxX, (heart.gmBlackBoxX + 1) / 2);
    for (BYTE q : {0, 1, 2, 3}) EXPECT_EQ(body(0x818F, q).first, yen.gmBlackBoxX) << int(q);
    for (BYTE q : {4, 5, 6})
        EXPECT_EQ(body(0x818F, q).first, (heart.gmBlackBoxX + 1) / 2) << int(q);
    DeleteObject(font);
}

TEST(CharImage, VerticalWritingSwapsTheLayoutCell) {
    // In GDI a face name starting with @ selects the variant whose glyphs are turned for vertical
    // writing; the kCharVertical flag below makes the image swap its layout to match.
    HFONT font = CreateFontA(24, 0, 0, 0, 400, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, 0, 0, 0, 1,
                             (std::string("@") + kMsGothic).c_str());
    CTextCharaImage image;
    image.SetCode(0x8ABF);
    SCharAttr a{};
    a.quality = 3;
    a.flags = kCharVertical;
    ASSERT_TRUE(image.Render(font, nullptr, &a));
    // In a column the characters follow one another downwards, so the advance becomes the layout
    // height and the cell height the width.
    EXPECT_EQ(image.GetLayoutWidth(), image.GetCellHeight());
    EXPECT_EQ(image.GetLayoutHeight(), static_cast<SHORT>(image.GetAdvance()));
    POINT origin{};
    image.GetCellOriginOffset(&origin);
    // The origin moves left by the cell height and one more pixel, which makes -25 for a cell
    // height of 24.
    EXPECT_EQ(origin.x, -(image.GetCellHeight() + 1));
    DeleteObject(font);
}

// One character at the seven qualities, with a shadow (2, 2) and an outline (1, 1), the layers
// composed as grey levels: shadow 96, outline 160, body 255, each over what lies below.
TEST(CharImage, ReferencePictureOfTheSevenQualities) {
    HFONT font =
        CreateFontA(24, 0, 0, 0, 400, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, 0, 0, 0, 1, kMsGothic);
    // A 24 pixel character drawn 4 pixels in from the cell's corner leaves room for its outline
    // and shadow within 40, and seven cells make a picture 280 wide.
    const UINT cell = 40;
    kqtest::Image img;
    img.width = cell * 7;
    img.height = cell;
    img.pixels.assign(static_cast<size_t>(img.width) * img.height, 0xFF000000u);
    for (BYTE q = 0; q < 7; ++q) {
        CTextCharaImage image;
        image.SetCode(0x8ABF);
        SCharAttr a{};
        a.quality = q;
        a.flags = kCharShadow | kCharOutline;
        a.shadowX = a.shadowY = 2;
        a.outlineX = a.outlineY = 1;
        ASSERT_TRUE(image.Render(font, nullptr, &a));
        SGlyphLayers layers{};
        ASSERT_TRUE(image.GetLayers(&layers));
        auto paint = [&](const SGlyphLayer& layer, int grey) {
            for (int y = 0; y < layer.h; ++y)
                for (int x = 0; x < layer.w; ++x) {
                    // The layer's u counts columns across the planes set side by side, so each
                    // plane's width is taken off until u falls inside one. With widths 1, 3 and 3,
                    // a u of 4 becomes 3, then 0: the first column of the third plane.
                    int plane = layer.u;
                    const CTextCharaAlpha* p = nullptr;
                    for (DWORD i = 0; i < layers.planeCount; ++i) {
                        if (plane < static_cast<int>(layers.planes[i]->GetWidth())) {
                            p = layers.planes[i];
                            break;
                        }
                        plane -= static_cast<int>(layers.planes[i]->GetWidth());
                    }
                    const int alpha = p->GetFirstLine()[y * p->GetPitch() + plane + x];
                    const int px = static_cast<int>(q * cell) + 4 + layer.x + x,
                              py = 4 + layer.y + y;
                    // Layer positions are relative to the character and may be negative. The test
                    // is against the whole picture, not the cell.
                    if (px < 0 || py < 0 || px >= static_cast<int>(img.width) ||
                        py >= static_cast<int>(img.height))
                        continue;
                    std::uint32_t& dst =
                        img.pixels[static_cast<size_t>(py) * img.width + static_cast<size_t>(px)];
                    const int below = static_cast<int>(dst & 0xFF);
                    // The usual blend in whole numbers: outline 160 at alpha 85 over shadow 96
                    // gives (160 * 85 + 96 * 170) / 255 = 117. The picture is grey, so the lowest
                    // byte read above stands for each channel.
                    const int v = (grey * alpha + below * (255 - alpha)) / 255;
                    // Multiplying by 0x010101 copies the grey into the three colour bytes, 117
                    // becoming 0x757575, and the top byte stays opaque.
                    dst = 0xFF000000u | static_cast<std::uint32_t>(v) * 0x010101u;
                }
        };
        // The order matters, since each layer blends over what is already there: the shadow lies
        // at the bottom and the body covers both.
        paint(layers.shadow, 96);
        paint(layers.outline, 160);
        paint(layers.body, 255);
    }
    DeleteObject(font);
    EXPECT_EQ(kqtest::CompareWithReferencePng("text", "char_image_qualities", img, {0}), "");
}

}  // namespace
