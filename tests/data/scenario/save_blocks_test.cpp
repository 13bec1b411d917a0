// The save blocks of the scenario layer: the interpreter's 'SnrO' chunk, the variables' 'SVAR'
// chunk, the text stream's "SBTS" block and the read-text flags' "SWTC" chunk round-trip, and a
// damaged block is refused (the interpreter's keeping the frames read whole before the damage).
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/crc.h"
#include "core/result_codes.h"
#include "data/bit_switch.h"
#include "data/sbts_stream.h"
#include "platform/kernel/file_api.h"
#include "scenario_fixture.h"
#include "support/scratch_file.h"

TEST_F(ScenarioTest, InterpreterStateRoundTripsThroughItsSaveChunk) {
    Assemble(std::string("file main\ncallargs sub 5 \"text\" $a %9\nset $c 1\n") + kHalt +
             "entry sub\nwait 1000\nret\n");
    Start("main");
    ASSERT_TRUE(Frame());  // now waiting inside the call, one parameter frame
    ASSERT_EQ(Work()->GetParamAccess()->GetStackCount(), 1u);
    ScratchFile file(dir / "snro.bin");
    ASSERT_EQ(WriteScenarioSaveChunk(task, file.h()), S_OK);
    const std::vector<BYTE> saved = file.Bytes();
    ASSERT_EQ(ReadLE32(saved.data()), SNRO_TAG);

    // A fresh interpreter takes the frame back.
    Work()->GetParamAccess()->ClearParamStacks();
    file.Rewind();
    ASSERT_EQ(ReadScenarioSaveChunk(task, file.h()), S_OK);
    ASSERT_EQ(Work()->GetParamAccess()->GetStackCount(), 1u);
    const SParamStack* frame = Work()->GetParamAccess()->GetStack(0);
    ASSERT_EQ(frame->Count(), 7u);
    EXPECT_EQ(frame->items[2].value, 5u);
    EXPECT_EQ(frame->items[3].text, "text");
    EXPECT_EQ(frame->items[4].type, static_cast<DWORD>(PARAM_VARIABLE));
    EXPECT_EQ(frame->items[5].value, 9u);

    // Any damaged byte, or another tag, is refused with the chunk code. Another tag is refused
    // before anything is read; past it, the frames read whole before the damage stay, as the
    // parameter block keeps them (a count made larger, a damaged digest), and none is half read.
    struct Damage {
        std::size_t at;
        DWORD framesKept;
    } const damages[] = {{0, 0}, {5, 1}, {saved.size() - 1, 1}};
    for (const Damage& d : damages) {
        std::vector<BYTE> bad = saved;
        bad[d.at] ^= 0x20;
        file.Set(bad);
        Work()->GetParamAccess()->ClearParamStacks();
        EXPECT_EQ(ReadScenarioSaveChunk(task, file.h()), E_BAD_CHUNK) << d.at;
        ASSERT_EQ(Work()->GetParamAccess()->GetStackCount(), d.framesKept) << d.at;
        if (d.framesKept > 0) {
            EXPECT_EQ(Work()->GetParamAccess()->GetStack(0)->Count(), 7u);
        }
    }
}

TEST_F(ScenarioTest, VariablesRoundTripThroughTheirChunkAndADamagedChunkIsRefused) {
    Assemble("file main\nnop\n");
    *GetScenarioVariable("a") = 0xDEADBEEF;
    *GetScenarioVariable("last") = 7;
    *GetGlobalVariablePtr("g") = 42;
    ScratchFile file(dir / "svar.bin");
    DWORD written = 0, globalWritten = 0;
    ASSERT_EQ(GetLocalVariables()->WriteSaveChunk(file.h(), &written), S_OK);
    ASSERT_EQ(GetGlobalVariables()->WriteSaveChunk(file.h(), &globalWritten), S_OK);
    EXPECT_EQ(file.Position(), written + globalWritten);
    const std::vector<BYTE> saved = file.Bytes();

    GetLocalVariables()->ZeroValues();
    GetGlobalVariables()->ZeroValues();
    file.Rewind();
    DWORD read = 0;
    ASSERT_EQ(GetLocalVariables()->ReadSaveChunk(file.h(), &read), S_OK);
    EXPECT_EQ(read, written);
    ASSERT_EQ(GetGlobalVariables()->ReadSaveChunk(file.h(), nullptr), S_OK);
    EXPECT_EQ(static_cast<DWORD>(Var("a")), 0xDEADBEEFu);
    EXPECT_EQ(Var("last"), 7);
    EXPECT_EQ(Var("g"), 42);

    // A flipped byte anywhere in the first chunk (lengths, names, values, CRC) is refused.
    for (std::size_t at = 8; at < written; at += 5) {
        std::vector<BYTE> bad(saved.begin(), saved.begin() + written);
        bad[at] ^= 0x01;
        file.Set(bad);
        EXPECT_FAILED(GetLocalVariables()->ReadSaveChunk(file.h(), nullptr)) << at;
    }
    // An absurd count or name length is refused before anything is allocated.
    std::vector<BYTE> huge = {'S', 'V', 'A', 'R', 0, 0, 0, 0x10};
    file.Set(huge);
    EXPECT_EQ(GetLocalVariables()->ReadSaveChunk(file.h(), nullptr), E_BAD_RECORD);
    std::vector<BYTE> longName = {'S', 'V', 'A', 'R', 1, 0, 0, 0, 0x01, 0x04, 0, 0};
    file.Set(longName);
    EXPECT_EQ(GetLocalVariables()->ReadSaveChunk(file.h(), nullptr), E_BAD_RECORD);
    // An empty chunk reads as its head and the CRC of nothing.
    std::vector<BYTE> empty = {'S', 'V', 'A', 'R', 0, 0, 0, 0, 0, 0};
    file.Set(empty);
    EXPECT_EQ(GetLocalVariables()->ReadSaveChunk(file.h(), &read), S_OK);
    EXPECT_EQ(read, 10u);
}

TEST(ScenarioVariables, SetsRefuseBadIndexesAndNames) {
    CScenarioVariable set;
    EXPECT_EQ(set.Create(0), E_INVALIDARG);
    EXPECT_EQ(set.Create(0x10000001), E_INVALIDARG);
    ASSERT_EQ(set.Create(3), S_OK);
    EXPECT_EQ(set.GetVariablePtr(3), nullptr);
    EXPECT_EQ(set.GetVariablePtr(2), set.GetValues() + 2);
    EXPECT_EQ(set.AddName("x", 3), E_INVALIDARG);
    EXPECT_EQ(set.AddName("x", 1), S_OK);
    EXPECT_EQ(set.AddName("x", 1), E_FAIL);
    EXPECT_EQ(set.AddName("y", 1), S_OK);
    *set.GetVariablePtrByName("x") = 5;
    EXPECT_EQ(*set.GetVariablePtrByName("y"), 5u);
    EXPECT_EQ(set.GetIndexByName("z"), 0xFFFFFFFFu);
    CScenarioVariable unnamed;
    ASSERT_EQ(unnamed.Create(2), S_OK);
    TestFolder dir;
    HANDLE h = CreateFileA(platform::ToProgramPath(dir / "x.bin").c_str(),
                           GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_EQ(unnamed.WriteSaveChunk(h, nullptr), E_INVALID_DATA);
    EXPECT_EQ(GetFileSize(h, nullptr), 0u);
    CloseHandle(h);
}

TEST(SbtsStream, TextLinesSelectionAndMeasuring) {
    CSbtsStream s(1024);
    EXPECT_EQ(s.GetRecordCount(), 0u);
    EXPECT_EQ(s.GetFirstRecord(), nullptr);
    ASSERT_EQ(s.SetText("ab\ncd"), S_OK);
    EXPECT_EQ(s.GetRecordCount(), 2u);
    s.SelectLastLine();
    ASSERT_EQ(s.SetText("x\n"), S_OK);  // continues "cd", then an empty line
    EXPECT_EQ(s.GetRecordCount(), 3u);
    const BYTE* second = s.GetFirstRecord() + 4 + 2;
    EXPECT_EQ(ReadLE32(second), 3u);
    EXPECT_EQ(std::memcmp(second + 4, "cdx", 3), 0);
    ASSERT_EQ(s.SetText(""), S_OK);  // back to the selection
    EXPECT_EQ(s.GetRecordCount(), 2u);
    EXPECT_EQ(s.GetUsed(), 4u + 6u + 6u);
    // A '\n' as the trail byte of a double-byte character does not split the line.
    ASSERT_EQ(s.SetText("\x83\x0A"), S_OK);
    EXPECT_EQ(s.GetRecordCount(), 2u);
    EXPECT_EQ(s.SetText(std::string(1025, 'a').c_str()), E_INVALIDARG);
    EXPECT_EQ(s.SetText(std::string(1024, 'a').c_str()), E_INVALIDARG);  // the line passes 1024

    // A line past the stream's limit is refused with its bytes kept.
    CSbtsStream narrow(4);
    EXPECT_EQ(narrow.SetText("abcdef"), E_INVALIDARG);
    EXPECT_EQ(narrow.GetTailLength(), 6u);
    // The count word keeps one byte: a 256th line is refused rather than lost when read back.
    CSbtsStream many;
    EXPECT_EQ(many.SetText(std::string(254, '\n').c_str()), S_OK);
    EXPECT_EQ(many.GetRecordCount(), 255u);
    EXPECT_EQ(many.NewLine(), E_FAIL);
    EXPECT_EQ(many.GetRecordCount(), 255u);

    const BYTE cut[] = {3, 0, 0, 0, 'a', 0x82, 0xA0};
    EXPECT_EQ(GetSbtsTextLength(cut), 2u);
    const BYTE cutDouble[] = {2, 0, 0, 0, 'a', 0x82};
    EXPECT_EQ(GetSbtsTextLength(cutDouble), 0xFFFFFFFFu);
    const BYTE control[] = {5, 0, 0, 0, 0x01, 'x', 'y', 0x03, 5};
    EXPECT_EQ(GetSbtsTextLength(control), 1u);
}

TEST(SbtsStream, BlockRoundTripKeepsOnlyTheSelectionAndRefusesDamage) {
    TestFolder dir;
    ScratchFile file(dir / "sbts.bin");
    CSbtsStream empty;
    ASSERT_EQ(empty.Write(file.h()), S_OK);
    EXPECT_EQ(file.Bytes().size(), 18u);

    CSbtsStream s(1024);
    ASSERT_EQ(s.SetText("first\nsecond"), S_OK);
    s.SelectLastLine();
    ASSERT_EQ(s.SetText(" more\nthird"), S_OK);
    file.Set({});
    ASSERT_EQ(s.Write(file.h()), S_OK);
    const std::vector<BYTE> saved = file.Bytes();
    file.Rewind();
    CSbtsStream back(1024);
    ASSERT_EQ(back.Read(file.h()), S_OK);
    EXPECT_EQ(back.GetRecordCount(), 2u);
    EXPECT_EQ(back.GetUsed(), 4u + 9u + 10u);
    EXPECT_EQ(back.GetSelectionTailLength(), 6u);
    ASSERT_EQ(back.SetText("!"), S_OK);
    const BYTE* second = back.GetFirstRecord() + 9;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(second + 4), ReadLE32(second)), "second!");

    for (std::size_t at :
         {std::size_t{1}, std::size_t{6}, std::size_t{17}, std::size_t{20}, saved.size() - 1}) {
        std::vector<BYTE> bad = saved;
        bad[at] ^= 0x40;
        file.Set(bad);
        CSbtsStream r(1024);
        EXPECT_EQ(r.Read(file.h()), E_BAD_RECORD) << at;
    }
    // A selection longer than its line, or lines that overrun the text, are refused even with
    // good CRCs.
    auto block = [](DWORD selCount, DWORD selTail, std::vector<BYTE> text) {
        std::vector<BYTE> b(16);
        WriteLE32(b.data(), SBTS_TAG);
        WriteLE32(b.data() + 4, static_cast<DWORD>(text.size()));
        WriteLE32(b.data() + 8, selCount);
        WriteLE32(b.data() + 12, selTail);
        WORD crc = CalcCRC16(b.data(), 16, nullptr);
        b.push_back(static_cast<BYTE>(crc >> 8));
        b.push_back(static_cast<BYTE>(crc));
        if (!text.empty()) {
            crc = CalcCRC16(text.data(), static_cast<DWORD>(text.size()), nullptr);
            b.insert(b.end(), text.begin(), text.end());
            b.push_back(static_cast<BYTE>(crc >> 8));
            b.push_back(static_cast<BYTE>(crc));
        }
        return b;
    };
    const std::vector<BYTE> oneLine = {1, 0, 0, 0, 2, 0, 0, 0, 'h', 'i'};
    file.Set(block(1, 2, oneLine));
    EXPECT_EQ(CSbtsStream(1024).Read(file.h()), S_OK);
    file.Set(block(1, 3, oneLine));
    EXPECT_EQ(CSbtsStream(1024).Read(file.h()), E_BAD_RECORD);
    file.Set(block(2, 1, oneLine));
    EXPECT_EQ(CSbtsStream(1024).Read(file.h()), E_BAD_RECORD);
    file.Set(block(1, 1, {1, 0, 0, 0, 0xFF, 0xFF, 0, 0, 'h'}));
    EXPECT_EQ(CSbtsStream(1024).Read(file.h()), E_BAD_RECORD);
    file.Set(block(0, 1, {}));
    EXPECT_EQ(CSbtsStream(1024).Read(file.h()), E_BAD_RECORD);
}

TEST(ReadTextFlags, BitsGrowAndTheChunkRoundTrips) {
    CBitSwitchDynamic flags;
    EXPECT_FALSE(flags.GetBit("a", 0));
    ASSERT_EQ(flags.SetBit("a", 0), S_OK);
    EXPECT_EQ(flags.FindEntry("a")->wordCount, 64u);
    ASSERT_EQ(flags.SetBit("a", 2048), S_OK);
    EXPECT_EQ(flags.FindEntry("a")->wordCount, 128u);
    EXPECT_EQ(flags.SetBit("a", 20480000), E_FAIL);
    const std::string name128(128, 'n');
    ASSERT_EQ(flags.SetBit(name128.c_str(), 5), S_OK);
    EXPECT_EQ(flags.SetBit(std::string(129, 'n').c_str(), 5), E_INVALIDARG);
    // An array beyond 160000 words: written, and read back whole (the reader takes every size the
    // writer can produce).
    ASSERT_EQ(flags.SetBit("big", 170000u * 32u), S_OK);

    TestFolder dir;
    ScratchFile file(dir / "swtc.bin");
    ASSERT_EQ(flags.WriteChunk(file.h()), S_OK);
    const std::vector<BYTE> saved = file.Bytes();
    file.Rewind();
    CBitSwitchDynamic back;
    ASSERT_EQ(back.ReadChunk(file.h()), S_OK);
    EXPECT_EQ(back.GetEntryCount(), 3u);
    EXPECT_TRUE(back.GetBit("a", 0));
    EXPECT_TRUE(back.GetBit("a", 2048));
    EXPECT_FALSE(back.GetBit("a", 1));
    EXPECT_TRUE(back.GetBit(name128.c_str(), 5));
    EXPECT_TRUE(back.GetBit("big", 170000u * 32u));

    for (std::size_t at :
         {std::size_t{2}, std::size_t{9}, std::size_t{12}, std::size_t{150}, std::size_t{400}}) {
        std::vector<BYTE> bad = saved;
        bad[at] ^= 0x10;
        file.Set(bad);
        EXPECT_EQ(back.ReadChunk(file.h()), E_BAD_RECORD) << at;
    }
    // Sizes that are no whole number of 64-byte steps, or beyond the largest array, and names
    // given twice.
    auto chunk = [](std::vector<std::pair<std::string, DWORD>> entries) {
        std::vector<BYTE> b(8);
        WriteLE32(b.data(), SWTC_TAG);
        WriteLE32(b.data() + 4, static_cast<DWORD>(entries.size()));
        auto trail = [&b](std::size_t from) {
            WORD crc = CalcCRC16(b.data() + from, static_cast<DWORD>(b.size() - from), nullptr);
            b.push_back(static_cast<BYTE>(crc >> 8));
            b.push_back(static_cast<BYTE>(crc));
        };
        trail(0);
        for (const auto& [name, size] : entries) {
            const std::size_t from = b.size();
            b.resize(from + 132, 0);
            std::memcpy(b.data() + from, name.data(), name.size());
            WriteLE32(b.data() + from + 128, size);
            trail(from);
            if (size != 0) {
                const std::size_t words = b.size();
                b.resize(words + size, 0);
                trail(words);
            }
        }
        return b;
    };
    file.Set(chunk({{"x", 100}}));
    EXPECT_EQ(back.ReadChunk(file.h()), E_BAD_RECORD);
    file.Set(chunk({{"x", 2560064}}));
    EXPECT_EQ(back.ReadChunk(file.h()), E_BAD_RECORD);
    file.Set(chunk({{"x", 640064}}));
    EXPECT_EQ(back.ReadChunk(file.h()), S_OK);
    file.Set(chunk({{"x", 0}, {"x", 0}}));
    EXPECT_EQ(back.ReadChunk(file.h()), E_FAIL);
    CBitSwitchDynamic empty;
    file.Set({});
    ASSERT_EQ(empty.WriteChunk(file.h()), S_OK);
    EXPECT_EQ(file.Bytes().size(), 10u);
}
