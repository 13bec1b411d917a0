// The vector kernels against the reference operations: every slot of the mode tables, every
// pixel size, every combination of planes and three opacities, over random pixels, in the layer,
// colour and affine groups (plain and packed tables). Images are larger than the area, so a
// write outside it shows up as a difference too.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "compositing/blend_tables.h"
#include "kernel_sets.h"

namespace compositing {
namespace {

// The values index kPlaneNames, so both lists must keep the same order.
enum Planes { kNoPlanes, kSourcePlane, kBackdropPlane, kBothPlanes };
const char* const kPlaneNames[] = {"none", "source", "backdrop", "both"};

constexpr std::int32_t kWidth = 37;  // not a multiple of any block: the tails run too
constexpr std::int32_t kHeight = 3;
// Images are 41 x 7 pixels around an area of 37 x 3. The surplus gives a stray write somewhere to
// land inside the buffer, where the comparison finds it.
constexpr std::int32_t kMargin = 2;  // pixels around the area on every side

BYTE RandomByte(std::mt19937& rng) {
    // Extremes are where the arithmetic bends: make them frequent.
    const std::uint32_t r = rng();
    // The low three bits choose the kind: 0 and 255 come up once in 8 each, 127 and 128 once in 16
    // each, and otherwise bits 8 to 15 supply the value. Those bits are independent of the choice,
    // so the remaining bytes stay evenly spread.
    switch (r & 7) {
        case 0:
            return 0;
        case 1:
            return 255;
        case 2:
            return static_cast<BYTE>(127 + ((r >> 3) & 1));
        default:
            return static_cast<BYTE>(r >> 8);
    }
}

struct Image {
    // Must stay declared before bytes: members are initialised in declaration order, and the
    // constructor sizes bytes from the pitch.
    std::int32_t pitch = 0;
    std::vector<BYTE> bytes;
    Image() = default;
    Image(std::int32_t bytesPerPixel, std::int32_t extraPitch, std::mt19937& rng)
        : pitch((kWidth + 2 * kMargin) * bytesPerPixel + extraPitch),
          bytes(static_cast<std::size_t>(pitch) * (kHeight + 2 * kMargin)) {
        for (BYTE& b : bytes) b = RandomByte(rng);
    }
    // Coordinates count from the area's first pixel and may go down to -kMargin. With 4 bytes per
    // pixel and a pitch of 165, At(0, 0, 4) is byte 2 * 165 + 2 * 4 = 338. The caller has to pass
    // the pixel size the image was built with, as the image doesn't store it.
    BYTE* At(std::int32_t x, std::int32_t y, std::int32_t bytesPerPixel) {
        return bytes.data() + static_cast<std::ptrdiff_t>(y + kMargin) * pitch +
               (x + kMargin) * bytesPerPixel;
    }
};

struct Scene {
    Image src, srcA, back, backA, dst, dstA;
};

// The same bpp and seed give the same six images, which is what makes separate runs comparable.
// The spare bytes per row differ among the three pixel images and among the three planes, so a
// kernel that steps one image by another's pitch gives a different result.
Scene MakeScene(std::uint32_t bpp, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Scene s;
    const auto b = static_cast<std::int32_t>(bpp);
    s.src = Image(b, 1, rng);
    s.srcA = Image(1, 2, rng);
    s.back = Image(b, 5, rng);
    s.backA = Image(1, 3, rng);
    s.dst = Image(b, 2, rng);
    s.dstA = Image(1, 1, rng);
    return s;
}

using Param = std::tuple<std::uint32_t, std::uint32_t, int, int>;  // slot, bpp, planes, opacity

// Each Run function builds a fresh scene from the seed, blends it under the given kernel set and
// returns the whole scene. Two results for one parameter can then differ only through the kernels,
// and no run sees what an earlier one wrote.
class KernelEquivalence : public ::testing::TestWithParam<Param> {
protected:
    std::uint32_t slot() const { return std::get<0>(GetParam()); }
    std::uint32_t bpp() const { return std::get<1>(GetParam()); }
    int planes() const { return std::get<2>(GetParam()); }
    int opacity() const { return std::get<3>(GetParam()); }
    bool hasSrcPlane() const { return planes() == kSourcePlane || planes() == kBothPlanes; }
    bool hasBackPlane() const { return planes() == kBackdropPlane || planes() == kBothPlanes; }
    // Has to depend on the test parameters alone: the reference run and the vector runs each call
    // it and must get the same scene. SetMasks takes its choice from the lowest bit as well.
    std::uint32_t seed() const {
        return slot() * 7919u + bpp() * 104729u + static_cast<std::uint32_t>(planes()) * 31u +
               static_cast<std::uint32_t>(opacity());
    }
    // RGB565 for most cases, XRGB1555 for some, so that both sets of channel tops are used.
    void SetMasks(std::uint32_t& r, std::uint32_t& g, std::uint32_t& b) const {
        // The factors in seed() are odd and the opacities used are even, so the bit is the parity
        // of slot + bpp + planes. Slot 0 at 2 bytes without planes gives RGB565, and with the
        // source plane XRGB1555.
        const bool rgb555 = (seed() & 1) != 0;
        r = rgb555 ? 0x7C00 : 0xF800;
        g = rgb555 ? 0x03E0 : 0x07E0;
        b = 0x001F;
    }

    // With inPlace the backdrop and its plane serve as the destination too, so a kernel that reads
    // a backdrop pixel after overwriting it gives other bytes than the reference.
    Scene RunLayer(const BlendKernelSet& set, bool mmx, bool inPlace) const {
        testing::ScopedKernels scope(set);
        Scene s = MakeScene(bpp(), seed());
        const auto b = static_cast<std::int32_t>(bpp());
        LayerBlendParams p{};
        p.width = kWidth;
        p.height = kHeight;
        p.bpp = bpp();
        p.src = s.src.At(0, 0, b);
        p.srcPitch = s.src.pitch;
        p.srcAlpha = hasSrcPlane() ? s.srcA.At(0, 0, 1) : nullptr;
        p.srcAlphaPitch = s.srcA.pitch;
        // References, not copies: the blend has to write into the scene that is returned. In
        // place, s.dst and s.dstA stay as generated and the result is found in s.back and s.backA.
        Image& dst = inPlace ? s.back : s.dst;
        Image& dstA = inPlace ? s.backA : s.dstA;
        p.back = s.back.At(0, 0, b);
        p.backPitch = s.back.pitch;
        p.backAlpha = hasBackPlane() ? s.backA.At(0, 0, 1) : nullptr;
        p.backAlphaPitch = s.backA.pitch;
        p.dst = dst.At(0, 0, b);
        p.dstPitch = dst.pitch;
        // The destination plane is passed just when there is a backdrop plane, so the two are
        // either both set or both null.
        p.dstAlpha = hasBackPlane() ? dstA.At(0, 0, 1) : nullptr;
        p.dstAlphaPitch = dstA.pitch;
        p.opacity = opacity();
        SetMasks(p.maskR, p.maskG, p.maskB);
        (mmx ? LayerBlendTableMmx : LayerBlendTable)[slot()]->entry[bpp()](&p);
        return s;
    }

    // There is no source image in this group: the planes parameter's source plane is used as the
    // coverage, and the backdrop plane decides about both backAlpha and dstAlpha.
    Scene RunColour(const BlendKernelSet& set) const {
        testing::ScopedKernels scope(set);
        Scene s = MakeScene(bpp(), seed());
        const auto b = static_cast<std::int32_t>(bpp());
        ColourBlendParams p{};
        p.width = kWidth;
        p.height = kHeight;
        p.bpp = bpp();
        p.dst = s.dst.At(0, 0, b);
        p.dstPitch = s.dst.pitch;
        p.dstAlpha = hasBackPlane() ? s.dstA.At(0, 0, 1) : nullptr;
        p.dstAlphaPitch = s.dstA.pitch;
        p.back = s.back.At(0, 0, b);
        p.backPitch = s.back.pitch;
        p.backAlpha = hasBackPlane() ? s.backA.At(0, 0, 1) : nullptr;
        p.backAlphaPitch = s.backA.pitch;
        // The colour is the first four bytes of the random source image, which gives each seed its
        // own colour. memcpy avoids reading a byte buffer through an integer pointer.
        std::memcpy(&p.colour, s.src.bytes.data(), 4);
        p.coverage = hasSrcPlane() ? s.srcA.At(0, 0, 1) : nullptr;
        p.coveragePitch = s.srcA.pitch;
        p.opacity = opacity();
        SetMasks(p.maskR, p.maskG, p.maskB);
        ColourBlendTable[slot()]->entry[bpp()](&p);
        return s;
    }

    // The affine parameters get no backdrop plane here, so kBackdropPlane runs the same form as
    // kNoPlanes, and kBothPlanes the same as kSourcePlane, on other random pixels.
    Scene RunAffine(const BlendKernelSet& set, bool mmx) const {
        testing::ScopedKernels scope(set);
        Scene s = MakeScene(bpp(), seed());
        const auto b = static_cast<std::int32_t>(bpp());
        AffineBlendParams p{};
        p.bpp = bpp();
        // The source is 28 x 5: narrower than the destination, so rows can run off its right side,
        // and high enough to take in the two margin rows below the area, which the image does
        // contain.
        p.srcWidth = kWidth - 9;
        p.srcHeight = kHeight + 2;
        p.src = s.src.At(0, 0, b);
        p.srcPitch = s.src.pitch;
        p.srcAlpha = hasSrcPlane() ? s.srcA.At(0, 0, 1) : nullptr;
        p.srcAlphaPitch = s.srcA.pitch;
        p.back = s.back.At(0, 0, b);
        p.backPitch = s.back.pitch;
        p.dst = s.dst.At(0, 0, b);
        p.dstPitch = s.dst.pitch;
        p.opacity = opacity();
        SetMasks(p.maskR, p.maskG, p.maskB);
        // A rotation with a little scaling, starting outside the source: rows enter and
        // leave the source at different columns.
        const RECT rect = {0, 0, kWidth, kHeight};
        // In the first row x starts at -150000 and grows by 58982 per column: column 2 is at
        // -32036, still left of the source, and column 3 at 26946, in source column 0.
        const AffineSteps steps = {58982, -17000, 20316, 61000};
        (mmx ? AffineBlendTableMmx : AffineBlendTable)[slot()]->entry[bpp()](&p, &rect, -150000,
                                                                             -30000, &steps);
        return s;
    }
};

// Compares whole buffers, margins and spare bytes included. The backdrops are compared for the
// runs that aren't in place too, which shows a kernel writing to its input.
void ExpectSame(const Scene& ref, const Scene& got, const std::string& what) {
    EXPECT_EQ(ref.dst.bytes, got.dst.bytes) << what << ": destination pixels";
    EXPECT_EQ(ref.dstA.bytes, got.dstA.bytes) << what << ": destination plane";
    EXPECT_EQ(ref.back.bytes, got.back.bytes) << what << ": backdrop (in place)";
    EXPECT_EQ(ref.backA.bytes, got.backA.bytes) << what << ": backdrop plane (in place)";
}

// The six reference scenes are made once and then held against each other kernel set. Skipping the
// reference itself saves comparing it with its own output.
TEST_P(KernelEquivalence, VectorKernelsEqualReference) {
    const BlendKernelSet& ref = ReferenceKernels();
    const Scene layer = RunLayer(ref, false, false);
    const Scene layerMmx = RunLayer(ref, true, false);
    const Scene layerInPlace = RunLayer(ref, false, true);
    const Scene colour = RunColour(ref);
    const Scene affine = RunAffine(ref, false);
    const Scene affineMmx = RunAffine(ref, true);
    for (const BlendKernelSet* set : testing::AllKernelSets()) {
        if (set == &ref) continue;
        const std::string name = set->name;
        ExpectSame(layer, RunLayer(*set, false, false), name + " layer");
        ExpectSame(layerMmx, RunLayer(*set, true, false), name + " layer packed");
        ExpectSame(layerInPlace, RunLayer(*set, false, true), name + " layer in place");
        ExpectSame(colour, RunColour(*set), name + " colour");
        ExpectSame(affine, RunAffine(*set, false), name + " affine");
        ExpectSame(affineMmx, RunAffine(*set, true), name + " affine packed");
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllModes, KernelEquivalence,
    ::testing::Combine(::testing::Range(0u, kBlendSlotCount), ::testing::Values(2u, 3u, 4u),
                       ::testing::Values(kNoPlanes, kSourcePlane, kBackdropPlane, kBothPlanes),
                       ::testing::Values(0, 128, 256)),
    [](const ::testing::TestParamInfo<Param>& info) {
        // Gives names such as slot0_bpp2_none_op128. They have to be unique within the suite and
        // may hold only letters, digits and underscores.
        return "slot" + std::to_string(std::get<0>(info.param)) + "_bpp" +
               std::to_string(std::get<1>(info.param)) + "_" +
               kPlaneNames[std::get<2>(info.param)] + "_op" +
               std::to_string(std::get<3>(info.param));
    });

// Every operation mode and form, row kernels called directly over all 256 x 256 source and
// backdrop byte pairs with a sweep of alphas: the vector kernels must give every value the
// reference gives, not only the ones random pixels happen to hit.
TEST(KernelEquivalenceExhaustive, AllBytePairs) {
    // One pixel for each pair: the high byte of the index is the source and the low byte the
    // backdrop. Pixel 0x1234 blends source 0x12 with backdrop 0x34, in each of its colour bytes.
    constexpr std::int32_t kPixels = 256 * 256;
    const BlendKernelSet& ref = ReferenceKernels();
    for (const BlendKernelSet* set : testing::AllKernelSets()) {
        if (set == &ref) continue;
        for (int form : {kFormBytes4, kFormPacked4, kFormMasked16}) {
            const std::uint32_t step = FormBytes(static_cast<RowForm>(form));
            std::vector<BYTE> src(kPixels * step), back(kPixels * step), alpha(kPixels),
                backAlpha(kPixels);
            for (std::int32_t i = 0; i < kPixels; ++i) {
                for (std::uint32_t k = 0; k < step; ++k) {
                    src[i * step + k] = static_cast<BYTE>(i >> 8);
                    back[i * step + k] = static_cast<BYTE>(i);
                }
                if (form == kFormMasked16) {  // spread the pairs over the 16-bit fields
                    src[i * step] = static_cast<BYTE>(i * 37);
                    back[i * step + 1] = static_cast<BYTE>(i * 11 >> 3);
                }
                // Modulo 256 this is 7 * backdrop + source; pixel 0x0102 gets 14 + 1 = 15. As 7 is
                // odd, the 256 pixels of one source value meet each alpha exactly once, and so do
                // the 256 pixels of one backdrop value.
                alpha[i] = static_cast<BYTE>(i * 7 + (i >> 8));
                backAlpha[i] = static_cast<BYTE>(i * 13 + (i >> 9));
            }
            for (std::uint32_t mode = 0; mode < kBlendModeNameCount; ++mode) {
                for (int c = 0; c < 4; ++c) {
                    const RowFn refRow = ref.rows[mode][form][c];
                    const RowFn row = set->rows[mode][form][c];
                    // Where the reference has no function for this mode, form and case there is
                    // nothing to compare. Where it has one, the vector set must have one too,
                    // which the assertion below demands.
                    if (!refRow) continue;
                    // Modes whose two-plane case is their source-plane case: checked once.
                    if (c == kCaseTwoPlanes &&
                        set->rows[mode][form][c] == set->rows[mode][form][kCaseSourcePlane]) {
                        continue;
                    }
                    ASSERT_NE(row, nullptr);
                    // The plane cases sweep every alpha at full opacity; the opacity case takes
                    // one partial weight (the layer test covers the others).
                    for (int opacity : {c == kCaseOpacity ? 201 : 256}) {
                        // Both runs start from equal fills, so bytes that a kernel leaves alone
                        // match, and one that writes a byte or a plane the reference doesn't touch
                        // is found.
                        std::vector<BYTE> d1(kPixels * step, 0x33), d2 = d1, a1(kPixels, 9),
                                                                    a2 = a1;
                        RowArgs args{};
                        args.src = src.data();
                        args.back = back.data();
                        args.srcAlpha = alpha.data();
                        args.backAlpha = backAlpha.data();
                        // The pixels form a single row, so the functions get no pitch and the pair
                        // index runs straight through.
                        args.width = kPixels;
                        args.opacity = opacity;
                        args.step = args.srcStep = step;
                        args.mask[0] = 0xF800;
                        args.mask[1] = 0x07E0;
                        args.mask[2] = 0x001F;
                        args.top[0] = 16;
                        args.top[1] = 11;
                        args.top[2] = 5;
                        args.dst = d1.data();
                        args.dstAlpha = a1.data();
                        refRow(args);
                        // Just the two output pointers change between the calls; the inputs, masks
                        // and weights are those the reference has used.
                        args.dst = d2.data();
                        args.dstAlpha = a2.data();
                        row(args);
                        // An assertion, so the first mismatch ends the whole test and later modes
                        // and kernel sets aren't tried.
                        ASSERT_EQ(d1, d2) << set->name << " mode " << mode << " form " << form
                                          << " case " << c << " opacity " << opacity;
                        ASSERT_EQ(a1, a2) << set->name << " mode " << mode << " form " << form;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace compositing

namespace compositing {
namespace {

// Arguments outside what the vector kernels take (masks wider than 8 bits or with gaps, an
// opacity above 256, a pixel step that is not the layout's) still give the reference bits.
TEST(KernelEquivalenceFallback, UnusualArgumentsGiveReferenceBits) {
    // The masks matter for the 2-byte cases; the 3- and 4-byte cases leave them zero and differ
    // from normal use in the opacity.
    struct Case {
        std::uint32_t bpp;
        std::uint32_t maskR, maskG, maskB;
        int opacity;
    };
    const Case cases[] = {
        {2, 0xFF80, 0x0070, 0x000F, 200},  // a 9-bit mask
        {2, 0xF00F, 0x0FF0, 0x0000, 128},  // a mask with a gap, an empty mask
        {2, 0xF800, 0x07E0, 0x001F, 300},  // opacity above 256
        {4, 0, 0, 0, 300},
        {3, 0, 0, 0, 511},
    };
    constexpr std::int32_t w = 23, h = 2;
    std::mt19937 rng(99);
    // Buffers and pitches are sized for 4 bytes per pixel in each case. With 2-byte pixels a row
    // uses 46 of its 92 bytes, and the rest of the destination must keep its 0x42.
    std::vector<BYTE> src(w * h * 4), back(w * h * 4), alpha(w * h);
    for (BYTE& b : src) b = static_cast<BYTE>(rng());
    for (BYTE& b : back) b = static_cast<BYTE>(rng());
    for (BYTE& b : alpha) b = static_cast<BYTE>(rng());
    for (const Case& c : cases) {
        for (std::uint32_t slot = 0; slot < kBlendSlotCount; ++slot) {
            for (bool plane : {false, true}) {
                // Collects one destination per kernel set, in the order of AllKernelSets, for the
                // same case, slot and plane choice.
                std::vector<std::vector<BYTE>> results;
                for (const BlendKernelSet* set : testing::AllKernelSets()) {
                    testing::ScopedKernels scope(*set);
                    std::vector<BYTE> dst(w * h * 4, 0x42);
                    LayerBlendParams p{};
                    p.width = w;
                    p.height = h;
                    p.bpp = c.bpp;
                    p.src = src.data();
                    p.srcPitch = w * 4;
                    p.srcAlpha = plane ? alpha.data() : nullptr;
                    p.srcAlphaPitch = w;
                    p.back = back.data();
                    p.backPitch = w * 4;
                    p.dst = dst.data();
                    p.dstPitch = w * 4;
                    p.opacity = c.opacity;
                    p.maskR = c.maskR;
                    p.maskG = c.maskG;
                    p.maskB = c.maskB;
                    LayerBlendTable[slot]->entry[c.bpp](&p);
                    results.push_back(dst);
                }
                // Comparing each later result with the first is enough to show that all of them
                // agree. If only one kernel set is available, the loop has nothing to do and the
                // test passes.
                for (std::size_t i = 1; i < results.size(); ++i) {
                    EXPECT_EQ(results[0], results[i]) << "slot " << slot << " bpp " << c.bpp;
                }
            }
        }
    }
}

}  // namespace
}  // namespace compositing
