// Glyph pages: shelf packing at its edges, full pages, the buffer's registrations and its rebuild
// of every registered field, the renderer's character and batch limits, and a failed rebuild that
// is tried again.
#include <gtest/gtest.h>

#include "graphics/texture.h"
#include "layout_fixture.h"
#include "text/text_field_char_render.h"

namespace {

using texttest::LayoutTest;

// Layers of one plane of w x h.
struct Strip {
    Strip(UINT w, UINT h) {
        plane.Create(w, h, 4, false);
        layers.stripWidth = static_cast<INT>(w);
        layers.stripHeight = static_cast<INT>(h);
        layers.planes[0] = &plane;
        layers.planeCount = 1;
        layers.body = SGlyphLayer{0, 0, 0, 0, static_cast<INT>(w), static_cast<INT>(h)};
    }
    CTextCharaAlpha plane;
    SGlyphLayers layers{};
};

TEST_F(LayoutTest, ShelvesFillAcrossThenDown) {
    CTextFieldCharTexture page;
    ASSERT_EQ(page.Create(&g_Graphics, 64), S_OK);
    Strip first(40, 10);
    POINT at{-1, -1};
    ASSERT_EQ(page.Place(&first.layers, &at), S_OK);
    EXPECT_EQ(at.x, 0);
    EXPECT_EQ(at.y, 0);
    const struct {
        UINT w, h;
        bool fits;
        LONG x, y;
    } cases[] = {
        {24, 5, true, 40, 0},    // exactly the room left: same shelf
        {25, 5, true, 0, 10},    // one pixel more: a new shelf at the shelf bottom
        {24, 65, false, 40, 0},  // taller than the page
        {65, 1, false, 0, 10},   // wider than the page never fits
    };
    for (const auto& c : cases) {
        POINT p{};
        EXPECT_EQ(page.Fits(c.w, c.h, &p), c.fits) << c.w << "x" << c.h;
        EXPECT_EQ(p.x, c.x) << c.w << "x" << c.h;
        EXPECT_EQ(p.y, c.y) << c.w << "x" << c.h;
    }
    Strip tooWide(65, 1);
    EXPECT_EQ(page.Place(&tooWide.layers, &at), 1);
}

TEST_F(LayoutTest, FullPagesAreReported) {
    CTextFieldCharTextureBuffer small;
    const DWORD sizes[2] = {64, 64};
    ASSERT_EQ(small.Create(&g_Graphics, 2, sizes), S_OK);
    Strip whole(64, 64);
    DWORD page = 9;
    POINT at{};
    ASSERT_EQ(small.Alloc(&whole.layers, &page, &at), S_OK);
    EXPECT_EQ(page, 0u);
    ASSERT_EQ(small.Alloc(&whole.layers, &page, &at), S_OK);
    EXPECT_EQ(page, 1u);
    EXPECT_EQ(small.Alloc(&whole.layers, &page, &at), kGlyphPagesFull);
    EXPECT_EQ(small.Alloc(nullptr, &page, &at), E_INVALIDARG);
}

TEST_F(LayoutTest, FieldsRegisterOnceAndWithOneBuffer) {
    CTextField f;
    ASSERT_EQ(f.Create(&g_Graphics, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(pages.AddField(&f), S_OK);
    EXPECT_EQ(pages.AddField(&f), 1);
    CTextFieldCharTextureBuffer other;
    const DWORD size = 64;
    ASSERT_EQ(other.Create(&g_Graphics, 1, &size), S_OK);
    EXPECT_EQ(other.AddField(&f), E_FAIL);
    EXPECT_EQ(other.RemoveField(&f), E_INVALIDARG);
    EXPECT_EQ(pages.AddField(nullptr), E_INVALIDARG);
    ASSERT_EQ(pages.RemoveField(&f), S_OK);
    EXPECT_EQ(f.GetBuffer(), nullptr);
    EXPECT_EQ(pages.RemoveField(&f), S_OK);
}

TEST_F(LayoutTest, TextInOneFieldReplacesTheGlyphsOfBoth) {
    CTextField a, b;
    Make(&a, 200, 100);
    Make(&b, 200, 100);
    STextDesc d = Desc("AB");
    ASSERT_EQ(a.AddText(&d), S_OK);
    ASSERT_EQ(b.AddText(&d), S_OK);
    ASSERT_EQ(b.Draw(255), S_OK);
    EXPECT_FALSE(pages.IsDirty());
    const INT before = b.Chars()[0]->slot.pageX;
    STextDesc more = Desc("C");
    ASSERT_EQ(a.AddText(&more), S_OK);
    EXPECT_TRUE(pages.IsDirty());
    ASSERT_EQ(b.Draw(255), S_OK);  // b's draw rebuilds a's glyphs too
    EXPECT_FALSE(pages.IsDirty());
    EXPECT_GT(b.Chars()[0]->slot.pageX, before);
    // Packed in field order, then character order.
    EXPECT_LT(a.Chars()[0]->slot.pageX, a.Chars()[1]->slot.pageX);
    EXPECT_LT(a.Chars()[1]->slot.pageX, a.Chars()[2]->slot.pageX);
    EXPECT_GT(b.Chars()[0]->slot.pageX, a.Chars()[2]->slot.pageX);
}

TEST_F(LayoutTest, RendererRefusesPastItsCharactersAndBatches) {
    CTextFieldCharTextureBuffer two;
    const DWORD sizes[2] = {64, 64};
    ASSERT_EQ(two.Create(&g_Graphics, 2, sizes), S_OK);
    CVTexture* pageA = two.GetPageTexture(0);
    CVTexture* pageB = two.GetPageTexture(1);
    CTextCharaImage image;
    Strip strip(4, 4);
    SGlyphSlot slot{};
    slot.layers = strip.layers;

    CTextFieldCharRender render;
    ASSERT_EQ(render.Create(1024, 30), S_OK);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(render.DrawChar(0, 0, &image, &slot, pageA, 0, 0, 255), S_OK);
    EXPECT_EQ(render.DrawChar(0, 0, &image, &slot, pageA, 0, 0, 255), E_FAIL);
    EXPECT_EQ(render.GetVertexCount(), 1024u * 6);
    EXPECT_EQ(render.Batches().size(), 1u);

    render.Reset();
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(render.DrawChar(0, 0, &image, &slot, i % 2 ? pageB : pageA, 0, 0, 255), S_OK);
    EXPECT_EQ(render.DrawChar(0, 0, &image, &slot, pageA, 0, 0, 255), E_FAIL);
    EXPECT_EQ(render.Batches().size(), 30u);
    EXPECT_EQ(render.DrawChar(0, 0, nullptr, &slot, pageA, 0, 0, 255), E_INVALIDARG);
    EXPECT_EQ(render.Create(2048, 30), E_INVALIDARG);
}

TEST_F(LayoutTest, QuadCornersColoursAndTextureCoordinates) {
    CTextFieldCharTextureBuffer one;
    const DWORD size = 64;
    ASSERT_EQ(one.Create(&g_Graphics, 1, &size), S_OK);
    CTextCharaImage image;  // body colour 0, no shadow or outline layers
    Strip strip(8, 4);
    SGlyphSlot slot{};
    slot.layers = strip.layers;
    slot.layers.body.x = 2;
    slot.layers.body.y = 3;
    CTextFieldCharRender render;
    ASSERT_EQ(render.Create(4, 4), S_OK);
    ASSERT_EQ(render.DrawChar(10, 20, &image, &slot, one.GetPageTexture(0), 16, 32, 128), S_OK);
    ASSERT_EQ(render.GetVertexCount(), 6u);
    const STextVertex* v = render.Vertices();
    EXPECT_FLOAT_EQ(v[0].x, 11.5f);
    EXPECT_FLOAT_EQ(v[0].y, 22.5f);
    EXPECT_FLOAT_EQ(v[4].x, 19.5f);
    EXPECT_FLOAT_EQ(v[4].y, 26.5f);
    EXPECT_FLOAT_EQ(v[0].u, 16.0f / 64);
    EXPECT_FLOAT_EQ(v[4].v, 36.0f / 64);
    EXPECT_EQ(v[0].diffuse, 128u << 24);
}

TEST_F(LayoutTest, AFailedRebuildIsTriedAgain) {
    CTextFieldCharTextureBuffer tiny;
    const DWORD size = 16;
    ASSERT_EQ(tiny.Create(&g_Graphics, 1, &size), S_OK);
    CTextField f;
    ASSERT_EQ(f.Create(&g_Graphics, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(f.SetSize(200, 100), S_OK);
    ASSERT_EQ(tiny.AddField(&f), S_OK);
    STextDesc d = Desc("AW");  // 'W' is wider than the page
    ASSERT_EQ(f.AddText(&d), S_OK);
    EXPECT_EQ(tiny.Update(), kGlyphPagesFull);
    EXPECT_FALSE(tiny.IsBusy());
    EXPECT_TRUE(tiny.IsDirty());
    EXPECT_GT(f.Chars()[0]->slot.layers.stripWidth, 0);
    EXPECT_EQ(f.Chars()[1]->slot.layers.stripWidth, 0);  // not placed: empty slot, not drawn
    EXPECT_EQ(tiny.Update(), kGlyphPagesFull);             // tried again, not skipped as busy
    STextDesc fits = Desc("A");
    ASSERT_EQ(f.SetText(&fits), S_OK);
    EXPECT_EQ(tiny.Update(), S_OK);
    EXPECT_FALSE(tiny.IsDirty());
}

}  // namespace
