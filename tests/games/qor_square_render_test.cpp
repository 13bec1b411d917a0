// The textured quad: placement, the empty-source and hidden cases, the clip, the hit test, the
// texture binding and every blend mode drawn over a known background.
#include <gtest/gtest.h>

#include <functional>

#include "core/input.h"
#include "games/qor_square_render.h"
#include "games_test_support.h"
#include "graphics/vfs.h"

using gamestest::KitTest;

namespace {

constexpr DWORD kOtherFvf = D3DFVF_XYZ;

class QuadTest : public KitTest {
protected:
    // Puts the device into a state that any quad draw would change.
    void MarkDevice() {
        device_->SetFVF(kOtherFvf);
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    }
    bool DeviceUntouched() {
        DWORD fvf = 0, cull = 0;
        device_->GetFVF(&fvf);
        device_->GetRenderState(D3DRS_CULLMODE, &cull);
        return fvf == kOtherFvf && cull == static_cast<DWORD>(D3DCULL_CW);
    }
};

TEST_F(QuadTest, EmptySourceAndHiddenQuadsDrawNothing) {
    struct Case {
        const char* what;
        RECT src;
        int visible;
    };
    const Case cases[] = {
        {"zero width", {10, 0, 10, 32}, 1},
        {"zero height", {0, 5, 32, 5}, 1},
        {"inverted", {40, 0, 20, 32}, 1},
        {"hidden", {0, 0, 32, 32}, 0},
    };
    using Drawer = std::function<HRESULT(CQorTLSquareRender&)>;
    const Drawer drawers[] = {
        [](CQorTLSquareRender& q) { return q.Draw(); },
        [](CQorTLSquareRender& q) { return q.RenderEx(10, 10, 0.0f, 0, 0, 1.0f, 1.0f, 0.0f, 1); },
        [](CQorTLSquareRender& q) { return q.RenderAtPosition(); },
        [](CQorTLSquareRender& q) { return q.RenderAt(10, 10); },
    };
    for (const Case& c : cases)
        for (size_t d = 0; d < std::size(drawers); ++d) {
            CQorTLSquareRender quad;
            quad.SetTexture(picture_, 7);
            quad.SetSrcRect(&c.src);
            quad.SetVisible(c.visible);
            MarkDevice();
            EXPECT_EQ(drawers[d](quad), S_OK) << c.what << " drawer " << d;
            EXPECT_TRUE(DeviceUntouched()) << c.what << " drawer " << d;
        }
    // The same quad with a real source does draw.
    CQorTLSquareRender quad;
    quad.SetTexture(picture_, 0);
    MarkDevice();
    EXPECT_EQ(quad.Draw(), S_OK);
    EXPECT_FALSE(DeviceUntouched());
}

TEST_F(QuadTest, PivotCornerRotationAndTexCoords) {
    CQorTLSquareRender quad;
    EXPECT_EQ(quad.Vertices()[0].diffuse, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(quad.Vertices()[1].u, 0.001f);
    quad.SetTexture(picture_, 0);
    quad.SetSrcRectInts(0, 0, 40, 30);
    const SFloatRect src = quad.GetSrcRect();
    // Corner placement: (100, 100) is the top-left corner, the pivot lands at (110, 120).
    quad.SetPosition(100, 100);
    quad.SetOrigin(10, 20);
    quad.SetPositionIsPivot(0);
    ASSERT_EQ(quad.Draw(), S_OK);
    const CTransformVertex* v = quad.Vertices();
    EXPECT_FLOAT_EQ(v[1].x, 99.5f);
    EXPECT_FLOAT_EQ(v[1].y, 99.5f);
    EXPECT_FLOAT_EQ(v[2].x, 139.5f);
    EXPECT_FLOAT_EQ(v[2].y, 129.5f);
    EXPECT_FLOAT_EQ(v[0].v, 30.0f / 64.0f - 0.001f);
    EXPECT_FLOAT_EQ(v[3].u, 40.0f / 64.0f);
    EXPECT_FLOAT_EQ(v[3].v, 0.0f);

    // A quarter turn about the pivot, twice as wide: the top-left corner (-21, -20.5) goes to
    // (20.5, -21) from (110, 120).
    quad.SetRotationDeg(90.0f);
    quad.SetScaleX(2.0f);
    ASSERT_EQ(quad.Draw(), S_OK);
    EXPECT_NEAR(v[1].x, 130.5f, 1e-4);
    EXPECT_NEAR(v[1].y, 99.0f, 1e-4);

    // Drawn at a position: unscaled, unrotated, exact texture edges.
    ASSERT_EQ(quad.RenderAt(5, 6), S_OK);
    EXPECT_FLOAT_EQ(v[0].x, 5.0f);
    EXPECT_FLOAT_EQ(v[0].y, 36.0f);
    EXPECT_FLOAT_EQ(v[3].x, 45.0f);
    EXPECT_FLOAT_EQ(v[0].v, 30.0f / 64.0f);

    // The six-vertex list stretches the source to the given size, without the inset.
    CTransformVertex list[6];
    BuildTLQuadList(list, 6, 0.0f, 0.0f, 0.0f, 100, 50, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, src, 64.0f,
                    64.0f);
    EXPECT_FLOAT_EQ(list[4].x, 99.5f);
    EXPECT_FLOAT_EQ(list[5].y, 49.5f);
    EXPECT_FLOAT_EQ(list[5].v, 30.0f / 64.0f);
    EXPECT_FLOAT_EQ(list[3].x, list[1].x);

    // Colour setters reach every vertex; red is byte 2.
    quad.SetColor(0x80102030u);
    quad.SetRed(0xAB);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(quad.Vertices()[i].diffuse, 0x80AB2030u);
}

TEST(QuadClip, ClipCases) {
    struct Case {
        const char* what;
        SFloatRect src, dst;
        bool useClip;
        SFloatRect clip;
        BOOL visible;
        SFloatRect srcAfter, dstAfter;
    };
    const Case cases[] = {
        {"screen default, left overhang",
         {0, 0, 100, 40},
         {-50, 10, 0, 0},
         false,
         {},
         TRUE,
         {50, 0, 100, 40},
         {0, 10, 50, 50}},
        {"right and bottom overhang",
         {0, 0, 100, 40},
         {750, 580, 0, 0},
         false,
         {},
         TRUE,
         {0, 0, 50, 20},
         {750, 580, 800, 600}},
        {"wholly outside",
         {0, 0, 100, 40},
         {800, 0, 0, 0},
         false,
         {},
         FALSE,
         {0, 0, 100, 40},
         {800, 0, 900, 40}},
        {"own clip, top cut",
         {0, 0, 16, 16},
         {0, -4, 0, 0},
         true,
         {0, 0, 32, 32},
         TRUE,
         {0, 4, 16, 16},
         {0, 0, 16, 12}},
        {"empty source",
         {5, 0, 5, 16},
         {0, 0, 0, 0},
         true,
         {0, 0, 32, 32},
         FALSE,
         {5, 0, 5, 16},
         {0, 0, 0, 16}},
    };
    for (const Case& c : cases) {
        SFloatRect src = c.src, dst = c.dst;
        EXPECT_EQ(ClipQuadToScreen(&src, &dst, c.useClip ? &c.clip : nullptr), c.visible) << c.what;
        EXPECT_FLOAT_EQ(src.left, c.srcAfter.left) << c.what;
        EXPECT_FLOAT_EQ(src.top, c.srcAfter.top) << c.what;
        EXPECT_FLOAT_EQ(src.right, c.srcAfter.right) << c.what;
        EXPECT_FLOAT_EQ(src.bottom, c.srcAfter.bottom) << c.what;
        EXPECT_FLOAT_EQ(dst.left, c.dstAfter.left) << c.what;
        EXPECT_FLOAT_EQ(dst.top, c.dstAfter.top) << c.what;
        EXPECT_FLOAT_EQ(dst.right, c.dstAfter.right) << c.what;
        EXPECT_FLOAT_EQ(dst.bottom, c.dstAfter.bottom) << c.what;
    }
}

TEST(QuadHitTest, CursorBoxTouchesTheScreenBox) {
    CQorTLSquareRender quad;
    quad.SetSrcRectInts(0, 0, 40, 30);
    quad.SetPosition(100, 100);
    quad.SetPositionIsPivot(0);
    // Screen box: left (int)99.5 = 99, top 99, width 40, height 30.
    struct Case {
        LONG x, y;
        BOOL hit;
    };
    const Case cases[] = {
        {94, 110, TRUE},   // 5 pixels left of the box
        {93, 110, FALSE},  // 6 pixels left
        {139, 110, TRUE},  // on the right edge
        {140, 110, FALSE}, {110, 94, TRUE}, {110, 93, FALSE}, {110, 129, TRUE}, {110, 130, FALSE},
    };
    // The pointer is in client pixels: the same screen points through the window's 1:1 mapping,
    // a full screen letterboxed below a bar of 96, and a client twice the screen's size.
    const ScreenMapping saved = g_ScreenMapping;
    const ScreenMapping mappings[] = {
        {0, 0, 1024, 576, 1.0, 1.0},
        {0, 96, 1024, 576, 1.0, 1.0},
        {40, 30, 2048, 1152, 2.0, 2.0},
    };
    for (const ScreenMapping& map : mappings) {
        g_ScreenMapping = map;
        for (const Case& c : cases) {
            const LONG x = map.x + static_cast<LONG>(c.x * map.scaleX);
            const LONG y = map.y + static_cast<LONG>(c.y * map.scaleY);
            g_Input.SetMousePosition(static_cast<DWORD>(y) << 16 | static_cast<DWORD>(x));
            EXPECT_EQ(quad.HitTest(), c.hit) << c.x << "," << c.y << " mapped at " << map.x << ","
                                             << map.y << " x" << map.scaleX;
        }
    }
    g_ScreenMapping = saved;
    // The hit test places from the fields but leaves the drawn vertices alone.
    EXPECT_FLOAT_EQ(quad.Vertices()[2].x, 0.0f);
    g_Input.SetMousePosition(0);
}

TEST_F(QuadTest, TextureBindingCellsAndTheStateAfterADraw) {
    CQorTLSquareRender quad;
    quad.SetTexture(picture_, 0);
    EXPECT_FLOAT_EQ(quad.GetTexWidth(), 64.0f);
    quad.SetSrcRectInts(8, 8, 24, 40);
    EXPECT_EQ(quad.GetSrcWidth(), 16);
    EXPECT_EQ(quad.GetSrcHeight(), 32);
    quad.SetTexture(nullptr, 0);
    EXPECT_EQ(quad.GetTexture(), nullptr);
    EXPECT_FLOAT_EQ(quad.GetTexWidth(), 64.0f);
    EXPECT_EQ(quad.GetSrcWidth(), 64);
    EXPECT_FLOAT_EQ(quad.GetSrcRect().left, 0.0f);

    static const RECT kCells[3] = {{0, 0, 32, 32}, {32, 0, 64, 32}, {0, 32, 64, 64}};
    CAssortWindow cell;
    cell.SetTexture(picture_, 0);
    cell.SetCellTable(kCells);
    cell.SetCell(2);
    EXPECT_EQ(cell.GetCell(), 2u);
    EXPECT_FLOAT_EQ(cell.GetSrcRect().top, 32.0f);
    EXPECT_EQ(cell.GetSrcWidth(), 64);

    // A draw leaves stage 0 unbound.
    EXPECT_EQ(cell.Draw(), S_OK);
    IDirect3DBaseTexture9* bound = reinterpret_cast<IDirect3DBaseTexture9*>(1);
    device_->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
}

TEST_F(QuadTest, BlendModesRotatedAndScaledOverABackground) {
    Background();
    // Mode 5 paints the texture factor shaped by the picture's alpha.
    device_->SetRenderState(D3DRS_TEXTUREFACTOR, 0xC0FF8000u);
    for (int mode = 0; mode <= 5; ++mode) {
        CQorTLSquareRender quad;
        quad.SetTexture(picture_, 0);
        quad.SetBlend(mode);
        quad.SetOrigin(32, 32);
        quad.SetPosition(48 + (mode % 3) * 80, 56 + (mode / 3) * 100);
        quad.SetRotationDeg(20.0f * static_cast<float>(mode) - 30.0f);
        quad.SetScaleX(mode % 2 == 0 ? 1.0f : 0.75f);
        quad.SetScaleY(mode % 2 == 0 ? 0.75f : 1.0f);
        quad.SetColor(0xFFFFFFFFu);
        ASSERT_EQ(quad.Draw(), S_OK) << mode;
    }
    // A stretched, tinted quad through the one-call drawer along the bottom.
    const RECT src{0, 32, 64, 64};
    ASSERT_EQ(
        DrawTLQuadColor(device_, nullptr, 8, 220, 240, 28, picture_->GetD3DTexture(), &src, nullptr,
                        0, 0, 1.0f, 1.0f, 0.0f, 0xFFFFFF80u, SetRenderState2D, nullptr),
        S_OK);
    const std::string diff = gamestest::CompareWithReference("quad_blend_modes", Target());
    EXPECT_EQ(diff, "");
}

TEST_F(QuadTest, DrawTLQuadSetsTheViewport) {
    const RECT viewport{16, 8, 144, 72};
    ASSERT_EQ(DrawTLQuadColor(device_, &viewport, 0, 0, 32, 32, picture_->GetD3DTexture(), nullptr,
                              nullptr, 0, 0, 1.0f, 1.0f, 0.0f, 0xFFFFFFFFu, nullptr, nullptr),
              S_OK);
    D3DVIEWPORT9 vp{};
    device_->GetViewport(&vp);
    EXPECT_EQ(vp.X, 16u);
    EXPECT_EQ(vp.Y, 8u);
    EXPECT_EQ(vp.Width, 128u);
    EXPECT_EQ(vp.Height, 64u);
    EXPECT_FLOAT_EQ(vp.MaxZ, 1.0f);
}

}  // namespace
