// The virtual screen scaled into windowed and full-screen back buffers with both filter pairs,
// and the mapping of client-area mouse positions to screen pixels.
#include "graphics/draw_sprite.h"
#include "graphics/vfs.h"
#include "graphics_test_support.h"
#include "platform/d3d9/headless.h"
#include "support/test_folder.h"

using namespace gfxtest;

namespace {

// Draws a picture into the virtual screen: a grey field, a 100 x 100 white square at (100, 100)
// and one-pixel black and white stripes in the rectangle (400..464, 200..264).
void PaintVirtualScreen(IDirect3DDevice9* device) {
    // BeginRender makes the virtual screen the render target, so the clears below paint into it
    // and not into the back buffer. A failed ASSERT leaves only this helper; the calling test goes
    // on.
    ASSERT_EQ(g_VFS.BeginRender(), S_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080u, 1.0f, 0);
    // The right and bottom edges of a RECT are exclusive, so the square covers columns and rows
    // 100 to 199.
    RECT square{100, 100, 200, 200};
    device->Clear(1, &square, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
    // Even columns become black and odd ones white, 32 pairs from 400 to 463. Detail one pixel
    // wide is what makes a linear and a point filter give different pictures after scaling.
    for (LONG x = 400; x < 464; x += 2) {
        RECT stripe{x, 200, x + 1, 264};
        device->Clear(1, &stripe, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        RECT white{x + 1, 200, x + 2, 264};
        device->Clear(1, &white, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
    }
    ASSERT_EQ(g_VFS.EndRender(), S_OK);
}

// The frame routine's end of frame: clear the back buffer, draw the screen scaled, present.
void PresentVirtualScreen(int clientW, int clientH, int backW, int backH, bool fullScreen) {
    // The mapping is fitted to the client area, which mouse positions refer to; the rectangle
    // below is in back buffer pixels. The two differ when the presentation stretches the back
    // buffer to the client.
    FitScreenMapping(&g_ScreenMapping, &g_ScreenMapping.scaleX, &g_ScreenMapping.scaleY, clientW,
                     clientH);
    FitVirtualScreenRect(&g_ScreenRect, 1024, 576, clientW, clientH, backW, backH);
    ASSERT_EQ(g_Graphics.Clear(), S_OK);
    ASSERT_EQ(g_Graphics.BeginScene(), S_OK);
    g_Graphics.ApplyStateBlock();
    ASSERT_EQ(g_Graphics.EndScene(), S_OK);
    // The filter array holds two pairs: entries 0 and 1 for a window, 2 and 3 for full screen.
    const int k = fullScreen ? 2 : 0;
    // The scaled draw follows the closed scene and precedes Present. Where its rectangle does not
    // reach, the back buffer keeps the colour of the clear, which gives the bands in the
    // letterboxed case.
    ASSERT_EQ(g_VFS.Draw(g_ScreenRect.x, g_ScreenRect.y, g_ScreenRect.width, g_ScreenRect.height,
                         g_VFSFilter[k], g_VFSFilter[k + 1]),
              S_OK);
    ASSERT_EQ(g_Graphics.Present(nullptr, nullptr, nullptr, nullptr), S_OK);
}

}  // namespace

TEST(ScreenMapping, PlacementAndMousePositions) {
    const struct {
        int w, h;
        ScreenMapping expected;
    } fits[] = {
        {1024, 576, {0, 0, 1024, 576, 1.0, 1.0}},
        {1280, 1024, {0, 152, 1280, 720, 1.25, 1.25}},
        {1920, 1080, {0, 0, 1920, 1080, 1.875, 1.875}},
        {1920, 1000, {71, 0, 1777, 1000, 1777 / 1024.0, 1000 / 576.0}},
    };
    // The smaller of the two ratios wins. For 1280 x 1024 that is 1.25 and not 1.78, so the height
    // is 720 and y is (1024 - 720) / 2 = 152. For 1920 x 1000 the width 1777.8 is cut to 1777, x
    // becomes 71, and scaleX comes from the cut width, so it differs slightly from scaleY.
    for (const auto& f : fits) {
        ScreenMapping m{};
        FitScreenMapping(&m, &m.scaleX, &m.scaleY, f.w, f.h);
        EXPECT_EQ(m.x, f.expected.x) << f.w << "x" << f.h;
        EXPECT_EQ(m.y, f.expected.y) << f.w << "x" << f.h;
        EXPECT_EQ(m.width, f.expected.width) << f.w << "x" << f.h;
        EXPECT_EQ(m.height, f.expected.height) << f.w << "x" << f.h;
        EXPECT_DOUBLE_EQ(m.scaleX, f.expected.scaleX);
        EXPECT_DOUBLE_EQ(m.scaleY, f.expected.scaleY);
    }
    ScreenRect r{};
    // The client has the shape of the screen but the back buffer is 4:3, so the rectangle fills
    // all 768 rows and the distortion is undone at presentation. In the next case client and back
    // buffer agree, and the bands appear in the rectangle itself.
    FitVirtualScreenRect(&r, 1024, 576, 1024, 576, 1024, 768);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.width, 1024);
    EXPECT_EQ(r.height, 768);
    FitVirtualScreenRect(&r, 1024, 576, 1280, 1024, 1280, 1024);
    EXPECT_EQ(r.width, 1280);
    EXPECT_EQ(r.height, 720);
    EXPECT_EQ(r.y, 152);

    ScreenMapping m{};
    FitScreenMapping(&m, &m.scaleX, &m.scaleY, 1280, 1024);  // bands of 152 above and below
    // A button at screen (100, 100, 50 x 20): client y = 152 + 100 * 1.25.
    EXPECT_TRUE(HitTestScreenRect(&m, 130, 280, 100, 100, 50, 20));
    // Client x 120 converts to 120 / 1.25 = 96, short of the button's left edge at 100; 130 gives
    // 104, which is inside.
    EXPECT_FALSE(HitTestScreenRect(&m, 120, 280, 100, 100, 50, 20));  // left of it
    // Client y 270 converts to (270 - 152) / 1.25 = 94.4, above the button's top at 100.
    EXPECT_FALSE(HitTestScreenRect(&m, 130, 270, 100, 100, 50, 20));  // above it
    // A point in the band never hits, even where its converted position would.
    EXPECT_FALSE(HitTestScreenRect(&m, 10, 100, 0, 0, 1024, 576));
    int x = 640, y = 100;
    // Row 100 lies in the upper band, so the call reports a miss and must leave both coordinates
    // unconverted.
    EXPECT_FALSE(ClientToScreenPointInside(&m, &x, &y, 1024, 576, 1024, 576));
    EXPECT_EQ(x, 640);
    EXPECT_EQ(y, 100);
    // The other conversion has no miss result: it clamps. x becomes 640 / 1.25 = 512, and the
    // negative y is raised to 0.
    ClientToScreenPoint(&m, &x, &y, 1024, 576, 1024, 576);
    EXPECT_EQ(x, 512);
    EXPECT_EQ(y, 0);
    x = 5000;
    y = 5000;
    // Positions past the far edges are held at the last pixel, 1023 and 575, not at the size.
    ClientToScreenPoint(&m, &x, &y, 1024, 576, 1024, 576);
    EXPECT_EQ(x, 1023);
    EXPECT_EQ(y, 575);
    // The last client pixel inside the picture: 1279 / 1.25 = 1023.2 and 719 / 1.25 = 575.2, both
    // cut to the last screen pixel.
    x = 1279;
    y = 152 + 719;
    EXPECT_TRUE(ClientToScreenPointInside(&m, &x, &y, 1024, 576, 1024, 576));
    EXPECT_EQ(x, 1023);
    EXPECT_EQ(y, 575);
}

TEST_F(GraphicsTest, VirtualScreenWithoutTextureDoesNothing) {
    // Without a texture the render and draw calls succeed and do nothing, so callers need no check
    // of their own; only asking for the surface reports that there is none.
    EXPECT_EQ(g_VFS.BeginRender(), S_OK);
    EXPECT_EQ(g_VFS.EndRender(), S_OK);
    EXPECT_EQ(g_VFS.Draw(0, 0, 1024, 768, 2, 2), S_OK);
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(g_VFS.GetSurface(&s), E_NOT_FOUND);
    CVFS fresh;
    EXPECT_EQ(fresh.GetStoredViewport().Width, 0u);
    ASSERT_EQ(fresh.Create(g_Graphics.GetDevice(), 1024, 576), S_OK);
    EXPECT_EQ(fresh.EndRender(), S_OK);  // no BeginRender before: nothing changes
    EXPECT_EQ(fresh.GetStoredViewport().Width, 0u);
    ASSERT_EQ(fresh.BeginRender(), S_OK);
    ASSERT_EQ(fresh.EndRender(), S_OK);
    // The stored height is 768 and not the texture's 576, so it is not the viewport of the virtual
    // screen's own target that is kept.
    EXPECT_EQ(fresh.GetStoredViewport().Width, 1024u);
    EXPECT_EQ(fresh.GetStoredViewport().Height, 768u);
}

TEST_F(GraphicsTest, WindowedScreenFillsTheBackBufferAndStaysUndistorted) {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    ASSERT_EQ(g_VFS.Create(device, 1024, 576), S_OK);
    const struct {
        const char* name;
        DWORD filter;
    } pairs[] = {{"vfs_window_linear", D3DTEXF_LINEAR}, {"vfs_window_point", D3DTEXF_NONE}};
    for (const auto& p : pairs) {
        g_VFSFilter[0] = g_VFSFilter[1] = p.filter;
        PaintVirtualScreen(device);
        PresentVirtualScreen(1024, 576, 1024, 768, false);
        const auto frame = platform::d3d9::GetPresentedFrame(device);
        ASSERT_EQ(frame.width, 1024u);
        ASSERT_EQ(frame.height, 768u);
        Image back;
        back.width = frame.width;
        back.height = frame.height;
        back.pixels = frame.pixels;
        // The 100 x 100 square stands 133 rows tall in the 4:3 back buffer, which the
        // presentation squeezes back onto the 1024 x 576 client: square again.
        int top = -1, bottom = -1;
        // Column 150 runs through the middle of the square, since x is not scaled here. The scan
        // notes the first and last pure white rows; 100 * 768 / 576 is 133.3, and blended edge
        // rows are not pure white, hence the tolerance of one. If no white is found, tall comes
        // out as 1 and the check fails.
        for (UINT y = 0; y < back.height; ++y)
            if (back.at(150, y) == 0xFFFFFFFFu) {
                if (top < 0) top = static_cast<int>(y);
                bottom = static_cast<int>(y);
            }
        const int tall = bottom - top + 1;
        EXPECT_NEAR(tall, 133, 1) << p.name;
        EXPECT_NEAR(tall * 576.0 / 768.0, 100.0, 1.0) << p.name;
        // The stripes land at columns 400 to 463 and about rows 267 to 352, so the crop holds them
        // with a margin.
        EXPECT_EQ(CompareWithReference(p.name, back.Crop(392, 256, 80, 100)), "") << p.name;
    }
}

TEST(VirtualScreen, FullScreenIsLetterboxedWithBothFilterPairs) {
    const struct {
        const char* name;
        DWORD filter;
    } pairs[] = {{"vfs_full_linear", D3DTEXF_LINEAR}, {"vfs_full_point", D3DTEXF_NONE}};
    for (const auto& p : pairs) {
        // This test does not use the fixture, because each pass needs its own 1280 x 1024 device,
        // made here and destroyed at the end of the pass.
        ASSERT_EQ(CreateGraphics(1, 1280, 1024), S_OK);
        IDirect3DDevice9* device = g_Graphics.GetDevice();
        ASSERT_EQ(g_VFS.Create(device, 1024, 576), S_OK);
        g_VFSFilter[2] = g_VFSFilter[3] = p.filter;
        PaintVirtualScreen(device);
        PresentVirtualScreen(1280, 1024, 1280, 1024, true);
        const auto frame = platform::d3d9::GetPresentedFrame(device);
        ASSERT_EQ(frame.width, 1280u);
        ASSERT_EQ(frame.height, 1024u);
        Image back;
        back.width = frame.width;
        back.height = frame.height;
        back.pixels = frame.pixels;
        // Black bands of 152 rows above and below, the screen scaled by 1.25 between them.
        EXPECT_EQ(back.at(640, 151), 0xFF000000u) << p.name;
        // The picture takes rows 152 to 871, so 872 is the first row of the lower band.
        EXPECT_EQ(back.at(640, 1024 - 152), 0xFF000000u) << p.name;
        EXPECT_EQ(back.at(640, 153), 0xFF808080u) << p.name;
        // The square's centre at 150 lands at 150 * 1.25 = 187.5, plus the band of 152 for the
        // row.
        EXPECT_EQ(back.at(187, 152 + 187), 0xFFFFFFFFu) << p.name;  // inside the square
        // The stripes start at 400 * 1.25 = 500 and 152 + 200 * 1.25 = 402 and are 80 pixels wide
        // and tall; the crop adds a margin around them.
        EXPECT_EQ(CompareWithReference(p.name, back.Crop(490, 392, 96, 96)), "") << p.name;
        DestroyGraphics();
    }
}

TEST_F(GraphicsTest, ScreenMadeTwiceDoesNotBlockAReset) {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    ASSERT_EQ(g_VFS.Create(device, 1024, 576), S_OK);
    // A Direct3D 9 reset fails while a render target texture is still alive, so the second Create
    // must release the first texture and not just overwrite its pointer.
    ASSERT_EQ(g_VFS.Create(device, 1024, 576), S_OK);
    g_Graphics.SetDeviceCallbacks(
        [](CGraphics*, void*) { return g_VFS.ReleaseDeviceObjects() == S_OK; },
        [](CGraphics* g, void*) { return g_VFS.Create(g->GetDevice(), 1024, 576) == S_OK; },
        nullptr);
    platform::d3d9::LoseDevice(device, 0);
    EXPECT_EQ(g_Graphics.RestoreLostDevice(true), S_OK);
    // The texture is back only if the second callback ran after the reset.
    EXPECT_TRUE(g_VFS.HasTexture());
}

TEST(VirtualScreen, MarkerFilesSetTheSwitchesOncePerFolder) {
    TestFolder folder;
    const std::string markers = folder.Program() + "\\";
    // In a fresh folder this adapter name switches the windowed pair to NONE and writes marker
    // files, which the next run reads.
    ApplyVirtualScreenMarkerFiles(markers.c_str(), "NVIDIA GeForce Something");
    EXPECT_EQ(g_VFSEnable, 1u);
    EXPECT_EQ(g_VFSFilter[0], static_cast<DWORD>(D3DTEXF_NONE));
    EXPECT_EQ(g_VFSFilter[1], static_cast<DWORD>(D3DTEXF_NONE));
    EXPECT_EQ(g_VFSFilter[2], static_cast<DWORD>(D3DTEXF_LINEAR));
    // The second run finds "VFS_Apply" and only reads the markers.
    for (DWORD& f : g_VFSFilter) f = D3DTEXF_LINEAR;
    // The assertion also proves that the first run wrote this file. With it gone, entry 1 stays
    // linear below, while entry 0 is set to NONE again by what remains in the folder.
    ASSERT_TRUE(std::filesystem::remove(folder / "VFS_Wnd_ScaleUp_NONE"));
    TestFolder::WriteText(folder / "DisableVFS", "");
    TestFolder::WriteText(folder / "VFS_Full_ScaleUP_NONE", "");
    ApplyVirtualScreenMarkerFiles(markers.c_str(), "NVIDIA GeForce Something");
    EXPECT_EQ(g_VFSEnable, 0u);
    EXPECT_EQ(g_VFSFilter[0], static_cast<DWORD>(D3DTEXF_NONE));
    EXPECT_EQ(g_VFSFilter[1], static_cast<DWORD>(D3DTEXF_LINEAR));
    EXPECT_EQ(g_VFSFilter[3], static_cast<DWORD>(D3DTEXF_NONE));
    // The switches are globals, so they are put back before the next case and for later tests.
    g_VFSEnable = 1;
    for (DWORD& f : g_VFSFilter) f = D3DTEXF_LINEAR;
    // Another adapter in a fresh folder keeps its filters.
    TestFolder fresh;
    ApplyVirtualScreenMarkerFiles((fresh.Program() + "\\").c_str(), "Software Adapter");
    EXPECT_EQ(g_VFSFilter[0], static_cast<DWORD>(D3DTEXF_LINEAR));
}

TEST_F(GraphicsTest, DefaultViewportOnTheVirtualScreenIsClippedNotRefused) {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    ASSERT_EQ(g_VFS.Create(device, 1024, 576), S_OK);
    ASSERT_EQ(g_VFS.BeginRender(), S_OK);
    // Direct3D 9 refuses a viewport larger than the render target, so the height has to be cut to
    // 576 for this to succeed.
    EXPECT_TRUE(g_Graphics.ResetViewport());  // 1024 x 768 asked of a 1024 x 576 target
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    device->BeginScene();
    EXPECT_EQ(DrawFillRect(&g_Graphics, nullptr, 0, 0, 1, 1, 0, 0x00FF00, 255, BLEND_NORMAL), S_OK);
    device->EndScene();
    ASSERT_EQ(g_VFS.EndRender(), S_OK);
    IDirect3DSurface9* screen = nullptr;
    ASSERT_EQ(g_VFS.GetSurface(&screen), S_OK);
    Image got = ReadSurface(screen);
    // GetSurface hands out a reference that the caller must release; the pixels have been copied
    // by then.
    screen->Release();
    // The two opposite corners show that the fill reached the whole clipped area. The mask leaves
    // alpha out of the comparison.
    EXPECT_EQ(got.at(0, 0) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(got.at(1023, 575) & 0xFFFFFF, 0x00FF00u);
}
