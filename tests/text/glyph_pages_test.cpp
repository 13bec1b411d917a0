// Glyph pages: shelf packing at its edges, full pages, the buffer's registrations and its rebuild
// of every registered field, the renderer's character and batch limits, and a failed rebuild that
// is tried again, and the glyphs of a run merged into one quad.
#include <gtest/gtest.h>

#include <vector>

#include "graphics/texture.h"
#include "layout_fixture.h"
#include "text/text_field_char_render.h"

namespace {

using texttest::LayoutTest;

// Layers of one plane of w x h.
struct Strip {
    // Describes the whole plane as the body layer, with no shadow or outline, so one glyph made
    // from it draws as one quad.
    Strip(UINT w, UINT h) {
        plane.Create(w, h, 4, false);
        layers.stripWidth = static_cast<INT>(w);
        layers.stripHeight = static_cast<INT>(h);
        // This points into the object itself: a copied Strip would still refer to the plane of the
        // first, and a slot that copies `layers` needs the Strip to stay alive.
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
    // On the 64 x 64 page this leaves 24 pixels to its right and puts the bottom of the first
    // shelf at 10.
    Strip first(40, 10);
    POINT at{-1, -1};
    ASSERT_EQ(page.Place(&first.layers, &at), S_OK);
    EXPECT_EQ(at.x, 0);
    EXPECT_EQ(at.y, 0);
    // Fits only measures, so each case meets the page as the first strip left it: 40 + 24 = 64
    // stays on the shelf, 40 + 25 = 65 moves to (0, 10). The position is written even when the
    // answer is no, so the refused cases have expected coordinates too.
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
    // 1 is S_FALSE, which SUCCEEDED() counts as success. A caller has to compare with S_OK to know
    // that the glyph was placed.
    EXPECT_EQ(page.Place(&tooWide.layers, &at), 1);
}

TEST_F(LayoutTest, FullPagesAreReported) {
    CTextFieldCharTextureBuffer small;
    const DWORD sizes[2] = {64, 64};
    ASSERT_EQ(small.Create(&g_Graphics, 2, sizes), S_OK);
    // One strip covers a whole page, so each Alloc uses up one: the first takes page 0, the second
    // moves on to page 1, and the third finds no page left.
    Strip whole(64, 64);
    // Starts at a number that is no page, so that the 0 expected below must have been written by
    // Alloc.
    DWORD page = 9;
    POINT at{};
    ASSERT_EQ(small.Alloc(&whole.layers, &page, &at), S_OK);
    EXPECT_EQ(page, 0u);
    ASSERT_EQ(small.Alloc(&whole.layers, &page, &at), S_OK);
    EXPECT_EQ(page, 1u);
    EXPECT_EQ(small.Alloc(&whole.layers, &page, &at), E_NO_MORE_ITEMS);
    EXPECT_EQ(small.Alloc(nullptr, &page, &at), E_INVALIDARG);
}

TEST_F(LayoutTest, FieldsRegisterOnceAndWithOneBuffer) {
    CTextField f;
    ASSERT_EQ(f.Create(&g_Graphics, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(pages.AddField(&f), S_OK);
    // Adding a field again to the buffer that holds it is harmless and answers 1, not an error.
    EXPECT_EQ(pages.AddField(&f), 1);
    CTextFieldCharTextureBuffer other;
    const DWORD size = 64;
    ASSERT_EQ(other.Create(&g_Graphics, 1, &size), S_OK);
    // A field belongs to one buffer at a time. While `pages` holds it, another buffer may neither
    // take it nor remove it, and both refusals leave the registration with `pages` as it was.
    EXPECT_EQ(other.AddField(&f), E_FAIL);
    EXPECT_EQ(other.RemoveField(&f), E_INVALIDARG);
    EXPECT_EQ(pages.AddField(nullptr), E_INVALIDARG);
    ASSERT_EQ(pages.RemoveField(&f), S_OK);
    EXPECT_EQ(f.GetBuffer(), nullptr);
    // The field has no buffer now, and removing it again succeeds. The E_INVALIDARG above is for a
    // field held by a different buffer.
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
    // Saved as a number, because the rebuild writes new positions into the same slot.
    const INT before = b.Chars()[0]->slot.pageX;
    STextDesc more = Desc("C");
    ASSERT_EQ(a.AddText(&more), S_OK);
    EXPECT_TRUE(pages.IsDirty());
    ASSERT_EQ(b.Draw(255), S_OK);  // b's draw rebuilds a's glyphs too
    EXPECT_FALSE(pages.IsDirty());
    // b's glyph came after a's "AB" and now comes after "ABC", so it moves right although b's own
    // text did not change.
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
    // The slot holds only a body layer and its run is 0, so every DrawChar below adds one quad of
    // six vertices.
    slot.layers = strip.layers;

    CTextFieldCharRender render;
    ASSERT_EQ(render.Create(1024, 30), S_OK);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(render.DrawChar(0, 0, &image, &slot, pageA, 0, 0, 255), S_OK);
    EXPECT_EQ(render.DrawChar(0, 0, &image, &slot, pageA, 0, 0, 255), E_FAIL);
    // All 1024 glyphs have the same place, page and alpha, yet none were merged: glyphs of run 0
    // do not share quads.
    EXPECT_EQ(render.GetVertexCount(), 1024u * 6);
    // Consecutive quads from the same texture go into one batch.
    EXPECT_EQ(render.Batches().size(), 1u);

    render.Reset();
    // Changing the texture on every call starts a batch each time, so 30 characters use up all 30
    // batches while the room for characters is hardly touched. The last one used pageB, so the
    // next call with pageA would need a 31st.
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(render.DrawChar(0, 0, &image, &slot, i % 2 ? pageB : pageA, 0, 0, 255), S_OK);
    EXPECT_EQ(render.DrawChar(0, 0, &image, &slot, pageA, 0, 0, 255), E_FAIL);
    EXPECT_EQ(render.Batches().size(), 30u);
    EXPECT_EQ(render.DrawChar(0, 0, nullptr, &slot, pageA, 0, 0, 255), E_INVALIDARG);
    // The capacity has an upper limit of its own: 1024 characters were accepted above, 2048 are
    // not.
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
    // The layer's offset moves the quad on the screen but not its place on the page.
    slot.layers.body.x = 2;
    slot.layers.body.y = 3;
    CTextFieldCharRender render;
    ASSERT_EQ(render.Create(4, 4), S_OK);
    ASSERT_EQ(render.DrawChar(10, 20, &image, &slot, one.GetPageTexture(0), 16, 32, 128), S_OK);
    ASSERT_EQ(render.GetVertexCount(), 6u);
    const STextVertex* v = render.Vertices();
    // Left is 10 + 2 - 0.5 = 11.5 and top is 20 + 3 - 0.5 = 22.5. The 8 x 4 strip then puts the
    // opposite corner, vertex 4, at 19.5 and 26.5.
    EXPECT_FLOAT_EQ(v[0].x, 11.5f);
    EXPECT_FLOAT_EQ(v[0].y, 22.5f);
    EXPECT_FLOAT_EQ(v[4].x, 19.5f);
    EXPECT_FLOAT_EQ(v[4].y, 26.5f);
    // Texture coordinates are page pixels over the page size, without the half pixel: u starts at
    // 16, and v ends at 32 + 4 = 36.
    EXPECT_FLOAT_EQ(v[0].u, 16.0f / 64);
    EXPECT_FLOAT_EQ(v[4].v, 36.0f / 64);
    // The body colour is 0, so only the alpha is left, in the top byte.
    EXPECT_EQ(v[0].diffuse, 128u << 24);
}

// Glyphs of one run drawn side by side share one quad: the rectangle around them, its texels at
// the same screen-to-page shift. Whatever breaks the run starts a quad of its own.
TEST_F(LayoutTest, RunGlyphsMergeIntoOneQuadUntilTheRunBreaks) {
    CTextFieldCharTextureBuffer two;
    const DWORD sizes[2] = {64, 64};
    ASSERT_EQ(two.Create(&g_Graphics, 2, sizes), S_OK);
    // Hides the fixture's glyph buffer of the same name for the rest of this test.
    CVTexture* pages[2] = {two.GetPageTexture(0), two.GetPageTexture(1)};
    CTextCharaImage image;
    Strip strip(4, 4);
    struct Glyph {
        // Screen position minus page position is the shift that has to stay equal within a quad.
        // Both glyphs of the second case have 10 - 20 = 4 - 14 = -10 across and 10 - 30 = 8 - 28 =
        // -20 down, so they merge. In the "another shift" case 0 - 0 and 6 - 7 differ, so they do
        // not.
        INT x, y, pageX, pageY;
        DWORD run;
        int page;
        WORD alpha;
        bool outlined;  // a layer besides the body: drawn as quads of its own
    };
    struct Quad {
        INT left, top, right, bottom, u, v;
    };
    const struct {
        const char* name;
        std::vector<Glyph> glyphs;
        // Every glyph is 4 x 4. In the first case they start at x = 0, 6 and 12 and y = 0, 0 and
        // 1, so the shared quad ends at 12 + 4 = 16 and 1 + 4 = 5. In the last case the glyph
        // after the outlined one has the run, page and shift of the first, but still gets its own
        // quad.
        std::vector<Quad> quads;
    } cases[] = {
        {"one run with gaps and a lower glyph",
         {{0, 0, 0, 0, 1, 0, 255, false},
          {6, 0, 6, 0, 1, 0, 255, false},
          {12, 1, 12, 1, 1, 0, 255, false}},
         {{0, 0, 16, 5, 0, 0}}},
        {"a glyph above the run's top and left of its start",
         {{10, 10, 20, 30, 1, 0, 255, false}, {4, 8, 14, 28, 1, 0, 255, false}},
         {{4, 8, 14, 14, 14, 28}}},
        {"another run",
         {{0, 0, 0, 0, 1, 0, 255, false}, {6, 0, 6, 0, 2, 0, 255, false}},
         {{0, 0, 4, 4, 0, 0}, {6, 0, 10, 4, 6, 0}}},
        {"another shift in the strip",
         {{0, 0, 0, 0, 1, 0, 255, false}, {6, 0, 7, 0, 1, 0, 255, false}},
         {{0, 0, 4, 4, 0, 0}, {6, 0, 10, 4, 7, 0}}},
        {"another alpha",
         {{0, 0, 0, 0, 1, 0, 255, false}, {6, 0, 6, 0, 1, 0, 128, false}},
         {{0, 0, 4, 4, 0, 0}, {6, 0, 10, 4, 6, 0}}},
        {"another page",
         {{0, 0, 0, 0, 1, 0, 255, false}, {6, 0, 6, 0, 1, 1, 255, false}},
         {{0, 0, 4, 4, 0, 0}, {6, 0, 10, 4, 6, 0}}},
        {"an outlined glyph between",
         {{0, 0, 0, 0, 1, 0, 255, false},
          {6, 0, 6, 0, 1, 0, 255, true},
          {12, 0, 12, 0, 1, 0, 255, false}},
         {{0, 0, 4, 4, 0, 0}, {6, 0, 10, 4, 6, 0}, {6, 0, 10, 4, 6, 0}, {12, 0, 16, 4, 12, 0}}},
    };
    for (const auto& c : cases) {
        // A new renderer for each case, so that no open run or batch carries over from the case
        // before.
        CTextFieldCharRender render;
        ASSERT_EQ(render.Create(16, 4), S_OK);
        for (const Glyph& g : c.glyphs) {
            SGlyphSlot slot{};
            slot.layers = strip.layers;
            // The outline uses the same rectangle as the body, which is why the expected quads
            // list {6, 0, 10, 4, 6, 0} twice.
            if (g.outlined) slot.layers.outline = strip.layers.body;
            slot.run = g.run;
            ASSERT_EQ(
                render.DrawChar(g.x, g.y, &image, &slot, pages[g.page], g.pageX, g.pageY, g.alpha),
                S_OK);
        }
        // Has to stop the test on a mismatch, since the loop below reads six vertices for each
        // expected quad.
        ASSERT_EQ(render.GetVertexCount(), c.quads.size() * 6) << c.name;
        const STextVertex* v = render.Vertices();
        for (size_t i = 0; i < c.quads.size(); ++i) {
            const Quad& q = c.quads[i];
            const STextVertex* corner = v + i * 6;  // top left, then bottom right at 4
            // Exact comparison works here: small halves and sixty-fourths have exact float values.
            EXPECT_EQ(corner[0].x, static_cast<float>(q.left) - 0.5f) << c.name << " quad " << i;
            EXPECT_EQ(corner[0].y, static_cast<float>(q.top) - 0.5f) << c.name << " quad " << i;
            EXPECT_EQ(corner[4].x, static_cast<float>(q.right) - 0.5f) << c.name << " quad " << i;
            EXPECT_EQ(corner[4].y, static_cast<float>(q.bottom) - 0.5f) << c.name << " quad " << i;
            EXPECT_EQ(corner[0].u, static_cast<float>(q.u) / 64.0f) << c.name << " quad " << i;
            EXPECT_EQ(corner[0].v, static_cast<float>(q.v) / 64.0f) << c.name << " quad " << i;
            // The texels span as much as the quad does on the screen. In the second case u ends at
            // 14 + 14 - 4 = 24 and v at 28 + 14 - 8 = 34, each over 64.
            EXPECT_EQ(corner[4].u, static_cast<float>(q.u + q.right - q.left) / 64.0f)
                << c.name << " quad " << i;
            EXPECT_EQ(corner[4].v, static_cast<float>(q.v + q.bottom - q.top) / 64.0f)
                << c.name << " quad " << i;
            // Of the other corners, vertex 1 lies on the right edge, 2 on the bottom edge and 5 on
            // the left edge.
            EXPECT_EQ(corner[1].x, corner[4].x) << c.name << " quad " << i;
            EXPECT_EQ(corner[2].v, corner[4].v) << c.name << " quad " << i;
            EXPECT_EQ(corner[5].u, corner[0].u) << c.name << " quad " << i;
        }
    }
}

// A run left open by Reset is not written over the next frame's quads.
TEST_F(LayoutTest, ResetDropsTheOpenRun) {
    CTextFieldCharTextureBuffer one;
    const DWORD size = 64;
    ASSERT_EQ(one.Create(&g_Graphics, 1, &size), S_OK);
    CTextCharaImage image;
    Strip strip(4, 4);
    SGlyphSlot slot{};
    slot.layers = strip.layers;
    slot.run = 1;
    CTextFieldCharRender render;
    ASSERT_EQ(render.Create(16, 4), S_OK);
    ASSERT_EQ(render.DrawChar(0, 0, &image, &slot, one.GetPageTexture(0), 0, 0, 255), S_OK);
    // Continues the run with the same shift, so the quad is still open when Reset comes.
    ASSERT_EQ(render.DrawChar(6, 0, &image, &slot, one.GetPageTexture(0), 6, 0, 255), S_OK);
    render.Reset();
    slot.run = 0;
    ASSERT_EQ(render.DrawChar(20, 30, &image, &slot, one.GetPageTexture(0), 8, 8, 255), S_OK);
    const STextVertex* v = render.Vertices();
    // The new glyph alone covers 20 to 24, less the half pixel. Had the old run been written out
    // over it, vertex 0 would be back at -0.5.
    EXPECT_EQ(v[0].x, 19.5f);
    EXPECT_EQ(v[4].x, 23.5f);
}

TEST_F(LayoutTest, AFailedRebuildIsTriedAgain) {
    CTextFieldCharTextureBuffer tiny;
    const DWORD size = 16;
    ASSERT_EQ(tiny.Create(&g_Graphics, 1, &size), S_OK);
    CTextField f;
    ASSERT_EQ(f.Create(&g_Graphics, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(f.SetSize(200, 100), S_OK);
    // Registered with `tiny` and not with the fixture's buffer, as a field can have only one.
    ASSERT_EQ(tiny.AddField(&f), S_OK);
    STextDesc d = Desc("AW");  // 'W' is wider than the page
    ASSERT_EQ(f.AddText(&d), S_OK);
    EXPECT_EQ(tiny.Update(), E_NO_MORE_ITEMS);
    // The busy mark has to be cleared on the failing path too, or later updates would be skipped.
    // The dirty mark has to stay, so that the next Update tries again.
    EXPECT_FALSE(tiny.IsBusy());
    EXPECT_TRUE(tiny.IsDirty());
    // Characters placed before the failure keep their slots: 'A' can be drawn although 'W' found
    // no room.
    EXPECT_GT(f.Chars()[0]->slot.layers.stripWidth, 0);
    EXPECT_EQ(f.Chars()[1]->slot.layers.stripWidth, 0);  // not placed: empty slot, not drawn
    EXPECT_EQ(tiny.Update(), E_NO_MORE_ITEMS);           // tried again, not skipped as busy
    STextDesc fits = Desc("A");
    // SetText replaces the text, so the 'W' is gone and the same page is now large enough.
    ASSERT_EQ(f.SetText(&fits), S_OK);
    EXPECT_EQ(tiny.Update(), S_OK);
    EXPECT_FALSE(tiny.IsDirty());
}

}  // namespace
