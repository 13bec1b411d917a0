// The gallery's CG information from files made by the writer: the fix-ups of sheets and cells,
// the variation counts, the refusals of files the gallery cannot lay out, pages and locks, and
// the grid moves over a partial last page.
#include <gtest/gtest.h>

#include <vector>

#include "data/global_save.h"
#include "formats/cg_info_writer.h"
#include "frontend/extras/extra_cg.h"
#include "frontend/extras/extra_cg_info.h"

namespace {

using kqtools::CgEntryDesc;
using kqtools::CgInfoDesc;

// The bytes live only for this call, while the tests go on reading the table after it.
HRESULT Load(const CgInfoDesc& desc) {
    const std::vector<BYTE> bytes = kqtools::BuildCgInfo(desc);
    return LoadCgInfoFromMemory(bytes.data(), static_cast<DWORD>(bytes.size()));
}

// A sheet or cell of -1 means run on from the entry before. The default is one variation of kind 0
// with picture 1; passing {} makes an entry with no variations.
CgEntryDesc Entry(LONG sheet, LONG cell, std::vector<kqtools::CgVariationDesc> v = {{0, 1}},
                  LONG voice = 0) {
    CgEntryDesc e;
    e.sheet = sheet;
    e.cell = cell;
    e.voice = voice;
    e.variations = std::move(v);
    return e;
}

class CgInfoTest : public ::testing::Test {
protected:
    // The table and the save flags are global, so without this one test's unlocks would reach the
    // next.
    void TearDown() override {
        ReleaseCgInfo();
        GetGlobalSaveData()->Reset();
    }
};

TEST_F(CgInfoTest, NegativeSheetAndCellRunOnAcrossCategoriesAndSizesGiveTheVariations) {
    CgInfoDesc d;
    d.layout[0] = 3;  // sheets
    // A sheet of -1 keeps the previous sheet and a cell of -1 takes the previous cell plus one,
    // starting at (0, 0). After (2, 5) come (2, 6) and, in the next category, (2, 7); (1, -1) then
    // changes the sheet but still goes on to cell 8.
    d.categories = {
        {{Entry(-1, -1, {{0, 1}, {1, 2}, {2, 3}}, 100004), Entry(2, 5), Entry(-1, -1, {})}},
        {{Entry(-1, -1), Entry(1, -1, {{0, 9}, {0, 10}})}}};
    ASSERT_EQ(Load(d), S_OK);
    const CgInfoTable& t = GetCgInfo();
    ASSERT_EQ(t.CategoryCount(), 2u);
    EXPECT_EQ(t.Layout().thumbWidth, 128u);
    struct Want {
        DWORD category, index, variations;
        LONG sheet, cell;
    } const wants[] = {
        {1, 0, 3, 0, 0}, {1, 1, 1, 2, 5}, {1, 2, 0, 2, 6}, {2, 0, 1, 2, 7}, {2, 1, 2, 1, 8}};
    for (const Want& w : wants) {
        SCOPED_TRACE(testing::Message() << "category " << w.category << " entry " << w.index);
        const CgCategory* c = t.Category(w.category);
        ASSERT_NE(c, nullptr);
        const CgEntry& e = *c->entries[w.index];
        EXPECT_EQ(e.variationCount, w.variations);
        EXPECT_EQ(e.sheet, w.sheet);
        EXPECT_EQ(e.cell, w.cell);
    }
    const CgEntry& first = *t.Category(1)->entries[0];
    EXPECT_EQ(first.voiceId, 100004);
    EXPECT_EQ(first.Variation(1).kind, 1);
    EXPECT_EQ(first.Variation(2).picture, 3u);
    EXPECT_EQ(t.Category(1)->count, 3);
    EXPECT_EQ(t.Category(3), nullptr);
}

TEST_F(CgInfoTest, FilesTheGalleryCannotLayOutAreRefusedAndLeaveNoTable) {
    // Each case spoils one thing in this small file that loads, so a refusal points to that one
    // cause.
    auto base = [] {
        CgInfoDesc d;
        d.categories = {{{Entry(0, 0)}}};
        return d;
    };
    struct Case {
        const char* name;
        CgInfoDesc desc;
    };
    std::vector<Case> cases;
    {
        CgInfoDesc d = base();
        d.leadingEntries = {Entry(0, 0)};
        cases.push_back({"entry before the first category", d});
    }
    {
        CgInfoDesc d = base();
        d.categories[0].entries[0].dataSize = 12;
        cases.push_back({"entry under 16 bytes", d});
    }
    {
        CgInfoDesc d = base();
        // An entry takes 16 bytes plus 5 for each variation, so 21 and 26 would fit; 23 leaves 2
        // bytes over.
        d.categories[0].entries[0].dataSize = 23;
        cases.push_back({"entry not 16 + 5n", d});
    }
    for (DWORD sheets : {0u, 5u}) {
        CgInfoDesc d = base();
        d.layout[0] = sheets;
        cases.push_back({sheets == 0 ? "no sheet" : "five sheets", d});
    }
    for (int field : {5, 6, 11, 12}) {
        CgInfoDesc d = base();
        d.layout[field] = 0;
        cases.push_back({"a zero grid count", d});
    }
    {
        CgInfoDesc d = base();
        d.layout[0] = 2;
        // With two sheets, 0 and 1 are valid. The first entry and the one running on from it pass;
        // the third is the one refused.
        d.categories[0].entries = {Entry(1, 0), Entry(-1, -1), Entry(2, 0)};
        cases.push_back({"sheet past the sheets", d});
    }
    {
        CgInfoDesc d = base();
        // Kinds 0 to 2 load in the test above. The bad kind stands second, so a check of the first
        // variation alone would miss it.
        d.categories[0].entries[0].variations = {{0, 1}, {3, 2}};
        cases.push_back({"variation kind 3", d});
    }
    {
        CgInfoDesc d = base();
        d.layoutBytes = 40;
        d.categories.clear();
        cases.push_back({"layout cut short", d});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good file first, so a refusal is seen to clear it.
        ASSERT_EQ(Load(base()), S_OK);
        EXPECT_EQ(Load(c.desc), E_BAD_RECORD);
        EXPECT_EQ(GetCgInfo().CategoryCount(), 0u);
    }
}

TEST_F(CgInfoTest, PagesFollowTheCellsOfAPageAndAnEntryIsUnlockedByAnyVariation) {
    // The count rounds up: 13 entries at 12 a page need 2 pages, and an empty category has none.
    // Only the count matters here, so the entries pointer can be null.
    EXPECT_EQ(CgPageCount(CgCategory{12, nullptr}, 12), 1u);
    EXPECT_EQ(CgPageCount(CgCategory{13, nullptr}, 12), 2u);
    EXPECT_EQ(CgPageCount(CgCategory{24, nullptr}, 12), 2u);
    EXPECT_EQ(CgPageCount(CgCategory{0, nullptr}, 12), 0u);

    CgInfoDesc d;
    d.categories = {{{Entry(0, 0, {{0, 3}, {0, 4}}), Entry(0, -1, {{0, 0}})}}};
    ASSERT_EQ(Load(d), S_OK);
    const CgEntry& e = *GetCgInfo().Category(1)->entries[0];
    GetGlobalSaveData()->Reset();
    EXPECT_FALSE(IsCgEntryUnlocked(e));
    // A picture's flag is its number less one, so picture 3 would need flag 2 and stays locked.
    GetGlobalSaveData()->SetCgUnlocked(3);  // picture 4, the second variation
    EXPECT_FALSE(IsCgVariationUnlocked(e.Variation(0)));
    EXPECT_TRUE(IsCgEntryUnlocked(e));
    // Picture 0 asks for flag 0xFFFFFFFF: locked.
    EXPECT_FALSE(IsCgEntryUnlocked(*GetCgInfo().Category(1)->entries[1]));
}

// Rows of four over a last page of six cells: 0 1 2 3 / 4 5.
TEST(ExtraGridTest, MovesWrapInsideAPartialLastPage) {
    // last is the index of the last cell, not the number of cells. Left and right wrap inside the
    // row, so 4 goes left to 5. Up and down wrap inside the column: below 2 would be 6, past the
    // last cell, so the move ends on 2 again.
    const DWORD last = 5, n = 4;
    struct Move {
        DWORD (*fn)(DWORD, DWORD, DWORD);
        DWORD from, to;
    } const moves[] = {
        {GridLeft, 0, 3},  {GridLeft, 4, 5}, {GridLeft, 5, 4}, {GridRight, 3, 0}, {GridRight, 5, 4},
        {GridRight, 1, 2}, {GridDown, 1, 5}, {GridDown, 2, 2}, {GridDown, 5, 1},  {GridDown, 4, 0},
        {GridUp, 0, 4},    {GridUp, 2, 2},   {GridUp, 3, 3},   {GridUp, 5, 1},    {GridUp, 1, 5},
    };
    for (const Move& m : moves) EXPECT_EQ(m.fn(m.from, last, n), m.to) << m.from;
}

}  // namespace
