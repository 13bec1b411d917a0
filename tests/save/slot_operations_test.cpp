// Slot numbers, copies between slots with their retries, deletion, the retry box and the reset
// of the play state.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>

#include "core/result_codes.h"
#include "data/file.h"
#include "data/game_system_inf.h"
#include "data/local_scene_param.h"
#include "data/scenario_system.h"
#include "data/scenario_variable.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/full_disk.h"
#include "platform/user/headless.h"
#include "platform/user/msgbox.h"
#include "save/companion_record.h"
#include "save/save_boxes.h"
#include "slot_fixture.h"
#include "support/report_recorder.h"
#include "support/temporary_files.h"
#include "text/adv_text_info_pack.h"

namespace slot_test {
namespace {

namespace hu = platform::user::headless;

// The boxes a test's saves tell, asked of the headless user interface and collected (none left
// from before); none is answered, and none waits for an answer after the test.
class ToldBoxes {
public:
    ToldBoxes() {
        hu::UseHeadless();
        hu::TakeAskedBoxes();
        hu::OnUnexpectedBox([](const hu::AskedBox&) {});
    }
    ~ToldBoxes() { hu::OnUnexpectedBox(nullptr); }
    ToldBoxes(const ToldBoxes&) = delete;
    ToldBoxes& operator=(const ToldBoxes&) = delete;
};

TEST(SlotNumbers, CompanionsMapTheirRangesAndRefuseTheRest) {
    ReportRecorder log;
    struct Case {
        DWORD n;
        LONG of2000;
    } cases[] = {
        {1, 2001}, {50, 2050}, {103, 2103}, {2001, -1}, {2103, -1}, {2000, -1},
        {0, -1},   {104, -1},  {2104, -1},  {3000, -1}, {4001, -1}, {700, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(CompanionSlot(c.n, SLOT_PLAY), c.of2000) << c.n;
    // An operation that asks for a companion of a number without one fails.
    EXPECT_EQ(SaveCompanions(104), E_INVALIDARG);
    EXPECT_EQ(RestoreCompanions(500), S_OK);
}

class SlotOperations : public SlotTest {
protected:
    void SetUp() override {
        SlotTest::SetUp();
        MakeThumbs();
    }
    void Put(DWORD n, const std::string& content) {
        const std::vector<BYTE> b(content.begin(), content.end());
        WriteBytes(FileOf(n), b);
    }
    std::string Content(DWORD n) {
        const std::vector<BYTE> b = Bytes(FileOf(n));
        return std::string(b.begin(), b.end());
    }
    bool Exists(DWORD n) { return std::filesystem::exists(FileOf(n)); }
};

TEST_F(SlotOperations, PathsFollowTheRunningTitle) {
    char path[MAX_PATH];
    ASSERT_TRUE(GetSlotPath(path, 7));
    EXPECT_EQ(std::string(path), folder.Program("t-a-0007.bin"));
    SetApplicationTitleId(2);
    ASSERT_TRUE(GetSlotPath(path, 3001));
    EXPECT_EQ(std::string(path), folder.Program("t-q-3001.bin"));
    // A pattern's other conversions are copied as text, "%%" as "%"; "%u" has no zeros.
    SetSlotFilePatterns("%s%04d-%04u.bin", "100%%-%u.bin");
    SetApplicationTitleId(1);
    ASSERT_TRUE(GetSlotPath(path, 12));
    EXPECT_EQ(std::string(path), folder.Program("%s%04d-0012.bin"));
    SetApplicationTitleId(2);
    ASSERT_TRUE(GetSlotPath(path, 12));
    EXPECT_EQ(std::string(path), folder.Program("100%-12.bin"));
    // A path fills the buffer but for its terminating zero; one byte more is refused, and the
    // buffer is left empty.
    const std::string head = folder.Program() + "\\";  // the save folder, as SetUp gives it
    ASSERT_LT(head.size(), MAX_PATH - 10u);
    const std::string longest = std::string(MAX_PATH - 1 - head.size() - 4, 'x');
    SetSlotFilePatterns((longest + "%04u").c_str(), (longest + "x%04u").c_str());
    SetApplicationTitleId(1);
    ASSERT_TRUE(GetSlotPath(path, 12));
    EXPECT_EQ(std::string(path), head + longest + "0012");
    ReportRecorder log;
    SetApplicationTitleId(2);
    EXPECT_FALSE(GetSlotPath(path, 12));
    EXPECT_STREQ(path, "");
    EXPECT_FALSE(GetSlotPath(nullptr, 1));
    SetSlotFilePatterns("t-a-%04u.bin", "t-q-%04u.bin");
    SetApplicationTitleId(1);
}

TEST_F(SlotOperations, CopiesAndDeletionsFollowTheSource) {
    // No source: the destination goes; a missing destination counts as deleted.
    Put(3005, "old companion");
    EXPECT_EQ(CopySlotFile(3000, 3005), S_OK);
    EXPECT_FALSE(Exists(3005));
    EXPECT_EQ(CopySlotFile(3000, 3005), S_OK);
    // A source is copied over the destination.
    Put(3000, "progress");
    Put(3005, "older");
    EXPECT_EQ(CopySlotFile(3000, 3005), S_OK);
    EXPECT_EQ(Content(3005), "progress");

    // Saving slot 5 copies the three companions; loading it brings them back.
    Put(2000, "play");
    Put(4000, "play progress");
    ASSERT_EQ(SaveToSlot(5), S_OK);
    ASSERT_EQ(SaveCompanions(5), S_OK);
    EXPECT_EQ(Content(3005), "progress");
    EXPECT_EQ(Content(2005), "play");
    EXPECT_EQ(Content(4005), "play progress");
    Put(3000, "later");
    DeleteSlot2000();
    EXPECT_FALSE(Exists(2000));
    DeleteFileA(ProgramFileOf(4005).c_str());
    EXPECT_EQ(RestoreCompanions(5), S_OK);
    EXPECT_EQ(Content(3000), "progress");
    EXPECT_EQ(Content(2000), "play");
    EXPECT_FALSE(Exists(4000)) << "a companion that is not there is deleted";
    // Loading slot 2000 takes its progress save from 4000.
    Put(4000, "from 4000");
    EXPECT_EQ(RestoreCompanions(2000), S_OK);
    EXPECT_EQ(Content(3000), "from 4000");
}

// A companion that cannot be copied after its slot was written (the disk full for it) goes:
// slot 5 then comes without a progress save, never with the one of the save it replaced. The
// same holds when loading: a companion that cannot be copied back leaves no working file of
// another play beside the loaded slot.
TEST_F(SlotOperations, ACompanionThatCannotBeCopiedLeavesNoOlderOne) {
    Put(3005, "progress of the old slot 5");
    Put(2005, "play of the old slot 5");
    Put(3000, "progress");
    Put(2000, "play");
    ASSERT_EQ(SaveToSlot(5), S_OK);
    ReportRecorder log;
    platform::SimulateFullDisk(folder.path(), SlotName(3005));
    EXPECT_EQ(SaveCompanions(5), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    platform::SimulateFullDisk("");
    EXPECT_FALSE(Exists(3005));
    EXPECT_EQ(Content(2005), "play");
    EXPECT_EQ(VerifySlot(5), S_OK);
    Put(3000, "progress of another play");
    EXPECT_EQ(RestoreCompanions(5), S_OK);
    EXPECT_FALSE(Exists(3000));
    EXPECT_EQ(Content(2000), "play");

    // Loading: 3005 cannot be copied over 3000, which goes.
    Put(3005, "progress of slot 5");
    Put(3000, "progress of another play");
    platform::SimulateFullDisk(folder.path(), SlotName(3000));
    EXPECT_EQ(RestoreCompanions(5), S_OK);
    platform::SimulateFullDisk("");
    EXPECT_FALSE(Exists(3000));
    EXPECT_EQ(Content(3005), "progress of slot 5");
}

// The new save of slot 5 is written, and then its companions can be neither replaced nor deleted
// (as when the folder turns read-only right after the slot's rename; here the old companion is
// read-only): the old save's progress stays beside the new slot. A load of slot 5 does not bring
// it back, and the working progress save, which the next save would copy on, goes as for a slot
// without one. A companion made after its slot comes back as before.
TEST_F(SlotOperations, ACompanionLeftFromTheSaveTheSlotReplacedIsNotBroughtBack) {
    Put(3000, "progress of the old save");
    ASSERT_EQ(SaveToSlot(5), S_OK);
    ASSERT_EQ(SaveCompanions(5), S_OK);
    ASSERT_EQ(SetFileAttributesA(ProgramFileOf(3005).c_str(), FILE_ATTRIBUTE_READONLY), TRUE);
    // The new save comes later than the old companion by the file system's clock, whose steps
    // may be coarse.
    struct stat companion {};
    ASSERT_EQ(stat(FileOf(3005).c_str(), &companion), 0);
    struct stat slot {};
    for (int i = 0; i < 10000; ++i) {
        Put(3000, "progress of the new save");
        ASSERT_EQ(SaveToSlot(5), S_OK);
        ASSERT_EQ(stat(FileOf(5).c_str(), &slot), 0);
        if (slot.st_mtim.tv_sec > companion.st_ctim.tv_sec ||
            (slot.st_mtim.tv_sec == companion.st_ctim.tv_sec &&
             slot.st_mtim.tv_nsec > companion.st_ctim.tv_nsec))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    {
        ReportRecorder log;
        EXPECT_EQ(SaveCompanions(5), E_ACCESSDENIED);
    }
    ASSERT_EQ(Content(3005), "progress of the old save");

    Put(3000, "progress of another play");
    {
        ReportRecorder log;
        EXPECT_EQ(RestoreCompanions(5), S_OK);
        EXPECT_TRUE(log.Contains("slot 5: companion 3005 is not the one the slot was saved with"));
    }
    EXPECT_FALSE(Exists(3000));

    // Once it can be written, the next save's companion comes back.
    ASSERT_EQ(SetFileAttributesA(ProgramFileOf(3005).c_str(), 0), TRUE);
    Put(3000, "progress of the new save");
    ASSERT_EQ(SaveCompanions(5), S_OK);
    Put(3000, "progress of another play");
    EXPECT_EQ(RestoreCompanions(5), S_OK);
    EXPECT_EQ(Content(3000), "progress of the new save");
}

namespace fs = std::filesystem;

// Waits until the file system's clock has passed the status-change time of the file at path:
// what is written from then on is later than it.
void WaitForTheClockToPass(const std::string& path) {
    struct stat file {};
    ASSERT_EQ(stat(path.c_str(), &file), 0);
    const std::string probe = path + ".clock";
    for (int i = 0; i < 10000; ++i) {
        TestFolder::WriteText(probe, "now");
        struct stat now {};
        ASSERT_EQ(stat(probe.c_str(), &now), 0);
        if (now.st_mtim.tv_sec > file.st_ctim.tv_sec ||
            (now.st_mtim.tv_sec == file.st_ctim.tv_sec &&
             now.st_mtim.tv_nsec > file.st_ctim.tv_nsec))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    fs::remove(probe);
}

// The save folder's files copied into `to`, the slots (1-103) before or after the others, as
// `cp -r` copies them (each file new, times not kept) or as `cp -a`, `rsync -a` or a move to
// another disk do (the times of the last write kept). Between the two groups the file system's
// clock moves on, as it does between the files of a real copy.
void CopyFolder(const std::string& from, const std::string& to, bool keepTimes, bool slotsFirst) {
    std::vector<fs::path> slots, others;
    for (const fs::directory_entry& e : fs::directory_iterator(from)) {
        const std::string name = e.path().filename().string();
        const unsigned n = static_cast<unsigned>(std::stoul(name.substr(4, 4)));
        (n >= 1 && n <= 103 ? slots : others).push_back(e.path());
    }
    fs::create_directories(to);
    const std::vector<fs::path>* groups[2] = {&slots, &others};
    if (!slotsFirst) std::swap(groups[0], groups[1]);
    std::string last;
    for (const std::vector<fs::path>* group : groups) {
        if (!last.empty()) WaitForTheClockToPass(last);
        for (const fs::path& file : *group) {
            const fs::path target = fs::path(to) / file.filename();
            fs::copy_file(file, target, fs::copy_options::overwrite_existing);
            if (keepTimes) fs::last_write_time(target, fs::last_write_time(file));
            last = target.string();
        }
    }
}

// What a player does to a save folder between a save and a load.
struct FolderAction {
    const char* what;
    void (*run)(const TestFolder& saves);
};

// Into a backup and back: the folder's files deleted, the backup copied in.
void ThroughABackup(const TestFolder& saves, bool keepTimes, bool slotsFirst) {
    TestFolder backup;
    CopyFolder(saves.path(), backup / "Savedata", keepTimes, true);
    for (const fs::directory_entry& e : fs::directory_iterator(saves.path())) fs::remove(e.path());
    CopyFolder(backup / "Savedata", saves.path(), keepTimes, slotsFirst);
}

const FolderAction kFolderActions[] = {
    {"nothing", [](const TestFolder&) {}},
    {"chmod -R u+w",
     [](const TestFolder& saves) {
         for (const fs::directory_entry& e : fs::directory_iterator(saves.path()))
             fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add);
     }},
    {"cp -a from a backup", [](const TestFolder& s) { ThroughABackup(s, true, false); }},
    {"cp -r from a backup, the companions first",
     [](const TestFolder& s) { ThroughABackup(s, false, false); }},
    {"cp -r from a backup, the slots first",
     [](const TestFolder& s) { ThroughABackup(s, false, true); }},
    {"moved to another disk and back", [](const TestFolder& s) { ThroughABackup(s, true, true); }},
};

// Slot 5 is saved in scene 2 over its save of scene 1, and its companion cannot be replaced or
// deleted after the slot (the folder turned read-only right after the slot's rename; here the
// companion is read-only): the scene-1 restore point stays beside the scene-2 slot. Slot 6 was
// saved in scene 2 with its restore point. Whatever the player then does to the folder (mends it,
// puts it back from a backup with or without the times, moves it), a load of slot 5 never takes
// the scene-1 restore point, and a load of slot 6 always takes its own.
TEST_F(SlotOperations, ALoadTakesOnlyTheRestorePointItsSlotWasSavedWith) {
    for (const FolderAction& action : kFolderActions) {
        SCOPED_TRACE(action.what);
        for (const fs::directory_entry& e : fs::directory_iterator(folder.path())) {
            fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add);
            fs::remove(e.path());
        }
        Put(3000, "progress of scene 1");
        ASSERT_EQ(SaveToSlot(5), S_OK);
        ASSERT_EQ(SaveCompanions(5), S_OK);
        Put(3000, "progress of scene 2");
        ASSERT_EQ(SaveToSlot(6), S_OK);
        ASSERT_EQ(SaveCompanions(6), S_OK);
        ASSERT_EQ(SetFileAttributesA(ProgramFileOf(3005).c_str(), FILE_ATTRIBUTE_READONLY), TRUE);
        ASSERT_EQ(SaveToSlot(5), S_OK);
        {
            ReportRecorder log;
            ASSERT_EQ(SaveCompanions(5), E_ACCESSDENIED);
        }
        ASSERT_EQ(Content(3005), "progress of scene 1");

        action.run(folder);

        Put(3000, "progress of another play");
        {
            ReportRecorder log;
            EXPECT_EQ(RestoreCompanions(5), S_OK);
            EXPECT_TRUE(log.Contains("slot 5: companion 3005 is not the one"));
        }
        EXPECT_FALSE(Exists(3000)) << Content(3000);
        Put(3000, "progress of another play");
        EXPECT_EQ(RestoreCompanions(6), S_OK);
        EXPECT_EQ(Content(3000), "progress of scene 2");
        EXPECT_EQ(VerifySlot(5), S_OK);
        EXPECT_EQ(VerifySlot(6), S_OK);
    }
}

// The record names every working file as there or not: a companion beside a slot saved while
// its working file was missing (its deletion failed) is not taken either, and the three
// companions are judged each on its own.
TEST_F(SlotOperations, ACompanionOfASaveWithoutItsWorkingFileIsNotTaken) {
    Put(3000, "progress");
    Put(2000, "play");
    ASSERT_EQ(SaveToSlot(7), S_OK);  // 4000 is not there
    ASSERT_EQ(SaveCompanions(7), S_OK);
    Put(4007, "play progress of an older save");
    Put(3000, "x");
    Put(2000, "x");
    Put(4000, "x");
    {
        ReportRecorder log;
        EXPECT_EQ(RestoreCompanions(7), S_OK);
        EXPECT_EQ(Content(3000), "progress");
        EXPECT_EQ(Content(2000), "play");
        EXPECT_FALSE(Exists(4000));
        EXPECT_TRUE(log.Contains("slot 7: companion 4007 is not the one"));
    }
}

// The record names each working file as there, with the digest of its bytes, or as not there:
// each of the three missing at the save in turn is read back as not there, the others as there.
TEST_F(SlotOperations, TheRecordNamesEachWorkingFileAsThereOrNot) {
    // In the record's order.
    const DWORD working[3] = {SLOT_PROGRESS, SLOT_PLAY, SLOT_PLAY_PROGRESS};
    const std::string contents[3] = {"progress", "play", "play progress"};
    for (int missing = -1; missing < 3; ++missing) {
        SCOPED_TRACE(missing);
        for (int i = 0; i < 3; ++i) {
            if (i == missing)
                DeleteFileA(ProgramFileOf(working[i]).c_str());
            else
                Put(working[i], contents[i]);
        }
        ASSERT_EQ(SaveToSlot(6), S_OK);
        CompanionRecord record;
        bool found = false;
        ASSERT_EQ(ReadSlotCompanionRecord(ProgramFileOf(6).c_str(), &record, &found), S_OK);
        ASSERT_TRUE(found);
        for (int i = 0; i < 3; ++i) {
            const CompanionIdentity& file = record.files[i];
            EXPECT_EQ(file.slot, working[i]);
            EXPECT_EQ(file.present, i != missing) << file.slot;
            BYTE digest[16] = {};
            if (i != missing) {
                ASSERT_TRUE(
                    MD5Digest(contents[i].data(), static_cast<DWORD>(contents[i].size()), digest));
            }
            EXPECT_EQ(std::memcmp(file.digest, digest, sizeof digest), 0) << file.slot;
        }
    }
}

// A working file that cannot be read while the slot is written (another program holds it without
// sharing): the slot is saved, its record names the file as not there, and its companion is not
// copied, not even once the file reads again; the player is told that the slot's restore point
// was not saved, and why. A load of the slot then takes the other companions, leaves no progress
// save (the slot has none) and says nothing untrue. A companion that cannot be read at a load is
// said to be so.
TEST_F(SlotOperations,
       AWorkingFileUnreadableAtTheSaveLeavesTheSlotWithoutItsRestorePointAndSaysSo) {
    Put(3000, "progress");
    Put(2000, "play");
    Put(4000, "play progress");
    Put(3008, "progress of an older save of slot 8");
    const ToldBoxes told;
    BeginSaveFailureNotices(folder.Program().c_str());
    HANDLE held = CreateFileA(ProgramFileOf(3000).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    HRESULT companions = S_OK;
    {
        ReportRecorder log;
        EXPECT_EQ(SaveToSlot(8), S_OK);
        companions = SaveCompanions(8);
        TellSavedWithFailures(8, companions, S_OK, S_OK);
    }
    CloseHandle(held);
    EXPECT_EQ(companions, E_NOT_READ_AT_SAVE);
    EXPECT_FALSE(Exists(3008));
    EXPECT_EQ(Content(2008), "play");
    EXPECT_EQ(Content(4008), "play progress");
    const std::vector<hu::AskedBox> boxes = hu::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string told8 = KQ_CP932(
        "No.08 のデータは保存しましたが、復旧点を保存できませんでした。\n"
        "復旧点のファイルを読み込めなかったため、このデータの復旧点は保存されません。\n");
    EXPECT_EQ(boxes[0].text.substr(0, told8.size()), told8) << boxes[0].text;
    const std::string path = "path=\"" + ProgramFileOf(3000) + "\"";  // the file, not the folder
    EXPECT_EQ(
        boxes[0].text.substr(boxes[0].text.size() - std::min(boxes[0].text.size(), path.size())),
        path);
    {
        ReportRecorder log;
        EXPECT_EQ(SaveCompanions(8), E_NOT_READ_AT_SAVE);  // it reads now, but was not read
    }
    EXPECT_FALSE(Exists(3008));

    Put(3000, "progress of another play");
    Put(2000, "x");
    Put(4000, "x");
    {
        ReportRecorder log;
        EXPECT_EQ(RestoreCompanions(8), S_OK);
        EXPECT_FALSE(Exists(3000));
        EXPECT_EQ(Content(2000), "play");
        EXPECT_EQ(Content(4000), "play progress");
        for (const std::string& line : log.lines) {
            EXPECT_EQ(line.find("not the one"), std::string::npos) << line;
            EXPECT_EQ(line.find("cannot be read"), std::string::npos) << line;
        }
    }

    // Slot 9 saved whole; at its load its progress save's companion is held.
    Put(3000, "progress");
    ASSERT_EQ(SaveToSlot(9), S_OK);
    ASSERT_EQ(SaveCompanions(9), S_OK);
    Put(3000, "progress of another play");
    held = CreateFileA(ProgramFileOf(3009).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    {
        ReportRecorder log;
        EXPECT_EQ(RestoreCompanions(9), S_OK);
        EXPECT_TRUE(log.Contains("slot 9: companion 3009 cannot be read, not restored"));
        EXPECT_FALSE(log.Contains("not the one"));
    }
    CloseHandle(held);
    EXPECT_FALSE(Exists(3000));
    EXPECT_EQ(Content(3009), "progress");
}

// A slot of an earlier build has no record of its companions: it still loads, with its companions
// or without them, and its companions are judged by their times as before (one made after the
// slot is taken, one made before it is not). A broken record takes none.
TEST_F(SlotOperations, ASlotOfAnEarlierBuildLoadsWithAndWithoutItsCompanions) {
    auto writeEarlierSlot = [this](DWORD n) {
        ASSERT_EQ(WriteSlotFile(ProgramFileOf(n).c_str(), *GetSlotHeader(), &small, &large), S_OK);
    };
    writeEarlierSlot(8);
    const std::vector<BYTE> earlier = Bytes(FileOf(8));
    CompanionRecord record;
    bool found = true;
    ASSERT_EQ(ReadSlotCompanionRecord(ProgramFileOf(8).c_str(), &record, &found), S_OK);
    EXPECT_FALSE(found);
    // Without companions: the working files go, the slot opens at its scene chunks.
    Put(3000, "progress of another play");
    EXPECT_EQ(RestoreCompanions(8), S_OK);
    EXPECT_FALSE(Exists(3000));
    EXPECT_EQ(VerifySlot(8), S_OK);
    CRWFile file;
    ASSERT_EQ(OpenSlot(8, &file), S_OK);
    BYTE tag[4];
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(file.GetHandle(), tag, 4, &got, nullptr));
    EXPECT_EQ(std::string(tag, tag + 4), "SCNE");
    file.Close();
    // With a companion made after it: taken.
    Put(3008, "progress of slot 8");
    EXPECT_EQ(RestoreCompanions(8), S_OK);
    EXPECT_EQ(Content(3000), "progress of slot 8");
    // The slot written again after the companion: the companion is older, not taken.
    WaitForTheClockToPass(FileOf(3008));
    writeEarlierSlot(8);
    Put(3000, "progress of another play");
    {
        ReportRecorder log;
        EXPECT_EQ(RestoreCompanions(8), S_OK);
        EXPECT_TRUE(log.Contains("slot 8: companion 3008 is older than the slot"));
    }
    EXPECT_FALSE(Exists(3000));

    // A record whose bytes are damaged (its CRC fails, the digest of the slot made right): no
    // companion is taken.
    Put(3000, "progress");
    ASSERT_EQ(SaveToSlot(9), S_OK);
    ASSERT_EQ(SaveCompanions(9), S_OK);
    std::vector<BYTE> b = Bytes(FileOf(9));
    const DWORD recordAt = ReadLE32(b.data() + SLOT_PREVIEW_END_OFFSET) + 6;
    ASSERT_EQ(std::string(b.begin() + recordAt, b.begin() + recordAt + 4), "CMPN");
    b[recordAt + 30] ^= 0x01;
    FixDigest(&b);
    WriteBytes(FileOf(9), b);
    {
        // The companions of a save follow its record: one that cannot be read keeps none.
        ReportRecorder log;
        EXPECT_EQ(SaveCompanions(9), E_BAD_RECORD);
    }
    EXPECT_FALSE(Exists(3009));
    Put(3009, "progress");
    Put(3000, "progress of another play");
    {
        ReportRecorder log;
        EXPECT_EQ(RestoreCompanions(9), S_OK);
        EXPECT_TRUE(log.Contains("slot 9: its record of companions cannot be read"));
    }
    EXPECT_FALSE(Exists(3000));
}

// The companions failed with access denied in the folder the slot was just written to: when a
// companion's own name is held by a folder or a read-only file, the restore-point box names that
// file and says what holds it; otherwise it names the folder.
TEST_F(SlotOperations, TheRestorePointBoxNamesTheFileWhoseNameIsHeld) {
    const std::string head =
        KQ_CP932("No.05 のデータは保存しましたが、復旧点を保存できませんでした。\n");
    const std::string tail = KQ_CP932(
        "、このデータの復旧点は保存されません。\n"
        "シナリオファイルが更新された場合、このデータは復旧点まで戻せません。\n\npath=\"");
    const struct {
        const char* what;
        void (*hold)(const std::string& companion);
        const char* cause;
        bool namesFile;
    } cases[] = {
        {"a folder of the companion's name", [](const std::string& c) { fs::create_directory(c); },
         KQ_CP932("復旧点のファイルと同名のフォルダが存在しているため"), true},
        {"a read-only companion",
         [](const std::string& c) {
             TestFolder::WriteText(c, "old");
             SetFileAttributesA(platform::ToProgramPath(c).c_str(), FILE_ATTRIBUTE_READONLY);
         },
         KQ_CP932("復旧点のファイルが読み取り専用になっているため"), true},
        {"nothing in the companion's place", [](const std::string&) {},
         KQ_CP932("このフォルダに書き込めないため"), false},
    };
    const ToldBoxes told;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.hold(FileOf(2005));
        BeginSaveFailureNotices(folder.Program().c_str());
        hu::TakeAskedBoxes();
        {
            ReportRecorder log;
            TellSavedWithFailures(5, E_ACCESSDENIED, S_OK, S_OK);
        }
        const std::vector<hu::AskedBox> boxes = hu::TakeAskedBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, head + c.cause + tail +
                                     (c.namesFile ? ProgramFileOf(2005) : folder.Program()) + "\"");
        if (fs::is_directory(FileOf(2005))) fs::remove(FileOf(2005));
        if (fs::exists(FileOf(2005))) {
            SetFileAttributesA(ProgramFileOf(2005).c_str(), 0);
            fs::remove(FileOf(2005));
        }
    }
}

// The restore-point box's lookups take every slot that keeps a restore point, the first and
// the last too, and no other.
TEST_F(SlotOperations, TheRestorePointLookupsTakeSlots1To103) {
    Put(3000, "progress");
    char path[MAX_PATH];
    bool isFolder = false;
    for (const DWORD n : {1u, 103u}) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(FindWorkingFileNotKept(n, path));
        EXPECT_EQ(std::string(path), ProgramFileOf(3000));
        EXPECT_FALSE(FindBlockedCompanion(n, path, &isFolder));
        fs::create_directory(FileOf(2000 + n));
        EXPECT_TRUE(FindBlockedCompanion(n, path, &isFolder));
        EXPECT_TRUE(isFolder);
        EXPECT_EQ(std::string(path), ProgramFileOf(2000 + n));
        fs::remove(FileOf(2000 + n));
        Put(3000 + n, "progress");
        EXPECT_FALSE(FindWorkingFileNotKept(n, path));
    }
    ReportRecorder log;
    for (const DWORD n : {0u, 104u}) {
        EXPECT_FALSE(FindWorkingFileNotKept(n, path)) << n;
        EXPECT_FALSE(FindBlockedCompanion(n, path, &isFolder)) << n;
    }
}

TEST_F(SlotOperations, ASharingViolationIsTriedThreeTimes100MsApart) {
    Put(3000, "progress");
    ASSERT_EQ(SaveToSlot(5), S_OK);
    const std::vector<BYTE> slot5 = Bytes(FileOf(5));
    // Another writer holds slot 3000 without sharing.
    HANDLE held = CreateFileA(ProgramFileOf(3000).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    platform::ClockUseVirtual(1000);
    ReportRecorder log;
    const std::uint64_t start = platform::ClockNowMs();
    EXPECT_EQ(SaveCompanions(5), static_cast<HRESULT>(0x80070020u));
    EXPECT_EQ(platform::ClockNowMs() - start, 200u) << "two pauses of 100 ms";
    EXPECT_EQ(Bytes(FileOf(5)), slot5);
    EXPECT_EQ(VerifySlot(5), S_OK);
    // Other failures end at once.
    CloseHandle(held);
    const std::uint64_t again = platform::ClockNowMs();
    Put(3005, "x");
    SetFileAttributesA(ProgramFileOf(3005).c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(CopySlotFile(3000, 3005), E_ACCESSDENIED);
    EXPECT_EQ(platform::ClockNowMs(), again);
    SetFileAttributesA(ProgramFileOf(3005).c_str(), FILE_ATTRIBUTE_NORMAL);
    platform::ClockUseReal();
}

TEST_F(SlotOperations, DeletingTheLastSavedSlotForgetsIt) {
    CGameSystemInf* settings = GetGameSystemInf();
    ASSERT_EQ(SaveToSlot(5), S_OK);
    ASSERT_EQ(SaveToSlot(6), S_OK);
    settings->SetLastSavedSlot(5);  // slot 6 (0-based)
    EXPECT_TRUE(DeleteSlot(5));
    EXPECT_EQ(settings->GetLastSavedSlot(), 5);
    EXPECT_TRUE(DeleteSlot(6));
    EXPECT_EQ(settings->GetLastSavedSlot(), -1);
    EXPECT_EQ(GetSlotAttributes(6), INVALID_FILE_ATTRIBUTES);
    ReportRecorder log;
    EXPECT_FALSE(DeleteSlot(6));
    EXPECT_FALSE(DeleteSlot(0));
    EXPECT_EQ(SaveToSlot(0), E_INVALIDARG);
    EXPECT_FALSE(Exists(0));
}

TEST_F(SlotOperations, TheRetryBoxNamesTheCause) {
    struct Case {
        DWORD hr;
        const char* reason;
    } cases[] = {
        {0x80070005u, KQ_CP932("\n保存先ファイルのアクセス権がありませんでした。\n")},
        {0x80070020u,
         KQ_CP932(
             "\nファイルが他のアプリケーションによって使用されている為に書き込めませんでした。\n")},
        {0x80070070u, KQ_CP932("\n保存先ディスクの容量が足りませんでした。\n")},
        {0x80071779u, KQ_CP932("\n保存先ファイルは読み取り専用になっていました。\n")},
        {0x80004005u, ""},
    };
    for (const Case& c : cases) {
        char text[512];
        FormatSaveRetryText(text, sizeof text, static_cast<HRESULT>(c.hr), 42);
        char head[64];
        std::snprintf(head, sizeof head, "hr=0x%08x, ix=42\n", static_cast<unsigned>(c.hr));
        const std::string expected =
            std::string(KQ_CP932("セーブデータの保存に失敗しました。\n")) + head + c.reason +
            KQ_CP932("\n［はい］で再度、書き込み。［いいえ］で保存しません。");
        EXPECT_EQ(std::string(text), expected) << std::hex << c.hr;
    }
}

// The cannot-save box names its cause, or for a cause without words its code, and the save
// folder (spaces and Japanese kept as they are).
TEST(SaveFailedBox, NamesTheCause) {
    const char* const folder = KQ_CP932("C:\\ゲーム データ\\Savedata");
    struct Case {
        DWORD hr;
        const char* cause;
    } const cases[] = {
        {0x80070005u,
         KQ_CP932("このフォルダに書き込めないため、設定とセーブデータは保存されません。\n")},
        {0x80070070u,
         KQ_CP932("保存先ディスクの容量が足りないため、設定とセーブデータは保存されません。\n")},
        {0x80071779u,
         KQ_CP932("保存先が読み取り専用になっているため、設定とセーブデータは保存されません。\n")},
        {0x80070020u, KQ_CP932("ファイルが他のアプリケーションによって使用されているため、"
                               "設定とセーブデータは保存されません。\n")},
        {0x8007001Fu, KQ_CP932("書き込みに失敗したため、設定とセーブデータは保存されません。\n")},
    };
    ReportRecorder log;
    const ToldBoxes told;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hr);
        BeginSaveFailureNotices(folder);
        TellSaveFailed(static_cast<HRESULT>(c.hr));
        std::string expected = std::string(KQ_CP932("設定とセーブデータを保存できません。\n")) +
                               c.cause + "\npath=\"" + folder + "\"";
        if (c.hr == 0x8007001Fu) expected += "\ncode=0x8007001f";
        const std::vector<hu::AskedBox> boxes = hu::TakeAskedBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, expected);
        EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));
    }
}

// A run of failures with one cause is one box; a save that succeeded since the box, another
// cause, another code or a new start each bring the box again.
TEST(SaveFailedBox, IsToldOncePerRunOfOneCause) {
    constexpr HRESULT kFull = static_cast<HRESULT>(0x80070070u);
    ReportRecorder log;
    const ToldBoxes told;
    BeginSaveFailureNotices("C:\\Savedata");
    struct Step {
        const char* what;
        HRESULT hr;  // S_OK: a save succeeded
        size_t boxes;
    } const steps[] = {
        {"first failure", kFull, 1},
        {"same cause again", kFull, 0},
        {"and again", kFull, 0},
        {"a save succeeded", S_OK, 0},
        {"same cause after it", kFull, 1},
        {"another cause", E_ACCESSDENIED, 1},
        {"the first cause again", kFull, 1},
        {"a code without words", E_FAIL, 1},
        {"that code again", E_FAIL, 0},
        {"another code", E_OUTOFMEMORY, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (SUCCEEDED(step.hr))
            NoteSaveSucceeded();
        else
            TellSaveFailed(step.hr);
        EXPECT_EQ(hu::TakeAskedBoxes().size(), step.boxes);
    }
    BeginSaveFailureNotices("C:\\Savedata");
    TellSaveFailed(E_OUTOFMEMORY);
    EXPECT_EQ(hu::TakeAskedBoxes().size(), 1u) << "a new start";
}

// The box for a slot saved without its restore point closes with the save folder and, for a
// cause the table has no words for, the code on a line of its own.
TEST(RestorePointBox, EndsWithTheCodeOfACauseWithoutWords) {
    const char* const folder = "C:\\Savedata";
    struct Case {
        DWORD hr;
        const char* ending;
    } const cases[] = {
        {0x80070070u, "\npath=\"C:\\Savedata\""},  // the disk full: told in words
        {0x80070005u, "\npath=\"C:\\Savedata\""},  // access denied: told in words
        {0x8007001Fu, "\npath=\"C:\\Savedata\"\ncode=0x8007001f"},
        {0x80004005u, "\npath=\"C:\\Savedata\"\ncode=0x80004005"},
    };
    ReportRecorder log;
    const ToldBoxes told;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hr);
        BeginSaveFailureNotices(folder);
        TellSavedWithFailures(2, static_cast<HRESULT>(c.hr), S_OK, S_OK);
        const std::vector<hu::AskedBox> boxes = hu::TakeAskedBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        const std::string ending = c.ending;
        ASSERT_GE(boxes[0].text.size(), ending.size());
        EXPECT_EQ(boxes[0].text.substr(boxes[0].text.size() - ending.size()), ending)
            << boxes[0].text;
    }
}

TEST_F(SlotOperations, ASaveIsRetriedUntilThePlayerGivesUp) {
    // A folder where the slot file should be: every write fails.
    std::filesystem::create_directory(FileOf(9));
    hu::TakeAskedBoxes();
    hu::QueueMessageBoxAnswer(IDYES);
    hu::QueueMessageBoxAnswer(IDNO);
    ReportRecorder log;
    const HRESULT hr = SaveToSlotWithRetry(9);
    EXPECT_LT(hr, 0);
    const std::vector<hu::AskedBox> boxes = hu::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    char text[512];
    FormatSaveRetryText(text, sizeof text, hr, 9);
    EXPECT_EQ(boxes[1].text, text);
    EXPECT_EQ(boxes[1].type, static_cast<UINT>(MB_YESNO | MB_ICONEXCLAMATION));
    EXPECT_TRUE(std::filesystem::is_directory(FileOf(9)));
    // Once the folder is gone, "yes" writes the slot.
    std::filesystem::remove(FileOf(9));
    EXPECT_EQ(SaveToSlotWithRetry(9), S_OK);
    EXPECT_TRUE(hu::TakeAskedBoxes().empty());
    EXPECT_EQ(VerifySlot(9), S_OK);
}

// A full disk under the slot file: the log (elsewhere) takes the failure's report, and the player
// still reads the disk's code and its reason in the retry box.
TEST_F(SlotOperations, AFullDiskIsNamedInTheRetryBox) {
    TestFolder logFolder;
    InitReport();
    ASSERT_TRUE(OpenLogFile(logFolder.Program("kq7735.log").c_str()));
    ASSERT_EQ(SaveToSlot(4), S_OK);
    const std::vector<BYTE> before = Bytes(FileOf(4));
    platform::SimulateFullDisk(folder.path());
    hu::TakeAskedBoxes();
    hu::QueueMessageBoxAnswer(IDNO);
    ReportRecorder log;
    const HRESULT hr = SaveToSlotWithRetry(4);
    platform::SimulateFullDisk("");
    TermReport();
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    const std::vector<hu::AskedBox> boxes = hu::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("hr=0x80070070"), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find(KQ_CP932("\n保存先ディスクの容量が足りませんでした。\n")),
              std::string::npos)
        << boxes[0].text;
    EXPECT_EQ(Bytes(FileOf(4)), before);
    EXPECT_TRUE(kqtest::TemporaryFilesOf(FileOf(4)).empty());
}

TEST_F(SlotOperations, ASaveTakesTheSceneCaptionAndBlankThumbnails) {
    GetLocalSceneParam()->Reset();
    GetLocalSceneParam()->SetCaption("scene caption", 13);
    ASSERT_EQ(SaveToSlot(3), S_OK);
    CSSurface s, l;
    CSlotHeader h;
    ASSERT_EQ(ReadSlotPreviewFile(ProgramFileOf(3).c_str(), &h, &s, &l), S_OK);
    EXPECT_STREQ(h.caption, "scene caption");
    EXPECT_EQ(Pixel(&s, 64, 36), 0u);
    EXPECT_EQ(Pixel(&l, 511, 287), 0u);
}

TEST_F(SlotOperations, ResetPlayStateStartsANewPlay) {
    CSlotHeader* h = GetSlotHeader();
    h->playTime = 12345;
    h->SetComment("old");
    h->color = 0x123456;
    h->reserved[3] = 9;
    CScenarioVariable* locals = GetLocalVariables();
    if (locals->GetCount() == 0) {
        ASSERT_EQ(locals->Create(4), S_OK);
    }
    *locals->GetVariablePtr(1) = 77;
    GetLocalSceneParam()->SetCaption("before", 6);
    CAdvTextInfoPack* pack = GetAdvTextInfoPackOfWindow(0);
    ASSERT_EQ(pack->SetSkinName("Other"), S_OK);
    ResetPlayState();
    EXPECT_EQ(h->playTime, 0u);
    EXPECT_STREQ(h->comment, "");
    EXPECT_EQ(h->color, 0x00FFFFFFu);
    EXPECT_EQ(h->reserved[3], 0);
    EXPECT_EQ(*locals->GetVariablePtr(1), 0u);
    char caption[SCENE_CAPTION_SIZE];
    GetLocalSceneParam()->GetCaption(caption);
    EXPECT_STREQ(caption, "");
    EXPECT_STREQ(pack->GetSkinName(), "Normal");
}

}  // namespace
}  // namespace slot_test
