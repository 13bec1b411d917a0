// Discs filled into mask planes: the half-width table, the rows and spans written, clipping to
// the area, and the separate buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/ellipse_mask.h"
#include "graphics/alpha_surface.h"

namespace {

// The mask as text rows, '#' for value 255, '.' otherwise.
std::vector<std::string> Rows(const CAlphaSurface& s) {
    std::vector<std::string> rows;
    for (UINT y = 0; y < s.GetHeight(); ++y) {
        std::string row;
        const BYTE* line = s.GetFirstLine() + static_cast<std::ptrdiff_t>(y) * s.GetPitch();
        for (UINT x = 0; x < s.GetWidth(); ++x) row += line[x] == 255 ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

TEST(EllipseMask, HalfWidthsFollowTheMidpointCircle) {
    struct Case {
        DWORD r;
        std::vector<INT> want;
    } const cases[] = {
        {1, {1, 0}},
        {3, {3, 3, 2, 1}},
        {5, {5, 5, 5, 4, 3, 2}},
        {0, {0}},
    };
    for (const Case& c : cases) {
        std::vector<INT> hw(c.r + 1, 0);
        CircleHalfWidths(c.r, hw.data());
        EXPECT_EQ(hw, c.want) << c.r;
    }
}

TEST(EllipseMask, DiscsClippedToTheArea) {
    struct Case {
        const char* what;
        bool bottomUp;
        RECT area;  // left < 0: the whole mask
        INT cx, cy, radius;
        std::vector<std::string> want;
    } const cases[] = {
        {"radius 3",
         false,
         {-1, 0, 0, 0},
         4,
         4,
         3,
         {"........", "...###..", "..#####.", ".#######", ".#######", "..#####.", "...###..",
          "........"}},
        {"negative radius, bottom-up plane",
         true,
         {-1, 0, 0, 0},
         4,
         4,
         -3,
         {"........", "...###..", "..#####.", ".#######", ".#######", "..#####.", "...###..",
          "........"}},
        {"radius 1 fills nothing",
         false,
         {-1, 0, 0, 0},
         4,
         4,
         1,
         {"........", "........", "........", "........", "........", "........", "........",
          "........"}},
        {"radius 0 writes nothing",
         false,
         {-1, 0, 0, 0},
         4,
         4,
         0,
         {"........", "........", "........", "........", "........", "........", "........",
          "........"}},
        // Area (2, 2)-(6, 6): the disc around (1, 1) of the area, its spans cut at the area's
        // edges.
        {"clipped to the area",
         false,
         {2, 2, 6, 6},
         1,
         1,
         3,
         {"........", "........", "..####..", "..####..", "..####..", "..###...", "........",
          "........"}},
        // Around (-1, 3): rows 0 and 5 (half-width 1) reach only column 0, a single pixel,
        // which is not written.
        {"single-pixel spans",
         false,
         {-1, 0, 0, 0},
         -1,
         3,
         3,
         {"........", "##......", "###.....", "###.....", "##......", "........", "........",
          "........"}},
        {"rows all outside",
         false,
         {2, 2, 6, 6},
         1,
         40,
         3,
         {"........", "........", "........", "........", "........", "........", "........",
          "........"}},
    };
    for (const Case& c : cases) {
        CAlphaSurface mask;
        ASSERT_TRUE(mask.Create(8, 8, 4, c.bottomUp));
        mask.Clear();
        const RECT* area = c.area.left < 0 ? nullptr : &c.area;
        EXPECT_TRUE(
            FillCircleMask(nullptr, nullptr, &mask, area, c.cx, c.cy, c.radius, 255, nullptr))
            << c.what;
        EXPECT_EQ(Rows(mask), c.want) << c.what;
    }
}

TEST(EllipseMask, SeparateBufferTakesTheDisc) {
    CAlphaSurface mask;
    CAlphaSurface alt;
    ASSERT_TRUE(mask.Create(8, 8, 4, false));
    ASSERT_TRUE(alt.Create(4, 4, 4, false));
    mask.Clear();
    alt.Clear();
    // The area is clipped to the separate buffer too, so it always holds what is left.
    RECT out{};
    INT scratch[4];
    EXPECT_TRUE(FillCircleMask(&alt, &out, &mask, nullptr, 2, 2, 2, 255, scratch));
    EXPECT_EQ(out.right, 4);
    EXPECT_EQ(out.bottom, 4);
    EXPECT_EQ(Rows(alt), (std::vector<std::string>{".###", "####", "####", ".###"}));
    EXPECT_EQ(Rows(mask)[1], "........");  // the mask itself untouched
    EXPECT_FALSE(FillCircleMask(nullptr, nullptr, nullptr, nullptr, 0, 0, 3, 255, nullptr));
}

}  // namespace
