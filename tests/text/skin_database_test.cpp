// The skin definition file: small skin texts, each read in text form and in "DTFA" form into the
// same database, and the database's look-ups.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../graphics/graphics_test_support.h"
#include "platform/kernel/cp932_literal.h"
#include "script_asm/script_assembler.h"
#include "text/skin_database.h"

namespace {

using AdvWindow::CSkinDatabase;
using CSkinData = CSkinDatabase::CSkinData;

// The result of FindSkin is dropped, so the null start value is what tells a caller that the name
// is unknown.
const CSkinData* Skin(CSkinDatabase& db, const char* name) {
    const CSkinData* skin = nullptr;
    db.FindSkin(name, &skin);
    return skin;
}

// Returns the first variable layer in file order, or null for a missing skin or one without such a
// layer. The pointer leads into the database's own layer and is good only as long as that lives.
const SkinVariableLayerDef* FirstVariable(const CSkinData* skin) {
    if (skin == nullptr) return nullptr;
    for (const auto& layer : skin->GetMessageWindow()->GetLayers())
        if (layer->type == kSkinLayerVariable) return &layer->variable;
    return nullptr;
}

// One skin text with what loading it must give. The same status, warning and check apply to the
// text form and the DTFA form.
struct Case {
    const char* what;
    std::string text;
    HRESULT expected;
    std::string warning;  // part of a warning the load must have logged, or ""
    // May be null when the status and warning say enough. It also runs after a failed load, which
    // is how the duplicate case sees what was kept.
    std::function<void(CSkinDatabase&)> check;
};

// Wraps statements in the smallest skin that can hold them. The name must stay "A", since
// TextField looks that one up.
std::string InText(const std::string& statements) {
    return "Skin \"A\" { MessageWindow { Text { " + statements + " } } }";
}

std::string InVariable(const std::string& statements) {
    return "Skin \"A\" { MessageWindow { Variable { " + statements + " } } }";
}

// Reads one layout field through a member pointer. A missing skin gives 0xEEEE, which no case
// expects, so it shows as a plain mismatch instead of a null access.
WORD TextField(CSkinDatabase& db, WORD SkinTextLayout::*field) {
    const CSkinData* s = Skin(db, "A");
    return s != nullptr ? s->GetMessageWindow()->GetText()->*field : 0xEEEE;
}

TEST(SkinDatabase, SkinTextsInBothForms) {
    const std::vector<Case> cases = {
        {"no skin at all", "# nothing\n", S_OK, "",
         [](CSkinDatabase& db) {
             EXPECT_EQ(db.GetSkinCount(), 0u);
             EXPECT_EQ(db.GetImageSetCount(), 0u);
         }},
        {"an empty skin keeps the defaults", "Skin \"Empty\" { }", S_OK, "",
         [](CSkinDatabase& db) {
             const CSkinData* s = Skin(db, "Empty");
             ASSERT_NE(s, nullptr);
             EXPECT_STREQ(s->GetImageSetName(), "");
             EXPECT_TRUE(s->GetMessageWindow()->GetLayers().empty());
             EXPECT_EQ(s->GetWaitIcons(true)[0].frameCount, 0);
         }},
        {"a duplicate skin fails, the first kept",
         "Skin \"A\" { ImageSet \"one.4ag\"; } Skin \"A\" { ImageSet \"two.4ag\"; }", E_FAIL,
         KQ_CP932("既に定義されています"),
         [](CSkinDatabase& db) {
             // The load fails, yet the skin read before the error stays, and the second block's
             // image set does not replace the first one's.
             EXPECT_EQ(db.GetSkinCount(), 1u);
             EXPECT_STREQ(Skin(db, "A")->GetImageSetName(), "one.4ag");
         }},
        {"options: none, then both",
         "Skin \"A\" { Option; } Skin \"B\" { Option NameExist FaceExist; }", S_OK, "",
         [](CSkinDatabase& db) {
             EXPECT_EQ(Skin(db, "A")->GetOptionFlags(), 0u);
             // Each option has its own bit, so the two together give 3.
             EXPECT_EQ(Skin(db, "B")->GetOptionFlags(), 3u);
         }},
        {"image sets compare without case",
         "Skin \"A\" { ImageSet \"Wnd.4ag\"; } Skin \"B\" { ImageSet \"WND.4AG\"; }", S_OK, "",
         [](CSkinDatabase& db) {
             // Two spellings share one entry, and a third spelling finds it at index 0.
             EXPECT_EQ(db.GetImageSetCount(), 1u);
             EXPECT_EQ(db.FindImageSet("wnd.4ag"), 0u);
         }},
        {"HiddenFast twice goes on from the first block",
         "Skin \"A\" { WaitIcon HiddenFast { Image 0 1 2 16 8; Animation { Frame 4; } } "
         "WaitIcon HiddenFast { Blend Add; } }",
         S_OK, KQ_CP932("HiddenFast は既に定義されています"),
         [](CSkinDatabase& db) {
             const SkinWaitIconDef& icon = Skin(db, "A")->GetWaitIcons(false)[kWaitIconFast];
             // The cell size comes from the first block and the blend from the second: the
             // repeated block changes only what it names, apart from the frame count.
             EXPECT_EQ(icon.cellSize.x, 16);
             EXPECT_EQ(icon.blend, 1u);
             EXPECT_EQ(icon.frameCount, 1) << "frame count starts again at 1";
             // Neither block sets an interval, so this is the default.
             EXPECT_EQ(icon.interval, 100);
             EXPECT_EQ(Skin(db, "A")->GetWaitIcons(true)[kWaitIconFast].frameCount, 0);
         }},
        {"LineHeight Default", InText("LineHeight Default;"), S_OK, "",
         [](CSkinDatabase& db) { EXPECT_EQ(TextField(db, &SkinTextLayout::lineHeight), 0xFFFF); }},
        {"LineHeight 24", InText("LineHeight 24;"), S_OK, "",
         [](CSkinDatabase& db) { EXPECT_EQ(TextField(db, &SkinTextLayout::lineHeight), 24); }},
        {"LineHeight 40000", InText("LineHeight 40000;"), E_BAD_RECORD, "32767", nullptr},
        {"LineHeight -1", InText("LineHeight -1;"), E_BAD_RECORD,
         KQ_CP932("\"-1\" は無効な指定です"), nullptr},
        {"LineHeight string", InText("LineHeight \"24\";"), E_BAD_RECORD,
         KQ_CP932("は無効な指定です"), nullptr},
        {"TextFontSize 0", InText("TextFontSize 0;"), E_BAD_RECORD, "1 ", nullptr},
        {"TextFontSize 32768", InText("TextFontSize 32768;"), E_BAD_RECORD, "32767", nullptr},
        {"TextFontSize 1 and RubyFontSize 32767", InText("TextFontSize 1; RubyFontSize 32767;"),
         S_OK, "",
         [](CSkinDatabase& db) {
             // Both ends of the range are accepted; the two cases above step just outside it with
             // 0 and 32768.
             EXPECT_EQ(TextField(db, &SkinTextLayout::textFontSize), 1);
             EXPECT_EQ(TextField(db, &SkinTextLayout::rubyFontSize), 32767);
             EXPECT_EQ(TextField(db, &SkinTextLayout::textFontWeight), 600);
         }},
        {"a part Stretch, Wrap stores 0x21", InVariable("Parts { Right 3 4 Stretch Wrap; }"), S_OK,
         "",
         [](CSkinDatabase& db) {
             const SkinVariableLayerDef* l = FirstVariable(Skin(db, "A"));
             ASSERT_NE(l, nullptr);
             // The two sizing words, one for each direction, are stored as separate bits: 0x20 +
             // 0x01. Right is part 7.
             EXPECT_EQ(l->parts[7].sizing, 0x21u);
             EXPECT_EQ(l->parts[7].srcX, 3);
             EXPECT_EQ(l->minSize.x, -1) << "sizes default to (-1, -1)";
             EXPECT_EQ(l->maxSize.y, -1);
         }},
        {"a negative part x fails after the sizing checks",
         InVariable("Parts { Left -1 0 Tile Fixed; }"), E_BAD_RECORD,
         KQ_CP932("\"Tile\" は無効なサイジング指定です"), nullptr},
        {"Overlay is no blend", InVariable("Blend Overlay;"), E_BAD_RECORD,
         KQ_CP932("\"Overlay\" は無効な合成方法です"), nullptr},
        {"a number is no blend", InVariable("Blend 1;"), E_BAD_RECORD, "", nullptr},
        {"keywords keep their case", InVariable("blend Add;"), E_FAIL, "", nullptr},
        {"blend names keep their case", InVariable("Blend add;"), E_BAD_RECORD, "", nullptr},
        {"prefixed numbers read as such", InVariable("Frame { Left 0X10; Top 0B101; }"), S_OK, "",
         [](CSkinDatabase& db) {
             const SkinVariableLayerDef* l = FirstVariable(Skin(db, "A"));
             ASSERT_NE(l, nullptr);
             // Upper-case prefixes count too: 0X10 is hexadecimal 16 and 0B101 is binary 5.
             EXPECT_EQ(l->frameLeft, 16);
             EXPECT_EQ(l->frameTop, 5);
         }},
        {"each name window starts its size from 0",
         "Skin \"A\" { NameWindow { Size { Height 30; } } } Skin \"B\" { NameWindow { } }", S_OK,
         "",
         [](CSkinDatabase& db) {
             EXPECT_EQ(Skin(db, "A")->GetNameHeight(), 30);
             // The second window names no height, so a 30 here would mean that the first window's
             // size had carried over.
             EXPECT_EQ(Skin(db, "B")->GetNameHeight(), 0);
         }},
        {"layers keep file order and the name position its anchors",
         "Skin \"A\" { MessageWindow { Fixed { Image 1 -2 3 4 5; } Variable { Image 2; } } "
         "NameWindow { Position Center 4 End -6; } }",
         S_OK, "",
         [](CSkinDatabase& db) {
             const auto& layers = Skin(db, "A")->GetMessageWindow()->GetLayers();
             ASSERT_EQ(layers.size(), 2u);
             EXPECT_EQ(layers[0]->type, kSkinLayerFixed);
             // A fixed layer may have a negative source x, while a variable layer's part is
             // refused for one in a case above.
             EXPECT_EQ(layers[0]->fixed.source.x, -2);
             EXPECT_EQ(layers[1]->variable.image, 2u);
             SkinAnchoredValue x{}, y{};
             // Each axis has an anchor and a value: Center 4 for x, End -6 for y. The checks take
             // one half from each axis.
             Skin(db, "A")->GetNamePosition(&x, &y);
             EXPECT_EQ(x.anchor, kAnchorCenter);
             EXPECT_EQ(y.value, -6);
         }},
        {"a second Text in one window", "Skin \"A\" { MessageWindow { Text { } Text { } } }",
         E_BAD_RECORD, KQ_CP932("既に定義されています"), nullptr},
        {"a negative default size", "Skin \"A\" { MessageWindow { DefaultSize -1 5; } }",
         E_INVALIDARG, "", nullptr},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> dtfa;
        std::string error;
        // Conversion may fail only in a case that expects the load to fail; a good text has to
        // convert, or its DTFA pass would be skipped unnoticed.
        ASSERT_TRUE(kqtools::DefTextToDtfa(c.text, &dtfa, &error) || c.expected != S_OK)
            << c.what << ": " << error;
        for (int binary = 0; binary < 2; ++binary) {
            if (binary == 1 && dtfa.empty()) continue;  // refused by the tokenizer already
            // Collector and database are new for each pass, so a warning or a skin from the text
            // pass cannot satisfy the DTFA pass.
            gfxtest::ReportCollector reports;
            CSkinDatabase db;
            // The text is handed over without a terminating zero, so the loader has to go by the
            // length.
            const std::vector<BYTE> bytes =
                binary ? dtfa : std::vector<BYTE>(c.text.begin(), c.text.end());
            EXPECT_EQ(db.LoadMemory(bytes.data(), static_cast<DWORD>(bytes.size()), binary != 0),
                      c.expected)
                << c.what << (binary ? " (DTFA)" : " (text)");
            if (!c.warning.empty()) {
                EXPECT_TRUE(reports.Contains(c.warning))
                    << c.what << (binary ? " (DTFA)" : " (text)") << ": no warning " << c.warning;
            }
            if (c.check) c.check(db);
        }
    }
}

TEST(SkinDatabase, LookUps) {
    CSkinDatabase db;
    // Starts at 9 so that the 0 expected below must have been written by AddSkin.
    DWORD index = 9;
    ASSERT_NE(db.AddSkin("Normal", &index), nullptr);
    EXPECT_EQ(index, 0u);
    // A name already taken gives null rather than the existing skin, unlike AddImageSet below,
    // which returns the index of the existing entry.
    EXPECT_EQ(db.AddSkin("Normal", nullptr), nullptr);
    // A name of 261 characters is refused as well.
    EXPECT_EQ(db.AddSkin(std::string(261, 'n').c_str(), nullptr), nullptr);
    // Skin names are matched with case, image sets without. The cast gives the null argument a
    // definite pointer type.
    EXPECT_EQ(db.FindSkin("normal", static_cast<const CSkinData**>(nullptr)),
              CSkinDatabase::kNotFound);
    EXPECT_EQ(db.FindSkin(nullptr, static_cast<const CSkinData**>(nullptr)),
              CSkinDatabase::kNotFound);
    EXPECT_EQ(db.AddImageSet("a.4ag"), 0u);
    EXPECT_EQ(db.AddImageSet("b.4ag"), 1u);
    // Only the case differs, so the first entry's index comes back and nothing is added. The table
    // stays at two entries, which makes index 2 below the first one past the end.
    EXPECT_EQ(db.AddImageSet("A.4AG"), 0u);
    EXPECT_EQ(db.GetImageSetName(2), nullptr);
    // Empties both tables, the skins and the image sets.
    db.Clear();
    EXPECT_EQ(db.GetSkinCount(), 0u);
    EXPECT_EQ(db.GetImageSetCount(), 0u);
}

}  // namespace
