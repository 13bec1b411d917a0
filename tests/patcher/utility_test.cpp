// The applier's building blocks: command-line words, backslash and version helpers, the worker
// thread, and the rules that keep a patch's file names under their folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "patcher/patch_paths.h"
#include "patcher/utility_app.h"
#include "patcher/worker_thread.h"
#include "patcher_fixture.h"
#include "platform/kernel/path_map.h"

using namespace patcher;
using patcher_test::TempFolder;

namespace {

// Checks the applier's helpers through tables of inputs and through real files, symbolic links, a
// pipe and a thread. For command lines, CountArguments first gives the word count and buffer
// length that SplitArguments needs, and this helper copies the words into strings before
// FreeArguments releases them. The path tests open a root folder once, then place names under its
// descriptor and look at the result, the spelling found on disk and the held folder. Copying works
// through that held folder, so the order of placing, swapping and copying is what those tests are
// about.
std::vector<std::string> Words(const std::string& line, int* countOut = nullptr) {
    int count = 0, length = 0;
    CountArguments(&count, &length, line.c_str());
    if (countOut) *countOut = count;
    char** words = SplitArguments(count, length, line.c_str());
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(words[i]);
    FreeArguments(words);
    return out;
}

}  // namespace

TEST(CommandLine, WordsAndQuotes) {
    struct Case {
        std::string line;
        std::vector<std::string> words;
    };
    const std::vector<Case> cases = {
        {"Mendrel.exe \"C:\\my patches\\a.paf\"", {"Mendrel.exe", "C:\\my patches\\a.paf"}},
        {"  prog\t a  b ", {"prog", "a", "b"}},
        {"\"C:\\Program Files\\x.exe\" \"\"", {"C:\\Program Files\\x.exe", ""}},
        // A double-byte character whose trail byte is a quote does not end the quoted word.
        {"p \"\x83\x22 x\"", {"p", "\x83\x22 x"}},
        {"p \x95\x5C", {"p", "\x95\x5C"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Words(c.line), c.words) << c.line;
    }
}

TEST(CommandLine, IllFormedLinesStayWithinTheBuffer) {
    // The counter and the splitter disagree on such lines; every word the splitter keeps fits.
    for (const std::string line : {"p \"unclosed word", "p \"a\"b c",
                                   "p a\x01"
                                   "b \"\"\"",
                                   "p \"a\"\"b\""}) {
        int count = 0;
        const std::vector<std::string> words = Words(line, &count);
        EXPECT_EQ(static_cast<int>(words.size()), count) << line;
        EXPECT_EQ(words[0], "p");
    }
    // Both start at -1, so the zero count expected below has to be written by CountArguments. With
    // no words, the splitter returns null instead of an empty array.
    int count = -1, length = -1;
    CountArguments(&count, &length, "");
    EXPECT_EQ(count, 0);
    EXPECT_EQ(SplitArguments(count, length, ""), nullptr);
}

TEST(CommandLine, OffsetsPointAtEachWordOrItsQuote) {
    // Offsets by character: ab starts at 0, the opening quote is at 3 and e is at 9. The quoted
    // word therefore reports the position of its quote, while the word itself comes back without
    // quotes.
    const char line[] = "ab \"c d\" e";
    int count = 0, length = 0;
    CountArguments(&count, &length, line);
    int* offsets = nullptr;
    char** words = SplitArgumentsWithOffsets(count, length, line, &offsets);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(offsets[0], 0);
    EXPECT_EQ(offsets[1], 3);
    EXPECT_EQ(offsets[2], 9);
    EXPECT_STREQ(words[1], "c d");
    FreeArguments(words);
}

TEST(Utilities, EndsWithBackslashStepsOverDoubleByteCharacters) {
    // The second argument is the length in bytes without the terminator: C, colon, backslash, four
    // letters and the final backslash make 8.
    EXPECT_TRUE(EndsWithBackslash("C:\\game\\", 8));
    EXPECT_FALSE(EndsWithBackslash("C:\\game", 7));
    EXPECT_FALSE(EndsWithBackslash("", 0));
    EXPECT_FALSE(EndsWithBackslash("C:\\\x95\x5C", 5));  // the trail byte of a character
    EXPECT_TRUE(EndsWithBackslash("C:\\\x95\x5C\\", 6));
}

TEST(Utilities, FileVersionValueUsesMajorMinorAndBuild) {
    TempFolder tmp;
    patcher_test::WriteFile(tmp / "game.bin", std::string("binary"));
    // The version is read from a text file beside the binary, named after it with .version added.
    patcher_test::WriteFile(tmp / "game.bin.version", std::string("FileVersion=2, 10, 300, 4\n"));
    DWORD value = 0;
    ASSERT_TRUE(GetFileVersionValue(&value, platform::ToProgramPath(tmp / "game.bin").c_str()));
    // The third part is cut to its low byte, 300 & 0xFF = 44, so it cannot spill into the second.
    // The value is 131072 + 2560 + 44 = 133676, and the fourth part, 4, does not enter it.
    EXPECT_EQ(value, 2u << 16 | 10u << 8 | (300u & 0xFF));
    // This file has no .version companion, so the lookup has to report failure.
    patcher_test::WriteFile(tmp / "plain.bin", std::string("x"));
    EXPECT_FALSE(GetFileVersionValue(&value, platform::ToProgramPath(tmp / "plain.bin").c_str()));
}

TEST(Utilities, ToWideRefusesBytesThatDoNotDecode) {
    WCHAR wide[16];
    int units = 0;
    // The length of 4 counts the terminator: one byte for a, two for the Japanese character and
    // one zero byte. They decode to three UTF-16 units, terminator included.
    EXPECT_EQ(ToWide("a\x82\xA0", 4, wide, 16, &units), 0u);
    EXPECT_EQ(units, 3);
    EXPECT_EQ(wide[1], u'\u3042');
    // Here the byte after a does not decode, and the call answers with an error code instead of
    // putting a substitute character in its place.
    EXPECT_EQ(ToWide("a\x80", 3, wide, 16, &units), 1113u);
}

TEST(WorkerThread, WaitReportsTheEndOnlyOnceTheThreadHasEnded) {
    // Static because the thread function is a lambda without captures, which can still use a
    // variable of static storage. Atomic because two threads touch it.
    static std::atomic<bool> release{false};
    // The static outlives one run of the test, so a repeated run in the same process would
    // otherwise start with the thread already released.
    release = false;
    CCWorkerThread worker;
    EXPECT_TRUE(worker.Wait(FALSE));  // no thread
    unsigned id = 0;
    ASSERT_NE(worker.Begin(
                  [](void*) -> unsigned {
                      while (!release) usleep(1000);
                      return 0;
                  },
                  nullptr, &id),
              nullptr);
    EXPECT_NE(id, 0u);
    // FALSE asks without blocking. The thread is still looping at this point, and a blocking wait
    // would hang, since release is only set on the next line.
    EXPECT_FALSE(worker.Wait(FALSE));
    release = true;
    // TRUE blocks until the thread function has returned. The later call with FALSE shows that the
    // end stays visible while the handle is open.
    EXPECT_TRUE(worker.Wait(TRUE));
    EXPECT_TRUE(worker.Wait(FALSE));
    // Closing also clears the member, which is how the object goes back to having no thread.
    worker.Close();
    EXPECT_EQ(worker.m_hThread, nullptr);
}

TEST(PatchPaths, NamesThatWouldLeaveTheirFolderAreRefused) {
    struct Case {
        const char* name;
        bool ok;
    };
    // The refused names cover parent steps, absolute and drive-relative forms, empty parts, a lone
    // dot part, wildcards, control characters, undecodable bytes and stream suffixes. Both slash
    // directions count as separators, so either can make a name absolute.
    const Case cases[] = {
        {"readme.txt", true},
        {"sub\\file.dat", true},
        {"sub/file.dat", true},
        {"\x83t\x83@\x83"
         "C\x83\x8B.txt",
         true},                  // a Japanese name
        {"\x95\x5C.txt", true},  // trail byte 0x5C is no separator
        {"", false},
        {"..\\x", false},
        {"a\\..\\..\\x", false},
        {"..", false},
        {"\\abs", false},
        {"/abs", false},
        {"C:\\x", false},
        {"C:x", false},
        {"a\\\\b", false},
        {"a\\", false},
        {".\\x", false},
        {"a*.txt", false},
        {"a\x01", false},
        {"\x80\x80", false},
        {"file.txt:stream", false},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckRelativeName(c.name), c.ok) << c.name;
    // The second argument permits a trailing separator, which the table refuses by default for a\,
    // and the third permits an empty name. The last line shows that the first permission does not
    // let a parent step through.
    EXPECT_TRUE(CheckRelativeName("src\\", true));
    EXPECT_TRUE(CheckRelativeName("", false, true));
    EXPECT_FALSE(CheckRelativeName("..\\", true));
}

TEST(PatchPaths, NamesAreWalkedUnderTheRootWithoutFollowingLinks) {
    TempFolder tmp;
    patcher_test::WriteFile(tmp / "root/inside.txt", std::string("i"));
    patcher_test::WriteFile(tmp / "root/sub/deep.txt", std::string("d"));
    patcher_test::WriteFile(tmp / "outside/secret.txt", std::string("s"));
    // The links cover a folder and a file outside the root, a file and a folder inside it, and a
    // target that does not exist. Each must be reported as a link, wherever it leads.
    ASSERT_EQ(symlink((tmp / "outside").c_str(), (tmp / "root/linkdir").c_str()), 0);
    ASSERT_EQ(symlink((tmp / "outside/secret.txt").c_str(), (tmp / "root/linkfile").c_str()), 0);
    ASSERT_EQ(symlink((tmp / "root/inside.txt").c_str(), (tmp / "root/innerlink").c_str()), 0);
    ASSERT_EQ(symlink((tmp / "root/sub").c_str(), (tmp / "root/innerdir").c_str()), 0);
    ASSERT_EQ(symlink((tmp / "nowhere").c_str(), (tmp / "root/dangling").c_str()), 0);
    // Kept with its closing backslash because the last check compares it with AbsoluteFolderOf,
    // which returns the folder in that form.
    const std::string root = platform::ToProgramPath(tmp / "root") + "\\";
    UniqueFd rootFd;
    ASSERT_TRUE(OpenRootFolder(root, &rootFd));

    struct Case {
        std::string name;
        PathResult result;
        bool exists;
        const char* leaf;  // the name found in its folder
    };
    // A missing last part is fine and gives exists = false, but a missing folder on the way is
    // kNotFolder: placing a name does not create folders. Names match without regard to case, and
    // leaf takes the spelling on disk, so INSIDE.TXT yields inside.txt.
    const Case cases[] = {
        {"inside.txt", PathResult::kOk, true, "inside.txt"},
        {"INSIDE.TXT", PathResult::kOk, true, "inside.txt"},
        {"Sub\\DEEP.txt", PathResult::kOk, true, "deep.txt"},
        {"sub/deep.txt", PathResult::kOk, true, "deep.txt"},
        {"new.txt", PathResult::kOk, false, "new.txt"},
        {"sub\\new.txt", PathResult::kOk, false, "new.txt"},
        {"new\\file.txt", PathResult::kNotFolder, false, ""},
        {"inside.txt\\x", PathResult::kNotFolder, false, ""},
        {"linkdir\\secret.txt", PathResult::kLink, false, ""},
        {"linkdir\\new.txt", PathResult::kLink, false, ""},
        {"linkfile", PathResult::kLink, false, ""},
        {"dangling", PathResult::kLink, false, ""},
        // Links that stay inside are not followed either.
        {"innerlink", PathResult::kLink, false, ""},
        {"innerdir\\deep.txt", PathResult::kLink, false, ""},
        {"a\\\\b", PathResult::kBadName, false, ""},
        {"sub\\..\\inside.txt", PathResult::kBadName, false, ""},
        {"\x80\x80", PathResult::kBadName, false, ""},
        {std::string(MaxPatchNameLength() + 1, 'a'), PathResult::kTooLong, false, ""},
    };
    for (const Case& c : cases) {
        PlacedName placed;
        EXPECT_EQ(PlaceUnderRoot(rootFd.Get(), c.name, &placed), c.result) << c.name;
        // For a refused name only the result code is checked; the exists and leaf columns of those
        // rows are fillers.
        if (c.result != PathResult::kOk) continue;
        EXPECT_EQ(placed.exists, c.exists) << c.name;
        EXPECT_EQ(placed.leaf, c.leaf) << c.name;
        EXPECT_TRUE(placed.folder.Valid()) << c.name;
    }
    EXPECT_EQ(AbsoluteFolderOf(platform::ToProgramPath(tmp / "root/inside.txt")), root);
}

TEST(PatchPaths, SourcesAreRegularFilesOpenedWithoutBlocking) {
    TempFolder tmp;
    patcher_test::WriteFile(tmp / "root/inside.txt", std::string("inside"));
    ASSERT_EQ(mkfifo((tmp / "root/pipe").c_str(), 0600), 0);
    std::filesystem::create_directories(tmp / "root/folder");
    UniqueFd rootFd;
    ASSERT_TRUE(OpenRootFolder(platform::ToProgramPath(tmp / "root"), &rootFd));
    struct Case {
        const char* name;
        PathResult result;
    };
    // Unlike PlaceUnderRoot, which accepts a name that does not exist yet, opening a source needs
    // the file itself, so missing.txt gives kMissing here. A missing folder before it is still
    // kNotFolder.
    const Case cases[] = {
        {"Inside.txt", PathResult::kOk},
        {"pipe", PathResult::kNotFile},  // would wait for a writer if opened plainly
        {"folder", PathResult::kNotFile},
        {"missing.txt", PathResult::kMissing},
        {"missing\\x.txt", PathResult::kNotFolder},
    };
    for (const Case& c : cases) {
        UniqueFd file;
        EXPECT_EQ(OpenFileUnderRoot(rootFd.Get(), c.name, &file), c.result) << c.name;
        // The descriptor must be filled on success and stay empty on every refusal, so a caller
        // can rely on either sign.
        EXPECT_EQ(file.Valid(), c.result == PathResult::kOk) << c.name;
        if (!file.Valid()) continue;
        char bytes[16] = {};
        // Six bytes are the whole content of the file. The zeroed 16-byte buffer leaves a
        // terminator behind them for the string comparison.
        EXPECT_EQ(read(file.Get(), bytes, sizeof bytes), 6) << c.name;
        EXPECT_STREQ(bytes, "inside");
    }
}

// Once a name is placed, its folder is held open: a folder swapped for a link afterwards does not
// redirect the write, which lands in the folder that was checked.
TEST(PatchPaths, AFolderSwappedForALinkAfterTheCheckIsNotFollowed) {
    TempFolder tmp;
    patcher_test::WriteFile(tmp / "root/sub/file.txt", std::string("old"));
    patcher_test::WriteFile(tmp / "outside/file.txt", std::string("precious"));
    patcher_test::WriteFile(tmp / "source.txt", std::string("new"));
    UniqueFd rootFd;
    ASSERT_TRUE(OpenRootFolder(platform::ToProgramPath(tmp / "root"), &rootFd));
    PlacedName placed;
    // From here on, placed holds an open descriptor of root/sub, and the rest of the test depends
    // on it being taken before the rename.
    ASSERT_EQ(PlaceUnderRoot(rootFd.Get(), "sub\\file.txt", &placed), PathResult::kOk);
    // A rename does not disturb an open descriptor: it now refers to root/moved, while the old
    // name becomes a link to the outside folder.
    std::filesystem::rename(tmp / "root/sub", tmp / "root/moved");
    ASSERT_EQ(symlink((tmp / "outside").c_str(), (tmp / "root/sub").c_str()), 0);

    UniqueFd source(open((tmp / "source.txt").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(source.Valid());
    // Looking up root/sub/file.txt again by path would overwrite the precious file. Going through
    // the held folder changes root/moved/file.txt instead, as the next two checks show.
    EXPECT_EQ(CopyIntoFolder(source.Get(), placed), 0u);
    EXPECT_EQ(patcher_test::ReadFileText(tmp / "outside/file.txt"), "precious");
    EXPECT_EQ(patcher_test::ReadFileText(tmp / "root/moved/file.txt"), "new");
    // A path through the held folder reaches the same place, for code that opens by path.
    EXPECT_EQ(patcher_test::ReadFileText(
                  platform::MapPath(DescriptorPath(placed.folder.Get(), placed.leaf))),
              "new");
    // Folders and read-only files in the way are not replaced.
    std::filesystem::create_directories(tmp / "root/moved/dir");
    PlacedName folder;
    // Placing succeeds because a folder is an existing entry like another; it is the copy that
    // refuses to replace it.
    ASSERT_EQ(PlaceUnderRoot(rootFd.Get(), "moved\\dir", &folder), PathResult::kOk);
    EXPECT_EQ(CopyIntoFolder(source.Get(), folder), static_cast<unsigned>(ERROR_ACCESS_DENIED));
    // Removes the write permission, then places the name again so that the copy works from the
    // file as it now is.
    chmod((tmp / "root/moved/file.txt").c_str(), 0444);
    ASSERT_EQ(PlaceUnderRoot(rootFd.Get(), "moved\\file.txt", &placed), PathResult::kOk);
    EXPECT_EQ(CopyIntoFolder(source.Get(), placed), static_cast<unsigned>(ERROR_ACCESS_DENIED));
}

TEST(Utilities, LogTextsThatDoNotFitAreReplaced) {
    // AppendLogF is not overridden by the recording front, so the formatted text arrives in log
    // through its AppendLog.
    patcher_test::RecordingFront front;
    front.AppendLogF("%d / %d", 1, 2);
    EXPECT_EQ(front.log, "1 / 2");
    front.log.clear();
    // 2047 characters are the longest text that passes whole. One more and the entire message is
    // swapped for the fixed one, with no part of the original kept.
    front.AppendLogF("%s", std::string(2047, 'x').c_str());
    EXPECT_EQ(front.log.size(), 2047u);
    front.log.clear();
    front.AppendLogF("%s", std::string(2048, 'x').c_str());
    EXPECT_EQ(front.log, "error, message buffer over.");
    front.log.clear();
    // A format that expands to nothing gets the same fixed message, so an empty text does not pass
    // silently.
    front.AppendLogF("%s", "");
    EXPECT_EQ(front.log, "error, message buffer over.");
}
