// The settings file: its layout, the two versions, damaged copies, another character count and
// the refusal while the configuration screen holds uncommitted settings.
#include <sys/stat.h>

#include "core/report.h"
#include "core/result_codes.h"
#include "data/game_system_inf.h"
#include "data/key_assign_info.h"
#include "data/save_container.h"
#include "data/system_inf_file.h"
#include "platform/kernel/cp932.h"
#include "support/save_fixture.h"

namespace save_test {
namespace {

// Settings and key assignments are written to a file in a temporary folder, and the tests then
// compare its bytes or read it back, whole or altered. The writer and reader take the program form
// of the path, while the tests reach the same file by its Linux path. The character count is
// process-wide and decides the size of the record's arrays, so it is set before they are
// allocated. The last test works on the program's own settings record instead of the fixture's.
class SystemInfFile : public ::testing::Test {
protected:
    void SetUp() override {
        UseCharacters(3);
        ASSERT_EQ(record_.AllocCharacterArrays(), 0);
        record_.ResetToDefaults(-1, 0);
        ResetKeyAssign(&keys_);
        path_ = folder_ / "kq7735-Sys.bin";
        programPath_ = folder_.Program("kq7735-Sys.bin");
    }
    std::vector<BYTE> Write(DWORD version = 1) {
        DWORD bytes = 0;
        // The byte count the writer reports is compared below with the real file size, so each
        // test that writes through this helper checks it too.
        EXPECT_EQ(WriteSystemInfFile(programPath_.c_str(), &record_, &keys_, &bytes, version), 0);
        std::vector<BYTE> file = TestFolder::ReadFile(path_);
        EXPECT_EQ(bytes, file.size());
        return file;
    }
    // The caller allocates the arrays of the target record first. The keys that were read are
    // dropped here, so a test that needs them calls ReadSystemInfFile itself.
    HRESULT Read(CGameSystemInf* into, const std::vector<BYTE>& file) {
        TestFolder::WriteFile(path_, file);
        CKeyAssignInfo keys;
        return ReadSystemInfFile(programPath_.c_str(), into, &keys, nullptr);
    }

    TestFolder folder_;
    std::string path_;         // the settings file's Linux path
    std::string programPath_;  // and its program form
    CGameSystemInf record_;
    CKeyAssignInfo keys_;
};

TEST_F(SystemInfFile, LayoutForThreeCharacters) {
    // Four different bytes make the byte order visible in the file. The word is stored whole,
    // including the bits beyond the three characters.
    record_.VoiceOnWords()[0] = 0xA1B2C3D4;
    record_.SetCharacterVoiceVolume(0, 0x55);
    record_.Fields().boot.width = 0x11223344;
    record_.SetBattlePresentation(2);
    const std::vector<BYTE> file = Write();
    // The part that depends on the character count is one 4-byte word and six bytes per character:
    // 199 + 4 + 18 = 221.
    const size_t fieldBytes = 199 + 4 + 6 * 3;
    EXPECT_EQ(fieldBytes, 221u);
    // The header takes 20 bytes, the fields 221 and their CRC 2, so the key block starts at 243.
    // It has 10 bytes and 35 entries of 17, which makes 848 in all.
    ASSERT_EQ(file.size(), 20 + fieldBytes + 2 + 10 + 35 * 17);
    // The length is passed explicitly because the version's zero bytes would otherwise end the
    // string early.
    EXPECT_EQ(std::string(file.begin(), file.begin() + 18),
              std::string("VELKkq7735SYSM\1\0\0\0", 18));
    // Both ranges include their own two CRC bytes: 18 and 19 for the header, 241 and 242 for the
    // fields.
    EXPECT_TRUE(CrcChecks(file, 0, 20));
    EXPECT_TRUE(CrcChecks(file, 20, 20 + fieldBytes + 2));
    EXPECT_EQ(ReadLE32(file.data() + 20), 0x11223344u);
    EXPECT_EQ(ReadLE32(file.data() + SYSTEM_INF_ARRAY_OFFSET), 0xA1B2C3D4u);
    EXPECT_EQ(file[SYSTEM_INF_ARRAY_OFFSET + 4], 0x55);
    EXPECT_EQ(file[20 + fieldBytes - 1], 2);  // the battle presentation comes last
    EXPECT_EQ(std::string(file.begin() + 243, file.begin() + 247), "KyAI");
}

TEST_F(SystemInfFile, RoundTripOfEveryField) {
    record_.SetWindowPos(-20, 33);
    record_.SetVolume(3, 17);
    record_.SetCharacterColor(2, 0x123456);
    record_.SetOwnColor(2, true);
    record_.SetCharacterVoiceOn(1, false);
    record_.SetCursorAutoHide(true);
    record_.SetLastSavedSlot(41);
    // Option numbers start at 1, so option 11 is found in element 10 below.
    record_.SetMapBattleOption(11, 9);
    record_.Fields().option53 = 0xCAFE;
    record_.SetBattlePresentation(1);
    keys_.RemoveCommand(0x200000);
    const std::vector<BYTE> file = Write();
    CGameSystemInf back;
    ASSERT_EQ(back.AllocCharacterArrays(), 0);
    CKeyAssignInfo keys;
    TestFolder::WriteFile(path_, file);
    ASSERT_EQ(ReadSystemInfFile(programPath_.c_str(), &back, &keys, nullptr), 0);
    EXPECT_EQ(back.GetWindowPosX(), -20);
    EXPECT_EQ(back.GetVolume(3), 17);
    EXPECT_TRUE(back.IsCursorAutoHide());
    EXPECT_EQ(back.GetLastSavedSlot(), 41);
    EXPECT_EQ(back.Fields().mapBattleOptions[10], 9);
    EXPECT_EQ(back.Fields().option53, 0xCAFEu);
    EXPECT_EQ(back.GetBattlePresentation(), 1);
    // Written again, the record gives the same bytes.
    record_ = back;
    // Write still uses the fixture's keys_, so equal bytes speak for the record. The keys that
    // were loaded are checked by their count: 35 less the removed command.
    EXPECT_EQ(Write(), file);
    EXPECT_EQ(back.GetCharacterColor(2, false), 0x123456u);
    EXPECT_FALSE(back.IsCharacterVoiceOn(1));
    EXPECT_EQ(keys.GetCount(), 34u);
}

TEST_F(SystemInfFile, VersionZeroHasNoBattlePresentationAndVersionTwoIsRefused) {
    record_.SetBattlePresentation(2);
    std::vector<BYTE> file = Write(0);
    // Version 0 has 220 field bytes, one fewer than version 1, because the battle presentation is
    // not written. The 2 set above is therefore lost and reads back as 0.
    EXPECT_EQ(file.size(), 20 + 220 + 2 + 10 + 35 * 17u);
    CGameSystemInf back;
    ASSERT_EQ(back.AllocCharacterArrays(), 0);
    ASSERT_EQ(Read(&back, file), 0);
    EXPECT_EQ(back.GetBattlePresentation(), 0);
    EXPECT_EQ(back.GetWindowOpacity(), 128);

    file = Write(1);
    // Byte 14 is the low byte of the version. The header CRC is recomputed so that the version
    // itself causes the refusal.
    file[14] = 2;
    FixCrc(&file, 0, 18);
    EXPECT_EQ(Read(&back, file), E_BAD_RECORD);
    file[4] = 'K';  // the product code: both its comparison and the header CRC fail
    EXPECT_EQ(Read(&back, file), E_BAD_RECORD);
}

TEST_F(SystemInfFile, DamagedFieldCrcLoadsTheFieldsAndFails) {
    record_.SetTextSpeed(77);
    record_.SetBattlePresentation(1);
    std::vector<BYTE> file = Write();
    // Offset 241 is the first byte of the field CRC, so the fields themselves are intact. The
    // reader fills the record and still returns the error, so a caller cannot take a failed read
    // to mean an unchanged record.
    file[20 + 221] ^= 0xFF;
    CGameSystemInf back;
    ASSERT_EQ(back.AllocCharacterArrays(), 0);
    EXPECT_EQ(Read(&back, file), E_BAD_RECORD);
    EXPECT_EQ(back.GetTextSpeed(), 77u);
    EXPECT_EQ(back.GetBattlePresentation(), 1);
}

TEST_F(SystemInfFile, AnotherCharacterCountIsBroken) {
    const std::vector<BYTE> file = Write();
    // Two characters would need 215 field bytes and four would need 227, against the 221 in the
    // file. The count is changed before the record is created so that its arrays match the new
    // count.
    for (int n : {2, 4, 40}) {
        UseCharacters(n);
        CGameSystemInf other;
        ASSERT_EQ(other.AllocCharacterArrays(), 0);
        EXPECT_LT(Read(&other, file), 0) << n;
    }
}

TEST_F(SystemInfFile, ConfigurationModeRefusesTheSaveAndLeavesTheFileAlone) {
    SetSaveFileLocations((folder_.Program() + "\\").c_str(), nullptr, nullptr);
    CGameSystemInf* settings = GetGameSystemInf();
    ASSERT_EQ(settings->AllocCharacterArrays(), 0);
    InitSystemInf();
    // This save is the reference state: its time stamp is compared later, and its text speed of 0
    // is what the final load must bring back.
    ASSERT_EQ(SaveSystemInf(), 0);
    struct stat before {};
    ASSERT_EQ(stat(path_.c_str(), &before), 0);
    std::vector<std::string> lines;
    static std::vector<std::string>* sink = nullptr;
    sink = &lines;
    SetReportHook([](UINT, const char* line, UINT) {
        sink->push_back(line);
        return 0;
    });
    // The change exists only in memory. If the refused save had written it, the load at the end
    // would give 99.
    settings->SetTextSpeed(99);
    SetConfigMode();
    EXPECT_EQ(SaveSystemInf(), E_WRONG_STATE);
    ClearConfigMode();
    SetReportHook(nullptr);
    struct stat after {};
    ASSERT_EQ(stat(path_.c_str(), &after), 0);
    // Seconds and nanoseconds are both compared, since a second write could fall within the same
    // second.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    bool logged = false;
    // The report lines are in code page 932 and are converted to UTF-8 before the search, to match
    // the literal in this source.
    for (const std::string& line : lines)
        logged = logged ||
                 platform::Cp932ToUtf8(line.c_str()).find("構成モードのためセーブできません") !=
                     std::string::npos;
    EXPECT_TRUE(logged);
    ASSERT_EQ(LoadSystemInf(), 0);
    EXPECT_EQ(settings->GetTextSpeed(), 0u);
}

}  // namespace
}  // namespace save_test
