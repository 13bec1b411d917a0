// The 3D path of the software device on small targets: depth tests and precision, culling,
// wireframe, flat and Gouraud shading, vertex fog, stage 1 on a second coordinate set, the
// blending passes of the scene code, and clipping at the near plane.
#include <gtest/gtest.h>

#include <cmath>

#include "d3d9_test_support.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/d3d9/headless.h"

using namespace d3d9test;

namespace {

// The 256 by 144 target has the same 16:9 shape as the projection in SetCamera, so a world unit
// comes out equally long across and down, about 18 pixels at view depth 7. The winding test splits
// the picture at kW / 2, which is the column the camera looks along, so world x below 0 lands in
// the left half.
constexpr UINT kW = 256, kH = 144;

// A depth-buffered device with a lockable back buffer, sized for the scene tests.
ComPtr<IDirect3DDevice9> MakeSceneDevice(D3DFORMAT depth = D3DFMT_D16, UINT w = kW, UINT h = kH) {
    return MakeDevice(w, h, true, D3DFMT_X8R8G8B8, depth);
}

// The member order is the order an FVF prescribes for position, diffuse and one coordinate set, so
// the struct and kV3Fvf have to change together. It packs to 24 bytes, and sizeof(V3) is handed to
// the draws as the stride.
struct V3 {
    float x, y, z;
    DWORD color;
    float u, v;
};
constexpr DWORD kV3Fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Camera at (0, 1, -5) looking at (0, 0, 2), 60 degrees of view, 16:9, depth 1 .. 100.
void SetCamera(IDirect3DDevice9* d, float zNear = 1.0f, float zFar = 100.0f) {
    D3DXMATRIX proj, view, world;
    // With near 1 and far 100 the z terms are 100 / 99 = 1.0101 and -1.0101, so view depth 1 maps
    // to 0 and depth 7 already to about 0.866. Most of the depth range is spent close to the
    // camera, which is why the tests place their quads only a few units apart.
    D3DXMatrixPerspectiveFovLH(&proj, D3DX_PI / 3, 16.0f / 9.0f, zNear, zFar);
    // The view axis has length sqrt(50), so a point at world z 2 on it is about 7.07 deep, not 7.
    // Depth in the fog and clipping tests is measured along this slightly tilted axis, not along
    // world z.
    D3DXVECTOR3 eye(0, 1, -5), at(0, 0, 2), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixIdentity(&world);
    d->SetTransform(D3DTS_PROJECTION, &proj);
    d->SetTransform(D3DTS_VIEW, &view);
    d->SetTransform(D3DTS_WORLD, &world);
}

// Untextured vertex colours, no blending, depth on (LESSEQUAL, written), no culling.
void SetColourStates(IDirect3DDevice9* d) {
    // V3 has no normals, and lighting is on by default in Direct3D 9, where it would replace the
    // vertex colours the tests look for.
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The comparison and the write flag are not set here; they stay at the device defaults,
    // LESSEQUAL and TRUE. A test that changes ZFUNC or ZWRITEENABLE therefore has to put it back
    // itself if a later draw on the same device needs the default.
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    d->SetTexture(0, nullptr);
    // Stage 0 modulates with the texture by default. Selecting the diffuse argument for colour and
    // alpha makes the output the interpolated vertex colour alone. Textured tests override these
    // stage states after calling this function.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    // Because the vertex format is set here too, a test that draws pre-transformed vertices calls
    // SetFVF after this function. In the other order its data would be read with the V3 layout.
    d->SetFVF(kV3Fvf);
}

// An upright quad (x0..x1, y0..y1) at depth z0 on the left running to z1 on the right.
void Quad3(V3 out[6], float x0, float x1, float y0, float y1, float z0, float z1, DWORD color) {
    // Both triangles, a b c and c b dd, run clockwise on the screen when y points up and the
    // camera looks along +z, so the quad survives D3DCULL_CCW. Depth depends on x only, which
    // keeps the four corners in one plane even when z0 and z1 differ. Texture v is 0 at the top
    // edge y1 and 1 at y0.
    const V3 a{x0, y1, z0, color, 0, 0}, b{x1, y1, z1, color, 1, 0}, c{x0, y0, z0, color, 0, 1},
        dd{x1, y0, z1, color, 1, 1};
    out[0] = a, out[1] = b, out[2] = c, out[3] = c, out[4] = b, out[5] = dd;
}

void Begin(IDirect3DDevice9* d, DWORD background = 0xFF202020u) {
    // Depth is cleared to 1.0, the far end, so the first draw passes LESSEQUAL wherever it lands.
    // The null rectangle with count 0 clears the whole viewport.
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
    d->BeginScene();
}

Image End(IDirect3DDevice9* d) {
    // The scene is closed before the back buffer is read. The devices from MakeSceneDevice are
    // made with a lockable back buffer for this read.
    d->EndScene();
    return ReadBackBuffer(d);
}

// Draws with the specialised loops and with the per-pixel row loop; both must agree.
Image Both(const std::function<Image(IDirect3DDevice9*)>& draw, D3DFORMAT depth = D3DFMT_D16) {
    // Index 0 holds the picture of the row loop and index 1 that of the specialised loops. The
    // latter is returned, so a reference comparison made by the caller judges the specialised
    // path, while the comparison here ties the other one to it.
    Image out[2];
    for (int fast = 0; fast < 2; ++fast) {
        // The switch is global to the process, so it is set before the device is made and put back
        // to enabled after the loop; later tests would otherwise run with whatever was left. A new
        // device for each pass means that no render state set by the first call of draw reaches
        // the second.
        platform::d3d9::SetFastPathsEnabled(fast == 1);
        auto device = MakeSceneDevice(depth);
        out[fast] = draw(device.Get());
    }
    platform::d3d9::SetFastPathsEnabled(true);
    // An EXPECT, not an ASSERT: a mismatch is recorded and the image still goes back to the
    // caller, and an ASSERT could not be used in a function that returns a value.
    EXPECT_EQ(out[0].pixels, out[1].pixels) << "specialised and general paths differ";
    return out[1];
}

// The expected colours in the stage tests are put together from three channels and have a top byte
// of 0. This fills that byte so they can be compared with pixels read from the target.
std::uint32_t Opaque(std::uint32_t c) {
    return c | 0xFF000000u;
}

}  // namespace

// A red quad turned in depth through a green one at z 2: each comparison keeps the parts of
// green that its rule lets through.
TEST(Scene, DepthFunctionsAsATable) {
    const struct {
        DWORD func;
        const char* name;
    } funcs[] = {{D3DCMP_NEVER, "never"},
                 {D3DCMP_LESS, "less"},
                 {D3DCMP_EQUAL, "equal"},
                 {D3DCMP_LESSEQUAL, "lessequal"},
                 {D3DCMP_GREATER, "greater"},
                 {D3DCMP_NOTEQUAL, "notequal"},
                 {D3DCMP_GREATEREQUAL, "greaterequal"},
                 {D3DCMP_ALWAYS, "always"}};
    for (const auto& f : funcs) {
        Image img = Both([&](IDirect3DDevice9* d) {
            Begin(d);
            SetCamera(d);
            SetColourStates(d);
            V3 red[6], green[6];
            // Red runs from z 0.5 at x -2 to 3.5 at x 2, so it meets green's z 2 at x = 0: 0.5 + 2
            // * 0.75 = 2. Left of the middle red is nearer, right of it green is. Green also
            // sticks out above red, where it is compared with the cleared 1.0; there LESS,
            // LESSEQUAL, NOTEQUAL and ALWAYS pass and the other four fail.
            Quad3(red, -2, 2, -1, 1.5f, 0.5f, 3.5f, 0xFFE03020u);
            Quad3(green, -1.5f, 1.5f, -0.5f, 2, 2, 2, 0xFF20C040u);
            // Red is drawn with the default LESSEQUAL and fills the depth buffer before the
            // comparison under test is set. Setting ZFUNC earlier would let NEVER or GREATER
            // reject red too and leave green nothing to be compared with.
            d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, red, sizeof(V3));
            d->SetRenderState(D3DRS_ZFUNC, f.func);
            d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, green, sizeof(V3));
            return End(d);
        });
        EXPECT_EQ(CompareWithReference(std::string("depth_") + f.name, img), "");
    }
}

TEST(Scene, DepthWriteOffLeavesTheEarlierDepth) {
    for (BOOL write : {TRUE, FALSE}) {
        auto device = MakeSceneDevice();
        IDirect3DDevice9* d = device.Get();
        Begin(d);
        SetCamera(d);
        SetColourStates(d);
        V3 nearQuad[6], farQuad[6];
        // Both quads have the same extent in x and y but lie at z 1 and z 4. The ray through the
        // middle of the screen passes z 1 at y 0.14 and z 4 at y -0.29, inside -0.5 to 1.5 both
        // times, so the pixel read below is covered by both.
        Quad3(nearQuad, -1, 1, -0.5f, 1.5f, 1, 1, 0xFF0000FFu);
        Quad3(farQuad, -1, 1, -0.5f, 1.5f, 4, 4, 0xFFFFFF00u);
        // Only the first quad is affected by the flag under test. With FALSE its colour is drawn
        // but the buffer keeps 1.0, so the later, farther quad passes; with TRUE the nearer depth
        // is stored and rejects it.
        d->SetRenderState(D3DRS_ZWRITEENABLE, write);
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, nearQuad, sizeof(V3));
        d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, farQuad, sizeof(V3));
        Image img = End(d);
        // Without the near quad's depth the far quad covers it.
        EXPECT_EQ(img.at(kW / 2, kH / 2), write ? 0xFF0000FFu : 0xFFFFFF00u) << "write " << write;
    }
}

TEST(Scene, DepthIsKeptAtTheFormatsPrecision) {
    // Pre-transformed planes at z 0.500005 (red) then 0.5 (green) with LESS: 16 bits cannot
    // tell them apart, 24 bits can.
    for (D3DFORMAT format : {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8}) {
        auto device = MakeSceneDevice(format);
        IDirect3DDevice9* d = device.Get();
        Begin(d);
        SetColourStates(d);
        d->SetFVF(kCVertexFvf);
        // With LESS a depth equal to the stored one fails, so green shows only if the format
        // stores the two planes as different values. With LESSEQUAL green would win in each format
        // and the test would tell nothing.
        d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
        auto plane = [&](float z, DWORD color) {
            // Pixel centres lie on whole coordinates in Direct3D 9, so edges at -0.5, 255.5 and
            // 143.5 cover the 256 by 144 pixels exactly. The corners go left bottom, left top,
            // right bottom, right top, the order a strip of two triangles needs.
            const CVertex q[4] = {{-0.5f, 143.5f, z, 1, color},
                                  {-0.5f, -0.5f, z, 1, color},
                                  {255.5f, 143.5f, z, 1, color},
                                  {255.5f, -0.5f, z, 1, color}};
            d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(CVertex));
        };
        // The planes are 0.000005 apart. A 16-bit step is 1 / 65535, about 0.0000153, so the gap
        // is a third of a step and both round to the same value; in 24 bits the gap is about 84
        // steps.
        plane(0.500005f, 0xFFFF0000u);
        plane(0.5f, 0xFF00FF00u);
        Image img = End(d);
        EXPECT_EQ(img.at(10, 10), format == D3DFMT_D16 ? 0xFFFF0000u : 0xFF00FF00u)
            << "format " << format;
    }
}

TEST(Scene, DepthSurfaceSmallerThanTheTargetIsNotUsed) {
    // The device's own depth buffer is 64 by 64 while the target set below is 128 by 128. Of the
    // target's pixels three quarters have no depth value at all.
    auto device = MakeSceneDevice(D3DFMT_D16, 64, 64);
    IDirect3DDevice9* d = device.Get();
    ComPtr<IDirect3DSurface9> big;
    ASSERT_EQ(d->CreateRenderTarget(128, 128, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                    big.Put(), nullptr),
              D3D_OK);
    ASSERT_EQ(d->SetRenderTarget(0, big.Get()), D3D_OK);
    // The colour clear and the depth clear are separate calls, so the black background does not
    // hang on what becomes of the depth clear. Neither result is checked.
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 0.0f, 0);
    d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.0f, 0);  // every depth test would fail
    d->BeginScene();
    SetColourStates(d);
    d->SetFVF(kCVertexFvf);
    // The quad lies at depth 0.5. Against a buffer holding 0.0 the default LESSEQUAL would reject
    // it, so white pixels mean that the test was left out.
    const CVertex q[4] = {{-0.5f, 127.5f, 0.5f, 1, 0xFFFFFFFFu},
                          {-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFFu},
                          {127.5f, 127.5f, 0.5f, 1, 0xFFFFFFFFu},
                          {127.5f, -0.5f, 0.5f, 1, 0xFFFFFFFFu}};
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(CVertex)), D3D_OK);
    d->EndScene();
    // Pixel (100, 100) is outside the 64 by 64 area the depth surface could describe, yet it has
    // to be drawn like the others.
    EXPECT_EQ(ReadSurface(d, big.Get()).at(100, 100), 0xFFFFFFFFu);
}

TEST(Scene, CullModesOnTheScreenWinding) {
    // Left: clockwise on the screen; right: counter-clockwise. Both as untransformed and as
    // pre-transformed vertices.
    const struct {
        // The mode names the winding that is removed: D3DCULL_CW drops the left triangle and keeps
        // the right one, and D3DCULL_CCW, the device default, does the reverse.
        DWORD mode;
        bool left, right;
    } cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CW, false, true}, {D3DCULL_CCW, true, false}};
    for (const auto& c : cases) {
        for (bool transformed : {false, true}) {
            auto device = MakeSceneDevice();
            IDirect3DDevice9* d = device.Get();
            Begin(d, 0xFF000000u);
            SetCamera(d);
            SetColourStates(d);
            d->SetRenderState(D3DRS_CULLMODE, c.mode);
            if (transformed) {
                d->SetFVF(kCVertexFvf);
                // Screen y grows downwards, so (20, 20), (100, 20), (20, 120) goes right and then
                // down to the left, which is clockwise. Its x stays below 128 and that of the
                // other triangle above it, so each has one half of the target to itself.
                const CVertex cw[3] = {{20, 20, 0.5f, 1, 0xFFFFFFFFu},
                                       {100, 20, 0.5f, 1, 0xFFFFFFFFu},
                                       {20, 120, 0.5f, 1, 0xFFFFFFFFu}};
                const CVertex ccw[3] = {{150, 20, 0.5f, 1, 0xFFFFFFFFu},
                                        {150, 120, 0.5f, 1, 0xFFFFFFFFu},
                                        {230, 20, 0.5f, 1, 0xFFFFFFFFu}};
                d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof(CVertex));
                d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(CVertex));
            } else {
                // Seen from the camera, y up: (left, top), (right, top), (left, bottom) is
                // clockwise on the screen.
                const V3 cw[3] = {{-2, 1.5f, 2, 0xFFFFFFFFu, 0, 0},
                                  {-0.5f, 1.5f, 2, 0xFFFFFFFFu, 0, 0},
                                  {-2, -0.5f, 2, 0xFFFFFFFFu, 0, 0}};
                // The same corner pattern as the left triangle with the last two corners
                // exchanged, which turns the winding round. Positive x keeps it in the right half
                // after projection.
                const V3 ccw[3] = {{0.5f, 1.5f, 2, 0xFFFFFFFFu, 0, 0},
                                   {0.5f, -0.5f, 2, 0xFFFFFFFFu, 0, 0},
                                   {2, 1.5f, 2, 0xFFFFFFFFu, 0, 0}};
                d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof(V3));
                d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(V3));
            }
            Image img = End(d);
            // A single white pixel in a half is enough to count its triangle as drawn. The
            // background is pure black and the vertices pure white, so nothing else can set the
            // flags, and the exact outline does not matter here.
            bool left = false, right = false;
            for (UINT y = 0; y < kH; ++y)
                for (UINT x = 0; x < kW; ++x)
                    if (img.at(x, y) == 0xFFFFFFFFu) (x < kW / 2 ? left : right) = true;
            EXPECT_EQ(left, c.left) << "mode " << c.mode << " transformed " << transformed;
            EXPECT_EQ(right, c.right) << "mode " << c.mode << " transformed " << transformed;
        }
    }
}

namespace {

// A unit cube's 8 corners and its 12 triangles, each face wound clockwise seen from outside.
const float kCube[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                           {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
// Six indices in a row make one face, and the faces stand in the order of kFaceColours. The
// winding lets D3DCULL_CCW remove the faces turned away from the camera; reversing one face would
// show its inside in the solid and wireframe pictures.
const WORD kCubeIndices[36] = {0, 3, 2, 0, 2, 1,   // front (z -1)
                               4, 5, 6, 4, 6, 7,   // back
                               0, 4, 7, 0, 7, 3,   // left
                               1, 2, 6, 1, 6, 5,   // right
                               3, 7, 6, 3, 6, 2,   // top
                               0, 1, 5, 0, 5, 4};  // bottom
const DWORD kFaceColours[6] = {0xFFE04040u, 0xFF40E040u, 0xFF4040E0u,
                               0xFFE0E040u, 0xFF40E0E0u, 0xFFE040E0u};

void DrawCube(IDirect3DDevice9* d, const D3DXMATRIX& world) {
    // The indices are expanded to 36 separate vertices because a corner belongs to three faces and
    // needs a different colour in each. Index i / 6 is the face: vertices 0 to 5 take the first
    // colour, 6 to 11 the second.
    V3 v[36];
    for (int i = 0; i < 36; ++i) {
        const float* p = kCube[kCubeIndices[i]];
        v[i] = {p[0], p[1], p[2], kFaceColours[i / 6], 0, 0};
    }
    // The world matrix stays set on the device after the call, in place of the identity from
    // SetCamera. Something drawn after the cube would be moved with it unless it sets its own.
    d->SetTransform(D3DTS_WORLD, &world);
    EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 12, v, sizeof(V3)), D3D_OK);
}

}  // namespace

TEST(Scene, CubePictures) {
    const struct {
        const char* name;
        // The near-plane case turns culling off because the cut opens the cube and the inner sides
        // of its faces come into view. Its centre at z -4.2 is close to where the near plane lies,
        // about z -4, so some corners are in front of the plane and others behind it.
        DWORD fill, cull, shade;
        float z;  // cube centre
    } cases[] = {
        {"cube_solid", D3DFILL_SOLID, D3DCULL_CCW, D3DSHADE_GOURAUD, 3},
        {"cube_wireframe", D3DFILL_WIREFRAME, D3DCULL_CCW, D3DSHADE_GOURAUD, 3},
        // Crossing the near plane (the camera is at z -5, near 1): cut, never wrapped.
        {"cube_near_plane", D3DFILL_SOLID, D3DCULL_NONE, D3DSHADE_GOURAUD, -4.2f},
    };
    for (const auto& c : cases) {
        Image img = Both([&](IDirect3DDevice9* d) {
            Begin(d);
            SetCamera(d);
            SetColourStates(d);
            d->SetRenderState(D3DRS_FILLMODE, c.fill);
            d->SetRenderState(D3DRS_CULLMODE, c.cull);
            D3DXMATRIX turn, move, world;
            D3DXMatrixRotationYawPitchRoll(&turn, 0.6f, 0.4f, 0.1f);
            D3DXMatrixTranslation(&move, 0, 0.5f, c.z);
            // Direct3D matrices act on row vectors, so the left factor is applied first: the cube
            // turns about its own centre and is then moved. The reverse order would swing it round
            // the world origin.
            world = turn * move;
            DrawCube(d, world);
            return End(d);
        });
        EXPECT_EQ(CompareWithReference(c.name, img), "");
    }
}

// The three corners are pure red, green and blue on black. Flat shading has to give red, the
// colour of the first vertex, for the whole triangle, while interpolation leaves pure red only
// next to that corner.
TEST(Scene, FlatShadingTakesTheFirstVertexAndGouraudInterpolates) {
    for (DWORD shade : {D3DSHADE_FLAT, D3DSHADE_GOURAUD}) {
        Image img = Both([&](IDirect3DDevice9* d) {
            Begin(d, 0xFF000000u);
            SetCamera(d);
            SetColourStates(d);
            d->SetRenderState(D3DRS_SHADEMODE, shade);
            const V3 tri[3] = {{-2, 2, 2, 0xFFFF0000u, 0, 0},
                               {2, 2, 2, 0xFF00FF00u, 0, 0},
                               {0, -1, 2, 0xFF0000FFu, 0, 0}};
            d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V3));
            return End(d);
        });
        // lit counts the pixels of the triangle and other those among them that are not pure red.
        // Black marks the background, and an interpolated pixel cannot be black because the three
        // weights add up to one.
        std::size_t lit = 0, other = 0;
        for (std::uint32_t p : img.pixels) {
            if (p == 0xFF000000u) continue;
            ++lit;
            other += p != 0xFFFF0000u;
        }
        // The triangle covers a little under 2000 pixels. Without this lower bound an empty
        // picture would meet the flat condition, where other must be 0.
        EXPECT_GT(lit, 1000u);
        if (shade == D3DSHADE_FLAT)
            EXPECT_EQ(other, 0u);
        else
            EXPECT_GT(other, lit * 9 / 10);
    }
}

namespace {

// A white floor at y = -1 from z -4 to 60, fogged linearly from FOGSTART to FOGEND (view depth).
Image FogFloor(float start, float end) {
    return Both([&](IDirect3DDevice9* d) {
        Begin(d, 0xFF000000u);
        SetCamera(d);
        SetColourStates(d);
        d->SetRenderState(D3DRS_FOGENABLE, TRUE);
        d->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
        d->SetRenderState(D3DRS_FOGCOLOR, 0xFF3060C0u);
        float s = start, e = end;
        DWORD sb, eb;
        // FOGSTART and FOGEND are floats passed through a DWORD parameter, so their bits are
        // copied. A plain conversion would pass the integer 4 for 4.0f, which read as a float is
        // almost zero.
        std::memcpy(&sb, &s, 4);
        std::memcpy(&eb, &e, 4);
        d->SetRenderState(D3DRS_FOGSTART, sb);
        d->SetRenderState(D3DRS_FOGEND, eb);
        // One strip across z: the factor is worked out at the vertices, one unit apart.
        V3 floor[2 * 65];
        // There are 65 rows of two vertices, and a strip of 130 vertices makes 128 triangles. Fog
        // is worked out at the vertices and interpolated between them, so a floor made of one
        // large quad would blur the points where the ramp starts and ends; rows one unit apart
        // hold them in place.
        for (int k = 0; k <= 64; ++k) {
            float z = -4.0f + k;
            floor[2 * k] = {-30, -1, z, 0xFFFFFFFFu, 0, 0};
            floor[2 * k + 1] = {30, -1, z, 0xFFFFFFFFu, 0, 0};
        }
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 128, floor, sizeof(V3));
        return End(d);
    });
}

}  // namespace

TEST(Scene, LinearFogReachesTheFogColourAtItsEnd) {
    Image img = FogFloor(4.0f, 12.0f);
    EXPECT_EQ(CompareWithReference("fog_floor", img), "");
    // The bottom row is nearer than FOGSTART: untouched. Rows just below the horizon are past
    // FOGEND: exactly the fog colour.
    for (UINT x = 0; x < kW; ++x) EXPECT_EQ(img.at(x, kH - 1), 0xFFFFFFFFu) << x;
    // Counted down the middle column. View depth 12 falls about three rows below the centre of the
    // picture and the far edge of the floor about fourteen above it, so well over a dozen rows
    // should be pure fog and the bound of 3 is loose.
    UINT fogged = 0;
    for (UINT y = 0; y < kH; ++y)
        if (img.at(kW / 2, y) == 0xFF3060C0u) ++fogged;
    EXPECT_GT(fogged, 3u);
    // Fog off: the whole floor white.
    Image plain = FogFloor(1000.0f, 2000.0f);
    // Fog is still enabled in this picture, but the floor ends at a view depth of about 65, far
    // short of 1000, so the factor stays at 1. A column may hold only background and floor, with
    // no tint in between.
    for (UINT y = 0; y < kH; ++y) {
        std::uint32_t p = plain.at(kW / 2, y);
        EXPECT_TRUE(p == 0xFF000000u || p == 0xFFFFFFFFu) << "row " << y;
    }
}

namespace {

struct SVertex {  // pre-transformed, diffuse, specular, two coordinate sets
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u0, v0, u1, v1;
};
// The flags have to follow SVertex member by member: 16 bytes of position and rhw, two colours,
// then two coordinate pairs, 40 bytes in all.
constexpr DWORD kSVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;

// A 64 x 64 pre-transformed quad covering the target 1:1: set 0 straight, set 1 mirrored
// left to right.
void DrawSQuad(IDirect3DDevice9* d, DWORD diffuse, DWORD specular) {
    // The half-pixel shift puts the centre of pixel x at u0 = (x + 0.5) / 64, the centre of texel
    // x, so no neighbouring texel comes in. u1 runs from 1 down to 0 across the quad, and the same
    // pixel reads texel 63 - x through set 1.
    const float l = -0.5f, t = -0.5f, r = 63.5f, b = 63.5f;
    const SVertex q[4] = {{l, b, 0.5f, 1, diffuse, specular, 0, 1, 1, 1},
                          {l, t, 0.5f, 1, diffuse, specular, 0, 0, 1, 0},
                          {r, b, 0.5f, 1, diffuse, specular, 1, 1, 0, 1},
                          {r, t, 0.5f, 1, diffuse, specular, 1, 0, 0, 0}};
    d->SetFVF(kSVertexFvf);
    EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(SVertex)), D3D_OK);
}

// Alpha and red hold x * 4 and green y * 4, at most 252, so the products stay within their bytes
// and a wrong texel shows as a wrong colour.
std::uint32_t TexA(UINT x, UINT y) {
    return ((x * 4) << 24) | ((x * 4) << 16) | ((y * 4) << 8) | 0x30;
}
// Alpha falls from 255 in the first row to 66 in the last, which gives the texture-alpha blend a
// different weight in each row. Blue is x * 2, so the mirrored coordinate shows in the result:
// column 0 has 0 and column 63 has 126.
std::uint32_t TexB(UINT x, UINT y) {
    return (static_cast<std::uint32_t>(255 - y * 3) << 24) | ((y * 3) << 16) | 0x4000 | (x * 2);
}

// Channels are counted from the low end of the pixel: 0 is blue, 1 green, 2 red and 3 alpha.
UINT Ch(std::uint32_t c, int i) {
    return (c >> (8 * i)) & 255;
}
// Product of two channels as fractions of 255, rounded to nearest by the added 127: 255 * 255
// gives 255, 1 * 128 gives 1 and 1 * 127 gives 0.
UINT Mul(UINT a, UINT b) {
    return (a * b + 127) / 255;
}

}  // namespace

TEST(Scene, StageOneReadsTheSecondCoordinateSet) {
    const struct {
        DWORD op;
        // In each expectation a is the colour coming out of stage 0 and b the texel read by stage
        // 1. Only the three colour channels are returned; Opaque adds the top byte before the
        // comparison.
        std::uint32_t (*expect)(std::uint32_t a, std::uint32_t b);
    } ops[] = {
        {D3DTOP_ADD,
         [](std::uint32_t a, std::uint32_t b) {
             std::uint32_t o = 0;
             // The sum is cut at 255 before it is shifted into place. Without the cut an
             // overflowing channel would carry into the next one.
             for (int i = 0; i < 3; ++i) o |= std::min(255u, Ch(a, i) + Ch(b, i)) << (8 * i);
             return o;
         }},
        {D3DTOP_MODULATE,
         [](std::uint32_t a, std::uint32_t b) {
             std::uint32_t o = 0;
             for (int i = 0; i < 3; ++i) o |= Mul(Ch(a, i), Ch(b, i)) << (8 * i);
             return o;
         }},
        {D3DTOP_BLENDTEXTUREALPHA,  // texture (arg1) weighted by its alpha over current
         [](std::uint32_t a, std::uint32_t b) {
             // Both products are added first and rounded once. Rounding each product separately
             // could differ from this by one.
             std::uint32_t o = 0, w = b >> 24;
             for (int i = 0; i < 3; ++i)
                 o |= ((Ch(b, i) * w + Ch(a, i) * (255 - w) + 127) / 255) << (8 * i);
             return o;
         }},
        {D3DTOP_SELECTARG1, [](std::uint32_t, std::uint32_t b) { return b & 0xFFFFFFu; }},
        {D3DTOP_DISABLE, [](std::uint32_t a, std::uint32_t) { return a & 0xFFFFFFu; }},
    };
    for (const auto& op : ops) {
        auto device = MakeSceneDevice(D3DFMT_D16, 64, 64);
        IDirect3DDevice9* d = device.Get();
        auto a = MakeTexture(d, 64, 64, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, TexA);
        auto b = MakeTexture(d, 64, 64, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, TexB);
        Begin(d, 0xFF000000u);
        SetColourStates(d);
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        d->SetTexture(0, a.Get());
        d->SetTexture(1, b.Get());
        // Stage 0 passes its texture through in place of the diffuse colour chosen by
        // SetColourStates, so that stage 1 has the texel of the first texture as its current
        // colour.
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(1, D3DTSS_COLOROP, op.op);
        d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        d->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
        // Here stage 1 is told to read coordinate set 1. If it read set 0, pixel 0 would fetch
        // texel 0 instead of texel 63 of the second texture, and SELECTARG1 would return blue 0
        // where 126 is expected.
        d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
        DrawSQuad(d, 0xFFFFFFFFu, 0);
        Image img = End(d);
        for (UINT y = 0; y < 64; ++y)
            for (UINT x = 0; x < 64; ++x)
                ASSERT_EQ(img.at(x, y), Opaque(op.expect(TexA(x, y), TexB(63 - x, y))))
                    << "op " << op.op << " at (" << x << ", " << y << ")";
    }
}

TEST(Scene, FogFollowsStageOneAndSpecular) {
    // Pre-transformed: the fog factor is the specular alpha (0x40 of 255 unfogged), applied
    // after stage 1 (here ADD of the texture factor) and after the specular colour.
    for (BOOL specular : {FALSE, TRUE}) {
        auto device = MakeSceneDevice(D3DFMT_D16, 64, 64);
        IDirect3DDevice9* d = device.Get();
        Begin(d, 0xFF000000u);
        SetColourStates(d);
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        d->SetRenderState(D3DRS_FOGENABLE, TRUE);
        d->SetRenderState(D3DRS_FOGCOLOR, 0xFF0080FFu);
        // Both settings draw the same vertices. The specular alpha drives the fog either way,
        // while the specular colour 0x080808 is added only when this state is on.
        d->SetRenderState(D3DRS_SPECULARENABLE, specular);
        d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF102030u);
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
        d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TFACTOR);
        d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        DrawSQuad(d, 0xFF405060u, 0x40080808u);
        Image img = End(d);
        std::uint32_t fog = 0xFF0080FFu, out = 0xFF000000u;
        for (int i = 0; i < 3; ++i) {
            // Red, worked through: 0x40 + 0x10 = 80, and with 0x40 as the factor and no red in the
            // fog colour, (80 * 64 + 127) / 255 = 20. With specular on it is 88 before the fog and
            // 22 after it; adding the 8 after the fog would give 28, so the order of the steps
            // shows in the result.
            UINT c = std::min(255u, Ch(0xFF405060u, i) + Ch(0xFF102030u, i));
            if (specular) c = std::min(255u, c + 8);
            out |= ((c * 0x40 + Ch(fog, i) * (255 - 0x40) + 127) / 255) << (8 * i);
        }
        EXPECT_EQ(img.at(5, 5), out) << "specular " << specular;
        EXPECT_EQ(img.at(60, 40), out) << "specular " << specular;
    }
}

// The scene code's passes: an opaque textured pass, then alpha-tested, additive and
// multiplicative passes over it with depth writes off, and one object drawn with the
// projection's z terms exchanged for near 20, far 20000 and put back.
TEST(Scene, ScenePassesPicture) {
    Image img = Both([](IDirect3DDevice9* d) {
        auto tex = MakeTexture(d, 32, 32, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, [](UINT x, UINT y) {
            // Alpha climbs from 0 in column 0 to 248 in column 31, so the alpha test at 16 cuts a
            // narrow strip off the left edge of a quad and the blended passes fade in from left to
            // right. The colour is a chequer of 4 by 4 texel squares.
            std::uint32_t a = (x * 8) & 255;
            return (a << 24) | (((x / 4 + y / 4) & 1) ? 0xF0C080u : 0x6080F0u);
        });
        Begin(d);
        SetCamera(d);
        SetColourStates(d);
        d->SetTexture(0, tex.Get());
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        V3 wall[6], floor[6];
        // The wall is drawn before blending is switched on, so its alpha has no effect and it lays
        // down solid colour and depth. The next three quads lie in front of it, at z 2 to 5
        // against 6, and pass the depth test over it.
        Quad3(wall, -4, 4, -1, 3, 6, 6, 0xFFFFFFFFu);
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, wall, sizeof(V3));
        // Alpha test GREATEREQUAL 16 with SRCALPHA / INVSRCALPHA.
        d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        d->SetRenderState(D3DRS_ALPHAREF, 16);
        SetBlend(d, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
        Quad3(floor, -3, -0.5f, -1, 1, 3, 4, 0xFFFFFFFFu);
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, floor, sizeof(V3));
        d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        // Additive, then multiplicative, without depth writes.
        d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        // The source is weighted by its alpha and added to what is there, so the picture can only
        // get brighter. Depth writes are off, which keeps this quad from hiding the next one where
        // they overlap.
        SetBlend(d, true, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD);
        Quad3(floor, -0.5f, 1.5f, -0.5f, 1.5f, 2, 5, 0xFF80FF80u);
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, floor, sizeof(V3));
        // ZERO and SRCCOLOR drop the source term and multiply the target by the source colour. The
        // vertex colour 0xFFC040 leaves the red limit at full and lowers green and blue, so the
        // wall is tinted and darkened.
        SetBlend(d, true, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD);
        Quad3(floor, 1, 3.5f, -1, 2, 4, 3, 0xFFFFC040u);
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, floor, sizeof(V3));
        d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        SetBlend(d, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD);
        // A far object with the projection's z terms for near 20, far 20000.
        D3DXMATRIX proj, saved;
        d->GetTransform(D3DTS_PROJECTION, &saved);
        proj = saved;
        // Only the two z terms change, so the object keeps the perspective of the rest of the
        // scene. View depth 20 gives 20 * 1.001 - 20.02 = 0 and depth 20000 gives 1 after the
        // division.
        proj._33 = 20000.0f / (20000.0f - 20.0f);
        proj._43 = -20.0f * proj._33;
        d->SetTransform(D3DTS_PROJECTION, &proj);
        // At z 300 the quad is beyond the far plane of 100 in the usual projection and would be
        // clipped away. With the exchanged terms its depth is about 0.935, which passes against
        // the cleared 1.0 to the right of the wall.
        Quad3(floor, 130, 250, -40, 60, 300, 300, 0xFFFFFFFFu);
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, floor, sizeof(V3));
        d->SetTransform(D3DTS_PROJECTION, &saved);
        return End(d);
    });
    EXPECT_EQ(CompareWithReference("scene_passes", img), "");
}

// Depth clears of parts of the buffer after a whole one, in any number and order, read by a
// depth test as if each had been written at once: a quad at depth 0.5 shows exactly where the
// buffer holds at least 0.5 (LESSEQUAL).
TEST(Scene, DepthClearsOfPartsReadAsWrittenInOrder) {
    constexpr UINT kSize = 64;
    struct Fill {
        RECT rect;  // right 0: the whole buffer
        float z;
    };
    const struct {
        // Each list starts with a whole clear, so the buffer is fully defined before the first
        // partial one. The depths are only 0.0 and 1.0, well to either side of the 0.5 that is
        // tested, so the rounding of the depth format cannot decide a pixel.
        const char* name;
        bool drawFirst;  // a draw reads the buffer after the whole clear
        std::vector<Fill> fills;
    } cases[] = {
        {"later over earlier",
         false,
         {{{0, 0, 0, 0}, 0.0f}, {{0, 0, 32, 64}, 1.0f}, {{16, 0, 48, 64}, 0.0f}}},
        {"covered one dropped",
         false,
         {{{0, 0, 0, 0}, 0.0f},
          {{8, 8, 40, 40}, 1.0f},
          {{0, 0, 48, 48}, 0.0f},
          {{16, 16, 24, 24}, 1.0f}}},
        {"more than a few",
         false,
         {{{0, 0, 0, 0}, 1.0f},
          {{0, 0, 10, 10}, 0.0f},
          {{5, 5, 20, 20}, 1.0f},
          {{15, 0, 30, 8}, 0.0f},
          {{25, 25, 40, 60}, 0.0f},
          {{30, 30, 50, 50}, 1.0f},
          {{45, 0, 64, 5}, 0.0f},
          {{2, 2, 3, 3}, 1.0f}}},
        {"clipped at the edges",
         false,
         {{{0, 0, 0, 0}, 0.0f}, {{-10, -10, 20, 20}, 1.0f}, {{50, 40, 100, 100}, 1.0f}}},
        {"after a read",
         true,
         {{{0, 0, 0, 0}, 1.0f}, {{0, 0, 32, 32}, 0.0f}, {{16, 16, 64, 64}, 0.0f}}},
        {"whole again",
         false,
         {{{0, 0, 0, 0}, 0.0f}, {{0, 0, 32, 32}, 1.0f}, {{0, 0, 0, 0}, 1.0f}}},
    };
    const CVertex q[4] = {{-0.5f, kSize - 0.5f, 0.5f, 1, 0xFFFFFFFFu},
                          {-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFFu},
                          {kSize - 0.5f, kSize - 0.5f, 0.5f, 1, 0xFFFFFFFFu},
                          {kSize - 0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFFu}};
    for (const auto& c : cases) {
        auto device = MakeSceneDevice(D3DFMT_D24S8, kSize, kSize);
        IDirect3DDevice9* d = device.Get();
        SetColourStates(d);
        d->SetFVF(kCVertexFvf);
        // A plain model of the depth buffer, one float for each pixel. The fills are applied to it
        // at once and in order, which is the behaviour the device has to show from outside.
        std::vector<float> expected(kSize * kSize, 1.0f);
        for (std::size_t i = 0; i < c.fills.size(); ++i) {
            const Fill& f = c.fills[i];
            const bool whole = f.rect.right == 0;
            // A right edge of 0 marks a whole clear, passed as count 0 and a null rectangle. No
            // partial fill in the table has a right edge of 0, so the mark is unambiguous.
            d->Clear(whole ? 0 : 1, whole ? nullptr : &f.rect, D3DCLEAR_ZBUFFER, 0, f.z, 0);
            // Left and top belong to the rectangle, right and bottom do not. The loops run over
            // the buffer only, so a rectangle that sticks out is clipped: -10 to 20 fills columns
            // 0 to 19.
            for (LONG y = 0; y < static_cast<LONG>(kSize); ++y)
                for (LONG x = 0; x < static_cast<LONG>(kSize); ++x)
                    if (whole || (x >= f.rect.left && x < f.rect.right && y >= f.rect.top &&
                                  y < f.rect.bottom))
                        expected[y * kSize + x] = f.z;
            if (i == 0 && c.drawFirst) {
                // Behind everything: reads the buffer, writes nothing.
                const CVertex far[4] = {{-0.5f, 0.5f, 1.0f, 1, 0},
                                        {-0.5f, -0.5f, 1.0f, 1, 0},
                                        {0.5f, 0.5f, 1.0f, 1, 0},
                                        {0.5f, -0.5f, 1.0f, 1, 0}};
                // Depth writes are off for this draw and back on afterwards. It covers pixel (0,
                // 0) alone, and the colour it may leave there goes with the target clear that
                // follows the fills.
                d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
                d->BeginScene();
                d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, far, sizeof(CVertex));
                d->EndScene();
                d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
            }
        }
        // Only the colour is cleared; without the ZBUFFER flag the 0.0 is not used. Clearing depth
        // here as well would wipe out what the fills left behind.
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 0.0f, 0);
        d->BeginScene();
        ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(CVertex)), D3D_OK);
        d->EndScene();
        const Image img = ReadBackBuffer(d);
        int wrong = 0;
        for (UINT y = 0; y < kSize; ++y)
            for (UINT x = 0; x < kSize; ++x) {
                const std::uint32_t want =
                    expected[y * kSize + x] >= 0.5f ? 0xFFFFFFFFu : 0xFF000000u;
                // The counter is raised only for wrong pixels, and the message appears for the
                // first of them, so a badly wrong buffer gives one position and a total instead of
                // up to 4096 messages.
                if (img.at(x, y) != want && wrong++ == 0)
                    ADD_FAILURE() << c.name << ": first wrong pixel at " << x << ", " << y;
            }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}
