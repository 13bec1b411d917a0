// The ruby record of the text command: what the writer builds the reader takes back, and every
// record the reader must refuse.
#include <gtest/gtest.h>

#include <string>

#include "data/ruby_record.h"
#include "support/report_recorder.h"

namespace {

// Only a view of the string's bytes, so the string must outlive its use. Callers pass the length
// separately, since a record may contain zero bytes.
const BYTE* Bytes(const std::string& s) {
    return reinterpret_cast<const BYTE*>(s.data());
}

TEST(RubyRecord, TheWrittenRecordReadsBackUnmasked) {
    const std::string text = "\x82\xBD\x82\xBB\x82\xAA\x82\xEA";  // four characters of CP932
    const std::string record = BuildRubyRecord(2, 5, 2, 1, text) + "trailing";
    // The text starts at offset 12, behind the fixed fields.
    EXPECT_NE(record.substr(12, text.size()), text);  // stored masked
    RubyRecord r;
    DWORD size = 0;
    ASSERT_EQ(ParseRubyRecord(Bytes(record), static_cast<DWORD>(record.size()), &r, &size), S_OK);
    EXPECT_EQ(r.line, 2);
    EXPECT_EQ(r.column, 5);
    EXPECT_EQ(r.baseLength, 2);
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.text, text);
    // The size covers this record alone: 12 + 8 = 20 of the 28 bytes passed in, so the trailing
    // bytes do not count.
    EXPECT_EQ(size, text.size() + 12);
}

TEST(RubyRecord, BadRecordsAreRefused) {
    ReportRecorder log;
    const std::string longest(1024, 'a');
    struct Case {
        const char* name;
        std::string record;
        DWORD available;  // 0: the record's own size
        HRESULT expected;
    };
    const std::string ok = BuildRubyRecord(1, 1, 1, 0, "a");
    std::string zeroLength = BuildRubyRecord(1, 1, 1, 0, "");
    // The record "ok" is 13 bytes long. With 12 available the fixed part is whole but its one text
    // byte is missing; with 11 the fixed part itself is cut. A text may have 1 to 1024 bytes, and
    // a line is refused for being 0 but not for being negative.
    const Case cases[] = {
        {"line 0", BuildRubyRecord(0, 1, 1, 0, "a"), 0, E_BAD_RECORD},
        {"column 0", BuildRubyRecord(1, 0, 1, 0, "a"), 0, E_BAD_RECORD},
        {"base 0", BuildRubyRecord(1, 1, 0, 0, "a"), 0, E_BAD_RECORD},
        {"n = 0", zeroLength, 0, E_BAD_RECORD},
        {"n = 1024", BuildRubyRecord(1, 1, 1, 0, longest), 0, S_OK},
        {"n = 1025", BuildRubyRecord(1, 1, 1, 0, longest + "a"), 0, E_BAD_RECORD},
        {"text past the record", ok, 12, E_BAD_RECORD},
        {"under 12 bytes", ok, 11, E_BAD_RECORD},
        {"negative line", BuildRubyRecord(-1, 1, 1, 0, "a"), 0, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RubyRecord r;
        const DWORD available =
            c.available != 0 ? c.available : static_cast<DWORD>(c.record.size());
        EXPECT_EQ(ParseRubyRecord(Bytes(c.record), available, &r, nullptr), c.expected);
    }
    RubyRecord r;
    // A null record is a caller's mistake and has its own code, apart from E_BAD_RECORD for bad
    // content.
    EXPECT_EQ(ParseRubyRecord(nullptr, 20, &r, nullptr), E_INVALIDARG);
}

}  // namespace
