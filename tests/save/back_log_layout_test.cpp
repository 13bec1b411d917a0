// The back log's layout file: the demo layout read back, the sprite lists sized by the record
// offsets, and the refusals (records out of order or of another id, a fourth record, a main
// block that ends early) with the format message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/report_recorder.h"
#include "data/cd3_reader.h"
#include "formats/back_log_layout_writer.h"
#include "platform/kernel/cp932_literal.h"
#include "save/back_log_layout.h"

namespace {

// Serialises a layout description into file bytes. A writer failure is recorded with EXPECT and
// its text is attached, so the test goes on with the bytes it has and the parse results then add
// to the picture.
std::vector<BYTE> Build(const kqtools::BackLogLayoutDesc& desc) {
    std::vector<BYTE> bytes;
    std::string error;
    EXPECT_TRUE(kqtools::BuildBackLogLayout(desc, &bytes, &error)) << error;
    return bytes;
}

// Loads the bytes, then reads the two lists and the main block through the same reader. The order
// matters because the main block is taken from where the list parse stopped. A load failure
// returns E_FAIL, which keeps it apart from the E_BAD_RECORD that the refusal cases expect from
// the parsers. The lists may already hold new data when the second parse fails.
HRESULT ParseBoth(const std::vector<BYTE>& bytes, SBackLogLists* lists, SBackLogLayout* layout) {
    CCdReader3Factor file;
    if (FAILED(file.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())))) return E_FAIL;
    HRESULT hr = ParseBackLogLists(file, lists);
    if (FAILED(hr)) return hr;
    return ParseBackLogLayout(file, layout);
}

// Samples one or two values from each table, so a field read at a wrong width or in a wrong order
// shifts a later sample and shows up.
TEST(BackLogLayout, TheDemoLayoutReadsBack) {
    const kqtools::BackLogLayoutDesc desc = kqtools::DemoBackLogLayout();
    SBackLogLists lists;
    SBackLogLayout layout{};
    ASSERT_EQ(ParseBoth(Build(desc), &lists, &layout), S_OK);
    ASSERT_EQ(lists.a.size(), 1u);
    ASSERT_EQ(lists.b.size(), 1u);
    EXPECT_EQ(lists.a[0].x0, 64);
    EXPECT_EQ(lists.b[0].y1, 184);
    EXPECT_EQ(layout.icons[2].srcY, 136);
    EXPECT_EQ(layout.icons[2].frameMs, 100u);
    EXPECT_EQ(layout.inner.parts[0].srcY, 32);
    EXPECT_EQ(layout.outer.parts[0].srcY, 0);
    EXPECT_EQ(layout.downArrow[3].x1, 128 + 72);
    EXPECT_EQ(layout.thumb.left, 6);
    EXPECT_EQ(layout.thumbOffsets[3].x, 72);
    EXPECT_EQ(layout.close[2].y1, 64);
    EXPECT_EQ(layout.highlight[1], 0xA06040u);
    EXPECT_EQ(layout.values[BL_IMAGE_SIDE], 512u);
    EXPECT_EQ(layout.values[BL_VOICE_FADE_MS], 300u);
    EXPECT_EQ(layout.values[64], 0u);
}

// Varies the two lists independently, including both empty, to show that neither count is fixed or
// borrowed from the other.
TEST(BackLogLayout, SpriteListsTakeTheirCountFromTheRecordOffsets) {
    struct Case {
        const char* name;
        std::vector<kqtools::RcCell> a, b;
        size_t countA, countB;
    };
    // Six values of four bytes make 24 bytes a cell, so a record holding three of them is 72 bytes
    // and must give a count of 3.
    const kqtools::RcCell cell{1, 2, 3, 4, 5, 6};
    const Case cases[] = {
        {"empty lists", {}, {}, 0, 0},
        {"three and none", {cell, cell, cell}, {}, 3, 0},
        {"none and two", {}, {cell, cell}, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kqtools::BackLogLayoutDesc desc = kqtools::DemoBackLogLayout();
        desc.listA = c.a;
        desc.listB = c.b;
        SBackLogLists lists;
        lists.a.resize(9);  // an earlier load's arrays give way
        SBackLogLayout layout{};
        ASSERT_EQ(ParseBoth(Build(desc), &lists, &layout), S_OK);
        EXPECT_EQ(lists.a.size(), c.countA);
        EXPECT_EQ(lists.b.size(), c.countB);
        EXPECT_EQ(layout.values[BL_ROW_PITCH], 30u) << "the main block follows the lists";
    }
}

// The record holds one whole cell and one loose value, 24 + 4 = 28 bytes. Dividing by 24 gives one
// entry, and the 4 bytes left over are dropped without an error.
TEST(BackLogLayout, AListNotAMultipleOf24BytesIsTruncated) {
    kqtools::RcInfoWriter writer;
    kqtools::RcRecord& a = writer.AddRecord(101);
    a.Cell(kqtools::RcCell{7, 8, 9, 10, 11, 12});
    a.U32(99);  // 4 stray bytes
    writer.AddRecord(102);
    // A third record is written, but only the list parser runs here, so one value is enough for
    // its body.
    writer.AddRecord(900).U32(0);
    std::vector<BYTE> bytes;
    std::string error;
    ASSERT_TRUE(writer.Build(&bytes, &error)) << error;
    CCdReader3Factor file;
    ASSERT_EQ(file.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
    SBackLogLists lists;
    ASSERT_EQ(ParseBackLogLists(file, &lists), S_OK);
    ASSERT_EQ(lists.a.size(), 1u);
    EXPECT_EQ(lists.a[0].y2, 12);
    EXPECT_TRUE(lists.b.empty());
}

// Each case damages the demo description in one way. The tables are filled with marker values
// first, so a refusal that had already overwritten them would be seen.
TEST(BackLogLayout, BadFilesAreRefusedAndLeaveTheOldTables) {
    struct Case {
        const char* name;
        void (*damage)(kqtools::BackLogLayoutDesc*);
        bool formatMessage;  // else the unexpected id is reported
        size_t listsAfter;   // the lists are read before the main block
    };
    // A final size of 2 means the refusal came before the lists were stored, so the array made
    // below is untouched. A size of 1 means the demo list had already replaced it when the short
    // main block was found.
    const Case cases[] = {
        {"a fourth record", [](kqtools::BackLogLayoutDesc* d) { d->extraRecord = true; }, true, 2},
        {"lists swapped", [](kqtools::BackLogLayoutDesc* d) { d->ids[0] = 102, d->ids[1] = 101; },
         false, 2},
        {"another main id", [](kqtools::BackLogLayoutDesc* d) { d->ids[2] = 901; }, false, 2},
        {"main block short by one value", [](kqtools::BackLogLayoutDesc* d) { d->cutValues = 1; },
         true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kqtools::BackLogLayoutDesc desc = kqtools::DemoBackLogLayout();
        c.damage(&desc);
        SBackLogLists lists;
        lists.a.resize(2);
        SBackLogLayout layout{};
        // The marker differs from what a parse would leave, and must survive even the case that
        // fails at the very end of the main block.
        layout.values[BL_FADE_MS] = 77;
        ReportRecorder reports;
        EXPECT_EQ(ParseBoth(Build(desc), &lists, &layout), E_BAD_RECORD);
        EXPECT_EQ(lists.a.size(), c.listsAfter);
        EXPECT_EQ(layout.values[BL_FADE_MS], 77u);
        if (c.formatMessage)
            EXPECT_TRUE(
                reports.Contains(KQ_CP932("「BackLog.rcinfo.cd3」ファイルの書式が不正です。")));
        else
            EXPECT_TRUE(reports.Contains("error : param=0x"));
    }
}

}  // namespace
