// The text history: entries and their separators, cutting strings into lines, the capacity and
// the entries it cuts, serials, faces, ruby, and the "TREC" record with the current page left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crc.h"
#include "platform/kernel/file_api.h"
#include "save/text_record.h"
#include "support/report_recorder.h"
#include "support/test_folder.h"

namespace {

// count counted strings one after another, as the text command hands them over.
std::vector<BYTE> Strings(const std::vector<std::string>& texts) {
    std::vector<BYTE> out;
    for (const std::string& t : texts) {
        BYTE n[4];
        // The length goes in front as four little-endian bytes and no terminator follows, so an
        // empty string becomes four zero bytes and still counts as one string.
        WriteLE32(n, static_cast<DWORD>(t.size()));
        out.insert(out.end(), n, n + 4);
        out.insert(out.end(), t.begin(), t.end());
    }
    return out;
}

HRESULT Add(CTextRecord* r, const std::vector<std::string>& texts, BYTE hasName = 0,
            LONG bodyFace = 5, LONG nameFace = 6, const CTextRubyInfoBuffer* ruby = nullptr,
            DWORD rubyBaseLine = 0, DWORD rubyColumnOffset = 0) {
    // The separator has to go in before the text to stand between two entries. On an empty record
    // AddSeparator(0) leaves nothing behind, so a first entry has none in front. If it fails, the
    // text is not added.
    const std::vector<BYTE> s = Strings(texts);
    HRESULT hr = r->AddSeparator(0);
    if (FAILED(hr)) return hr;
    return r->AddText(s.data(), static_cast<DWORD>(texts.size()), 1200003, 0, bodyFace, nameFace,
                      hasName, ruby, rubyBaseLine, rubyColumnOffset);
}

// Lengths and flags of the held lines, as "72/1 28/0 0/2 ...".
std::string Shape(const CTextRecord& r) {
    std::string out;
    for (DWORD i = 0; i < r.GetCount(); ++i) {
        const CTextLine* l = r.GetLine(i);
        out += (out.empty() ? "" : " ") + std::to_string(l->GetTextLength()) + "/" +
               std::to_string(l->GetFlags());
    }
    return out;
}

TEST(TextRecord, EntriesAreSeparatedButNeverStartWithASeparator) {
    CTextRecord r;
    ASSERT_EQ(r.SetCapacity(100), S_OK);
    ASSERT_EQ(Add(&r, {"one"}), S_OK);
    ASSERT_EQ(Add(&r, {"two", "three"}), S_OK);
    // Flag 1 marks the line that starts an entry, 2 a separator and 0 a further line of the entry,
    // so this reads "one", separator, "two", "three".
    EXPECT_EQ(Shape(r), "3/1 0/2 3/1 5/0");
    EXPECT_TRUE(r.GetLine(1)->IsSeparator());
    EXPECT_EQ(r.GetLine(1)->GetSerial(), 0);
    EXPECT_EQ(r.GetLine(3)->GetVoiceId(), 1200003);
    EXPECT_EQ(r.GetLine(3)->GetReserved(), 0xFFFFFFFFu);
    // More separators only for strings beyond those of the last entry.
    ASSERT_EQ(r.AddSeparator(2), S_OK);
    EXPECT_EQ(r.GetCount(), 4u);
    // The last entry holds two strings, so asking for 2 added nothing and asking for 4 adds 4 - 2
    // = 2 separators.
    ASSERT_EQ(r.AddSeparator(4), S_OK);
    EXPECT_EQ(Shape(r), "3/1 0/2 3/1 5/0 0/2 0/2");
}

TEST(TextRecord, LongStringsAreCutIntoLinesAtCharacters) {
    struct Case {
        const char* what;
        std::string text;
        const char* shape;
    } cases[] = {
        {"100 single bytes", std::string(100, 'a'), "72/1 28/0"},
        {"a lead byte at byte 72", std::string(71, 'a') + "\x82\xA0" + std::string(27, 'b'),
         "71/1 29/0"},
        {"exactly the limit", std::string(72, 'a'), "72/1"},
        {"an empty string", "", "0/1"},
        {"two and a half lines", std::string(160, 'c'), "72/1 72/0 16/0"},
    };
    // A cut at byte 72 would part the pair 0x82 0xA0, so that line stops at 71 bytes and the pair
    // opens the next one: 2 + 27 = 29. An empty string still makes a line, of length 0, that
    // starts the entry.
    for (const Case& c : cases) {
        CTextRecord r;
        r.SetCapacity(100);
        ASSERT_EQ(r.SetMaxLineBytes(72), S_OK);
        ASSERT_EQ(Add(&r, {c.text}), S_OK) << c.what;
        EXPECT_EQ(Shape(r), c.shape) << c.what;
    }
    // Only the first piece of the first string starts the entry.
    CTextRecord r;
    r.SetCapacity(100);
    r.SetMaxLineBytes(72);
    ASSERT_EQ(Add(&r, {std::string(100, 'n'), std::string(80, 'm')}), S_OK);
    // 100 bytes become 72 + 28 and 80 become 72 + 8: the second string begins on a line of its own
    // and does not fill up the line of 28.
    EXPECT_EQ(Shape(r), "72/1 28/0 72/0 8/0");
    ReportRecorder log;
    // A refused limit leaves the former one in force.
    EXPECT_EQ(r.SetMaxLineBytes(0), E_INVALIDARG);
    EXPECT_EQ(r.GetMaxLineBytes(), 72u);
}

TEST(TextRecord, TheCapacityCutsWholeEntriesFromTheFront) {
    CTextRecord r;
    ASSERT_EQ(r.SetCapacity(500), S_OK);
    r.SetMaxLineBytes(72);
    // Entries of two lines, each behind its separator: at the capacity the oldest line goes, and
    // with it the rest of its entry.
    for (int i = 0; i < 300; ++i) {
        // The first entry takes two lines and later ones three with their separator. Entry 166
        // brings the record to 497 lines and entry 167 would make it 500, so the cutting starts
        // there and goes on through the rest of the loop.
        ASSERT_EQ(Add(&r, {std::string(100, 'x')}), S_OK);
        ASSERT_LE(r.GetCount(), 499u);
        ASSERT_EQ(r.GetLine(0)->GetFlags(), 1) << "after entry " << i;
    }
    // The lower bound shows that a cut removes only a few lines at a time and not a large part of
    // the history.
    EXPECT_GE(r.GetCount(), 490u);
    ASSERT_EQ(Add(&r, {"y"}), S_OK);
    EXPECT_EQ(r.GetLine(0)->GetFlags(), 1);
    EXPECT_LE(r.GetCount(), 499u);
    // A smaller capacity drops the oldest at once; below 4 counts as 4.
    ASSERT_EQ(r.SetCapacity(2), S_OK);
    EXPECT_EQ(r.GetCapacity(), 4u);
    EXPECT_LE(r.GetCount(), 4u);
    // Both an empty record and one that begins with the start of an entry are accepted; a record
    // that begins inside an entry is not.
    EXPECT_TRUE(r.GetCount() == 0 || r.GetLine(0)->GetFlags() == 1);
}

TEST(TextRecord, SerialsSkipZeroAndFacesDefaultToTwo) {
    CTextRecord r;
    r.SetCapacity(100);
    ASSERT_EQ(Add(&r, {"first"}), S_OK);
    EXPECT_EQ(r.GetLine(0)->GetSerial(), 2) << "the first entry after clearing";
    // The first entry has serial 2, so 65533 more reach 65535. The next step passes over 0, the
    // serial that separators carry, and lands on 1.
    for (int i = 0; i < 65533; ++i) ASSERT_EQ(Add(&r, {"x"}), S_OK);
    EXPECT_EQ(r.GetSerial(), 65535);
    ASSERT_EQ(Add(&r, {"wrapped"}), S_OK);
    EXPECT_EQ(r.GetSerial(), 1);
    EXPECT_EQ(r.GetLine(r.GetCount() - 1)->GetSerial(), 1);

    CTextRecord named;
    named.SetCapacity(100);
    ASSERT_EQ(Add(&named, {"Name", "body"}, 1, -1, 7), S_OK);
    EXPECT_EQ(named.GetLine(0)->GetFace(), 7u);
    // A face of -1 falls back to 2. The name's face goes to the first string alone, and only when
    // hasName is set.
    EXPECT_EQ(named.GetLine(1)->GetFace(), 2u);
    ASSERT_EQ(Add(&named, {"Name", "body"}, 0, 9, -1), S_OK);
    EXPECT_EQ(named.GetLine(3)->GetFace(), 9u);
    named.Clear();
    ASSERT_EQ(Add(&named, {"again"}), S_OK);
    EXPECT_EQ(named.GetLine(0)->GetSerial(), 2);
}

TEST(TextRecord, LinesTakeTheRubyOfTheirString) {
    CTextRubyInfoBuffer ruby;
    // Page lines 3 and 4 (base line 3): the name is not one of them.
    const STextRubyInfo a{1, 3, 10, 2, 0, "ab", 2}, b{2, 4, 1, 1, 0, "c", 1},
        c{3, 9, 0, 1, 0, "d", 1};
    ASSERT_EQ(ruby.Add(&a), S_OK);
    ASSERT_EQ(ruby.Add(&b), S_OK);
    ASSERT_EQ(ruby.Add(&c), S_OK);
    CTextRecord r;
    r.SetCapacity(100);
    r.SetMaxLineBytes(72);
    ASSERT_EQ(Add(&r, {"Name", std::string(100, 'q'), "second"}, 1, 0, 0, &ruby, 3, 4), S_OK);
    ASSERT_EQ(r.GetCount(), 4u);
    EXPECT_EQ(r.GetLine(0)->GetRuby()->RecordCount(), 0u);
    // Both pieces of the first body string carry its ruby, moved to line 0 and 4 columns left.
    for (DWORD i : {1u, 2u}) {
        const CTextRubyInfoBuffer* lr = r.GetLine(i)->GetRuby();
        ASSERT_EQ(lr->RecordCount(), 1u);
        EXPECT_EQ(lr->RecordAt(0).id, 1u);
        EXPECT_EQ(lr->RecordAt(0).line, 0);
        // Position 10 less the column offset of 4.
        EXPECT_EQ(lr->RecordAt(0).position, 6);
    }
    const CTextRubyInfoBuffer* second = r.GetLine(3)->GetRuby();
    ASSERT_EQ(second->RecordCount(), 1u);
    EXPECT_EQ(second->RecordAt(0).id, 2u);
    EXPECT_EQ(second->RecordAt(0).position, 1) << "only index 0 moves left";
}

class TextRecordFile : public ::testing::Test {
protected:
    // OPEN_ALWAYS creates a missing file but keeps the contents of an existing one, so it serves
    // both a new save and a file prepared by hand. Sharing is 0: a handle must be closed before
    // the next Open.
    HANDLE Open() {
        return CreateFileA(folder.Program("trec.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                           nullptr, OPEN_ALWAYS, 0, nullptr);
    }
    HRESULT SaveThenLoad(CTextRecord* from, CTextRecord* to) {
        // Opening does not truncate, so without this the end of a longer earlier save would stay
        // behind a shorter one.
        DeleteFileA(folder.Program("trec.bin").c_str());
        HANDLE f = Open();
        HRESULT hr = from->Save(f);
        // Saving and loading share one handle, so the position must go back to the start before
        // the load.
        SetFilePointer(f, 0, nullptr, FILE_BEGIN);
        if (SUCCEEDED(hr)) hr = to->Load(f);
        CloseHandle(f);
        return hr;
    }
    TestFolder folder;
};

TEST_F(TextRecordFile, TheCurrentPageIsNotSaved) {
    CTextRecord r, back;
    r.SetCapacity(100);
    const STextRubyInfo a{1, 0, 0, 1, 0, "r", 1};
    CTextRubyInfoBuffer ruby;
    ASSERT_EQ(ruby.Add(&a), S_OK);
    ASSERT_EQ(Add(&r, {"old one"}, 0, 5, 6, &ruby), S_OK);
    ASSERT_EQ(Add(&r, {"old two"}), S_OK);
    // Lines added from here on form the current page, which at this moment has none.
    r.MarkPageStart();
    ASSERT_EQ(SaveThenLoad(&r, &back), S_OK);
    EXPECT_EQ(Shape(back), Shape(r)) << "right after the page mark every line is saved";
    EXPECT_EQ(std::string(back.GetLine(2)->GetText()), "old two");
    EXPECT_EQ(back.GetLine(2)->GetSerial(), r.GetLine(2)->GetSerial());
    EXPECT_EQ(back.GetLine(2)->GetVoiceId(), 1200003);
    EXPECT_EQ(back.GetLine(0)->GetRuby()->RecordCount(), 1u);
    // A page of three one-line strings and its separator stays out.
    ASSERT_EQ(Add(&r, {"p1", "p2", "p3"}), S_OK);
    // Three old lines, one separator and three page lines. A save leaves out the last four, and
    // the second load into the same record replaces its lines instead of adding to them.
    EXPECT_EQ(r.GetCount(), 7u);
    ASSERT_EQ(SaveThenLoad(&r, &back), S_OK);
    EXPECT_EQ(back.GetCount(), 3u);
    EXPECT_EQ(back.GetPageLineCount(), 0u);
}

TEST_F(TextRecordFile, TextsOf1024BytesAreRefused) {
    ReportRecorder log;
    // The two lengths lie on either side of the limit. All checksums are correct for both, so the
    // length alone decides the result.
    for (DWORD length : {1023u, 1024u}) {
        std::vector<BYTE> b = {'T', 'R', 'E', 'C', 1, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        WORD crc = CalcCRC16(b.data(), 14, nullptr);
        // Checksums are stored with the high byte first, unlike the little-endian length below.
        b.push_back(static_cast<BYTE>(crc >> 8));
        b.push_back(static_cast<BYTE>(crc));
        std::vector<BYTE> line = {'T', 'L', 'I', 'N', 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                                  1,   0,   2,   0,   2, 0, 0, 0, 0,    0,    0,    0};
        // The text length fills the last four of the 24 header bytes and must be written before
        // their checksum is taken. The text then follows with a checksum of its own.
        WriteLE32(&line[20], length);
        crc = CalcCRC16(line.data(), 24, nullptr);
        line.push_back(static_cast<BYTE>(crc >> 8));
        line.push_back(static_cast<BYTE>(crc));
        const std::vector<BYTE> text(length, 'z');
        crc = CalcCRC16(text.data(), length, nullptr);
        line.insert(line.end(), text.begin(), text.end());
        line.push_back(static_cast<BYTE>(crc >> 8));
        line.push_back(static_cast<BYTE>(crc));
        b.insert(b.end(), line.begin(), line.end());
        TestFolder::WriteFile(folder / "trec.bin", b);
        HANDLE f = Open();
        SetFilePointer(f, 0, nullptr, FILE_END);
        // The line's ruby comes after its text. An empty buffer writes its own form of that at the
        // end of the file, and the position then returns to the start for the load.
        CTextRubyInfoBuffer().Save(f, nullptr);
        SetFilePointer(f, 0, nullptr, FILE_BEGIN);
        CTextRecord r;
        r.SetCapacity(10);
        const HRESULT hr = r.Load(f);
        CloseHandle(f);
        if (length == 1023) {
            ASSERT_EQ(hr, S_OK);
            ASSERT_EQ(r.GetCount(), 1u);
            EXPECT_EQ(r.GetLine(0)->GetTextLength(), 1023);
        } else {
            EXPECT_EQ(hr, E_BAD_RECORD);
        }
    }
}

TEST(TextHistory, TheProgramsHistoryAddsWithSeparatorsAndClears) {
    // The program's history is one shared record that outlives a single test, so it is emptied
    // before use.
    ClearTextHistory();
    CTextRecord* h = GetTextRecord();
    h->SetCapacity(50);
    const std::vector<BYTE> s = Strings({"hello"});
    ASSERT_EQ(AddTextHistory(s.data(), 1, 0, 0, -1, -1, 0, nullptr, 0, 0), S_OK);
    ASSERT_EQ(AddTextHistory(s.data(), 1, 0, 0, -1, -1, 0, nullptr, 0, 0), S_OK);
    // AddTextHistory puts in the separator itself; no call to AddSeparator is made here.
    EXPECT_EQ(Shape(*h), "5/1 0/2 5/1");
    ClearTextHistory();
    EXPECT_EQ(h->GetCount(), 0u);
    // Clearing sets the serial to 1, so the next entry gets 2.
    EXPECT_EQ(h->GetSerial(), 1);
}

}  // namespace
