// Untransformed vertices: the turning card of the screen transitions (a 1024 x 576 picture
// projected with a mirrored perspective, turned about y or x), drawn both with the specialised
// row loop and pixel by pixel. The texture of the exact checks encodes each texel's own
// position, so a pixel tells which texel it shows.
#include <gtest/gtest.h>

#include <cmath>

#include "d3d9_test_support.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/d3d9/headless.h"

using namespace d3d9test;

namespace {

constexpr UINT kWidth = 1024, kHeight = 576;
constexpr DWORD kBackground = 0xFF102030u;

// The texel's own position: x in bits 10-19, y in bits 0-9.
std::uint32_t PositionTexel(UINT x, UINT y) {
    return 0xFF000000u | (x << 10) | y;
}
UINT TexelX(std::uint32_t c) {
    return (c >> 10) & 1023;
}
UINT TexelY(std::uint32_t c) {
    return c & 1023;
}

std::uint32_t CheckerTexel(UINT x, UINT y) {
    bool dark = ((x / 64) + (y / 64)) & 1;
    std::uint32_t r = dark ? 40 : 220, g = (x * 255) / 1023, b = (y * 255) / 1023;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

struct CardVertex {
    float x, y, z;
    DWORD color;
    float u, v;
};
static_assert(sizeof(CardVertex) == 24);
constexpr DWORD kCardFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;  // 0x142

// The transition's card set-up: projection, camera, world turn and six vertices, over a screen
// cleared to kBackground.
void DrawCard(IDirect3DDevice9* d, IDirect3DTexture9* texture, bool aroundY, float angle,
              DWORD filter, DWORD address) {
    d->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0);
    d->BeginScene();
    const float hw = 512.0f, hh = 288.0f;
    D3DXMATRIX projection, view, rotation, translation, world;
    D3DXMatrixPerspectiveLH(&projection, -hw, -hh, 500.0f, 1500.0f);
    d->SetTransform(D3DTS_PROJECTION, &projection);
    D3DXVECTOR3 eye(0, 0, -1000), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    d->SetTransform(D3DTS_VIEW, &view);
    D3DXMatrixIdentity(&world);
    if (aroundY)
        D3DXMatrixRotationY(&rotation, angle);
    else
        D3DXMatrixRotationX(&rotation, angle);
    D3DXMatrixTranslation(&translation, 0.5f, -0.5f, 0.0f);
    world = world * rotation * translation;
    d->SetTransform(D3DTS_WORLD, &world);
    const float U = 1024.0f / 1024.0f, V = 576.0f / 1024.0f;
    const CardVertex card[6] = {{hw, hh, 0, 0xFFFFFFFF, 0, V},   {-hw, hh, 0, 0xFFFFFFFF, U, V},
                                {hw, -hh, 0, 0xFFFFFFFF, 0, 0},  {-hw, hh, 0, 0xFFFFFFFF, U, V},
                                {-hw, -hh, 0, 0xFFFFFFFF, U, 0}, {hw, -hh, 0, 0xFFFFFFFF, 0, 0}};
    d->SetFVF(kCardFvf);
    d->SetTexture(0, texture);
    SetTexturedModulate(d);
    SetBlend(d, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, address);
    d->SetRenderState(D3DRS_CLIPPING, TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_WRAP0, 0);
    EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, card, sizeof(CardVertex)), D3D_OK);
    d->EndScene();
}

// The card drawn with the specialised loops and with the per-pixel row loop; both must agree.
Image RenderCard(const std::function<std::uint32_t(UINT, UINT)>& fill, bool aroundY, float angle,
                 DWORD filter, DWORD address = D3DTADDRESS_WRAP) {
    Image images[2];
    for (int fast = 0; fast < 2; ++fast) {
        platform::d3d9::SetFastPathsEnabled(fast == 1);
        auto device = MakeDevice(kWidth, kHeight);
        auto texture =
            MakeTexture(device.Get(), 1024, 1024, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, fill);
        DrawCard(device.Get(), texture.Get(), aroundY, angle, filter, address);
        images[fast] = ReadBackBuffer(device.Get());
    }
    platform::d3d9::SetFastPathsEnabled(true);
    EXPECT_EQ(images[0].pixels, images[1].pixels) << "specialised and general paths differ";
    return images[1];
}

constexpr float kHalfPi = D3DX_PI / 2;
constexpr float kNearlyEdgeOn = kHalfPi - 0.01f;  // the card's near edge is past the near plane

}  // namespace

TEST(Transform, FlatCardShowsTheTextureTexelForTexel) {
    for (DWORD filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
        for (bool aroundY : {true, false}) {
            Image img = RenderCard(PositionTexel, aroundY, 0.0f, filter);
            for (UINT y = 0; y < kHeight; ++y)
                for (UINT x = 0; x < kWidth; ++x)
                    ASSERT_EQ(img.at(x, y), PositionTexel(x, y))
                        << "at (" << x << ", " << y << ") filter " << filter << " aroundY "
                        << aroundY;
        }
    }
}

// Turned about y, every screen column shows one texel column, and down a column the texel rows
// only grow; about x the same with rows and columns exchanged. Interpolation that is linear on
// the screen bends these lines at the diagonal of the two triangles. Nearly edge-on, the part
// past the near plane is cut off: what is left still runs in order across the screen, without
// texels wrapping round or smearing. (The texture is clamped: a pixel centre on the card's
// edge may read u = 1, which wrapping would take to the first texel.)
TEST(Transform, TurnedCardStaysStraightAndIsClippedAtTheNearPlane) {
    for (bool aroundY : {true, false}) {
        for (float angle : {kHalfPi / 3, 2 * kHalfPi / 3, kNearlyEdgeOn}) {
            SCOPED_TRACE(testing::Message() << "aroundY " << aroundY << " angle " << angle);
            Image img = RenderCard(PositionTexel, aroundY, angle, D3DTEXF_POINT, D3DTADDRESS_CLAMP);
            const UINT lines = aroundY ? kWidth : kHeight, along = aroundY ? kHeight : kWidth;
            UINT drawnLines = 0;
            int lastAcross = -1;
            bool increasing = true, decreasing = true;
            for (UINT i = 0; i < lines; ++i) {
                int across = -1, previous = -1;
                for (UINT j = 0; j < along; ++j) {
                    std::uint32_t c = aroundY ? img.at(i, j) : img.at(j, i);
                    if (c == kBackground) continue;
                    int a = static_cast<int>(aroundY ? TexelX(c) : TexelY(c));
                    int b = static_cast<int>(aroundY ? TexelY(c) : TexelX(c));
                    if (across < 0) across = a;
                    ASSERT_EQ(a, across) << "line " << i << " bends at " << j;
                    ASSERT_GE(b, previous) << "line " << i << " runs back at " << j;
                    previous = b;
                }
                if (across < 0) continue;
                ++drawnLines;
                if (lastAcross >= 0) {
                    increasing &= across >= lastAcross;
                    decreasing &= across <= lastAcross;
                }
                lastAcross = across;
            }
            EXPECT_GT(drawnLines, 0u);
            // The texel lines follow each other in one direction across the screen.
            EXPECT_TRUE(increasing || decreasing);
            // The card turns about its centre line, which stays where it was (screen column
            // 511.5, or row 287.5): the middle texel line meets it there. Interpolation linear
            // on the screen puts it halfway between the card's edges, away from the axis.
            if (angle == kNearlyEdgeOn) continue;
            int first = -1;
            for (UINT i = 0; i < (aroundY ? kWidth : kHeight) && first < 0; ++i) {
                std::uint32_t c = aroundY ? img.at(i, 288) : img.at(512, i);
                if (c != kBackground && (aroundY ? TexelX(c) >= 512 : TexelY(c) >= 288))
                    first = static_cast<int>(i);
            }
            const int axis = aroundY ? 512 : 288;
            EXPECT_TRUE(first == axis - 1 || first == axis)
                << "the middle texel line is at " << first;
        }
    }
}

TEST(Transform, NearlyEdgeOnCardStaysBetweenItsCuts) {
    // About y at this angle the card runs from depth 488 to 1512, through both the near (500)
    // and the far (1500) plane. Its pixels lie between the screen columns of the two cuts;
    // anything wrapped through w <= 0 would land far outside them.
    const double a = kNearlyEdgeOn;
    auto column = [&](double cardX) {  // the screen column of the card's point at x = cardX
        double worldX = cardX * std::cos(a) + 0.5, viewZ = 1000.0 - cardX * std::sin(a);
        return 512.0 * (1.0 + worldX * (1000.0 / -512.0) / viewZ);
    };
    const double nearCut = 500.0 / std::sin(a), farCut = -500.0 / std::sin(a);
    const double left = std::min(column(nearCut), column(farCut)) - 1.0;
    const double right = std::max(column(nearCut), column(farCut)) + 1.0;
    ASSERT_LT(right - left, 40.0);
    Image img = RenderCard(PositionTexel, true, kNearlyEdgeOn, D3DTEXF_POINT);
    UINT drawn = 0;
    for (UINT y = 0; y < kHeight; ++y) {
        for (UINT x = 0; x < kWidth; ++x) {
            if (img.at(x, y) == kBackground) continue;
            ++drawn;
            ASSERT_GE(x, left) << "pixel at (" << x << ", " << y << ")";
            ASSERT_LE(x, right) << "pixel at (" << x << ", " << y << ")";
        }
    }
    EXPECT_GT(drawn, 1000u);
}

TEST(Transform, CardPictures) {
    const struct {
        const char* name;
        bool aroundY;
        float angle;
    } cases[] = {
        {"card_y_0", true, 0.0f},
        {"card_y_pi6", true, kHalfPi / 3},
        {"card_y_pi3", true, 2 * kHalfPi / 3},
        {"card_y_edge", true, kNearlyEdgeOn},
        {"card_x_0", false, 0.0f},
        {"card_x_pi6", false, kHalfPi / 3},
        {"card_x_pi3", false, 2 * kHalfPi / 3},
        {"card_x_edge", false, kNearlyEdgeOn},
    };
    for (const auto& c : cases) {
        Image img = RenderCard(CheckerTexel, c.aroundY, c.angle, D3DTEXF_LINEAR);
        EXPECT_EQ(CompareWithReference(c.name, img), "");
    }
}

TEST(Transform, DrawsTheDeviceCannotHonourAreRefused) {
    auto device = MakeDevice(64, 64);
    IDirect3DDevice9* d = device.Get();
    const CardVertex tri[3] = {{0, 0, 0.5f, 0xFFFFFFFF, 0, 0},
                               {1, 0, 0.5f, 0xFFFFFFFF, 1, 0},
                               {0, 1, 0.5f, 0xFFFFFFFF, 0, 1}};
    d->BeginScene();
    d->SetFVF(kCardFvf);
    // Lighting is on by default: untransformed vertices are not drawn lit.
    EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(CardVertex)),
              D3DERR_INVALIDCALL);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(CardVertex)), D3D_OK);
    EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_POINTLIST, 1, tri, sizeof(CardVertex)), D3DERR_INVALIDCALL);
    d->EndScene();
}
