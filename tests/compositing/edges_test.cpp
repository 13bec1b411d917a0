// Area shapes and layouts at the edges: bottom-up images (negative pitches), one-pixel, one-row
// and one-column areas, and the affine walk's first, last and skipped pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "compositing/blend_ops.h"
#include "compositing/blend_tables.h"
#include "kernel_sets.h"

namespace compositing {
namespace {

// The same seed gives the same bytes on each run, so a failure can be repeated and two images
// built from one seed are equal.
std::vector<BYTE> RandomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<BYTE> v(n);
    for (BYTE& b : v) b = static_cast<BYTE>(rng());
    return v;
}

// Flips the rows of an image of `rows` rows of `pitch` bytes.
std::vector<BYTE> Flip(const std::vector<BYTE>& img, std::size_t pitch, std::size_t rows) {
    // With 6 rows, row 0 moves to row 5 and row 5 to row 0, spare bytes at the row ends included.
    // Flipping twice gives the input back. img must hold at least pitch * rows bytes.
    std::vector<BYTE> out(img.size());
    for (std::size_t y = 0; y < rows; ++y) {
        std::memcpy(out.data() + (rows - 1 - y) * pitch, img.data() + y * pitch, pitch);
    }
    return out;
}

// Blends the same picture twice, once stored top row first and once with its rows flipped and
// negative pitches. Flipping the second result back must give the first one, for the pixels and
// for the destination plane.
TEST(LayerEdges, BottomUpImagesGiveTheSamePicture) {
    constexpr std::int32_t w = 41, h = 6;
    for (const BlendKernelSet* set : testing::AllKernelSets()) {
        testing::ScopedKernels scope(*set);
        for (std::uint32_t bpp : {2u, 3u, 4u}) {
            for (std::uint32_t slot : {0u, 2u, 8u, 18u}) {
                // The 3 spare bytes make the pitch differ from the row length: at 2 bytes per
                // pixel a row has 82 bytes and the pitch is 85. The spare bytes are compared as
                // well, so a write past the row shows.
                const std::size_t pitch = w * bpp + 3;
                const std::size_t planePitch = w + 1;
                auto src = RandomBytes(pitch * h, 1 + slot), back = RandomBytes(pitch * h, 2),
                     dst = RandomBytes(pitch * h, 3), srcA = RandomBytes(planePitch * h, 4),
                     backA = RandomBytes(planePitch * h, 5), dstA = RandomBytes(planePitch * h, 6);
                // Sources and backdrops come in by value, so one run can't disturb the input of
                // the next. The destination and its plane are references, because the caller
                // compares them afterwards.
                auto run = [&](std::vector<BYTE> s, std::vector<BYTE> b, std::vector<BYTE>& d,
                               std::vector<BYTE> sa, std::vector<BYTE> ba, std::vector<BYTE>& da,
                               bool bottomUp) {
                    // For a bottom-up image the pointer starts at the last stored row and the
                    // pitch is negative. With 6 rows and a pitch of 85 the walk begins at byte 425
                    // and goes down to byte 0.
                    const std::ptrdiff_t last = bottomUp ? h - 1 : 0;
                    const std::int32_t sign = bottomUp ? -1 : 1;
                    LayerBlendParams p{};
                    p.width = w;
                    p.height = h;
                    p.bpp = bpp;
                    p.src = s.data() + last * pitch;
                    p.srcPitch = sign * static_cast<std::int32_t>(pitch);
                    p.srcAlpha = sa.data() + last * planePitch;
                    p.srcAlphaPitch = sign * static_cast<std::int32_t>(planePitch);
                    p.back = b.data() + last * pitch;
                    p.backPitch = sign * static_cast<std::int32_t>(pitch);
                    p.backAlpha = ba.data() + last * planePitch;
                    p.backAlphaPitch = sign * static_cast<std::int32_t>(planePitch);
                    p.dst = d.data() + last * pitch;
                    p.dstPitch = sign * static_cast<std::int32_t>(pitch);
                    p.dstAlpha = da.data() + last * planePitch;
                    p.dstAlphaPitch = sign * static_cast<std::int32_t>(planePitch);
                    p.opacity = 200;
                    p.maskR = 0xF800;
                    p.maskG = 0x07E0;
                    p.maskB = 0x001F;
                    LayerBlendTable[slot]->entry[bpp](&p);
                };
                std::vector<BYTE> topDown = dst, topDownA = dstA;
                run(src, back, topDown, srcA, backA, topDownA, false);
                // The destination's old contents are flipped as well, so that bytes the blend
                // leaves alone still match after the flip back.
                std::vector<BYTE> bottomUp = Flip(dst, pitch, h),
                                  bottomUpA = Flip(dstA, planePitch, h);
                run(Flip(src, pitch, h), Flip(back, pitch, h), bottomUp, Flip(srcA, planePitch, h),
                    Flip(backA, planePitch, h), bottomUpA, true);
                EXPECT_EQ(Flip(bottomUp, pitch, h), topDown)
                    << set->name << " " << bpp << " " << slot;
                EXPECT_EQ(Flip(bottomUpA, planePitch, h), topDownA) << set->name << " " << slot;
            }
        }
    }
}

// Thin areas against the operations called pixel by pixel; nothing outside the area changes.
TEST(LayerEdges, OnePixelOneRowOneColumn) {
    struct Shape {
        std::int32_t w, h;
    };
    // The widths 9, 33 and 70 are no multiples of 8, 16 or 32, so a kernel working in such blocks
    // has pixels left over at the end of the row.
    const Shape shapes[] = {{1, 1}, {1, 7}, {9, 1}, {33, 1}, {70, 1}};
    // The buffer has room for the largest shapes at their offset of row 1, column 2: 2 + 70
    // columns of 80 and 1 + 7 rows of 9. The pitch stays 320 bytes for 2-byte pixels too.
    constexpr std::int32_t kPitch = 80 * 4, kPlanePitch = 80, kRows = 9;
    for (const BlendKernelSet* set : testing::AllKernelSets()) {
        testing::ScopedKernels scope(*set);
        for (const Shape& shape : shapes) {
            for (std::uint32_t bpp : {2u, 4u}) {
                auto src = RandomBytes(kPitch * kRows, 11), back = RandomBytes(kPitch * kRows, 12),
                     dst = RandomBytes(kPitch * kRows, 13),
                     srcA = RandomBytes(kPlanePitch * kRows, 14);
                // Starts as a copy of the destination and is changed only inside the shape. The
                // comparison of the whole buffers below thus also shows a write outside the area.
                std::vector<BYTE> expect = dst;
                const std::ptrdiff_t origin = kPitch + 2 * bpp;  // row 1, column 2
                const std::ptrdiff_t planeOrigin = kPlanePitch + 2;
                for (std::int32_t y = 0; y < shape.h; ++y) {
                    for (std::int32_t x = 0; x < shape.w; ++x) {
                        // One offset serves source, backdrop and destination, because the three
                        // images have the same pitch and origin.
                        const std::ptrdiff_t at = origin + y * kPitch + x * bpp;
                        const BYTE* a = srcA.data() + planeOrigin + y * kPlanePitch + x;
                        if (bpp == 2) {
                            // The numbers after the masks are the bit just above each mask: 0xF800
                            // ends at bit 15 and gives 16, 0x07E0 gives 11 and 0x001F gives 5. The
                            // last argument is the opacity and has to equal p.opacity below.
                            BlendOp<kBlendMultiply, Masked16>::SourcePlane(
                                expect.data() + at, src.data() + at, a, back.data() + at, 0xF800,
                                0x07E0, 0x001F, 16, 11, 5, 256);
                        } else {
                            BlendOp<kBlendMultiply, Bytes24>::SourcePlane(
                                expect.data() + at, src.data() + at, a, back.data() + at, 256);
                        }
                    }
                }
                LayerBlendParams p{};
                p.width = shape.w;
                p.height = shape.h;
                p.bpp = bpp;
                p.src = src.data() + origin;
                p.srcPitch = kPitch;
                p.srcAlpha = srcA.data() + planeOrigin;
                p.srcAlphaPitch = kPlanePitch;
                p.back = back.data() + origin;
                p.backPitch = kPitch;
                p.dst = dst.data() + origin;
                p.dstPitch = kPitch;
                p.opacity = 256;
                p.maskR = 0xF800;
                p.maskG = 0x07E0;
                p.maskB = 0x001F;
                LayerBlendTable[kBlendMultiply]->entry[bpp](&p);
                EXPECT_EQ(dst, expect)
                    << set->name << " " << shape.w << "x" << shape.h << " bpp " << bpp;
            }
        }
    }
}

// Each dimension is zero once while the other is 5, so neither the row loop nor the column loop
// may run a first pass before testing its count. The pitches are zero too, which doesn't matter
// when no pixel is touched.
TEST(LayerEdges, EmptyAreaDoesNothing) {
    BYTE pixel[4] = {1, 2, 3, 4}, out[4] = {9, 9, 9, 9};
    LayerBlendParams p{};
    p.width = 0;
    p.height = 5;
    p.bpp = 4;
    p.src = pixel;
    p.back = pixel;
    p.dst = out;
    p.opacity = 100;
    LayerBlendTable[kBlendAdd]->entry[4](&p);
    p.width = 5;
    p.height = 0;
    LayerBlendTable[kBlendAdd]->entry[4](&p);
    EXPECT_EQ(out[0], 9);
}

// ---- Affine walk ----

struct AffineCase {
    const char* what;
    // Destination pixels to walk: left and top are included, right and bottom are not.
    RECT rect;
    // Source position of the rectangle's top left pixel in 16.16 fixed point, where 65536 is one
    // source pixel. It belongs to rect.left and rect.top, not to destination pixel (0, 0).
    std::int64_t startX, startY;
    AffineSteps steps;
    int sampled;  // destination pixels whose sample lies inside the source
};

// The destination is larger than the source both ways, so a walk can enter and leave the source
// within one rectangle.
constexpr std::int32_t kSrcW = 13, kSrcH = 6, kDstW = 40, kDstH = 16;

// Lighten over a black backdrop shows the sampled source (through the blend kernels); the
// destination starts as 0xCC everywhere, so a skipped pixel shows as 0xCC.
void CheckAffine(const AffineCase& c) {
    const auto src = RandomBytes(kSrcW * 4 * kSrcH, 77);
    std::vector<BYTE> back((kDstW * 4 + 8) * kDstH, 0);  // its own pitch
    for (const BlendKernelSet* set : testing::AllKernelSets()) {
        testing::ScopedKernels scope(*set);
        // Lighten goes through the blend kernels and kBlendCopy through the copy path. Over black
        // at opacity 256 both must show the same sampled pixels, so one expectation serves for the
        // two.
        for (std::uint32_t slot : {kBlendLighten, kBlendCopy}) {
            std::vector<BYTE> dst(kDstW * 4 * kDstH, 0xCC);
            AffineBlendParams p{};
            p.bpp = 4;
            p.srcWidth = kSrcW;
            p.srcHeight = kSrcH;
            p.src = src.data();
            p.srcPitch = kSrcW * 4;
            p.back = back.data();
            p.backPitch = kDstW * 4 + 8;
            p.dst = dst.data();
            p.dstPitch = kDstW * 4;
            p.opacity = 256;
            AffineBlendTable[slot]->entry[4](&p, &c.rect, c.startX, c.startY, &c.steps);
            int sampled = 0;
            for (std::int32_t y = 0; y < kDstH; ++y) {
                for (std::int32_t x = 0; x < kDstW; ++x) {
                    const BYTE* got = dst.data() + y * kDstW * 4 + x * 4;
                    BYTE want[4] = {0xCC, 0xCC, 0xCC, 0xCC};
                    if (x >= c.rect.left && x < c.rect.right && y >= c.rect.top &&
                        y < c.rect.bottom) {
                        // The expected position is worked out afresh for each pixel by
                        // multiplication. Steps added up wrongly along a row, or from row to row,
                        // therefore show as a difference.
                        const std::int64_t i = x - c.rect.left, j = y - c.rect.top;
                        const std::int64_t X =
                            c.startX + i * c.steps.xPerColumn + j * c.steps.xPerRow;
                        const std::int64_t Y =
                            c.startY + i * c.steps.yPerColumn + j * c.steps.yPerRow;
                        // The shift rounds down, so a position of -1 gives column -1, which is
                        // outside. Dividing by 65536 would round it to 0 and wrongly sample the
                        // first column.
                        const auto sx = static_cast<std::int32_t>(X >> 16);
                        const auto sy = static_cast<std::int32_t>(Y >> 16);
                        if (sx >= 0 && sx < kSrcW && sy >= 0 && sy < kSrcH) {
                            // Only three bytes are taken from the source: byte 3 must stay 0xCC in
                            // sampled pixels too.
                            std::memcpy(want, src.data() + sy * kSrcW * 4 + sx * 4, 3);
                            ++sampled;
                        }
                    }
                    // The first wrong pixel ends this case, so a broken walk reports one position
                    // and not hundreds.
                    ASSERT_EQ(std::memcmp(got, want, 4), 0)
                        << c.what << " [" << set->name << " slot " << slot << "] at " << x << ","
                        << y;
                }
            }
            // A negative count in the case means that the number isn't checked; the pixels have
            // been compared all the same.
            if (c.sampled >= 0) {
                EXPECT_EQ(sampled, c.sampled) << c.what;
            }
        }
    }
}

TEST(AffineEdges, Maps) {
    // The counts follow from the 13 x 6 source. From (3, 2) columns 3 to 12 and rows 2 to 5
    // remain, hence 10 * 4, although the rectangle is 26 x 8. At half a pixel per step 26 x 12
    // pixels just cover the source. Starting at -1, column 0 falls outside and columns 1 to 13
    // sample 0 to 12. One unit below the far edge still rounds down to pixel (12, 5), and with
    // zero steps the nine pixels repeat it.
    const AffineCase cases[] = {
        {"identity from (3, 2)", {4, 1, 30, 9}, 3 * 65536, 2 * 65536, {65536, 0, 0, 65536}, 10 * 4},
        {"2x enlargement", {0, 0, 26, 12}, 0, 0, {32768, 0, 0, 32768}, 26 * 12},
        {"mirrored rows", {5, 5, 18, 11}, (kSrcW - 1) * 65536, 0, {-65536, 0, 0, 65536}, 13 * 6},
        {"start just below zero skips the first column",
         {0, 0, 14, 6},
         -1,
         0,
         {65536, 0, 0, 65536},
         13 * 6},
        {"position srcWidth is outside", {0, 0, 3, 3}, kSrcW * 65536, 0, {65536, 0, 0, 65536}, 0},
        {"one unit less is the last column",
         {0, 0, 3, 3},
         kSrcW * 65536 - 1,
         kSrcH * 65536 - 1,
         {0, 0, 0, 0},
         9},
        {"rotation leaving the source on every side",
         {0, 0, kDstW, kDstH},
         -300000,
         -200000,
         {50000, -30000, 30000, 50000},
         -1},
        {"one pixel", {7, 7, 8, 8}, 65536 * 2, 65536 * 3, {65536, 0, 0, 65536}, 1},
        {"empty rectangle", {7, 7, 7, 9}, 0, 0, {65536, 0, 0, 65536}, 0},
    };
    for (const AffineCase& c : cases) CheckAffine(c);
}

// At 4 bytes per pixel the Normal copy path keeps byte 3, the layer copy takes it.
TEST(AffineEdges, NormalOpaqueKeepsByte3) {
    const BYTE src[4] = {1, 2, 3, 4};
    BYTE back[4] = {0, 0, 0, 0}, dst[4] = {9, 9, 9, 9};
    AffineBlendParams p{};
    p.bpp = 4;
    p.srcWidth = 1;
    p.srcHeight = 1;
    p.src = src;
    p.srcPitch = 4;
    p.back = back;
    p.backPitch = 4;
    p.dst = dst;
    p.dstPitch = 4;
    p.opacity = 256;
    const RECT rect = {0, 0, 1, 1};
    const AffineSteps steps = {65536, 0, 0, 65536};
    for (auto table : {AffineBlendTable, AffineBlendTableMmx}) {
        // Set back for each table, so the second one isn't judged by a byte 3 that the first may
        // have changed.
        dst[3] = 9;
        table[kBlendNormal]->entry[4](&p, &rect, 0, 0, &steps);
        EXPECT_EQ(dst[0], 1);
        EXPECT_EQ(dst[2], 3);
        EXPECT_EQ(dst[3], 9);
    }
}

}  // namespace
}  // namespace compositing
