// Text fields drawn on the software device and compared with the pictures in
// tests/reference/text (KQ_UPDATE_REFERENCES=1 rewrites them): horizontal text with ruby, an
// indent, colours, shadow and outline; vertical text; distributed text; one line drawn up to a
// character limit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "graphics/texture.h"
#include "layout_fixture.h"
#include "support/png_image.h"

namespace {

using texttest::LayoutTest;

std::string CompareWithReference(const std::string& name, const kqtest::Image& image) {
    const std::string path = kqtest::ReferencePath("text", name);
    const char* update = std::getenv("KQ_UPDATE_REFERENCES");
    if (update != nullptr && std::strcmp(update, "1") == 0)
        return kqtest::WritePng(path, image) ? "" : "cannot write " + path;
    kqtest::Image ref;
    if (!kqtest::ReadPng(path, &ref)) return "no reference " + path;
    if (ref.width != image.width || ref.height != image.height) return "size differs";
    for (UINT y = 0; y < ref.height; ++y)
        for (UINT x = 0; x < ref.width; ++x)
            for (int s = 0; s < 32; s += 8) {
                const int d = static_cast<int>((ref.at(x, y) >> s) & 0xFF) -
                              static_cast<int>((image.at(x, y) >> s) & 0xFF);
                if (d > 2 || d < -2)
                    return "differs at " + std::to_string(x) + "," + std::to_string(y);
            }
    return "";
}

DWORD SpeakerColours(DWORD id, void*) {
    return id == 1 ? 0x4080FF : 0xFFFFFFFF;
}

class PictureTest : public LayoutTest {
protected:
    void SetUp() override {
        LayoutTest::SetUp();
        ASSERT_EQ(g_Graphics.CreateTexture(&target_, 256, 1, D3DFMT_A8R8G8B8, true, "target"),
                  S_OK);
        target_->GetD3DTexture()->GetSurfaceLevel(0, &surface_);
        device_ = g_Graphics.GetDevice();
        device_->SetRenderTarget(0, surface_);
        device_->BeginScene();
        g_Graphics.ApplyStateBlock();
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
    }
    void TearDown() override {
        device_->EndScene();
        if (surface_ != nullptr) surface_->Release();
        LayoutTest::TearDown();
    }
    kqtest::Image Picture(UINT width, UINT height) {
        return gfxtest::ReadSurface(surface_).Crop(0, 0, width, height);
    }

    CVTexture* target_ = nullptr;
    IDirect3DSurface9* surface_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
};

TEST_F(PictureTest, HorizontalWithRubyIndentColoursShadowAndOutline) {
    CTextField f;
    Make(&f, 120, 100, 0, 2, 4);
    f.SetPosition(8, 16);
    f.SetColourProc(SpeakerColours, nullptr);
    SIndentInfo indent{0, 1};
    ASSERT_EQ(f.SetIndent(&indent), S_OK);
    STextDesc d = Desc("(ABCAB\nCBA");
    d.attrs.flags = kCharShadow | kCharOutline;
    d.attrs.shadowX = d.attrs.shadowY = 2;
    d.attrs.shadowColour = 0x000000;
    d.attrs.shadowAlpha = 160;
    d.attrs.outlineX = d.attrs.outlineY = 1;
    d.attrs.outlineColour = 0x0000A0;
    d.attrs.outlineAlpha = 255;
    ASSERT_EQ(f.AddText(&d), S_OK);
    SRubyDesc ruby = Ruby(0, 1, 2, 3, "CC", 10);
    ASSERT_EQ(f.AddRuby(&ruby), S_OK);
    SCharColourPoint speaker{1, 0, 1};
    ASSERT_EQ(f.SetCharColourId(&speaker), S_OK);
    ASSERT_EQ(f.Draw(255), S_OK);
    EXPECT_EQ(CompareWithReference("horizontal", Picture(144, 120)), "");
}

TEST_F(PictureTest, VerticalColumns) {
    CTextField f;
    Make(&f, 80, 100, kFieldVertical, 2, 6);
    f.SetPosition(80, 8);  // columns go left from the field's x
    STextDesc d = Desc("ABC\nAB");
    ASSERT_EQ(f.AddText(&d), S_OK);
    ASSERT_EQ(f.Draw(255), S_OK);
    EXPECT_EQ(CompareWithReference("vertical", Picture(112, 112)), "");
}

TEST_F(PictureTest, DistributedLinesAndRows) {
    CTextField f;
    Make(&f, 160, 100, 3);
    f.SetPosition(8, 8);
    STextDesc d = Desc("ABC\nA\nCBAB", 0x3B);
    ASSERT_EQ(f.AddText(&d), S_OK);
    ASSERT_EQ(f.Draw(200), S_OK);
    EXPECT_EQ(CompareWithReference("distributed", Picture(176, 116)), "");
}

TEST_F(PictureTest, OneLineUpToACharacterLimit) {
    CTextField f;
    Make(&f, 200, 60);
    f.SetPosition(8, 16);
    STextDesc d = Desc("ABCAB\nCCC");
    ASSERT_EQ(f.AddText(&d), S_OK);
    SRubyDesc early = Ruby(0, 1, 1, 1, "A", 10), late = Ruby(0, 4, 1, 1, "B", 10);
    ASSERT_EQ(f.AddRuby(&early), S_OK);
    ASSERT_EQ(f.AddRuby(&late), S_OK);
    ASSERT_EQ(f.DrawLine(0, 3, 255), S_OK);  // three characters and the ruby over them
    EXPECT_EQ(CompareWithReference("draw_line_limit", Picture(120, 48)), "");
}

}  // namespace
