// The patch engine end to end on a fake installation: a registry key with "Install" and
// "PatchVersion", an install folder with files and an archive, and patches built by the patch
// writer. The worker runs on the test's thread with a front that records what it shows;
// questions are answered by the headless message boxes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "data/varc_reader.h"
#include "data/varc_writer.h"
#include "dialog_person.h"
#include "formats/paf_writer.h"
#include "patcher/dlgframe_app.h"
#include "patcher/patch_paths.h"
#include "patcher/patch_texts.h"
#include "patcher_fixture.h"
#include "platform/dialogs/headless_dialogs.h"
#include "platform/kernel/cp932.h"
#include "platform/user/headless.h"
#include "platform/user/msgbox.h"
#include "support/test_folders.h"
#include "support/wait_until.h"

using namespace patcher;
using patcher_test::Cp932;
using patcher_test::ReadFileText;
using patcher_test::RecordingFront;
using patcher_test::WriteFile;
namespace headless = platform::user::headless;

namespace {

// Lies under HKEY_CURRENT_USER. SetInstalled and InstalledVersion use it directly and the patches
// name it in their RegistryKey command; all must agree, or the worker finds no installation.
const char kSubKey[] = "Software\\Velk\\kq7735";

// Takes the string by its length, so no terminator is added and a NUL inside it would be kept.
std::vector<BYTE> Bytes(const std::string& s) {
    return std::vector<BYTE>(s.begin(), s.end());
}

// A name of `folders` nested folders and a file: "a\a\...\x.txt" (two bytes a folder).
std::string DeepName(int folders) {
    // The length is 2 * folders + 5 bytes: DeepName(2000) has 4005 and stays within the path
    // limit, DeepName(2100) has 4205 and does not, and two names of DeepName(1200), 2405 bytes
    // each, pass it only when joined.
    std::string name;
    for (int i = 0; i < folders; ++i) name += "a\\";
    return name + "x.txt";
}

// A name of the patch as the messages show it: the Linux path's form.
std::string Native(std::string name) {
    // Replaces byte by byte, so it suits ASCII names only: in code page 932 a backslash byte can
    // also be the second half of a character.
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// While a run that must not wait on a FIFO goes on: a thread that, 10 s on, opens the FIFOs for
// writing so that a run stuck reading one is let go (and the test fails rather than hangs).
class FifoRelease {
public:
    explicit FifoRelease(std::vector<std::string> fifos)
        : fifos_(std::move(fifos)), thread_([this] { Watch(); }) {}
    // Covers a test that leaves early without calling Stop; destroying a std::thread that is still
    // joinable would end the whole process. After an explicit Stop this second call finds nothing
    // to join.
    ~FifoRelease() { Stop(); }
    FifoRelease(const FifoRelease&) = delete;
    FifoRelease& operator=(const FifoRelease&) = delete;

    // Ends the watch; true when a FIFO had to be opened to let the run go.
    bool Stop() {
        // Must be set before the join, since Watch leaves its loop only on this flag. released_ is
        // read after the join, when the thread can no longer change it.
        done_ = true;
        if (thread_.joinable()) thread_.join();
        return released_;
    }

private:
    void Watch() {
        // Ends early when the run finishes in time. The loop below is then skipped, no FIFO is
        // touched and released_ stays false.
        kqtest::WaitUntil([this] { return done_.load(); });
        while (!done_) {
            for (const std::string& fifo : fifos_) {
                // With O_NONBLOCK, opening a FIFO for writing fails unless someone has it open for
                // reading, so a valid descriptor proves that the run is stuck there. Without the
                // flag this thread would itself block. Closing the descriptor again gives the
                // reader an end of file.
                const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    released_ = true;
                    close(fd);
                }
            }
            // The loop goes on after a release, because the run may move on and get stuck on the
            // FIFO again, or on another one.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::vector<std::string> fifos_;
    std::atomic<bool> done_{false}, released_{false};
    // Must stay the last member. Members are initialised in the order of declaration, and the
    // thread uses the list and both flags as soon as it starts.
    std::thread thread_;
};

// Each test starts from an installation at version 1.0.5 and a patch folder with the source files.
// A test builds a PafBuilder and hands it to Run, which writes it and runs the worker. The outcome
// is then read from the returned front, from boxes_, and from the files and registry;
// ExpectInstallUnchanged compares with the state SetUp recorded.
class PatchRun : public ::testing::Test {
protected:
    void SetUp() override {
        headless::UseHeadless();
        platform::dialogs::headless::UseHeadless();
        headless::ResetInput();
        // Throws away boxes an earlier test left behind, which would otherwise be counted with
        // this test's own.
        headless::TakeAskedBoxes();
        // Has to come before SetInstalled, so that the key is written to this test's registry
        // file.
        platform::SetRegistryFile(tmp_ / "registry");
        // The cache belongs to the process and not to the test, while each test writes a data.arc
        // of its own; an index kept from before must not be used for it.
        varc::ClearIndexCache();
        // Set again for each test because AMissingAddinIsNamed leaves it pointing at a folder
        // without add-ins.
        SetAddinFolder(platform::ToProgramPath(kqtest::ProgramFolder()));
        install_ = tmp_ / "install";
        patch_ = tmp_ / "patch";
        WriteFile(install_ + "/readme.txt", std::string("old readme"));
        WriteFile(install_ + "/keep.txt", std::string("untouched"));
        WriteFile(install_ + "/game.bin", std::string("game"));
        // Gives game.bin its version. The first three numbers make 1.0.5, which counts when
        // "PatchVersion" is missing and a patch names game.bin in RunCheck.
        WriteFile(install_ + "/game.bin.version", std::string("FileVersion=1, 0, 5, 0\n"));
        std::vector<varc::ArchiveMember> members(2);
        members[0].name = "a.txt";
        members[0].data = Bytes("old a");
        members[1].name = "b.txt";
        members[1].data = Bytes("bbb");
        std::string error;
        ASSERT_EQ(varc::WriteSingleArchive(install_ + "/data.arc", members, &error), VARC_OK)
            << error;
        // A version holds one byte for each part: 0x010005 is 1.0.5, shown in messages as
        // 01.00.05, and Version(1, 2, 3) is 0x010203.
        SetInstalled(platform::ToProgramPath(install_), true, 0x010005);

        // The patch's own files.
        WriteFile(patch_ + "/src/readme.txt", std::string("new readme"));
        // One operation of each kind for the archive above: a.txt is replaced, sub\c.txt is added,
        // and b.txt is removed under the name B.TXT, which also shows that the case of member
        // names does not matter.
        std::vector<kqtools::VarcPatchOperation> ops(3);
        ops[0].name = "a.txt";
        ops[0].data = Bytes("new a");
        ops[1].name = "sub\\c.txt";
        ops[1].data = Bytes("added c");
        ops[1].dataWord = 7;
        ops[2].remove = true;
        ops[2].name = "B.TXT";
        WriteFile(patch_ + "/src/data.arc", kqtools::BuildVarcPatch(ops));
        WriteFile(patch_ + "/src/secret.dat.Kloak",
                  kqtools::BuildKloakFile(Bytes("the plain secret"), 0x12345678));
        // Writes its first two arguments to ran.txt in its working folder. The tests look for that
        // file in the patch folder, so they also check that the program is started there. The
        // quotes around $1 and $2 keep an argument with a blank whole.
        WriteFile(patch_ + "/tool.sh", std::string("#!/bin/sh\necho \"$1|$2\" > ran.txt\n"));
        chmod((patch_ + "/tool.sh").c_str(), 0755);
        // Comes after the installation is written, so that the snapshot holds the state every run
        // starts from.
        SnapshotInstall();
    }

    void TearDown() override { platform::SetRegistryFile(""); }

    // Creates the key or opens the existing one, so a test can call it again to change what SetUp
    // wrote. The ASSERT leaves only this function, not the calling test.
    void SetInstalled(const std::string& install, bool withVersion, DWORD version) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kSubKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  0);
        // The size of a REG_SZ value includes its terminating NUL, hence the + 1.
        RegSetValueExA(key, "Install", 0, REG_SZ, reinterpret_cast<const BYTE*>(install.c_str()),
                       static_cast<DWORD>(install.size() + 1));
        if (withVersion) {
            BYTE v[4];
            WriteLE32(v, version);
            RegSetValueExA(key, "PatchVersion", 0, REG_DWORD, v, 4);
        } else {
            // SetUp has already written a version, so leaving the value out is not enough; it has
            // to be deleted. The version argument is ignored here.
            RegDeleteValueA(key, "PatchVersion");
        }
        RegCloseKey(key);
    }

    // The installed "PatchVersion", or -1 when missing.
    long long InstalledVersion() {
        // Gives -2 when the key itself cannot be opened. The result is wider than a DWORD so that
        // neither negative mark can be mistaken for a stored version.
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kSubKey, 0, KEY_READ, &key) != 0) return -2;
        BYTE v[4];
        DWORD size = 4;
        const LONG r = RegQueryValueExA(key, "PatchVersion", nullptr, nullptr, v, &size);
        RegCloseKey(key);
        return r == 0 ? static_cast<long long>(ReadLE32(v)) : -1;
    }

    // The patch with every command but ForceApply, in a valid order.
    kqtools::PafBuilder FullPatch() {
        // The 3 in Setup is the number of file operations the patch announces: readme.txt,
        // data.arc and secret.dat.Kloak. It has to match them, or the run reports failure. The
        // install folder must be given before the first file operation.
        kqtools::PafBuilder b;
        b.Nop();
        b.Setup(64, 3);
        b.TargetVersion(kqtools::PafBuilder::Version(1, 2, 3));
        b.RunCheck("game.bin");
        b.TargetAppName(1, "kq7735", {Cp932("修正内容: "), Cp932("テキストの修正")});
        b.RegistryKey(1, kSubKey);
        b.TargetSrcFolder("src");
        b.TargetSrcFile("readme.txt");
        b.TargetSrcVarcfile("data.arc");
        b.TargetSrcFileM("secret.dat.Kloak");
        b.RunProgram("tool.sh \"first arg\" second");
        return b;
    }

    // Runs the worker on a patch file with the given command line words.
    RecordingFront Run(const kqtools::PafBuilder& patch, std::vector<int> answers = {}) {
        std::string error;
        // EXPECT and not ASSERT, because ASSERT works only in functions that return void. Every
        // call writes the same update.paf, so a test with several cases replaces the patch each
        // time.
        EXPECT_TRUE(patch.Write(patch_ + "/update.paf", &error)) << error;
        return RunWords({"Mendrel", platform::ToProgramPath(patch_ + "/update.paf")}, answers);
    }

    RecordingFront RunWords(std::vector<std::string> words, std::vector<int> answers) {
        // The worker runs on this thread and nobody could answer while it does, so the answers are
        // queued beforehand, in the order the questions will come.
        for (int a : answers) headless::QueueMessageBoxAnswer(a);
        // The words are given as the program sees them (code page 932); the process gets its
        // arguments in UTF-8.
        for (std::string& w : words) w = platform::Cp932ToUtf8(w);
        std::vector<char*> argv;
        // These pointers lead into the strings of words, which must not be changed or moved until
        // the run is over.
        for (std::string& w : words) argv.push_back(w.data());
        // Ends the list as a main function would get it; the null is not part of the count passed
        // below.
        argv.push_back(nullptr);
        platform::SetCommandLineArguments(static_cast<int>(words.size()), argv.data());
        RecordingFront front;
        WorkerMain(&front);
        // Taking the boxes also empties the list, so boxes_ holds just those of the latest run.
        boxes_ = headless::TakeAskedBoxes();
        return front;
    }

    void SnapshotInstall() {
        before_.clear();
        // The same files in the same order as in ExpectInstallUnchanged, which matches them with
        // before_ by position. A file added to one list must be added to the other.
        for (const char* f : {"readme.txt", "keep.txt", "data.arc"}) {
            before_.push_back(ReadFileText(install_ + "/" + f));
        }
    }

    void ExpectInstallUnchanged(const char* what) {
        // Besides the three files it checks that nothing was unmasked, that no program ran and
        // that the version is still 1.0.5. A test that has changed the version through
        // SetInstalled cannot use it. The argument only labels a failure.
        int i = 0;
        for (const char* f : {"readme.txt", "keep.txt", "data.arc"}) {
            EXPECT_EQ(ReadFileText(install_ + "/" + f), before_[i++]) << what << ": " << f;
        }
        EXPECT_FALSE(std::filesystem::exists(install_ + "/secret.dat")) << what;
        EXPECT_FALSE(std::filesystem::exists(patch_ + "/ran.txt")) << what;
        EXPECT_EQ(InstalledVersion(), 0x010005) << what;
    }

    std::string MemberText(const char* name) {
        HANDLE file = INVALID_HANDLE_VALUE;
        VarcContentDesc desc{};
        const std::string archive = platform::ToProgramPath(install_ + "/data.arc");
        if (VarcOpenContentByName(&file, archive.c_str(), name, nullptr, &desc, false) != 0) {
            return "<none>";
        }
        std::string bytes(desc.size, '\0');
        DWORD got = 0;
        ReadFile(file, bytes.data(), desc.size, &got, nullptr);
        CloseHandle(file);
        return bytes;
    }

    patcher_test::TempFolder tmp_;
    std::string install_;
    std::string patch_;
    std::vector<std::string> before_;
    // Filled by RunWords. Tests that start the program in another way have to take the boxes
    // themselves.
    std::vector<headless::AskedBox> boxes_;
};

}  // namespace

TEST_F(PatchRun, EveryCommandAppliesThePatch) {
    // Leaves only this run's lines in the trace that is searched at the end.
    platform::TraceClear();
    const RecordingFront front = Run(FullPatch(), {IDYES});

    // The question names the application, its text, and the program that will run.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].captionUtf8, "Mendrel");
    // MB_DEFBUTTON2 makes "No" the default button, so pressing Enter without reading does not
    // apply the patch.
    EXPECT_EQ(boxes_[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
    EXPECT_EQ(boxes_[0].textUtf8,
              "「kq7735」の修正を行いますか？\n\n修正内容: テキストの修正"
              "\n\n＜実行するプログラム＞\ntool.sh \"first arg\" second");

    EXPECT_EQ(ReadFileText(install_ + "/readme.txt"), "new readme");
    EXPECT_EQ(ReadFileText(install_ + "/keep.txt"), "untouched");
    EXPECT_EQ(MemberText("a.txt"), "new a");
    // Asked for in capitals although the patch added it as sub\c.txt: lookup ignores case as well.
    EXPECT_EQ(MemberText("SUB\\C.TXT"), "added c");
    EXPECT_EQ(MemberText("b.txt"), "<none>");
    EXPECT_EQ(ReadFileText(install_ + "/secret.dat"), "the plain secret");
    // The masked file must not be left in the installation under its own name beside the plain
    // one.
    EXPECT_FALSE(std::filesystem::exists(install_ + "/secret.dat.Kloak"));
    EXPECT_EQ(ReadFileText(patch_ + "/ran.txt"), "first arg|second\n");
    EXPECT_EQ(InstalledVersion(), 0x010203);

    EXPECT_EQ(patcher_test::Utf8(front.log), "処理中です ......\n正常に終了しました。");
    EXPECT_EQ(front.icon, IDI_ASTERISK_ID);
    EXPECT_TRUE(front.okEnabled);
    // After a result the dialog stays open until OK; ended is set only when the worker closes it
    // itself.
    EXPECT_FALSE(front.ended);
    // Only the three file operations count as steps; the other commands, the program's run among
    // them, do not move the bar.
    EXPECT_EQ(front.range, 3);
    EXPECT_EQ(front.progress, 3);
    // The add-in's arguments and the program's run went to the trace, not to the user.
    const std::string trace = patcher_test::Utf8(platform::TraceText());
    EXPECT_NE(trace.find("Debug information - 先"), std::string::npos);
    // The trace says that the program's end was waited for, which is why ran.txt can be read right
    // after the run.
    EXPECT_NE(trace.find("同期終了: <tool.sh \"first arg\" second>"), std::string::npos);
}

TEST_F(PatchRun, ForceApplyAsksNothingAndKeepsTheVersion) {
    // Installed is 5.0.0, newer than the patch's 1.2.3. ForceApply still copies the file, asks
    // nothing, and must not lower the version to 0x010203. The trailing backslash here and the one
    // on the source folder check that paths are joined correctly in that form.
    SetInstalled(platform::ToProgramPath(install_) + "\\", true, 0x050000);
    kqtools::PafBuilder b;
    b.ForceApply();
    b.Setup(0, 1);
    b.TargetVersion(kqtools::PafBuilder::Version(1, 2, 3));
    b.RegistryKey(1, kSubKey);
    b.TargetSrcFolder("src\\");
    b.TargetSrcFile("readme.txt");
    const RecordingFront front = Run(b);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(ReadFileText(install_ + "/readme.txt"), "new readme");
    EXPECT_EQ(InstalledVersion(), 0x050000);
    EXPECT_EQ(front.icon, IDI_ASTERISK_ID);
}

TEST_F(PatchRun, AMissingVersionIsTakenFromTheCheckFile) {
    // Deletes the "PatchVersion" from SetUp, so the only source left for 1.0.5 is
    // game.bin.version. Were the version taken as 0, the patch would count as newer and no
    // question would come.
    SetInstalled(platform::ToProgramPath(install_), false, 0);
    kqtools::PafBuilder b;
    b.TargetVersion(kqtools::PafBuilder::Version(1, 0, 5));
    b.RunCheck("game.bin");
    b.RegistryKey(1, kSubKey);
    Run(b, {IDNO});
    // game.bin is 1.0.5: the same version, so the re-apply question comes.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(
        boxes_[0].textUtf8,
        "既に修正 01.00.05 の適応が行われています。\n強制的に 01.00.05 の適応を実行しますか？");
}

TEST_F(PatchRun, TooFewFileOperationsReportFailureAndKeepTheVersion) {
    kqtools::PafBuilder b;
    // Announces two file operations where only one follows. That one succeeds, so the log says 1 /
    // 2, and the test looks only at the version and not at readme.txt.
    b.Setup(0, 2);
    b.TargetVersion(kqtools::PafBuilder::Version(2, 0, 0));
    b.RegistryKey(1, kSubKey);
    b.TargetSrcFolder("src");
    b.TargetSrcFile("readme.txt");
    const RecordingFront front = Run(b);
    EXPECT_EQ(patcher_test::Utf8(front.log), "処理中です ......\n失敗しました。(1 / 2)");
    EXPECT_EQ(front.icon, IDI_EXCLAMATION_ID);
    EXPECT_EQ(InstalledVersion(), 0x010005);
}

// The failure paths: each one's message, and nothing changed.
TEST_F(PatchRun, FailuresLeaveTheInstallationAsItWas) {
    struct Case {
        const char* what;
        // A function and not a finished patch: it is called when its case runs, so a case can also
        // write files that it needs.
        std::function<kqtools::PafBuilder()> patch;
        // One answer for each box the case should show; the loop compares the two counts.
        std::vector<int> answers;
        std::string log;  // expected log (UTF-8); "" with `ended`: the dialog closes silently
        bool ended = false;
    };
    const auto full = [this] { return FullPatch(); };
    const std::vector<Case> cases = {
        {"declined", full, {IDNO}, "", true},
        {"not installed",
         [] {
             kqtools::PafBuilder b;
             // A question comes with mode -1 as well. IDYES is needed to get past it to the
             // missing registry key.
             b.TargetAppName(-1, "kq7735");
             b.RegistryKey(1, "Software\\Velk\\missing");
             b.TargetSrcFile("readme.txt");
             return b;
         },
         {IDYES},
         "「kq7735」をインストールしてから行って下さい。\n終了します。"},
        {"version already applied, declined",
         [] {
             kqtools::PafBuilder b;
             b.Setup(0, 1);
             // Equal to the installed version, which brings up the question whether to apply it
             // again. Declining closes the dialog without a message.
             b.TargetVersion(0x010005);
             b.RegistryKey(1, kSubKey);
             b.TargetSrcFolder("src");
             b.TargetSrcFile("readme.txt");
             return b;
         },
         {IDNO},
         "",
         true},
        {"unknown command",
         [] {
             kqtools::PafBuilder b;
             b.RegistryKey(1, kSubKey);
             b.TargetSrcFolder("src");
             b.TargetSrcFile("readme.txt");
             // Placed after a valid copy on purpose. The log has no line about processing and
             // readme.txt stays old, so the whole patch is checked before its first operation is
             // carried out.
             b.Raw(9, 0, 0, 0);
             return b;
         },
         {},
         "対応外の命令（9）を処理しようとしました。"},
        {"command 13",
         [] {
             kqtools::PafBuilder b;
             b.Raw(13, 0, 0, 0);
             return b;
         },
         {},
         "対応外の命令（13）を処理しようとしました。"},
        {"failing add-in",
         [this] {
             // Both files exist, so the add-in is really called and fails on the content. Its
             // result -3 appears as 0xFFFFFFFD, after the line about processing, because this
             // failure is found only during the run.
             WriteFile(patch_ + "/src/bad.arc", std::string("not an archive patch"));
             WriteFile(install_ + "/bad.arc", std::string("x"));
             kqtools::PafBuilder b;
             b.TargetVersion(0x020000);
             b.RegistryKey(1, kSubKey);
             b.TargetSrcFolder("src");
             b.TargetSrcVarcfile("bad.arc");
             return b;
         },
         {},
         "処理中です ......\n0xFFFFFFFD が発生しました。"},
        {"unsupported question mode",
         [] {
             kqtools::PafBuilder b;
             b.TargetAppName(3, "kq7735");
             return b;
         },
         {},
         "Error: TargetAppName( 未対応のバージョンです );"},
        {"path escape",
         [] {
             kqtools::PafBuilder b;
             b.RegistryKey(1, kSubKey);
             b.TargetSrcFolder("src");
             b.TargetSrcFile("readme.txt");
             // Messages count commands from 1: RegistryKey, TargetSrcFolder and the good
             // readme.txt come first, so this is number 4. The good copy before it must not have
             // been made either.
             b.TargetSrcFile("..\\..\\outside.txt");
             return b;
         },
         {},
         "修正ファイルに使えないファイル名があります。（4 番目の命令: \"..\\..\\outside.txt\"）"},
        {"masked file without a name",
         [] {
             kqtools::PafBuilder b;
             b.RegistryKey(1, kSubKey);
             // Cutting the suffix .Kloak would leave just "sub\", with no file name to write to.
             b.TargetSrcFileM("sub\\.Kloak");
             return b;
         },
         {},
         "修正ファイルに使えないファイル名があります。（2 番目の命令: \"sub\\.Kloak\"）"},
        {"absolute source folder",
         [] {
             kqtools::PafBuilder b;
             b.TargetSrcFolder("C:\\etc");
             return b;
         },
         {},
         "修正ファイルに使えないファイル名があります。（1 番目の命令: \"C:\\etc\"）"},
        {"program outside the patch",
         [] {
             kqtools::PafBuilder b;
             // Only the program's path is at fault, so the message quotes /bin/sh without its
             // arguments.
             b.RunProgram("/bin/sh -c \"rm -rf x\"");
             return b;
         },
         {},
         "修正ファイルに使えないファイル名があります。（1 番目の命令: \"/bin/sh\"）"},
        {"file operation before the install folder",
         [] {
             kqtools::PafBuilder b;
             // This is the second command and the install folder comes only with the third, so
             // there would be no place to copy to yet.
             b.TargetSrcFolder("src");
             b.TargetSrcFile("readme.txt");
             b.RegistryKey(1, kSubKey);
             return b;
         },
         {},
         "修正ファイルが壊れています。（2 番目の命令: "
         "インストール先の指定より前にファイル操作があります）"},
        {"data offset outside the data block",
         [] {
             kqtools::PafBuilder b;
             b.RegistryKey(1, kSubKey);
             b.TargetSrcFolder("src");
             b.TargetSrcFile("readme.txt");
             // The patch carries only three short strings, so 0xFFFF lies far beyond the end of
             // its data.
             b.Raw(PAF_TARGET_SRC_FILE, 0, 0xFFFF, 0);
             return b;
         },
         {},
         "修正ファイルが壊れています。（4 番目の命令: データの位置が範囲外です）"},
        {"line break in a program line",
         [] {
             kqtools::PafBuilder b;
             // A control character spoils the whole line, so the message quotes all of it and not
             // just the program's name as in the /bin/sh case.
             b.RunProgram("tool.sh first\nsecond");
             return b;
         },
         {},
         "修正ファイルに使えないファイル名があります。（1 番目の命令: \"tool.sh first\nsecond\"）"},
        {"escape character in a program line",
         [] {
             kqtools::PafBuilder b;
             b.RunProgram("tool.sh \x1B[2J");
             return b;
         },
         {},
         "修正ファイルに使えないファイル名があります。（1 番目の命令: \"tool.sh \x1B[2J\"）"},
        {"NUL inside a file name",
         [] {
             kqtools::PafBuilder b;
             b.RegistryKey(1, kSubKey);
             b.TargetSrcFolder("src");
             // The length has to be given, because the string would otherwise end at the NUL after
             // 10 bytes: 10 for readme.txt, 1 for the NUL and 12 for the rest make 23. The message
             // shows the NUL as <NUL>.
             b.TargetSrcFile(std::string("readme.txt\0/../../x.txt", 23));
             return b;
         },
         {},
         "修正ファイルに使えないファイル名があります。（3 番目の命令: "
         "\"readme.txt<NUL>/../../x.txt\"）"},
        {"file name longer than the path limit",
         [] {
             kqtools::PafBuilder b;
             b.RegistryKey(1, kSubKey);
             b.TargetSrcFolder("src");
             b.TargetSrcFile(DeepName(2100));
             return b;
         },
         {},
         "修正ファイルが壊れています。（3 番目の命令: ファイル名が長すぎます）"},
        {"source folder and name together longer than the path limit",
         [] {
             kqtools::PafBuilder b;
             b.TargetVersion(0x020000);
             b.RegistryKey(1, kSubKey);
             // Each name has 2405 bytes and passes the check made in advance; joined they have
             // more than 4810. This is noticed only when the operation runs, which is why the line
             // about processing comes first.
             b.TargetSrcFolder(DeepName(1200));
             b.TargetSrcFile(DeepName(1200));
             return b;
         },
         {},
         "処理中です ......\n修正ファイルが壊れています。（4 番目の命令: ファイル名が長すぎます）"},
        {"deep file name within the limit",
         [] {
             kqtools::PafBuilder b;
             b.TargetVersion(0x020000);
             b.RegistryKey(1, kSubKey);
             b.TargetSrcFolder("src");
             // With 4005 bytes the name is accepted, and the copy then fails with 3, path not
             // found, because no such source exists. The cut counts bytes of code page 932, so the
             // expected text is cut in that form and converted to UTF-8 afterwards.
             b.TargetSrcFile(DeepName(2000));
             return b;
         },
         {},
         // (a message is cut at 2047 bytes)
         "処理中です ......\n" +
             patcher_test::Utf8(Cp932("Error: TargetSrcFile( コピーに失敗しました );\n00000003\n" +
                                      patch_ + "/src/" + Native(DeepName(2000)) + "\n" + install_ +
                                      "/" + Native(DeepName(2000)) + "\n")
                                    .substr(0, 2047))},
        {"confirmation text longer than its total",
         [] {
             kqtools::PafBuilder b;
             b.RawString(PAF_TARGET_APP_NAME, 1, "kq7735");
             return b;
         },
         {},
         "修正ファイルが壊れています。（1 番目の命令: データの位置が範囲外です）"},
    };
    for (const Case& c : cases) {
        platform::ReloadRegistry();
        const RecordingFront front = Run(c.patch(), c.answers);
        EXPECT_EQ(patcher_test::Utf8(front.log), c.log) << c.what;
        EXPECT_EQ(front.ended, c.ended) << c.what;
        EXPECT_EQ(front.okEnabled, !c.ended) << c.what;
        // A dialog that closes silently shows no outcome, so there is no icon to check.
        if (!c.ended) {
            EXPECT_EQ(front.icon, IDI_EXCLAMATION_ID) << c.what;
        }
        // An answer that was not used would stay in the queue and be given to a question of the
        // next case.
        EXPECT_EQ(boxes_.size(), c.answers.size()) << c.what;
        // All cases share one installation, so this check also guarantees the next case its
        // starting state.
        ExpectInstallUnchanged(c.what);
    }
}

// The temporary file of a copy killed midway is cleared by the next copy into its folder; one of
// a process that still runs is left alone, and so is a name that only looks like one (blanks,
// signs, a number past the range of process ids).
TEST_F(PatchRun, TheNextRunClearsTheTemporaryFilesOfAKilledCopy) {
    pid_t gone = fork();
    ASSERT_GE(gone, 0);
    // _exit ends the child at once, without running the exit handlers it copied from the test
    // program.
    if (gone == 0) _exit(0);
    // Until it is waited for, an ended child still counts as an existing process, and its
    // temporary file would be taken for that of a running one.
    waitpid(gone, nullptr, 0);
    const std::string id = std::to_string(gone);
    const std::string left = install_ + "/.kq-copy-" + id + "-0";
    // the largest process id and copy number (no process has that id)
    const std::string leftAtTheLimits = install_ + "/.kq-copy-2147483647-4294967295";
    // The parent of the test program is a process other than this one that can be relied on to be
    // running.
    const std::string running = install_ + "/.kq-copy-" + std::to_string(getppid()) + "-3";
    WriteFile(left, std::string("half a copy"));
    WriteFile(leftAtTheLimits, std::string("half a copy"));
    WriteFile(running, std::string("a copy going on"));
    // Number parsers such as strtol skip blanks and accept signs, so these names would pass a
    // loose check. The last one is for a cut to 32 bits: with 1234 as the ended id the name has
    // 4294968530, whose low 32 bits are 1234 again.
    const std::vector<std::string> lookalikes = {" " + id + "-0", "+" + id + "-0", id + "- 1",
                                                 id + "-+1", id + "-", id + "-x", "-" + id + "-0",
                                                 // as a 32-bit process id this one is `gone`
                                                 std::to_string((1ll << 32) + gone) + "-0"};
    for (const std::string& name : lookalikes) WriteFile(install_ + "/.kq-copy-" + name, name);
    kqtools::PafBuilder b;
    b.Setup(64, 1);
    b.TargetVersion(kqtools::PafBuilder::Version(1, 2, 3));
    b.RegistryKey(1, kSubKey);
    b.TargetSrcFolder("src");
    b.TargetSrcFile("readme.txt");
    const RecordingFront front = Run(b, {IDYES});
    EXPECT_EQ(patcher_test::Utf8(front.log), "処理中です ......\n正常に終了しました。");
    EXPECT_EQ(ReadFileText(install_ + "/readme.txt"), "new readme");
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_FALSE(std::filesystem::exists(leftAtTheLimits));
    EXPECT_TRUE(std::filesystem::exists(running));
    std::filesystem::remove(running);
    for (const std::string& name : lookalikes) {
        EXPECT_TRUE(std::filesystem::exists(install_ + "/.kq-copy-" + name)) << name;
        std::filesystem::remove(install_ + "/.kq-copy-" + name);
    }
}

// A file larger than the room left on the install folder's file system is refused before its
// copy begins (112, disk full), and the installation stays as it was.
TEST_F(PatchRun, ACopyLargerThanTheFreeSpaceIsRefusedBeforeItStarts) {
    // Static so that the lambda below can read it without a capture and still be passed as a plain
    // function pointer.
    static std::uint64_t room = 0;
    SetFreeBytesQuery([](int, std::uint64_t* bytes) {
        *bytes = room;
        return true;
    });
    WriteFile(patch_ + "/src/readme.txt", std::string(4096, 'n'));
    kqtools::PafBuilder b;
    b.Setup(64, 1);
    b.TargetVersion(kqtools::PafBuilder::Version(1, 2, 3));
    b.RegistryKey(1, kSubKey);
    b.TargetSrcFolder("src");
    b.TargetSrcFile("readme.txt");
    // The two sides of the limit for a file of 4096 bytes: one byte too little is refused, an
    // exact fit is copied. The refused case must come first, since the other one changes the
    // installation.
    for (const std::uint64_t free : {std::uint64_t{4095}, std::uint64_t{4096}}) {
        SCOPED_TRACE(free);
        room = free;
        platform::ReloadRegistry();
        const RecordingFront front = Run(b, {IDYES});
        const std::string log = patcher_test::Utf8(front.log);
        if (free < 4096) {
            // The code is printed in hexadecimal: 0x70 is 112.
            EXPECT_NE(log.find("Error: TargetSrcFile( コピーに失敗しました );\n00000070\n"),
                      std::string::npos)
                << log;
            ExpectInstallUnchanged("refused");
        } else {
            EXPECT_EQ(log, "処理中です ......\n正常に終了しました。");
            EXPECT_EQ(ReadFileText(install_ + "/readme.txt"), std::string(4096, 'n'));
        }
        // Neither outcome may leave a temporary file. rfind with position 0 returns 0 just when
        // the name begins with the prefix.
        for (const auto& entry : std::filesystem::directory_iterator(install_))
            EXPECT_NE(entry.path().filename().string().rfind(".kq-copy-", 0), 0u) << entry.path();
    }
    // The query is set for the whole process; without this, later tests would still be told the
    // value of room.
    SetFreeBytesQuery(nullptr);
}

TEST_F(PatchRun, ASymbolicLinkLeadingOutOfTheInstallFolderIsRefused) {
    WriteFile(tmp_ / "elsewhere/readme.txt", std::string("precious"));
    // The name linked\readme.txt has no ".." and looks harmless as text, so the way out shows only
    // when the folders are followed on disk.
    ASSERT_EQ(symlink((tmp_ / "elsewhere").c_str(), (install_ + "/linked").c_str()), 0);
    WriteFile(patch_ + "/src/linked/readme.txt", std::string("evil"));
    kqtools::PafBuilder b;
    b.Setup(0, 1);
    b.TargetVersion(0x020000);
    b.RegistryKey(1, kSubKey);
    b.TargetSrcFolder("src");
    b.TargetSrcFile("linked\\readme.txt");
    const RecordingFront front = Run(b);
    EXPECT_NE(patcher_test::Utf8(front.log).find("フォルダの外を指すファイル名です"),
              std::string::npos)
        << patcher_test::Utf8(front.log);
    EXPECT_EQ(ReadFileText(tmp_ / "elsewhere/readme.txt"), "precious");
    EXPECT_EQ(InstalledVersion(), 0x010005);
}

// A FIFO (or anything but a regular file) among the patch's files is refused at once: opening
// it plainly would wait for a writer forever.
TEST_F(PatchRun, SourcesThatAreNoRegularFilesAreRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo((patch_ + "/src/pipe").c_str(), 0600), 0);
    // For the last part of the test, where RunCheck looks in the install folder and not among the
    // patch's files.
    ASSERT_EQ(mkfifo((install_ + "/pipe").c_str(), 0600), 0);
    std::filesystem::create_directories(patch_ + "/src/folder");
    const std::string pipe = patch_ + "/src/pipe";
    struct Case {
        const char* what;
        // Adds the one operation under test to a patch that is otherwise the same for all cases.
        std::function<void(kqtools::PafBuilder&)> operation;
        std::string log;
    };
    const std::vector<Case> cases = {
        {"copied file", [](kqtools::PafBuilder& b) { b.TargetSrcFile("pipe"); },
         "処理中です ......\n通常のファイルではありません: \"" + pipe + "\""},
        {"archive patch", [](kqtools::PafBuilder& b) { b.TargetSrcVarcfile("pipe"); },
         "処理中です ......\n通常のファイルではありません: \"" + pipe + "\""},
        {"masked file", [](kqtools::PafBuilder& b) { b.TargetSrcFileM("pipe"); },
         "処理中です ......\n通常のファイルではありません: \"" + pipe + "\""},
        {"folder", [](kqtools::PafBuilder& b) { b.TargetSrcFile("folder"); },
         "処理中です ......\n通常のファイルではありません: \"" + patch_ + "/src/folder\""},
        {"program", [](kqtools::PafBuilder& b) { b.RunProgram("pipe"); },
         "処理中です ......\n通常のファイルではありません: \"" + patch_ + "/pipe\""},
    };
    for (const Case& c : cases) {
        if (std::string(c.what) == "program") {
            // Programs are looked for in the patch folder itself and not in src, so the FIFO is
            // moved there. The program case has to stay last, because the earlier ones need the
            // FIFO in src.
            std::filesystem::rename(patch_ + "/src/pipe", patch_ + "/pipe");
        }
        kqtools::PafBuilder b;
        b.Setup(0, 1);
        b.TargetVersion(0x020000);
        b.RegistryKey(1, kSubKey);
        b.TargetSrcFolder("src");
        c.operation(b);
        // Should the run wait on a FIFO, a writer comes after 10 s to let it go, and the case
        // fails.
        FifoRelease release({patch_ + "/src/pipe", patch_ + "/pipe"});
        const RecordingFront front = Run(b);
        const bool released = release.Stop();
        EXPECT_FALSE(released) << c.what << ": the run waited on the FIFO";
        EXPECT_EQ(patcher_test::Utf8(front.log), c.log) << c.what;
        EXPECT_EQ(front.icon, IDI_EXCLAMATION_ID) << c.what;
        ExpectInstallUnchanged(c.what);
    }

    // The file whose version stands in for a missing "PatchVersion": a FIFO gives no version.
    SetInstalled(platform::ToProgramPath(install_), false, 0);
    // Has no file operations, so the run succeeds if the version check gets past the FIFO.
    kqtools::PafBuilder b;
    b.TargetVersion(0x010000);
    b.RunCheck("pipe");
    b.RegistryKey(1, kSubKey);
    FifoRelease release({install_ + "/pipe"});
    const RecordingFront front = Run(b);
    const bool released = release.Stop();
    EXPECT_FALSE(released) << "the run waited on the FIFO";
    EXPECT_TRUE(boxes_.empty());  // installed 0 is older: nothing to ask
    EXPECT_EQ(patcher_test::Utf8(front.log), "処理中です ......\n正常に終了しました。");
}

// Every name is opened component by component from the install folder, so a folder that is
// swapped for a link to somewhere else while the patch runs is never written through.
TEST_F(PatchRun, AFolderSwappedForALinkDuringTheRunIsNeverWrittenThrough) {
    WriteFile(install_ + "/sub/file.txt", std::string("old"));
    // Has the same name as the file being patched, so a write through the link would replace
    // exactly this text.
    WriteFile(tmp_ / "elsewhere/file.txt", std::string("precious"));
    WriteFile(patch_ + "/src/sub/file.txt", std::string("new"));
    kqtools::PafBuilder b;
    // Lets the same patch be applied thousands of times without a question, whatever the installed
    // version is.
    b.ForceApply();
    b.Setup(0, 1);
    b.RegistryKey(1, kSubKey);
    b.TargetSrcFolder("src");
    b.TargetSrcFile("sub\\file.txt");
    std::string error;
    ASSERT_TRUE(b.Write(patch_ + "/update.paf", &error)) << error;

    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const std::string sub = install_ + "/sub", kept = install_ + "/sub.kept";
        const std::string elsewhere = tmp_ / "elsewhere";
        // Each round moves the real folder aside, puts the link in its place and then puts the
        // folder back. The flag is looked at only between rounds. The yields give the run a chance
        // to meet either state.
        while (!stop) {
            if (rename(sub.c_str(), kept.c_str()) != 0) continue;
            symlink(elsewhere.c_str(), sub.c_str());
            std::this_thread::yield();
            unlink(sub.c_str());
            rename(kept.c_str(), sub.c_str());
            std::this_thread::yield();
        }
    });
    int copied = 0, refused = 0;
    for (int i = 0; i < 2000; ++i) {
        // Calls RunWords directly, since the patch was written once above and need not be written
        // again for each round.
        const RecordingFront front =
            RunWords({"Mendrel", platform::ToProgramPath(patch_ + "/update.paf")}, {});
        (front.icon == IDI_ASTERISK_ID ? copied : refused)++;
        if (ReadFileText(tmp_ / "elsewhere/file.txt") != "precious") break;
    }
    stop = true;
    // The thread uses local variables by reference and must have ended before the test returns.
    swapper.join();
    EXPECT_EQ(ReadFileText(tmp_ / "elsewhere/file.txt"), "precious")
        << "written through the link after " << copied << " copies and " << refused << " refusals";
}

TEST_F(PatchRun, CommandLineWithoutExactlyOneArgumentIsRefused) {
    // The first word is the program's name, so these are no argument and two arguments. The two
    // patches do not exist, yet no box about opening a file comes: the count is checked first.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"Mendrel"},
          std::vector<std::string>{"Mendrel", "a.paf", "b.paf"}}) {
        const RecordingFront front = RunWords(words, {});
        EXPECT_EQ(patcher_test::Utf8(front.log), "更新の指定がありません");
        EXPECT_EQ(front.icon, IDI_EXCLAMATION_ID);
        EXPECT_TRUE(front.okEnabled);
        EXPECT_TRUE(boxes_.empty());
    }
}

TEST_F(PatchRun, AFileThatCannotBeOpenedIsToldInABoxAndTheDialogCloses) {
    struct Case {
        const char* what;
        std::string bytes;  // "" : no file at all
        bool damaged;
    };
    // Cutting 3 bytes from a valid patch leaves its beginning intact, so it is recognised as a
    // patch and reported as damaged. The plain text is not recognised at all and gets the message
    // without that last line.
    const std::vector<BYTE> good = FullPatch().Bytes();
    const std::vector<Case> cases = {
        {"missing", "", false},
        {"not a patch", "hello, this is no patch", false},
        {"cut short", std::string(good.begin(), good.end() - 3), true},
    };
    for (const Case& c : cases) {
        const std::string path = patch_ + "/broken.paf";
        // Clears away the previous case's file; a path that does not exist is no error here.
        std::filesystem::remove(path);
        if (!c.bytes.empty()) WriteFile(path, c.bytes);
        const RecordingFront front = RunWords({"Mendrel", platform::ToProgramPath(path)}, {IDOK});
        ASSERT_EQ(boxes_.size(), 1u) << c.what;
        std::string expected =
            "ファイルをオープン出来ません。\n終了します。\nファイル: \"" + path + "\"";
        if (c.damaged) expected += "\n修正ファイルが壊れています。";
        EXPECT_EQ(boxes_[0].textUtf8, expected) << c.what;
        EXPECT_EQ(boxes_[0].type, static_cast<UINT>(MB_ICONEXCLAMATION)) << c.what;
        EXPECT_TRUE(front.ended) << c.what;
        // The box is the only message; the log stays empty because the dialog closes at once.
        EXPECT_TRUE(front.log.empty()) << c.what;
        ExpectInstallUnchanged(c.what);
    }
}

TEST_F(PatchRun, AMissingAddinIsNamed) {
    // This folder is never created. The masked file needs the Kloak add-in, and the message has to
    // give the full path where it was looked for.
    SetAddinFolder(platform::ToProgramPath(tmp_ / "noaddins"));
    kqtools::PafBuilder b;
    b.Setup(0, 1);
    b.TargetVersion(0x020000);
    b.RegistryKey(1, kSubKey);
    b.TargetSrcFolder("src");
    b.TargetSrcFileM("secret.dat.Kloak");
    const RecordingFront front = Run(b);
    const std::string expected =
        "処理中です ......\n\"" + (tmp_ / "noaddins") + "/Addin/Kloak.dll\" が見つかりません。";
    EXPECT_EQ(patcher_test::Utf8(front.log), expected);
    ExpectInstallUnchanged("missing add-in");
}

TEST_F(PatchRun, AnUnmaskedFileIsNotWrittenThroughALinkLeadingOut) {
    WriteFile(tmp_ / "elsewhere/secret.dat", std::string("precious"));
    // Here the file itself is the link and not a folder above it, and the data would be written by
    // unmasking instead of a plain copy.
    ASSERT_EQ(symlink((tmp_ / "elsewhere/secret.dat").c_str(), (install_ + "/secret.dat").c_str()),
              0);
    kqtools::PafBuilder b;
    b.Setup(0, 1);
    b.TargetVersion(0x020000);
    b.RegistryKey(1, kSubKey);
    b.TargetSrcFolder("src");
    b.TargetSrcFileM("secret.dat.Kloak");
    const RecordingFront front = Run(b);
    EXPECT_NE(patcher_test::Utf8(front.log).find("フォルダの外を指すファイル名です"),
              std::string::npos)
        << patcher_test::Utf8(front.log);
    EXPECT_EQ(ReadFileText(tmp_ / "elsewhere/secret.dat"), "precious");
}

TEST_F(PatchRun, TheMaskSuffixIsCutOnlyWhenItMatchesExactly) {
    // The suffix is compared with its case, unlike member names in an archive. The file is still
    // unmasked, as its text "x" shows, but it keeps its whole name.
    WriteFile(patch_ + "/src/other.KLOAK", kqtools::BuildKloakFile(Bytes("x"), 1));
    kqtools::PafBuilder b;
    b.Setup(0, 1);
    b.TargetVersion(0x020000);
    b.RegistryKey(1, kSubKey);
    b.TargetSrcFolder("src");
    b.TargetSrcFileM("other.KLOAK");
    Run(b);
    EXPECT_EQ(ReadFileText(install_ + "/other.KLOAK"), "x");
}

// ---- the program with its dialog ----

namespace {

namespace dlg = platform::dialogs::headless;

// Written by the person's thread and read only after it has been joined, so it needs no lock. A -1
// that remains means the thread never got to read the progress bar.
struct DialogSeen {
    std::string log;
    int rangeMax = -1;
    int position = -1;
    bool okEnabledAtEnd = false;
    bool stayedOnEscape = false;
    int icon = 0;
    bool closedByItself = false;
};

// Runs the program's entry on this thread while a second thread acts as the person: it waits
// for the result (OK enabled), reads the dialog, tries Escape and the close box, then presses OK
// until the dialog closes.
DialogSeen RunProgramWithDialog(const std::string& patchPath) {
    // (the process gets its arguments in UTF-8)
    std::string w0 = "Mendrel", w1 = platform::Cp932ToUtf8(patchPath);
    char* argv[] = {w0.data(), w1.data(), nullptr};
    platform::SetCommandLineArguments(2, argv);
    DialogSeen seen;
    std::atomic<HWND> shown{nullptr};
    std::atomic<bool> finished{false};
    // Must be set before the program starts, because the window is made known to the other thread
    // only through this call.
    dlg::OnDialogShown([&shown](HWND d) { shown = d; });
    std::thread person([&seen, &shown, &finished] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Also stops waiting when the program has returned without showing a dialog; otherwise the
        // thread would sit out the 30 seconds.
        kqtest::WaitUntil([&] { return shown.load() != nullptr || finished; }, deadline);
        const HWND dialog = shown.load();
        if (dialog == nullptr) return;
        // No result can mean that the dialog has closed or that the time is up. Only a window that
        // is gone counts as closed by itself.
        if (!patcher_test::WaitForResult(dialog, deadline)) {
            seen.closedByItself = !IsWindow(dialog);
            return;
        }
        // Everything is read before OK is pressed, since the controls go away with the dialog.
        const dlg::ControlView log = dlg::Read(dialog, patcher::IDC_LOG);
        seen.log = log.textUtf8;
        const dlg::ControlView bar = dlg::Read(dialog, patcher::IDC_PROGRESS);
        seen.rangeMax = bar.maximum;
        seen.position = bar.position;
        seen.okEnabledAtEnd = dlg::Read(dialog, IDOK).enabled;
        if (auto* app = patcher_test::AppOf(dialog)) seen.icon = app->StatusIconId();
        dlg::PressEscape(dialog);
        dlg::CloseBox(dialog);
        // Neither Escape nor the close box may end the dialog; only OK does.
        seen.stayedOnEscape = IsWindow(dialog) != FALSE;
        patcher_test::PressOkWhenDone(dialog, deadline);
    });
    // Does not return until the dialog has closed, so the person has to act on another thread.
    patcher::MendrelWinMain(nullptr, nullptr, GetCommandLineA(), SW_SHOWNORMAL);
    // Set before the join, or a run without a dialog would leave the person waiting for its
    // deadline.
    finished = true;
    person.join();
    // The callback refers to a local variable and must not outlive this function.
    dlg::OnDialogShown(nullptr);
    return seen;
}

}  // namespace

TEST_F(PatchRun, TheProgramShowsTheRunInItsDialog) {
    std::string error;
    ASSERT_TRUE(FullPatch().Write(patch_ + "/update.paf", &error)) << error;
    // Queued before the start, because the person's thread handles only the dialog and not message
    // boxes.
    headless::QueueMessageBoxAnswer(IDYES);
    const DialogSeen seen = RunProgramWithDialog(platform::ToProgramPath(patch_ + "/update.paf"));
    EXPECT_EQ(seen.log, "処理中です ......\n正常に終了しました。");
    EXPECT_EQ(seen.rangeMax, 3);
    EXPECT_EQ(seen.position, 3);
    EXPECT_TRUE(seen.okEnabledAtEnd);
    EXPECT_TRUE(seen.stayedOnEscape);
    EXPECT_EQ(seen.icon, IDI_ASTERISK_ID);
    EXPECT_FALSE(seen.closedByItself);
    boxes_ = headless::TakeAskedBoxes();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].owner, nullptr);  // owned by the dialog
    EXPECT_EQ(ReadFileText(install_ + "/readme.txt"), "new readme");
    EXPECT_EQ(MemberText("a.txt"), "new a");
    EXPECT_EQ(ReadFileText(install_ + "/secret.dat"), "the plain secret");
    EXPECT_EQ(ReadFileText(patch_ + "/ran.txt"), "first arg|second\n");
    EXPECT_EQ(InstalledVersion(), 0x010203);
}

TEST_F(PatchRun, TheDialogClosesItselfWhenTheUserDeclines) {
    std::string error;
    ASSERT_TRUE(FullPatch().Write(patch_ + "/update.paf", &error)) << error;
    headless::QueueMessageBoxAnswer(IDNO);
    const DialogSeen seen = RunProgramWithDialog(platform::ToProgramPath(patch_ + "/update.paf"));
    // IDNO ends the run before OK is enabled, so the person finds the window gone and no result to
    // read.
    EXPECT_TRUE(seen.closedByItself);
    headless::TakeAskedBoxes();
    ExpectInstallUnchanged("declined in the dialog");
}

TEST_F(PatchRun, TheProgramRunsAsAProcessOfItsOwn) {
    const std::string program = kqtest::ProgramFolder() + "/Mendrel";
    ASSERT_TRUE(std::filesystem::exists(program));
    // No question is asked: no confirmation record, and a newer version.
    kqtools::PafBuilder b;
    b.Setup(0, 3);
    b.TargetVersion(kqtools::PafBuilder::Version(3, 0, 0));
    b.RegistryKey(1, kSubKey);
    b.TargetSrcFolder("src");
    b.TargetSrcFile("readme.txt");
    b.TargetSrcVarcfile("data.arc");
    b.TargetSrcFileM("secret.dat.Kloak");
    b.RunProgram("tool.sh one two");
    std::string error;
    ASSERT_TRUE(b.Write(patch_ + "/update.paf", &error)) << error;

    // The child gets only these variables and nothing from the test's own environment. It shares
    // the registry file with the test, which is how the test can see the version it writes.
    std::vector<std::string> env = {"KQ_HEADLESS=1", "KQ_REGISTRY_FILE=" + tmp_ / "registry",
                                    "HOME=" + tmp_.path(), "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = program, arg1 = patch_ + "/update.paf";
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    // The version is the last thing written; the dialog then waits for OK, so the process is
    // ended here once the result is in.
    int status = 0;
    bool exited = false;
    kqtest::WaitUntil(
        [&] {
            // The version is written by another process; without loading the file again this one
            // would go on seeing 0x010005.
            platform::ReloadRegistry();
            if (InstalledVersion() == 0x030000) return true;
            // Notes an early end as well as stopping the wait. With WNOHANG the call returns at
            // once while the program is still running.
            return exited = waitpid(pid, &status, WNOHANG) == pid;
        },
        std::chrono::seconds(90));
    EXPECT_FALSE(exited) << "the program ended before OK";
    // If the program has already ended, waitpid has collected it and its id may belong to another
    // process by now, so it must not be killed.
    if (!exited) {
        kill(pid, SIGKILL);  // the program would only end through its OK button
        waitpid(pid, &status, 0);
    }
    EXPECT_EQ(InstalledVersion(), 0x030000);
    EXPECT_EQ(ReadFileText(install_ + "/readme.txt"), "new readme");
    // The archive was changed by the other process, of which an index cached in this one would
    // know nothing.
    varc::ClearIndexCache();
    EXPECT_EQ(MemberText("SUB\\C.TXT"), "added c");
    EXPECT_EQ(ReadFileText(install_ + "/secret.dat"), "the plain secret");
    EXPECT_EQ(ReadFileText(patch_ + "/ran.txt"), "one|two\n");
}

TEST_F(PatchRun, WithoutADialogTheOutcomeIsAMessageBox) {
    std::string error;
    ASSERT_TRUE(FullPatch().Write(patch_ + "/update.paf", &error)) << error;
    headless::QueueMessageBoxAnswer(IDYES);
    // The second answer is for the box that tells the outcome, which takes the place of the
    // dialog's log.
    headless::QueueMessageBoxAnswer(IDOK);
    EXPECT_EQ(RunPatchWithoutDialog(platform::ToProgramPath(patch_ + "/update.paf").c_str()), 0);
    boxes_ = headless::TakeAskedBoxes();
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0].owner, nullptr);
    EXPECT_EQ(boxes_[1].textUtf8, "正常に終了しました。");
    EXPECT_EQ(boxes_[1].type, static_cast<UINT>(MB_ICONINFORMATION));
    EXPECT_EQ(ReadFileText(install_ + "/secret.dat"), "the plain secret");
    EXPECT_EQ(InstalledVersion(), 0x010203);

    headless::QueueMessageBoxAnswer(IDOK);
    // A patch that cannot be opened gives -1 and a single box; there is nothing to confirm.
    EXPECT_EQ(RunPatchWithoutDialog(platform::ToProgramPath(patch_ + "/none.paf").c_str()), -1);
    boxes_ = headless::TakeAskedBoxes();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].owner, nullptr);
}

TEST_F(PatchRun, AProgramThatCannotStartIsToldAndTheRunGoesOn) {
    kqtools::PafBuilder b;  // no file operations: a count of 0 succeeds
    b.TargetVersion(kqtools::PafBuilder::Version(1, 1, 0));
    b.RegistryKey(1, kSubKey);
    b.RunProgram("missing.sh arg");
    headless::QueueMessageBoxAnswer(IDOK);
    const RecordingFront front = Run(b);
    ASSERT_EQ(boxes_.size(), 1u);
    // Compares only the beginning of the text, because the reason after it comes from the failed
    // start and is not fixed here.
    EXPECT_EQ(boxes_[0].textUtf8.rfind(
                  "\"missing.sh arg\" を実行させる事ができませんでした。\n原因：", 0),
              0u)
        << boxes_[0].textUtf8;
    EXPECT_EQ(boxes_[0].captionUtf8, "インストール");
    EXPECT_EQ(patcher_test::Utf8(front.log), "処理中です ......\n正常に終了しました。");
    // The new version is recorded although the program did not start: such a failure is told in a
    // box but does not count against the run.
    EXPECT_EQ(InstalledVersion(), 0x010100);
}
