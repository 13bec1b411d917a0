// Line lists and strips of pre-transformed vertices: the diamond-exit rule (a segment covers the
// pixels it leaves along its major axis, so its last pixel is not drawn), colour and alpha
// interpolated along it, and the screen effects drawn with lines.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

#include "d3d9_test_support.h"
#include "platform/d3d9/headless.h"

using namespace d3d9test;

namespace {

// Stage 0 passes the vertex colour on; blending SRCALPHA / INVSRCALPHA.
void SetVertexColour(IDirect3DDevice9* d) {
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetTexture(0, nullptr);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    SetBlend(d, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
    d->SetFVF(kCVertexFvf);
}

using Pixels = std::set<std::pair<UINT, UINT>>;

Pixels DrawSegmentOnce(float x0, float y0, float x1, float y1, bool fast);

// The white pixels after drawing one white segment over black, the same with the specialised
// loops and pixel by pixel.
Pixels DrawSegment(float x0, float y0, float x1, float y1) {
    Pixels general = DrawSegmentOnce(x0, y0, x1, y1, false);
    Pixels fast = DrawSegmentOnce(x0, y0, x1, y1, true);
    EXPECT_EQ(fast, general) << "specialised and general paths differ";
    return fast;
}

Pixels DrawSegmentOnce(float x0, float y0, float x1, float y1, bool fast) {
    platform::d3d9::SetFastPathsEnabled(fast);
    auto device = MakeDevice(32, 32);
    IDirect3DDevice9* d = device.Get();
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    d->BeginScene();
    SetVertexColour(d);
    const CVertex v[2] = {{x0, y0, 0, 1, 0xFFFFFFFF}, {x1, y1, 0, 1, 0xFFFFFFFF}};
    EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_LINESTRIP, 1, v, sizeof(CVertex)), D3D_OK);
    d->EndScene();
    platform::d3d9::SetFastPathsEnabled(true);
    Image img = ReadBackBuffer(d);
    Pixels lit;
    for (UINT y = 0; y < img.height; ++y)
        for (UINT x = 0; x < img.width; ++x)
            if (img.at(x, y) == 0xFFFFFFFFu)
                lit.insert({x, y});
            else
                EXPECT_EQ(img.at(x, y), 0xFF000000u) << "partly drawn pixel";
    return lit;
}

std::string Show(const Pixels& p) {
    std::string s;
    for (const auto& [x, y] : p)
        s.append("(").append(std::to_string(x)).append(",").append(std::to_string(y)).append(")");
    return s;
}

}  // namespace

TEST(Lines, AxisAlignedSegmentsCoverFromTheirStartToBeforeTheirEnd) {
    for (int length = 0; length <= 10; ++length) {
        SCOPED_TRACE(testing::Message() << "length " << length);
        const float a = 4, b = 4.0f + length;
        Pixels right, left, down, up;
        for (int i = 0; i < length; ++i) {
            right.insert({4 + i, 7});          // (4, 7) to (4 + length, 7)
            left.insert({4 + length - i, 7});  // the same backwards: its start is drawn
            down.insert({9, 4 + i});
            up.insert({9, 4 + length - i});
        }
        EXPECT_EQ(Show(DrawSegment(a, 7, b, 7)), Show(right));
        EXPECT_EQ(Show(DrawSegment(b, 7, a, 7)), Show(left));
        EXPECT_EQ(Show(DrawSegment(9, a, 9, b)), Show(down));
        EXPECT_EQ(Show(DrawSegment(9, b, 9, a)), Show(up));
    }
}

TEST(Lines, DiagonalAndSteepSegmentsTakeOnePixelPerMajorStep) {
    // 45 degrees: one pixel per column, the end's own pixel left out.
    Pixels diagonal;
    for (UINT i = 0; i < 8; ++i) diagonal.insert({2 + i, 2 + i});
    EXPECT_EQ(Show(DrawSegment(2, 2, 10, 10)), Show(diagonal));
    Pixels antiDiagonal;
    for (UINT i = 0; i < 8; ++i) antiDiagonal.insert({20 - i, 3 + i});
    EXPECT_EQ(Show(DrawSegment(20, 3, 12, 11)), Show(antiDiagonal));
    // Steep: rows 1 .. 12 from (2, 1) to (5, 13), each at the column nearest the line.
    const Pixels steep = {{2, 1}, {2, 2}, {3, 3}, {3, 4},  {3, 5},  {3, 6},
                          {4, 7}, {4, 8}, {4, 9}, {4, 10}, {5, 11}, {5, 12}};
    EXPECT_EQ(Show(DrawSegment(2, 1, 5, 13)), Show(steep));
    // Ends off the pixel centres: the columns whose diamonds the segment leaves (2.3 .. 5.7
    // leaves those of 2, 3, 4 and 5; it ends inside 6's).
    EXPECT_EQ(Show(DrawSegment(2.3f, 5, 5.7f, 5)), Show(Pixels{{2, 5}, {3, 5}, {4, 5}, {5, 5}}));
}

TEST(Lines, ColourAndAlphaAreInterpolatedAlongTheSegment) {
    // Red and alpha rise from 0 to 255 over 255 pixels, blended over white: pixel x has red
    // x * x / 255 + (255 - x) and green and blue 255 - x, each product rounded.
    auto device = MakeDevice(256, 4);
    IDirect3DDevice9* d = device.Get();
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
    d->BeginScene();
    SetVertexColour(d);
    const CVertex v[2] = {{0, 1, 0, 1, 0x00000000u}, {255, 1, 0, 1, 0xFFFF0000u}};
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_LINELIST, 1, v, sizeof(CVertex)), D3D_OK);
    d->EndScene();
    Image img = ReadBackBuffer(d);
    auto mul = [](UINT a, UINT b) { return (a * b + 127) / 255; };
    for (UINT x = 0; x < 255; ++x) {
        UINT red = mul(x, x) + mul(255, 255 - x), rest = mul(255, 255 - x);
        ASSERT_EQ(img.at(x, 1), 0xFF000000u | (red << 16) | (rest << 8) | rest) << "x " << x;
    }
    EXPECT_EQ(img.at(255, 1), 0xFFFFFFFFu);  // the end's own pixel
}

TEST(Lines, IndexedLinesDrawAsTheSameVerticesInOrder) {
    auto draw = [](bool indexed) {
        auto device = MakeDevice(32, 32);
        IDirect3DDevice9* d = device.Get();
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        d->BeginScene();
        SetVertexColour(d);
        const CVertex pool[4] = {{1, 1, 0, 1, 0xFFFF0000u},
                                 {30, 4, 0, 1, 0xFF00FF00u},
                                 {12, 30, 0, 1, 0xFF0000FFu},
                                 {3, 20, 0, 1, 0x80FFFFFFu}};
        const WORD indices[6] = {0, 1, 1, 2, 3, 0};
        if (indexed) {
            EXPECT_EQ(d->DrawIndexedPrimitiveUP(D3DPT_LINELIST, 0, 4, 3, indices, D3DFMT_INDEX16,
                                                pool, sizeof(CVertex)),
                      D3D_OK);
        } else {
            CVertex list[6];
            for (int i = 0; i < 6; ++i) list[i] = pool[indices[i]];
            EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_LINELIST, 3, list, sizeof(CVertex)), D3D_OK);
        }
        d->EndScene();
        return ReadBackBuffer(d);
    };
    Image a = draw(true), b = draw(false);
    EXPECT_EQ(a.pixels, b.pixels);
    std::size_t lit = 0;
    for (std::uint32_t p : a.pixels) lit += p != 0xFF000000u;
    EXPECT_GT(lit, 60u);
}

namespace {

std::uint32_t Picture(UINT x, UINT y) {
    return 0xFF000000u | ((((x / 32 + y / 32) & 1) ? 0x00C08040u : 0x004080C0u) ^ ((x ^ y) & 0x1F));
}

}  // namespace

// The blind effect's last growing frame: every row a black line from the left edge, of its own
// random length, each its own one-segment strip, over a picture.
TEST(Lines, BlindFramePicture) {
    auto device = MakeDevice(1024, 576);
    IDirect3DDevice9* d = device.Get();
    auto picture = MakeTexture(d, 1024, 1024, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, Picture);
    d->BeginScene();
    SetTexturedModulate(d);
    d->SetTexture(0, picture.Get());
    TVertex q[4];
    Quad(q, 0, 0, 1024, 576, 0, 0, 1, 576.0f / 1024.0f);
    ASSERT_EQ(DrawQuad(d, q), D3D_OK);
    SetVertexColour(d);
    Rng rng{0x5EEDu};
    for (UINT y = 0; y < 576; ++y) {
        float length = static_cast<float>(rng.In(0, 1100));
        const CVertex line[2] = {{0, static_cast<float>(y), 0, 1, 0xFF000000u},
                                 {length, static_cast<float>(y), 0, 1, 0xFF000000u}};
        ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_LINESTRIP, 1, line, sizeof(CVertex)), D3D_OK);
    }
    d->EndScene();
    EXPECT_EQ(CompareWithReference("lines_blind", ReadBackBuffer(d)), "");
}

// A ripple ring: an ellipse of 40 segments in one strip, light cyan, half transparent.
TEST(Lines, RippleEllipsePicture) {
    auto device = MakeDevice(256, 144);
    IDirect3DDevice9* d = device.Get();
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040u, 1.0f, 0);
    d->BeginScene();
    SetVertexColour(d);
    for (int r : {30, 60, 90}) {
        CVertex ring[41];
        const double pi = 3.14159265358979323846;
        for (int k = 0; k < 40; ++k) {
            ring[k].x = static_cast<float>(1.25 * 190 * std::cos(k * pi / 20) * (r / 190.0) + 128);
            ring[k].y = static_cast<float>(1.25 * 150 * std::sin(k * pi / 20) * (r / 190.0) + 72.5);
            ring[k].z = 0;
            ring[k].rhw = 1;
            ring[k].color = (static_cast<DWORD>(190 - r) << 24) | 0xD0FFFFu;
        }
        ring[40] = ring[0];
        ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_LINESTRIP, 40, ring, sizeof(CVertex)), D3D_OK);
    }
    d->EndScene();
    EXPECT_EQ(CompareWithReference("lines_ripple", ReadBackBuffer(d)), "");
}
