// Text fields on the box font: line breaking, hanging indents, line alignment and placement,
// ruby placement and spreading, colour ids, the lazy update through the glyph buffer, half-width
// katakana and vertical writing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "layout_fixture.h"
#include "text/text_field.h"
#include "text/text_field_char.h"

namespace {

using texttest::LayoutTest;

// One character as the tables below expect it: its code and its position in the field. Code 10 is
// a line break, which has a position too.
struct Placed {
    DWORD code;
    int x, y;
};

// Lists the characters in text order with the line breaks among them, so "AB\nC" gives four
// entries.
std::vector<Placed> Chars(const CTextField& f) {
    std::vector<Placed> out;
    for (const auto& c : f.Chars()) out.push_back({c->GetCode(), c->x, c->y});
    return out;
}

// Counts the characters of each display line without the breaks, so "AB\nC" gives 2 and 1. A line
// wrapped for lack of width counts as a line of its own.
std::vector<LONG> LineCounts(CTextField& f) {
    std::vector<LONG> out;
    for (DWORD i = 0; i < f.GetDisplayLineCount(); ++i) out.push_back(f.GetDisplayLineCharCount(i));
    return out;
}

// The expected positions rest on the box font: A, B and C are 20 wide, the bracket and the
// half-width katakana 10, and a line is 20 high.
TEST_F(LayoutTest, LinesBreakAlignAndPlace) {
    struct Case {
        const char* name;
        INT width, height;
        // Styles 1 and 2 place the block of lines. Centring leaves out the line space: two lines
        // of 20 in a height of 100 start at (100 - 40) / 2 = 30, and only then does the space of 5
        // move the second to 55. At the end they start at 100 - 40 = 60.
        DWORD style;
        // The space after the last character counts in the width. Three A with a space of 1 need 3
        // * 21 = 63, so in a width of 62 the third one wraps, though it would fit without its own
        // space.
        INT charSpace, lineSpace;
        // Adds the text (and indents) to the field.
        std::function<void(CTextField*)> fill;
        std::vector<LONG> lines;       // visible characters per display line
        std::vector<Placed> expected;  // every character, line breaks included
    };
    // Builds a fill step for a case from plain text. Only the pointer is captured, so the text
    // must be a literal or otherwise outlive the case. A failed ASSERT inside leaves the fill
    // step, not the test.
    auto text = [](const char* t, DWORD align = kAlignDefault) {
        return [t, align](CTextField* f) {
            STextDesc d = LayoutTest::Desc(t, align);
            ASSERT_EQ(f->AddText(&d), S_OK);
        };
    };
    // Distributed lines (0x3B) move the last character to the far edge less its own space, 100 -
    // 20 - 2 = 78, while a single character stays at 0. In vertical writing the characters advance
    // in y, and the next column starts at x = -20.
    const std::vector<Case> cases = {
        {"break after two",
         200,
         100,
         0,
         0,
         0,
         text("AB\nC"),
         {2, 1},
         {{'A', 0, 0}, {'B', 20, 0}, {10, 40, 0}, {'C', 0, 20}}},
        {"closing break adds no line",
         200,
         100,
         0,
         0,
         0,
         text("AB\n"),
         {2},
         {{'A', 0, 0}, {'B', 20, 0}, {10, 40, 0}}},
        {"empty line between breaks",
         200,
         100,
         0,
         0,
         0,
         text("A\n\nB"),
         {1, 0, 1},
         {{'A', 0, 0}, {10, 20, 0}, {10, 0, 20}, {'B', 0, 40}}},
        {"too wide alone on its line",
         50,
         100,
         0,
         0,
         0,
         text("AWB"),
         {1, 1, 1},
         {{'A', 0, 0}, {'W', 0, 20}, {'B', 0, 40}}},
        {"char space after the last counts",
         62,
         100,
         0,
         1,
         0,
         text("AAA"),
         {2, 1},
         {{'A', 0, 0}, {'A', 21, 0}, {'A', 0, 20}}},
        {"hanging indent after a bracket",
         60,
         100,
         0,
         0,
         0,
         [](CTextField* f) {
             // The indent falls behind the bracket, so later lines start at x = 10. In a width of
             // 60 the first line holds 10 + 20 + 20 and the next ones two A from 10 to 50, which
             // splits the text into 3, 2 and 1.
             SIndentInfo indent{0, 1};
             ASSERT_EQ(f->SetIndent(&indent), S_OK);
             STextDesc d = LayoutTest::Desc("(AAAAA");
             ASSERT_EQ(f->AddText(&d), S_OK);
         },
         {3, 2, 1},
         {{'(', 0, 0}, {'A', 10, 0}, {'A', 30, 0}, {'A', 10, 20}, {'A', 30, 20}, {'A', 10, 40}}},
        {"distributed, one character", 100, 100, 0, 2, 0, text("A", 0x3B), {1}, {{'A', 0, 0}}},
        {"distributed, two characters",
         100,
         100,
         0,
         2,
         0,
         text("AB", 0x3B),
         {2},
         {{'A', 0, 0}, {'B', 100 - 20 - 2, 0}}},
        {"centred lines without line space",
         100,
         100,
         1,
         0,
         5,
         text("A\nB"),
         {1, 1},
         {{'A', 0, 30}, {10, 20, 30}, {'B', 0, 55}}},
        {"lines at the end",
         100,
         100,
         2,
         0,
         0,
         text("A\nB"),
         {1, 1},
         {{'A', 0, 60}, {10, 20, 60}, {'B', 0, 80}}},
        {"alignment carries over to later lines",
         100,
         100,
         0,
         0,
         0,
         [](CTextField* f) {
             STextDesc first = LayoutTest::Desc("A", 0x12);
             ASSERT_EQ(f->AddText(&first), S_OK);
             // An alignment of 0 keeps the one set before. The second line therefore also ends at
             // the right edge: two characters of 20 start at 100 - 40 = 60.
             STextDesc rest = LayoutTest::Desc("\nBC", 0);
             ASSERT_EQ(f->AddText(&rest), S_OK);
         },
         {1, 2},
         {{'A', 80, 0}, {10, 100, 0}, {'B', 60, 20}, {'C', 80, 20}}},
        {"half-width katakana is one byte",
         100,
         100,
         0,
         0,
         0,
         text("\xB1"
              "A"),
         {2},
         {{0xB1, 0, 0}, {'A', 10, 0}}},
        {"vertical columns go left",
         100,
         100,
         kFieldVertical,
         0,
         0,
         text("AB\nC"),
         {2, 1},
         {{'A', 0, 0}, {'B', 0, 20}, {10, 0, 40}, {'C', -20, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTextField f;
        Make(&f, c.width, c.height, c.style, c.charSpace, c.lineSpace);
        c.fill(&f);
        ASSERT_EQ(f.UpdateGlyphs(false), S_OK);
        EXPECT_EQ(LineCounts(f), c.lines);
        const std::vector<Placed> got = Chars(f);
        // The sizes must agree before the loop indexes both lists.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].code, c.expected[i].code) << i;
            EXPECT_EQ(got[i].x, c.expected[i].x) << i;
            EXPECT_EQ(got[i].y, c.expected[i].y) << i;
        }
    }
}

TEST(SpreadRuby, ModesInFixedPoint) {
    // Start and step are fixed-point numbers with 32 fraction bits, the shift passed to SpreadRuby
    // below, so one pixel is 1 << 32.
    const LONGLONG one = LONGLONG{1} << 32;
    // With a base of 48 and a ruby of 24 the spare width is 24. Mode 3 shares it between two
    // characters as a step of 12 with half of that in front; mode 1 starts at half of it and mode
    // 2 at all of it. A ruby of 40 over a base of 20 starts at (20 - 40) / 2 = -10 with no step.
    const struct {
        DWORD mode;
        INT base, ruby;
        DWORD count;
        LONGLONG start, step;
    } cases[] = {
        {3, 48, 24, 2, 6 * one, 12 * one},  // spare width spread: half a gap at each end
        {3, 20, 40, 2, -10 * one, 0},       // wider than the base: centred
        {0, 48, 24, 2, 0, 0},
        {1, 48, 24, 2, 12 * one, 0},
        {2, 48, 24, 2, 24 * one, 0},
        {3, 48, 24, 0, 0, 0},  // no ruby characters
        {7, 48, 24, 2, 0, 0},  // no such mode
    };
    for (const auto& c : cases) {
        // Starting from -1 shows that the function writes both results even when they are zero.
        LONGLONG start = -1, step = -1;
        SpreadRuby(c.mode, c.base, c.ruby, c.count, 32, &start, &step);
        EXPECT_EQ(start, c.start) << c.mode << " " << c.base << " " << c.ruby;
        EXPECT_EQ(step, c.step) << c.mode << " " << c.base << " " << c.ruby;
    }
}

TEST_F(LayoutTest, RubySitsOverItsBase) {
    CTextField f;
    Make(&f, 200, 100);
    // The characters start at x = 0, 20, 40 and 60; the last one is only 10 wide.
    STextDesc d = Desc("AAB\xB1");
    ASSERT_EQ(f.AddText(&d), S_OK);
    // Spread ruby wider than its one-character base is centred over it.
    SRubyDesc wide = Ruby(0, 1, 1, 3, "BB");
    ASSERT_EQ(f.AddRuby(&wide), S_OK);
    // A base of length 0 anchors nothing.
    SRubyDesc none = Ruby(0, 0, 0, 0, "C");
    ASSERT_EQ(f.AddRuby(&none), S_OK);
    // Half-width katakana in ruby is the same one-byte code.
    SRubyDesc kana = Ruby(0, 3, 1, 1, "\xB1", 10);
    ASSERT_EQ(f.AddRuby(&kana), S_OK);
    ASSERT_EQ(f.UpdateGlyphs(false), S_OK);
    // The ruby characters stand in the order they were added: two from the first ruby, then one
    // each. The one without a base keeps its entry, so the last is at index 3.
    const auto& r = f.RubyChars();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0]->anchor, f.Chars()[1].get());
    // Two ruby characters of 20 make 40 over a base of 20, so they begin 10 before the base at x =
    // 20 and the second follows 20 later.
    EXPECT_EQ(r[0]->x, 20 - 10);
    EXPECT_EQ(r[1]->x, 20 + 10);
    EXPECT_EQ(r[0]->y, f.Chars()[1]->y - 20);
    EXPECT_EQ(r[2]->anchor, nullptr);
    EXPECT_EQ(r[2]->x, 0);
    EXPECT_EQ(r[2]->slot.layers.stripWidth, 0);  // not placed in the pages
    EXPECT_EQ(r[3]->GetCode(), 0xB1u);
    EXPECT_EQ(r[3]->anchor, f.Chars()[3].get());
    EXPECT_EQ(r[3]->x, 60 + (10 - 5) / 2);  // 5 px ruby centred over a 10 px base
}

// A line's export holds the rubies over its own characters only, in the order they were added.
TEST_F(LayoutTest, EachLineExportsTheRubiesOverIt) {
    CTextField f;
    Make(&f, 200, 100);
    STextDesc d = Desc("AB\nCA\nB");
    ASSERT_EQ(f.AddText(&d), S_OK);
    SRubyDesc overLine1A = Ruby(1, 1, 1, 1, "B", 10), overLine0B = Ruby(0, 1, 1, 1, "C", 10),
              overLine1C = Ruby(1, 0, 1, 1, "A", 10);
    ASSERT_EQ(f.AddRuby(&overLine1A), S_OK);
    ASSERT_EQ(f.AddRuby(&overLine0B), S_OK);
    ASSERT_EQ(f.AddRuby(&overLine1C), S_OK);
    ASSERT_EQ(f.UpdateGlyphs(false), S_OK);
    ASSERT_EQ(f.GetDisplayLineCount(), 3u);
    const struct {
        DWORD line;
        std::vector<DWORD> rubyCodes;
    } cases[] = {{0, {'C'}}, {1, {'B', 'A'}}, {2, {}}};
    for (const auto& c : cases) {
        SCharDrawInfo chars[4]{}, rubies[4]{};
        // The counts go in as the room in the arrays and come back as the number of entries, so
        // they are set anew for each line.
        DWORD charCount = 4, rubyCount = 4;
        ASSERT_EQ(f.ExportLine(c.line, &charCount, chars, &rubyCount, rubies), S_OK);
        ASSERT_EQ(rubyCount, c.rubyCodes.size()) << c.line;
        for (DWORD i = 0; i < rubyCount; ++i) EXPECT_EQ(rubies[i].code, c.rubyCodes[i]) << c.line;
    }
}

// 0xFFFFFFFF from the procedure means that it has no colour for the id, and the character keeps
// the colour of its text.
DWORD AnswerNothing(DWORD, void*) {
    return 0xFFFFFFFF;
}
DWORD RedForFive(DWORD id, void*) {
    return id == 5 ? 0x0000FF : 0xFFFFFFFF;
}

TEST_F(LayoutTest, ColourIdsGoThroughTheProcedure) {
    for (const auto& [proc, expected] :
         {std::pair{&AnswerNothing, DWORD{0x00FF00}}, std::pair{&RedForFive, DWORD{0x0000FF}}}) {
        CTextField f;
        Make(&f, 200, 100);
        f.SetColourProc(proc, nullptr);
        STextDesc d = Desc("AB");
        d.attrs.bodyColour = 0x00FF00;
        ASSERT_EQ(f.AddText(&d), S_OK);
        SRubyDesc ruby = Ruby(0, 1, 1, 0, "C", 10);
        ASSERT_EQ(f.AddRuby(&ruby), S_OK);
        SCharColourPoint point{0, 1, 5};
        ASSERT_EQ(f.SetCharColourId(&point), S_OK);
        ASSERT_EQ(f.UpdateGlyphs(false), S_OK);
        EXPECT_EQ(f.Chars()[0]->GetBodyColour(), 0x00FF00u);
        EXPECT_EQ(f.Chars()[0]->colourId, -1);
        EXPECT_EQ(f.Chars()[1]->colourId, 5);
        EXPECT_EQ(f.Chars()[1]->GetBodyColour(), expected);
        // The ruby was given no id itself; it ends up with the same colour as its base.
        EXPECT_EQ(f.RubyChars()[0]->GetBodyColour(), expected);
    }
}

TEST_F(LayoutTest, AClearedColourIdGoesBackToTheTextColour) {
    CTextField f;
    Make(&f, 200, 100);
    f.SetColourProc(&RedForFive, nullptr);
    STextDesc d = Desc("AB");
    d.attrs.bodyColour = 0x00FF00;
    ASSERT_EQ(f.AddText(&d), S_OK);
    SCharColourPoint point{0, 1, 5};
    ASSERT_EQ(f.SetCharColourId(&point), S_OK);
    ASSERT_EQ(f.UpdateGlyphs(false), S_OK);
    ASSERT_EQ(f.Chars()[1]->GetBodyColour(), 0x0000FFu);
    // Only the colour ids are applied again: the glyphs are not rendered anew.
    point.colourId = 0xFFFFFFFF;
    ASSERT_EQ(f.SetCharColourId(&point), S_OK);
    // The glyph buffer is clean after the first update, and UpdateGlyphs(false) passes over a
    // clean buffer, so it is marked by hand to have the ids applied.
    pages.MarkDirty();
    ASSERT_EQ(f.UpdateGlyphs(false), S_OK);
    EXPECT_EQ(f.Chars()[1]->colourId, -1);
    EXPECT_EQ(f.Chars()[1]->GetBodyColour(), 0x00FF00u);
}

TEST_F(LayoutTest, QueriesOfAnEmptyFieldAndLinesPastTheEnd) {
    CTextField f;
    Make(&f, 200, 100);
    // Nonzero start values show that all four sides are written; the OR below is zero only if each
    // of them is.
    RECT r{1, 2, 3, 4};
    ASSERT_EQ(f.GetEndRect(&r), S_OK);
    EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);
    texttest::Reports reports;
    EXPECT_EQ(f.GetDisplayLineCharCount(0), -1);
    EXPECT_TRUE(reports.Has("error"));

    STextDesc d = Desc("AB");
    ASSERT_EQ(f.AddText(&d), S_OK);
    ASSERT_EQ(f.GetEndRect(&r), S_OK);
    // The end rectangle is the cell of the last character, B from 20 to 40, and not the place
    // after it. It is right here without a call to UpdateGlyphs.
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.right, 40);
    EXPECT_EQ(r.bottom - r.top, 20);
    EXPECT_EQ(f.GetEndRect(nullptr), E_INVALIDARG);
    EXPECT_EQ(f.SetSize(0, 10), E_INVALIDARG);
    STextDesc noText = Desc(nullptr);
    EXPECT_EQ(f.AddText(&noText), E_INVALIDARG);
}

TEST_F(LayoutTest, SetSizeAloneWaitsForTheBuffer) {
    CTextField f;
    Make(&f, 200, 100);
    STextDesc d = Desc("AAAA");
    ASSERT_EQ(f.AddText(&d), S_OK);
    ASSERT_EQ(f.UpdateGlyphs(false), S_OK);
    ASSERT_EQ(f.GetDisplayLineCount(), 1u);
    // A width of 40 holds two of the four characters, but SetSize does not mark the buffer. Only
    // the forced update below lays the text out again into two lines.
    ASSERT_EQ(f.SetSize(40, 100), S_OK);
    ASSERT_EQ(f.UpdateGlyphs(false), S_OK);
    EXPECT_EQ(f.GetDisplayLineCount(), 1u);  // the buffer was not dirty
    ASSERT_EQ(f.UpdateGlyphs(true), S_OK);
    EXPECT_EQ(f.GetDisplayLineCount(), 2u);
}

TEST_F(LayoutTest, AttributeChangesRenderOrRecolour) {
    CTextField f;
    Make(&f, 200, 100);
    STextDesc d = Desc("AB\nC");
    ASSERT_EQ(f.AddText(&d), S_OK);
    ASSERT_EQ(f.UpdateGlyphs(false), S_OK);
    // Colour only, from (0, 1) over two characters: the line break is stepped over.
    SCharAttrChange colour{};
    colour.line = 0;
    colour.position = 1;
    colour.count = 2;
    colour.attrs.bodyColour = 0x123456;
    // The mask tells which attributes are taken. The others in the record are zero and must not
    // reach the characters.
    colour.mask = kChangeBodyColour;
    ASSERT_EQ(f.ChangeCharAttributes(&colour), S_OK);
    EXPECT_FALSE(pages.IsDirty());  // nothing of the glyphs changed
    EXPECT_EQ(f.Chars()[0]->GetBodyColour(), 0xFFFFFFu);
    EXPECT_EQ(f.Chars()[1]->GetBodyColour(), 0x123456u);
    // Index 2 is the line break, so the second of the two characters counted from B is C at index
    // 3.
    EXPECT_EQ(f.Chars()[3]->GetBodyColour(), 0x123456u);
    // A new height renders again and dirties the pages.
    SCharAttrChange height{};
    // Line and position stay 0, so the change covers the first character alone.
    height.count = 1;
    height.height = 40;
    height.mask = kChangeHeight;
    ASSERT_EQ(f.ChangeCharAttributes(&height), S_OK);
    EXPECT_TRUE(pages.IsDirty());
    // Doubling the height from 20 to 40 doubles the width from 20 to 40 as well, and the layout
    // width is up to date without a call to UpdateGlyphs.
    EXPECT_EQ(f.Chars()[0]->GetLayoutWidth(), 40);
    EXPECT_EQ(f.Chars()[0]->height, 40);
    EXPECT_EQ(f.ChangeCharAttributes(nullptr), E_INVALIDARG);
}

}  // namespace
