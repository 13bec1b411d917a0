// Alpha planes: pitches of both orientations, the refused sizes and alignments (the previous plane
// kept), what Clear and Fill touch; the surface data item's description.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/alpha_surface.h"
#include "support/report_recorder.h"

namespace {

TEST(AlphaSurface, PitchesAndFirstLines) {
    // The pitch is the width rounded up to the alignment: 10 at 4 gives 12, at 16 gives 16, while
    // 0 and 1 both leave 10. Bottom-up planes have a negative pitch and begin at the last row in
    // memory, so with three rows of 12 the first line sits at 2 * 12 = 24.
    struct Case {
        UINT width, height, alignment;
        bool bottomUp;
        INT pitch;
        size_t firstLineOffset;
    } cases[] = {
        {10, 3, 4, false, 12, 0}, {10, 3, 4, true, -12, 24},  {10, 3, 0, false, 10, 0},
        {10, 3, 1, false, 10, 0}, {10, 3, 16, true, -16, 32}, {1, 1, 8, true, -8, 0},
    };
    for (const Case& c : cases) {
        CAlphaSurface plane;
        ASSERT_TRUE(plane.Create(c.width, c.height, c.alignment, c.bottomUp)) << c.alignment;
        EXPECT_EQ(plane.GetPitch(), c.pitch);
        EXPECT_EQ(plane.GetFirstLine(), plane.GetBits() + c.firstLineOffset);
        EXPECT_EQ(plane.GetWidth(), c.width);
        EXPECT_EQ(plane.GetHeight(), c.height);
    }
}

TEST(AlphaSurface, RefusedCreationsKeepThePreviousPlane) {
    CAlphaSurface plane;
    ASSERT_TRUE(plane.Create(10, 3, 4, false));
    BYTE* bits = plane.GetBits();
    // 6 is not a power of two, 0x40000000 * 4 is 2^32 and overflows 32 bits, and a pitch of
    // 0x80000000 does not fit a positive INT.
    struct Case {
        UINT width, height, alignment;
    } cases[] = {{10, 3, 6}, {0, 3, 4}, {10, 0, 4}, {0x40000000, 4, 4}, {0x80000000u, 1, 1}};
    for (const Case& c : cases) {
        // A fresh recorder per case, so an error reported by an earlier one cannot satisfy the
        // check.
        ReportRecorder reports;
        EXPECT_FALSE(plane.Create(c.width, c.height, c.alignment, false)) << c.width;
        EXPECT_TRUE(reports.Contains("error")) << c.width;
        EXPECT_EQ(plane.GetBits(), bits);
        EXPECT_EQ(plane.GetPitch(), 12);
    }
    plane.Free();
    EXPECT_TRUE(plane.IsEmpty());
    EXPECT_EQ(plane.GetPitch(), 0);
    EXPECT_FALSE(plane.Clear());
    EXPECT_FALSE(plane.Fill(7));
}

TEST(AlphaSurface, ClearTakesThePaddingFillOnlyTheWidth) {
    for (bool bottomUp : {false, true}) {
        CAlphaSurface plane;
        ASSERT_TRUE(plane.Create(10, 3, 4, bottomUp));
        // 36 bytes are three rows of 12, so the two padding bytes of each row are dirtied too;
        // GetBits is the lowest address in both orientations.
        std::memset(plane.GetBits(), 0xAB, 36);
        ASSERT_TRUE(plane.Clear());
        for (int i = 0; i < 36; ++i) EXPECT_EQ(plane.GetBits()[i], 0);
        ASSERT_TRUE(plane.Fill(0x5A));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 12; ++x)
                EXPECT_EQ(plane.GetBits()[y * 12 + x], x < 10 ? 0x5A : 0) << x;
    }
}

TEST(DataSurfaceItem, DescribesWithoutASurfaceAndRefusesANullBuffer) {
    CDataSSurface item;
    char text[64];
    ASSERT_TRUE(item.Describe(text, sizeof text));
    EXPECT_STREQ(text, "w=0, h=0, mozaic=?");
    // The size counts the terminator: 6 leaves room for five characters, and cutting the text
    // still counts as success.
    ASSERT_TRUE(item.Describe(text, 6));
    EXPECT_STREQ(text, "w=0, ");
    EXPECT_EQ(item.GetDataSize(), 0u);
    ReportRecorder reports;
    EXPECT_FALSE(item.Describe(nullptr, 10));
    EXPECT_TRUE(reports.Contains("error"));
}

}  // namespace
