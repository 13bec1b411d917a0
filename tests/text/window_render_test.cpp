// The skin window renderer: layers built from a window's records, placed on the window's
// rectangle, and faded by the window's alpha and the player's window opacity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../graphics/graphics_test_support.h"
#include "data/game_system_inf.h"
#include "graphics/texture.h"
#include "support/report_recorder.h"
#include "text/skin_image_list.h"
#include "text/text_test_support.h"
#include "text/wait_icon.h"
#include "text/window_render.h"

namespace {

using AdvWindow::CWindowRender;
using AdvWindow::CWindowRender_FixedLayer;
using AdvWindow::CWindowRender_VariableLayer;

// Gives each test a device and a list of two textures, so image 0 and 1 resolve and 2 is the first
// index past the end. The window opacity belongs to the shared system settings, so it is saved
// here and put back for the tests that follow.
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
        // Borders and centre add up to a cell of 8 + 16 + 8 = 32 pixels each way. The frame record
        // goes in first and the picture second; the tests reach the built layers by these indices.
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
        // The anchors place the picture's top left corner: for a window at 100,50 of 200 x 80 that
        // is x = 100 + 200 - 20 = 280 and y = 50 + 80 / 2 = 90, with no shift by half the
        // picture's height.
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

// Needs a renderer built from AddLayers' records and updated since the last change: layer 0 is
// cast unchecked to the variable kind, and the alpha is read from the top byte of its first vertex
// colour.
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
    // The Base layer takes opacity * alpha / 256, the Frame layer 255 * alpha / 256 whatever the
    // opacity. With opacity 255 and alpha 128 both come to 127.5, cut to 127; with opacity 0 and
    // alpha 256 the base vanishes while the frame stays at 255.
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
    // The alpha is still 256 from the last case, so the base shows the new opacity unscaled.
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
    // An empty window is accepted, but its frame does not shrink below the 32 pixel cell. The
    // record's own minimum of -1 adds no limit, so this size comes from the frame parts.
    EXPECT_EQ(v->GetFrame().GetSize().width, 32);
    EXPECT_EQ(v->GetFrame().GetSize().height, 32);
    const SIZE negative{-1, 5};
    EXPECT_EQ(r.SetSize(&negative), E_INVALIDARG);
}

TEST_F(WindowRenderTest, BuildFailuresLeaveNoLayers) {
    AdvWindow::CWindowSkinInfo empty;
    CWindowRender r;
    // A window without records is no error: it builds to no layers, and drawing it succeeds with
    // nothing to draw.
    ASSERT_EQ(r.Build(&empty, &textures_), S_OK);
    EXPECT_TRUE(r.GetLayers().empty());
    EXPECT_EQ(r.Draw(&g_Graphics, nullptr), S_OK);

    AdvWindow::CWindowSkinInfo beyond;
    AddLayers(&beyond, 2);  // the frame names a third texture of a list of two
    EXPECT_EQ(r.Build(&beyond, &textures_), E_NO_MORE_ITEMS);
    EXPECT_TRUE(r.GetLayers().empty());
    EXPECT_EQ(r.Build(&beyond, nullptr), E_INVALIDARG);
    EXPECT_EQ(r.Draw(nullptr, nullptr), E_INVALIDARG);
}

// A failed build is reported once by the renderer: a record of no known kind with "error", a
// texture the list does not have as the failure of that call, with its code and name.
TEST_F(WindowRenderTest, ABuildFailureIsReportedOnce) {
    CWindowRender r;
    AdvWindow::CWindowSkinInfo beyond;
    AddLayers(&beyond, 2);
    {
        ReportRecorder reports;
        EXPECT_EQ(r.Build(&beyond, &textures_), E_NO_MORE_ITEMS);
        ASSERT_FALSE(reports.lines.empty());  // the list's own report, then the renderer's
        // The code is the Win32 error 259 (0x103) as an HRESULT, the value of E_NO_MORE_ITEMS.
        // Only the last line is checked, because the renderer reports after the list has.
        EXPECT_NE(reports.lines.back().find("hr=0x80070103 ["), std::string::npos)
            << reports.lines.back();
    }
    AdvWindow::CWindowSkinInfo unknown;
    AddLayers(&unknown, 0);
    // Changed in the stored record, after AddLayer has accepted it as a fixed layer. Both images
    // exist in the list, so the kind is the only cause of failure and the list adds no report of
    // its own.
    unknown.GetLayers()[1]->type = 7;  // a record of no known kind
    {
        ReportRecorder reports;
        EXPECT_EQ(r.Build(&unknown, &textures_), E_INVALIDARG);
        EXPECT_EQ(reports.lines.size(), 1u);
        EXPECT_TRUE(reports.Contains("error"));
    }
    // The first record was good this time, so a layer made from it must not outlive the failure of
    // the second.
    EXPECT_TRUE(r.GetLayers().empty());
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
    // The frame changes on the step that completes an interval: at 100 ms a step, the fifth (500
    // ms) shows frame 1 and the tenth (1000 ms) frame 2.
    EXPECT_EQ(frames, (std::vector<DWORD>{0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2}));
    // Frame 2 lies two nextCell steps from the source: x = 0 + 2 * 16 = 32, while y stays at 32 as
    // the step has no height.
    const RECT src = icon.GetSourceRect();
    EXPECT_EQ(src.left, 32);
    EXPECT_EQ(src.top, 32);
    EXPECT_EQ(src.right, 48);

    // These 1000 ms would be two more frames if hidden time counted.
    for (int step = 0; step < 10; ++step) icon.Advance(false, 100);
    EXPECT_EQ(icon.GetFrame(), 2u) << "hidden: no advance";
    ASSERT_EQ(icon.SetImage(&r, &textures_), S_OK);
    EXPECT_EQ(icon.GetFrame(), 2u) << "the same record keeps animating";
    // The same object is passed again with only its contents changed, so the icon has to tell
    // pictures apart by value and not by the record's address.
    r.source.y = 48;
    ASSERT_EQ(icon.SetImage(&r, &textures_), S_OK);
    EXPECT_EQ(icon.GetFrame(), 0u) << "another picture restarts";

    r.frameCount = 1;
    ASSERT_EQ(icon.SetImage(&r, &textures_), S_OK);
    // Four intervals pass, yet a single-frame icon has no other cell to move to.
    for (int step = 0; step < 20; ++step) icon.Advance(true, 100);
    EXPECT_EQ(icon.GetFrame(), 0u);
    r.image = 2;
    EXPECT_EQ(icon.SetImage(&r, &textures_), E_NO_MORE_ITEMS);
    EXPECT_EQ(icon.SetImage(nullptr, &textures_), E_INVALIDARG);
}

// Three windows over the same cells, drawn on the software device: a Normal, an Add and a Sub
// frame layer, each with a Base frame at opacity 160 and a Frame picture at full alpha.
class WindowPictureTest : public gfxtest::GraphicsTest {
protected:
    // The order matters: the picture is painted into twin_, attached to texture 0 and only then
    // uploaded, and the target is bound before the clear, which acts on the current target.
    void SetUp() override {
        gfxtest::GraphicsTest::SetUp();
        ASSERT_EQ(twin_.Create(&g_Graphics, 64, D3DFMT_A8R8G8B8), S_OK);
        // A 32 x 32 nine-slice block: 8-pixel borders (light, with a dark tick every 4 pixels
        // along the edges), a translucent centre; a 16 x 16 orange picture at 32,0.
        ASSERT_TRUE(gfxtest::FillSystemTexture(twin_.GetD3DTexture(), [](UINT x, UINT y) {
            // The tests run from the picture to the empty rest to the block, so the last two lines
            // see only x and y below 32. Colours are ARGB; the centre's alpha is 0x80.
            if (x >= 32 && x < 48 && y < 16) return 0xFFFF8020u;
            if (x >= 32 || y >= 32) return 0u;
            const bool border = x < 8 || x >= 24 || y < 8 || y >= 24;
            if (!border) return 0x8020A040u;
            return (x + y) % 4 == 0 ? 0xFF404040u : 0xFFC0D0E0u;
        }));
        const UINT sizes[1] = {64};
        ASSERT_EQ(textures_.Create(&g_Graphics, 1, sizes), S_OK);
        CSTexture* images[1] = {&twin_};
        CVTexture* texture = nullptr;
        ASSERT_EQ(textures_.GetTexture(0, &texture), S_OK);
        ASSERT_EQ(texture->AttachSTexture(images[0]), S_OK);
        ASSERT_EQ(textures_.Upload(true), S_OK);
        ASSERT_EQ(g_Graphics.CreateTexture(&target_, 256, 1, D3DFMT_A8R8G8B8, true, "target"),
                  S_OK);
        // GetSurfaceLevel adds a reference, which TearDown gives back.
        target_->GetD3DTexture()->GetSurfaceLevel(0, &surface_);
        device_ = g_Graphics.GetDevice();
        device_->SetRenderTarget(0, surface_);
        device_->BeginScene();
        g_Graphics.ApplyStateBlock();
        // A middling opaque background leaves room for the Add layer to brighten and the Sub layer
        // to darken it.
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF506070, 1.0f, 0);
        savedOpacity_ = GetGameSystemInf()->GetWindowOpacity();
    }
    void TearDown() override {
        GetGameSystemInf()->SetWindowOpacity(savedOpacity_);
        device_->EndScene();
        if (surface_ != nullptr) surface_->Release();
        // The list lets go of the attached twin_ before either of them is released.
        textures_.DetachAll();
        textures_.Release();
        twin_.Release();
        gfxtest::GraphicsTest::TearDown();
    }

    CSTexture twin_;
    AdvWindow::CSkinVTextureList textures_;
    CVTexture* target_ = nullptr;
    IDirect3DSurface9* surface_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    WORD savedOpacity_ = 255;
};

TEST_F(WindowPictureTest, NormalAddAndSubLayers) {
    GetGameSystemInf()->SetWindowOpacity(160);
    const DWORD blends[3] = {0, 1, 2};
    for (int i = 0; i < 3; ++i) {
        AdvWindow::CWindowSkinInfo window;
        SkinVariableLayerDef v =
            texttest::NineSliceLayer({kAnchorEnd, 0}, {kAnchorEnd, 0}, blends[i]);
        ASSERT_EQ(window.AddLayer(&v), S_OK);
        SkinFixedLayerDef f{};
        f.type = kSkinLayerFixed;
        // Puts the picture at x = 10 + 230 - 24 = 216, 6 pixels below the window's top.
        f.left = {kAnchorEnd, -24};
        f.top = {kAnchorBegin, 6};
        f.opacity = kSkinOpacityFrame;
        f.source = {32, 0};
        f.size = {16, 16};
        ASSERT_EQ(window.AddLayer(&f), S_OK);
        CWindowRender r;
        ASSERT_EQ(r.Build(&window, &textures_), S_OK);
        // Windows 70 pixels high every 80 pixels leave a gap of 10, so no blend touches another's
        // result; the last one ends at y = 240, inside the target.
        const POINT at{10, 10 + 80 * i};
        const SIZE size{230, 70};
        r.SetPosition(&at);
        r.SetSize(&size);
        // Neither SetAlpha nor Update is called, so the picture rests on the renderer's starting
        // alpha and on Draw placing the layers itself.
        ASSERT_EQ(r.Draw(&g_Graphics, nullptr), S_OK);
    }
    // The comparison gives an empty string for a match, so a mismatch shows its text in the test's
    // output.
    EXPECT_EQ(gfxtest::CompareWithReference("skin_window_layers", gfxtest::ReadSurface(surface_)),
              "");
}

}  // namespace
