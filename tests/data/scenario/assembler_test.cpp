// The script assembler: what it writes reads back through the compiled-data reader, and mistakes
// in the source are refused with their place.
#include <gtest/gtest.h>

#include "data/cd3_reader.h"
#include "data/param_ctrl.h"
#include "platform/kernel/cp932.h"
#include "scenario_fixture.h"
#include "script_asm/script_assembler.h"

namespace {

bool Build(const std::string& source, std::vector<kqtools::AssembledScript>* out,
           std::string* error) {
    kqtools::ScriptAssembler a;
    return a.AddSource(source, "src", error) && a.Finish(out, error);
}

}  // namespace

TEST(ScriptAssembler, EntriesLabelsAndTexts) {
    std::vector<kqtools::AssembledScript> out;
    std::string error;
    ASSERT_TRUE(Build(
        "var x 0x8004\nfile f\nstart:\nop 77 aux=9 kind=3 1 %2 $x \"t\\n\" @1 @@0 [0A ff] &5\n"
        "call start\n",
        &out, &error))
        << error;
    ASSERT_EQ(out.size(), 1u);
    CCdReader3Factor reader;
    ASSERT_EQ(reader.LoadFromMemory(out[0].bytes.data(), static_cast<DWORD>(out[0].bytes.size())),
              S_OK);
    EXPECT_EQ(reader.FindValue(1, "start"), 0u);
    EXPECT_EQ(reader.FindValue(3, "__ret0"), 9u * 8u);
    const BYTE* e = reader.GetEntryTable();
    EXPECT_EQ(ReadLE16(e), 77u);
    EXPECT_EQ(ReadLE16(e + 2), 9u);
    EXPECT_EQ(ReadLE32(e + 4), 3u);
    const WORD codes[] = {4, 9, 6, 5, 7, 8, 3, 2};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ReadLE16(e + 8 * (i + 1)), codes[i]) << i;
    EXPECT_EQ(ReadLE16(e + 8 * 3 + 2), 0x8004u);
    EXPECT_EQ(ReadLE16(e + 8 * 4 + 2), 2u);  // text length
    const BYTE* text = reader.GetDataPool() + ReadLE32(e + 8 * 4 + 4);
    EXPECT_EQ(text[0] ^ CD3_SCRIPT_TEXT_MASK, 't');
    EXPECT_EQ(text[1] ^ CD3_SCRIPT_TEXT_MASK, '\n');
}

TEST(ScriptAssembler, MistakesAreRefusedWithTheirPlace) {
    const char* cases[] = {
        "file f\njump nowhere\n",
        "file f\njump x@other\n",
        "file f\nl:\nl:\nnop\n",
        "nop\n",
        "file f\nbogus 1\n",
        "file f\nset $undeclared 1\n",
        "file f\nop 1 \"open\n",
        "file f\nbeq 1 2 leap x\n",
        "file f\njumpif x 1 ~ 2\nx:\n",
        "file f\ncallargs e@f\n",
        "file f\nfile f\n",
        "file f\nop 1 NOTDECLARED\n",
        "const K 1\nconst K 2\nfile f\nnop\n",
        "const 12 1\nfile f\nnop\n",
        "const K\nfile f\nnop\n",
        "file f\nbustup 0 1 2 3 4 5\n",  // a stand-up takes six values
        "file f\nbustup\n",
        "file f\nvoice\n",
        "file f\nvoice NOTDECLARED\n",
        "encoding latin-1\nfile f\nnop\n",
        "encoding utf-8\nfile f\nSetSceneTitle \"\xF0\x9F\x98\x80\"\n",  // no code page 932 form
    };
    for (const char* source : cases) {
        std::vector<kqtools::AssembledScript> out;
        std::string error;
        EXPECT_FALSE(Build(source, &out, &error)) << source;
        EXPECT_FALSE(error.empty()) << source;
    }
}

// Game commands by name write the same entries as op with their number; shared names take the
// lower number; constants stand for numbers in any source added later.
// The formatted message dialog's value word tells numbers from texts unless kind= is given.
TEST(ScriptAssembler, TheFormattedDialogsValueWordComesFromItsValues) {
    const struct {
        const char* statement;
        DWORD value;
    } cases[] = {
        {"MessageDialogFormat 0 \"%d-%s\" 5 \"x\"", 0x1},
        {"op 306 0 \"%s%d%d\" @@0 $x %3", 0x6},
        {"MessageDialogFormat 0 \"plain\"", 0x0},
        {"MessageDialogFormat kind=0x80 0 \"%d\" 5", 0x80},
        {"op 305 0 \"%d\" 5", 0x0},  // another command keeps 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        std::vector<kqtools::AssembledScript> out;
        std::string error;
        ASSERT_TRUE(Build(std::string("var x 0x8004\nfile f\n") + c.statement + "\n", &out, &error))
            << error;
        CCdReader3Factor reader;
        ASSERT_EQ(
            reader.LoadFromMemory(out[0].bytes.data(), static_cast<DWORD>(out[0].bytes.size())),
            S_OK);
        EXPECT_EQ(ReadLE32(reader.GetEntryTable() + 4), c.value);
    }
    // Values beyond 32 set no bit beyond the word.
    std::string many = "MessageDialogFormat 0 \"\"";
    for (int i = 0; i < 34; ++i) many += " 1";
    std::vector<kqtools::AssembledScript> out;
    std::string error;
    ASSERT_TRUE(Build("file f\n" + many + "\n", &out, &error)) << error;
    CCdReader3Factor reader;
    ASSERT_EQ(reader.LoadFromMemory(out[0].bytes.data(), static_cast<DWORD>(out[0].bytes.size())),
              S_OK);
    EXPECT_EQ(ReadLE32(reader.GetEntryTable() + 4), 0xFFFFFFFFu);
}

TEST(ScriptAssembler, CommandNamesAndConstants) {
    std::vector<kqtools::AssembledScript> named, numbered;
    std::string error;
    kqtools::ScriptAssembler a;
    ASSERT_TRUE(a.AddSource("const SLOT 5\nconst RED 0xFF0000\n", "consts", &error)) << error;
    ASSERT_TRUE(
        a.AddSource("file f\nBgmPlay SLOT 2\nFadeStop\nText aux=0 kind=1 \"x\"\n"
                    "ObjectCreate RED\nn\nMovieTextureWaitEnd\n",
                    "src", &error))
        << error;
    ASSERT_TRUE(a.Finish(&named, &error)) << error;
    ASSERT_TRUE(
        Build("file f\nop 85 5 2\nop 338\nop 1 aux=0 kind=1 \"x\"\nop 132 0xFF0000\n"
              "op 79\nop 409\n",
              &numbered, &error))
        << error;
    ASSERT_EQ(named.size(), 1u);
    ASSERT_EQ(numbered.size(), 1u);
    EXPECT_EQ(named[0].bytes, numbered[0].bytes);
    EXPECT_NE(kqtools::CommandMnemonicList().find(" SelectPlaceV2 (402)"), std::string::npos);
}

// The stand-up and voice statements write the entries the commands read (the stand-up count in
// the value word, the voice id as the value of an entry without arguments); a UTF-8 source holds
// every text in code page 932, not only those of the text statements.
TEST(ScriptAssembler, StandUpsVoicesAndUtf8Sources) {
    const struct {
        const char* statements;
        const char* same;
    } cases[] = {
        {"bustup 500  1 2 IMG 4 5 6  0 3 0 0 0 0", "op 151 kind=2 500 1 2 7 4 5 6 0 3 0 0 0 0"},
        {"bustup 0", "op 151 kind=0 0"},
        {"bustup n=3 aux=2 0 1 2 7 4 5 6", "op 151 kind=3 aux=2 0 1 2 7 4 5 6"},
        {"voice 100001\nvoice V", "op 92 kind=100001\nop 92 kind=200005"},
        {"text voice=V \"x\"", "text voice=200005 \"x\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statements);
        std::vector<kqtools::AssembledScript> built, expected;
        std::string error;
        kqtools::ScriptAssembler a;
        ASSERT_TRUE(
            a.AddSource("const IMG 7\nconst V 200005\nfile f\n" + std::string(c.statements) + "\n",
                        "src", &error))
            << error;
        ASSERT_TRUE(a.Finish(&built, &error)) << error;
        ASSERT_TRUE(Build("file f\n" + std::string(c.same) + "\n", &expected, &error)) << error;
        EXPECT_EQ(built[0].bytes, expected[0].bytes);
    }
    std::string title;
    ASSERT_TRUE(platform::Utf8ToCp932("図書室の手紙", &title));
    std::vector<kqtools::AssembledScript> utf8, cp932;
    std::string error;
    ASSERT_TRUE(Build("encoding utf-8\nfile f\nSetSceneTitle \"図書室の手紙\"\n", &utf8, &error))
        << error;
    ASSERT_TRUE(Build("file f\nSetSceneTitle \"" + title + "\"\n", &cp932, &error)) << error;
    EXPECT_EQ(utf8[0].bytes, cp932[0].bytes);
}

namespace {

std::vector<std::string> g_texts;

// A text command of the test: keeps its text argument.
HRESULT KeepText(CTaskInfo*, CTWork_Scenario* work, BYTE* continueNow) {
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = args.Setup(1);
    if (FAILED(hr)) return hr;
    g_texts.push_back(args.GetString(0) != nullptr ? args.GetString(0) : "<null>");
    hr = work->NextCommand(nullptr, 0);
    *continueNow = 1;
    return hr;
}

}  // namespace

// Many Japanese characters end in the byte 0x5C, the backslash: the text the interpreter reads
// is the text the source holds, escapes and all.
TEST_F(ScenarioTest, TextsWithDoubleByteCharactersEndingIn5CRoundTrip) {
    struct Case {
        const char* source;  // between the quotes, UTF-8 (stored as code page 932)
        const char* text;    // what the interpreter reads
    };
    const Case cases[] = {
        {"ソース", "ソース"},
        {"ソース表示\\\\", "ソース表示\\"},
        {"表", "表"},
        {"能", "能"},
        {"十", "十"},
        {"申", "申"},
        {"予定表\\n次", "予定表\n次"},
        {"「十\\\"」", "「十\"」"},
        {"a\\\\b\\x41表", "a\\bA表"},
    };
    std::string source = "file main\n";
    for (const Case& c : cases) source += std::string("op 201 \"") + c.source + "\"\n";
    std::string cp932;
    ASSERT_TRUE(platform::Utf8ToCp932(source + kHalt, &cp932));
    table[201] = KeepText;
    Assemble(cp932);
    Start("main");
    g_texts.clear();
    ASSERT_TRUE(Frame());
    ASSERT_EQ(g_texts.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(platform::Cp932ToUtf8(g_texts[i]), cases[i].text) << cases[i].source;
    }
}
