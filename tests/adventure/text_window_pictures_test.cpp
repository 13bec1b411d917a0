// The message window drawn on the software device after the script commands, compared with the
// pictures in tests/reference/adventure (KQ_UPDATE_REFERENCES=1 rewrites them): a page in a pale
// yellow scene colour with a ruby, an orange smaller range and a light blue one (colours written
// red first), and the same page after the window was moved.
#include <gtest/gtest.h>

#include "graphics/texture.h"
#include "text_commands_fixture.h"

namespace {

class TextWindowPictures : public textcmd::TextCommandTest {
protected:
    void SetUp() override {
        TextCommandTest::SetUp();
        GetGameSystemInf()->SetInterfaceAnimation(false);
        ASSERT_EQ(g_Graphics.CreateTexture(&target_, 256, 1, D3DFMT_A8R8G8B8, true, "target"),
                  S_OK);
        target_->GetD3DTexture()->GetSurfaceLevel(0, &surface_);
    }
    void TearDown() override {
        if (surface_ != nullptr) surface_->Release();
        if (target_ != nullptr) g_Graphics.ReleaseTexture(target_);
        TextCommandTest::TearDown();
    }
    kqtest::Image Picture(UINT width, UINT height) {
        IDirect3DDevice9* device = g_Graphics.GetDevice();
        device->SetRenderTarget(0, surface_);
        device->BeginScene();
        g_Graphics.ApplyStateBlock();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
        EXPECT_EQ(WindowWork()->Draw(&g_Graphics), S_OK);
        device->EndScene();
        return gfxtest::ReadSurface(surface_).Crop(0, 0, width, height);
    }

    CVTexture* target_ = nullptr;
    IDirect3DSurface9* surface_ = nullptr;
};

TEST_F(TextWindowPictures, RubyAndColouredRangeThenTheMovedWindow) {
    Run("FontStyle 0xFFFE 0xFFFF80 0xFF000000\n"
        "TextWindowOpen\n"
        "Ruby 1 2 2 0 \"AB\" 0\n"
        "SelaFont 1 4 3 3 0xFF8020 0xFF000000\n"
        "SelaFont 2 1 1 0xFFFE 0x4080FF 0xFF000000\n"
        "text \"ABCABC\" \"CBA\"\n"
        "TextWindowPos 16 120");
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(Step());
    ASSERT_FALSE(Done()) << "the text waits for its click";
    EXPECT_EQ(textcmd::CompareWithAdventureReference("ruby_and_font_range", Picture(248, 124)), "");

    ASSERT_TRUE(Step(textcmd::kPadDecide));
    ASSERT_TRUE(Step());
    ASSERT_TRUE(Done());
    EXPECT_EQ(textcmd::CompareWithAdventureReference("window_moved", Picture(256, 200)), "");
}

}  // namespace
