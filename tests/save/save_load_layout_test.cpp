// The save/load screen's layout file: the demo layout read back group by group, the page tabs'
// cells in the tab grid, and the refusals (lists longer than the screen uses, a stream running
// past the data, unusable sizes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/cd3_reader.h"
#include "formats/save_load_layout_writer.h"
#include "save/save_load_layout.h"

namespace {

// Builds the description into container bytes, loads them from memory and hands the reader to the
// parser. A failed build is a non-fatal failure, so the parse still runs on whatever bytes there
// are. A container that does not load gives E_FAIL, which keeps it apart from the parser's own
// refusal.
HRESULT Parse(const kqtools::SaveLoadLayoutDesc& desc, SSaveLoadLayout* out) {
    std::vector<BYTE> bytes;
    std::string error;
    EXPECT_TRUE(kqtools::BuildSaveLoadLayout(desc, &bytes, &error)) << error;
    CCdReader3Factor file;
    if (FAILED(file.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())))) return E_FAIL;
    return ParseSaveLoadLayout(file, out);
}

TEST(SaveLoadLayout, TheDemoLayoutReadsBackGroupByGroup) {
    kqtools::SaveLoadLayoutDesc desc = kqtools::DemoSaveLoadLayout();
    desc.unused = {7, 8, 9};                   // skipped whatever it holds
    desc.title.push_back({1, 2, 3, 4, 5, 6});  // only the first title sprite is kept
    SSaveLoadLayout layout{};
    ASSERT_EQ(Parse(desc, &layout), S_OK);
    // Button states are 34 pixels apart from y 64, four rows to a button: cancel's state 3 is row
    // 3, delete's state 0 is row 4, and decide's state 2 is row 10, at 64 + 340 = 404.
    EXPECT_EQ(layout.cancel[3].srcY, 64 + 34 * 3);
    EXPECT_EQ(layout.del[0].srcY, 64 + 34 * 4);
    EXPECT_EQ(layout.decide[2].srcY, 64 + 34 * 10);
    EXPECT_EQ(layout.slot[1].width, 440);
    EXPECT_EQ(layout.slot[1].srcY, 64 + 90);
    EXPECT_EQ(layout.saveColors[2], 0xFFD080u);
    EXPECT_EQ(layout.loadColors[3], 0x808080u);
    EXPECT_EQ(layout.selection[1].y, 85);
    EXPECT_EQ(layout.frame.left, 8);
    EXPECT_EQ(layout.frame.parts[8].sizing, 0x11u);
    EXPECT_EQ(layout.background[0].x, 478);
    EXPECT_EQ(layout.decorations[0].width, 968);
    EXPECT_EQ(layout.v[SLV_CANCEL_X], 880);
    // A negative adjustment is valid here, while a negative fade time is refused below.
    EXPECT_EQ(layout.v[SLV_PROTECT_ADJ_Y], -4);
    EXPECT_EQ(layout.v[SLV_FADE_MS], 300);
    EXPECT_EQ(layout.v[SLV_WINDOW_H], 560);
    // Neither 40 nor 600 occurs in the extra sprite pushed above, so these values can only be the
    // demo's.
    EXPECT_EQ(layout.title.x, 40);
    EXPECT_EQ(layout.title.srcX, 600);
}

TEST(SaveLoadLayout, EachTabTakesItsCellFromTheTabGrid) {
    SSaveLoadLayout layout{};
    ASSERT_EQ(Parse(kqtools::DemoSaveLoadLayout(), &layout), S_OK);
    // Cells of 30 x 24 with 2 pixels between them; column k / 10, row k mod 10.
    struct Case {
        // States form blocks 66 pixels apart across and 262 down, four to a row. Page 19 in state
        // 7 is block column 3, block row 1, cell column 1, cell row 9: x = 198 + 32 = 230, y = 480
        // + 262 + 234 = 976.
        int page, state;
        LONG srcX, srcY;
    } cases[] = {{0, 0, 0, 480},
                 {13, 0, 32, 480 + 3 * 26},
                 {9, 2, 132, 480 + 9 * 26},
                 {19, 7, 198 + 32, 480 + 262 + 9 * 26}};
    for (const Case& c : cases) {
        const SSaveLoadSprite& t = layout.tabs[c.page][c.state];
        EXPECT_EQ(t.srcX, c.srcX) << c.page << "/" << c.state;
        EXPECT_EQ(t.srcY, c.srcY) << c.page << "/" << c.state;
        EXPECT_EQ(t.width, 30);
        EXPECT_EQ(t.height, 24);
    }
}

TEST(SaveLoadLayout, RefusesListsLongerThanUsedAShortStreamAndUnusableSizes) {
    using Desc = kqtools::SaveLoadLayoutDesc;
    const struct {
        const char* what;
        void (*damage)(Desc*);
    } cases[] = {
        {"five button states", [](Desc* d) { d->cancel.push_back({}); }},
        {"five slot colours", [](Desc* d) { d->loadColors.push_back(0); }},
        {"three selection sprites", [](Desc* d) { d->selection.push_back({}); }},
        {"nine tab states", [](Desc* d) { d->tabTemplate.push_back({}); }},
        {"eight decorations", [](Desc* d) { d->decorations.push_back({}); }},
        {"eight background sprites", [](Desc* d) { d->background.push_back({}); }},
        {"the stream cut in the title", [](Desc* d) { d->missingTitles = 1; }},
        {"a negative fade time", [](Desc* d) { d->values[SLV_FADE_MS] = -1; }},
        {"a glyph page of 0", [](Desc* d) { d->values[SLV_GLYPH_PAGE] = 0; }},
    };
    for (const auto& c : cases) {
        // A fresh copy for every case, so that one case's damage cannot cause the next one's
        // refusal.
        Desc desc = kqtools::DemoSaveLoadLayout();
        c.damage(&desc);
        SSaveLoadLayout layout{};
        // A marker unlike the demo's 300: a parser that filled the output before refusing would
        // overwrite it.
        layout.v[SLV_FADE_MS] = 1234;
        EXPECT_EQ(Parse(desc, &layout), E_BAD_RECORD) << c.what;
        EXPECT_EQ(layout.v[SLV_FADE_MS], 1234) << c.what << ": left as it was";
    }
}

}  // namespace
