// Message text on the virtual clock: characters appear at their time per character after the
// start delay, line by line (mode 0), on all lines together (mode 2) or at once (mode 1);
// appending to a complete text reveals only what was added; out-of-range puts are refused with
// their messages; a relayout places its new glyphs at once or leaves them to the next draw, and
// stops at a failing style or attribute procedure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout_fixture.h"
#include "text/adv_text.h"

namespace {

using texttest::LayoutTest;

// Gives every character the same style and ignores the context, so tests may pass null for it. The
// quality of 3 is what the plain-mode tests later look for.
HRESULT Style(STextBaseStyle* base, STextStyle* style, void*) {
    base->faceId = texttest::kBoxFace;
    base->textSize = 20;
    base->colour = 0xFFFFFF;
    style->faceId = texttest::kBoxFace;
    style->textSize = 20;
    style->rubySize = 10;
    style->textWeight = 400;
    style->colour = 0xFFFFFF;
    style->quality = 3;
    return S_OK;
}

// Sets only the colour and the quality; the flags and the offsets are left as they came, for
// DecoratedAttributes to fill in.
HRESULT Attributes(SCharAttr* attrs, const STextBaseStyle*, const STextStyle* style, void*) {
    attrs->bodyColour = style->colour;
    attrs->quality = style->quality;
    return S_OK;
}

// The attributes of a decorated style: a shadow and an outline drawn as a ring.
constexpr DWORD kDecoration = kCharShadow | kCharOutline | kCharRingOnly;

// Builds on Attributes, then adds the decoration, so a decorated character differs from an
// ordinary one only in its flags and offsets.
HRESULT DecoratedAttributes(SCharAttr* attrs, const STextBaseStyle* base, const STextStyle* style,
                            void* context) {
    Attributes(attrs, base, style, context);
    attrs->flags = kDecoration;
    attrs->shadowX = attrs->shadowY = 2;
    attrs->outlineX = attrs->outlineY = 1;
    return S_OK;
}

// The answers of the two procedures, which a test can turn into failures.
struct ProcResults {
    // Both begin as success, so that a text can first be laid out normally; a test then changes
    // the object its context points to.
    HRESULT style = S_OK;
    HRESULT attributes = S_OK;
};

// Fills in the style even when it answers with a failure, so the returned code is all that tells
// the text to stop. The context must point to a ProcResults; null would be dereferenced.
HRESULT AnsweringStyle(STextBaseStyle* base, STextStyle* style, void* context) {
    Style(base, style, context);
    return static_cast<const ProcResults*>(context)->style;
}

// The same for the attributes: the decoration is written first, then the chosen code is returned.
HRESULT AnsweringDecoratedAttributes(SCharAttr* attrs, const STextBaseStyle* base,
                                     const STextStyle* style, void* context) {
    DecoratedAttributes(attrs, base, style, context);
    return static_cast<const ProcResults*>(context)->attributes;
}

// Stream records {u32 length, bytes}.
std::vector<BYTE> Records(const std::vector<std::string>& lines) {
    std::vector<BYTE> out;
    for (const std::string& l : lines) {
        const DWORD n = static_cast<DWORD>(l.size());
        // Low byte first: a length of 30 becomes 1E 00 00 00. No terminator follows the text, and
        // an empty line is four zero bytes alone.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(n >> (8 * i)));
        out.insert(out.end(), l.begin(), l.end());
    }
    return out;
}

// A text of eight lines in a field of 1000 by 200, made on the glyph pages of the layout fixture.
// The text holds a pointer to those pages, so it is created after the base's SetUp and released
// before its TearDown.
class AdvTextTest : public LayoutTest {
protected:
    void SetUp() override {
        LayoutTest::SetUp();
        ASSERT_EQ(
            text.Create(8, 0, nullptr, nullptr, 0, &pages, Style, Attributes, nullptr, nullptr),
            S_OK);
        ASSERT_EQ(text.SetFieldSize(1000, 200), S_OK);
    }
    void TearDown() override {
        text.Release();
        LayoutTest::TearDown();
    }
    // Puts whole lines as one page. The page is passed in full even for an append; startRecord and
    // startBytes say where the new part begins. The record bytes live only until the call returns.
    HRESULT Put(const std::vector<std::string>& lines, DWORD timePerChar, DWORD startRecord = 0,
                DWORD startBytes = 0) {
        const std::vector<BYTE> r = Records(lines);
        return text.SetText(0, static_cast<DWORD>(lines.size()), r.data(), startRecord, startBytes,
                            timePerChar, SAdvTextBuffers{});
    }
    CAdvText text;
};

TEST_F(AdvTextTest, TenCharactersAStepAtTenMillisecondsAndFullFrames) {
    // At 10 ms a character, a step of 100 ms is worth ten characters, so the 30 are still being
    // revealed after the second such step.
    ASSERT_EQ(Put({std::string(30, 'A')}, 10), S_OK);
    ASSERT_EQ(text.Step(100), S_OK);
    ASSERT_EQ(text.Step(100), S_OK);  // the start delay takes two steps
    EXPECT_EQ(text.GetCurrentChars(), 0u);
    ASSERT_EQ(text.Step(100), S_OK);
    EXPECT_EQ(text.GetCurrentChars(), 10u);
    ASSERT_EQ(text.Step(100), S_OK);
    EXPECT_EQ(text.GetCurrentChars(), 20u);
    EXPECT_TRUE(text.IsRevealing());
}

// Completion comes one tick after the last character. Mode 0 goes through 3 + 5 characters and
// completes on tick 9; mode 2 needs only the 5 of the longer line and completes on tick 6. On tick
// 4, mode 0 has finished "AAA" and shows one B, while mode 2 stands at four characters on all
// lines.
TEST_F(AdvTextTest, LinesCompleteOnTheirTick) {
    const struct {
        BYTE mode;
        DWORD completeTick;
        DWORD tick4Line, tick4Chars;
    } cases[] = {{0, 9, 1, 1}, {2, 6, 0, 4}};
    for (const auto& c : cases) {
        ASSERT_EQ(text.SetDisplayMode(c.mode), S_OK);
        // Without this the second case would start on the text of the first.
        text.Clear();
        ASSERT_EQ(Put({"AAA", "BBBBB"}, 10), S_OK);
        ASSERT_EQ(text.GetLineCount(), 2u);
        // The start delay takes these two steps, so tick 1 below is the first that reveals
        // anything.
        text.Step(10);
        text.Step(10);
        for (DWORD tick = 1; tick <= 10; ++tick) {
            ASSERT_EQ(text.Step(10), S_OK);
            if (tick == 4) {
                EXPECT_EQ(text.GetCurrentLine(), c.tick4Line) << int(c.mode);
                EXPECT_EQ(text.GetCurrentChars(), c.tick4Chars) << int(c.mode);
            }
            EXPECT_EQ(text.IsRevealing(), tick < c.completeTick) << int(c.mode) << " tick " << tick;
        }
        EXPECT_TRUE(text.IsComplete());
        ASSERT_EQ(text.Draw(), S_OK);
    }
}

// Two ways to skip the reveal. Mode 1 still needs one step, but its length does not matter: 1 ms
// is enough at 50 ms a character. A time of zero completes within the put itself, with no step at
// all.
TEST_F(AdvTextTest, ModeOneAndTimeZeroCompleteAtOnce) {
    ASSERT_EQ(text.SetDisplayMode(1), S_OK);
    ASSERT_EQ(Put({"AAA", "BB"}, 50), S_OK);
    ASSERT_TRUE(text.IsRevealing());
    ASSERT_EQ(text.Step(1), S_OK);  // no start delay in mode 1
    EXPECT_FALSE(text.IsRevealing());
    // The position is the last line's index and that line's length, here the two characters of
    // "BB".
    EXPECT_EQ(text.GetCurrentLine(), 1u);
    EXPECT_EQ(text.GetCurrentChars(), 2u);

    ASSERT_EQ(text.SetDisplayMode(2), S_OK);
    text.Clear();
    ASSERT_EQ(Put({"AAA", "BB"}, 0), S_OK);
    EXPECT_TRUE(text.IsComplete());
    EXPECT_EQ(text.GetCurrentChars(), 0xFFFFFFFFu);  // every line whole
    // S_FALSE says there was nothing left to show.
    EXPECT_EQ(text.ShowAll(), S_FALSE);
}

// Appends to a finished text and checks that the reveal goes on from its end, not from the
// beginning.
TEST_F(AdvTextTest, AppendingRevealsOnlyTheNewCharacters) {
    ASSERT_EQ(Put({"AAA"}, 0), S_OK);
    ASSERT_TRUE(text.IsComplete());
    EXPECT_EQ(text.GetCharCount(), 3u);
    // The same page again from the end of its first record: a line feed and "BB" are new.
    ASSERT_EQ(Put({"AAA", "BB"}, 10, 0, 3), S_OK);
    EXPECT_TRUE(text.IsRevealing());
    EXPECT_EQ(text.GetCharCount(), 3u);
    EXPECT_EQ(text.GetLineCount(), 2u);
    EXPECT_EQ(text.GetCurrentLine(), 0u);
    EXPECT_EQ(text.GetCurrentChars(), 3u);
    text.Step(10);
    text.Step(10);
    // An append has a start delay of its own, the two steps above. This third step then shows the
    // first B: the line feed takes no time.
    ASSERT_EQ(text.Step(10), S_OK);
    EXPECT_EQ(text.GetCurrentLine(), 1u);
    EXPECT_EQ(text.GetCurrentChars(), 1u);
}

TEST_F(AdvTextTest, OutOfRangePutsAreRefusedWithTheirMessages) {
    texttest::Reports reports;
    const std::vector<BYTE> r = Records({"AAA"});
    // The start record lies beyond the single record given, which is an invalid argument. A start
    // byte beyond the three of its record, as in the next put, is answered with E_FAIL instead.
    EXPECT_EQ(text.SetText(0, 1, r.data(), 2, 0, 10, SAdvTextBuffers{}), E_INVALIDARG);
    EXPECT_TRUE(reports.Has(":line=1, offset=2"));
    EXPECT_EQ(text.SetText(0, 1, r.data(), 0, 5, 10, SAdvTextBuffers{}), E_FAIL);
    EXPECT_TRUE(reports.Has(":char=3, offset=5"));
    EXPECT_EQ(text.SetText(0, 1, nullptr, 0, 0, 10, SAdvTextBuffers{}), E_INVALIDARG);
    // The modes are 0 to 2, so 3 is the first value refused.
    EXPECT_EQ(text.SetDisplayMode(3), E_INVALIDARG);
    EXPECT_EQ(text.SetAlignFlags(64), E_INVALIDARG);
}

TEST_F(AdvTextTest, AFullRecordKeepsItsLineFeed) {
    // A record of 1024 bytes, then a second record: the line feed between them stays.
    CTextFieldCharTextureBuffer big;
    const DWORD size = 2048;
    // The test has a glyph page of its own, and a text of 64 lines in place of the fixture's
    // eight.
    ASSERT_EQ(big.Create(&g_Graphics, 1, &size), S_OK);
    CAdvText full;
    ASSERT_EQ(full.Create(64, 0, nullptr, nullptr, 0, &big, Style, Attributes, nullptr, nullptr),
              S_OK);
    ASSERT_EQ(full.SetFieldSize(1000, 2000), S_OK);
    const std::vector<BYTE> r = Records({std::string(1024, 'A'), "B"});
    ASSERT_EQ(full.SetText(0, 2, r.data(), 0, 0, 0, SAdvTextBuffers{}), S_OK);
    // 1024 letters, the line feed and the B make 1026 characters; the line feed therefore sits at
    // index 1024.
    ASSERT_EQ(full.Field().Chars().size(), 1024u + 2);
    EXPECT_EQ(full.Field().Chars()[1024]->GetCode(), 10u);
    // The text points at `big`, so it is released while `big` still exists.
    full.Release();
}

// The range is 0 to 256. Values on either side of it become 256, fully opaque, while 0 is a valid
// value and stays 0.
TEST_F(AdvTextTest, AlphaOutsideItsRangeDrawsWhole) {
    for (const auto& [given, used] :
         {std::pair{300, 256u}, std::pair{-1, 256u}, std::pair{100, 100u}, std::pair{0, 0u}}) {
        text.SetAlpha(given);
        EXPECT_EQ(text.GetAlpha(), used) << given;
    }
}

TEST_F(AdvTextTest, AttributeBuffersApplyToTheAppendedPart) {
    CTextRubyInfoBuffer ruby;
    // The second number is the record a ruby belongs to, the third its first character: "x" stands
    // over record 0 and "y" over record 1.
    STextRubyInfo before{1, 0, 0, 1, 0, "x", 1}, after{2, 1, 0, 2, 0, "y", 1};
    ASSERT_EQ(ruby.Add(&before), S_OK);
    ASSERT_EQ(ruby.Add(&after), S_OK);
    CTextIndentInfoBuffer indents;
    STextIndentRecord indent{1, 1};
    ASSERT_EQ(indents.Add(&indent), S_OK);
    const std::vector<BYTE> r = Records({"AB", "CD"});
    SAdvTextBuffers buffers{};
    buffers.ruby = &ruby;
    buffers.indent = &indents;
    // From record 1: only the ruby of line 1 is added.
    ASSERT_EQ(text.SetText(0, 2, r.data(), 1, 0, 0, buffers), S_OK);
    ASSERT_EQ(text.Field().RubyChars().size(), 1u);
    EXPECT_EQ(text.Field().RubyChars()[0]->GetCode(), static_cast<DWORD>('y'));
}

// Each case spoils one argument and leaves the others valid, so the refusal can only come from
// that one. A new text is used each time, so that IsCreated cannot be left over from an earlier
// case.
TEST_F(AdvTextTest, CreateRefusesNoLinesNoPagesAndNoProcedures) {
    CTextFieldCharTextureBuffer* const noPages = nullptr;
    const struct {
        const char* name;
        DWORD lines;
        CTextFieldCharTextureBuffer* pages;
        AdvTextStyleProc style;
        AdvTextAttrProc attributes;
    } cases[] = {
        {"no lines", 0, &pages, Style, Attributes},
        {"no glyph pages", 8, noPages, Style, Attributes},
        {"no style", 8, &pages, nullptr, Attributes},
        {"no attributes", 8, &pages, Style, nullptr},
    };
    for (const auto& c : cases) {
        texttest::Reports reports;
        CAdvText other;
        EXPECT_EQ(other.Create(c.lines, 0, nullptr, nullptr, 0, c.pages, c.style, c.attributes,
                               nullptr, nullptr),
                  E_INVALIDARG)
            << c.name;
        EXPECT_FALSE(other.IsCreated()) << c.name;
        EXPECT_FALSE(reports.lines.empty()) << c.name;
    }
}

// A count of zero records is an error even with valid data. One record of length zero is
// different: it is accepted, as AnEmptyTextInARecreatedFieldEndsAtItsStart shows.
TEST_F(AdvTextTest, AnEmptyPutIsReported) {
    texttest::Reports reports;
    const std::vector<BYTE> r = Records({"AAA"});
    EXPECT_EQ(text.SetText(0, 0, r.data(), 0, 0, 10, SAdvTextBuffers{}), E_INVALIDARG);
    EXPECT_FALSE(reports.lines.empty());
}

TEST_F(AdvTextTest, AClearedTextStartsItsCharacterTimeAfresh) {
    ASSERT_EQ(Put({std::string(30, 'A')}, 10), S_OK);
    text.Step(10);
    text.Step(10);
    ASSERT_EQ(text.Step(15), S_OK);  // one character and 5 ms towards the next
    ASSERT_EQ(text.GetCurrentChars(), 1u);
    text.Clear();
    ASSERT_EQ(Put({std::string(30, 'A')}, 10), S_OK);
    text.Step(10);
    text.Step(10);
    // Had the 5 ms left from the old text been kept, 5 + 9 would already show a character. The
    // count stays at 0 until the next millisecond makes it 10.
    ASSERT_EQ(text.Step(9), S_OK);
    EXPECT_EQ(text.GetCurrentChars(), 0u);
    ASSERT_EQ(text.Step(1), S_OK);
    EXPECT_EQ(text.GetCurrentChars(), 1u);
}

TEST_F(AdvTextTest, AnAppendedTextIsCompleteOnlyOnceRevealed) {
    ASSERT_EQ(Put({"AAA"}, 0), S_OK);
    ASSERT_TRUE(text.IsComplete());
    ASSERT_EQ(Put({"AAA", "BB"}, 10, 0, 3), S_OK);
    EXPECT_FALSE(text.IsComplete());
    // Five steps are expected: two of delay, two for "BB" and one to complete. The limit of ten
    // turns a reveal that never ends into a failure instead of a hang.
    for (int i = 0; i < 10 && text.IsRevealing(); ++i) text.Step(10);
    EXPECT_TRUE(text.IsComplete());
}

// Ruby positions count from the start of the record, not from the start of the append. With the
// append at byte 3, "x" over character 1 lies before it and is dropped, while "y" over character 4
// falls on the second B.
TEST_F(AdvTextTest, AnAppendInsideARecordAppliesTheRubyFromItsStart) {
    CTextRubyInfoBuffer ruby;
    STextRubyInfo before{1, 0, 1, 1, 0, "x", 1}, after{2, 0, 4, 1, 0, "y", 1};
    ASSERT_EQ(ruby.Add(&before), S_OK);
    ASSERT_EQ(ruby.Add(&after), S_OK);
    const std::vector<BYTE> r = Records({"AAABB"});
    SAdvTextBuffers buffers{};
    buffers.ruby = &ruby;
    // From the fourth character of record 0: only the ruby over the fifth is added.
    ASSERT_EQ(text.SetText(0, 1, r.data(), 0, 3, 0, buffers), S_OK);
    ASSERT_EQ(text.Field().RubyChars().size(), 1u);
    EXPECT_EQ(text.Field().RubyChars()[0]->GetCode(), static_cast<DWORD>('y'));
}

// The fixture's text has room for eight lines. All eight are counted, and the position ends at
// index 7 with the four characters of "HHHH"; a ninth line makes the put fail.
TEST_F(AdvTextTest, LinesUpToTheCapacityAreCounted) {
    ASSERT_EQ(Put({"A", "BB", "CCC", "D", "E", "F", "G", "HHHH"}, 0), S_OK);
    ASSERT_EQ(text.GetLineCount(), 8u);
    EXPECT_EQ(text.GetCurrentLine(), 7u);
    EXPECT_EQ(text.GetCurrentChars(), 4u);
    texttest::Reports reports;
    text.Clear();
    EXPECT_EQ(Put({"A", "B", "C", "D", "E", "F", "G", "H", "I"}, 0), E_FAIL);
}

TEST_F(AdvTextTest, ModeTwoRevealsToTheLongestLineOfTheTextItHolds) {
    ASSERT_EQ(text.SetDisplayMode(2), S_OK);
    // Leaves a longest line of eight characters behind, which the next text must not inherit.
    ASSERT_EQ(Put({"AA", "CCCCCCCC"}, 0), S_OK);
    text.Clear();
    ASSERT_EQ(Put({"AA"}, 10), S_OK);
    text.Step(10);
    text.Step(10);
    int ticks = 0;
    while (text.IsRevealing() && ticks < 20) {
        text.Step(10);
        ++ticks;
    }
    // Two characters and the completing tick. With the old length of eight it would have taken
    // nine.
    EXPECT_EQ(ticks, 3);  // the third character is past the longest line
}

TEST_F(AdvTextTest, AnEmptyTextInARecreatedFieldEndsAtItsStart) {
    ASSERT_EQ(Put({"AAA", "BB"}, 0), S_OK);
    ASSERT_EQ(text.GetCurrentLine(), 1u);
    ASSERT_EQ(text.Create(8, 0, nullptr, nullptr, 0, &pages, Style, Attributes, nullptr, nullptr),
              S_OK);
    ASSERT_EQ(text.SetFieldSize(1000, 200), S_OK);
    ASSERT_EQ(Put({""}, 0), S_OK);
    ASSERT_EQ(text.GetLineCount(), 0u);
    EXPECT_EQ(text.GetCurrentLine(), 0u);
    EXPECT_EQ(text.GetCurrentChars(), 0u);
    EXPECT_EQ(text.Draw(), S_OK);
}

TEST_F(AdvTextTest, RelayoutSizeAndEndRectSucceedQuietly) {
    texttest::Reports reports;
    ASSERT_EQ(Put({"AAA", "BB"}, 0), S_OK);
    EXPECT_EQ(text.Relayout(true), S_OK);
    EXPECT_EQ(text.SetFieldSize(800, 100), S_OK);
    RECT r{};
    EXPECT_EQ(text.GetEndRect(&r), S_OK);
    EXPECT_GT(r.right, r.left);
    // Whatever was reported during the calls above becomes a failure that shows its message, so
    // success codes alone do not pass the test.
    for (const auto& line : reports.lines) ADD_FAILURE() << line.text;
}

// Text laid out for the plain mode carries neither shadow nor outline and is drawn at quality 0,
// whether it is put so or laid out again so; leaving the mode lays the decoration out again.
TEST_F(AdvTextTest, PlainTextDropsShadowAndOutlineUntilThePlainModeEnds) {
    // Creates the fixture's text again, now with the decorating attribute procedure; the field
    // size is then set anew.
    ASSERT_EQ(text.Create(8, 0, nullptr, nullptr, 0, &pages, Style, DecoratedAttributes, nullptr,
                          nullptr),
              S_OK);
    ASSERT_EQ(text.SetFieldSize(1000, 200), S_OK);
    auto expectChars = [&](bool plain) {
        // Without characters the loop would check nothing and pass.
        ASSERT_FALSE(text.Field().Chars().empty());
        for (const auto& c : text.Field().Chars()) {
            SCharAttrAndColour a{};
            ASSERT_TRUE(c->GetAttributes(&a));
            // Only the decoration bits are compared; other flags may have any value.
            EXPECT_EQ(a.attrs.flags & kDecoration, plain ? 0u : kDecoration);
            EXPECT_EQ(a.attrs.quality, plain ? 0 : 3);
        }
        EXPECT_EQ(text.IsLastLayoutPlain(), plain);
    };
    ASSERT_EQ(Put({"AB"}, 0), S_OK);
    expectChars(false);
    text.SetPlain(true);
    EXPECT_FALSE(text.IsLastLayoutPlain()) << "the mode applies from the next layout";
    ASSERT_EQ(text.Relayout(false), S_OK);
    expectChars(true);
    text.Clear();
    // A put is a layout too, so the new text is plain from the start, with no relayout.
    ASSERT_EQ(Put({"CD"}, 0), S_OK);
    expectChars(true);
    text.SetPlain(false);
    // The same "CD" gets its decoration back from the style procedures, without being put again.
    ASSERT_EQ(text.Relayout(false), S_OK);
    expectChars(false);
}

// A relayout that changes the glyphs (the plain mode drops shadow and outline) places the new
// glyphs on the pages at once when asked to. Otherwise the pages keep the decorated glyphs, and
// the characters are drawn from them, until the next update of the pages: the next draw.
TEST_F(AdvTextTest, RelayoutPlacesTheNewGlyphsAtOnceOnlyWhenAsked) {
    // Looks at the glyph held in each character's slot, not at its attributes: a strip width above
    // 0 shows that a glyph is placed, and the widths of the outline and shadow parts tell the
    // decorated glyph from the plain one.
    auto expectPlaced = [&](bool decorated) {
        ASSERT_FALSE(text.Field().Chars().empty());
        for (const auto& c : text.Field().Chars()) {
            const SGlyphLayers& placed = c->slot.layers;
            EXPECT_GT(placed.stripWidth, 0) << "drawn";
            EXPECT_EQ(placed.outline.w > 0, decorated);
            EXPECT_EQ(placed.shadow.w > 0, decorated);
        }
    };
    for (const bool updateGlyphs : {true, false}) {
        SCOPED_TRACE(updateGlyphs ? "relayout with the glyph update" : "relayout without it");
        // The second round also relies on this to end the plain mode of the first; otherwise its
        // put would lay out plain glyphs and expectPlaced(true) would fail.
        ASSERT_EQ(text.Create(8, 0, nullptr, nullptr, 0, &pages, Style, DecoratedAttributes,
                              nullptr, nullptr),
                  S_OK);
        ASSERT_EQ(text.SetFieldSize(1000, 200), S_OK);
        ASSERT_EQ(Put({"AB"}, 0), S_OK);
        // The put has already placed its glyphs, so a dirty state seen later comes from the
        // relayout.
        ASSERT_FALSE(pages.IsDirty());
        expectPlaced(true);

        text.SetPlain(true);
        ASSERT_EQ(text.Relayout(updateGlyphs), S_OK);
        // With the update the pages are clean and hold plain glyphs. Without it they are dirty and
        // still hold the decorated ones, which is why expectPlaced gets the same negated value.
        EXPECT_EQ(pages.IsDirty(), !updateGlyphs);
        expectPlaced(!updateGlyphs);

        // In the round without the update this draw places the plain glyphs; in the other they are
        // already there, and the checks below must hold just the same.
        ASSERT_EQ(text.Draw(), S_OK);
        EXPECT_FALSE(pages.IsDirty());
        expectPlaced(false);
    }
}

// A failing style or attribute procedure stops the relayout: its code is reported as an error and
// returned, and the characters keep the attributes they had.
TEST_F(AdvTextTest, RelayoutReportsAndReturnsAFailingProcedure) {
    // Each case fails one procedure and leaves the other succeeding. The reported text holds the
    // same code as the one returned, in hexadecimal.
    const struct {
        const char* name;
        ProcResults results;
        HRESULT returned;
        const char* reported;
    } cases[] = {
        {"style", {E_ACCESSDENIED, S_OK}, E_ACCESSDENIED, "hr=0x80070005"},
        {"attributes", {S_OK, E_OUTOFMEMORY}, E_OUTOFMEMORY, "hr=0x8007000E"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as success and is passed to Create by address, so the put below works and the
        // later assignment reaches both procedures.
        ProcResults results;
        ASSERT_EQ(text.Create(8, 0, nullptr, nullptr, 0, &pages, AnsweringStyle,
                              AnsweringDecoratedAttributes, nullptr, &results),
                  S_OK);
        ASSERT_EQ(text.SetFieldSize(1000, 200), S_OK);
        ASSERT_EQ(Put({"AB"}, 0), S_OK);
        // Set only after the put, so that the relayout is the first layout to meet the failure.
        results = c.results;
        // A relayout that went through would now drop the decoration and the quality, so finding
        // both unchanged below proves that it stopped.
        text.SetPlain(true);
        texttest::Reports reports;
        EXPECT_EQ(text.Relayout(true), c.returned);
        EXPECT_TRUE(reports.Has(c.reported, REPORT_ERROR));
        // A failed layout does not count as the last one, although the plain mode is already set.
        EXPECT_FALSE(text.IsLastLayoutPlain());
        for (const auto& ch : text.Field().Chars()) {
            SCharAttrAndColour a{};
            ASSERT_TRUE(ch->GetAttributes(&a));
            EXPECT_EQ(a.attrs.flags & kDecoration, kDecoration);
            EXPECT_EQ(a.attrs.quality, 3);
        }
    }
}

}  // namespace
