// Blend functors, 2D vertex builders, the sprite batch and the sprite drawing in every blend
// kind, compared with reference pictures.
#include <cmath>
#include <cstring>

#include "core/result_codes.h"
#include "graphics/blend_func.h"
#include "graphics/draw_sprite.h"
#include "graphics/pixel_shaders.h"
#include "graphics/texture.h"
#include "graphics/vertex2d.h"
#include "graphics_test_support.h"

using namespace gfxtest;
using namespace GsBlendFunc;

namespace {

// Quadrants red, green, blue and yellow; the top eight rows half transparent and a transparent
// notch in the bottom-right corner.
std::uint32_t SpritePixel(UINT x, UINT y) {
    const std::uint32_t colours[4] = {0xE03020, 0x30C040, 0x3040D0, 0xE0D030};
    // The lower half adds 2 and the right half adds 1, so (40, 10) takes entry 1, green.
    std::uint32_t c = colours[(y >= 32 ? 2 : 0) + (x >= 32 ? 1 : 0)];
    std::uint32_t a = 0xFF;
    if (y < 8) a = 0x80;
    if (x >= 52 && y >= 52) a = 0;
    // White diagonals at every sixteenth x + y make a shifted, turned or wrongly filtered sprite
    // show up in a comparison. Only the colour changes; alpha keeps the value chosen above.
    if ((x + y) % 16 == 0) c = 0xFFFFFF;
    return a << 24 | c;
}

// Gives each test a 64 x 64 sprite, a 256 x 256 render target and a scene that is already open, so
// tests draw at once and read the result with Target().
class SpriteTest : public GraphicsTest {
protected:
    void SetUp() override {
        // The base class has to run first: everything below uses the graphics object and its
        // device.
        GraphicsTest::SetUp();
        ASSERT_EQ(LoadPixelShaders(g_Graphics.GetDevice()), S_OK);
        ASSERT_EQ(g_Graphics.CreateTexture(&sprite_, 64, 1, D3DFMT_A8R8G8B8, false, "sprite"),
                  S_OK);
        ASSERT_EQ(twin_.Create(&g_Graphics, 64, D3DFMT_A8R8G8B8), S_OK);
        // The pixels are written to the system memory twin, and the sprite gets them only through
        // the attach and update that follow.
        ASSERT_TRUE(FillSystemTexture(twin_.GetD3DTexture(), SpritePixel));
        ASSERT_EQ(sprite_->AttachSTexture(&twin_), S_OK);
        ASSERT_EQ(sprite_->UpdateFromSTexture(true), S_OK);
        ASSERT_EQ(g_Graphics.CreateTexture(&target_, 256, 1, D3DFMT_A8R8G8B8, true, "target"),
                  S_OK);
        // GetSurfaceLevel adds a reference, which TearDown releases.
        target_->GetD3DTexture()->GetSurfaceLevel(0, &targetSurface_);
        device_ = g_Graphics.GetDevice();
        // Setting render target 0 also resets the Direct3D 9 viewport to the full target, here 256
        // x 256.
        device_->SetRenderTarget(0, targetSurface_);
        device_->BeginScene();
        g_Graphics.ApplyStateBlock();
        g_Graphics.SetDefaultFilter(0);
    }
    void TearDown() override {
        // The scene is closed and the surface and twin are released before the base class tears
        // down the graphics they came from.
        device_->EndScene();
        if (targetSurface_ != nullptr) targetSurface_->Release();
        twin_.Release();
        GraphicsTest::TearDown();
    }
    Image Target() { return ReadSurface(targetSurface_); }
    // Lays an opaque colour over the whole target. The blend kinds that add, subtract or multiply
    // need a destination that is neither black nor white to show their effect.
    void Background() {
        RECT all{0, 0, 256, 256};
        ASSERT_EQ(DrawFillRect(&g_Graphics, &all, 0, 0, 1, 1, 0, 0x604020, 255, BLEND_NORMAL),
                  S_OK);
    }

    CVTexture* sprite_ = nullptr;
    // The sprite is attached to this object by address, so it has to live as long as the sprite
    // may read from it.
    CSTexture twin_;
    CVTexture* target_ = nullptr;
    IDirect3DSurface9* targetSurface_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
};

}  // namespace

TEST(BlendFunctors, VertexColoursStatesAndTable) {
    DWORD c = 0;
    // At full alpha the colour is used as it is: 200 is C8 and 100 is 64.
    Multi::GetColor(&c, 200, 100, 0, 255);
    EXPECT_EQ(c, 0xFFC86400u);
    // White is the neutral factor of a multiplication, so alpha 0 leaves the destination
    // unchanged.
    Multi::GetColor(&c, 200, 100, 0, 0);
    EXPECT_EQ(c, 0xFFFFFFFFu);
    // Between the ends each channel moves towards white: 255 - (255 - 200) * 128 / 255 is 227.4,
    // cut to 227. In the same way 100 gives 177 and 0 gives 127.
    Multi::GetColor(&c, 200, 100, 0, 128);
    EXPECT_EQ(c, 0xFF000000u | 227u << 16 | 177u << 8 | 127u);
    Normal::GetColor(&c, 1, 2, 3, 128);
    EXPECT_EQ(c, 0x80010203u);
    // The vertex alpha is always FF here even though 0 is passed; this kind uses alpha as the
    // reference of the alpha test, as the device state test below shows.
    AlphaKey::GetColor(&c, 1, 2, 3, 0);
    EXPECT_EQ(c, 0xFF010203u);
    // The colour passed in is ignored: the vertex is white and only alpha is carried over.
    Negative::GetColor(&c, 9, 9, 9, 0x40);
    EXPECT_EQ(c, 0x40FFFFFFu);
    EXPECT_EQ(Normal::SetRenderState(nullptr, 255), E_INVALIDARG);
    EXPECT_EQ(Add::SetTextureStageStateNT(nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(Negative::SetTextureStageState(nullptr, 0), E_INVALIDARG);
    // Kind 5 is a gap inside the table and 10 lies past its end; both give null, so a caller has
    // to check before using the result.
    EXPECT_EQ(CGsSprite::GetBlendFunc(5), nullptr);
    EXPECT_EQ(CGsSprite::GetBlendFunc(10), nullptr);
    EXPECT_NE(CGsSprite::GetBlendFunc(6), nullptr);
}

TEST_F(SpriteTest, AlphaKeyStateAndDeviceStatesOfTheKinds) {
    // The alpha argument becomes the alpha test reference and blending is off, so a pixel is
    // either written whole or dropped.
    ASSERT_EQ(AlphaKey::SetRenderState(device_, 128), S_OK);
    DWORD v = 0;
    device_->GetRenderState(D3DRS_ALPHAREF, &v);
    EXPECT_EQ(v, 128u);
    device_->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
    EXPECT_EQ(v, static_cast<DWORD>(FALSE));
    // The reversed operation takes the source away from the destination, which darkens the
    // background by the sprite.
    ASSERT_EQ(Sub::SetRenderState(device_, 0), S_OK);
    device_->GetRenderState(D3DRS_BLENDOP, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DBLENDOP_REVSUBTRACT));
    // Subtraction in the texture stage works with the white that Negative::GetColor puts in the
    // vertices.
    ASSERT_EQ(Negative::SetTextureStageState(device_, 0), S_OK);
    device_->GetTextureStageState(0, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTOP_SUBTRACT));
}

TEST(VertexBuilders, PositionsTexCoordsAndColours) {
    CTransformVertex v[4];
    // The vertices run left-bottom, left-top, right-bottom, right-top. The half pixel taken off
    // both axes lines texels up with pixel centres in Direct3D 9.
    SetQuadPosition(v, 64, 32, 100, 50, 0, 0, 0, 1, 1, 0);
    const float expect1[4][2] = {{99.5f, 81.5f}, {99.5f, 49.5f}, {163.5f, 81.5f}, {163.5f, 49.5f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, expect1[i][0]);
        EXPECT_FLOAT_EQ(v[i].y, expect1[i][1]);
    }
    // Here the half pixel is scaled with the quad: the left edge is 100 - 0.5 * 2 = 99 and the
    // right edge 100 + 63.5 * 2 = 227.
    SetQuadPosition(v, 64, 32, 100, 50, 0, 0, 0, 2, 2, 0);
    EXPECT_FLOAT_EQ(v[1].x, 99.0f);
    EXPECT_FLOAT_EQ(v[1].y, 49.0f);
    EXPECT_FLOAT_EQ(v[2].x, 227.0f);
    EXPECT_FLOAT_EQ(v[2].y, 113.0f);
    // This variant takes the half pixel off after scaling, so it stays 0.5 at any scale: 100 + 64
    // * 2 - 0.5 = 227.5.
    SetQuadPositionOffsetAfterScale(v, 64, 32, 100, 50, 0, 0, 0, 2, 2, 0);
    EXPECT_FLOAT_EQ(v[1].x, 99.5f);
    EXPECT_FLOAT_EQ(v[2].x, 227.5f);
    EXPECT_FLOAT_EQ(v[2].y, 113.5f);
    // Positive rotation turns clockwise on the y-down screen.
    SetQuadPosition(v, 10, 10, 0, 0, 0, 0, 0, 1, 1, 3.14159265f / 2);
    EXPECT_NEAR(v[3].x, 0.5f, 1e-4);  // right-top corner (9.5, -0.5) goes to (0.5, 9.5)
    EXPECT_NEAR(v[3].y, 9.5f, 1e-4);

    CVertex2D quad;
    // The four numbers are left, top, width and height, not two corners: the right edge is (64 +
    // 32) / 256 = 0.375 and the bottom is 16 / 256 = 0.0625.
    const int src[4] = {64, 0, 32, 16};
    quad.SetTexCoords(256, 256, src);
    EXPECT_FLOAT_EQ(quad.Vertices()[0].u, 0.25f);
    EXPECT_FLOAT_EQ(quad.Vertices()[0].v, 0.0625f);
    EXPECT_FLOAT_EQ(quad.Vertices()[3].u, 0.375f);
    EXPECT_FLOAT_EQ(quad.Vertices()[3].v, 0.0f);
    // Only bits 16 to 23 change; the other channels keep their initial FF.
    quad.SetRed(0x44);
    EXPECT_EQ(quad.Vertices()[0].diffuse, 0xFF44FFFFu);

    CVertexNT2D rect(0x80112233u, 0, 0, 10, 10);
    for (const auto& vertex :
         rect.Vertices() ? std::vector<CTransformVertexNT>(rect.Vertices(), rect.Vertices() + 4)
                         : std::vector<CTransformVertexNT>())
        EXPECT_EQ(vertex.diffuse, 0x80112233u);
    // Unlike the textured quads, this rectangle has no half pixel shift, so its corners are
    // exactly 0 and 10.
    EXPECT_FLOAT_EQ(rect.Vertices()[0].y, 10.0f);
    EXPECT_FLOAT_EQ(rect.Vertices()[2].x, 10.0f);
    rect.SetRed(0x44);  // lands in the byte the device reads as blue
    EXPECT_EQ(rect.Vertices()[0].diffuse, 0x80112244u);

    // Sixteen vertices make four quads of four. Together they span 800 x 600 with the half pixel
    // shift, and the second quad starts at 400 - 0.5.
    CTransformVertex split[16];
    LayoutSplitPictureQuads(split, 0, 0);
    EXPECT_FLOAT_EQ(split[1].x, -0.5f);
    EXPECT_FLOAT_EQ(split[15].x, 799.5f);
    EXPECT_FLOAT_EQ(split[14].y, 599.5f);
    EXPECT_FLOAT_EQ(split[5].x, 399.5f);
}

TEST_F(SpriteTest, SpriteGeometryAndArguments) {
    // Six vertices form two triangles; entry 0 is the top left corner and entry 4 the bottom right
    // one.
    CTransformVertex v[6];
    RECT src{0, 0, 64, 32};
    BuildSpriteVertices(v, 100, 50, &src, 64, 0, 0, 1, 1, 0, 0xFFFFFFFF, true, false);
    EXPECT_FLOAT_EQ(v[0].x, 99.5f);
    EXPECT_FLOAT_EQ(v[0].y, 49.5f);
    EXPECT_FLOAT_EQ(v[4].x, 163.5f);
    EXPECT_FLOAT_EQ(v[4].y, 81.5f);
    // The source is 32 rows of a 64 texel texture, so its bottom edge is at v = 0.5.
    EXPECT_FLOAT_EQ(v[4].v, 0.5f);
    // With the second to last argument false the position is not snapped to whole pixels: 100.25 -
    // 0.5 = 99.75.
    BuildSpriteVertices(v, 100.25f, 50.75f, &src, 64, 0, 0, 1, 1, 0, 0xFFFFFFFF, false, false);
    EXPECT_FLOAT_EQ(v[0].x, 99.75f);
    // Origin (32, 16) and a quarter turn: the quad turns about (99.5, 49.5).
    BuildSpriteVertices(v, 100, 50, &src, 64, 32, 16, 1, 1, 3.14159265f / 2, 0xFFFFFFFF, true,
                        false);
    // A quarter turn takes (x, y) to (-y, x), so (-32, -16) becomes (16, -32) from the pivot.
    EXPECT_NEAR(v[0].x, 99.5f + 16, 1e-3);  // top-left (-32, -16) from the pivot
    EXPECT_NEAR(v[0].y, 49.5f - 32, 1e-3);

    EXPECT_EQ(DrawSprite(nullptr, nullptr, 0, 0, sprite_, nullptr, 0, 0, 1, 1, 0, 0, 255, 0),
              E_INVALIDARG);
    // A scale this close to zero counts as nothing to draw: the call returns S_FALSE, which still
    // passes a SUCCEEDED check.
    EXPECT_EQ(
        DrawSprite(&g_Graphics, nullptr, 0, 0, sprite_, nullptr, 0, 0, 0.00005f, 1, 0, 0, 255, 0),
        S_FALSE);
    // A kind in the table's range that cannot be drawn gives E_NOTIMPL, while a number past the
    // end is an invalid argument.
    EXPECT_EQ(DrawSprite(&g_Graphics, nullptr, 0, 0, sprite_, nullptr, 0, 0, 1, 1, 0, 0, 255, 4),
              E_NOTIMPL);
    EXPECT_EQ(DrawSprite(&g_Graphics, nullptr, 0, 0, sprite_, nullptr, 0, 0, 1, 1, 0, 0, 255, 10),
              E_INVALIDARG);
    EXPECT_EQ(DrawSpriteF(&g_Graphics, nullptr, 0, 0, sprite_, nullptr, 0, 0, 1, 1, 0, 0, 255, 5),
              E_NOTIMPL);
    EXPECT_EQ(DrawFillRect(&g_Graphics, nullptr, 0, 0, 1, 1, 0, 0, 255, 5), E_NOTIMPL);
    // Kind 7 is a pixel shader kind. DrawSprite takes those, as the last check here shows for
    // sepia, but the fill and the split picture refuse it.
    EXPECT_EQ(DrawFillRect(&g_Graphics, nullptr, 0, 0, 1, 1, 0, 0, 255, 7), E_NOTIMPL);
    EXPECT_EQ(DrawSplitPictureVDevice(device_, nullptr, 0, 0, sprite_->GetD3DTexture(), nullptr, 64,
                                      0, 0, 1, 1, 0, 0, 255, 7),
              E_NOTIMPL);
    EXPECT_EQ(DrawSplitPictureVDevice(device_, nullptr, 0, 0, sprite_->GetD3DTexture(), nullptr, 64,
                                      0, 0, 0, 1, 0, 0, 255, 0),
              S_FALSE);
    EXPECT_EQ(DrawSprite(&g_Graphics, nullptr, 0, 0, sprite_, nullptr, 0, 0, 1, 1, 0, 0, 255,
                         BLEND_SEPIA_PS),
              S_OK);
}

TEST_F(SpriteTest, BatchRules) {
    CGsSprite batch;
    // The capacity has to lie between 1 and 1000; the values just outside both ends are refused.
    EXPECT_EQ(batch.Create(0), E_INVALIDARG);
    EXPECT_EQ(batch.Create(1001), E_INVALIDARG);
    ASSERT_EQ(batch.Create(1000), S_OK);
    EXPECT_EQ(batch.AddSprite(0, 0, nullptr, 255), E_NOT_READY);  // no texture
    batch.SetTexture(sprite_);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(batch.AddSprite(i % 200, 0, nullptr, 255), S_OK);
    // A full batch refuses the quad and keeps those it holds; it does not draw them to make room.
    EXPECT_EQ(batch.AddSpriteEx(0, 0, nullptr, 0, 0, 1, 1, 0, 0xFFFFFF, 255), E_FAIL);
    EXPECT_EQ(batch.GetCount(), 1000u);
    // Fullness is tested before the scale: this call fails while the batch is full and gives
    // S_FALSE for the same arguments once it is cleared.
    EXPECT_EQ(batch.AddSpriteEx(0, 0, nullptr, 0, 0, -0.00005f, 1, 0, 0xFFFFFF, 255), E_FAIL);
    batch.Clear();
    EXPECT_EQ(batch.AddSpriteEx(0, 0, nullptr, 0, 0, -0.00005f, 1, 0, 0xFFFFFF, 255), S_FALSE);
    EXPECT_EQ(batch.SetBlend(5), E_NOTIMPL);
    EXPECT_EQ(batch.SetBlend(10), E_INVALIDARG);
    // Colours are made when quads are added: Multi's colours survive a later SetBlend(0).
    ASSERT_EQ(batch.SetBlend(BLEND_MULTI), S_OK);
    // Alpha 0 under Multi makes the vertex white. Had the colour been made at draw time,
    // SetBlend(BLEND_NORMAL) would have turned it into 0x0064C8 with alpha 0. The add also shows
    // that Clear keeps the texture.
    ASSERT_EQ(batch.AddSpriteEx(0, 0, nullptr, 0, 0, 1, 1, 0, 0x0064C8, 0), S_OK);
    ASSERT_EQ(batch.SetBlend(BLEND_NORMAL), S_OK);
    EXPECT_EQ(batch.GetVertices()[0].diffuse, 0xFFFFFFFFu);
    // A successful draw empties the batch, so the next quads start from zero.
    EXPECT_EQ(batch.Draw(&g_Graphics, nullptr), S_OK);
    EXPECT_EQ(batch.GetCount(), 0u);
    // An empty draw with a texture succeeds and forgets the texture.
    batch.SetTexture(sprite_);
    EXPECT_EQ(batch.DrawDevice(g_Graphics.GetDevice(), nullptr), S_FALSE);
    EXPECT_EQ(batch.Draw(&g_Graphics, nullptr), E_NOT_READY);
    EXPECT_EQ(batch.AddSprite(0, 0, nullptr, 255), E_NOT_READY);
}

// A quad added at a whole position with a zero origin is laid out without the floors; its vertex
// bytes must equal the snapped layout, for negative, odd and large (rounded in float) positions,
// and a fractional origin is still snapped.
TEST_F(SpriteTest, BatchQuadsAtWholePositionsEqualTheSnappedLayout) {
    CGsSprite batch;
    // There is room for one quad, so each case has to end with Clear or the next add would fail.
    ASSERT_EQ(batch.Create(1), S_OK);
    const RECT odd{3, 5, 40, 22};
    // 16777217 is the first whole number a float cannot hold; it becomes 16777216, and both
    // layouts must round alike. The origin -0.0 compares equal to zero and so belongs with the
    // whole positions.
    const struct {
        int x, y;
        const RECT* src;
        float origin;
    } cases[] = {
        {0, 0, nullptr, 0.0f},
        {-1, -7, &odd, 0.0f},
        {333, 101, &odd, -0.0f},
        {-40, 17, nullptr, 0.0f},
        {16777217, -16777219, &odd, 0.0f},
        {2147483000, 9, &odd, 0.0f},
        {5, 9, &odd, 0.5f},  // a fractional origin is still snapped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        batch.SetTexture(sprite_);
        ASSERT_EQ(batch.AddSpriteEx(c.x, c.y, c.src, c.origin, c.origin, 1, 1, 0, 0x336699, 200),
                  S_OK);
        CTransformVertex snapped[6];
        // The colour is taken from the batch's own vertex, so any difference can only come from
        // the layout.
        BuildSpriteVertices(snapped, static_cast<float>(c.x), static_cast<float>(c.y), c.src, 64,
                            c.origin, c.origin, 1, 1, 0, batch.GetVertices()[0].diffuse, true,
                            true);
        // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 are equal as numbers but
        // not here.
        EXPECT_EQ(std::memcmp(batch.GetVertices(), snapped, sizeof(snapped)), 0);
        batch.Clear();
    }
}

TEST_F(SpriteTest, EveryBlendKindMatchesItsReference) {
    Background();
    // Sprites of 64 pixels stand 80 apart, so no two in this table overlap. The alpha of 300 goes
    // past the range of a byte, and the reference picture fixes what comes of it.
    const struct {
        int x, y;
        UINT blend;
        DWORD rgb;
        WORD alpha;
    } kinds[] = {
        {8, 8, BLEND_NORMAL, 0xFFFFFF, 255},     {88, 8, BLEND_NORMAL, 0x40FF80, 300},
        {168, 8, BLEND_ADD, 0xFFFFFF, 160},      {8, 88, BLEND_SUB, 0xFFFFFF, 200},
        {88, 88, BLEND_MULTI, 0xFFC080, 200},    {168, 88, BLEND_NEGATIVE, 0x000000, 255},
        {8, 168, BLEND_ALPHAKEY, 0xFFFFFF, 200},
    };
    for (const auto& k : kinds)
        ASSERT_EQ(DrawSprite(&g_Graphics, nullptr, k.x, k.y, sprite_, nullptr, 0, 0, 1, 1, 0, k.rgb,
                             k.alpha, k.blend),
                  S_OK)
            << k.blend;
    // Origin, scale and rotation about the origin; a sub-pixel position; a source part.
    ASSERT_EQ(DrawSprite(&g_Graphics, nullptr, 200, 200, sprite_, nullptr, 32, 32, 0.75f, 1.25f,
                         0.5f, 0xFFFFFF, 255, BLEND_NORMAL),
              S_OK);
    // The middle 32 x 32 texels take in a piece of all four quadrants.
    RECT part{16, 16, 48, 48};
    ASSERT_EQ(DrawSpriteF(&g_Graphics, nullptr, 88.5f, 172.25f, sprite_, &part, 0, 0, 1, 1, 0,
                          0xFFFFFF, 255, BLEND_NORMAL),
              S_OK);
    // A clip viewport keeps a mirrored sprite inside (120..150, 200..250).
    RECT clip{120, 200, 150, 250};
    // A scale of -1 makes the sprite reach left from x = 160 to 96, and the clip then cuts it on
    // both sides and at row 250.
    ASSERT_EQ(DrawSprite(&g_Graphics, &clip, 160, 200, sprite_, nullptr, 0, 0, -1, 1, 0, 0xFFFFFF,
                         255, BLEND_NORMAL),
              S_OK);
    // The full viewport is needed again, or the rectangles and the batch below would be held to
    // the clip.
    ASSERT_TRUE(g_Graphics.ResetViewport());
    // Filled rectangles: translucent, added, turned about their origin.
    RECT band{0, 150, 256, 160};
    ASSERT_EQ(DrawFillRect(&g_Graphics, &band, 0, 0, 1, 1, 0, 0x0000FF, 128, BLEND_NORMAL), S_OK);
    // The origin (20, 10) is the middle of this 40 x 20 box, so it turns about its own centre.
    RECT box{40, 230, 80, 250};
    ASSERT_EQ(DrawFillRect(&g_Graphics, &box, 20, 10, 1, 1, 0.3f, 0x00FF00, 255, BLEND_ADD), S_OK);
    // The batch draws quads in one call.
    CGsSprite batch;
    ASSERT_EQ(batch.Create(8), S_OK);
    batch.SetTexture(sprite_);
    ASSERT_EQ(batch.SetBlend(BLEND_ADD), S_OK);
    RECT cell{0, 32, 16, 48};
    // Cells of 16 pixels are placed 18 apart, which leaves two pixels of background between
    // neighbours.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(batch.AddSpriteEx(176 + i * 18, 236, &cell, 0, 0, 1, 1, 0, 0xFFFFFF, 200), S_OK);
    // AddSpriteEx only stores quads, so the target has to wait for this call before it is read.
    ASSERT_EQ(batch.Draw(&g_Graphics, nullptr), S_OK);
    EXPECT_EQ(CompareWithReference("sprite_blend_kinds", Target()), "");
}

TEST_F(SpriteTest, ShaderKindsMatchTheirReference) {
    Background();
    const UINT kinds[3] = {BLEND_GRAYSCALE_PS, BLEND_SEPIA_PS, BLEND_CHROMA_PS};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(DrawSprite(&g_Graphics, nullptr, 8 + i * 80, 8, sprite_, nullptr, 0, 0, 1, 1, 0,
                             0xFFFFFF, 255, kinds[i]),
                  S_OK);
    // Colour and alpha have no effect on the shader kinds.
    ASSERT_EQ(DrawSprite(&g_Graphics, nullptr, 8, 88, sprite_, nullptr, 0, 0, 1, 1, 0, 0, 0,
                         BLEND_GRAYSCALE_PS),
              S_OK);
    Image got = Target();
    // The first sprite was drawn with white and alpha 255, the other with zero for both. The
    // background is one flat colour, so even the half transparent rows must agree exactly.
    for (UINT y = 0; y < 64; ++y)
        for (UINT x = 0; x < 64; ++x) ASSERT_EQ(got.at(8 + x, 8 + y), got.at(8 + x, 88 + y));
    EXPECT_EQ(CompareWithReference("sprite_shader_kinds", got.Crop(0, 0, 256, 160)), "");
}

// A shader kind whose shader is not loaded draws with the stage the device holds; after a fill
// that is the textured one, so the sprite shows its picture as a plain sprite does.
TEST_F(SpriteTest, AShaderKindWithoutItsShaderAfterAFillShowsThePicture) {
    Background();
    // A reference to the table entry itself, so that setting it to null makes the shader count as
    // not loaded.
    IDirect3DPixelShader9*& entry = g_PixelShader[1];  // "grayscale.pso", kind 7's
    IDirect3DPixelShader9* const grayscale = entry;
    entry = nullptr;
    ASSERT_EQ(DrawSprite(&g_Graphics, nullptr, 8, 8, sprite_, nullptr, 0, 0, 1, 1, 0, 0xFFFFFF, 255,
                         BLEND_NORMAL),
              S_OK);
    RECT box{100, 100, 110, 110};
    // The fill stands between the two sprites so that the shader kind starts from the stage
    // settings a fill leaves, not from those of the plain sprite.
    ASSERT_EQ(DrawFillRect(&g_Graphics, &box, 0, 0, 1, 1, 0, 0x00FF00, 255, BLEND_NORMAL), S_OK);
    const HRESULT drawn = DrawSprite(&g_Graphics, nullptr, 88, 8, sprite_, nullptr, 0, 0, 1, 1, 0,
                                     0xFFFFFF, 255, BLEND_GRAYSCALE_PS);
    // The shader goes back before the result is checked: a failed ASSERT returns at once and would
    // leave the global entry null for later tests. That is why the result is kept in a variable.
    entry = grayscale;
    ASSERT_EQ(drawn, S_OK);
    Image got = Target();
    for (UINT y = 0; y < 64; ++y)
        for (UINT x = 0; x < 64; ++x)
            ASSERT_EQ(got.at(88 + x, 8 + y), got.at(8 + x, 8 + y)) << x << ", " << y;
}

TEST_F(SpriteTest, SplitPicturesMatchTheirReference) {
    // A 1024 texture whose pieces are told apart by colour and a grid.
    CVTexture* pictures = nullptr;
    ASSERT_EQ(g_Graphics.CreateTexture(&pictures, 1024, 1, D3DFMT_A8R8G8B8, false, "split"), S_OK);
    CSTexture twin;
    ASSERT_EQ(twin.Create(&g_Graphics, 1024, D3DFMT_A8R8G8B8), S_OK);
    ASSERT_TRUE(FillSystemTexture(twin.GetD3DTexture(), [](UINT x, UINT y) -> std::uint32_t {
        // The colour changes at columns 402 and 804, so a piece taken from the wrong column shows.
        std::uint32_t c = x < 402 ? 0xFFC04040 : x < 804 ? 0xFF40C040 : 0xFF4040C0;
        // The lower part of the first two columns gets another shade, for example C04040 becomes
        // F07070, which tells upper and lower pieces apart.
        if (y > 602 && x < 804) c ^= 0x00303030;
        // The grid is set last so that its white lines cross all the pieces; a seam that is off by
        // a pixel breaks them.
        if (x % 20 == 0 || y % 20 == 0) c = 0xFFFFFFFF;
        return c;
    }));
    ASSERT_EQ(pictures->AttachSTexture(&twin), S_OK);
    ASSERT_EQ(pictures->UpdateFromSTexture(true), S_OK);
    Background();
    // The doubled and turned picture is moved up and left so that an inner part of it falls on the
    // 256 x 256 target.
    ASSERT_EQ(DrawSplitPictureVDevice(device_, nullptr, -300, -300, pictures->GetD3DTexture(),
                                      nullptr, 1024, 0, 0, 2, 2, 1.0f, 0xFFFFFF, 255, BLEND_NORMAL),
              S_OK);
    // At x = -900 and scale 1 the target shows columns 900 to 1155 of the laid out picture. Alpha
    // 128 lets the first picture show through, so both are judged in one comparison.
    ASSERT_EQ(DrawSplitPictureHDevice(device_, nullptr, -900, 100, pictures->GetD3DTexture(),
                                      nullptr, 1024, 0, 0, 1, 1, 0, 0xFFFFFF, 128, BLEND_NORMAL),
              S_OK);
    EXPECT_EQ(CompareWithReference("split_pictures", Target()), "");
}
