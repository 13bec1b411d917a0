// The auto save: the three slots in turn, the ring with its per-situation numbers, clearing it,
// a refused situation and a failed save.
#include <filesystem>

#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/file_api.h"
#include "platform/user/headless.h"
#include "platform/user/msgbox.h"
#include "save/auto_save.h"
#include "save/save_boxes.h"
#include "slot_fixture.h"
#include "support/report_recorder.h"

namespace slot_test {
namespace {

namespace hu = platform::user::headless;

class AutoSaveTest : public SlotTest {
protected:
    void SetUp() override {
        SlotTest::SetUp();
        ClearAutoSaveRing();
    }
    void TearDown() override {
        ClearAutoSaveRing();
        SlotTest::TearDown();
    }
    std::vector<DWORD> Slots() {
        std::vector<DWORD> out;
        for (DWORD i = 0; i < GetAutoSaveCount(); ++i) {
            AutoSaveEntry e{};
            EXPECT_EQ(GetAutoSaveEntry(i, &e), S_OK);
            out.push_back(e.slot);
        }
        return out;
    }
};

TEST_F(AutoSaveTest, FourSavesGoRoundTheThreeSlots) {
    WriteBytes(FileOf(3000), {1, 2, 3});
    std::vector<DWORD> written;
    for (int i = 0; i < 4; ++i) {
        GetSlotHeader()->progress = static_cast<DWORD>(i);
        ASSERT_EQ(AutoSave(0), S_OK);
        written.push_back(Slots().front());
    }
    EXPECT_EQ(written, (std::vector<DWORD>{101, 102, 103, 101}));
    EXPECT_EQ(Slots(), (std::vector<DWORD>{101, 103, 102}));
    EXPECT_EQ(VerifySlot(101), S_OK);
    ASSERT_EQ(LoadSlotHeader(101), S_OK);
    EXPECT_EQ(GetSlotHeader()->progress, 3u) << "the fourth save went over the first";
    // The progress save travelled with each of them; the absent play slots did not.
    EXPECT_EQ(Bytes(FileOf(3102)), (std::vector<BYTE>{1, 2, 3}));
    EXPECT_FALSE(std::filesystem::exists(FileOf(2101)));
}

TEST_F(AutoSaveTest, EachSituationIsNumberedFromItsNewest) {
    ASSERT_EQ(WriteAutoSave(1), S_OK);
    ASSERT_EQ(WriteAutoSave(2), S_OK);
    ASSERT_EQ(WriteAutoSave(1), S_OK);
    AutoSaveEntry e[3];
    for (DWORD i = 0; i < 3; ++i) ASSERT_EQ(GetAutoSaveEntry(i, &e[i]), S_OK);
    EXPECT_EQ(e[0].situation, 1u);
    EXPECT_EQ(e[0].number, 1u);
    EXPECT_EQ(e[1].situation, 2u);
    EXPECT_EQ(e[1].number, 1u);
    EXPECT_EQ(e[2].situation, 1u);
    EXPECT_EQ(e[2].number, 2u);
    EXPECT_STREQ(GetAutoSaveSituationName(0), KQ_CP932("開始位置"));
    EXPECT_STREQ(GetAutoSaveSituationName(2), KQ_CP932("ミッション"));
    EXPECT_STREQ(GetAutoSaveSituationName(3), "<invalid>");
}

TEST_F(AutoSaveTest, AClearedRingStartsAgainAt101) {
    ASSERT_EQ(WriteAutoSave(0), S_OK);
    ASSERT_EQ(WriteAutoSave(0), S_OK);
    ClearAutoSaveRing();
    EXPECT_EQ(GetAutoSaveCount(), 0u);
    ASSERT_EQ(WriteAutoSave(2), S_OK);
    EXPECT_EQ(Slots(), std::vector<DWORD>{101});
    ReportRecorder log;
    AutoSaveEntry e{};
    EXPECT_EQ(GetAutoSaveEntry(3, &e), E_INVALIDARG);
    EXPECT_EQ(GetAutoSaveEntry(0, nullptr), E_INVALIDARG);
}

TEST_F(AutoSaveTest, ARefusedOrFailedAutoSaveStillReturnsZero) {
    ReportRecorder log;
    hu::TakeAskedBoxes();
    hu::QueueMessageBoxAnswer(IDOK);
    EXPECT_EQ(AutoSave(3), S_OK);
    EXPECT_TRUE(log.Contains(KQ_CP932("dwSituation に範囲外の値を指定しています。")));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    std::vector<hu::AskedBox> boxes = hu::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, KQ_CP932("オートセーブできませんでした。[0x80070057]"));

    // Slot 101 cannot be written; the player gives up at the retry box.
    std::filesystem::create_directory(FileOf(101));
    hu::QueueMessageBoxAnswer(IDNO);
    hu::QueueMessageBoxAnswer(IDOK);
    EXPECT_EQ(AutoSave(0), S_OK);
    boxes = hu::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].type & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
    EXPECT_TRUE(log.Contains("AutoSave : Save failed! : PhisIndex=0, Situation=0"));
    EXPECT_EQ(GetAutoSaveCount(), 0u);
}

// The play's progress save cannot be read while the auto save writes slot 101 (another program
// holds it without sharing): slot 101 is saved without its restore point, the player is told so,
// and a load of slot 101 later takes the play slot it was saved with and leaves no progress save.
TEST_F(AutoSaveTest, AWorkingFileUnreadableAtTheAutoSaveIsTold) {
    WriteBytes(FileOf(3000), {1, 2, 3});
    WriteBytes(FileOf(2000), {4, 5, 6});
    hu::UseHeadless();
    hu::TakeAskedBoxes();
    hu::QueueMessageBoxAnswer(IDOK);
    BeginSaveFailureNotices(folder.Program().c_str());
    HANDLE held = CreateFileA(ProgramFileOf(3000).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    {
        ReportRecorder log;
        EXPECT_EQ(AutoSave(1), S_OK);
    }
    CloseHandle(held);
    EXPECT_EQ(Slots(), std::vector<DWORD>{101});
    EXPECT_FALSE(std::filesystem::exists(FileOf(3101)));
    const std::vector<hu::AskedBox> boxes = hu::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string told = KQ_CP932(
        "No.101 のデータは保存しましたが、復旧点を保存できませんでした。\n"
        "復旧点のファイルを読み込めなかったため");
    EXPECT_EQ(boxes[0].text.substr(0, told.size()), told) << boxes[0].text;

    WriteBytes(FileOf(2000), {7});
    ReportRecorder log;
    EXPECT_EQ(RestoreCompanions(101), S_OK);
    EXPECT_FALSE(std::filesystem::exists(FileOf(3000)));
    EXPECT_EQ(Bytes(FileOf(2000)), (std::vector<BYTE>{4, 5, 6}));
    EXPECT_FALSE(log.Contains("not the one"));
}

}  // namespace
}  // namespace slot_test
