// Text fields drawn on the software device and compared with the pictures in
// tests/reference/text (KQ_UPDATE_REFERENCES=1 rewrites them): horizontal text with ruby, an
// indent, colours, shadow and outline; vertical text; distributed text; one line drawn up to a
// character limit; the open message window with its name box.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "data/game_system_inf.h"
#include "data/local_scene_param.h"
#include "formats/gaf4_writer.h"
#include "graphics/texture.h"
#include "image/gaf4_format.h"
#include "layout_fixture.h"
#include "platform/kernel/file_api.h"
#include "support/png_image.h"
#include "text/adv_text_info_pack.h"
#include "text/adv_window.h"
#include "text/skin_image_list.h"

namespace {

using texttest::LayoutTest;

// The helper returns an empty string when the picture matches its reference, so the tests compare
// with "" and a mismatch prints its own message.
std::string CompareWithReference(const std::string& name, const kqtest::Image& image) {
    return kqtest::CompareWithReferencePng("text", name, image);
}

// Id 1 gives 0x4080FF and every other id 0xFFFFFFFF. The unnamed argument is the pointer handed to
// SetColourProc, which is null in these tests.
DWORD SpeakerColours(DWORD id, void*) {
    return id == 1 ? 0x4080FF : 0xFFFFFFFF;
}

// Holds a 256 x 256 render target with the scene already begun, so a test body only draws and then
// reads the result through Picture. TearDown ends the scene and drops the surface before the base
// class takes the rest down.
class PictureTest : public LayoutTest {
protected:
    void SetUp() override {
        LayoutTest::SetUp();
        ASSERT_EQ(g_Graphics.CreateTexture(&target_, 256, 1, D3DFMT_A8R8G8B8, true, "target"),
                  S_OK);
        // GetSurfaceLevel adds a reference to the surface, which TearDown has to release.
        target_->GetD3DTexture()->GetSurfaceLevel(0, &surface_);
        device_ = g_Graphics.GetDevice();
        device_->SetRenderTarget(0, surface_);
        device_->BeginScene();
        g_Graphics.ApplyStateBlock();
        // The background is opaque and not black, so the black shadow of the horizontal text still
        // stands out from it.
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
    }
    void TearDown() override {
        device_->EndScene();
        if (surface_ != nullptr) surface_->Release();
        LayoutTest::TearDown();
    }
    // Reads back from the top left corner while the scene is still open. Width and height have to
    // stay within the 256 pixels of the target.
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
    // Lines of three, one and four characters leave different amounts of space to share out, and
    // the single character has no gap beside a neighbour to widen.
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

// Lines of plain glyphs go into the page as strips with the space between them cleared: a text
// put over an earlier, denser one draws as it does from fresh pages, in one colour or two.
TEST_F(PictureTest, ReplacedTextDrawsAsFromFreshPages) {
    // Draws the same final text through the given buffer. With before set, an earlier text is
    // drawn first through the same field, so its glyphs have already been in the pages; null skips
    // that step.
    auto draw = [&](CTextFieldCharTextureBuffer* buffer, CTextField* f, const char* before) {
        ASSERT_EQ(f->Create(&g_Graphics, nullptr, nullptr, 0), S_OK);
        ASSERT_EQ(f->SetSize(200, 80), S_OK);
        f->SetPosition(6, 10);
        f->SetColourProc(SpeakerColours, nullptr);
        ASSERT_EQ(buffer->AddField(f), S_OK);
        if (before != nullptr) {
            STextDesc old = Desc(before);
            ASSERT_EQ(f->SetText(&old), S_OK);
            ASSERT_EQ(f->Draw(255), S_OK);
        }
        STextDesc d = Desc("ABAB(A\nBABACA");
        ASSERT_EQ(f->SetText(&d), S_OK);
        SCharColourPoint speaker{1, 3, 1};
        ASSERT_EQ(f->SetCharColourId(&speaker), S_OK);
        // Wipes the earlier text off the target. Whatever of it still shows in the picture can
        // then only come from the glyph pages.
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
        ASSERT_EQ(f->Draw(255), S_OK);
    };
    CTextField reused;
    draw(&pages, &reused, "WWWWWW\nWCWCWCW");
    // This has to be read before the second draw, which clears and reuses the same target.
    const kqtest::Image over = Picture(200, 80);
    EXPECT_EQ(CompareWithReference("two_colour_lines", over), "");
    CTextFieldCharTextureBuffer freshPages;
    const DWORD size = 256;
    ASSERT_EQ(freshPages.Create(&g_Graphics, 1, &size), S_OK);
    CTextField fresh;
    draw(&freshPages, &fresh, nullptr);
    const kqtest::Image clean = Picture(200, 80);
    ASSERT_EQ(over.width, clean.width);
    // The reference fixes how the text looks; this comparison finds leftovers even when the
    // references have just been rewritten.
    for (UINT y = 0; y < clean.height; ++y)
        for (UINT x = 0; x < clean.width; ++x)
            ASSERT_EQ(over.at(x, y), clean.at(x, y)) << x << "," << y;
    fresh.Release();
    freshPages.Release();
}

// The skin's pictures: a 32 x 32 frame cell (light border, dark translucent body) and a 16 x 16
// emblem, as one image set.
kqtools::Gaf4File WindowSkinImages() {
    kqtools::RgbaImage cell{32, 32, std::vector<BYTE>(32 * 32 * 4)};
    for (UINT y = 0; y < 32; ++y)
        for (UINT x = 0; x < 32; ++x) {
            BYTE* p = &cell.rgba[(y * 32 + x) * 4];
            // Columns and rows 0 to 2 and 29 to 31 form the border, three pixels on each side.
            const bool edge = x < 3 || y < 3 || x > 28 || y > 28;
            // A ring of three more pixels inside the border carries diagonal stripes: (3, 5) sums
            // to 8 and is lit, (4, 5) sums to 9 and is not. A slice that is stretched or shifted
            // shows in this pattern.
            const bool stripe = !edge && (x < 6 || y < 6 || x > 25 || y > 25) && (x + y) % 4 == 0;
            p[0] = edge ? 0xE0 : stripe ? 0x90 : 0x18;
            p[1] = edge ? 0xD0 : stripe ? 0x90 : 0x28;
            p[2] = edge ? 0xA0 : stripe ? 0xB0 : 0x40;
            p[3] = edge || stripe ? 0xFF : 0xC0;
        }
    kqtools::RgbaImage emblem{16, 16, std::vector<BYTE>(16 * 16 * 4)};
    for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x < 16; ++x) {
            BYTE* p = &emblem.rgba[(y * 16 + x) * 4];
            const int dx = static_cast<int>(x) - 8, dy = static_cast<int>(y) - 8;
            // A disc around (8, 8): an offset of 6 gives 36 and is inside, 7 gives 49 and is
            // outside, so it spans pixels 2 to 14. Outside it only the alpha changes.
            const bool in = dx * dx + dy * dy < 49;
            p[0] = 0xF0, p[1] = 0xC0, p[2] = 0x40, p[3] = in ? 0xFF : 0;
        }
    kqtools::Gaf4File set;
    set.images.resize(2);
    // Layers refer to these pictures by index, so the order matters: the emblem layer below asks
    // for image 1.
    set.images[0].chunks = {kqtools::PictChunk(kqtools::EncodePng(cell), kGaf4CodecPng)};
    set.images[1].chunks = {kqtools::PictChunk(kqtools::EncodePng(emblem), kGaf4CodecPng)};
    return set;
}

TEST_F(PictureTest, OpenMessageWindowWithItsNameBox) {
    CGameSystemInf saved;
    saved = *GetGameSystemInf();
    // Speed and opacity affect what is drawn, so both are pinned here; the settings copied above
    // are put back at the end for the tests that follow.
    GetGameSystemInf()->SetTextSpeed(0);
    GetGameSystemInf()->SetWindowOpacity(255);
    GetLocalSceneParam()->Reset();  // white text at 100 %
    texttest::Folder dir;
    std::string error;
    ASSERT_TRUE(kqtools::WriteGaf4(dir.Linux("skin.4ag"), WindowSkinImages(), &error)) << error;
    HANDLE file = CreateFileA((dir.Win() + "skin.4ag").c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    AdvWindow::CSkinImageList images;
    ASSERT_EQ(images.Load(&g_Graphics, file, "skin.4ag", nullptr, nullptr), S_OK);
    CloseHandle(file);

    AdvWindow::CSkinInfo skin;
    AdvWindow::CWindowSkinInfo* message = skin.GetMessageWindow();
    AdvWindow::CWindowSkinInfo* name = skin.GetNameWindow();
    SkinTextLayout t{};
    t.areaLeft = 12, t.areaTop = 10, t.areaRight = 12, t.areaBottom = 10;
    t.fontFace = texttest::kBoxFace;
    t.textFontSize = 20;
    t.textFontWeight = 400;
    t.charAlign = kCharAlignStart;
    message->SetTextLayout(&t);
    // The name box changes just the left and top margins; right 12, bottom 10 and the font carry
    // over from the message window.
    t.areaLeft = 8, t.areaTop = 4;
    name->SetTextLayout(&t);
    SkinVariableLayerDef frame = texttest::NineSliceLayer({kAnchorEnd, 0}, {kAnchorEnd, 0});
    ASSERT_EQ(message->AddLayer(&frame), S_OK);
    SkinFixedLayerDef emblem{};
    emblem.type = kSkinLayerFixed;
    // Measured from the right edge: in the 232 wide window the emblem starts at 232 - 24 = 208 and
    // ends at 224, 8 pixels short of the edge.
    emblem.left = {kAnchorEnd, -24};
    emblem.top = {kAnchorBegin, 8};
    emblem.opacity = kSkinOpacityFrame;
    emblem.image = 1;
    emblem.size = {16, 16};
    ASSERT_EQ(message->AddLayer(&emblem), S_OK);
    frame = texttest::NineSliceLayer({kAnchorBegin, 80}, {kAnchorBegin, 30});
    ASSERT_EQ(name->AddLayer(&frame), S_OK);
    SkinWaitIconDef icons[kWaitIconKindCount] = {};

    CAdvTextInfoPack pack;
    CTaskInfo task;
    CTWork_AdvWindow window;
    task.SetWork(&window);
    const UINT sizes[2] = {32, 16};
    const SAdvWindowDesc desc{10, 10, 2, sizes, nullptr, 0, 0, 4, &pack};
    ASSERT_EQ(window.Setup(&task, &desc), S_OK);
    // The name box is placed relative to the window. With the window at (8, 40) it starts at (16,
    // 14) and, being 30 high, overlaps the window's top by 4 pixels.
    const SAdvWindowSkinSet set{
        message, name,   {kAnchorBegin, 8}, {kAnchorBegin, -26}, 0, 0, 60, 80, 30, icons,
        icons,   &images};
    ASSERT_EQ(SetAdvWindowSkin(&task, 1, &set), S_OK);
    const POINT at{8, 40};
    const SIZE size{232, 76};
    ASSERT_EQ(SetAdvWindowRect(&task, &at, &size), S_OK);
    ASSERT_EQ(ShowAdvWindow(&task, false), S_OK);
    // Each record is a four-byte little-endian length followed by that many characters without a
    // terminator. The explicit sizes 5, 10 and 7 keep the zero bytes of the lengths, at which a
    // plain C string would stop. The name comes first, then the two text lines, three records in
    // all.
    const std::string records = std::string("\x01\0\0\0A", 5) +
                                std::string("\x06\0\0\0ABCABC", 10) +
                                std::string("\x03\0\0\0CBA", 7);
    ASSERT_EQ(
        PutAdvWindowText(&task, 1, 0, 0, true, 3, reinterpret_cast<const BYTE*>(records.data()),
                         nullptr, nullptr, nullptr, nullptr, nullptr, 0),
        S_OK);
    ASSERT_EQ(window.Draw(&g_Graphics), S_OK);
    // The window ends at (240, 116), so the crop leaves a margin of 8 pixels to the right and
    // below.
    EXPECT_EQ(CompareWithReference("message_window_open", Picture(248, 124)), "");
    // The window is reset while the task still refers to it, then detached, because as the later
    // local it is destroyed before the task.
    window.Reset();
    task.SetWork(nullptr);
    *GetGameSystemInf() = saved;
}

}  // namespace
