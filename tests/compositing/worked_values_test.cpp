// The pixel values the compositor is known to give, one table, checked through the mode tables
// with every kernel set.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compositing/alpha_map_blend.h"
#include "compositing/blend_tables.h"
#include "kernel_sets.h"

namespace compositing {
namespace {

// Stands for an absent plane or an unchecked result. It lies outside 0..255, so it cannot be
// mistaken for a real alpha value.
constexpr int kNone = -1;
// Chooses the dispatch table a case goes through. The tables can differ for the same mode and
// input: Normal with 255 over 0 and planes 128 and 255 gives 128 through kPlain but 127 through
// kMmx, so an expected value belongs to its table as well as to its mode.
enum Table { kPlain, kMmx, kAlphaMap };

struct WorkedCase {
    const char* what;
    Table table;
    std::uint32_t slot;
    std::uint32_t bpp;
    bool rgb565;  // masks of the 2-byte cases (else none)
    // Pixels as little-endian numbers: byte 0 of the pixel is the lowest byte. Bytes above the
    // case's bpp are not part of the pixel.
    std::uint32_t src, back;
    int srcAlpha, backAlpha;  // kNone: no plane (a destination plane goes with a backdrop plane)
    // The scale ends at 256, not 255. With no plane, 256 takes the unmixed result, while 255 still
    // mixes: 255 over 0 becomes 255 * 255 >> 8 = 254.
    int opacity;
    // What the destination holds before the call. It matters where a mode leaves bytes alone, such
    // as byte 3 in the byte-wise Add, or the whole pixel when both planes are 0.
    std::uint32_t dstBefore;
    std::uint32_t expect;
    int expectAlpha;  // kNone: not checked
};

// Grey pixels: every channel byte the same. Byte 3 of 4-byte pixels is spelled out.
constexpr std::uint32_t Grey(std::uint32_t v) {
    // Multiplying by 0x010101 repeats the value in bytes 0 to 2 and leaves byte 3 zero, for v up
    // to 255: Grey(200) is 0x00C8C8C8.
    return v * 0x010101u;
}

// The rounding is part of the expected values. Bytes mix as back + ((blend - back) * a >> 8),
// where the shift rounds down: Add of 200 and 100 clamps to 255, then a = 255 gives 100 + (155 *
// 255 >> 8) = 254. Multiply loses one step too, 255 * 255 >> 8 = 254, and Screen of black over
// black therefore gives 1. In 16-bit pixels the same happens per field: white times white is 30,
// 62, 30, which is 0xF7DE. Clamp order also shows: SignedAdd of 255 over 250 at opacity 128 gives
// 252 when clamped first and 255 when mixed first.
const WorkedCase kCases[] = {
    {"Normal bytes, plane 255 at full opacity still mixes", kPlain, 0, 3, false, Grey(255), Grey(0),
     255, kNone, 256, 0, Grey(254), kNone},
    {"Normal 16-bit, a = 255 copies the word", kPlain, 0, 2, true, 0xFFFF, 0x0000, 255, kNone, 256,
     0, 0xFFFF, kNone},
    {"Normal 16-bit, opacity 128", kPlain, 0, 2, true, 0xF800, 0x001F, kNone, kNone, 128, 0, 0x780F,
     kNone},
    {"Normal 16-bit, opacity 1: green gets the blue carry", kPlain, 0, 2, true, 0x07E0, 0x001F,
     kNone, kNone, 1, 0, 0x003E, kNone},
    {"Normal two planes over a transparent backdrop", kPlain, 0, 3, false, Grey(200), Grey(50), 128,
     0, 256, 0, Grey(200), 128},
    {"Normal two planes over an opaque backdrop", kPlain, 0, 3, false, Grey(255), Grey(0), 128, 255,
     256, 0, Grey(128), 255},
    {"Normal two planes, nothing anywhere: pixel kept", kPlain, 0, 3, false, Grey(255), Grey(0), 0,
     0, 256, Grey(77), Grey(77), 0},
    {"Normal packed two planes (reciprocal)", kMmx, 0, 3, false, Grey(255), Grey(0), 128, 255, 256,
     0, Grey(127), 255},
    {"Add bytes, a = 255", kPlain, 1, 3, false, Grey(200), Grey(100), 255, kNone, 256, 0, Grey(254),
     kNone},
    {"Add bytes, opaque", kPlain, 1, 3, false, Grey(200), Grey(100), kNone, kNone, 256, 0,
     Grey(255), kNone},
    {"Multiply 16-bit white over white, opaque", kPlain, 2, 2, true, 0xFFFF, 0xFFFF, kNone, kNone,
     256, 0, 0xF7DE, kNone},
    {"Multiply 16-bit white over white, a = 255 (threshold)", kPlain, 2, 2, true, 0xFFFF, 0xFFFF,
     255, kNone, 256, 0, 0xF7DE, kNone},
    {"Multiply bytes 255 x 255", kPlain, 2, 3, false, Grey(255), Grey(255), kNone, kNone, 256, 0,
     Grey(254), kNone},
    {"Screen bytes black over black", kPlain, 3, 3, false, 0, 0, kNone, kNone, 256, 0, Grey(1),
     kNone},
    {"Screen 16-bit black over black", kPlain, 3, 2, true, 0, 0, kNone, kNone, 256, 0, 0x0821,
     kNone},
    {"SignedAdd bytes 127 keeps the backdrop", kPlain, 4, 3, false, Grey(127), Grey(100), kNone,
     kNone, 256, 0, Grey(100), kNone},
    {"SignedAdd bytes 128 adds 2", kPlain, 4, 3, false, Grey(128), Grey(100), kNone, kNone, 256, 0,
     Grey(102), kNone},
    {"SignedAdd 16-bit over black", kPlain, 4, 2, true, 0x8410, 0x0000, kNone, kNone, 256, 0,
     0x0821, kNone},
    {"SignedAdd 16-bit over white", kPlain, 4, 2, true, 0x8410, 0xFFFF, kNone, kNone, 256, 0,
     0xFFFF, kNone},
    {"SignedAdd bytes clamp before the mix", kPlain, 4, 3, false, Grey(255), Grey(250), kNone,
     kNone, 128, 0, Grey(252), kNone},
    {"SignedAdd packed mixes before the clamp", kMmx, 4, 3, false, Grey(255), Grey(250), kNone,
     kNone, 128, 0, Grey(255), kNone},
    {"Overlay 255 over 127", kPlain, 8, 3, false, Grey(255), Grey(127), kNone, kNone, 256, 0,
     Grey(253), kNone},
    {"Overlay 255 over 128", kPlain, 8, 3, false, Grey(255), Grey(128), kNone, kNone, 256, 0,
     Grey(255), kNone},
    {"VividLight 255 over anything", kPlain, 11, 3, false, Grey(255), Grey(10), kNone, kNone, 256,
     0, Grey(255), kNone},
    {"VividLight 0 over anything", kPlain, 11, 3, false, 0, Grey(200), kNone, kNone, 256, 0, 0,
     kNone},
    {"VividLight 128 over 100", kPlain, 11, 3, false, Grey(128), Grey(100), kNone, kNone, 256, 0,
     Grey(100), kNone},
    {"VividLight 16-bit is Lighten", kPlain, 11, 2, true, 0x001F, 0xF800, kNone, kNone, 256, 0,
     0xF81F, kNone},
    {"Exclusion 0 over 0", kPlain, 19, 3, false, 0, 0, kNone, kNone, 256, 0, Grey(1), kNone},
    {"Exclusion 255 over 0", kPlain, 19, 3, false, Grey(255), 0, kNone, kNone, 256, 0, Grey(254),
     kNone},
    {"Exclusion 255 over 255", kPlain, 19, 3, false, Grey(255), Grey(255), kNone, kNone, 256, 0,
     Grey(1), kNone},
    {"dissolve a = 128", kPlain, 6, 3, false, Grey(200), Grey(100), 128, kNone, 256, 0, Grey(200),
     kNone},
    {"dissolve opaque is Add", kPlain, 6, 3, false, Grey(200), Grey(100), kNone, kNone, 256, 0,
     Grey(255), kNone},
    {"Subtract 16-bit brighter source gives black", kPlain, 7, 2, true, 0xFFFF, 0x1234, kNone,
     kNone, 256, 0, 0x0000, kNone},
    {"Add packed 32-bit adds byte 3 too", kMmx, 1, 4, false, 0xC8000000, 0x64000000, kNone, kNone,
     256, 0x11000000, 0xFF000000, kNone},
    {"Add bytes 32-bit keep byte 3 of the destination", kPlain, 1, 4, false, 0xC8000000, 0x64000000,
     kNone, kNone, 256, 0x11000000, 0x11000000, kNone},
    {"Copy at opacity 0 still copies", kPlain, 5, 4, false, 0xA1B2C3D4, 0, kNone, kNone, 0, 0,
     0xA1B2C3D4, kNone},
    {"Normal copy fast path copies byte 3", kPlain, 0, 4, false, 0xA1B2C3D4, 0, kNone, kNone, 256,
     0x11000000, 0xA1B2C3D4, kNone},
    {"Normal opacity 255 mixes (not the copy)", kPlain, 0, 4, false, Grey(255), 0, kNone, kNone,
     255, 0x11000000, 0x11FEFEFE, kNone},
    {"SoftLight composites as Normal", kPlain, 10, 3, false, Grey(255), Grey(0), kNone, kNone, 128,
     0, Grey(127), kNone},
    {"slot 20 composites as Normal", kPlain, 20, 3, false, Grey(255), Grey(0), kNone, kNone, 128, 0,
     Grey(127), kNone},
    {"alpha map Normal: plane 128, 0 over 255", kAlphaMap, 0, 3, false, 0, Grey(255), 128, kNone,
     256, 0, Grey(127), kNone},
    {"alpha map Normal: plane 255 gives the source", kAlphaMap, 0, 4, false, 0x12345678, 0x9ABCDEF0,
     255, kNone, 256, 0xEE000000, 0xEE345678, kNone},
    {"alpha map Normal: plane 255 copies a source above the backdrop", kAlphaMap, 0, 3, false,
     Grey(200), Grey(100), 255, kNone, 256, 0, Grey(200), kNone},
    {"alpha map Normal 16-bit: plane 255 copies a source above the backdrop", kAlphaMap, 0, 2, true,
     0xFFFF, 0x0000, 255, kNone, 256, 0, 0xFFFF, kNone},
    {"alpha map Normal: plane 0 gives the backdrop", kAlphaMap, 0, 2, true, 0x1234, 0xFFFF, 0,
     kNone, 256, 0, 0xFFFF, kNone},
    {"alpha map Normal 16-bit: plane 128 halves white over black", kAlphaMap, 0, 2, true, 0xFFFF,
     0x0000, 128, kNone, 256, 0, 0x840F, kNone},
    {"alpha map Normal 16-bit: plane 64 a quarter of the way", kAlphaMap, 0, 2, true, 0x1234,
     0xFEDC, 64, kNone, 256, 0, 0xC5BA, kNone},
    {"alpha map Add 16-bit white at 255", kAlphaMap, 1, 2, true, 0xFFFF, 0x0000, 255, kNone, 256, 0,
     0xF7DE, kNone},
};

// Runs one case on a single pixel held in local arrays and returns the resulting pixel as a
// number. The destination plane's byte goes to dstAlphaOut, preset to 0x5A so the caller can tell
// whether the blend wrote it. The kernels used are whichever set the caller has made active.
std::uint32_t RunCase(const WorkedCase& c, BYTE* dstAlphaOut) {
    BYTE src[4], back[4], dst[4];
    for (int i = 0; i < 4; ++i) {
        // Splits the number lowest byte first, so 0xF800 is stored as 0x00, 0xF8 on any host and
        // agrees with the reassembly at the end.
        src[i] = static_cast<BYTE>(c.src >> (8 * i));
        back[i] = static_cast<BYTE>(c.back >> (8 * i));
        dst[i] = static_cast<BYTE>(c.dstBefore >> (8 * i));
    }
    // For kNone this cast yields 255, but the value is not used, because the plane pointer set
    // further down is null in that case.
    BYTE srcAlpha = static_cast<BYTE>(c.srcAlpha);
    BYTE backAlpha = static_cast<BYTE>(c.backAlpha);
    *dstAlphaOut = 0x5A;
    LayerBlendParams p{};
    // One pixel in one row: the pitches can stay zero because there is no second row to step to.
    p.width = 1;
    p.height = 1;
    p.bpp = c.bpp;
    p.src = src;
    p.back = back;
    p.dst = dst;
    // Null pointers are what tell the blend that a plane is absent. The destination plane is tied
    // to the backdrop plane, so a case runs with neither or with both.
    p.srcAlpha = c.srcAlpha == kNone ? nullptr : &srcAlpha;
    p.backAlpha = c.backAlpha == kNone ? nullptr : &backAlpha;
    p.dstAlpha = c.backAlpha == kNone ? nullptr : dstAlphaOut;
    p.opacity = c.opacity;
    // Without this the masks stay zero. The byte-wise cases leave them so, while 2-byte pixels
    // need them to find their fields.
    if (c.rgb565) {
        p.maskR = 0xF800;
        p.maskG = 0x07E0;
        p.maskB = 0x001F;
    }
    switch (c.table) {
        case kPlain:
            // The entry array is indexed directly by bytes per pixel, so bpp must be a depth the
            // table has a function for; the cases use 2, 3 and 4.
            LayerBlendTable[c.slot]->entry[c.bpp](&p);
            break;
        case kMmx:
            LayerBlendTableMmx[c.slot]->entry[c.bpp](&p);
            break;
        case kAlphaMap:
            // The identity map passes plane values through unchanged, so srcAlpha in the table is
            // the alpha the blend works with.
            AlphaMapBlendTable[c.slot]->entry[c.bpp](&p, kIdentityAlphaMap);
            break;
    }
    std::uint32_t out = 0;
    // Gathers just the pixel's own bytes. The rest of the result stays zero, which is why the
    // caller masks the expected value before comparing.
    for (std::uint32_t i = 0; i < c.bpp; ++i) out |= static_cast<std::uint32_t>(dst[i]) << (8 * i);
    return out;
}

// The alpha map cases read their plane values as if no map were applied, so their expected pixels
// depend on this.
TEST(WorkedValues, TheIdentityAlphaMapMapsEveryValueToItself) {
    for (int i = 0; i < 256; ++i) EXPECT_EQ(kIdentityAlphaMap[i], i);
}

// Red in the low bits and blue in the high ones: white over black half way gives the mirrored
// fields of the usual layout's 0x840F, the same word.
TEST(WorkedValues, AlphaMapNormal16ReadsTheMasksWhereverTheFieldsLie) {
    for (const BlendKernelSet* set : testing::AllKernelSets()) {
        // The scope must be a named variable: it switches the active kernels now and puts the
        // previous set back at the end of this loop pass, also when an assertion leaves the pass
        // early.
        testing::ScopedKernels scope(*set);
        BYTE src[2] = {0xFF, 0xFF}, back[2] = {0, 0}, dst[2] = {}, plane = 128;
        LayerBlendParams p{};
        p.width = 1;
        p.height = 1;
        p.bpp = 2;
        p.src = src;
        p.back = back;
        p.dst = dst;
        p.srcAlpha = &plane;
        p.opacity = 256;
        p.maskR = 0x001F;
        p.maskG = 0x07E0;
        p.maskB = 0xF800;
        AlphaMapBlendTable[kBlendNormal]->entry[2](&p, kIdentityAlphaMap);
        // Half of white is 15.5 in the outer fields and 31.5 in the middle one. The word holds 15
        // in the low field, 32 in the middle and 16 in the high one, so the rounding goes with a
        // field's position and not with its colour.
        EXPECT_EQ(dst[0] | (dst[1] << 8), 0x840F) << set->name;
    }
}

// Runs the whole table once per kernel set, so the sets have to agree to the last bit and not just
// look alike. The reference and SSE2 sets are in the list whatever the processor; the AVX2 set
// joins when it is available.
TEST(WorkedValues, Table) {
    for (const BlendKernelSet* set : testing::AllKernelSets()) {
        testing::ScopedKernels scope(*set);
        for (const WorkedCase& c : kCases) {
            BYTE dstAlpha = 0;
            const std::uint32_t got = RunCase(c, &dstAlpha);
            // Keeps the low 8 * bpp bits: 0xFFFF for 2 bytes, 0xFFFFFF for 3. Four bytes need
            // their own branch, since shifting a 32-bit value by 32 is undefined in C++.
            const std::uint32_t mask = c.bpp == 4 ? 0xFFFFFFFFu : (1u << (8 * c.bpp)) - 1;
            EXPECT_EQ(got, c.expect & mask)
                << c.what << " [" << set->name << "] got 0x" << std::hex << got;
            if (c.expectAlpha != kNone) {
                EXPECT_EQ(dstAlpha, c.expectAlpha) << c.what << " [" << set->name << "]";
            } else {
                // The marker must survive when no plane result is expected, so a stray write fails
                // the case even if the pixel is right.
                EXPECT_EQ(dstAlpha, 0x5A) << c.what << ": destination plane touched";
            }
        }
    }
}

// A backdrop plane without a destination plane, or a destination plane without a backdrop plane,
// is the source-plane case: the pixel of the source plane alone, and no plane written.
TEST(WorkedValues, OnlyOneOfBackdropAndDestinationPlanesIsTheSourcePlaneCase) {
    for (const BlendKernelSet* set : testing::AllKernelSets()) {
        testing::ScopedKernels scope(*set);
        for (std::uint32_t slot : {0u, 1u, 2u}) {
            for (int which = 0; which < 2; ++which) {
                // The three channels cover different situations: the source is above the backdrop
                // in the first two and below it in the third, where Add also overflows, 50 + 250 =
                // 300.
                BYTE src[3] = {200, 100, 50}, back[3] = {10, 60, 250}, dst[3] = {}, ref[3] = {};
                BYTE srcAlpha = 77, backAlpha = 200, dstAlpha = 0x5A;
                LayerBlendParams p{};
                p.width = 1;
                p.height = 1;
                p.bpp = 3;
                p.src = src;
                p.back = back;
                p.srcAlpha = &srcAlpha;
                p.opacity = 256;
                p.dst = ref;
                // The reference comes from the same mode and kernel set rather than from fixed
                // numbers, so this test compares the two ways of calling and not the blend's
                // arithmetic. The output is then pointed at dst, leaving ref intact.
                LayerBlendTable[slot]->entry[3](&p);  // the source plane alone
                p.dst = dst;
                // The parameters are built afresh in each pass, so just one of the two planes is
                // attached and the other pointer is still null.
                if (which == 0) {
                    p.backAlpha = &backAlpha;
                } else {
                    p.dstAlpha = &dstAlpha;
                }
                LayerBlendTable[slot]->entry[3](&p);
                EXPECT_EQ(std::memcmp(dst, ref, 3), 0)
                    << "slot " << slot << (which == 0 ? " backdrop" : " destination") << " plane ["
                    << set->name << "]";
                EXPECT_EQ(dstAlpha, 0x5A) << "slot " << slot << " [" << set->name << "]";
            }
        }
    }
}

// Every mode but Normal leaves the destination plane alone in the two-plane case and gives the
// source-plane pixel.
TEST(WorkedValues, TwoPlanesEqualsSourcePlaneExceptNormal) {
    for (std::uint32_t slot = 1; slot < kBlendSlotCount; ++slot) {
        // Copy is left out, and so is any slot that shares Normal's table entry. Comparing the
        // pointers finds those slots without a list that would have to be kept up to date.
        if (slot == kBlendCopy || LayerBlendTable[slot] == LayerBlendTable[0]) continue;
        for (std::uint32_t bpp : {2u, 3u, 4u}) {
            // The same numbers serve the three depths, cut to the pixel size: with 2 bytes the
            // source is 0x6432. Plane 77 and opacity 200 are both partial, so the pixel is really
            // mixed and does not take an opaque shortcut.
            WorkedCase two = {"", kPlain, slot, bpp,        true, 0x00C86432, 0x00326496,
                              77, 200,    200,  0x00000000, 0,    0};
            WorkedCase one = two;
            // Dropping the backdrop plane also drops the destination plane, because RunCase ties
            // the two together.
            one.backAlpha = kNone;
            BYTE alphaTwo = 0, alphaOne = 0;
            EXPECT_EQ(RunCase(two, &alphaTwo), RunCase(one, &alphaOne)) << slot << " " << bpp;
            EXPECT_EQ(alphaTwo, 0x5A) << slot;
        }
    }
}

}  // namespace
}  // namespace compositing
