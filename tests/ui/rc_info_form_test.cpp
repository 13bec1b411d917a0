// The layout form and cell readers over files from the layout writer's description.
#include <gtest/gtest.h>

#include "data/cd3_reader.h"
#include "formats/rcinfo_writer.h"
#include "support/report_recorder.h"
#include "text/rc_frame_def.h"
#include "ui/rc_info_form.h"

namespace {

// Each test describes a layout as text, has it built into a file image in memory and reads it back
// through cursor_, so writer and readers are checked against each other.
class RcInfoFormTest : public ::testing::Test {
public:
    // Loads a described layout and puts the cursor on the first record's data.
    void Load(const char* description) {
        // A failed ASSERT_ returns from Load alone; the calling test carries on after it.
        kqtools::RcInfoWriter writer;
        std::string error;
        ASSERT_TRUE(writer.AddDescription(description, &error)) << error;
        ASSERT_TRUE(writer.Build(&bytes_, &error)) << error;
        ASSERT_GE(reader_.LoadFromMemory(bytes_.data(), static_cast<DWORD>(bytes_.size())), 0);
        cursor_.Attach(&reader_);
        ASSERT_TRUE(cursor_.SeekRecordData());
    }
    void TearDown() override { reader_.Release(); }

    // Members are destroyed in reverse order, so the image outlives the reader loaded from it and
    // the cursor attached to that reader.
    std::vector<BYTE> bytes_;
    CCdReader3Factor reader_;
    CCdReader31 cursor_;
};

TEST_F(RcInfoFormTest, FormAndCellsInFileOrder) {
    Load(R"(# a frame, two cells, a trailing word
record
form margins=1,2,3,4,5,6 p0=10,11,0x12 p8=80,81,82 min=30,31 max=-1,-2 inset=40,41,42,43
cell 1 2 3 4 5 6
cell -1 -2 -3 -4 -5 -6
u32 0xCAFE
record
i32 7
)");
    SRcInfoItemForm form{};
    ASSERT_TRUE(ReadRcInfoItemForm(&cursor_, &form));
    // Margins run left, right, top, bottom, so the second value, 2, is the right one; the insets
    // further down run left, top, right, bottom.
    EXPECT_EQ((std::vector<LONG>{form.left, form.right, form.top, form.bottom, form.hCenter,
                                 form.vCenter}),
              (std::vector<LONG>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(form.parts[0].srcX, 10);
    EXPECT_EQ(form.parts[0].srcY, 11);
    EXPECT_EQ(form.parts[0].sizing, 0x12u);
    // The description gives only p0 and p8; a part left out reads as zeros.
    EXPECT_EQ(form.parts[4].srcX, 0);
    EXPECT_EQ(form.parts[8].sizing, 82u);
    EXPECT_EQ((std::vector<LONG>{form.minWidth, form.minHeight, form.maxWidth, form.maxHeight}),
              (std::vector<LONG>{30, 31, -1, -2}));
    EXPECT_EQ((std::vector<LONG>{form.insetLeft, form.insetTop, form.insetRight, form.insetBottom}),
              (std::vector<LONG>{40, 41, 42, 43}));

    SRcCell cells[2];
    // A cell line has six values and none for extra. The nonzero start shows that the reader
    // itself clears the field.
    cells[0].extra = cells[1].extra = 0xFFFFFFFF;
    ASSERT_TRUE(ReadRcCells(&cursor_, cells, 2));
    EXPECT_EQ(cells[0].x0, 1);
    EXPECT_EQ(cells[0].y2, 6);
    EXPECT_EQ(cells[1].x1, -3);
    EXPECT_EQ(cells[1].extra, 0u);
    // This word follows the cells directly, so a reader taking a byte too many or too few would
    // spoil it.
    EXPECT_EQ(cursor_.ReadU32(), 0xCAFEu) << "the readers took exactly their values";
}

TEST_F(RcInfoFormTest, FormBecomesAFrameDefinition) {
    Load(
        "record\nform margins=4,5,6,7,8,9 p3=30,31,0x11 p8=80,81,0x22 min=10,11 max=-1,600 "
        "inset=1,2,3,4\n");
    SRcInfoItemForm form{};
    ASSERT_TRUE(ReadRcInfoItemForm(&cursor_, &form));
    const SkinOffset offsets[1] = {{2, 3}};
    PolyFrameDef def{};
    // The form has no status offsets. They are set before the conversion to show that it leaves
    // them alone.
    def.statusOffsets = offsets;
    def.statusCount = 1;
    SetFrameDefFromRcForm(&def, form);
    EXPECT_EQ(def.right, 5);
    EXPECT_EQ(def.vCenter, 9);
    // p3 lands in the bottom right part and p8 in the centre.
    EXPECT_EQ(def.parts[kPartBottomRight].srcY, 31);
    EXPECT_EQ(def.parts[kPartCenter].sizing, 0x22u);
    EXPECT_EQ(def.minSize.height, 11);
    EXPECT_EQ(def.maxSize.width, -1);
    EXPECT_EQ(def.insetBottom, 4);
    EXPECT_EQ(def.statusOffsets, offsets);
    EXPECT_EQ(def.statusCount, 1u);
}

TEST_F(RcInfoFormTest, DataEndingEarlyIsReported) {
    Load("record\ni32 1 2 3\n");
    ReportRecorder reports;
    SRcInfoItemForm form{};
    // Three values fill left, right and top only. The 99 must become 0, which shows that fields
    // past the end of the data are overwritten, not left stale.
    form.insetBottom = 99;
    EXPECT_FALSE(ReadRcInfoItemForm(&cursor_, &form));
    EXPECT_EQ(form.right, 2);
    EXPECT_EQ(form.insetBottom, 0);
    SRcCell cell{};
    EXPECT_FALSE(ReadRcCells(&cursor_, &cell, 1));
    EXPECT_TRUE(reports.Contains("error"));
}

TEST(RcInfoWriterTest, BadDescriptionsNameTheirLine) {
    struct Case {
        const char* text;
        const char* error;
    } const cases[] = {
        {"u32 1\n", "line 1: values before the first record"},
        {"record\nu8 256\n", "line 2: u8 out of range"},
        {"record\ncell 1 2 3\n", "line 2: a cell has six values"},
        {"record\nform p9=1,2,3\n", "line 2: bad form value \"p9=1,2,3\""},
        {"record\nform min=1\n", "line 2: bad form value \"min=1\""},
        {"record\n\nwhat 1\n", "line 3: unknown item \"what\""},
        {"record\ntext unquoted\n", "line 2: expected a quoted text"},
    };
    for (const auto& c : cases) {
        // A fresh writer for each case keeps an earlier record from satisfying the first check.
        kqtools::RcInfoWriter writer;
        std::string error;
        EXPECT_FALSE(writer.AddDescription(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
