/*
 * Loads mosaic shape lists from Moz0 bytes built by kqtools, and checks how shapes are added,
 * copied and merged between CEsMosaicArea lists. Loading replaces the previous contents, and a
 * refused load leaves the list empty. A CEsMosaicArea needs Create first, which fixes its capacity
 * and image size; Add then filters by position, merging copies circles across with an optional
 * transform and clip, and Clear gives the nodes back to the pool for the next merge.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "formats/gaf4_writer.h"
#include "image/mosaic_area.h"

namespace {

TEST(Moz0, RecordsAndTheirRefusals) {
    const std::vector<MosaicShape> two = {{kMosaicCircle, 10, 20, 5, 6, 0.f},
                                          {kMosaicRect, 1, 2, 3, 4, 0.f}};
    CMosaicArea list;
    ASSERT_EQ(list.LoadFromMemory(kqtools::BuildMoz0(two).data(),
                                  static_cast<UINT>(kqtools::BuildMoz0(two).size())),
              0u);
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.Get(1).kind, kMosaicRect);
    EXPECT_EQ(list.Get(0).data[3], 6);

    const std::vector<BYTE> none = kqtools::BuildMoz0({});
    EXPECT_EQ(list.LoadFromMemory(none.data(), static_cast<UINT>(none.size())), 0u);
    EXPECT_EQ(list.GetCount(), 0u);

    struct Case {
        const char* what;
        std::vector<MosaicShape> shapes;
        kqtools::Moz0Options options;
        UINT code;
    } cases[] = {
        {"1025 shapes", two, {1025, std::nullopt, false, false}, 6},
        {"kind 2", two, {std::nullopt, BYTE{2}, false, false}, 6},
        {"header CRC", two, {std::nullopt, std::nullopt, true, false}, 6},
        {"block CRC", two, {std::nullopt, std::nullopt, false, true}, 6},
        {"rect of width 0", {{kMosaicRect, 1, 2, 0, 4, 0.f}}, {}, 6},
    };
    for (const Case& c : cases) {
        // Two good shapes are loaded first, so an empty list afterwards is the work of the refused
        // load.
        ASSERT_EQ(list.LoadFromMemory(kqtools::BuildMoz0(two).data(), 200), 0u);
        const std::vector<BYTE> bytes = kqtools::BuildMoz0(c.shapes, c.options);
        EXPECT_EQ(list.LoadFromMemory(bytes.data(), static_cast<UINT>(bytes.size())), c.code)
            << c.what;
        EXPECT_EQ(list.GetCount(), 0u) << c.what << ": the list is left empty";
    }
    std::vector<BYTE> cut = kqtools::BuildMoz0(two);
    cut.resize(cut.size() - 1);
    // Missing bytes answer 7, apart from the 6 for bad contents.
    EXPECT_EQ(list.LoadFromMemory(cut.data(), static_cast<UINT>(cut.size())), 7u);
    EXPECT_EQ(list.LoadFromMemory(nullptr, 4), 3u);
}

TEST(EsMosaicArea, AddCopyAndMerge) {
    CEsMosaicArea area;
    const MosaicShape left{kMosaicCircle, -20, 10, 5, 5, 0.f};
    EXPECT_EQ(area.Add(&left), 11u) << "no list yet";
    ASSERT_EQ(area.Create(2, 100, 50), 0u);
    EXPECT_EQ(area.Create(2, -1, 50), 3u);
    // Created again after the refused call, so the adds below start from a 100 x 50 list.
    ASSERT_EQ(area.Create(2, 100, 50), 0u);
    // A shape outside the image is dropped with result 0, so only the count tells it from one that
    // was added.
    EXPECT_EQ(area.Add(&left), 0u);
    EXPECT_EQ(area.GetCount(), 0u) << "wholly left of the image";
    const MosaicShape edge{kMosaicRect, 100, 0, 5, 5, 0.f};
    EXPECT_EQ(area.Add(&edge), 0u);
    EXPECT_EQ(area.GetCount(), 1u) << "left = width is kept";
    EXPECT_EQ(area.CopyFrom(&area, nullptr), 3u);
    EXPECT_EQ(area.GetCount(), 1u);

    CEsMosaicArea dst;
    dst.Create(4, 1000, 1000);
    EXPECT_TRUE(MergeMosaicAreas(&dst, &area, nullptr, 0, 0));
    EXPECT_EQ(dst.GetCount(), 0u) << "rects are not merged";

    CEsMosaicArea src;
    src.Create(4, 1000, 1000);
    const MosaicShape circle{kMosaicCircle, 10, 0, 4, 2, 0.25f};
    src.Add(&circle);
    const float halfPi = static_cast<float>(M_PI / 2);
    // The circle's (10, 0) turns by a quarter to (0, 10) and then moves by (100, 100), giving
    // (100, 110); the turn is also added to the shape's own angle.
    ASSERT_TRUE(MergeMosaicAreasTransformed(&dst, &src, nullptr, 100, 100, 0, 0, 1, 1, halfPi));
    ASSERT_EQ(dst.GetCount(), 1u);
    // This refers into a node of dst, so it must not be used after the Clear below.
    const MosaicShape& moved = dst.First()->shape;
    EXPECT_EQ(moved.a, 100);
    EXPECT_EQ(moved.b, 110);
    EXPECT_FLOAT_EQ(moved.angle, 0.25f + halfPi);
    dst.Clear();
    // The position takes the first factor, 10 * 2 = 20, while both sizes take the 3: 4 becomes 12
    // and 2 becomes 6.
    ASSERT_TRUE(MergeMosaicAreasTransformed(&dst, &src, nullptr, 0, 0, 0, 0, 2, 3, 0));
    EXPECT_EQ(dst.First()->shape.c, 12);
    EXPECT_EQ(dst.First()->shape.d, 6);
    EXPECT_EQ(dst.First()->shape.a, 20);
    dst.Clear();
    const RECT clip{200, 200, 300, 300};
    // Clipping a shape away is no failure: the merge returns true with nothing added.
    ASSERT_TRUE(MergeMosaicAreas(&dst, &src, &clip, 0, 0));
    EXPECT_EQ(dst.GetCount(), 0u) << "outside the clip";
    EXPECT_EQ(dst.GetPoolCount(), 4u) << "cleared nodes went back to the pool";
}

}  // namespace
