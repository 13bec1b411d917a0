// The roll table's lookups and the image slots of a roll.
#include <gtest/gtest.h>

#include "../support/report_recorder.h"
#include "games/staffroll/staff_resources.h"

namespace {

// The table is global to the program. Resetting it in a destructor also covers a test that a
// failed ASSERT leaves early, so that no later test sees pointers to dead local records.
struct TableGuard {
    ~TableGuard() { SetStaffRollTableForTest(nullptr, 0, 0, 0, 0); }
};

TEST(StaffRollTable, RollNumbersOutsideTheTableAreRefusedAndKeepTheirValue) {
    TableGuard guard;
    ReportRecorder log;
    const StaffRollDef def{};
    const StaffRollRecord records[2] = {{0, 3, {-1, -1, -1, -1}, &def},
                                        {10, 12, {20, 21, -1, -1}, &def}};
    SetStaffRollTableForTest(records, 2, 40, 44, 30);
    // Two records make 1 and 2 the valid numbers; these are zero, one past the end and the largest
    // DWORD.
    for (DWORD number : {0u, 3u, 0xFFFFFFFFu}) {
        DWORD n = number;
        StaffRollParams p;
        EXPECT_EQ(GetStaffRollParams(&n, &p), E_INVALIDARG) << number;
        EXPECT_EQ(n, number);
    }
    DWORD n = 2;
    StaffRollParams p;
    ASSERT_EQ(GetStaffRollParams(&n, &p), S_OK);
    // Success rewrites the one-based roll number as a zero-based index, the form GetStaffRollDef
    // takes below: 1 finds the second record, 2 is past the end.
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(p.firstImage, 10);
    EXPECT_EQ(p.lastImage, 12);
    EXPECT_EQ(p.extraImages[1], 21);
    EXPECT_EQ(p.roll, &def);
    EXPECT_EQ(p.firstSharedImage, 40);
    EXPECT_EQ(p.lastSharedImage, 44);
    // Both ranges include their last image, so they hold 2 + 1 and 4 + 1 images; with the four
    // extras that makes 12.
    EXPECT_EQ(StaffRollImageCount(p), 2u + 4u + 6u);
    EXPECT_EQ(GetStaffRollDef(1), &def);
    EXPECT_EQ(GetStaffRollDef(2), nullptr);
    EXPECT_TRUE(log.Contains("error"));
}

TEST(StaffRollTable, TheShippedTableIsEmpty) {
    ASSERT_EQ(StaffResourcesInit(), 0);
    DWORD n = 1;
    StaffRollParams p;
    EXPECT_EQ(GetStaffRollParams(&n, &p), E_INVALIDARG);
    StaffResourcesExit();
}

TEST(StaffRollSlots, ImageNumbersMapToRangeSharedExtraOrTheInvalidSlot) {
    TableGuard guard;
    StaffRollParams p;
    p.firstImage = 10;
    p.lastImage = 12;  // r1 = 2
    p.firstSharedImage = 40;
    p.lastSharedImage = 44;  // r2 = 4
    struct Case {
        DWORD g;
        const char* what;
        // Worked out while the cases array is being built, so the table must already carry this
        // round's G.
        DWORD slot;
        DWORD expected;
    };
    auto image = [&](LONG n) { return MapStaffImage(p, n); };
    auto layer = [&](LONG n) { return StaffLayerSlot(p, n); };
    // Two values of G show that the invalid slot, G + 1, and the layer numbers of the extras move
    // with it, while the image slots stay: extra 0 is layer 2 for G 0 and layer 32 for G 30, but
    // slot 8 both times.
    for (DWORD g : {0u, 30u}) {
        SetStaffRollTableForTest(nullptr, 0, 40, 44, g);
        const Case cases[] = {
            {g, "first of range 1", image(10), 0},
            {g, "last of range 1", image(12), 2},
            {g, "first shared", image(40), 3},
            {g, "last shared", image(44), 7},
            {g, "below range 1", image(9), g + 1},
            {g, "between the ranges", image(13), g + 1},
            {g, "above shared", image(45), g + 1},
            {g, "extra 0", StaffExtraSlot(p, 0), 8},
            {g, "extra 3", StaffExtraSlot(p, 3), 11},
            {g, "layer -1", layer(-1), 0},
            {g, "layer -3", layer(-3), 2},
            {g, "layer -4 past range 1", layer(-4), g + 1},
            {g, "layer 0", layer(0), g + 1},
            {g, "layer G + 1", layer(static_cast<LONG>(g) + 1), g + 1},
            {g, "layer G + 2", layer(static_cast<LONG>(g) + 2), 8},
            {g, "layer G + 5", layer(static_cast<LONG>(g) + 5), 11},
        };
        for (const Case& c : cases) EXPECT_EQ(c.slot, c.expected) << "G " << c.g << ": " << c.what;
    }
    EXPECT_EQ(StaffRollImageCount(p), 12u);
    // No extra image was set in p, so this is the default, -1 for none.
    EXPECT_EQ(GetExtraImage(p, 0), -1);
}

}  // namespace
