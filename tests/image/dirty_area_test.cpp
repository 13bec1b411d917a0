/*
 * Adds rectangles to CDirtyArea objects and compares the whole flag, the bounds and the rectangle
 * list with what is expected. The table test runs each row on a fresh area and covers joining,
 * clipping and the rectangle limit. The other tests cover refused sizes, the work list that areas
 * share, and a node allocation that fails midway. The allocation gate is static, so the test that
 * sets it has to clear it again.
 */
#include <gtest/gtest.h>

#include <vector>

#include "image/dirty_area.h"

namespace {

bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// GetRects fills the caller's buffer and returns the count, which then trims the vector; 256
// entries must be enough for the areas tested here.
std::vector<RECT> Rects(const CDirtyArea& area) {
    std::vector<RECT> out(256);
    out.resize(CDirtyArea::GetRects(out.data(), &area));
    return out;
}

struct Expect {
    bool whole;
    // Measured from the origin, not from the first rectangle: a single add of {100, 100, 110, 110}
    // is expected to give {0, 0, 110, 110}.
    RECT bounds;
    // Empty for a whole area, which shows its extent through the bounds alone.
    std::vector<RECT> rects;
};

void Check(const CDirtyArea& area, const Expect& e, const char* what) {
    EXPECT_EQ(area.IsWhole(), e.whole) << what;
    EXPECT_TRUE(*area.GetBounds() == e.bounds) << what;
    const std::vector<RECT> got = Rects(area);
    // Fatal because the loop below indexes both lists by got's size; it leaves only Check, and the
    // calling test goes on.
    ASSERT_EQ(got.size(), e.rects.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == e.rects[i]) << what << " #" << i;
}

// In the overlap row the two rectangles are cut into bands wherever an edge starts or ends: y 0 to
// 5 holds x 0 to 10, y 5 to 10 holds the union 0 to 20, and y 10 to 20 holds 5 to 20.
TEST(DirtyArea, Cases) {
    struct Case {
        const char* what;
        // Going over this limit makes the area whole; 0 acts like 1, since the first rectangle is
        // still kept.
        UINT maxRects;
        SIZE size;
        std::vector<RECT> adds;  // a rect with left = -999 stands for "no rectangle"
        Expect expect;
    } cases[] = {
        {"one rectangle",
         64,
         {1024, 576},
         {{100, 100, 110, 110}},
         {false, {0, 0, 110, 110}, {{100, 100, 110, 110}}}},
        {"overlap splits into bands",
         64,
         {1024, 576},
         {{0, 0, 10, 10}, {5, 5, 20, 20}},
         {false, {0, 0, 20, 20}, {{0, 0, 10, 5}, {0, 5, 20, 10}, {5, 10, 20, 20}}}},
        {"touching rows join",
         64,
         {1024, 576},
         {{0, 0, 10, 10}, {5, 5, 20, 20}, {30, 0, 40, 10}, {10, 0, 30, 10}},
         {false, {0, 0, 40, 20}, {{0, 0, 40, 10}, {5, 10, 20, 20}}}},
        {"vertical neighbours are compacted",
         64,
         {1024, 576},
         {{0, 0, 10, 10}, {0, 10, 10, 20}},
         {false, {0, 0, 10, 20}, {{0, 0, 10, 20}}}},
        {"contained adds nothing",
         64,
         {1024, 576},
         {{0, 0, 50, 50}, {10, 10, 20, 20}},
         {false, {0, 0, 50, 50}, {{0, 0, 50, 50}}}},
        {"covering an earlier one replaces it",
         64,
         {1024, 576},
         {{10, 10, 20, 20}, {0, 0, 50, 50}},
         {false, {0, 0, 50, 50}, {{0, 0, 50, 50}}}},
        {"covering makes it whole", 64, {100, 50}, {{0, 0, 100, 50}}, {true, {0, 0, 100, 50}, {}}},
        {"covering after clipping",
         64,
         {100, 50},
         {{-5, -5, 200, 60}},
         {true, {0, 0, 100, 50}, {}}},
        {"outside changes nothing",
         64,
         {100, 50},
         {{200, 0, 300, 10}, {5, 5, 5, 10}},
         {false, {0, 0, 0, 0}, {}}},
        {"no rectangle is the whole area",
         64,
         {100, 50},
         {{-999, 0, 0, 0}},
         {true, {0, 0, 100, 50}, {}}},
        {"max 2: a second separate one",
         2,
         {100, 50},
         {{0, 0, 5, 5}, {50, 40, 60, 45}},
         {true, {0, 0, 100, 50}, {}}},
        {"max 1: the first is kept",
         1,
         {100, 50},
         {{0, 0, 5, 5}},
         {false, {0, 0, 5, 5}, {{0, 0, 5, 5}}}},
        {"max 1: a second separate one",
         1,
         {100, 50},
         {{0, 0, 5, 5}, {50, 40, 60, 45}},
         {true, {0, 0, 100, 50}, {}}},
        {"max 0: the first is kept",
         0,
         {100, 50},
         {{0, 0, 5, 5}},
         {false, {0, 0, 5, 5}, {{0, 0, 5, 5}}}},
        {"max 0: a second separate one",
         0,
         {100, 50},
         {{0, 0, 5, 5}, {50, 40, 60, 45}},
         {true, {0, 0, 100, 50}, {}}},
    };
    for (const Case& c : cases) {
        CDirtyArea area;
        ASSERT_TRUE(area.Create(c.maxRects, 64)) << c.what;
        ASSERT_TRUE(area.SetSize(&c.size));
        EXPECT_TRUE(area.IsWhole()) << c.what << ": a freshly sized area is whole";
        EXPECT_EQ(Rects(area).size(), 0u);
        // A whole area would hide the effect of the adds, so it is emptied first.
        area.Clear();
        for (const RECT& r : c.adds)
            EXPECT_TRUE(area.AddRect(r.left == -999 ? nullptr : &r)) << c.what;
        Check(area, c.expect, c.what);
    }
}

TEST(DirtyArea, SizeRefusalAndWorkListLifetime) {
    CDirtyArea area;
    ASSERT_TRUE(area.Create(8, 8));
    const SIZE bad{-1, 10};
    EXPECT_FALSE(area.SetSize(&bad));
    EXPECT_FALSE(area.SetSize(nullptr));
    EXPECT_GE(CDirtyArea::SharedWorkNodes(), 8u);
    {
        CDirtyArea other;
        ASSERT_TRUE(other.Create(4, 16));
        EXPECT_GE(CDirtyArea::SharedWorkNodes(), 16u);
    }
    // The inner area is destroyed at the end of its block, which leaves this one as the last
    // holder.
    area.Release();
    EXPECT_EQ(CDirtyArea::SharedWorkNodes(), 0u) << "the last holder frees the shared list";
    ASSERT_TRUE(area.Create(8, 8));
    EXPECT_GE(CDirtyArea::SharedWorkNodes(), 8u);
}

bool Refuse() {
    return false;
}

TEST(DirtyArea, NoNodeHalfwayMakesTheAreaWhole) {
    CDirtyArea area;
    ASSERT_TRUE(area.Create(1, 1));
    const SIZE size{100, 100};
    area.SetSize(&size);
    area.Clear();
    const RECT a{0, 0, 10, 10}, b{5, 5, 20, 20};
    ASSERT_TRUE(area.AddRect(&a));
    // Set only after the first add, so that the first rectangle gets its node and the second is
    // refused.
    CDirtyArea::SetAllocationGate(Refuse);
    // Running out of nodes is not reported as a failure: the add succeeds and the area falls back
    // to whole. The check is non-fatal, so the gate is cleared below even when it fails.
    EXPECT_TRUE(area.AddRect(&b));
    CDirtyArea::SetAllocationGate(nullptr);
    Check(area, {true, {0, 0, 100, 100}, {}}, "allocation failure");
}

}  // namespace
