// The attribute buffers and the message text state pack: records, commits, merging and offsets,
// the font codes, the chunks against the independent writer, damaged chunks that leave a buffer
// the entries read before the damage and the pack as it was, the text modes, and the program's
// pack of the current window.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/crc.h"
#include "data/local_scene_param.h"
#include "formats/atxi_writer.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/path_map.h"
#include "support/scratch_file.h"
#include "text/adv_text_info_pack.h"
#include "text/text_info_buffers.h"
#include "text/text_test_support.h"

namespace {

class TextInfoTest : public ::testing::Test {
protected:
    texttest::Folder dir;
    ScratchFile file{dir.Linux("chunk.bin")};
};

STextRubyInfo Ruby(DWORD id, WORD line, WORD position, WORD length, const char* text) {
    return STextRubyInfo{
        id, line, position, length, 0, text, text ? static_cast<DWORD>(std::strlen(text)) : 0};
}

// Line, position and id of every record, in order.
std::vector<std::vector<DWORD>> RubyRecords(const CTextRubyInfoBuffer& b) {
    std::vector<std::vector<DWORD>> out;
    for (DWORD i = 0; i < b.RecordCount(); ++i) {
        const STextRubyInfo r = b.RecordAt(i);
        out.push_back({r.line, r.position, r.id});
    }
    return out;
}

TEST_F(TextInfoTest, RubyMergeOffsetAndRemoval) {
    CTextRubyInfoBuffer target;
    STextRubyInfo a = Ruby(1, 0, 2, 1, "x"), b = Ruby(2, 1, 0, 1, "y");
    ASSERT_EQ(target.Add(&a), S_OK);
    ASSERT_EQ(target.Add(&b), S_OK);
    target.Offset(3, 10);  // the position moves on line 0 only
    EXPECT_EQ(RubyRecords(target), (std::vector<std::vector<DWORD>>{{3, 12, 1}, {4, 0, 2}}));

    // A removal of id 2 takes only that id; one of id 0 clears before the new records come.
    // The merged records move like Offset; removal records stay as they are.
    const struct {
        DWORD removeId;
        std::vector<std::vector<DWORD>> expected;
    } merges[] = {
        {2, {{3, 12, 1}, {0, 0, 2}, {5, 7, 9}}},
        {0, {{0, 0, 0}, {5, 7, 9}}},
    };
    for (const auto& m : merges) {
        CTextRubyInfoBuffer copy;
        ASSERT_EQ(copy.CopyFrom(&target), S_OK);
        CTextRubyInfoBuffer src;
        STextRubyInfo removal = Ruby(m.removeId, 0, 0, 0, nullptr);
        STextRubyInfo added = Ruby(9, 0, 2, 1, "z");
        ASSERT_EQ(src.Add(&removal), S_OK);
        ASSERT_EQ(src.Add(&added), S_OK);
        ASSERT_EQ(copy.Merge(&src, 5, 5), S_OK);
        EXPECT_EQ(RubyRecords(copy), m.expected) << m.removeId;
    }
    STextRubyInfo textless = Ruby(3, 0, 1, 1, nullptr);
    EXPECT_EQ(target.Add(&textless), E_INVALIDARG);
    EXPECT_EQ(target.CopyFrom(&target), E_INVALIDARG);
}

TEST(TextFontCodes, SizesAndColours) {
    const struct {
        WORD code;
        bool ok;
        WORD size;
    } sizes[] = {{4, true, 40}, {7, true, 120},     {1, true, 10},      {0, false, 0},
                 {8, false, 0}, {0xFFFD, true, 30}, {0xFFFE, true, 40}, {0xFFFF, true, 0}};
    for (const auto& c : sizes) {
        WORD out = 1;
        EXPECT_EQ(CTextFontInfoBuffer::ResolveSize(&out, 40, 30, c.code), c.ok) << c.code;
        EXPECT_EQ(out, c.size) << c.code;
    }
    const struct {
        DWORD code;
        bool ok;
        DWORD colour;
    } colours[] = {{0x123456, true, 0x123456},      {0xFF000000, true, 0xFFFFFFFF},
                   {0xFF000001, true, 0xAA},        {0xFF000002, true, 0xBB},
                   {0xFF000003, false, 0xFFFFFFFF}, {0x01000000, false, 0xFFFFFFFF}};
    for (const auto& c : colours) {
        DWORD out = 1;
        EXPECT_EQ(CTextFontInfoBuffer::ResolveColour(&out, 0xAA, 0xBB, c.code), c.ok) << c.code;
        EXPECT_EQ(out, c.colour) << c.code;
    }
}

TEST_F(TextInfoTest, OnlyCommittedRecordsAreSavedAndLoadsMatchTheWriter) {
    CTextIndentInfoBuffer indents;
    STextIndentRecord one{1, 2}, two{3, 4};
    ASSERT_EQ(indents.Add(&one), S_OK);
    indents.CommitAll();
    ASSERT_EQ(indents.Add(&two), S_OK);  // not committed: not counted, not saved
    EXPECT_EQ(indents.Count(), 1u);
    DWORD written = 0;
    ASSERT_EQ(indents.Save(file.h(), &written), S_OK);
    EXPECT_EQ(file.Bytes(), kqtools::BuildIndentChunk({{1, 2}}));
    EXPECT_EQ(written, file.Bytes().size());

    // Font records all count, committed or not.
    CTextFontInfoBuffer fonts;
    STextFontInfo f{5, 1, 2, 3, 4, 0xFF000000, 0x10};
    ASSERT_EQ(fonts.Add(&f), S_OK);
    file.Set({});
    ASSERT_EQ(fonts.Save(file.h(), nullptr), S_OK);
    EXPECT_EQ(file.Bytes(), kqtools::BuildFontChunk({{5, 1, 2, 3, 4, 0xFF000000, 0x10}}));

    // Ruby texts of 1024 bytes load, 1025 do not; the load commits.
    for (const auto& [length, result] : {std::pair{1024u, S_OK}, std::pair{1025u, E_BAD_RECORD}}) {
        CTextRubyInfoBuffer ruby;
        STextRubyInfo keep = Ruby(7, 0, 0, 1, "k");
        ASSERT_EQ(ruby.Add(&keep), S_OK);
        file.Set(kqtools::BuildRubyChunk({{1, 0, 0, 1, 0, std::string(length, 'r')}}));
        DWORD read = 0;
        EXPECT_EQ(ruby.Load(file.h(), &read), result) << length;
        if (result == S_OK) {
            EXPECT_EQ(read, file.Bytes().size());
            EXPECT_EQ(ruby.Count(), 1u);
            EXPECT_EQ(ruby.RecordAt(0).textLength, 1024u);
        } else {
            EXPECT_EQ(ruby.RecordCount(), 0u);  // what it held is gone, nothing was read whole
        }
    }
}

// A load replaces what the buffer held. A damaged chunk fails it: another tag or a damaged header
// leaves nothing, a damaged or missing entry leaves the entries read before it, not committed
// (so neither counted nor saved, but font records, which all count).
TEST_F(TextInfoTest, DamagedChunksKeepTheEntriesReadBeforeTheDamage) {
    // Ruby entries of one text byte: 19 bytes each after the 10 of the header, the text at 16;
    // font entries 22.
    const std::vector<BYTE> rubyChunk =
        kqtools::BuildRubyChunk({{1, 0, 0, 1, 0, "a"}, {2, 1, 0, 1, 0, "b"}, {3, 2, 0, 1, 0, "c"}});
    const std::vector<BYTE> fontChunk = kqtools::BuildFontChunk(
        {{5, 1, 2, 3, 4, 0xFF000000, 0x10}, {6, 1, 2, 3, 4, 0, 0}, {7, 1, 2, 3, 4, 0, 0}});
    struct Case {
        const char* name;
        bool font;
        std::size_t damagedAt;  // a byte flipped, or the chunk cut there when cut is set
        bool cut;
        HRESULT result;
        DWORD held;
    } const cases[] = {
        {"ruby tag", false, 0, false, E_BAD_RECORD, 0},
        {"ruby count", false, 5, false, E_BAD_RECORD, 0},
        {"ruby third entry's text", false, 10 + 2 * 19 + 16, false, E_BAD_RECORD, 2},
        {"ruby cut in the second entry", false, 10 + 19 + 3, true, E_HANDLE_EOF, 1},
        {"font third entry", true, 10 + 2 * 22 + 4, false, E_BAD_RECORD, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> bytes = c.font ? fontChunk : rubyChunk;
        if (c.cut)
            bytes.resize(c.damagedAt);
        else
            bytes[c.damagedAt] ^= 0x20;
        file.Set(bytes);
        if (c.font) {
            CTextFontInfoBuffer fonts;
            STextFontInfo old{9, 9, 9, 9, 9, 0, 0};
            ASSERT_EQ(fonts.Add(&old), S_OK);
            EXPECT_EQ(fonts.Load(file.h(), nullptr), c.result);
            ASSERT_EQ(fonts.RecordCount(), c.held);
            EXPECT_EQ(fonts.Count(), c.held);
            for (DWORD i = 0; i < c.held; ++i) EXPECT_EQ(fonts.RecordAt(i).face, 5 + i);
            continue;
        }
        CTextRubyInfoBuffer ruby;
        STextRubyInfo old = Ruby(9, 0, 0, 1, "k");
        ASSERT_EQ(ruby.Add(&old), S_OK);
        ruby.CommitAll();
        EXPECT_EQ(ruby.Load(file.h(), nullptr), c.result);
        ASSERT_EQ(ruby.RecordCount(), c.held);
        for (DWORD i = 0; i < c.held; ++i) {
            EXPECT_EQ(ruby.RecordAt(i).id, i + 1);
            EXPECT_FALSE(ruby.IsCommitted(i));
        }
        EXPECT_EQ(ruby.Count(), 0u);
        file.Set({});
        ASSERT_EQ(ruby.Save(file.h(), nullptr), S_OK);
        EXPECT_EQ(file.Bytes(), kqtools::BuildRubyChunk({}));
    }
}

// A link record's fixed part is 22 bytes, its data length the last field of it: a chunk of two
// links (the first with data) loads whole, and saves back to the same bytes.
TEST_F(TextInfoTest, LinkChunksLoadAndSaveAsTheWriterWritesThem) {
    const std::vector<BYTE> chunk = kqtools::BuildLinkChunk(
        {{9, 1, 2, 3, 0x11223344, 0x55667788, {'a', 'b', 'c'}}, {10, 4, 5, 6, 7, 8, {}}});
    file.Set(chunk);
    CTextHyperlinkInfoBuffer links;
    DWORD read = 0;
    ASSERT_EQ(links.Load(file.h(), &read), S_OK);
    EXPECT_EQ(read, chunk.size());
    EXPECT_EQ(links.Count(), 2u);
    file.Set({});
    ASSERT_EQ(links.Save(file.h(), nullptr), S_OK);
    EXPECT_EQ(file.Bytes(), chunk);
}

// Any damaged byte, a cut and a count the chunk cannot hold fail the load; the records held
// before are gone and nothing read is committed.
TEST_F(TextInfoTest, EveryDamagedByteFailsTheLoad) {
    const std::vector<BYTE> good = kqtools::BuildColourChunk({{0, 1, 5}, {2, 3, 6}});
    std::vector<std::pair<std::string, std::vector<BYTE>>> damaged;
    for (size_t i = 0; i < good.size(); ++i) {
        std::vector<BYTE> b = good;
        b[i] ^= 0x01;
        damaged.push_back({"byte " + std::to_string(i), b});
    }
    damaged.push_back({"short", std::vector<BYTE>(good.begin(), good.end() - 3)});
    // A count of records the rest of the file cannot hold.
    std::vector<BYTE> huge = kqtools::BuildColourChunk({});
    huge[4] = 0xFF;
    huge[5] = 0xFF;
    huge[6] = 0xFF;
    huge[7] = 0x0F;
    const WORD crc = CalcCRC16(huge.data(), 8, nullptr);
    huge[8] = static_cast<BYTE>(crc >> 8);
    huge[9] = static_cast<BYTE>(crc);
    damaged.push_back({"count", huge});
    for (const auto& [name, bytes] : damaged) {
        CTextCharDefColorInfoBuffer colours;
        STextCharColourInfo kept{9, 9, 9};
        ASSERT_EQ(colours.Add(&kept), S_OK);
        colours.CommitAll();
        file.Set(bytes);
        EXPECT_TRUE(FAILED(colours.Load(file.h(), nullptr))) << name;
        EXPECT_EQ(colours.Count(), 0u) << name;
    }
    CTextCharDefColorInfoBuffer colours;
    file.Set(good);
    ASSERT_EQ(colours.Load(file.h(), nullptr), S_OK);
    EXPECT_EQ(colours.Count(), 2u);
}

// A pack with a value in every saved field, and the writer's description of it.
void Fill(CAdvTextInfoPack* p) {
    p->SetHasName(true);
    ASSERT_EQ(p->SetMessagePosition(0x1234, "scene01"), S_OK);
    p->SetTextMode(0x62);
    p->SetDisplayMode(2);
    p->SetColourOverride(0x00FF00);
    p->SetFontFace(2);
    p->SetWindowPosition(10, 20);
    p->SetWindowSize(300, 120);
    ASSERT_EQ(p->SetSkinName("Normal"), S_OK);
    ASSERT_EQ(p->Text().SetText("first\nsecond"), S_OK);
    STextRubyInfo ruby = Ruby(3, 0, 1, 2, "ab");
    ASSERT_EQ(p->Ruby().Add(&ruby), S_OK);
    p->Ruby().CommitAll();
    STextIndentRecord indent{1, 1};
    ASSERT_EQ(p->Indents().Add(&indent), S_OK);
    STextCharColourInfo colour{0, 2, 4};
    ASSERT_EQ(p->Colours().Add(&colour), S_OK);
    STextFontInfo font{0xFFFFFFFF, 0, 0, 2, 5, 0xFF000001, 0xFF000000};
    ASSERT_EQ(p->Fonts2().Add(&font), S_OK);
    ASSERT_EQ(p->CommitPage(), S_OK);
    p->MarkShownEnd();
}

kqtools::AtxiChunk Described(const CAdvTextInfoPack& p) {
    kqtools::AtxiChunk c;
    c.flags = 1;
    c.messagePosition = 0x1234;
    c.messageScript = "scene01";
    c.textMode = 0x62;
    c.displayMode = 2;
    c.colourOverride = 0x00FF00;
    c.fontFaceOverride = 2;
    c.x = 10;
    c.y = 20;
    c.width = 300;
    c.height = 120;
    c.skinName = "Normal";
    c.lines = {"first", "second"};
    c.selectionCount = const_cast<CAdvTextInfoPack&>(p).Text().GetSelectionCount();
    c.selectionTailLength = const_cast<CAdvTextInfoPack&>(p).Text().GetSelectionTailLength();
    c.ruby = {{3, 0, 1, 2, 0, "ab"}};
    c.indents = {{1, 1}};
    c.colours = {{0, 2, 4}};
    c.fonts2 = {{0xFFFFFFFF, 0, 0, 2, 5, 0xFF000001, 0xFF000000}};
    return c;
}

TEST_F(TextInfoTest, PackSavesWhatTheWriterWritesAndLoadsItBack) {
    CAdvTextInfoPack pack;
    Fill(&pack);
    EXPECT_EQ(pack.GetShownRecord(), 1);
    EXPECT_EQ(pack.GetShownChars(), 6);
    ASSERT_EQ(pack.Save(file.h()), S_OK);
    const std::vector<BYTE> expected = kqtools::BuildAtxi(Described(pack));
    ASSERT_EQ(file.Bytes(), expected);

    CAdvTextInfoPack back;
    file.Rewind();
    ASSERT_EQ(back.Load(file.h()), S_OK);
    EXPECT_TRUE(back.HasName());
    EXPECT_EQ(back.GetMessagePosition(), 0x1234u);
    EXPECT_STREQ(back.GetMessageScript(), "scene01");
    EXPECT_EQ(back.GetDisplayMode(), 2);
    EXPECT_EQ(back.GetWindowSize().cx, 300);
    EXPECT_STREQ(back.GetSkinName(), "Normal");
    EXPECT_EQ(back.Text().GetRecordCount(), 2u);
    EXPECT_EQ(back.Indents().Count(), 1u);
    EXPECT_EQ(back.Fonts2().Count(), 1u);
    EXPECT_EQ(back.GetShownRecord(), 0);
    EXPECT_EQ(back.GetShownChars(), 0);
    EXPECT_EQ(back.GetShownBytes(), 0u);
    file.Set({});
    ASSERT_EQ(back.Save(file.h()), S_OK);
    EXPECT_EQ(file.Bytes(), expected);
}

TEST_F(TextInfoTest, DamagedPacksLeaveThePackAsItWas) {
    CAdvTextInfoPack source;
    Fill(&source);
    const std::vector<BYTE> good = kqtools::BuildAtxi(Described(source));
    std::vector<std::pair<std::string, std::vector<BYTE>>> damaged;
    std::vector<BYTE> lower = good;
    lower[1] = 't';  // "AtxI"
    damaged.push_back({"tag case", lower});
    for (size_t at : {size_t{4}, size_t{200}, size_t{239}, size_t{250}, good.size() - 1}) {
        std::vector<BYTE> b = good;
        b[at] ^= 0x40;
        damaged.push_back({"byte " + std::to_string(at), b});
    }
    damaged.push_back({"short", std::vector<BYTE>(good.begin(), good.begin() + 300)});
    for (const auto& [name, bytes] : damaged) {
        CAdvTextInfoPack pack;
        ASSERT_EQ(pack.SetSkinName("Kept"), S_OK);
        file.Set(bytes);
        const HRESULT hr = pack.Load(file.h());
        EXPECT_TRUE(FAILED(hr)) << name;
        if (name != "short") {
            EXPECT_EQ(hr, E_BAD_RECORD) << name;
        }
        EXPECT_STREQ(pack.GetSkinName(), "Kept") << name;
        EXPECT_FALSE(pack.HasText()) << name;
        EXPECT_EQ(pack.GetWindowPosition().x, 67) << name;
    }
}

TEST(AdvTextInfoPack, TextModesNamesAndClear) {
    const struct {
        DWORD mode;
        bool click, name;
    } modes[] = {{0, true, true},     {1, false, false},  {2, false, false}, {0x22, true, false},
                 {0x42, false, true}, {0x62, true, true}, {3, false, false}, {0x6F, false, false}};
    for (const auto& m : modes) {
        CAdvTextInfoPack p;
        p.SetTextMode(m.mode);
        EXPECT_EQ(p.IsClickWait(), m.click) << m.mode;
        EXPECT_EQ(p.IsNameAllowed(), m.name) << m.mode;
    }
    CAdvTextInfoPack p;
    EXPECT_EQ(p.SetSkinName(std::string(64, 's').c_str()), S_OK);
    EXPECT_EQ(p.SetSkinName(std::string(65, 't').c_str()), E_INVALIDARG);
    EXPECT_EQ(std::string(p.GetSkinName()), std::string(64, 's'));
    EXPECT_EQ(p.SetSkinName(nullptr), E_INVALIDARG);
    EXPECT_EQ(p.SetMessagePosition(1, std::string(130, 'm').c_str()), E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::strlen(p.GetMessageScript()), 128u);

    p.SetWindowPosition(1, 2);
    p.SetWindowSize(3, 4);
    p.SetHasName(true);
    p.SetColourOverride(5);
    p.SetTextMode(2);
    ASSERT_EQ(p.Text().SetText("abc"), S_OK);
    p.MarkShownEnd();
    p.Clear();
    EXPECT_EQ(std::string(p.GetSkinName()), std::string(64, 's'));
    EXPECT_EQ(p.GetWindowPosition().y, 2);
    EXPECT_EQ(p.GetWindowSize().cy, 4);
    EXPECT_EQ(p.GetTextMode(), 2u);
    EXPECT_EQ(p.GetMessagePosition(), 0u);
    EXPECT_FALSE(p.HasName());
    EXPECT_FALSE(p.HasText());
    EXPECT_EQ(p.GetColourOverride(), -1);
    EXPECT_EQ(p.GetShownBytes(), 0u);
}

TEST(AdvTextInfoPack, TheCurrentWindowsPack) {
    {
        texttest::Reports reports;
        EXPECT_EQ(GetAdvTextInfoPackOfWindow(0xFFFFFFFF), nullptr);  // no current window
        EXPECT_TRUE(reports.Has("error"));
    }
    ASSERT_EQ(GetLocalSceneParam()->GetCurrentWindow(), 0u);
    ASSERT_EQ(GetAdvTextInfoPack(), &g_AdvTextInfoPack[0]);
    g_AdvTextInfoPack[0].SetHasName(true);
    ClearAdvTextInfoPack(0xFFFFFFFF);
    EXPECT_FALSE(g_AdvTextInfoPack[0].HasName());
    texttest::Reports reports;
    ClearAdvTextInfoPack(1);
    EXPECT_TRUE(reports.Has("error"));
}

}  // namespace
