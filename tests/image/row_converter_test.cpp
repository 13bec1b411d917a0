/*
 * Runs the pixel converters one row at a time against small buffers on the stack. The conversion
 * tests fill a DecodeTarget, pass it through ValidateDecodeTargets and then call an entry of
 * RowConverterTable, chosen by source layout and by converter column. Validation comes first,
 * because the column read from t.converter is the one the target holds after that call. Mask
 * analysis and the refusals are tested on their own, without converting a pixel.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "image/row_converter.h"
#include "image_test_support.h"

namespace {

using imagetest::MaskedTarget;

// The loss is 8 minus the number of bits in the mask, and the shift is the position of its lowest
// bit. For 0x07E0, six bits starting at bit 5, that gives loss 2 and shift 5. A mask wider than 8
// bits, such as 0x3FF, has loss 0 and not a negative one, and an empty mask answers 0 for both.
TEST(AnalyzeChannelMask, WorkedMasks) {
    struct Case {
        UINT mask, bytes;
        BYTE loss, shift;
    } cases[] = {
        {0x00FF0000, 4, 0, 16}, {0xF800, 2, 3, 11}, {0x07E0, 2, 2, 5},      {0x001F, 2, 3, 0},
        {0, 4, 0, 0},           {0x3FF, 4, 0, 0},   {0xFF000000, 4, 0, 24}, {0xF000, 2, 4, 12},
        {0xFF0000, 2, 0, 0},  // bits above the pixel are not looked at: an empty mask
    };
    for (const Case& c : cases) {
        // No row expects 99, so an output left unwritten fails even where 0 is the right answer.
        BYTE loss = 99, shift = 99;
        AnalyzeChannelMask(c.mask, c.bytes, &loss, &shift);
        EXPECT_EQ(loss, c.loss) << std::hex << c.mask;
        EXPECT_EQ(shift, c.shift) << std::hex << c.mask;
    }
}

TEST(RowConverter, OnePixelTable) {
    // 256 entries of red, green and blue. Only entry 1 (bytes 3 to 5) is filled, so index 1 gives
    // 0x102030 and index 200 gives black.
    static const BYTE kPalette[768] = {0, 0, 0, 0x10, 0x20, 0x30};
    struct Case {
        const char* what;
        RowSource source;
        BYTE src[4];
        UINT bytes, r, g, b, a;
        // A selected source channel goes through every mask the target has: RGBA 1, 2, 3, 4 with
        // select 5 gives 0x02020202, alpha included.
        UINT select;
        // The pixel's value beforehand. Bits outside the four masks must survive, as the 0xAB top
        // byte does in the X8R8G8B8 row.
        UINT old, expected;
    } cases[] = {
        {"gray into A8R8G8B8",
         ROW_GRAY,
         {0x80},
         4,
         0xFF0000,
         0xFF00,
         0xFF,
         0xFF000000,
         kChannelSelectOff,
         0,
         0xFF808080},
        {"red into R5G6B5",
         ROW_RGB,
         {255, 0, 0},
         2,
         0xF800,
         0x07E0,
         0x001F,
         0,
         kChannelSelectOff,
         0,
         0xF800},
        {"white into R5G6B5",
         ROW_RGB,
         {255, 255, 255},
         2,
         0xF800,
         0x07E0,
         0x001F,
         0,
         kChannelSelectOff,
         0,
         0xFFFF},
        {"X8R8G8B8 keeps its top byte",
         ROW_RGB,
         {1, 2, 3},
         4,
         0xFF0000,
         0xFF00,
         0xFF,
         0,
         kChannelSelectOff,
         0xAB000000,
         0xAB010203},
        {"select 0 into alpha only",
         ROW_GRAY,
         {0xAB},
         4,
         0,
         0,
         0,
         0xFF000000,
         0,
         0x00123456,
         0xAB123456},
        {"select 5 takes green",
         ROW_RGBA,
         {1, 2, 3, 4},
         4,
         0xFF0000,
         0xFF00,
         0xFF,
         0xFF000000,
         5,
         0,
         0x02020202},
        {"RGBA into A4R4G4B4",
         ROW_RGBA,
         {0xFF, 0x80, 0x10, 0xF0},
         2,
         0x0F00,
         0x00F0,
         0x000F,
         0xF000,
         kChannelSelectOff,
         0,
         0xFF81},
        {"gray+alpha into X1R5G5B5",
         ROW_GRAY_ALPHA,
         {0xFF, 0x00},
         2,
         0x7C00,
         0x03E0,
         0x001F,
         0,
         kChannelSelectOff,
         0x8000,
         0xFFFF},
        {"palette index 1",
         ROW_INDEX,
         {1},
         4,
         0xFF0000,
         0xFF00,
         0xFF,
         0xFF000000,
         kChannelSelectOff,
         0,
         0xFF102030},
        {"palette index select 2 is blue",
         ROW_INDEX,
         {1},
         4,
         0xFF0000,
         0xFF00,
         0xFF,
         0,
         2,
         0,
         0x00303030},
        {"index past the entries reads black",
         ROW_INDEX,
         {200},
         4,
         0xFF0000,
         0xFF00,
         0xFF,
         0xFF000000,
         kChannelSelectOff,
         0x12345678,
         0xFF000000},
        {"24-bit target",
         ROW_RGB,
         {0x11, 0x22, 0x33},
         3,
         0xFF0000,
         0xFF00,
         0xFF,
         0,
         kChannelSelectOff,
         0,
         0x112233},
        {"one-byte gray target",
         ROW_RGB,
         {0x11, 0x22, 0x33},
         1,
         0,
         0xFF,
         0,
         0,
         kChannelSelectOff,
         0,
         0x22},
    };
    // Worked through for A4R4G4B4: each channel keeps its top four bits, so red 0xFF, green 0x80,
    // blue 0x10 and alpha 0xF0 become F, 8, 1 and F, which the masks place as 0xFF81.
    for (const Case& c : cases) {
        BYTE pixel[8];
        std::memset(pixel, 0xEE, sizeof pixel);
        // Pixels lie in memory low byte first, so 0x112233 in a 24-bit target is 33 22 11. The
        // bytes after the pixel keep 0xEE as a guard.
        for (UINT i = 0; i < c.bytes; ++i) pixel[i] = static_cast<BYTE>(c.old >> (8 * i));
        DecodeTarget t = MaskedTarget(pixel, 16, c.bytes, c.r, c.g, c.b, c.a);
        t.channelSelect = c.select;
        ASSERT_EQ(ValidateDecodeTargets(&t, 1, TargetDecoder::Png), 0u) << c.what;
        // The arguments after the source are the row and the number of pixels.
        EXPECT_EQ(RowConverterTable[c.source][t.converter](&t, c.src, 0, 1, kPalette), 0u)
            << c.what;
        UINT got = 0;
        for (UINT i = 0; i < c.bytes; ++i) got |= static_cast<UINT>(pixel[i]) << (8 * i);
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_EQ(pixel[c.bytes], 0xEE) << c.what << ": the byte after the pixel was touched";
    }
}

TEST(RowConverter, NegativePitchWritesRowsUpwards) {
    BYTE buffer[8] = {};
    // The target starts at row 0, in the upper half of the buffer. Row 1 is then at 4 + 1 * -4 =
    // 0, the buffer's first byte.
    DecodeTarget t = MaskedTarget(buffer + 4, -4, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    ASSERT_EQ(ValidateDecodeTargets(&t, 1, TargetDecoder::Png), 0u);
    const BYTE gray[1] = {0x40};
    RowConverterTable[ROW_GRAY][4](&t, gray, 1, 1, nullptr);
    EXPECT_EQ(ReadLE32(buffer), 0xFF404040u);
    // Row 0 was not asked for and stays zero.
    EXPECT_EQ(ReadLE32(buffer + 4), 0u);
}

TEST(RowConverter, IndexCopyAndUnsupportedCombinations) {
    BYTE out[4] = {};
    DecodeTarget t = MaskedTarget(out, 4, 1, 0, 0, 0, 0);
    t.format = TARGET_INDEX8;
    ASSERT_EQ(ValidateDecodeTargets(&t, 1, TargetDecoder::Png), 0u);
    EXPECT_EQ(t.converter, 5u);
    const BYTE indices[3] = {7, 8, 9};
    // Indices are copied as they are, without being looked up, so no palette is needed.
    EXPECT_EQ(RowConverterTable[ROW_INDEX][5](&t, indices, 0, 3, nullptr), 0u);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[2], 9);
    // Colours cannot become indices: the same column refuses an RGB source with an error code.
    EXPECT_EQ(RowConverterTable[ROW_RGB][5](&t, indices, 0, 1, nullptr),
              static_cast<UINT>(IMG_CONVERTER_UNSUPPORTED));
}

// Each row spoils or changes one thing in a target that is otherwise accepted. A wrong structure
// size has its own code, 22, the other refusals share 5, and the last two rows are formats that
// must be let through with 0.
TEST(ValidateDecodeTargets, Refusals) {
    BYTE px[4];
    struct Case {
        const char* what;
        void (*edit)(DecodeTarget&);
        TargetDecoder decoder;
        UINT expected;
    } cases[] = {
        {"size 61", [](DecodeTarget& t) { t.size = 61; }, TargetDecoder::Png, 22},
        {"no pixels", [](DecodeTarget& t) { t.bits = nullptr; }, TargetDecoder::Png, 5},
        {"pitch 0", [](DecodeTarget& t) { t.pitch = 0; }, TargetDecoder::Png, 5},
        {"5 bytes a pixel", [](DecodeTarget& t) { t.bytesPerPixel = 5; }, TargetDecoder::Png, 5},
        {"format 12", [](DecodeTarget& t) { t.format = 12; }, TargetDecoder::Png, 5},
        {"Index8 of 2 bytes",
         [](DecodeTarget& t) { t.format = TARGET_INDEX8, t.bytesPerPixel = 2; }, TargetDecoder::Png,
         5},
        {"palette for JPEG", [](DecodeTarget& t) { t.format = TARGET_PALETTE; },
         TargetDecoder::Jpeg, 5},
        {"Index8 for JPEG", [](DecodeTarget& t) { t.format = TARGET_INDEX8, t.bytesPerPixel = 1; },
         TargetDecoder::Jpeg, 5},
        {"skip for JPEG", [](DecodeTarget& t) { t.format = TARGET_SKIP; }, TargetDecoder::Jpeg, 0},
        {"reserved 9 for PNG", [](DecodeTarget& t) { t.format = TARGET_RESERVED9; },
         TargetDecoder::Png, 0},
    };
    for (const Case& c : cases) {
        // A fresh target for each case, so that one edit cannot hide behind another.
        DecodeTarget t = imagetest::A8R8G8B8(px, 4);
        c.edit(t);
        EXPECT_EQ(ValidateDecodeTargets(&t, 1, c.decoder), c.expected) << c.what;
    }
}

}  // namespace
