// The directory walker, the oscillator, the indexed record reader and the COM pointer release.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/com_pointer.h"
#include "core/dir_walker.h"
#include "core/indexed_record.h"
#include "core/oscillator.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/win_error.h"
#include "support/report_recorder.h"
#include "support/test_folder.h"

namespace {

// What a walk reported. The callback's context is a 32-bit word, so the record is global.
struct WalkLog {
    std::vector<std::string> files;  // full paths, in the order reported
    std::vector<DWORD> contexts;
    int stopAfter = -1;  // answer 0 once this many files were reported
};
// Must point at a live WalkLog before Walk() is given Collect, which uses it without a null check.
WalkLog* g_walkLog = nullptr;

// The name arrives without its folder. The folder is the first prefixLength characters of the
// walker's own path buffer, whose remainder is not part of it. With stopAfter at 2, the first file
// answers 1 (1 < 2) and the second answers 0 (2 < 2 is false), which ends the walk; a negative
// stopAfter keeps it going.
int Collect(DWORD context, const char* name, CDirWalker* walker, LONG prefixLength) {
    g_walkLog->contexts.push_back(context);
    g_walkLog->files.push_back(std::string(walker->GetPath(), prefixLength) + name);
    return g_walkLog->stopAfter < 0 ||
           static_cast<int>(g_walkLog->files.size()) < g_walkLog->stopAfter;
}

class DirWalkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The .txt, .wav and .keep files must not match "*.ogg", and "empty" is a folder the walk
        // passes through without reporting anything.
        for (const char* f : {"a.ogg", "b.txt", "Sub/c.ogg", "Sub/deeper/d.ogg", "Sub/x.wav",
                              "z/e.ogg", "empty/.keep"})
            TestFolder::WriteFile(folder / f, {1});
        g_walkLog = &log;
    }
    void TearDown() override { g_walkLog = nullptr; }
    // Strips the test folder so that expectations do not depend on where it lies. A path outside
    // it is kept whole and makes the comparison fail visibly.
    std::vector<std::string> Relative() const {
        std::vector<std::string> out;
        std::string root = folder.Program() + "\\";
        for (const std::string& f : log.files)
            out.push_back(f.compare(0, root.size(), root) == 0 ? f.substr(root.size()) : f);
        return out;
    }
    TestFolder folder;
    WalkLog log;
};

TEST_F(DirWalkerTest, ReportsFilesOfAFolderBeforeItsSubFolders) {
    CDirWalker walker;
    walker.Walk((folder.Program() + "\\*.ogg").c_str(), 77, Collect);
    // The order is depth first: the files of a folder, then each sub-folder with everything below
    // it, so "deeper" comes before "z".
    EXPECT_EQ(Relative(),
              (std::vector<std::string>{"a.ogg", "Sub\\c.ogg", "Sub\\deeper\\d.ogg", "z\\e.ogg"}));
    for (DWORD c : log.contexts) EXPECT_EQ(c, 77u);
    // The pattern is back in place after the walk.
    EXPECT_EQ(std::string(walker.GetPath()), folder.Program() + "\\*.ogg");
}

TEST_F(DirWalkerTest, ACallbackAnsweringZeroEndsTheWholeWalk) {
    log.stopAfter = 1;
    CDirWalker walker;
    walker.Walk((folder.Program() + "\\*.ogg").c_str(), 0, Collect);
    EXPECT_EQ(Relative(), std::vector<std::string>{"a.ogg"});
    // g_walkLog still points at this object, so assigning a fresh record empties it in place. The
    // same walker is then used again, which shows that a stopped walk leaves it usable.
    log = WalkLog{};
    log.stopAfter = 2;
    walker.Walk((folder.Program() + "\\*.ogg").c_str(), 0, Collect);
    EXPECT_EQ(Relative(), (std::vector<std::string>{"a.ogg", "Sub\\c.ogg"}));
}

TEST_F(DirWalkerTest, APatternWithoutFolderSearchesTheCurrentFolder) {
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(::chdir((folder / "Sub").c_str()), 0);
    CDirWalker walker;
    walker.Walk("*.ogg", 0, Collect);
    // The working folder belongs to the whole process, so it is put back before the results are
    // checked.
    ASSERT_EQ(::chdir(old), 0);
    // Compared without Relative(): a pattern with no folder gives an empty prefix, so names are
    // reported relative to the current folder.
    EXPECT_EQ(log.files, (std::vector<std::string>{"c.ogg", "deeper\\d.ogg"}));
}

TEST_F(DirWalkerTest, FoldersTooDeepForThePathAreSkippedAndTooLongPatternsNotSearched) {
    // The levels are sized from the test folder's length (any temporary folder): the second
    // level fills the search path to its last byte, with room for the pattern, and a third of
    // one character no longer fits.
    const std::string pattern = folder.Program() + "\\*.ogg";
    const std::size_t prefix = pattern.size() - std::strlen("*.ogg");
    // What is left of the buffer for both levels and their separators, once the prefix and the
    // pattern with its terminator are taken off.
    const std::size_t room = DIRWALK_PATH_SIZE - prefix - (std::strlen("*.ogg") + 1);
    // With 4 bytes, both levels still get one character each; with 3, the first would have an
    // empty name.
    ASSERT_GE(room, 4u) << "temporary folder too deep for the walker: " << folder.path();
    // For a room of 100, both names get 49 characters: 49 + 1 + 49 + 1 fills it exactly, counting
    // one separator after each.
    const std::string level1(room / 2 - 1, 'a'), level2(room - level1.size() - 2, 'b');
    ASSERT_EQ(prefix + level1.size() + 1 + level2.size() + 1 + std::strlen("*.ogg") + 1,
              static_cast<std::size_t>(DIRWALK_PATH_SIZE));
    TestFolder::WriteFile(folder / (level1 + "/one.ogg"), {1});
    TestFolder::WriteFile(folder / (level1 + "/" + level2 + "/two.ogg"), {1});
    TestFolder::WriteFile(folder / (level1 + "/" + level2 + "/c/three.ogg"), {1});
    CDirWalker walker;
    walker.Walk(pattern.c_str(), 0, Collect);
    std::vector<std::string> names;
    for (const std::string& f : log.files) names.push_back(f.substr(f.rfind('\\') + 1));
    // "three.ogg" is missing because its folder would need two more bytes, a character and a
    // separator. The walk goes on with the folders beside it, so one that does not fit ends
    // neither its parents nor its siblings.
    EXPECT_EQ(names,
              (std::vector<std::string>{"a.ogg", "one.ogg", "two.ogg", "c.ogg", "d.ogg", "e.ogg"}));

    log = WalkLog{};
    std::string tooLong = folder.Program() + "\\" + std::string(300, 'x') + "\\*.ogg";
    walker.Walk(tooLong.c_str(), 0, Collect);
    EXPECT_TRUE(log.files.empty());
}

// A folder whose search path (its pattern, or the four bytes of the "*.*" listing when the pattern
// is shorter, and the terminator) fills the buffer to its last byte is searched; one a byte longer
// is skipped. Its parents' files are reported either way.
TEST(DirWalkerDepth, AFolderIsSearchedOnlyWhileItsSearchPathFits) {
    const struct {
        const char* pattern;
        int over;  // bytes the deepest folder's search path needs beyond the buffer
        std::vector<std::string> names;
    } cases[] = {
        {"*.ogg", 0, {"one.ogg", "two.ogg", "three.ogg"}},
        {"*.ogg", 1, {"one.ogg", "two.ogg"}},
        {"*", 0, {"one.ogg", "two.ogg", "three.ogg"}},
        {"*", 1, {"one.ogg", "two.ogg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + ", " + std::to_string(c.over));
        TestFolder folder;
        const std::string pattern = folder.Program() + "\\" + c.pattern;
        const std::size_t prefix = pattern.size() - std::strlen(c.pattern);
        // "*.ogg" needs 5 + 1 = 6 bytes. "*" needs just 2, but the listing of sub-folders needs 4,
        // so the larger figure decides.
        const std::size_t search = std::max<std::size_t>(std::strlen(c.pattern) + 1, 4);
        const std::size_t room = DIRWALK_PATH_SIZE - prefix - search;
        ASSERT_GE(room, 8u) << "temporary folder too deep for the walker: " << folder.path();
        const std::string level1(room / 2 - 1, 'a');
        // The 4 stands for the folder "c" and three separators. For a room of 100, level1 has 49
        // characters and level2 has 47, which makes 100; with over at 1, level2 grows to 48 and
        // the path is one byte too long.
        const std::string level2(room - level1.size() - 4 + c.over, 'b');
        const std::string deepest = level1 + "/" + level2 + "/c";
        ASSERT_EQ(prefix + deepest.size() + 1 + search,
                  static_cast<std::size_t>(DIRWALK_PATH_SIZE + c.over));
        TestFolder::WriteFile(folder / (level1 + "/one.ogg"), {1});
        TestFolder::WriteFile(folder / (level1 + "/" + level2 + "/two.ogg"), {1});
        TestFolder::WriteFile(folder / (deepest + "/three.ogg"), {1});
        WalkLog log;
        g_walkLog = &log;
        CDirWalker walker;
        walker.Walk(pattern.c_str(), 0, Collect);
        // The record is local to this pass of the loop, so the global must not keep pointing at
        // it.
        g_walkLog = nullptr;
        std::vector<std::string> names;
        for (const std::string& f : log.files) names.push_back(f.substr(f.rfind('\\') + 1));
        EXPECT_EQ(names, c.names);
    }
}

TEST(OscillatorTest, AdvanceStepsThroughThePhasesAndShapesTheOutputs) {
    COscillator o;
    // Values are 16.16 fixed point: a speed of 0x20000 is two phases per second, so 0x8000, half a
    // second, covers exactly one phase.
    o.speed = 0x20000;
    o.count = 2;
    o.amplitudeX = 10 << 16;
    o.amplitudeY = 8 << 16;
    o.amplitudeScaleX = 0x10000;
    o.amplitudeScaleY = 0x8000;
    o.amplitudeRotation = 0x20000;
    o.Advance(0x8000);  // half a second: one whole phase
    EXPECT_EQ(o.phase, 0);
    EXPECT_EQ(o.phaseIndex, 1u);
    EXPECT_EQ(o.count, 1);
    // The targets are fractions of the amplitude: 1.0 for x and 0.75 for y. The checks at the
    // half-way point build on them.
    EXPECT_EQ(o.toX, 0x10000);
    EXPECT_EQ(o.toY, 0xC000);
    EXPECT_EQ(o.x, 0);
    o.Advance(0x2000);  // a quarter phase: rotation still negative
    EXPECT_EQ(o.phase, 0x4000);
    EXPECT_LT(o.rotation, 0);
    o.Advance(0x2000);  // half way to the target
    EXPECT_EQ(o.phase, 0x8000);
    // Amplitude times target times progress, in whole units: 10 * 1.0 * 0.5 = 5 for x, and 8 *
    // 0.75 * 0.5 = 3 for y.
    EXPECT_EQ(o.x, 5);
    EXPECT_EQ(o.y, 3);
    EXPECT_EQ(o.scaleX, 0x18000);  // falling on the odd phase: s = 0.5
    // Scales are added to 1.0: half of 0x8000 is 0x4000, which gives 0x14000.
    EXPECT_EQ(o.scaleY, 0x14000);
    EXPECT_EQ(o.rotation, 0x10000);
    // Seven phases wrap to the first target.
    for (int i = 0; i < 6; ++i) o.Advance(0x8000);
    // The index was 1, and six more phases make 7, which wraps to 0. The phase itself stays half
    // way, since each of these steps is a whole phase.
    EXPECT_EQ(o.phaseIndex, 0u);
    EXPECT_EQ(o.toX, -0x10000);
    EXPECT_EQ(o.count, 0);  // stops counting at 0
}

TEST(OscillatorTest, SwitchesToDecayOnlyWithNoCyclesLeftAndDecaysToRest) {
    struct Case {
        LONG count;
        bool decays;
    };
    // A count of 0 means the cycles are used up. Both -1 and 3 keep the oscillator running past
    // its duration.
    for (Case c : {Case{0, true}, Case{-1, false}, Case{3, false}}) {
        COscillator o;
        o.duration = 100;
        o.count = c.count;
        EXPECT_EQ(o.Update(60), 0);
        EXPECT_EQ(o.update, &COscillator::RunStep);
        EXPECT_EQ(o.Update(60), 0);
        // 60 + 60 would be 120; elapsed is held at the duration of 100.
        EXPECT_EQ(o.elapsed, 100u);
        EXPECT_EQ(o.update == &COscillator::DecayStep, c.decays) << c.count;
    }
    COscillator o;
    o.update = &COscillator::DecayStep;
    o.amplitudeX = 5;
    o.amplitudeRotation = 2;
    // Each output has its own decay: entry 0 belongs to amplitudeX and entry 4 to the rotation.
    // One Update(1000) takes the full value of 2 off each.
    o.decay[0] = 2;
    o.decay[4] = 2;
    EXPECT_EQ(o.Update(1000), 0);
    EXPECT_EQ(o.amplitudeX, 3u);
    EXPECT_EQ(o.amplitudeRotation, 0u);
    // The result stays 0 while any amplitude is left: the rotation is already at rest, but
    // amplitudeX goes from 3 to 1 here.
    EXPECT_EQ(o.Update(1000), 0);
    EXPECT_EQ(o.Update(1000), 1);  // 3 - 2 - 2 stops at 0
    EXPECT_EQ(o.amplitudeX, 0u);
}

// Builds an index of three names and data files that hold two 8-byte records each. The id selects
// both: id / 2 is the file number and id % 2 the place in it. So beta (3) is the second record of
// data01.bin, alpha (0) is in the short data00.bin, and gamma (5) points to a data02.bin that is
// not written.
class IndexedRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The name index: count, then {u32 id, name} sorted.
        std::vector<BYTE> index = {3, 0, 0, 0};
        auto add = [&](DWORD id, const char* name) {
            BYTE w[4];
            WriteLE32(w, id);
            index.insert(index.end(), w, w + 4);
            // The + 1 stores the terminator too, which is what separates a name from the next id.
            index.insert(index.end(), name, name + std::strlen(name) + 1);
        };
        add(0, "alpha");
        add(3, "beta");
        add(5, "gamma");
        TestFolder::WriteFile(folder / "movie.idx", index);
        std::vector<BYTE> data1;
        for (int i = 0; i < 16; ++i) data1.push_back(static_cast<BYTE>(0x40 + i));
        TestFolder::WriteFile(folder / "data01.bin", data1);
        TestFolder::WriteFile(folder / "data00.bin", std::vector<BYTE>(4, 0));  // too short
        folderText = folder.Program() + "\\";
    }
    // The description holds pointers, not copies, so folderText is a member and outlives it.
    RecordIndexDesc Desc(const char* item) const {
        return RecordIndexDesc{folderText.c_str(), "movie.idx", "data%02d.bin", 2, item};
    }
    TestFolder folder;
    std::string folderText;
};

TEST_F(IndexedRecordTest, FindsTheRecordInItsDataFileAndLeavesTheFileOpen) {
    HANDLE file = INVALID_HANDLE_VALUE;
    BYTE out[8] = {};
    // The index holds plain "beta": the folder and the extension of the item take no part in the
    // lookup.
    RecordIndexDesc desc = Desc("movies\\beta.mpg");
    ASSERT_EQ(ReadIndexedRecord(&file, out, &desc), S_OK);
    // beta is record 3: file 1, second record.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], 0x48 + i);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(file));
}

TEST_F(IndexedRecordTest, Failures) {
    struct Case {
        const char* item;
        HRESULT expected;
        // Tells whether the caller is left with a handle to close. A short record fails after its
        // data file was opened, so alpha returns an error and an open file together.
        bool fileOpen;
    };
    for (Case c : {Case{"delta.mpg", E_NOT_FOUND, false},
                   Case{"gamma.mpg", E_FILE_NOT_FOUND, false},  // data02.bin is missing
                   Case{"alpha.mpg", E_BAD_RECORD, true}}) {
        HANDLE file = INVALID_HANDLE_VALUE;
        BYTE out[8] = {};
        RecordIndexDesc desc = Desc(c.item);
        EXPECT_EQ(ReadIndexedRecord(&file, out, &desc), c.expected) << c.item;
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.fileOpen) << c.item;
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    HANDLE file = INVALID_HANDLE_VALUE;
    BYTE out[8];
    RecordIndexDesc desc = Desc("beta.mpg");
    desc.indexFile = "missing.idx";
    EXPECT_EQ(ReadIndexedRecord(&file, out, &desc), E_FAIL);
    desc = Desc("beta.mpg");
    // Records per file is what the id is divided by, so 0 has to be refused before the lookup gets
    // that far.
    desc.recordsPerFile = 0;
    EXPECT_EQ(ReadIndexedRecord(&file, out, &desc), E_INVALIDARG);
}

TEST_F(IndexedRecordTest, AFolderWithPercentSignsIsTakenAsItStands) {
    // The folder comes from where the game was installed; it is never read as a format.
    const std::string sub = "100%s%d%n";
    ASSERT_TRUE(std::filesystem::create_directory(folder / sub));
    // Just the two files that a lookup of beta reads are copied.
    for (const char* name : {"movie.idx", "data01.bin"})
        TestFolder::WriteFile(folder / (sub + "/" + name), TestFolder::ReadFile(folder / name));
    const std::string text = folder.Program(sub) + "\\";
    const RecordIndexDesc desc{text.c_str(), "movie.idx", "data%02d.bin", 2, "beta.mpg"};
    HANDLE file = INVALID_HANDLE_VALUE;
    BYTE out[8] = {};
    ASSERT_EQ(ReadIndexedRecord(&file, out, &desc), S_OK);
    EXPECT_EQ(out[0], 0x48);
    EXPECT_TRUE(CloseHandle(file));
}

// Counts releases and does not delete itself, so the object can live on the stack and still be
// inspected afterwards.
struct Counted {
    int refs = 1;
    int releases = 0;
    void Release() {
        ++releases;
        --refs;
    }
};

TEST(ComPointerTest, ReleasesOnceAndClearsTheHolder) {
    Counted object;
    Counted* holder = &object;
    // The holder's address is passed, not its value, so that the call can set it to null.
    ReleaseComPointer(&holder);
    EXPECT_EQ(holder, nullptr);
    // A second call on the cleared holder does nothing, which is why the count stays at 1.
    ReleaseComPointer(&holder);
    EXPECT_EQ(object.releases, 1);
}

}  // namespace
