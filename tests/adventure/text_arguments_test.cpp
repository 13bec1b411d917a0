// The text command's argument reader over assembled entries: the message record, the lines and
// the ruby records, and the refusals of a wrong argument count and bad ruby records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "adventure/command_table.h"
#include "adventure/commands_text.h"
#include "data/ruby_record.h"
#include "platform/kernel/cp932_literal.h"
#include "scenario_fixture.h"
#include "script_asm/script_assembler.h"

namespace {

HRESULT g_readResult = S_OK;
AdvPart::CSelaWork_Text* g_read = nullptr;

// Reads the arguments and moves past them, whatever the result, so the script goes on.
HRESULT ReadOnly(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    const DWORD count = work->GetParamAccess()->GetEntryWord(1);
    g_readResult = AdvPart::ReadTextArguments(work->GetParamAccess(), g_read);
    *continueNow = 1;
    return ScenarioNextCommand(task, nullptr, count);
}

std::string Hex(const std::string& bytes) {
    std::string out = "[";
    char b[4];
    for (char c : bytes) {
        std::snprintf(b, sizeof b, "%02X ", static_cast<unsigned>(static_cast<unsigned char>(c)));
        out += b;
    }
    out.back() = ']';
    return out;
}

class TextArguments : public ScenarioTest {
protected:
    void SetUp() override {
        ScenarioTest::SetUp();
        table[1] = ReadOnly;
        g_read = &read;
        g_readResult = S_OK;
    }
    void TearDown() override {
        g_read = nullptr;
        ScenarioTest::TearDown();
    }
    HRESULT Read(const std::string& command) {
        Assemble("file main\n" + command + "\nset $a 1\n" + kHalt);
        Start("main");
        EXPECT_TRUE(Frame());
        EXPECT_EQ(Var("a"), 1);
        return g_readResult;
    }
    AdvPart::CSelaWork_Text read;
};

// message index 7, voice 100001
const char kRecord[] = "[07 00 00 00 A1 86 01 00]";

TEST_F(TextArguments, LinesMessageRecordAndRubiesAreRead) {
    const std::string ruby = Hex(BuildRubyRecord(2, 3, 2, 5, "ab"));
    ASSERT_EQ(Read(std::string("op 1 kind=0x10002 ") + kRecord + " \"first\" \"second\" " + ruby),
              S_OK);
    EXPECT_EQ(read.argumentCount, 4u);
    EXPECT_EQ(read.messageIndex, 7u);
    EXPECT_EQ(read.voiceId, 100001u);
    EXPECT_NE(read.flags & AdvPart::kTextHasVoice, 0);
    ASSERT_EQ(read.lines.size(), 2u);
    EXPECT_EQ(read.lines[1], "second");
    ASSERT_EQ(read.rubies.RecordCount(), 1u);
    const STextRubyInfo r = read.rubies.RecordAt(0);
    EXPECT_EQ(r.line, 1);  // made 0-based
    EXPECT_EQ(r.position, 2);
    EXPECT_EQ(r.baseLength, 2);
    EXPECT_EQ(r.flags, 3);  // kinds above 3 are 3
    EXPECT_EQ(std::string(r.text, r.textLength), "ab");
}

TEST_F(TextArguments, AWrongCountOrABadRubyIsRefused) {
    std::string past = BuildRubyRecord(1, 1, 1, 0, "abcd");
    past.resize(past.size() - 2);  // the record ends before its text does
    const struct {
        const char* name;
        std::string command;
        HRESULT expected;
    } cases[] = {
        {"A is not 1 + L + R", std::string("op 1 kind=0x10001 ") + kRecord + " \"x\"", E_FAIL},
        {"no lines, one more argument", std::string("op 1 kind=0 ") + kRecord + " \"x\"", E_FAIL},
        {"ruby line 0",
         std::string("op 1 kind=0x10001 ") + kRecord + " \"x\" " +
             Hex(BuildRubyRecord(0, 1, 1, 0, "a")),
         E_BAD_RECORD},
        {"ruby n = 0",
         std::string("op 1 kind=0x10001 ") + kRecord + " \"x\" " +
             Hex(BuildRubyRecord(1, 1, 1, 0, "")),
         E_BAD_RECORD},
        {"ruby n = 1025",
         std::string("op 1 kind=0x10001 ") + kRecord + " \"x\" " +
             Hex(BuildRubyRecord(1, 1, 1, 0, std::string(1025, 'a'))),
         E_BAD_RECORD},
        {"ruby past its record",
         std::string("op 1 kind=0x10001 ") + kRecord + " \"x\" " + Hex(past), E_BAD_RECORD},
        {"ruby under 12 bytes",
         std::string("op 1 kind=0x10001 ") + kRecord + " \"x\" [01 00 01 00 01]", E_BAD_RECORD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        read.lines.clear();
        EXPECT_EQ(Read(c.command), c.expected);
        if (c.expected == E_FAIL) {
            EXPECT_TRUE(read.lines.empty());  // refused before reading
        }
        EndTask(task);
        task = nullptr;
        Frame();
        ReleaseScenarioSystem();
    }
}

// The assembler's text statement: UTF-8 lines written as CP932, the name flag in the record
// entry's aux word, message numbers counted per file unless given, rubies through their records.
TEST_F(TextArguments, TheTextStatementWritesWhatTheReaderExpects) {
    ASSERT_EQ(Read("text name voice=100001 \"灯\" \"黄昏の坂道に\" ruby 2 1 2 0 \"たそがれ\""),
              S_OK);
    EXPECT_EQ(read.argumentCount, 4u);
    EXPECT_NE(read.flags & AdvPart::kTextHasName, 0);
    EXPECT_EQ(read.messageIndex, 0u);
    EXPECT_EQ(read.voiceId, 100001u);
    ASSERT_EQ(read.lines.size(), 2u);
    EXPECT_EQ(read.lines[0], KQ_CP932("灯"));
    EXPECT_EQ(read.lines[1], KQ_CP932("黄昏の坂道に"));
    ASSERT_EQ(read.rubies.RecordCount(), 1u);
    const STextRubyInfo r = read.rubies.RecordAt(0);
    EXPECT_EQ(r.line, 1);
    EXPECT_EQ(r.baseLength, 2);
    EXPECT_EQ(std::string(r.text, r.textLength), KQ_CP932("たそがれ"));
    EndTask(task);
    task = nullptr;
    Frame();
    ReleaseScenarioSystem();

    // The second text without msg= takes the number after the given one.
    kqtools::ScriptAssembler assembler;
    std::string error;
    std::vector<kqtools::AssembledScript> scripts;
    ASSERT_TRUE(assembler.AddSource("file m\ntext msg=7 \"a\"\ntext \"b\"\n", "t.kqs", &error))
        << error;
    ASSERT_TRUE(assembler.Finish(&scripts, &error)) << error;
    ASSERT_EQ(scripts.size(), 1u);
    const std::vector<BYTE>& bytes = scripts[0].bytes;
    // The message records {7, 0} and {8, 0} are in the data pool.
    const BYTE seven[8] = {7, 0, 0, 0, 0, 0, 0, 0}, eight[8] = {8, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), seven, seven + 8), bytes.end());
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), eight, eight + 8), bytes.end());

    // A character without a CP932 form, a text without lines and a short ruby are refused.
    for (const char* bad : {"text \"\xF0\x9F\x98\x80\"", "text voice=1", "text \"a\" ruby 1 1"}) {
        SCOPED_TRACE(bad);
        kqtools::ScriptAssembler refusing;
        EXPECT_FALSE(refusing.AddSource(std::string("file m\n") + bad + "\n", "t.kqs", &error));
    }
}

}  // namespace
