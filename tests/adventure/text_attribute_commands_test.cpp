// The text attribute commands: where rubies and font ranges land on a page that already holds
// text, the ruby checks and deletions, the scene's font style from its codes, the font face and
// the speaking character of the next text, and whose voice a line marks heard.
#include <gtest/gtest.h>

#include <string>

#include "adventure/commands_text_attr.h"
#include "core/game_res.h"
#include "data/global_save.h"
#include "platform/kernel/cp932_literal.h"
#include "support/save_fixture.h"
#include "text_commands_fixture.h"

namespace {

// Runs short assembled scripts of attribute commands and compares what they leave in the text
// pack, the scene parameters, the log and the global save with tables of expected values. A case
// usually sets the page or scene first, runs its script, reads the results while the run still
// stands, and calls Stop before the next case starts. Page prepares the text that positions count
// from. Fails covers scripts refused on their first step; it does not stop the run, so a caller
// can still read the log and the pack, and a looping caller must call Stop itself.
class TextAttributeCommands : public textcmd::TextCommandTest {
protected:
    // The page before the command: its lines, the last one continued by the next text.
    void Page(const char* text) {
        // Clearing comes first because cases share one pack and expect exact record counts, such
        // as a single ruby.
        ClearAdvTextInfoPack(0);
        // Null stands for a page that holds no text, so SetText is not called at all.
        if (text != nullptr) {
            ASSERT_EQ(Pack().Text().SetText(text), S_OK);
        }
        Pack().MarkShownEnd();
    }
    void Fails(const std::string& script, HRESULT code) {
        Run(script);
        EXPECT_FALSE(Step()) << script;
        EXPECT_EQ(ExitCode(), code) << script;
        // Not being done tells a script halted by its error from one that ran to its end.
        EXPECT_FALSE(Done()) << script;
    }
};

TEST_F(TextAttributeCommands, PositionsCountFromTheTextThePageHolds) {
    struct Case {
        const char* page;
        DWORD line, column;
        WORD storedLine, storedColumn;
    } cases[] = {
        {nullptr, 1, 1, 0, 0},  {"AB", 1, 1, 0, 2},  // line 1 continues after the two characters
        {"AB", 1, 3, 0, 4},     {"AB", 2, 1, 1, 0},  // line 2: the line after the last record
        {"A\nBCA", 1, 2, 1, 4}, {"A\nBCA", 3, 5, 3, 4},
    };
    for (const Case& c : cases) {
        Page(c.page);
        const std::string at = std::to_string(c.line) + " " + std::to_string(c.column);
        // Both commands get the same place, so one case shows that rubies and font ranges follow
        // the same position rule.
        Run("Ruby " + at + " 2 7 \"xy\" 9\nSelaFont " + at + " 3 2 0x102030 0xFF000001");
        ASSERT_EQ(Finish(1), 1) << c.page << " " << at;
        ASSERT_EQ(Pack().Ruby().RecordCount(), 1u);
        const STextRubyInfo ruby = Pack().Ruby().RecordAt(0);
        EXPECT_EQ(ruby.line, c.storedLine) << at;
        EXPECT_EQ(ruby.position, c.storedColumn) << at;
        EXPECT_EQ(ruby.id, 9u);
        EXPECT_EQ(ruby.baseLength, 2u);
        EXPECT_EQ(ruby.flags, 3u) << "kind 7 is stored as 3";
        EXPECT_EQ(std::string(ruby.text, ruby.textLength), "xy");
        EXPECT_TRUE(Pack().Ruby().IsCommitted(0));
        ASSERT_EQ(Pack().Fonts().RecordCount(), 1u);
        const STextFontInfo& font = Pack().Fonts().RecordAt(0);
        // None of the SelaFont arguments is a face, and the record then holds all ones here.
        EXPECT_EQ(font.face, 0xFFFFFFFFu);
        EXPECT_EQ(font.line, c.storedLine) << at;
        EXPECT_EQ(font.position, c.storedColumn) << at;
        EXPECT_EQ(font.count, 3u);
        EXPECT_EQ(font.sizeCode, 2u);
        EXPECT_EQ(font.colourCode, 0x102030u);
        // The record keeps the colour code as given; it is not turned into a colour at this point.
        EXPECT_EQ(font.subColourCode, 0xFF000001u);
        Stop();
    }
}

// The first case breaks all three ranges and expects all three messages, so a check must not
// return at the first bad number. The 30000 values pass and 30001 fails, which fixes the upper
// bound as inclusive.
TEST_F(TextAttributeCommands, RubyRangesAreAllCheckedBeforeTheCommandFails) {
    const std::string line = KQ_CP932("開始行の範囲は 1 ～ 30000 の間にしてください。");
    const std::string column = KQ_CP932("開始列の範囲は 1 ～ 30000 の間にしてください。");
    const std::string base = KQ_CP932("ベース文字数は 1 ～ 30000 の間にしてください。");
    struct Case {
        const char* arguments;
        size_t lineLogs, columnLogs, baseLogs;
    } cases[] = {
        {"0 30001 0", 1, 1, 1},
        {"-1 1 1", 1, 0, 0},
        {"1 0 30000", 0, 1, 0},
        {"30000 1 30001", 0, 0, 1},
    };
    for (const Case& c : cases) {
        Fails(std::string("Ruby ") + c.arguments + " 0 \"x\" 1", E_FAIL);
        // Counts are per run: the second case expects no column message although the first one
        // logged it.
        EXPECT_EQ(Logged(line), c.lineLogs) << c.arguments;
        EXPECT_EQ(Logged(column), c.columnLogs) << c.arguments;
        EXPECT_EQ(Logged(base), c.baseLogs) << c.arguments;
        EXPECT_EQ(Pack().Ruby().RecordCount(), 0u);
        Stop();
    }
    // A ruby text over 1024 bytes is refused.
    Fails("Ruby 1 1 1 0 \"" + std::string(1025, 'r') + "\" 1", E_INVALIDARG);
    EXPECT_EQ(Pack().Ruby().RecordCount(), 0u);
}

TEST_F(TextAttributeCommands, RubyDeleteLeavesItsDeletionRecord) {
    struct Case {
        DWORD id;
        DWORD kept;  // the id of the ruby kept, 0 none
    } cases[] = {{0, 0}, {5, 6}};
    for (const Case& c : cases) {
        Page(nullptr);
        Run("Ruby 1 1 1 0 \"a\" 5\nRuby 1 2 1 0 \"b\" 6\nRubyDelete " + std::to_string(c.id));
        ASSERT_EQ(Finish(1), 1);
        // Id 0 deletes both rubies and leaves the deletion record alone. Id 5 deletes one, so ruby
        // 6 stays at index 0 and the deletion record follows at index 1.
        const DWORD expected = c.kept != 0 ? 2 : 1;
        ASSERT_EQ(Pack().Ruby().RecordCount(), expected) << c.id;
        if (c.kept != 0) {
            EXPECT_EQ(Pack().Ruby().RecordAt(0).id, c.kept);
        }
        const STextRubyInfo deletion = Pack().Ruby().RecordAt(expected - 1);
        EXPECT_EQ(deletion.id, c.id);
        // Zero base and text lengths set a deletion record apart from a ruby, while its id repeats
        // the command's argument.
        EXPECT_EQ(deletion.baseLength, 0u);
        EXPECT_EQ(deletion.textLength, 0u);
        EXPECT_TRUE(Pack().Ruby().IsCommitted(expected - 1));
        Stop();
    }
}

// Size, colour and sub colour are judged separately: in the last case the colour 0x000001 is
// applied between two refused codes. 0xFFFF and 0xFF000000 keep the current value without a
// message. 0xFF000001 and 0xFF000002 both give 0xFFFFFF as the text colour but 0 as the sub
// colour.
TEST_F(TextAttributeCommands, FontStyleAppliesTheValidCodesAndLogsTheOthers) {
    const std::string sizeLog = KQ_CP932("サイズの指定が不正です。");
    const std::string colourLog = KQ_CP932("フォントカラーの指定が不正です。");
    const std::string subLog = KQ_CP932("フォントサブカラーの指定が不正です。");
    struct Case {
        const char* codes;
        DWORD size, colour, sub;
        size_t sizeLogs, colourLogs, subLogs;
    } cases[] = {
        {"0xFFFF 0xFF000000 0xFF000000", 120, 0xABCDEF, 0x123456, 0, 0, 0},
        {"3 0x604020 0xFF000001", 75, 0x604020, 0, 0, 0, 0},
        {"7 0xFF000002 0x00FFFFFF", 300, 0xFFFFFF, 0xFFFFFF, 0, 0, 0},
        {"0xFFFE 0xFF000001 0xFF000002", 100, 0xFFFFFF, 0, 0, 0, 0},
        {"0 0xFF000003 0x01000000", 120, 0xABCDEF, 0x123456, 1, 1, 1},
        {"8 0x000001 0xFF000005", 120, 0x000001, 0x123456, 1, 0, 1},
    };
    for (const Case& c : cases) {
        CLocalSceneParam* scene = GetLocalSceneParam();
        // The scene is seeded again for each case, since a kept or refused code is recognised by
        // these values staying unchanged.
        ASSERT_EQ(scene->SetTextSize(120), S_OK);
        scene->SetTextColor(0xABCDEF);
        scene->SetTextSubColor(0x123456);
        Run(std::string("FontStyle ") + c.codes);
        EXPECT_EQ(Finish(1), 1) << c.codes << ": a bad code never fails the command";
        EXPECT_EQ(scene->GetTextSize(), c.size) << c.codes;
        EXPECT_EQ(scene->GetTextColor(), c.colour) << c.codes;
        EXPECT_EQ(scene->GetTextSubColor(), c.sub) << c.codes;
        EXPECT_EQ(Logged(sizeLog), c.sizeLogs) << c.codes;
        EXPECT_EQ(Logged(colourLog), c.colourLogs) << c.codes;
        EXPECT_EQ(Logged(subLog), c.subLogs) << c.codes;
        Stop();
    }
}

// -1 means no override, and each command leaves the other's field at -1. A negative character is
// stored as -1, so -5 cancels the 7 set before it.
TEST_F(TextAttributeCommands, FaceAndCharacterOverrides) {
    struct Case {
        const char* script;
        LONG face, character;
    } cases[] = {
        {"FontFace 0", 2, -1},
        {"FontFace 1", 0x2000000, -1},
        {"TextCharacter 7", -1, 7},
        {"TextCharacter 7\nTextCharacter -5", -1, -1},
    };
    for (const Case& c : cases) {
        Page(nullptr);
        Run(c.script);
        EXPECT_EQ(Finish(1), 1) << c.script;
        EXPECT_EQ(Pack().GetFontFace(), c.face) << c.script;
        EXPECT_EQ(Pack().GetColourOverride(), c.character) << c.script;
        Stop();
    }
    Fails("FontFace 2", E_FAIL);
    EXPECT_EQ(Logged(KQ_CP932("フォントフェイスＩＤが不正です。")), 1u);
    // The last case's page left the face at -1, so this shows that a refused id writes nothing.
    EXPECT_EQ(Pack().GetFontFace(), -1);
}

TEST_F(TextAttributeCommands, ALinesVoiceMarksTheLinesOwnCharacterHeard) {
    // Character 3's line, spoken under character 4 (the override): the one heard is 3, the
    // character the back log keeps with the line, and no other.
    save_test::UseCharacters(8);
    ASSERT_EQ(GetGlobalSaveData()->AllocGlobalArrays(), 0);
    Page(nullptr);
    // Only the voice number points to character 3 here; the script names just 4.
    Run("TextCharacter 4\ntext voice=300002 \"A\"");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Step());
    for (DWORD c = 0; c < 8; ++c) EXPECT_EQ(GetGlobalSaveData()->IsCharacterHeard(c), c == 3) << c;
    Stop();
    // The character table outlives the test, so it is taken away once the run has stopped.
    SetCharacterTable(nullptr, 0);
}

}  // namespace
