// The script assembler: what it writes reads back through the compiled-data reader, and mistakes
// in the source are refused with their place.
#include <gtest/gtest.h>

#include "data/cd3_reader.h"
#include "script_asm/script_assembler.h"

namespace {

// Checks the assembler from both ends. Build runs one source through a fresh assembler, so no
// label or variable carries over, and Finish is skipped once AddSource fails. The first test loads
// the bytes into the reader and looks at raw 8-byte records, while the second feeds broken
// sources, which must fail with a message that is not empty.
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
    // The op takes nine records, its head and eight arguments, so 72 is the offset just behind it.
    EXPECT_EQ(reader.FindValue(3, "__ret0"), 9u * 8u);
    const BYTE* e = reader.GetEntryTable();
    EXPECT_EQ(ReadLE16(e), 77u);
    EXPECT_EQ(ReadLE16(e + 2), 9u);
    EXPECT_EQ(ReadLE32(e + 4), 3u);
    // One code per argument in source order: the plain 1 gives 4, %2 gives 9, $x gives 6, and the
    // text gives 5.
    const WORD codes[] = {4, 9, 6, 5, 7, 8, 3, 2};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ReadLE16(e + 8 * (i + 1)), codes[i]) << i;
    EXPECT_EQ(ReadLE16(e + 8 * 3 + 2), 0x8004u);
    EXPECT_EQ(ReadLE16(e + 8 * 4 + 2), 2u);  // text length
    // The record's last four bytes are an offset into the data pool, where characters are stored
    // XORed with the mask.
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
    };
    for (const char* source : cases) {
        std::vector<kqtools::AssembledScript> out;
        std::string error;
        EXPECT_FALSE(Build(source, &out, &error)) << source;
        EXPECT_FALSE(error.empty()) << source;
    }
}
