/*
 * Checks how the program's Windows paths, which are CP932 bytes with drive letters and
 * backslashes, turn into Linux paths and back. Tests that need files write them with a fixed
 * spelling into a temporary folder, hand MapPath a Windows path spelled differently, and expect
 * the spelling found on disk. ToProgramName and ToProgramPath cover the way back, including names
 * that CP932 cannot hold.
 */
#include <gtest/gtest.h>

#include "kernel_temp_dir.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/path_map.h"

namespace {

using kqtest::KernelTempDir;

TEST(PathMap, FindsEachComponentIgnoringCase) {
    KernelTempDir dir;
    dir.Write("data/cdfiles/scene01.cd3", "x");
    dir.Write("Save/Slot.DAT", "x");
    struct Case {
        std::string win;
        std::string onDisk;
    } cases[] = {
        {"Data\\CDFiles\\Scene01.CD3", "data/cdfiles/scene01.cd3"},
        {"DATA/cdFiles\\SCENE01.cd3", "data/cdfiles/scene01.cd3"},
        {"save\\slot.dat", "Save/Slot.DAT"},
        // A new name in an existing folder keeps its spelling; the folder takes the disk's.
        {"SAVE\\New.dat", "Save/New.dat"},
        // Below a missing folder nothing is looked up.
        {"Missing\\Data\\x", "Missing/Data/x"},
        {"data\\\\cdfiles\\", "data/cdfiles/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::MapPath(dir.Win(c.win)), dir.Linux(c.onDisk)) << c.win;
    }
}

TEST(PathMap, DrivePrefixAndDriveLessAbsolutePaths) {
    KernelTempDir dir;
    dir.Write("Title.4ag", "x");
    std::string win = dir.Win("title.4AG");
    ASSERT_EQ(win.substr(0, 3), "C:\\");
    EXPECT_EQ(platform::MapPath(win), dir.Linux("Title.4ag"));
    EXPECT_EQ(platform::MapPath(win.substr(2)), dir.Linux("Title.4ag"));  // without the drive
    // The drive letter is dropped rather than looked up, so d: reaches the same file as C:.
    EXPECT_EQ(platform::MapPath("d:" + win.substr(2)), dir.Linux("Title.4ag"));
    EXPECT_EQ(platform::MapPath("c:\\"), "/");
    // Without a backslash behind it a drive means the current folder, not the root.
    EXPECT_EQ(platform::MapPath("C:"), ".");
    EXPECT_EQ(platform::MapPath(""), "");
    EXPECT_EQ(platform::MapPath("rel\\x.txt"), "rel/x.txt");
}

TEST(PathMap, DecodesCodePage932BeforeSplitting) {
    KernelTempDir dir;
    // "表示" on disk in UTF-8; in CP932 "表" is 0x95 0x5C, whose trail byte is a backslash.
    dir.Write("\xE8\xA1\xA8\xE7\xA4\xBA/a.txt", "x");
    // The second byte here is a trail byte and the fifth is a real separator. Splitting the raw
    // bytes would cut the folder name after 0x95.
    std::string win = dir.Win("\x95\x5C\x8E\xA6\\A.TXT");
    EXPECT_EQ(platform::MapPath(win), dir.Linux("\xE8\xA1\xA8\xE7\xA4\xBA/a.txt"));
    EXPECT_EQ(platform::ToProgramName("\xE8\xA1\xA8\xE7\xA4\xBA"), "\x95\x5C\x8E\xA6");
}

TEST(PathMap, NamesWithoutCodePage932FormComeBackThroughQuestionMarks) {
    KernelTempDir dir;
    // "ü" has no CP932 form; "\xFF" is not UTF-8 at all.
    dir.Write(
        "\xC3\xBC"
        "ber.txt",
        "a");
    dir.Write("bad\xFF.bin", "b");
    EXPECT_EQ(platform::ToProgramName("\xC3\xBC"
                                      "ber.txt"),
              "?ber.txt");
    EXPECT_EQ(platform::ToProgramName("bad\xFF.bin"), "bad?.bin");
    // A name the program was given with a ? in it must still open the file, and case is ignored
    // for the rest of it.
    EXPECT_EQ(platform::MapPath(dir.Win("?BER.TXT")), dir.Linux("\xC3\xBC"
                                                                "ber.txt"));
    EXPECT_EQ(platform::MapPath(dir.Win("bad?.bin")), dir.Linux("bad\xFF.bin"));
}

TEST(PathMap, ExactSpellingWinsThenByteOrder) {
    KernelTempDir dir;
    dir.Write("abc", "1");
    dir.Write("ABC", "2");
    EXPECT_EQ(platform::MapPath(dir.Win("abc")), dir.Linux("abc"));
    EXPECT_EQ(platform::MapPath(dir.Win("ABC")), dir.Linux("ABC"));
    // Neither file matches exactly, so byte order decides: 'A' is 0x41 and sorts before 'a', 0x61.
    EXPECT_EQ(platform::MapPath(dir.Win("Abc")), dir.Linux("ABC"));
}

TEST(PathMap, LinuxPathsInProgramForm) {
    EXPECT_EQ(platform::ToProgramPath("/home/u/x.txt"), "C:\\home\\u\\x.txt");
    EXPECT_EQ(platform::ToProgramPath("rel/dir/"), "rel\\dir\\");
    // The root has to keep its backslash, because C: alone maps to the current folder.
    EXPECT_EQ(platform::ToProgramPath("/"), "C:\\");
}

}  // namespace
