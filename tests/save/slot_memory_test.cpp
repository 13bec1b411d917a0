// Memory that runs out while a slot is saved: each allocation of a save fails in turn (this
// program's operator new fails the one chosen, failing_allocation.h). Every such failure is a
// failed save that throws nothing and leaves the slot on disk as it was, whole, with no temporary
// file and no handle left open; the auto save asks its retry question, tells its failure and goes
// on; the save after it, with memory to spare, goes through.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/handle_table.h"
#include "platform/user/headless.h"
#include "save/auto_save.h"
#include "save/save_boxes.h"
#include "slot_fixture.h"
#include "support/failing_allocation.h"
#include "support/folder_names.h"
#include "support/open_descriptors.h"

namespace slot_test {
namespace {

namespace hu = platform::user::headless;

// Report lines counted without allocating, so that the sweep fails only the save's allocations.
int g_reportLines = 0;
int CountReportLine(UINT, const char*, UINT) {
    ++g_reportLines;
    return 0;
}

bool RanOutOfMemory(HRESULT hr) {
    return hr == E_OUTOFMEMORY || hr == HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY);
}

class SlotMemory : public SlotTest {
protected:
    void SetUp() override {
        SlotTest::SetUp();
        hu::UseHeadless();
        hu::TakeAskedBoxes();
        hu::OnUnexpectedBox([](const hu::AskedBox&) {});  // the retry question answers no
        ClearAutoSaveRing();
        BeginSaveFailureNotices(folder.Program().c_str());
        // The working files the record of companions reads and the companions copy.
        for (const DWORD working : {SLOT_PROGRESS, SLOT_PLAY, SLOT_PLAY_PROGRESS})
            WriteBytes(FileOf(working), std::vector<BYTE>(3000 + working / 100, 0x30));
        SetReportHook(CountReportLine);
    }
    void TearDown() override {
        failing_allocation::Disarm();
        SetReportHook(nullptr);
        hu::OnUnexpectedBox(nullptr);
        ClearAutoSaveRing();
        SlotTest::TearDown();
    }

    // Slot n as the save before this one left it (progress 1), and the allocations of this save
    // (progress 2), counted.
    void MakeOldAndCount(DWORD n, const std::function<HRESULT()>& save) {
        GetSlotHeader()->progress = 1;
        ASSERT_EQ(SaveToSlot(n), S_OK);
        old_ = Bytes(FileOf(n));
        GetSlotHeader()->progress = 2;
        failing_allocation::StartCounting();
        ASSERT_EQ(save(), S_OK);
        count_ = failing_allocation::StopCounting();
        ASSERT_GT(count_, 5);
        ASSERT_TRUE(Saved(n));
        WriteBytes(FileOf(n), old_);
        names_ = kqtest::FolderNames(folder.path());
        descriptors_ = kqtest::OpenDescriptors();
        handles_ = platform::OpenHandleCount();
        hu::TakeAskedBoxes();
    }
    // Whether slot n is this save's, whole.
    bool Saved(DWORD n) {
        const DWORD progress = GetSlotHeader()->progress;
        const bool saved =
            VerifySlot(n) == S_OK && LoadSlotHeader(n) == S_OK && GetSlotHeader()->progress == 2;
        GetSlotHeader()->progress = progress;
        return saved;
    }
    // What one attempt with the nth allocation failing left: slot n as it was, with nothing else
    // changed in the folder, or as the save makes it (a companion that could not be copied
    // deleted); no temporary file, nothing open.
    void ExpectSlotWhole(DWORD n, bool saved, long nth) {
        if (saved)
            EXPECT_TRUE(Saved(n)) << nth << " of " << count_;
        else
            EXPECT_EQ(Bytes(FileOf(n)), old_) << nth << " of " << count_;
        const std::vector<std::string> names = kqtest::FolderNames(folder.path());
        if (saved) {
            EXPECT_TRUE(std::includes(names_.begin(), names_.end(), names.begin(), names.end()))
                << nth;
        } else {
            EXPECT_EQ(names, names_) << nth;
        }
        EXPECT_EQ(kqtest::OpenDescriptors(), descriptors_) << nth;
        EXPECT_EQ(platform::OpenHandleCount(), handles_) << nth;
    }

    std::vector<BYTE> old_;
    long count_ = 0;
    std::vector<std::string> names_;
    std::size_t descriptors_ = 0, handles_ = 0;
};

TEST_F(SlotMemory, ASaveThatRunsOutOfMemoryAnywhereFailsAndLeavesTheOldSlotWhole) {
    MakeOldAndCount(5, [] { return SaveToSlot(5); });
    for (long nth = 1; nth <= count_ && !HasFailure(); ++nth) {
        WriteBytes(FileOf(5), old_);
        HRESULT hr = S_OK;
        bool thrown = false;
        failing_allocation::FailNth(nth);
        try {
            hr = SaveToSlot(5);
        } catch (const std::bad_alloc&) {
            thrown = true;
        }
        failing_allocation::Disarm();
        EXPECT_FALSE(thrown) << nth;
        if (!failing_allocation::Failed()) break;  // fewer allocations than counted: done
        // A failure the writer goes past (a nothrow request) still saves.
        if (FAILED(hr)) {
            EXPECT_TRUE(RanOutOfMemory(hr)) << std::hex << hr << " at " << std::dec << nth;
        }
        ExpectSlotWhole(5, SUCCEEDED(hr), nth);
        // With memory to spare, the same save goes through.
        WriteBytes(FileOf(5), old_);
        EXPECT_EQ(SaveToSlot(5), S_OK) << nth;
        EXPECT_TRUE(Saved(5)) << nth;
    }
    EXPECT_TRUE(hu::TakeAskedBoxes().empty());
}

// The auto save: a failure asks the retry question with the code of memory that ran out; "no"
// tells the auto save's failure and the play goes on with the old slot 101 whole. A failure after
// the slot was written (its companions) keeps the new slot and tells the restore point's box.
TEST_F(SlotMemory, AnAutoSaveThatRunsOutOfMemoryAsksItsRetryQuestionAndGoesOn) {
    MakeOldAndCount(101, [] {
        ClearAutoSaveRing();
        return AutoSave(0);
    });
    long failedSaves = 0;
    for (long nth = 1; nth <= count_ && !HasFailure(); ++nth) {
        WriteBytes(FileOf(101), old_);
        ClearAutoSaveRing();
        BeginSaveFailureNotices(folder.Program().c_str());
        HRESULT hr = E_FAIL;
        bool thrown = false;
        failing_allocation::FailNth(nth);
        try {
            hr = AutoSave(0);
        } catch (const std::bad_alloc&) {
            thrown = true;
        }
        failing_allocation::Disarm();
        EXPECT_FALSE(thrown) << nth;
        if (!failing_allocation::Failed()) break;
        EXPECT_EQ(hr, S_OK) << nth;
        const std::vector<hu::AskedBox> boxes = hu::TakeAskedBoxes();
        const bool saved = Bytes(FileOf(101)) != old_;
        ExpectSlotWhole(101, saved, nth);
        if (saved) {
            EXPECT_EQ(GetAutoSaveCount(), 1u) << nth;
            for (const hu::AskedBox& box : boxes)
                EXPECT_NE(box.text.find(KQ_CP932("復旧点を保存できませんでした")),
                          std::string::npos)
                    << nth << ": " << box.text;
            continue;
        }
        EXPECT_EQ(GetAutoSaveCount(), 0u) << nth;
        // The blank pictures that could not be made fail before the save is tried; a failure of
        // the save asks whether to try again.
        ASSERT_FALSE(boxes.empty()) << nth;
        ASSERT_LE(boxes.size(), 2u) << nth;
        if (boxes.size() == 2) {
            ++failedSaves;
            EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_YESNO | MB_ICONEXCLAMATION)) << nth;
            const bool memoryCode = boxes[0].text.find("hr=0x8007000e") != std::string::npos ||
                                    boxes[0].text.find("hr=0x80070008") != std::string::npos;
            EXPECT_TRUE(memoryCode) << nth << ": " << boxes[0].text;
        }
        const std::string failed = KQ_CP932("オートセーブできませんでした。");
        EXPECT_EQ(boxes.back().text.substr(0, failed.size()), failed) << nth;
    }
    EXPECT_GT(failedSaves, 5);

    // "Yes" to the retry question, with memory to spare again, writes the slot.
    WriteBytes(FileOf(101), old_);
    ClearAutoSaveRing();
    hu::QueueMessageBoxAnswer(IDYES);
    g_scene.outOfMemory = 1;
    EXPECT_EQ(AutoSave(0), S_OK);
    EXPECT_EQ(hu::TakeAskedBoxes().size(), 1u);
    EXPECT_TRUE(Saved(101));
    EXPECT_EQ(GetAutoSaveCount(), 1u);
}

}  // namespace
}  // namespace slot_test
