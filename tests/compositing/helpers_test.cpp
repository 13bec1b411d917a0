/*
 * Pins exact results of the blending helpers: mode names by index, the layout of a pixel's channel
 * masks, clipping and joining rectangles, and copying a layer. The tests share no state and can
 * run in any order. Most follow one pattern: fill the outputs with a marker such as 99 or 0xEE,
 * call the helper, then compare, so an output that was not written, or a byte written outside the
 * rectangle, shows up as a mismatch.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compositing/blend_helpers.h"

namespace compositing {
namespace {

// Comparison is by exact spelling, so the lower-case "dissolve" and "unknown" are part of the
// contract. Index 20 is the first one past the last name, and 0xFFFFFFFF shows that the range
// check also holds at the largest unsigned value.
TEST(BlendModeName, NamesAndUnknown) {
    EXPECT_STREQ(GetBlendModeName(0), "Normal");
    EXPECT_STREQ(GetBlendModeName(6), "dissolve");
    EXPECT_STREQ(GetBlendModeName(11), "VividLight");
    EXPECT_STREQ(GetBlendModeName(19), "Exclusion");
    EXPECT_STREQ(GetBlendModeName(20), "unknown");
    EXPECT_STREQ(GetBlendModeName(0xFFFFFFFFu), "unknown");
}

// The shift is the position of the lowest set bit, bits is the span from lowest to highest set
// bit, and loss is 8 minus bits, held at 0. For 0x07E0 that gives 5, 6 and 2. A mask with a hole
// counts its whole span: 0x0101 gives 9 bits.
TEST(ChannelMaskInfo, Table) {
    struct Case {
        std::uint32_t mask;
        std::uint32_t bpp;
        int loss, shift, bits;
    };
    const Case cases[] = {
        {0xF800, 2, 3, 11, 5}, {0x07E0, 2, 2, 5, 6},    {0x001F, 2, 3, 0, 5},
        {0x7C00, 2, 3, 10, 5}, {0x03E0, 2, 3, 5, 5},    {0x0F00, 2, 4, 8, 4},
        {0x8000, 2, 7, 15, 1}, {0x0001, 2, 7, 0, 1},    {0xFFFF, 2, 0, 0, 16},
        {0x0101, 2, 0, 0, 9},  {0xFF0000, 4, 0, 16, 8}, {0xFF000000, 4, 0, 24, 8},
    };
    for (const Case& c : cases) {
        BYTE loss = 99, shift = 99, bits = 99;
        GetChannelMaskInfo(c.mask, c.bpp, &loss, &shift, &bits);
        EXPECT_EQ(loss, c.loss) << std::hex << c.mask;
        EXPECT_EQ(shift, c.shift) << std::hex << c.mask;
        EXPECT_EQ(bits, c.bits) << std::hex << c.mask;
    }
    // Empty masks, also one whose only bit lies above the 16 bits a 2-byte pixel has.
    for (std::uint32_t mask : {0x0u, 0x10000u}) {
        BYTE loss = 99, shift = 99;
        GetChannelMaskInfo(mask, 2, &loss, &shift, nullptr);
        EXPECT_EQ(loss, 0);
        EXPECT_EQ(shift, 0);
    }
    GetChannelMaskInfo(0xF800, 2, nullptr, nullptr, nullptr);  // no outputs wanted: no effect
}

// A top is the position just above the channel's highest bit, that is shift plus bits: 0x07E0
// gives 5 + 6 = 11.
TEST(ChannelMaskInfo, TopsOfCommonFormats) {
    const ChannelTops rgb565 = GetChannelTops(0xF800, 0x07E0, 0x001F);
    EXPECT_EQ(rgb565.r, 16);
    EXPECT_EQ(rgb565.g, 11);
    EXPECT_EQ(rgb565.b, 5);
    const ChannelTops rgb555 = GetChannelTops(0x7C00, 0x03E0, 0x001F);
    EXPECT_EQ(rgb555.r, 15);
    EXPECT_EQ(rgb555.g, 10);
    EXPECT_EQ(rgb555.b, 5);
}

TEST(ClipRect, Cases) {
    struct Case {
        RECT rect;
        RECT expectRect;
        // How far each edge moved, as clipped minus original, in the order left, top, right,
        // bottom. Clipping -5..10 to 0..8 gives 5 on the left and -2 on the right.
        LONG expectCut[4];
        bool expect;
    };
    const RECT bounds = {0, 0, 8, 8};
    const Case cases[] = {
        {{-5, 0, 10, 10}, {0, 0, 8, 8}, {5, 0, -2, -2}, true},
        {{2, 3, 4, 5}, {2, 3, 4, 5}, {0, 0, 0, 0}, true},
        {{20, 20, 30, 30}, {20, 20, 8, 8}, {0, 0, -22, -22}, false},  // outside: edges still moved
        {{8, 0, 12, 4}, {8, 0, 8, 4}, {0, 0, -4, 0}, false},          // touches along an edge
    };
    for (const Case& c : cases) {
        RECT r = c.rect;
        LONG cut[4] = {99, 99, 99, 99};
        EXPECT_EQ(ClipRectToBounds(cut, &bounds, &r), c.expect);
        EXPECT_EQ(std::memcmp(&r, &c.expectRect, sizeof r), 0)
            << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        EXPECT_EQ(std::memcmp(cut, c.expectCut, sizeof cut), 0);
    }
    RECT r = {-1, -1, 4, 4};
    // The array of edge movements is optional; the rectangle is clipped without it.
    EXPECT_TRUE(ClipRectToBounds(nullptr, &bounds, &r));
    EXPECT_EQ(r.left, 0);
}

// An empty rectangle is not skipped: it takes part as the point 0,0 and pulls the result to the
// origin. In the second call the output is also the first input, so edges must not be read after
// they have been overwritten.
TEST(UnionRects, EmptyRectWidensAndOutMayAlias) {
    RECT a = {0, 0, 0, 0};
    const RECT b = {5, 5, 10, 10};
    RECT out{};
    UnionRects(&out, &a, &b);
    EXPECT_EQ(out.left, 0);
    EXPECT_EQ(out.top, 0);
    EXPECT_EQ(out.right, 10);
    EXPECT_EQ(out.bottom, 10);
    const RECT c = {-3, 2, 1, 20};
    UnionRects(&a, &a, &c);
    EXPECT_EQ(a.left, -3);
    EXPECT_EQ(a.top, 0);
    EXPECT_EQ(a.right, 1);
    EXPECT_EQ(a.bottom, 20);
}

TEST(CopyLayerRect, CopiesRowsAndPlaneOnlyWhenBothPlanesExist) {
    // 3 x 2 pixels of 4 bytes; source rows 16 bytes apart, destination rows 20.
    std::vector<BYTE> src(32), dst(40, 0xEE), srcA(8), dstA(10, 0xEE);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<BYTE>(i + 1);
    for (std::size_t i = 0; i < srcA.size(); ++i) srcA[i] = static_cast<BYTE>(0x80 + i);
    LayerBlendParams p{};
    p.width = 3;
    p.height = 2;
    p.bpp = 4;
    p.src = src.data();
    p.srcPitch = 16;
    p.dst = dst.data();
    p.dstPitch = 20;
    p.opacity = 0;  // ignored
    p.srcAlpha = srcA.data();
    p.srcAlphaPitch = 4;
    CopyLayerRect(&p);  // no destination plane: pixels only
    EXPECT_EQ(std::memcmp(dst.data(), src.data(), 12), 0);
    EXPECT_EQ(std::memcmp(dst.data() + 20, src.data() + 16, 12), 0);
    // A row is 3 * 4 = 12 bytes, so bytes 12 to 19 of the destination are the gap before its
    // second row at 20 and must keep their marker.
    EXPECT_EQ(dst[12], 0xEE);
    EXPECT_EQ(dst[32], 0xEE);
    p.dstAlpha = dstA.data();
    p.dstAlphaPitch = 5;
    CopyLayerRect(&p);
    EXPECT_EQ(std::memcmp(dstA.data(), srcA.data(), 3), 0);
    EXPECT_EQ(std::memcmp(dstA.data() + 5, srcA.data() + 4, 3), 0);
    EXPECT_EQ(dstA[3], 0xEE);

    std::vector<BYTE> before = dst;
    p.height = 0;
    CopyLayerRect(&p);
    EXPECT_EQ(dst, before);
    p.height = 2;
    p.width = -4;  // a negative width copies nothing rather than running wild
    CopyLayerRect(&p);
    EXPECT_EQ(dst, before);
}

}  // namespace
}  // namespace compositing
