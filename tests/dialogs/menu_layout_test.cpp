// The pop-up menus' layout file: where each value of the stream lands, the adventure part's menu
// definitions read from the middle of it, the decoration cells, and the files refused.
#include <gtest/gtest.h>

#include <vector>

#include "data/cd3_reader.h"
#include "dialogs/part_menu_tables.h"
#include "dialogs/shortcut_menu_layout.h"
#include "formats/cd3_writer.h"
#include "formats/menu_layout_writer.h"
#include "platform/user/headless.h"
#include "platform/user/msgbox.h"
#include "support/report_recorder.h"

namespace {

namespace hl = platform::user::headless;
using namespace GsMenu;

// Every value distinct, so that a value read into the wrong place shows.
kqtools::ShortcutMenuLayoutDesc SampleLayout() {
    kqtools::ShortcutMenuLayoutDesc d;
    d.rowGap = 3;
    d.rowW = 160;
    d.rowH = 24;
    d.rowSource = {POINT{0, 10}, POINT{0, 34}, POINT{0, 58}, POINT{0, 82}};
    d.grayedHighlightSource = {1, 106};
    d.separatorW = 161;
    d.separatorH = 6;
    d.separatorSource = {2, 130};
    // Each group is derived from one base: 200 gives a size of 201 x 202, an offset of 203, 204
    // and sources running from 210, 220 to 213, 223. Bases a hundred apart keep the four groups
    // from sharing a value.
    auto group = [](LONG base) {
        kqtools::MenuImageGroupDesc g;
        g.w = base + 1;
        g.h = base + 2;
        g.offsetX = base + 3;
        g.offsetY = base + 4;
        for (LONG i = 0; i < 4; ++i) g.source[i] = POINT{base + 10 + i, base + 20 + i};
        return g;
    };
    d.subMenuImage1 = group(200);
    d.subMenuImage2 = group(300);
    d.checkBox = group(400);
    d.checkMark = group(500);
    d.top = {11, 12, 13, 14};
    d.bottom = {21, 22, 23, 24};
    // Word i holds 1000 + i, so a field's value tells which of the 21 words it was read from: a
    // field that reads 1012 came from word 12.
    for (DWORD i = 0; i < 21; ++i) d.partWords[i] = 1000 + i;
    // A record holds the id, x, y, the number of the list it opens as a submenu (0 for none) and
    // the checkable flag.
    d.partLists[0] = {{3, 10, 11, 0, 0}, {4, 12, 13, 0, 0}};
    d.partLists[1] = {{1, 20, 21, 0, 0}, {0, 22, 23, 1, 0}, {6, 24, 25, 0, 1}};
    // The third list is left empty so that a region of zero length is read between two filled
    // ones.
    d.partLists[2] = {};
    d.partLists[3] = {{11, 30, 31, 0, 1}};
    // The first cell's offsets are negative so that a lost sign would show.
    d.cells = {{-4, -5, 100, 101, 8, 9}, {40, 0, 110, 111, 12, 13}};
    return d;
}

class MenuLayout : public ::testing::Test {
protected:
    void SetUp() override {
        hl::UseHeadless();
        hl::ResetInput();
    }
    // The layout and the asked boxes are global and outlive the fixture. Both are cleared here so
    // that one test's tables or boxes do not show up in the next.
    void TearDown() override {
        ReleaseShortcutMenuLayout();
        hl::TakeAskedBoxes();
    }
    // A container that does not load gives E_FAIL before the layout code runs. The reader is gone
    // when this returns, so whatever the tests look at afterwards must not depend on it.
    static HRESULT Read(const std::vector<BYTE>& bytes) {
        CCdReader3Factor reader;
        if (FAILED(reader.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size()))))
            return E_FAIL;
        return ReadShortcutMenuLayout(&reader);
    }
};

TEST_F(MenuLayout, EveryValueLandsInItsPlace) {
    ASSERT_EQ(Read(kqtools::BuildShortcutMenuLayout(SampleLayout())), S_OK);
    const SShortcutMenuLayout& l = GetShortcutMenuLayout();
    // Reading the layout does not load the picture; the skin is a separate step and stays null
    // here.
    EXPECT_EQ(l.skin, nullptr);
    EXPECT_EQ(l.rowGap, 3);
    EXPECT_EQ(l.rowSize.cx, 160);
    EXPECT_EQ(l.rowSize.cy, 24);
    EXPECT_EQ(l.rowSource[3].y, 82);
    EXPECT_EQ(l.rowUnused[0].x, 0);
    EXPECT_EQ(l.grayedHighlightSource.y, 106);
    EXPECT_EQ(l.separatorSize.cx, 161);
    EXPECT_EQ(l.separatorSource.y, 130);
    // The cases refer to the groups inside the global layout instead of copying them, and every
    // expected value is worked out from the base given to SampleLayout.
    struct Case {
        const char* name;
        const SMenuImageGroup& group;
        LONG base;
    };
    for (const Case& c :
         {Case{"submenu 1", l.subMenuImage1, 200}, Case{"submenu 2", l.subMenuImage2, 300},
          Case{"check box", l.checkBox, 400}, Case{"check mark", l.checkMark, 500}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.group.size.cx, c.base + 1);
        EXPECT_EQ(c.group.size.cy, c.base + 2);
        EXPECT_EQ(c.group.offset.x, c.base + 3);
        EXPECT_EQ(c.group.offset.y, c.base + 4);
        EXPECT_EQ(c.group.source[0].x, c.base + 10);
        EXPECT_EQ(c.group.source[3].y, c.base + 23);
        // The description has no blend value, so this field must come out as zero instead of
        // taking a neighbouring value from the stream.
        EXPECT_EQ(c.group.blend, 0u);
    }
    const SMenuDecoration& top = GetShortcutMenuTopDecoration();
    const SMenuDecoration& bottom = GetShortcutMenuBottomDecoration();
    EXPECT_EQ((std::vector<LONG>{top.x, top.y, top.w, top.h}), (std::vector<LONG>{11, 12, 13, 14}));
    EXPECT_EQ((std::vector<LONG>{bottom.x, bottom.y, bottom.w, bottom.h}),
              (std::vector<LONG>{21, 22, 23, 24}));

    const std::vector<SMenuCell>& cells = GetShortcutMenuCells();
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].offsetX, -4);
    // The height is the sixth value of a cell and the source x its third, so these checks fail if
    // the record is read in another order or with another length.
    EXPECT_EQ(cells[0].h, 9);
    EXPECT_EQ(cells[1].sourceX, 110);
    EXPECT_EQ(cells[1].blend, 0u);
}

TEST_F(MenuLayout, TheAdventurePartsListsComeFromTheMiddleOfTheStream) {
    ASSERT_EQ(Read(kqtools::BuildShortcutMenuLayout(SampleLayout())), S_OK);
    const SPartMenuLayout* p = GetPartMenuLayout();
    // The fields follow the words in order: itemHeight is word 3, the four state offsets end at
    // word 11, rewindIndex is word 12 and the last choice image ends at word 20.
    EXPECT_EQ(p->baseX, 1000u);
    EXPECT_EQ(p->itemHeight, 1003u);
    EXPECT_EQ(p->stateOffset[3].y, 1011);
    EXPECT_EQ(p->rewindIndex, 1012u);
    EXPECT_EQ(p->rewindChoiceImage[2].y, 1020);

    const DWORD counts[4] = {2, 3, 0, 1};
    for (DWORD list = 1; list <= 4; ++list) {
        SCOPED_TRACE(list);
        EXPECT_EQ(GetPartMenuListCount(list), counts[list - 1]);
        ASSERT_NE(GetPartMenuList(list), nullptr);
        // A list ends with an entry whose id is 0xFFFFFFFF, and the count leaves that entry out.
        // For the empty third list the pointer is therefore not null and entry 0 is already the
        // terminator.
        EXPECT_EQ(GetPartMenuList(list)[counts[list - 1]].id, 0xFFFFFFFFu);
    }
    const SPartMenuItemDef* normal = GetPartMenuList(2);
    EXPECT_EQ(normal[0].id, 1u);
    EXPECT_EQ(normal[0].x, 20u);
    // baseY is not in the record: it is word 1 of the part's own words, 1001, copied into the
    // item.
    EXPECT_EQ(normal[0].baseY, 1001u);
    EXPECT_EQ(normal[1].subMenu, GetPartMenuList(1));  // the rewind submenu
    EXPECT_EQ(normal[2].checkable, 1);
    EXPECT_EQ(normal[2].subMenu, nullptr);
    EXPECT_EQ(GetPartMenuList(4)[0].y, 31u);

    ReleaseShortcutMenuLayout();
    EXPECT_EQ(GetPartMenuList(1), nullptr);
    EXPECT_TRUE(GetShortcutMenuCells().empty());
}

TEST_F(MenuLayout, AFileWithoutSixEntriesIsRefusedWithTheBoxAndChangesNothing) {
    // A good file is read first so that there are known values for a refused one to leave
    // untouched.
    ASSERT_EQ(Read(kqtools::BuildShortcutMenuLayout(SampleLayout())), S_OK);
    for (DWORD entries : {0u, 5u, 7u}) {
        SCOPED_TRACE(entries);
        kqtools::ShortcutMenuLayoutDesc d = SampleLayout();
        d.entryCount = entries;
        // If any of the refused file were stored, the row gap would read 99 instead of 3.
        d.rowGap = 99;
        // The answer is queued before the read because the box is asked while the read is running.
        hl::QueueMessageBoxAnswer(IDOK);
        EXPECT_EQ(Read(kqtools::BuildShortcutMenuLayout(d)), E_BAD_RECORD);
        std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].textUtf8.find("「ShortcutMenu.rcinfo」ファイルの書式が不正です。Ａ"),
                  std::string::npos)
            << boxes[0].textUtf8;
        EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
        EXPECT_EQ(GetShortcutMenuLayout().rowGap, 3);
        EXPECT_EQ(GetShortcutMenuCells().size(), 2u);
        // With a wrong entry count the part's lists survive too, unlike the refusals further down,
        // which drop them.
        EXPECT_EQ(GetPartMenuListCount(2), 3u);
    }
}

TEST_F(MenuLayout, SizesFarOffAnyScreenAreRefused) {
    ASSERT_EQ(Read(kqtools::BuildShortcutMenuLayout(SampleLayout())), S_OK);
    kqtools::ShortcutMenuLayoutDesc d = SampleLayout();
    d.rowH = 0x7FFFFFFF;
    EXPECT_EQ(Read(kqtools::BuildShortcutMenuLayout(d)), E_BAD_RECORD);
    // The new height is not stored, so the menu's own layout still shows the 24 of the first read.
    EXPECT_EQ(GetShortcutMenuLayout().rowSize.cy, 24);
    EXPECT_EQ(GetPartMenuList(1), nullptr) << "the adventure part's tables go with the refusal";
}

// Six entries whose offsets are given directly, over a pool of `pool` bytes of zeros.
std::vector<BYTE> WithOffsets(const std::vector<DWORD>& offsets, DWORD pool) {
    kqtools::Cd3Builder b;
    for (DWORD i = 0; i < pool / 4; ++i) b.AddU32(0);
    // Offsets go in as given, even far past the pool. Build has to accept them, because the
    // refusal under test is the layout reader's.
    for (DWORD i = 0; i < offsets.size(); ++i) b.AddEntry(static_cast<WORD>(i), 0, offsets[i]);
    std::vector<BYTE> bytes;
    std::string error;
    // This is an EXPECT because an ASSERT returns without a value and cannot be used in a function
    // that returns one.
    EXPECT_TRUE(b.Build(&bytes, &error)) << error;
    return bytes;
}

// List 1 begins after the menu's own words and the adventure part's 21 words.
constexpr DWORD kList1 = SHORTCUT_MENU_FIXED_BYTES + PART_MENU_LAYOUT_WORDS * 4;

TEST_F(MenuLayout, ListRegionsThatAreNotWholeRecordsOrLeaveTheDataAreRefused) {
    ReportRecorder reports;
    // A list record is 17 bytes and a cell 24. List 1 ends at a after one record, list 4 runs from
    // a to b with four, and the cells run from b to c with two.
    constexpr DWORD a = kList1 + 17, b = a + 4 * 17, c = b + 48;
    struct Case {
        const char* name;
        std::vector<DWORD> offsets;
    };
    // Entries 1 to 4 give the ends of lists 1 to 4, each list beginning where the one before
    // ended, and entry 5 ends the cells. Each case bends the good row 0, a, a, a, b, c: with b -
    // 1, for instance, list 4 has 67 bytes, which is not a multiple of 17.
    const Case cases[] = {
        {"cells end before they begin", {0, a, a, a, b, b - 24}},
        {"cells end past the data", {0, a, a, a, b, 0x7FFFFFF0}},
        {"list 1 ends inside the words before it", {0, kList1 - 17, a, a, b, c}},
        {"a list ends before it begins", {0, a, a - 17, a, b, c}},
        {"a list runs past the data", {0, a, a, 0x10000000, 0x10000000, 0x10000000}},
        {"list 1 is not whole records", {0, a + 1, a + 1, a + 1, b, c}},
        {"list 4 is not whole records", {0, a, a, a, b - 1, c}},
        {"entry 0 past the words wraps", {0xFFFFFF00u, a, a, a, b, c}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(Read(WithOffsets(k.offsets, 512)), E_BAD_RECORD);
        EXPECT_EQ(GetPartMenuList(1), nullptr);
        // These files have their six entries, so they are refused without the box that a wrong
        // entry count brings up.
        EXPECT_TRUE(hl::TakeAskedBoxes().empty());
    }
    // The same bounds in order are read: one record in list 1, four in list 4, two cells.
    ASSERT_EQ(Read(WithOffsets({0, a, a, a, b, c}, 512)), S_OK);
    const DWORD counts[4] = {1, 0, 0, 4};
    for (DWORD list = 1; list <= 4; ++list) {
        EXPECT_EQ(GetPartMenuListCount(list), counts[list - 1]) << list;
        // The pool is all zeros, so the terminator cannot have come from the file: the reader adds
        // it.
        EXPECT_EQ(GetPartMenuList(list)[counts[list - 1]].id, 0xFFFFFFFFu) << list;
    }
    EXPECT_EQ(GetShortcutMenuCells().size(), 2u);
}

TEST_F(MenuLayout, OnlyListsOneToThreeCanBeSubmenus) {
    ReportRecorder reports;
    kqtools::ShortcutMenuLayoutDesc d = SampleLayout();
    d.partLists[3] = {{0, 30, 31, 3, 0}, {0, 32, 33, 1, 0}};  // the title's list names 3 and 1
    ASSERT_EQ(Read(kqtools::BuildShortcutMenuLayout(d)), S_OK);
    EXPECT_EQ(GetPartMenuList(4)[0].subMenu, GetPartMenuList(3));
    EXPECT_EQ(GetPartMenuList(4)[1].subMenu, GetPartMenuList(1));

    // 4 is the first number past the allowed ones, and 0xFFFFFFFF would slip under an upper bound
    // compared as a signed number.
    for (DWORD sub : {4u, 5u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(sub);
        d.partLists[3][1].subList = sub;
        EXPECT_EQ(Read(kqtools::BuildShortcutMenuLayout(d)), E_BAD_RECORD);
        // The tables of the good read before the loop must be gone as well, not just the new ones
        // left unbuilt.
        EXPECT_EQ(GetPartMenuList(4), nullptr);
        EXPECT_EQ(GetPartMenuListCount(4), 0u);
    }
}

}  // namespace
