// Sprite sequences: every refusal of the reader, as a table of files from the writer, and the
// timeline cursor on the frame clock.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/sequence_writer.h"
#include "games/sprite_sequence.h"
#include "platform/kernel/cp932_literal.h"
#include "support/report_recorder.h"

namespace {

using kqtools::SequenceDesc;
using kqtools::SequenceRecord;

// Two sheets, three groups, entries of 100 ms.
SequenceDesc CatDesc() {
    SequenceDesc d;
    // Cells name their sheet by a number that starts at 1, so image 1 is "cat_a" and image 2 is
    // "cat_b".
    d.images = {"cat_a", "cat_b"};
    d.groups = {{{1, 64, 64, 0, 0, -32, -64}},
                {{1, 64, 64, 64, 0, -32, -64}, {2, 16, 16, 0, 0, 10, -70}},
                {{2, 64, 64, 0, 16, -32, -64}}};
    // Entry n shows group n, so a test can read the entry from the group and the other way round.
    d.timeline = {{100, 1}, {100, 2}, {100, 3}};
    return d;
}

// Broken records have to pass through the writer as they are, because RefusesEachBrokenFile wants
// the reader to be the one that refuses them. EXPECT_TRUE does not stop on a writer failure: the
// test goes on with whatever the buffer holds.
std::vector<BYTE> Build(const std::vector<SequenceRecord>& records) {
    std::vector<BYTE> file;
    std::string error;
    EXPECT_TRUE(kqtools::BuildSequenceFile(records, &file, &error)) << error;
    return file;
}

// The name given here returns as the prefix of the reported message, so it must match the prefix
// that RefusesEachBrokenFile puts before its expected texts.
HRESULT LoadBytes(CSequence7734& seq, const std::vector<BYTE>& file) {
    return seq.LoadFromMemory(file.data(), static_cast<DWORD>(file.size()), "cat.Sprite7734.cd3");
}

TEST(SpriteSequence, ReadsImagesGroupsTimelineAndLoop) {
    SequenceDesc d = CatDesc();
    // Entry 1 comes before the loop marker, entries 2 and 3 after it.
    d.loopEntry = 2;
    CSequence7734 seq;
    ASSERT_EQ(LoadBytes(seq, Build(kqtools::SequenceRecords(d))), S_OK);
    ASSERT_EQ(seq.GetImageCount(), 2u);
    // GetImageName counts from 0 while a cell's image number counts from 1: index 1 here and image
    // 2 in the cell below mean the same sheet.
    EXPECT_EQ(seq.GetImageName(1), "cat_b");
    EXPECT_EQ(seq.GetGroupCount(), 3u);
    EXPECT_EQ(seq.GetCellCount(), 4u);
    DWORD n = 0;
    // Group numbers start at 1. Group 2 is the one with two cells; asking for group 4 of 3 further
    // down gives a null pointer.
    const SSequenceCell* cells = seq.GetCells(2, &n);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(cells[1].image, 2);
    EXPECT_EQ(cells[1].offsetX, 10);
    EXPECT_EQ(cells[1].offsetY, -70);
    EXPECT_EQ(seq.GetCells(4, &n), nullptr);
    EXPECT_EQ(seq.GetTimelineCount(), 3u);  // entries run across the loop marker
    EXPECT_EQ(seq.GetTimelineEntry(3).cellGroup, 3);
    DWORD loop = 0;
    EXPECT_TRUE(seq.GetLoop(&loop));
    EXPECT_EQ(loop, 2u);
}

TEST(SpriteSequence, RefusesEachBrokenFile) {
    using Edit = std::function<void(std::vector<SequenceRecord>&)>;
    struct Case {
        const char* name;
        Edit edit;
        const char* message;  // after "cat.Sprite7734.cd3: "
    };
    // The returned lambda outlives this call, so it must hold id by value; a reference would
    // dangle by the time the edit runs.
    auto erase = [](WORD id) {
        return [id](std::vector<SequenceRecord>& r) {
            std::erase_if(r, [id](const SequenceRecord& x) { return x.id == id; });
        };
    };
    auto idAt = [](std::size_t i, WORD id) {
        return [i, id](std::vector<SequenceRecord>& r) { r[i].id = id; };
    };
    // The edits rely on the record order of CatDesc: r[0] holds the images, r[1] to r[3] one cell
    // group each, r[4] the timeline entries and r[5] the end. An image entry takes 65 bytes with
    // its name length first, so data[65] is the length of the second name. Timeline entries are 8
    // bytes apart with the group at offset 2, so data[2] and data[10] are the groups of entries 1
    // and 2. The six-image case fills with 1 to give the added names a valid length, leaving only
    // the count wrong.
    const Case cases[] = {
        {"no image record", erase(101), KQ_CP932("SPRITE_IMAGE 命令が見つかりません")},
        {"image only", [](auto& r) { r.resize(1); },
         KQ_CP932("このファイルは完結していません: SPRITE_CELL 命令不足")},
        {"image then end",
         [](auto& r) {
             r = {r[0], r.back()};
         },
         KQ_CP932("SPRITE_CELL 命令が見つかりません。")},
        {"no cell group", erase(102), KQ_CP932("SPRITE_CELL 命令が見つかりません。")},
        {"groups run out", [](auto& r) { r.resize(4); },
         KQ_CP932("このファイルは完結していません: SPRITE_TIMELINE_BEGIN 命令不足")},
        {"begin is last", [](auto& r) { r.resize(5); },
         KQ_CP932("このファイルは完結していません: SPRITE_TIMELINE_END 命令不足")},
        {"loop is last", [](auto& r) { r.back().id = 203; },
         KQ_CP932("このファイルは完結していません: SPRITE_TIMELINE_END 命令不足")},
        {"two loops",
         [](auto& r) {
             // Both markers go before the end record, so the file is complete and only the number
             // of loops is wrong.
             r.insert(r.end() - 1, {SequenceRecord{203, {}}, SequenceRecord{203, {}}});
         },
         KQ_CP932("SPRITE_TIMELINE_LOOP 命令は一つまでです")},
        {"a cell after the timeline", idAt(5, 102),
         KQ_CP932("次の命令が見つかりません: SPRITE_TIMELINE_END, SPRITE_TIMELINE_LOOP")},
        {"image data not whole entries", [](auto& r) { r[0].data.push_back(0); },
         KQ_CP932("データの大きさが正しくありません")},
        {"cell data not whole cells", [](auto& r) { r[2].data.pop_back(); },
         KQ_CP932("データの大きさが正しくありません")},
        {"timeline not whole entries", [](auto& r) { r[4].data.push_back(0); },
         KQ_CP932("データの大きさが正しくありません")},
        {"no images", [](auto& r) { r[0].data.clear(); },
         KQ_CP932("SPRITE_IMAGE の画像は 1 から 5 つまでです")},
        {"six images", [](auto& r) { r[0].data.resize(65 * 6, 1); },
         KQ_CP932("SPRITE_IMAGE の画像は 1 から 5 つまでです")},
        {"name length 65", [](auto& r) { r[0].data[65] = 65; },
         KQ_CP932("SPRITE_IMAGE の画像名が長すぎます")},
        {"cell image 0", [](auto& r) { r[1].data[0] = 0; },
         KQ_CP932("SPRITE_CELL の画像番号が正しくありません")},
        {"cell image 3 of 2", [](auto& r) { r[3].data[0] = 3; },
         KQ_CP932("SPRITE_CELL の画像番号が正しくありません")},
        {"entry group 0", [](auto& r) { r[4].data[2] = 0; },
         KQ_CP932("SPRITE_TIMELINE のセル グループ番号が正しくありません")},
        {"entry group 4 of 3", [](auto& r) { r[4].data[10] = 4; },
         KQ_CP932("SPRITE_TIMELINE のセル グループ番号が正しくありません")},
        {"empty timeline", [](auto& r) { r[4].data.clear(); },
         KQ_CP932("SPRITE_TIMELINE が空です")},
        {"loop after the last entry",
         [](auto& r) {
             // A single marker is allowed, but behind all three entries it would point at entry 4,
             // which does not exist.
             r.insert(r.end() - 1, SequenceRecord{203, {}});
         },
         KQ_CP932("SPRITE_TIMELINE_LOOP の位置が正しくありません")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SequenceRecord> records = kqtools::SequenceRecords(CatDesc());
        // The edits index up to r[5] unchecked, so a change in the record layout must stop the
        // test here.
        ASSERT_EQ(records.size(), 6u);
        c.edit(records);
        // The recorder has to exist before the load, or the report would be missed.
        ReportRecorder log;
        CSequence7734 seq;
        EXPECT_EQ(LoadBytes(seq, Build(records)), E_BAD_RECORD);
        EXPECT_TRUE(log.Contains(std::string("cat.Sprite7734.cd3: ") + c.message))
            << (log.lines.empty() ? "" : log.lines.back());
        // Several cases fail late, after good image and cell records, so zero counts show that
        // nothing read before the refusal stays visible.
        EXPECT_EQ(seq.GetTimelineCount(), 0u);
        EXPECT_EQ(seq.GetImageCount(), 0u);
    }
}

TEST(SpriteSequence, FileNameMustFit) {
    char name[64];
    EXPECT_TRUE(FormatSequenceFileName("cat", name));
    EXPECT_STREQ(name, "cat.Sprite7734.cd3");
    // 50 characters plus the 15 of ".Sprite7734.cd3" make 65, too many for the 64-byte buffer even
    // without the terminator.
    EXPECT_FALSE(FormatSequenceFileName(std::string(50, 'x').c_str(), name));
}

struct TimelineCase {
    const char* name;
    // Counts from 1; 0 means no loop marker is written.
    int loopEntry;
    std::vector<DWORD> runAt;  // frame times after the start at 1000
    DWORD index;
    DWORD startTime;
    bool idle;
};

TEST(SpriteSequence, TimelineCases) {
    // From a start at 1000 the entries begin at 1100 and 1200, and the last ends at 1300. The
    // expected start times are these boundaries, not the frame times, so a late frame adds no
    // drift.
    const TimelineCase cases[] = {
        // Without a loop the last entry stays and the cursor goes idle.
        {"no loop", 0, {1350}, 3, 1200, true},
        {"no loop, before the end", 0, {1150}, 2, 1100, false},
        // With the loop at entry 2: past the end it is back on 2, 50 ms in.
        {"loop", 2, {1350}, 2, 1300, false},
        // Frame by frame gives the same as one long frame.
        {"loop, frame by frame", 2, {1017, 1100, 1190, 1299, 1350}, 2, 1300, false},
        {"exactly at the end of an entry", 0, {1100}, 2, 1100, false},
    };
    for (const TimelineCase& c : cases) {
        SCOPED_TRACE(c.name);
        SequenceDesc d = CatDesc();
        d.loopEntry = c.loopEntry;
        CSequence7734 seq;
        ASSERT_EQ(LoadBytes(seq, Build(kqtools::SequenceRecords(d))), S_OK);
        CSequenceCursor cursor;
        cursor.Start(1000, &seq);
        EXPECT_EQ(cursor.Index(), 1u);
        EXPECT_EQ(cursor.CurrentGroup(), 1u);
        for (DWORD t : c.runAt) cursor.Run(t);
        EXPECT_EQ(cursor.Index(), c.index);
        EXPECT_EQ(cursor.StartTime(), c.startTime);
        EXPECT_EQ(cursor.IsIdle(), c.idle);
    }
}

TEST(SpriteSequence, TwoEntriesWithoutLoopHoldTheSecond) {
    SequenceDesc d = CatDesc();
    // Both entries are over at 200, so the frame at 250 is already past the end; the much later
    // one must change nothing.
    d.timeline = {{100, 1}, {100, 2}};
    CSequence7734 seq;
    ASSERT_EQ(LoadBytes(seq, Build(kqtools::SequenceRecords(d))), S_OK);
    CSequenceCursor cursor;
    cursor.Start(0, &seq);
    cursor.Run(250);
    EXPECT_EQ(cursor.CurrentGroup(), 2u);
    EXPECT_TRUE(cursor.IsIdle());
    cursor.Run(10000);
    EXPECT_EQ(cursor.CurrentGroup(), 2u);
}

TEST(SpriteSequence, ZeroDurationLoopDoesNotHang) {
    SequenceDesc d = CatDesc();
    // With no duration, time alone never ends the walk through the loop, so the cursor needs its
    // own bound. One pass goes from entry 1 to 2 and back to 1.
    d.timeline = {{0, 1}, {0, 2}};
    d.loopEntry = 1;
    CSequence7734 seq;
    ASSERT_EQ(LoadBytes(seq, Build(kqtools::SequenceRecords(d))), S_OK);
    CSequenceCursor cursor;
    cursor.Start(0, &seq);
    cursor.Run(5);  // passes the whole loop once per frame, then waits for the next frame
    EXPECT_EQ(cursor.Index(), 1u);
}

}  // namespace

namespace {

// Unlike the other tests this one goes through Load and a file lookup, so the report quotes the
// name instead of starting with it.
TEST(SpriteSequence, MissingFileIsLoggedWithItsName) {
    ReportRecorder log;
    CSequence7734 seq;
    const HRESULT hr = seq.Load("nobody.Sprite7734.cd3");
    EXPECT_EQ(hr, E_FILE_NOT_FOUND);
    EXPECT_TRUE(log.Contains(KQ_CP932("ファイルが見つかりません: \"nobody.Sprite7734.cd3\"")))
        << (log.lines.empty() ? "" : log.lines.back());
    EXPECT_EQ(seq.GetTimelineCount(), 0u);
}

}  // namespace
