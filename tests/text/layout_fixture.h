// Fixture of the text field tests: a graphics device on a fake window, a private box font
// registered in the font table (em 1000: at height 20 one pixel is 50 units), and a one-page
// glyph buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../graphics/graphics_test_support.h"
#include "formats/ttf_writer.h"
#include "text/font_table.h"
#include "text/text_field.h"
#include "text/text_test_support.h"

namespace texttest {

// Face id of the box font in the font table.
constexpr DWORD kBoxFace = 0x00000010;

// Glyphs: 'A' 'B' 'C' and the full-width U+3042 are 20 px wide at height 20, 'W' 60 px, '(' 10 px,
// the half-width U+FF71 10 px.
inline std::string MakeLayoutFont() {
    kqtools::TtfFont font;
    font.family = "KqLayout";
    font.unitsPerEm = 1000;
    font.ascent = 800;
    font.descent = 200;
    auto glyph = [&font](char32_t c, int advance, std::vector<Box> boxes) {
        kqtools::TtfGlyph g;
        g.character = c;
        g.advance = advance;
        for (const Box& b : boxes)
            g.contours.push_back(kqtools::TtfRectangle(b.left, b.bottom, b.right, b.top));
        font.glyphs.push_back(g);
    };
    glyph(U'A', 1000, {{100, 0, 900, 700}});
    glyph(U'B', 1000, {{100, 0, 400, 700}, {500, 0, 900, 350}});
    glyph(U'C', 1000, {{100, 0, 900, 150}, {100, 550, 900, 700}, {100, 0, 250, 700}});
    glyph(U'W', 3000, {{100, 0, 2900, 700}});
    glyph(U'(', 500, {{200, -100, 350, 750}});
    glyph(U'\u3042', 1000, {{100, 100, 900, 700}});
    glyph(U'\uFF71', 500, {{50, 0, 450, 600}});
    std::vector<BYTE> bytes;
    std::string error;
    kqtools::BuildTtf(font, &bytes, &error);
    return std::string(bytes.begin(), bytes.end());
}

class LayoutTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new Folder;
        folder_->Write("layout.ttf", MakeLayoutFont());
        fontPath_ = folder_->Win() + "layout.ttf";
        ASSERT_EQ(AddFontResourceExA(fontPath_.c_str(), FR_PRIVATE, nullptr), 1);
        SFontEntry entry{kBoxFace, "KqLayout", "", 1, 0};
        if (g_FontTable.Find(kBoxFace) == nullptr) {
            ASSERT_EQ(g_FontTable.Register(&entry, nullptr), S_OK);
        }
    }
    static void TearDownTestSuite() {
        RemoveFontResourceA(fontPath_.c_str());
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(gfxtest::CreateGraphics(), S_OK);
        const DWORD size = 256;
        ASSERT_EQ(pages.Create(&g_Graphics, 1, &size), S_OK);
    }
    void TearDown() override {
        pages.Release();
        gfxtest::DestroyGraphics();
    }
    // A created field of width x height, registered with the pages.
    void Make(CTextField* f, INT width, INT height, DWORD style = 0, INT charSpace = 0,
              INT lineSpace = 0) {
        ASSERT_EQ(f->Create(&g_Graphics, nullptr, nullptr, 0), S_OK);
        ASSERT_EQ(f->SetSize(width, height), S_OK);
        f->SetStyle(style);
        f->SetCharSpace(charSpace);
        f->SetLineSpace(lineSpace);
        ASSERT_EQ(pages.AddField(f), S_OK);
    }
    static STextDesc Desc(const char* text, DWORD align = kAlignDefault, WORD height = 20) {
        STextDesc d{};
        d.text = text;
        d.faceId = kBoxFace;
        d.height = height;
        d.weight = 400;
        d.attrs.bodyColour = 0xFFFFFF;
        d.attrs.quality = 3;
        d.alignFlags = align;
        return d;
    }
    static SRubyDesc Ruby(WORD line, WORD position, WORD length, WORD flags, const char* text,
                          WORD height = 20) {
        SRubyDesc r{};
        r.line = line;
        r.position = position;
        r.baseLength = length;
        r.flags = flags;
        r.text = text;
        r.faceId = kBoxFace;
        r.height = height;
        r.weight = 400;
        r.attrs.bodyColour = 0xFFFFFF;
        r.attrs.quality = 3;
        return r;
    }

    CTextFieldCharTextureBuffer pages;
    static inline Folder* folder_ = nullptr;
    static inline std::string fontPath_;
};

}  // namespace texttest
