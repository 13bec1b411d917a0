/*
 * Gives the 2D drawing tests a picture to draw, a surface to draw it on and a check of the result.
 * SetUp fills twin_ pixel by pixel, copies it into picture_, then redirects the device to target_
 * and leaves a scene open for the test body. TearDown closes that scene before it releases the
 * surface and the twin.
 */
#include "games_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graphics/draw_sprite.h"
#include "graphics/pixel_shaders.h"

namespace gamestest {

std::string CompareWithReference(const std::string& name, const kqtest::Image& image,
                                 int tolerance) {
    return kqtest::CompareWithReferencePng("games", name, image, {tolerance});
}

namespace {

std::uint32_t PicturePixel(UINT x, UINT y) {
    const std::uint32_t colours[4] = {0xE03020, 0x30C040, 0x3040D0, 0xE0D030};
    // The index adds 1 for the right half and 2 for the lower half, so pixel (40, 10) takes entry
    // 1, 0x30C040.
    const std::uint32_t c = colours[(y >= 32 ? 2 : 0) + (x >= 32 ? 1 : 0)];
    std::uint32_t a = 0xFF;
    if (y < 8) a = 0x80;
    if (x >= 52 && y >= 52) a = 0;
    return a << 24 | c;
}

}  // namespace

void KitTest::SetUp() {
    GraphicsTest::SetUp();
    ASSERT_EQ(LoadPixelShaders(g_Graphics.GetDevice()), S_OK);
    ASSERT_EQ(g_Graphics.CreateTexture(&picture_, 64, 1, D3DFMT_A8R8G8B8, false, "picture"), S_OK);
    ASSERT_EQ(twin_.Create(&g_Graphics, 64, D3DFMT_A8R8G8B8), S_OK);
    ASSERT_TRUE(gfxtest::FillSystemTexture(twin_.GetD3DTexture(), PicturePixel));
    ASSERT_EQ(picture_->AttachSTexture(&twin_), S_OK);
    ASSERT_EQ(picture_->UpdateFromSTexture(true), S_OK);
    ASSERT_EQ(g_Graphics.CreateTexture(&target_, 256, 1, D3DFMT_A8R8G8B8, true, "target"), S_OK);
    // GetSurfaceLevel adds a reference, which TearDown gives back.
    target_->GetD3DTexture()->GetSurfaceLevel(0, &targetSurface_);
    device_ = g_Graphics.GetDevice();
    device_->SetRenderTarget(0, targetSurface_);
    device_->BeginScene();
    g_Graphics.ApplyStateBlock();
}

void KitTest::TearDown() {
    device_->EndScene();
    if (targetSurface_ != nullptr) targetSurface_->Release();
    twin_.Release();
    GraphicsTest::TearDown();
}

void KitTest::Background() {
    // Eight cells of 32 pixels each way cover the 256 x 256 target exactly.
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col) {
            RECT cell{col * 32, row * 32, col * 32 + 32, row * 32 + 32};
            const DWORD rgb = (row + col) % 2 == 0 ? 0x604020 : 0x206080;
            ASSERT_EQ(DrawFillRect(&g_Graphics, &cell, 0, 0, 1, 1, 0, rgb, 255, BLEND_NORMAL),
                      S_OK);
        }
}

}  // namespace gamestest
