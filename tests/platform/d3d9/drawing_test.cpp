// Pictures drawn by the rasteriser: texel-exact copies, the blend kinds of the sprite code, alpha
// test, texture factor, rotation and scaling, clipping, render to texture, copies between
// surfaces. Every picture is also drawn with the specialised loops switched off: both must agree.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "d3d9_test_support.h"
#include "platform/d3d9/headless.h"

using namespace d3d9test;

namespace {

// Gives each texel position a repeatable value, so a test can fill a texture with it and later
// recompute the same value as the expected pixel. The unsigned products wrap at 32 bits, which is
// well defined. The top byte is mixed as well, so a texture filled directly from here has
// arbitrary alpha: a test that wants exact copies has to keep blending and alpha test off.
std::uint32_t Hash(UINT x, UINT y) {
    std::uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// A sprite picture: colours from a hash, alpha rising left to right with a transparent column.
std::uint32_t SpritePixel(UINT x, UINT y) {
    // Column 3 is the transparent one. Elsewhere alpha climbs by 9 per column from 20: column 0
    // gives 20, column 12 gives 128, column 26 gives 254, and column 27 would be 263 and is held
    // at 255, so the last five of 32 columns are opaque.
    std::uint32_t a = x == 3 ? 0 : std::min<UINT>(255, x * 9 + 20);
    // Only the colour bits of the hash are kept; its top byte would otherwise mix into the alpha
    // ramp.
    return (a << 24) | (Hash(x, y) & 0x00FFFFFF);
}

// Squares of 4 x 4 pixels, chosen by whether the two square numbers add up to an odd number: (0,
// 0) and (4, 4) give 0xFFE0C060, (4, 0) gives 0xFF2040C0. The two colours differ in every colour
// channel, so a blend that reads the destination wrongly shows up.
std::uint32_t Checker(UINT x, UINT y) {
    return ((x / 4 + y / 4) & 1) ? 0xFF2040C0u : 0xFFE0C060u;
}

// Draws with `draw` on a fresh 64 x 64 device whose back buffer holds the checker pattern, with
// the specialised loops on or off; gives the back buffer.
Image Render(const std::function<void(IDirect3DDevice9*)>& draw, bool fast,
             D3DFORMAT format = D3DFMT_X8R8G8B8) {
    // The switch outlives the device and is not part of it, so it is set before anything is drawn
    // and put back to true before returning. An ASSERT failing inside `draw` leaves only the
    // callback, so the restore below still runs.
    platform::d3d9::SetFastPathsEnabled(fast);
    auto device = MakeDevice(64, 64, false, format);
    auto checker = MakeTexture(device.Get(), 64, 64, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, Checker);
    device->BeginScene();
    // The texture stage states set for the background stay in force when `draw` is called. A
    // callback starts from them, and must set whatever else its picture depends on.
    SetTexturedModulate(device.Get());
    device->SetTexture(0, checker.Get());
    TVertex q[4];
    // 64 texels over 64 pixels, so the background is a one-to-one copy of the checker. It is drawn
    // by the device itself, which means the path under test also produces the background.
    Quad(q, 0, 0, 64, 64, 0, 0, 1, 1);
    DrawQuad(device.Get(), q);
    // Unbound before the callback, so a callback that draws without binding a texture does not
    // sample the checker.
    device->SetTexture(0, nullptr);
    draw(device.Get());
    device->EndScene();
    // Read after EndScene, when the picture is complete, and while the device is still alive.
    Image img = ReadBackBuffer(device.Get());
    platform::d3d9::SetFastPathsEnabled(true);
    return img;
}

// Draws both ways, expects the same pixels, compares with the reference picture.
void CheckPicture(const std::string& name, const std::function<void(IDirect3DDevice9*)>& draw,
                  int tolerance = 0, D3DFORMAT format = D3DFMT_X8R8G8B8) {
    // Each call to Render makes its own device, so no state or texture carries over from the first
    // picture to the second. The callback therefore runs twice and has to create its resources
    // itself on the device it is given.
    Image fast = Render(draw, true, format);
    Image general = Render(draw, false, format);
    ASSERT_EQ(fast.pixels.size(), general.pixels.size());
    // The two paths must agree exactly even when a tolerance is given; the tolerance is for the
    // stored picture only. The first difference ends the check and skips the comparison with the
    // reference. An index turns into a position by width: on a 64-pixel-wide picture, index 130 is
    // (2, 2).
    for (std::size_t i = 0; i < fast.pixels.size(); ++i) {
        ASSERT_EQ(fast.pixels[i], general.pixels[i])
            << name << ": specialised and general paths differ at (" << i % fast.width << ", "
            << i / fast.width << ")";
    }
    // Comparing one of the two pictures is enough, since the loop above has shown them equal.
    EXPECT_EQ(CompareWithReference(name, fast, tolerance), "");
}

// Draws the whole texture over a w x h rectangle. Blend, alpha test and stage states are the
// caller's. The filter stays set on sampler 0 afterwards, but the texture is unbound, so an
// untextured draw may follow directly.
void DrawSprite(IDirect3DDevice9* d, IDirect3DTexture9* t, float x, float y, float w, float h,
                DWORD color, DWORD filter = D3DTEXF_POINT) {
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    d->SetTexture(0, t);
    TVertex q[4];
    Quad(q, x, y, w, h, 0, 0, 1, 1, color);
    DrawQuad(d, q);
    d->SetTexture(0, nullptr);
}

// Made anew for each device, because a texture belongs to the device that created it. The returned
// pointer has to live until the last draw that uses the sprite.
ComPtr<IDirect3DTexture9> Sprite(IDirect3DDevice9* d) {
    return MakeTexture(d, 32, 32, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, SpritePixel);
}

}  // namespace

// With the quad shifted by half a pixel, each pixel centre falls on a texel centre. Bilinear
// weights then put everything on one texel, so point and linear filtering must both return the
// texture bit for bit, on either path.
TEST(Drawing, OneToOneQuadAtHalfPixelReproducesTheTexture) {
    for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
        for (bool fast : {true, false}) {
            platform::d3d9::SetFastPathsEnabled(fast);
            auto device = MakeDevice(80, 48, false, D3DFMT_A8R8G8B8);
            auto tex = MakeTexture(device.Get(), 64, 32, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, Hash);
            // The counters run on across draws and tests, so only the difference around this one
            // draw says which path it took.
            auto before = platform::d3d9::GetDrawPathCounts();
            device->BeginScene();
            device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            // Takes the texel alone for colour and alpha, so the vertex colour plays no part.
            // Nothing turns blending on, so the hashed alpha is stored as it is instead of being
            // used as a weight.
            device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            DrawSprite(device.Get(), tex.Get(), 5, 7, 64, 32, 0xFFFFFFFF, filter);
            device->EndScene();
            auto after = platform::d3d9::GetDrawPathCounts();
            // The quad went whole (one rectangle) through the specialised copy when allowed.
            EXPECT_EQ(after.fast - before.fast, fast ? 1u : 0u);
            Image img = ReadBackBuffer(device.Get());
            // Put back before the assertions: a failing ASSERT returns from the test at once and
            // would leave the specialised loops off for the tests that follow.
            platform::d3d9::SetFastPathsEnabled(true);
            for (UINT y = 0; y < 32; ++y)
                for (UINT x = 0; x < 64; ++x)
                    ASSERT_EQ(img.at(x + 5, y + 7), Hash(x, y))
                        << "filter " << filter << " fast " << fast << " at " << x << "," << y;
            // Nothing outside the quad.
            EXPECT_EQ(img.at(4, 7), 0u);
            // The quad covers columns 5 to 68 and rows 7 to 38, so column 69 and row 39 are the
            // first ones past it. The target is not cleared here; the zeros expected are what a
            // new back buffer holds.
            EXPECT_EQ(img.at(69, 7), 0u);
            EXPECT_EQ(img.at(5, 6), 0u);
            EXPECT_EQ(img.at(5, 39), 0u);
        }
    }
}

// Each kind runs through three sorts of drawing in one picture: a one-to-one sprite, a stretched
// bilinear sprite and untextured triangles. All three use the same blend and alpha-test state, so
// the paths are compared for each combination.
TEST(Drawing, BlendKindsOfTheSpriteCode) {
    // One row per picture; the name is also the name of the reference picture.
    struct Kind {
        const char* name;
        // These go to SetBlend even when `blend` is false, in which case the factors have no
        // effect on the pixels.
        DWORD src, dst, op;
        bool blend;
        // Compared with the alpha that leaves the texture stage, using greater-or-equal. A
        // reference of 1 drops just alpha 0, the sprite's column 3. A reference of 128 with an
        // opaque vertex colour keeps column 12 (12 * 9 + 20 = 128) and those to its right.
        DWORD alphaRef;
        // The order of the arguments matters for SUBTRACT, which computes first minus second. With
        // white diffuse first and the texture second the sprite comes out inverted: a channel of
        // 0x40 becomes 0xBF.
        DWORD colorOp, colorArg1, colorArg2;
        // Vertex colour of both sprites. Its alpha scales the sprite's alpha, so 0xC0 fades it to
        // about three quarters. For the kind with factors DESTCOLOR and ZERO the source alpha does
        // not weigh the colours, so there the tint in the colour channels does the work.
        DWORD color;
    } kinds[] = {
        {"blend_normal", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, true, 1,
         D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xC0FFFFFF},
        {"blend_add", D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, true, 1, D3DTOP_MODULATE,
         D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xC0FFFFFF},
        {"blend_sub", D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, true, 1,
         D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xC0FFFFFF},
        {"blend_multi", D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, true, 1, D3DTOP_MODULATE,
         D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFFE3B17F},
        {"blend_alphakey", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, false, 128,
         D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFFFFFFFF},
        {"blend_negative", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, true, 1,
         D3DTOP_SUBTRACT, D3DTA_DIFFUSE, D3DTA_TEXTURE, 0xC0FFFFFF},
        {"blend_tinted", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, true, 1,
         D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x80FF8020},
    };
    for (const auto& k : kinds) {
        CheckPicture(k.name, [&](IDirect3DDevice9* d) {
            auto sprite = Sprite(d);
            SetBlend(d, k.blend, k.src, k.dst, k.op);
            d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
            d->SetRenderState(D3DRS_ALPHAREF, k.alphaRef);
            d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
            d->SetTextureStageState(0, D3DTSS_COLOROP, k.colorOp);
            d->SetTextureStageState(0, D3DTSS_COLORARG1, k.colorArg1);
            d->SetTextureStageState(0, D3DTSS_COLORARG2, k.colorArg2);
            // Alpha is texture times diffuse for every kind, also where the colours use another
            // operation, so alpha test and blending see the same alpha in each.
            d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
            d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
            d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
            // Covers pixels 4 to 35 both ways, one texel per pixel. The larger sprite after it
            // overlaps its lower right part, so there the blend works on pixels that were already
            // blended.
            DrawSprite(d, sprite.Get(), 4, 4, 32, 32, k.color);
            // The same kind scaled up bilinearly.
            DrawSprite(d, sprite.Get(), 30, 20, 33, 43, k.color, D3DTEXF_LINEAR);
            // And as an untextured fill with Gouraud colours.
            d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            // No texture is bound any more, so both colour and alpha come from the vertices. Blend
            // and alpha test stay as the kind set them.
            d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
            d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
            // Two triangles sharing the diagonal from (25.5, 40.5) to (1.5, 60.5), with a
            // different colour at each corner so that interpolation is tested. One corner has
            // alpha 0x40 against 0x90 elsewhere: with reference 128 the test cuts that corner off
            // along a slope. The triangles run counter-clockwise on the screen, so culling must be
            // off for them to appear.
            CVertex fill[6] = {{1.5f, 40.5f, 0, 1, 0x90FF0000},  {1.5f, 60.5f, 0, 1, 0x9000FF00},
                               {25.5f, 40.5f, 0, 1, 0x900000FF}, {25.5f, 40.5f, 0, 1, 0x900000FF},
                               {1.5f, 60.5f, 0, 1, 0x9000FF00},  {25.5f, 60.5f, 0, 1, 0x40FFFFFF}};
            d->SetFVF(kCVertexFvf);
            d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, fill, sizeof(CVertex));
            // The same colour at all four corners gives a fill that needs no interpolation. The
            // half-pixel edges put it on columns 41 to 60 and rows 3 to 14, with no pixel centre
            // on an edge. Its alpha of 0xA0 passes both alpha references in the table.
            CVertex flat[4] = {{40.5f, 2.5f, 0, 1, 0xA0408020},
                               {40.5f, 14.5f, 0, 1, 0xA0408020},
                               {60.5f, 2.5f, 0, 1, 0xA0408020},
                               {60.5f, 14.5f, 0, 1, 0xA0408020}};
            d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, flat, sizeof(CVertex));
        });
    }
}

// Works out the whole result in integers, including alpha, and compares it with one drawn pixel on
// each path. No reference picture is involved, so a wrong blend formula cannot be hidden by a
// picture stored from the same code.
TEST(Drawing, EveryBlendFactorAndOperation) {
    // The general blender against values worked out by hand for one pixel: source
    // (a 0x80, r 0xC0, g 0x40, b 0x20) over destination (a 0x60, r 0x20, g 0x80, b 0xFF).
    auto mul = [](int x, int y) { return (x * y + 127) / 255; };  // rounded, as the device
    struct Case {
        DWORD src, dst, op;
        std::uint32_t expected;
    };
    // The channels are chosen so that the sums and differences below leave 0 .. 255 in places,
    // which makes the clamping part of what is tested.
    const int sa = 0x80, sr = 0xC0, sg = 0x40, sb = 0x20, da = 0x60, dr = 0x20, dg = 0x80,
              db = 0xFF;
    // Clamps each channel on its own before packing. For SUBTRACT green is 0x40 - 0x80 = -64 and
    // becomes 0; for DESTALPHA with ONE blue is 12 + 255 = 267 and becomes 255. Packing without
    // the clamp would spill into the neighbouring channels.
    auto pack = [](int a, int r, int g, int b) {
        auto c = [](int v) { return static_cast<std::uint32_t>(std::clamp(v, 0, 255)); };
        return (c(a) << 24) | (c(r) << 16) | (c(g) << 8) | c(b);
    };
    // Each product is rounded before the two are added or subtracted. Worked through for
    // REVSUBTRACT: alpha 96 - 64 = 32, red 32 - 96 clamps to 0, green 128 - 32 = 96, blue 255 - 16
    // = 239, which packs to 0x200060EF. Alpha goes through the same factors as colour, with
    // SRCCOLOR and DESTCOLOR standing for the alphas there. MIN and MAX ignore the factors.
    Case cases[] = {
        {D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, pack(sa, sr, sg, sb)},
        {D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, D3DBLENDOP_ADD,
         pack(mul(sa, sa) + mul(da, 255 - sa), mul(sr, sr) + mul(dr, 255 - sr),
              mul(sg, sg) + mul(dg, 255 - sg), mul(sb, sb) + mul(db, 255 - sb))},
        {D3DBLEND_DESTALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD,
         pack(mul(sa, da) + da, mul(sr, da) + dr, mul(sg, da) + dg, mul(sb, da) + db)},
        {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD,
         pack(mul(sa, da), mul(sr, dr), mul(sg, dg), mul(sb, db))},
        {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD,
         pack(mul(da, sa), mul(dr, sr), mul(dg, sg), mul(db, sb))},
        {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT,
         pack(da - mul(sa, sa), dr - mul(sr, sa), dg - mul(sg, sa), db - mul(sb, sa))},
        {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_SUBTRACT, pack(sa - da, sr - dr, sg - dg, sb - db)},
        {D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD,
         pack(mul(da, 255 - sa), mul(dr, 255 - sa), mul(dg, 255 - sa), mul(db, 255 - sa))},
        {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MAX, pack(sa, sr, dg, db)},
        {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_MIN, pack(da, dr, sg, sb)},
    };
    for (const auto& c : cases) {
        for (bool fast : {true, false}) {
            platform::d3d9::SetFastPathsEnabled(fast);
            // The format needs a real alpha channel: DESTALPHA reads the destination's alpha, and
            // the stored alpha is compared too.
            auto device = MakeDevice(4, 4, false, D3DFMT_A8R8G8B8);
            // The clear writes the destination colour directly, without going through the blender
            // being tested.
            device->Clear(0, nullptr, D3DCLEAR_TARGET, pack(da, dr, dg, db), 1.0f, 0);
            device->BeginScene();
            device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            // Both stage operations pass the vertex colour through unchanged, so the source that
            // reaches the blender is exactly the packed one.
            device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
            device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
            device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
            SetBlend(device.Get(), true, c.src, c.dst, c.op);
            DWORD color = pack(sa, sr, sg, sb);
            // From -0.5 to 3.5 the quad holds every pixel centre of the 4 x 4 target, and equal
            // corner colours leave nothing to interpolation.
            CVertex q[4] = {{-0.5f, 3.5f, 0, 1, color},
                            {-0.5f, -0.5f, 0, 1, color},
                            {3.5f, 3.5f, 0, 1, color},
                            {3.5f, -0.5f, 0, 1, color}};
            device->SetFVF(kCVertexFvf);
            device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(CVertex));
            device->EndScene();
            platform::d3d9::SetFastPathsEnabled(true);
            Image img = ReadBackBuffer(device.Get());
            // One pixel speaks for the picture, because source and destination are uniform. (1, 2)
            // lies off the diagonal that the two triangles share.
            EXPECT_EQ(img.at(1, 2), c.expected)
                << "src " << c.src << " dst " << c.dst << " op " << c.op << " fast " << fast;
        }
    }
}

// The left half of the texture has alpha 0 and the right half alpha 1, the two values on either
// side of the reference. A test that is off by one in either direction changes one of the two
// pixels checked.
TEST(Drawing, AlphaTestDropsTransparentPixels) {
    for (bool fast : {true, false}) {
        platform::d3d9::SetFastPathsEnabled(fast);
        auto device = MakeDevice(32, 32, false, D3DFMT_A8R8G8B8);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
        auto tex = MakeTexture(device.Get(), 32, 32, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                               [](UINT x, UINT) { return x < 16 ? 0x00FF0000u : 0x01FF0000u; });
        device->BeginScene();
        SetTexturedModulate(device.Get());
        // With blending off a pixel that passes replaces the destination completely, so even alpha
        // 1 shows the full texel. With it on, the pixel would stay almost green and tell little
        // about the test.
        SetBlend(device.Get(), false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        device->SetRenderState(D3DRS_ALPHAREF, 1);
        device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        DrawSprite(device.Get(), tex.Get(), 0, 0, 32, 32, 0xFFFFFFFF);
        device->EndScene();
        platform::d3d9::SetFastPathsEnabled(true);
        Image img = ReadBackBuffer(device.Get());
        EXPECT_EQ(img.at(3, 5), 0xFF00FF00u) << fast;   // alpha 0: dropped
        EXPECT_EQ(img.at(20, 5), 0x01FF0000u) << fast;  // alpha 1: written opaquely
    }
}

// Checks the factor twice: in a blended picture on both paths, then as a single unblended pixel
// against integer arithmetic.
TEST(Drawing, TextureFactorColoursTheTexture) {
    CheckPicture("texture_factor", [](IDirect3DDevice9* d) {
        auto sprite = Sprite(d);
        SetBlend(d, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
        d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xA0FF8040);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        // The constant takes the place of the vertex colour in colour and alpha, so the white
        // passed to DrawSprite has no effect on the result.
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        DrawSprite(d, sprite.Get(), 16, 16, 32, 32, 0xFFFFFFFF);
    });
    // One pixel by hand: texel x 0xFF8040 / 255, alpha x 0xA0 / 255, over the checker.
    auto device = MakeDevice(8, 8, false, D3DFMT_A8R8G8B8);
    // Every texel is the same, so the pixel read back does not depend on sampling positions or the
    // filter.
    auto tex = MakeTexture(device.Get(), 8, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                           [](UINT, UINT) { return 0xFF8040C0u; });
    device->BeginScene();
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x7F336699);
    // The colour operation and the first arguments are left at the Direct3D defaults of stage 0:
    // modulate, with the texture first. Just the states that differ are set. Blending is not
    // turned on, so the product itself is stored, alpha included.
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    DrawSprite(device.Get(), tex.Get(), 0, 0, 8, 8, 0xFFFFFFFF);
    device->EndScene();
    auto m = [](int x, int y) { return static_cast<std::uint32_t>((x * y + 127) / 255); };
    // The numbers come to 0x7F1A1A73: 0x80 * 0x33 and 0x40 * 0x66 are both 6528, and (6528 + 127)
    // / 255 gives 26; blue is (192 * 153 + 127) / 255 = 115; alpha 0xFF keeps the factor's 0x7F.
    EXPECT_EQ(ReadBackBuffer(device.Get()).at(2, 2),
              (m(0xFF, 0x7F) << 24) | (m(0x80, 0x33) << 16) | (m(0x40, 0x66) << 8) | m(0xC0, 0x99));
}

// No edge of the turned sprite runs along a row or column, so coverage and texture coordinates
// change with every pixel. The two paths must still agree exactly; the difference of 1 is allowed
// only against the stored picture.
TEST(Drawing, RotatedAndScaledSprite) {
    // Bilinear sampling along a slope: compared within 1 per channel.
    CheckPicture(
        "rotated_scaled",
        [](IDirect3DDevice9* d) {
            auto sprite = Sprite(d);
            SetBlend(d, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
            d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            d->SetTexture(0, sprite.Get());
            TVertex q[4];
            Quad(q, 0, 0, 32, 32, 0, 0, 1, 1);
            // The angle is 30 degrees in radians. (31.5, 31.5) is the middle of a 64 x 64 target
            // whose pixel centres run from 0 to 63.
            const float angle = 0.5235988f, scale = 1.5f, cx = 31.5f, cy = 31.5f;
            for (auto& v : q) {
                // The quad runs from -0.5 to 31.5, so 15.5 is its middle; taking it off first
                // makes the sprite turn about its own centre. The corners end up 24 away in x and
                // y before turning. The corner (24, 24) lands at about (40.3, 64.3), just below
                // the target, so clipping is exercised too.
                float x = (v.x - 15.5f) * scale, y = (v.y - 15.5f) * scale;
                v.x = cx + x * std::cos(angle) - y * std::sin(angle);
                v.y = cy + x * std::sin(angle) + y * std::cos(angle);
            }
            DrawQuad(d, q);
            d->SetTexture(0, nullptr);
        },
        1);
}

// The target is black, the viewport inside it is cleared to blue and then drawn over with a sprite
// larger than the target. Black outside proves that both the clear and the draw were clipped; no
// pure blue inside proves that the draw reached the whole viewport.
TEST(Drawing, ViewportClipsDrawingAndClear) {
    for (bool fast : {true, false}) {
        platform::d3d9::SetFastPathsEnabled(fast);
        auto device = MakeDevice(32, 32, false, D3DFMT_A8R8G8B8);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        // Columns 8 to 23 and rows 4 to 15.
        D3DVIEWPORT9 vp{8, 4, 16, 12, 0.0f, 1.0f};
        device->SetViewport(&vp);
        // No rectangles are passed, so the clear covers the viewport and not the whole target.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
        // Opaque above and half transparent below. The sprite stretches 32 texels over 40 pixels
        // from -4, so the change falls at about row 8.5, inside the viewport, and both kinds of
        // pixel are drawn there.
        auto tex = MakeTexture(device.Get(), 32, 32, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                               [](UINT, UINT y) { return y < 10 ? 0xFFFF0000u : 0x80FF0000u; });
        device->BeginScene();
        SetTexturedModulate(device.Get());
        SetBlend(device.Get(), true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
        DrawSprite(device.Get(), tex.Get(), -4, -4, 40, 40, 0xFFFFFFFF, D3DTEXF_LINEAR);
        device->EndScene();
        // Restored before the loop, whose ASSERTs can leave the test early.
        platform::d3d9::SetFastPathsEnabled(true);
        Image img = ReadBackBuffer(device.Get());
        for (UINT y = 0; y < 32; ++y) {
            for (UINT x = 0; x < 32; ++x) {
                // The right and bottom limits are exclusive: 8 + 16 = 24 and 4 + 12 = 16.
                bool inside = x >= 8 && x < 24 && y >= 4 && y < 16;
                if (!inside)
                    ASSERT_EQ(img.at(x, y), 0xFF000000u) << x << "," << y;
                else
                    ASSERT_NE(img.at(x, y), 0xFF0000FFu) << x << "," << y;
            }
        }
        // A viewport larger than the target is accepted; drawing stays inside the target.
        D3DVIEWPORT9 big{0, 0, 1024, 768, 0.0f, 1.0f};
        EXPECT_EQ(device->SetViewport(&big), D3D_OK);
        // Pixel (31, 31) lay outside the small viewport, so finding the new colour there shows
        // that the larger one took effect.
        EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF112233, 1.0f, 0), D3D_OK);
        EXPECT_EQ(ReadBackBuffer(device.Get()).at(31, 31), 0xFF112233u);
    }
}

// Draws a sprite into a texture, then draws that texture twice on the back buffer, once at its own
// size and once stretched.
TEST(Drawing, RenderToTextureThenDrawIt) {
    CheckPicture("render_to_texture", [](IDirect3DDevice9* d) {
        ComPtr<IDirect3DTexture9> rt;
        // A failing ASSERT leaves the callback only; Render then carries on and returns the
        // picture as far as it got.
        ASSERT_EQ(d->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                   D3DPOOL_DEFAULT, rt.Put(), nullptr),
                  D3D_OK);
        ComPtr<IDirect3DSurface9> surface, back;
        rt->GetSurfaceLevel(0, surface.Put());
        // The back buffer is fetched before the target is switched. Without this reference there
        // would be nothing to switch back to.
        d->GetRenderTarget(0, back.Put());
        d->SetRenderTarget(0, surface.Get());
        // A quarter-opaque blue. Blending is on when the texture is later drawn, so this alpha
        // decides how much checker shows through around the sprite.
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x40000080, 1.0f, 0);
        auto sprite = Sprite(d);
        SetBlend(d, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
        DrawSprite(d, sprite.Get(), 8, 8, 16, 16, 0xFFFFFFFF, D3DTEXF_LINEAR);
        // Must come before the texture is drawn, or the texture would be both the source and the
        // target of the same draw.
        d->SetRenderTarget(0, back.Get());
        DrawSprite(d, rt.Get(), 16, 16, 32, 32, 0xFFFFFFFF);
        DrawSprite(d, rt.Get(), 0, 40, 64, 24, 0xFFFFFFFF, D3DTEXF_LINEAR);
    });
}

// Draws the same texture at the same size twice, first choosing and mixing mip levels, then
// without them. If level selection had no effect the two sprites would look alike.
TEST(Drawing, MipmappedSpriteDrawnSmall) {
    CheckPicture(
        "mipmapped",
        [](IDirect3DDevice9* d) {
            // Odd columns are inverted, which gives detail one texel wide. That is what differs
            // most between the full level and the generated smaller ones, so a wrong level is easy
            // to see.
            auto tex = MakeTexture(
                d, 64, 64, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                [](UINT x, UINT y) { return Checker(x, y) ^ ((x & 1) ? 0x00FFFFFF : 0); },
                D3DUSAGE_AUTOGENMIPMAP);
            d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
            // Sampler states are DWORDs, so the float is passed as its bits. 64 texels over 24
            // pixels is 2.67 texels per pixel, a level of about 1.42; the bias takes it to about
            // 0.92, so linear mip filtering mixes mostly level 1 with a little of level 0.
            d->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, 0xBF000000);  // -0.5
            DrawSprite(d, tex.Get(), 2, 2, 24, 24, 0xFFFFFFFF, D3DTEXF_LINEAR);
            // Switches mip levels off, so the second sprite samples level 0 although it is drawn
            // just as small.
            d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
            DrawSprite(d, tex.Get(), 34, 34, 24, 24, 0xFFFFFFFF, D3DTEXF_LINEAR);
        },
        1);
}

// Every draw adds 1 to each channel over a black target. A pixel on a shared edge that is drawn by
// both neighbours becomes 0x02020202, and any value other than 0 or 0x01010101 fails.
TEST(Drawing, SharedEdgesDrawEachPixelOnce) {
    for (bool fast : {true, false}) {
        platform::d3d9::SetFastPathsEnabled(fast);
        auto device = MakeDevice(32, 32, false, D3DFMT_A8R8G8B8);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        device->BeginScene();
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        // ONE and ONE make the target count how often each pixel was written.
        SetBlend(device.Get(), true, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD);
        // A fan of eight triangles around a centre at a fractional position, with edges
        // through pixel centres.
        CVertex fan[10];
        fan[0] = {15.0f, 16.0f, 0, 1, 0x01010101};
        for (int i = 0; i <= 8; ++i) {
            float a = static_cast<float>(i) * 0.785398163f;
            // The angle steps by 45 degrees, and the ninth rim point repeats the first to close
            // the fan. Spokes along the axes run through rows and columns of pixel centres, where
            // the rule for shared edges decides which triangle gets the pixel.
            fan[i + 1] = {15.0f + 12.0f * std::cos(a), 16.0f + 12.0f * std::sin(a), 0, 1,
                          0x01010101};
        }
        device->SetFVF(kCVertexFvf);
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 8, fan, sizeof(CVertex));
        // Two quads meeting on x = 20.
        CVertex quads[8] = {{24.5f, 0.0f, 0, 1, 0x01010101},
                            {24.5f, 10.0f, 0, 1, 0x01010101},
                            {29.0f, 0.0f, 0, 1, 0x01010101},
                            {29.0f, 10.0f, 0, 1, 0x01010101}};
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quads, sizeof(CVertex));
        device->EndScene();
        platform::d3d9::SetFastPathsEnabled(true);
        Image img = ReadBackBuffer(device.Get());
        int covered = 0;
        for (auto p : img.pixels) {
            ASSERT_TRUE(p == 0 || p == 0x01010101u) << std::hex << p;
            covered += p != 0;
        }
        // Keeps an empty picture from passing the loop above. The octagon of radius 12 encloses
        // about 407 pixels and the quad beside it adds 4 columns by 10 rows; the two do not
        // overlap, so the value 1 holds for both.
        EXPECT_GT(covered, 300);
        // Pixel centres on the quad's left edge (x = 24.5 is not a centre) and top edge y = 0.
        EXPECT_EQ(img.at(25, 0), 0x01010101u);
        // The quad spans 24.5 to 29 across and 0 to 10 down, so it owns columns 25 to 28 and rows
        // 0 to 9. Column 24 has its centre left of the edge.
        EXPECT_EQ(img.at(24, 0), 0u);
        EXPECT_EQ(img.at(29, 5), 0u);  // right edge through centres: excluded
        EXPECT_EQ(img.at(28, 9), 0x01010101u);
        EXPECT_EQ(img.at(28, 10), 0u);  // bottom edge: excluded
    }
}

// Random triangles on a quarter-pixel grid (so edges run through pixel centres and end on
// them): the pixels drawn are those whose centre is inside, or on a top or left edge.
TEST(Drawing, TrianglesCoverThePixelsTheirEdgesEnclose) {
    constexpr int kW = 40, kH = 32;
    // A fixed seed, so every run draws the same triangles and a reported triangle number can be
    // found again.
    Rng rng{0x5DEECE66Dull};
    auto device = MakeDevice(kW, kH, false, D3DFMT_A8R8G8B8);
    for (int n = 0; n < 300; ++n) {
        CVertex v[3];
        std::int64_t X[3], Y[3];
        for (int i = 0; i < 3; ++i) {
            // The random number counts quarter pixels, and 64 steps of 1/256 make one quarter. The
            // range reaches 4 pixels past each side of the target (-16 * 64 = -1024, or -4
            // pixels), so many triangles are clipped as well. Quarters are exact in a float, so
            // the vertex and the integer position are the same point.
            X[i] = rng.In(-16, 4 * kW + 16) * 64;  // in 1/256 pixel
            Y[i] = rng.In(-16, 4 * kH + 16) * 64;
            v[i] = {static_cast<float>(X[i]) / 256.0f, static_cast<float>(Y[i]) / 256.0f, 0, 1,
                    0xFFFFFFFF};
        }
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        device->BeginScene();
        // Random corners come in either order, and the default culling would drop about half of
        // the triangles.
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetFVF(kCVertexFvf);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(CVertex));
        device->EndScene();
        Image img = ReadBackBuffer(device.Get());
        // Clockwise on the screen; an edge i -> j is top or left as the rasteriser says.
        const std::int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
        // Makes the expected triangle clockwise so that the edge function below is positive
        // inside. Only the integer copy is swapped; the device has already drawn the corners in
        // their first order.
        if (area < 0) {
            std::swap(X[1], X[2]);
            std::swap(Y[1], Y[2]);
        }
        for (int py = 0; py < kH; ++py) {
            for (int px = 0; px < kW; ++px) {
                // A triangle without area covers nothing. Its edge functions can all be zero along
                // the line, so it is ruled out here before the edge rule is asked.
                bool inside = area != 0;
                for (int i = 0; i < 3 && inside; ++i) {
                    const int j = (i + 1) % 3;
                    const std::int64_t dx = X[j] - X[i], dy = Y[j] - Y[i];
                    // The cross product of the edge with the vector to the pixel centre, in 1/256
                    // pixel units: positive inside, zero on the edge. 64-bit integers keep it
                    // exact, so a centre exactly on an edge is recognised as such.
                    const std::int64_t f = dx * (py * 256 - Y[i]) - dy * (px * 256 - X[i]);
                    // For a clockwise triangle with y pointing down, a left edge runs upwards and
                    // a top edge runs exactly to the right. For corners at pixels (0, 0), (4, 0),
                    // (0, 4), pixel (1, 0) is on the top edge and drawn, while (3, 1) is on the
                    // slanted edge, which has dy > 0, and is not.
                    const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
                    inside = f > 0 || (f == 0 && topLeft);
                }
                // Checks all pixels of the target, so a stray pixel outside fails as surely as a
                // gap inside.
                ASSERT_EQ(img.at(px, py) != 0, inside)
                    << "triangle " << n << " pixel (" << px << ", " << py << ")";
            }
        }
    }
}

// Positions snap to the nearest 1/256 pixel, halves away from zero: an edge half a step right
// of a pixel centre moves past it, half a step left of one moves onto it (and a left or top
// edge on a centre takes the pixel).
TEST(Drawing, PositionsSnapHalfStepsAwayFromZero) {
    // 1/512 of a pixel. Adding it to 5 or 3 is exact in a float, so the position handed over is a
    // true half step.
    constexpr float kHalfStep = 0.5f / 256.0f;
    struct Row {
        float left, top;
        int column, row;  // the first pixel drawn
    } rows[] = {
        {5.0f + kHalfStep, 3.0f, 6, 3},
        {5.0f - kHalfStep, 3.0f, 5, 3},
        {5.0f, 3.0f + kHalfStep, 5, 4},
        {5.0f, 3.0f - kHalfStep, 5, 3},
    };
    // In 1/256 steps, 5 plus a half step is 1280.5 and snaps to 1281, past the centre at 1280, so
    // column 6 is first. 5 minus a half step is 1279.5 and snaps to 1280, right on the centre, so
    // column 5 is taken. The rows work the same way with 3.
    for (const Row& r : rows) {
        auto device = MakeDevice(16, 16, false, D3DFMT_A8R8G8B8);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        device->BeginScene();
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetFVF(kCVertexFvf);
        CVertex quad[4] = {{r.left, r.top, 0, 1, 0xFFFFFFFF},
                           {r.left + 4, r.top, 0, 1, 0xFFFFFFFF},
                           {r.left, r.top + 4, 0, 1, 0xFFFFFFFF},
                           {r.left + 4, r.top + 4, 0, 1, 0xFFFFFFFF}};
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CVertex));
        device->EndScene();
        Image img = ReadBackBuffer(device.Get());
        EXPECT_NE(img.at(r.column, r.row), 0u) << r.left << ", " << r.top;
        // The pixels to the left and above must stay empty. Together with the drawn one they fix
        // the quad's corner exactly.
        EXPECT_EQ(img.at(r.column - 1, r.row), 0u) << r.left << ", " << r.top;
        EXPECT_EQ(img.at(r.column, r.row - 1), 0u) << r.left << ", " << r.top;
    }
}

// Checks index fetching and culling with one list, then three calls that must be refused. The
// picture is read last, so it also covers the time of the refused calls.
TEST(Drawing, IndexedTrianglesAndCulling) {
    auto device = MakeDevice(16, 16, false, D3DFMT_A8R8G8B8);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    device->BeginScene();
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // The corners enclose the whole target. Both triangles have the same colour, so a missing half
    // can only come from culling.
    CVertex v[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFF0000},
                    {15.5f, -0.5f, 0, 1, 0xFFFF0000},
                    {-0.5f, 15.5f, 0, 1, 0xFFFF0000},
                    {15.5f, 15.5f, 0, 1, 0xFFFF0000}};
    // (0, 1, 2) is clockwise on the screen, (1, 2, 3) counter-clockwise.
    const WORD indices[6] = {0, 1, 2, 1, 2, 3};
    device->SetFVF(kCVertexFvf);
    // Default culling (counter-clockwise) keeps only the first triangle.
    ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16,
                                             v, sizeof(CVertex)),
              D3D_OK);
    // Index 9 lies outside the four vertices announced in the call, so the draw must be refused
    // and no vertex read past the array.
    const WORD bad[3] = {0, 1, 9};
    EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 1, bad, D3DFMT_INDEX16, v,
                                             sizeof(CVertex)),
              D3DERR_INVALIDCALL);
    // This format describes a position without the w that the vertices carry, so it does not match
    // the data; the call is expected to fail.
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(CVertex)),
              D3DERR_INVALIDCALL);
    device->EndScene();
    // The matching format is set again, so that the missing scene is the only thing left to
    // refuse.
    device->SetFVF(kCVertexFvf);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(CVertex)),
              D3DERR_INVALIDCALL);  // outside a scene
    Image img = ReadBackBuffer(device.Get());
    // (2, 2) lies in the first triangle and (13, 13) in the second, on opposite sides of the
    // diagonal from upper right to lower left.
    EXPECT_EQ(img.at(2, 2), 0xFFFF0000u);
    EXPECT_EQ(img.at(13, 13), 0u);
}

// Fills one back buffer from several copies whose destination rectangles do not overlap, so a
// single reference picture checks them all. The refusals come after that comparison and cannot
// affect it.
TEST(Copies, StretchRectBetweenFormatsAndFilters) {
    auto device = MakeDevice(64, 64, false, D3DFMT_X8R8G8B8);
    ComPtr<IDirect3DSurface9> src;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(16, 16, D3DFMT_R5G6B5, D3DPOOL_DEFAULT, src.Put(),
                                                  nullptr),
              D3D_OK);
    // UpdateSurface copies from system memory to the default pool, so the pattern is built in a
    // system-memory texture first, in the same format as the surface.
    auto pattern = MakeTexture(device.Get(), 16, 16, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, Hash);
    ComPtr<IDirect3DSurface9> level;
    pattern->GetSurfaceLevel(0, level.Put());
    ASSERT_EQ(device->UpdateSurface(level.Get(), nullptr, src.Get(), nullptr), D3D_OK);
    ComPtr<IDirect3DSurface9> back;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.Put());
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // The first two double the 16 x 16 source, once per filter. The third takes only the inner 8 x
    // 8 texels of `s3` and doubles those. `d4` below stretches by 3 across and shrinks by 2 down.
    RECT d1{0, 0, 32, 32}, d2{32, 0, 64, 32}, d3{0, 32, 16, 48}, s3{4, 4, 12, 12};
    RECT d4{16, 32, 64, 40};
    EXPECT_EQ(device->StretchRect(src.Get(), nullptr, back.Get(), &d1, D3DTEXF_POINT), D3D_OK);
    EXPECT_EQ(device->StretchRect(src.Get(), nullptr, back.Get(), &d2, D3DTEXF_LINEAR), D3D_OK);
    EXPECT_EQ(device->StretchRect(src.Get(), &s3, back.Get(), &d3, D3DTEXF_NONE), D3D_OK);
    EXPECT_EQ(device->StretchRect(src.Get(), nullptr, back.Get(), &d4, D3DTEXF_LINEAR), D3D_OK);
    // From a render-target texture level too.
    ComPtr<IDirect3DTexture9> rt;
    device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A4R4G4B4, D3DPOOL_DEFAULT,
                          rt.Put(), nullptr);
    ComPtr<IDirect3DSurface9> rtSurface;
    rt->GetSurfaceLevel(0, rtSurface.Put());
    // Same size on both sides, so this copy does nothing but convert from R5G6B5 to A4R4G4B4. The
    // next copy then shows the converted texels on the back buffer.
    EXPECT_EQ(device->StretchRect(src.Get(), nullptr, rtSurface.Get(), nullptr, D3DTEXF_NONE),
              D3D_OK);
    RECT d5{32, 40, 64, 64};
    EXPECT_EQ(device->StretchRect(rtSurface.Get(), nullptr, back.Get(), &d5, D3DTEXF_POINT),
              D3D_OK);
    EXPECT_EQ(CompareWithReference("stretch_rect", ReadBackBuffer(device.Get())), "");

    // Refusals: system memory, a plain texture as destination, rectangles outside.
    RECT outside{0, 0, 65, 10};
    // `level` belongs to the system-memory texture, which may not be a source here.
    EXPECT_EQ(device->StretchRect(level.Get(), nullptr, back.Get(), nullptr, D3DTEXF_NONE),
              D3DERR_INVALIDCALL);
    // The right side of 65 is one pixel past the 64-pixel target; the rectangle is refused, not
    // clipped.
    EXPECT_EQ(device->StretchRect(src.Get(), nullptr, back.Get(), &outside, D3DTEXF_NONE),
              D3DERR_INVALIDCALL);
    ComPtr<IDirect3DTexture9> plain;
    device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, plain.Put(), nullptr);
    ComPtr<IDirect3DSurface9> plainSurface;
    plain->GetSurfaceLevel(0, plainSurface.Put());
    // This texture was created without the render-target usage, which a texture level needs to be
    // a destination.
    EXPECT_EQ(device->StretchRect(src.Get(), nullptr, plainSurface.Get(), nullptr, D3DTEXF_NONE),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device->StretchRect(src.Get(), nullptr, back.Get(), nullptr, D3DTEXF_ANISOTROPIC),
              D3DERR_INVALIDCALL);

    // ColorFill converts the colour.
    RECT f{2, 2, 4, 4};
    EXPECT_EQ(device->ColorFill(src.Get(), &f, 0xFFFF0000), D3D_OK);
    Image s = ReadSurface(device.Get(), src.Get());
    // Pure red survives the trip through 5 bits, since the largest 5-bit value reads back as 0xFF,
    // and a format without alpha reads as opaque.
    EXPECT_EQ(s.at(3, 3), 0xFFFF0000u);
    EXPECT_EQ(device->ColorFill(level.Get(), &f, 0xFFFF0000), D3DERR_INVALIDCALL);
}

TEST(Copies, UpdateTextureCopiesDirtyPartsBetweenPools) {
    auto device = MakeDevice(16, 16);
    // Each channel has two equal hex digits, so it fits 4 bits without loss and can be compared
    // exactly after the copy.
    auto sys = MakeTexture(device.Get(), 16, 16, D3DFMT_A4R4G4B4, D3DPOOL_SYSTEMMEM,
                           [](UINT, UINT) { return 0xFF112233u; });
    ComPtr<IDirect3DTexture9> video;
    ASSERT_EQ(device->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A4R4G4B4,
                                    D3DPOOL_DEFAULT, video.Put(), nullptr),
              D3D_OK);
    ComPtr<IDirect3DSurface9> vs;
    video->GetSurfaceLevel(0, vs.Put());
    // Zero everywhere, so a texel that the upload did not touch can be told from a copied one.
    device->ColorFill(vs.Get(), nullptr, 0x00000000);
    // The first update copies everything dirty (a new texture is all dirty), into the
    // top-left of the larger destination.
    ASSERT_EQ(device->UpdateTexture(sys.Get(), video.Get()), D3D_OK);
    Image img = ReadTextureLevel(video.Get());
    EXPECT_EQ(img.at(15, 15), 0xFF112233u);
    EXPECT_EQ(img.at(16, 16), 0x00000000u);

    // Only the locked rectangle is dirty afterwards.
    D3DLOCKED_RECT lr;
    // The rectangle is the whole level, so this lock marks all 16 x 16 texels as dirty.
    RECT r{0, 0, 16, 16};
    ASSERT_EQ(sys->LockRect(0, &lr, &r, 0), D3D_OK);
    for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x < 16; ++x)
            WriteLE16(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch + x * 2, 0xF00F);
    // 0xF00F reads back as 0xFF0000FF, opaque blue. The next upload carries it to the destination
    // and leaves the dirty region empty for the narrower case.
    sys->UnlockRect(0);
    // The lock above marked everything; take a narrower case with NO_DIRTY_UPDATE and AddDirtyRect.
    ASSERT_EQ(device->UpdateTexture(sys.Get(), video.Get()), D3D_OK);
    // This lock changes every texel of the source without marking any as dirty, so what gets
    // copied next depends on AddDirtyRect alone.
    ASSERT_EQ(sys->LockRect(0, &lr, nullptr, D3DLOCK_NO_DIRTY_UPDATE), D3D_OK);
    for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x < 16; ++x)
            WriteLE16(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch + x * 2, 0xFFF0);
    sys->UnlockRect(0);
    // Columns 4 to 7 and rows 4 to 5. (5, 5) is inside and receives the new 0xFFF0, read back as
    // 0xFFFFFF00; (10, 10) is outside and keeps the blue of the upload before.
    RECT dirty{4, 4, 8, 6};
    sys->AddDirtyRect(&dirty);
    ASSERT_EQ(device->UpdateTexture(sys.Get(), video.Get()), D3D_OK);
    img = ReadTextureLevel(video.Get());
    EXPECT_EQ(img.at(5, 5), 0xFFFFFF00u);    // copied
    EXPECT_EQ(img.at(10, 10), 0xFF0000FFu);  // not dirty: the earlier contents
    // Pools are checked.
    EXPECT_EQ(device->UpdateTexture(video.Get(), sys.Get()), D3DERR_INVALIDCALL);
}

// A whole upload that neither side has changed since may be skipped; every way of writing
// either texture must bring the copy back, and a partial upload never counts as whole.
TEST(Copies, UpdateTextureCopiesAgainWhatEitherSideChanged) {
    auto device = MakeDevice(16, 16);
    // Each texel stores its own position, so a copy that is shifted or incomplete cannot match by
    // chance.
    auto sys = MakeTexture(device.Get(), 16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                           [](UINT x, UINT y) { return 0xFF000000u | (y << 8) | x; });
    // Render-target usage lets ColorFill and StretchRect write the destination without an upload.
    ComPtr<IDirect3DTexture9> video;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                    D3DPOOL_DEFAULT, video.Put(), nullptr),
              D3D_OK);
    ComPtr<IDirect3DSurface9> vs, ss, ts;
    ASSERT_EQ(device->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                         ts.Put(), nullptr),
              D3D_OK);
    video->GetSurfaceLevel(0, vs.Put());
    sys->GetSurfaceLevel(0, ss.Put());
    const Image original = ReadTextureLevel(sys.Get());
    // Marks the whole source as dirty first, so each call asks for a whole upload whatever was
    // locked before. It tells whether the update succeeded; the contents are checked by the
    // caller.
    auto upload = [&] {
        sys->AddDirtyRect(nullptr);
        return device->UpdateTexture(sys.Get(), video.Get()) == D3D_OK;
    };
    ASSERT_TRUE(upload());
    EXPECT_EQ(ReadTextureLevel(video.Get()).pixels, original.pixels);
    // This is the upload that may be skipped. The test cannot see whether it was, only that the
    // contents are right either way.
    ASSERT_TRUE(upload());  // nothing changed
    EXPECT_EQ(ReadTextureLevel(video.Get()).pixels, original.pixels);

    // The destination written: by a fill, by a copy into it.
    device->ColorFill(vs.Get(), nullptr, 0xFF00FF00);
    // The source is unchanged since its last upload, so a skip that looked at the source alone
    // would leave the fill's green in place.
    ASSERT_TRUE(upload());
    EXPECT_EQ(ReadTextureLevel(video.Get()).pixels, original.pixels) << "after a fill";
    device->ColorFill(ts.Get(), nullptr, 0xFF00FFFF);
    ASSERT_EQ(device->StretchRect(ts.Get(), nullptr, vs.Get(), nullptr, D3DTEXF_NONE), D3D_OK);
    ASSERT_TRUE(upload());
    EXPECT_EQ(ReadTextureLevel(video.Get()).pixels, original.pixels) << "after StretchRect";
    D3DLOCKED_RECT lr;

    // The source written behind its dirty region, then part of it uploaded: the next whole
    // upload brings the rest.
    ASSERT_EQ(sys->LockRect(0, &lr, nullptr, D3DLOCK_NO_DIRTY_UPDATE), D3D_OK);
    // Writes every texel while the dirty region stays empty, so the source now differs from the
    // destination without the dirty region showing it.
    for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x < 16; ++x)
            static_cast<std::uint32_t*>(static_cast<void*>(static_cast<std::uint8_t*>(lr.pBits) +
                                                           y * lr.Pitch))[x] = 0xFF808080u;
    sys->UnlockRect(0);
    RECT part{0, 0, 4, 4};
    sys->AddDirtyRect(&part);
    ASSERT_EQ(device->UpdateTexture(sys.Get(), video.Get()), D3D_OK);
    // (8, 8) is outside the uploaded 4 x 4 corner and must still hold its first value. If the
    // partial upload were taken for a whole one, the next call would skip and leave it so.
    EXPECT_EQ(ReadTextureLevel(video.Get()).at(8, 8), original.at(8, 8));
    ASSERT_TRUE(upload());
    EXPECT_EQ(ReadTextureLevel(video.Get()).at(8, 8), 0xFF808080u) << "after a partial upload";

    // The source written by GetRenderTargetData.
    device->ColorFill(ts.Get(), nullptr, 0xFF0000FF);
    // Writes the source through its surface, with no lock on the texture, so this change has to be
    // noticed by another way than the locks above.
    ASSERT_EQ(device->GetRenderTargetData(ts.Get(), ss.Get()), D3D_OK);
    ASSERT_TRUE(upload());
    EXPECT_EQ(ReadTextureLevel(video.Get()).at(8, 8), 0xFF0000FFu) << "after GetRenderTargetData";
}

// After a whole upload, the source written through locks of rectangles: the last whole upload
// of each case must bring every rectangle written since the destination's last copy, also when
// the source went to another destination in between, was written whole, or only part of what
// changed was uploaded. Each case runs on fresh textures and reads them only at its end.
TEST(Copies, UpdateTextureAfterRectangleWritesBringsEveryChange) {
    // kWriteAHidden: behind the dirty region (D3DLOCK_NO_DIRTY_UPDATE).
    enum Op { kUpload, kUploadOther, kUploadCorner, kWriteA, kWriteAHidden, kWriteB, kWriteWhole };
    // Each row is a script for the loop below. All scripts start with a whole upload, so source
    // and destination agree before the first write, and end with another, which has to make them
    // agree again. In the last row A is written first and then followed by many writes of B: if
    // only the latest writes are kept, A is the one that would be lost.
    const struct {
        const char* what;
        std::vector<Op> ops;
    } cases[] = {
        {"two rectangles", {kUpload, kWriteA, kWriteB, kUpload}},
        {"a rectangle, uploaded, another", {kUpload, kWriteA, kUpload, kWriteB, kUpload}},
        {"an upload to another texture between",
         {kUpload, kWriteA, kUploadOther, kWriteB, kUpload}},
        {"a partial upload that missed the change",
         {kUpload, kWriteAHidden, kUploadCorner, kUpload}},
        {"a whole lock", {kUpload, kWriteA, kWriteWhole, kUpload}},
        {"more writes than the texture remembers",
         {kUpload, kWriteA, kWriteB, kWriteB, kWriteB, kWriteB, kWriteB, kWriteB, kWriteB, kWriteB,
          kWriteB, kUpload}},
    };
    for (const auto& c : cases) {
        auto device = MakeDevice(16, 16);
        auto sys = MakeTexture(device.Get(), 16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                               [](UINT x, UINT y) { return 0xFF000000u | (y << 8) | x; });
        ComPtr<IDirect3DTexture9> first, other;
        // `other` only takes an upload in between; its contents are not compared. What matters is
        // that its upload does not make the source forget what `first` still lacks.
        for (auto* t : {&first, &other})
            ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                            t->Put(), nullptr),
                      D3D_OK);
        // Fills the given rectangle with one value. A null rectangle locks the whole level but
        // changes a single texel, (15, 0), so just the lock itself tells the texture how much may
        // have changed. An ASSERT failing in here leaves the lambda only.
        auto write = [&](const RECT* r, std::uint32_t value, DWORD flags = 0) {
            D3DLOCKED_RECT lr;
            ASSERT_EQ(sys->LockRect(0, &lr, r, flags), D3D_OK);
            // Used for its size alone: after a lock of a rectangle, pBits points at that
            // rectangle's first texel, so x and y count from its corner and not from the corner of
            // the level.
            const RECT all = r ? *r : RECT{0, 0, 16, 16};
            for (LONG y = 0; y < all.bottom - all.top; ++y)
                for (LONG x = 0; x < all.right - all.left; ++x)
                    if (r || (x == 15 && y == 0))  // the whole lock writes one texel
                        reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.pBits) +
                                                         y * lr.Pitch)[x] = value;
            sys->UnlockRect(0);
        };
        // A null part marks everything as dirty. A rectangle is added to what is already marked,
        // so after ordinary locks the upload covers their rectangles as well.
        auto upload = [&](IDirect3DTexture9* to, const RECT* part) {
            sys->AddDirtyRect(part);
            ASSERT_EQ(device->UpdateTexture(sys.Get(), to), D3D_OK);
        };
        // A covers columns 1 to 3 and rows 1 to 2, B columns 10 to 15 and rows 12 to 15, the
        // corner columns 12 to 15 and rows 0 to 3. None overlaps another, so copying one cannot
        // hide that another was left out.
        const RECT a{1, 1, 4, 3}, b{10, 12, 16, 16}, corner{12, 0, 16, 4};
        for (Op op : c.ops) {
            switch (op) {
                case kUpload:
                    upload(first.Get(), nullptr);
                    break;
                case kUploadOther:
                    upload(other.Get(), nullptr);
                    break;
                case kUploadCorner:
                    upload(first.Get(), &corner);
                    break;
                case kWriteA:
                    write(&a, 0xFF112233u);
                    break;
                case kWriteAHidden:
                    // With the write hidden, the corner upload that follows in its script does not
                    // take A along. The last upload has to bring it.
                    write(&a, 0xFF112233u, D3DLOCK_NO_DIRTY_UPDATE);
                    break;
                case kWriteB:
                    write(&b, 0xFF445566u);
                    break;
                case kWriteWhole:
                    write(nullptr, 0xFF778899u);
                    break;
            }
        }
        // Compares with the source as it is now, so no expected picture has to be worked out for
        // each script.
        EXPECT_EQ(ReadTextureLevel(first.Get()).pixels, ReadTextureLevel(sys.Get()).pixels)
            << c.what;
    }
}
