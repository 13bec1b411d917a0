// What the mode tables route where: copy paths, 1-byte pixels, modes that composite as others.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "compositing/blend_tables.h"
#include "kernel_sets.h"

namespace compositing {
namespace {

// Runs the full-opacity copy path through both the plain and the Mmx tables. The null backdrop
// would fault if it were read, and the two planes differ (1 against 7), so a copied backdrop plane
// would show in dstAlpha.
TEST(Dispatch, LayerNormalOpaqueCopiesWithoutTheBackdropOrPlanes) {
    const BYTE src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    BYTE dst[8] = {}, dstAlpha[2] = {7, 7};
    const BYTE backAlpha[2] = {1, 1};
    LayerBlendParams p{};
    p.width = 2;
    p.height = 1;
    p.bpp = 4;
    p.src = src;
    p.back = nullptr;  // not read
    p.backAlpha = backAlpha;
    p.dst = dst;
    p.dstAlpha = dstAlpha;
    p.opacity = kOpaque;
    for (auto table : {LayerBlendTable, LayerBlendTableMmx}) {
        // These slots share the copy at full opacity: the result must equal the source whichever
        // slot is called. dst is cleared before each call, so an entry that does nothing can't
        // pass on the bytes of the one before.
        for (std::uint32_t slot : {0u, 10u, 12u, 13u, 14u, 15u, 20u}) {
            std::memset(dst, 0, sizeof dst);
            table[slot]->entry[4](&p);
            EXPECT_EQ(std::memcmp(dst, src, 8), 0) << slot;  // byte 3 included
            EXPECT_EQ(dstAlpha[0], 7);
        }
    }
}

// The 1-byte entries of the slots other than kBlendCopy must leave the target alone, even with an
// opacity of 128; the copy slot then moves both rows whole, ignoring that opacity.
TEST(Dispatch, OneBytePixelsOnlyCopy) {
    const BYTE src[6] = {10, 20, 30, 40, 50, 60};
    BYTE dst[6] = {};
    LayerBlendParams p{};
    p.width = 3;
    p.height = 2;
    p.bpp = 1;
    p.src = src;
    p.srcPitch = 3;
    p.back = src;
    p.backPitch = 3;
    p.dst = dst;
    p.dstPitch = 3;
    p.opacity = 128;
    for (std::uint32_t slot = 0; slot < kBlendSlotCount; ++slot) {
        if (slot == kBlendCopy) continue;
        LayerBlendTable[slot]->entry[1](&p);
        LayerBlendTable[slot]->entry[0](&p);
        // The null parameter block works here only because this entry must return without looking
        // at it.
        ColourBlendTable[slot]->entry[1](nullptr);
    }
    EXPECT_EQ(dst[0], 0);
    LayerBlendTable[kBlendCopy]->entry[1](&p);
    EXPECT_EQ(std::memcmp(dst, src, 6), 0);

    AffineBlendParams a{};
    a.bpp = 1;
    a.srcWidth = 3;
    a.srcHeight = 2;
    a.src = src;
    a.srcPitch = 3;
    BYTE adst[6] = {};
    a.dst = adst;
    a.dstPitch = 3;
    const RECT rect = {0, 0, 3, 2};
    // Steps and start are 16.16 fixed point. Starting at column 2 and moving by -1 per column
    // samples columns 2, 1, 0, so the row 10, 20, 30 comes out as 30, 20, 10.
    const AffineSteps mirror = {-65536, 0, 0, 65536};
    AffineBlendTable[kBlendCopy]->entry[1](&a, &rect, 2 * 65536, 0, &mirror);
    const BYTE want[6] = {30, 20, 10, 60, 50, 40};
    EXPECT_EQ(std::memcmp(adst, want, 6), 0);
}

TEST(Dispatch, ColourCopyFillsWithTheColourAndVividLight16IsLighten) {
    for (const BlendKernelSet* set : testing::AllKernelSets()) {
        testing::ScopedKernels scope(*set);
        std::vector<BYTE> back(20 * 3 * 4), dst(20 * 3 * 4, 0x55);
        ColourBlendParams p{};
        p.width = 20;
        p.height = 3;
        p.bpp = 4;
        p.dst = dst.data();
        p.dstPitch = 80;
        p.back = back.data();
        p.backPitch = 80;
        // Stored little-endian, the bytes are 44 33 22 11. The top byte 0x11 must not reach the
        // target, which keeps its 0x55 there.
        p.colour = 0x11223344;
        p.opacity = kOpaque;
        ColourBlendTable[kBlendCopy]->entry[4](&p);
        for (std::size_t i = 0; i < dst.size(); i += 4) {
            ASSERT_EQ(dst[i], 0x44) << set->name;  // low byte first
            ASSERT_EQ(dst[i + 1], 0x33);
            ASSERT_EQ(dst[i + 2], 0x22);
            ASSERT_EQ(dst[i + 3], 0x55);  // byte 3 kept
        }
        // 16-bit VividLight composites as Lighten, colour group included.
        std::mt19937 rng(5);
        std::vector<BYTE> b16(40 * 2);
        for (BYTE& v : b16) v = static_cast<BYTE>(rng());
        std::vector<BYTE> d1(80), d2(80);
        p.width = 40;
        p.height = 1;
        p.bpp = 2;
        p.back = b16.data();
        p.colour = 0x7BEF;
        p.opacity = 200;
        p.maskR = 0xF800;
        p.maskG = 0x07E0;
        p.maskB = 0x001F;
        // Both runs share one parameter block and differ only in dst and slot. The pitches of 80
        // set above still fit, as a row is now 40 pixels of 2 bytes.
        p.dst = d1.data();
        ColourBlendTable[kBlendVividLight]->entry[2](&p);
        p.dst = d2.data();
        ColourBlendTable[kBlendLighten]->entry[2](&p);
        EXPECT_EQ(d1, d2) << set->name;
    }
}

// The vector kernels walk a colour row in chunks: a row longer than one chunk continues in
// the right place of the target and of the backdrop.
TEST(Dispatch, ColourRowsLongerThanAChunkMatchTheReference) {
    // A row uses 1200 of the 1208 bytes of its pitch. The 8 spare bytes start as 0x55 and are
    // compared too, so a kernel that runs past the end of a row is caught.
    constexpr std::int32_t kLong = 300, kRows = 2, kPitch = kLong * 4 + 8;
    std::mt19937 rng(9);
    std::vector<BYTE> back(kPitch * kRows);
    for (BYTE& v : back) v = static_cast<BYTE>(rng());
    auto run = [&](const BlendKernelSet& set) {
        testing::ScopedKernels scope(set);
        std::vector<BYTE> dst(kPitch * kRows, 0x55);
        ColourBlendParams p{};
        p.width = kLong;
        p.height = kRows;
        p.bpp = 4;
        p.dst = dst.data();
        p.dstPitch = kPitch;
        p.back = back.data();
        p.backPitch = kPitch;
        p.colour = 0x40506070;
        p.opacity = 200;
        ColourBlendTable[kBlendAdd]->entry[4](&p);
        return dst;
    };
    const std::vector<BYTE> want = run(ReferenceKernels());
    for (const BlendKernelSet* set : testing::AllKernelSets())
        EXPECT_EQ(run(*set), want) << set->name;
}

TEST(Dispatch, AlphaMapTableHasNoEntriesForSmallPixels) {
    for (auto row : AlphaMapBlendTable) {
        EXPECT_EQ(row->entry[0], nullptr);
        EXPECT_EQ(row->entry[1], nullptr);
        // Pixels of 3 and 4 bytes must share one function.
        EXPECT_EQ(row->entry[3], row->entry[4]);
    }
}

// With a map of zeros the source gets no weight, even at alpha 255 and full opacity. Byte 3 keeps
// the target's 9 and takes neither the 1 of the source nor the 2 of the backdrop.
TEST(Dispatch, AlphaMapZeroMapGivesTheBackdrop) {
    const BYTE src[4] = {200, 10, 90, 1}, alpha[1] = {255};
    const BYTE back[4] = {30, 140, 250, 2};
    BYTE zeroMap[256] = {};
    for (std::uint32_t mode = 0; mode < 4; ++mode) {
        BYTE dst[4] = {0, 0, 0, 9};
        LayerBlendParams p{};
        p.width = 1;
        p.height = 1;
        p.bpp = 4;
        p.src = src;
        p.srcAlpha = alpha;
        p.back = back;
        p.dst = dst;
        p.opacity = kOpaque;
        AlphaMapBlendTable[mode]->entry[4](&p, zeroMap);
        EXPECT_EQ(std::memcmp(dst, back, 3), 0) << mode;
        EXPECT_EQ(dst[3], 9);
    }
}

}  // namespace
}  // namespace compositing
