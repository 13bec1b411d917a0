// The skin window renderer: layers built from a window's records, placed on the window's
// rectangle, and faded by the window's alpha and the player's window opacity.
#include <gtest/gtest.h>

#include <vector>

#include "../graphics/graphics_test_support.h"
#include "data/game_system_inf.h"
#include "text/skin_image_list.h"
#include "text/wait_icon.h"
#include "text/window_render.h"

namespace {

using AdvWindow::CWindowRender;
using AdvWindow::CWindowRender_FixedLayer;
using AdvWindow::CWindowRender_VariableLayer;

class WindowRenderTest : public gfxtest::GraphicsTest {
protected:
    void SetUp() override {
        gfxtest::GraphicsTest::SetUp();
        const UINT sizes[2] = {64, 64};
        ASSERT_EQ(textures_.Create(&g_Graphics, 2, sizes), S_OK);
        savedOpacity_ = GetGameSystemInf()->GetWindowOpacity();
    }
    void TearDown() override {
        GetGameSystemInf()->SetWindowOpacity(savedOpacity_);
        textures_.Release();
        gfxtest::GraphicsTest::TearDown();
    }
    // A frame of 8-pixel borders over the whole window (Base) and a 16 x 16 picture anchored
    // 20 pixels left of the window's right edge (Frame).
    static void AddLayers(AdvWindow::CWindowSkinInfo* w, DWORD frameImage) {
        SkinVariableLayerDef v{};
        v.type = kSkinLayerVariable;
        v.left = {kAnchorBegin, 0};
        v.top = {kAnchorBegin, 0};
        v.right = {kAnchorEnd, 0};
        v.bottom = {kAnchorEnd, 0};
        v.minSize = {-1, -1};
        v.maxSize = {-1, -1};
        v.opacity = kSkinOpacityBase;
        v.image = frameImage;
        v.frameLeft = v.frameRight = v.frameTop = v.frameBottom = 8;
        v.frameHCenter = v.frameVCenter = 16;
        w->AddLayer(&v);
        SkinFixedLayerDef f{};
        f.type = kSkinLayerFixed;
        f.left = {kAnchorEnd, -20};
        f.top = {kAnchorCenter, 0};
        f.opacity = kSkinOpacityFrame;
        f.image = 1;
        f.size = {16, 16};
        w->AddLayer(&f);
    }

    AdvWindow::CSkinVTextureList textures_;
    WORD savedOpacity_ = 255;
};

BYTE FrameAlpha(const CWindowRender& r) {
    auto* v = static_cast<CWindowRender_VariableLayer*>(r.GetLayers()[0].get());
    return static_cast<BYTE>(v->GetFrame().GetVertices()[0].diffuse >> 24);
}

TEST_F(WindowRenderTest, AlphasOfBaseAndFrameLayers) {
    AdvWindow::CWindowSkinInfo window;
    AddLayers(&window, 0);
    CWindowRender r;
    ASSERT_EQ(r.Build(&window, &textures_), S_OK);
    ASSERT_EQ(r.GetLayers().size(), 2u);
    const POINT at{100, 50};
    const SIZE size{200, 80};
    r.SetPosition(&at);
    r.SetSize(&size);
    struct Case {
        WORD opacity;
        DWORD alpha;
        BYTE base, frame;
    } cases[] = {{128, 256, 128, 255}, {128, 0, 0, 0}, {255, 128, 127, 127}, {0, 256, 0, 255}};
    for (const Case& c : cases) {
        GetGameSystemInf()->SetWindowOpacity(c.opacity);
        r.SetAlpha(c.alpha);
        ASSERT_EQ(r.Update(), S_OK);
        EXPECT_EQ(FrameAlpha(r), c.base) << c.opacity << " " << c.alpha;
        auto* f = static_cast<CWindowRender_FixedLayer*>(r.GetLayers()[1].get());
        EXPECT_EQ(f->GetAlpha(), c.frame) << c.opacity << " " << c.alpha;
        EXPECT_EQ(f->GetPosition().x, 280);
        EXPECT_EQ(f->GetPosition().y, 90);
    }
    // Only the opacity setting changes: the next update re-places the layers.
    GetGameSystemInf()->SetWindowOpacity(64);
    ASSERT_EQ(r.Update(), S_OK);
    EXPECT_EQ(FrameAlpha(r), 64);

    r.SetAlpha(300);
    EXPECT_EQ(r.GetAlpha(), 256u);
}

TEST_F(WindowRenderTest, NarrowLayerTakesTheFrameMinimum) {
    AdvWindow::CWindowSkinInfo window;
    AddLayers(&window, 0);
    CWindowRender r;
    ASSERT_EQ(r.Build(&window, &textures_), S_OK);
    const POINT at{0, 0};
    const SIZE empty{0, 0};
    r.SetPosition(&at);
    r.SetSize(&empty);
    ASSERT_EQ(r.Update(), S_OK);
    auto* v = static_cast<CWindowRender_VariableLayer*>(r.GetLayers()[0].get());
    EXPECT_EQ(v->GetFrame().GetSize().width, 32);
    EXPECT_EQ(v->GetFrame().GetSize().height, 32);
    const SIZE negative{-1, 5};
    EXPECT_EQ(r.SetSize(&negative), E_INVALIDARG);
}

TEST_F(WindowRenderTest, BuildFailuresLeaveNoLayers) {
    AdvWindow::CWindowSkinInfo empty;
    CWindowRender r;
    ASSERT_EQ(r.Build(&empty, &textures_), S_OK);
    EXPECT_TRUE(r.GetLayers().empty());
    EXPECT_EQ(r.Draw(&g_Graphics, nullptr), S_OK);

    AdvWindow::CWindowSkinInfo beyond;
    AddLayers(&beyond, 2);  // the frame names a third texture of a list of two
    EXPECT_EQ(r.Build(&beyond, &textures_), static_cast<HRESULT>(0x80070103u));
    EXPECT_TRUE(r.GetLayers().empty());
    EXPECT_EQ(r.Build(&beyond, nullptr), E_INVALIDARG);
    EXPECT_EQ(r.Draw(nullptr, nullptr), E_INVALIDARG);
}

TEST_F(WindowRenderTest, WaitIconAnimation) {
    CTWork_WaitIcon icon;
    SkinWaitIconDef r{};
    r.image = 1;
    r.source = {0, 32};
    r.cellSize = {16, 16};
    r.nextCell = {16, 0};
    r.frameCount = 5;
    r.interval = 500;
    ASSERT_EQ(icon.SetImage(&r, &textures_), S_OK);
    std::vector<DWORD> frames;
    for (int step = 0; step < 12; ++step) {
        icon.Advance(true, 100);
        frames.push_back(icon.GetFrame());
    }
    EXPECT_EQ(frames, (std::vector<DWORD>{0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2}));
    const RECT src = icon.GetSourceRect();
    EXPECT_EQ(src.left, 32);
    EXPECT_EQ(src.top, 32);
    EXPECT_EQ(src.right, 48);

    for (int step = 0; step < 10; ++step) icon.Advance(false, 100);
    EXPECT_EQ(icon.GetFrame(), 2u) << "hidden: no advance";
    ASSERT_EQ(icon.SetImage(&r, &textures_), S_OK);
    EXPECT_EQ(icon.GetFrame(), 2u) << "the same record keeps animating";
    r.source.y = 48;
    ASSERT_EQ(icon.SetImage(&r, &textures_), S_OK);
    EXPECT_EQ(icon.GetFrame(), 0u) << "another picture restarts";

    r.frameCount = 1;
    ASSERT_EQ(icon.SetImage(&r, &textures_), S_OK);
    for (int step = 0; step < 20; ++step) icon.Advance(true, 100);
    EXPECT_EQ(icon.GetFrame(), 0u);
    r.image = 2;
    EXPECT_EQ(icon.SetImage(&r, &textures_), static_cast<HRESULT>(0x80070103u));
    EXPECT_EQ(icon.SetImage(nullptr, &textures_), E_INVALIDARG);
}

}  // namespace
