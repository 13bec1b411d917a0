/*
 * Checks the grid cursor moves, the skip flag, the tray toggles, the debug trace, the disc search
 * and the file version reader, each against fixed values. The grid and version tests run from
 * tables. The flags and the trace are state outside the tests, so the flag test sets or clears
 * each one before it reads it back.
 */
#include "core/system_info.h"

#include <gtest/gtest.h>

#include "platform/kernel/debug_output.h"
#include "platform/kernel/path_map.h"
#include "support/test_folder.h"

namespace {

TEST(SystemInfo, GridMoves) {
    struct Case {
        DWORD (*move)(DWORD, DWORD, DWORD, DWORD, bool*);
        DWORD from;
        DWORD to;
        bool wrapped;
    } cases[] = {
        // 7 items in rows of 3: the last row holds index 6 only.
        {GridMoveDown, 4, 1, true},  // column 1 is missing from the last row
        {GridMoveDown, 3, 6, false},  {GridMoveDown, 6, 0, true},
        {GridMoveUp, 1, 4, true},     {GridMoveUp, 0, 6, true},
        {GridMoveUp, 6, 3, false},    {GridMoveRight, 6, 6, true},  // a last row of one item
        {GridMoveRight, 4, 5, false}, {GridMoveRight, 5, 3, true},
        {GridMoveLeft, 3, 5, true},   {GridMoveLeft, 5, 4, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so a move that leaves the flag unwritten
        // fails the check.
        bool wrapped = !c.wrapped;
        EXPECT_EQ(c.move(7, 3, 0, c.from, &wrapped), c.to) << c.from;
        EXPECT_EQ(wrapped, c.wrapped) << c.from;
    }
    EXPECT_EQ(GridMoveDown(0, 3, 0, 0, nullptr), 0u);  // no items: nothing to move to
    // With rows of zero items the start index 2 comes back unchanged.
    EXPECT_EQ(GridMoveLeft(5, 0, 0, 2, nullptr), 2u);
}

TEST(SystemInfo, FlagsAndDiscs) {
    EXPECT_EQ(SetSkipFlag(1), 1);
    EXPECT_EQ(GetSkipFlag(), 1);
    SetSkipFlag(0);
    // Both toggles are raised first, so the zeros read below can only come from the clear.
    SetTrayModeToggle(0, 1);
    SetTrayModeToggle(1, 1);
    ClearTrayModeToggles();
    EXPECT_EQ(GetTrayModeToggle(0), 0);
    EXPECT_EQ(GetTrayModeToggle(1), 0);
    platform::TraceClear();
    DebugPrintLine(0, "line");
    EXPECT_EQ(platform::TraceText(), "line\n");
    char root[4] = "Q:\\";
    EXPECT_FALSE(FindDiscDrive(root, "VOICE"));
    EXPECT_STREQ(root, "Q:\\");
}

TEST(SystemInfo, FileVersionNumbers) {
    TestFolder dir;
    // Each of the four numbers fills one byte, so 1, 1, 0, 0 gives 0x01010000. 300 does not fit in
    // a byte, and three numbers are too few, so both give VERSION_UNKNOWN.
    struct Case {
        const char* record;
        DWORD expected;
    } cases[] = {
        {"FileVersion=1, 1, 0, 0\n", 0x01010000},
        {"FileVersion=1, 2, 300, 4\n", VERSION_UNKNOWN},
        {"FileVersion=1, 2, 3\n", VERSION_UNKNOWN},
        {nullptr, VERSION_UNKNOWN},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string file = dir / ("lib" + std::to_string(n++) + ".so");
        TestFolder::WriteText(file, "not an ELF file");
        // The record sits beside the library under the same name plus ".version". The null case
        // writes no such file.
        if (c.record != nullptr) TestFolder::WriteText(file + ".version", c.record);
        EXPECT_EQ(GetFileVersionNumber(platform::ToProgramPath(file).c_str()), c.expected)
            << (c.record ? c.record : "no record");
    }
    EXPECT_EQ(GetFileVersionNumber(nullptr), VERSION_UNKNOWN);
}

}  // namespace
