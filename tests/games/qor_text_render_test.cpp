// Captions as quads: one glyph page and quad per byte, the walk over double-byte characters, the
// shadow, edge and face passes with their colours, the size, and a turned caption drawn.
#include <gtest/gtest.h>

#include <vector>

#include "../text/layout_fixture.h"
#include "games/qor_text_render.h"
#include "games_test_support.h"
#include "platform/kernel/cp932_literal.h"

namespace {

// Runs the caption tests with a font built by the test support, so that glyph sizes are known: at
// size 20 an 'A' advances 20 pixels and a 'W' 60. The font file and its registration are made once
// and shared by the whole suite.
class TextRenderTest : public gamestest::KitTest {
protected:
    static void SetUpTestSuite() {
        folder_ = new texttest::Folder;
        folder_->Write("layout.ttf", texttest::MakeLayoutFont());
        fontPath_ = folder_->Win() + "layout.ttf";
        ASSERT_EQ(AddFontResourceExA(fontPath_.c_str(), FR_PRIVATE, nullptr), 1);
        SFontEntry entry{texttest::kBoxFace, "KqLayout", "", 1, 0};
        // The font table is global and TearDownTestSuite does not remove the entry, so a second
        // run in the same process finds it already there.
        if (g_FontTable.Find(texttest::kBoxFace) == nullptr) {
            ASSERT_EQ(g_FontTable.Register(&entry, nullptr), S_OK);
        }
    }
    static void TearDownTestSuite() {
        RemoveFontResourceA(fontPath_.c_str());
        delete folder_;
        folder_ = nullptr;
    }
    static void UseBoxFont(CQorTextRender* text) {
        // Call this before SetText, which lays the glyphs out from the description as it stands
        // then.
        text->Desc().faceId = texttest::kBoxFace;
        text->Desc().attrs.quality = 3;
    }

    static inline texttest::Folder* folder_ = nullptr;
    static inline std::string fontPath_;
};

// The colour of each pass as the render-state call sees it.
const CQorTLSquareRender* g_watched = nullptr;
std::vector<DWORD> g_passColours;

HRESULT RecordPass(IDirect3DDevice9* device, IDirect3DTexture9* texture, const int* blend) {
    // The hook runs once per pass, after the pass colour is in the vertices, so vertex 0 tells
    // which pass is being drawn. The call is then forwarded so that the quad still draws normally.
    g_passColours.push_back(g_watched->Vertices()[0].diffuse);
    return SetRenderState2D(device, texture, blend);
}

TEST_F(TextRenderTest, EmptyTextDrawsNothing) {
    CQorTextRender text;
    UseBoxFont(&text);
    for (const char* s : {"", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(text.SetText(s, 20, 400), S_OK);
        EXPECT_EQ(text.GetCharCount(), 0u);
        // Starting from -1 shows that GetTextSize really writes the zeros.
        INT w = -1, h = -1;
        text.GetTextSize(&w, &h);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
        // A quad draw would replace this vertex format, so finding it unchanged proves that
        // nothing was drawn.
        device_->SetFVF(D3DFVF_XYZ);
        EXPECT_EQ(text.Draw(), S_OK);
        DWORD fvf = 0;
        device_->GetFVF(&fvf);
        EXPECT_EQ(fvf, static_cast<DWORD>(D3DFVF_XYZ));
    }
}

TEST_F(TextRenderTest, OneEntryPerByteAndTheWalkOverDoubleByteCharacters) {
    CQorTextRender single;
    UseBoxFont(&single);
    single.SetText("A", 20, 400);
    ASSERT_EQ(single.GetCharCount(), 1u);
    const SQorGlyph& a = single.GetCharRender(0)->glyph;
    EXPECT_EQ(a.advance, 20);
    EXPECT_GT(a.ImageWidth(), 0);
    EXPECT_EQ(single.GetCharRender(0)->GetSrcWidth(), a.ImageWidth());

    struct Case {
        const char* what;
        const char* text;
        DWORD count;
        DWORD drawn;  // entries with a glyph, all at the front
    };
    const char* const kTwoWide = KQ_CP932("ああ");
    // The count follows bytes and the glyphs follow characters: the mixed text has 4 bytes but 3
    // characters, so entries 0 to 2 are filled and entry 3 is empty. Its literal is split because
    // a B straight after \xa0 would be read as another hex digit.
    const Case cases[] = {
        {"two double-byte characters", kTwoWide, 4, 2},
        {"a trailing lead byte", "A\x82", 2, 1},
        {"a lone lead byte", "\x82", 1, 0},
        {"mixed",
         "A\x82\xa0"
         "B",
         4, 3},
    };
    for (const Case& c : cases) {
        CQorTextRender text;
        UseBoxFont(&text);
        text.Desc().attrs.flags = 0;
        text.SetText(c.text, 20, 400);
        ASSERT_EQ(text.GetCharCount(), c.count) << c.what;
        INT expectWidth = 0;
        for (DWORD i = 0; i < c.count; ++i) {
            CQorCharRender* quad = text.GetCharRender(i);
            if (i < c.drawn) {
                EXPECT_GT(quad->GetSrcWidth(), 0) << c.what << " " << i;
                EXPECT_GT(quad->glyph.advance, 0) << c.what << " " << i;
            } else {
                EXPECT_EQ(quad->GetSrcWidth(), 0) << c.what << " " << i;
                EXPECT_EQ(quad->glyph.advance, 0) << c.what << " " << i;
            }
            // Each entry adds its advance less its image offset. Empty entries have no advance.
            expectWidth += quad->glyph.advance - quad->glyph.ImageX();
        }
        INT w = 0, h = 0;
        text.GetTextSize(&w, &h);
        EXPECT_EQ(w, expectWidth) << c.what;
        EXPECT_EQ(c.drawn == 0, h == 0) << c.what;
        EXPECT_EQ(text.Draw(), S_OK) << c.what;
    }
}

TEST_F(TextRenderTest, AGlyphWiderThanItsPageIsLaidOutOnALargerOne) {
    // Without an edge the page is sized from the height alone: 32 for 20. 'W' is 60 px wide.
    STextDesc desc = QorCaptionDesc(20, 400);
    desc.faceId = texttest::kBoxFace;
    desc.attrs.quality = 3;
    desc.attrs.flags = 0;
    desc.text = "W";
    CQorStrTexResource res;
    ASSERT_EQ(res.Build(desc), S_OK);
    ASSERT_EQ(res.GetCount(), 1u);
    const CQorCharTexResource& w = res.GetChar(0);
    ASSERT_NE(w.GetPage(), nullptr);
    // 60 pixels do not fit the 32-pixel page that the height alone would give, so the glyph goes
    // to one of 64.
    EXPECT_EQ(w.GetPage()->GetSize(), 64u);
    EXPECT_EQ(w.GetGlyph().advance, 60);
    EXPECT_GT(w.GetGlyph().ImageWidth(), 32);
}

TEST_F(TextRenderTest, PassesShadowFirstWithScaledAlphas) {
    struct Case {
        DWORD flags;
        std::vector<DWORD> colours;
    };
    // Character alpha 128: the shadow (alpha 200, red) gets 100, the edge (255, blue) 128.
    const Case cases[] = {
        {0, {0x80FFFFFFu}},
        {CQorTextRender::kShadow, {0x64FF0000u, 0x80FFFFFFu}},
        {CQorTextRender::kEdge, {0x800000FFu, 0x80FFFFFFu}},
        {CQorTextRender::kShadow | CQorTextRender::kEdge, {0x64FF0000u, 0x800000FFu, 0x80FFFFFFu}},
    };
    // Shadow and edge alphas are scaled by the character's: 200 * 128 / 255 gives 100 (0x64) and
    // 255 * 128 / 255 gives 128 (0x80). The description stores red in the low byte and the
    // vertices store it in byte 2, so 0x0000FF comes out as FF0000.
    for (const Case& c : cases) {
        CQorTextRender text;
        UseBoxFont(&text);
        text.Desc().attrs.flags = c.flags;
        text.Desc().attrs.shadowColour = 0x0000FF;   // red, 0x00BBGGRR
        text.Desc().attrs.outlineColour = 0xFF0000;  // blue
        text.SetText("A", 20, 400);
        text.SetAlpha(128);
        ASSERT_EQ(text.GetCharCount(), 1u);
        CQorCharRender* quad = text.GetCharRender(0);
        // The quads exist only after SetText, so the hook cannot be set earlier.
        quad->SetRenderStateFn(RecordPass);
        g_watched = quad;
        g_passColours.clear();
        EXPECT_EQ(text.Draw(), S_OK);
        EXPECT_EQ(g_passColours, c.colours) << "flags " << c.flags;
        // The passes change the quad's colour for a while, and afterwards the face colour must be
        // back.
        EXPECT_EQ(quad->GetColor(), 0x80FFFFFFu);
    }
    // The watched quads belonged to captions that are gone by now.
    g_watched = nullptr;
}

TEST_F(TextRenderTest, CaptionTurnedAboutItsAnchor) {
    Background();
    CQorTextRender text;
    UseBoxFont(&text);
    text.Desc().attrs.shadowColour = 0x202020;
    text.Desc().attrs.outlineColour = 0x0000C0;
    text.Desc().attrs.outlineX = text.Desc().attrs.outlineY = 2;
    text.SetText("ABCW", 20, 400);
    INT w = 0, h = 0;
    text.GetTextSize(&w, &h);
    EXPECT_GT(w, 100);
    // The size has to be read first, because the anchor is the caption's middle. Placing it at
    // (128, 128) turns and scales the text about the centre of the 256-pixel target.
    text.SetAnchor(w / 2, h / 2);
    text.SetPosition(128, 128);
    text.SetRotationDeg(15.0f);
    text.SetScaleX(1.5f);
    text.SetScaleY(1.5f);
    text.SetBlue(0x40);
    ASSERT_EQ(text.Draw(), S_OK);
    EXPECT_EQ(gamestest::CompareWithReference("caption_rotated", Target()), "");
}

}  // namespace
