// D3DX: matrices against values worked out by hand (row vectors, left-handed), surface loading
// and texture filling.
#include <gtest/gtest.h>

#include <cmath>

#include "d3d9_test_support.h"
#include "platform/d3d9/d3dx9.h"

using namespace d3d9test;

namespace {

void ExpectMatrix(const D3DXMATRIX& m, const float (&e)[16], float eps = 1e-5f) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i / 4][i % 4], e[i], eps) << "element " << i;
}

}  // namespace

TEST(D3DX, MatrixBuilders) {
    D3DXMATRIX m;
    D3DXMatrixScaling(&m, 2, 3, 4);
    ExpectMatrix(m, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1});
    D3DXMatrixTranslation(&m, 5, 6, 7);
    ExpectMatrix(m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
    // A quarter turn about z takes x to y (row vector times matrix).
    D3DXMatrixRotationZ(&m, D3DX_PI / 2);
    ExpectMatrix(m, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});

    // The default camera of the game: eye (0, 0, -10) looking at the origin.
    D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&m, &eye, &at, &up);
    ExpectMatrix(m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1});
    D3DXVECTOR3 eye2(10, 0, 0);
    D3DXMatrixLookAtLH(&m, &eye2, &at, &up);  // looking down -x: x axis becomes +z... see below
    // z axis = (-1, 0, 0); x axis = up x z = (0, 0, 1); y axis = z x x = (0, 1, 0).
    ExpectMatrix(m, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 10, 1});

    // Field of view pi/4, 16:9, near 1, far 1000.
    D3DXMatrixPerspectiveFovLH(&m, 0.785398163f, 1024.0f / 576.0f, 1.0f, 1000.0f);
    float ys = 1.0f / std::tan(0.785398163f / 2);
    float q = 1000.0f / 999.0f;
    ExpectMatrix(m, {ys / (1024.0f / 576.0f), 0, 0, 0, 0, ys, 0, 0, 0, 0, q, 1, 0, 0, -q, 0});
}

TEST(D3DX, MultiplyInverseAndTransformCoord) {
    D3DXMATRIX s, r, t, st, srt;
    D3DXMatrixScaling(&s, 2, 2, 2);
    D3DXMatrixRotationZ(&r, D3DX_PI / 2);
    D3DXMatrixTranslation(&t, 10, 0, 0);
    D3DXMatrixMultiply(&st, &s, &r);
    D3DXMatrixMultiply(&srt, &st, &t);
    // (1, 0, 0): scaled to (2, 0, 0), turned to (0, 2, 0), moved to (10, 2, 0).
    D3DXVECTOR3 in[2] = {D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 1)}, out[2];
    D3DXVec3TransformCoordArray(out, sizeof(D3DXVECTOR3), in, sizeof(D3DXVECTOR3), &srt, 2);
    EXPECT_NEAR(out[0].x, 10, 1e-5);
    EXPECT_NEAR(out[0].y, 2, 1e-5);
    EXPECT_NEAR(out[1].x, 8, 1e-5);  // (0, 2, 2) turned to (-2, 0, 2), moved to (8, 0, 2)
    EXPECT_NEAR(out[1].z, 2, 1e-5);
    // Multiply in place.
    D3DXMATRIX a = s;
    D3DXMatrixMultiply(&a, &a, &t);
    ExpectMatrix(a, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 10, 0, 0, 1});

    D3DXMATRIX inv;
    float det = 0;
    ASSERT_NE(D3DXMatrixInverse(&inv, &det, &srt), nullptr);
    EXPECT_NEAR(det, 8.0f, 1e-4);
    D3DXMATRIX id;
    D3DXMatrixMultiply(&id, &srt, &inv);
    ExpectMatrix(id, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    D3DXMATRIX singular;
    D3DXMatrixScaling(&singular, 1, 0, 1);
    EXPECT_EQ(D3DXMatrixInverse(&inv, &det, &singular), nullptr);
    EXPECT_EQ(det, 0.0f);

    // Projective divide: a point on the near plane of the projection lands at z 0.
    D3DXMATRIX proj;
    D3DXMatrixPerspectiveFovLH(&proj, D3DX_PI / 2, 1.0f, 1.0f, 100.0f);
    D3DXVECTOR3 p(1, 1, 1), o;
    D3DXVec3TransformCoord(&o, &p, &proj);
    EXPECT_NEAR(o.x, 1, 1e-5);
    EXPECT_NEAR(o.y, 1, 1e-5);
    EXPECT_NEAR(o.z, 0, 1e-5);
}

TEST(D3DX, LoadSurfaceFromSurfaceConvertsWithoutScaling) {
    auto device = MakeDevice(16, 16);
    auto srcTex = MakeTexture(device.Get(), 8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                              [](UINT x, UINT) { return x == 0 ? 0xFF00FF00u : 0xFF804020u; });
    ComPtr<IDirect3DSurface9> src, dst;
    srcTex->GetSurfaceLevel(0, src.Put());
    ASSERT_EQ(device->CreateOffscreenPlainSurface(12, 4, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM,
                                                  dst.Put(), nullptr),
              D3D_OK);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(dst.Get(), nullptr, nullptr, src.Get(), nullptr, nullptr,
                                         D3DX_FILTER_NONE, 0xFF00FF00),
              D3D_OK);
    Image img = ReadSurface(device.Get(), dst.Get());
    EXPECT_EQ(img.at(0, 0), 0xFF000000u);   // colour key: transparent black, alpha lost in 565
    EXPECT_EQ(img.at(3, 2), 0xFF844121u);   // converted to 5-6-5 and widened again
    EXPECT_EQ(img.at(10, 2), 0xFF000000u);  // beyond the source: black
    RECT bad{0, 0, 20, 4};
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(dst.Get(), nullptr, &bad, src.Get(), nullptr, nullptr,
                                         D3DX_FILTER_NONE, 0),
              D3DERR_INVALIDCALL);
}

TEST(D3DX, FillTextureWritesEveryLevelAtTexelCentres) {
    auto device = MakeDevice(16, 16);
    ComPtr<IDirect3DTexture9> t;
    ASSERT_EQ(
        device->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, t.Put(), nullptr),
        D3D_OK);
    auto fill = [](D3DXVECTOR4* out, const D3DXVECTOR2* coord, const D3DXVECTOR2* size, LPVOID) {
        *out = D3DXVECTOR4(coord->x, coord->y, size->x, 1.0f);
    };
    ASSERT_EQ(D3DXFillTexture(t.Get(), fill, nullptr), D3D_OK);
    Image l0 = ReadTextureLevel(t.Get(), 0);
    // Texel (1, 0) of 8: centre u = 1.5 / 8 = 0.1875 -> 47.8 -> 48; v = 0.0625 -> 16; 1/8 -> 32.
    EXPECT_EQ(l0.at(1, 0), 0xFF301020u);
    Image l3 = ReadTextureLevel(t.Get(), 3);
    EXPECT_EQ(l3.at(0, 0), 0xFF8080FFu);  // 1x1: centre 0.5, size 1
}

TEST(D3DX, PerspectiveAndAxisRotationsFollowTheirFormulas) {
    const struct {
        float w, h, zn, zf;
    } views[] = {
        {2, 2, 1, 100}, {-512, -288, 500, 1500}, {1024, -576, 0.5f, 20000}, {-3, 7, 20, 20}};
    for (const auto& v : views) {
        SCOPED_TRACE(testing::Message() << v.w << " x " << v.h << " " << v.zn << ".." << v.zf);
        D3DXMATRIX m;
        D3DXMatrixPerspectiveLH(&m, v.w, v.h, v.zn, v.zf);
        if (v.zn == v.zf) continue;  // the depth terms divide by zero; only the call is made
        float q = v.zf / (v.zf - v.zn);
        ExpectMatrix(m,
                     {2 * v.zn / v.w, 0, 0, 0, 0, 2 * v.zn / v.h, 0, 0, 0, 0, q, 1, 0, 0,
                      v.zn * v.zf / (v.zn - v.zf), 0},
                     std::abs(v.zn * v.zf / (v.zn - v.zf)) * 1e-6f);
    }
    // The mirrored projection of the card: x and y change sign.
    D3DXMATRIX p;
    D3DXMatrixPerspectiveLH(&p, -512, -288, 500, 1500);
    D3DXVECTOR3 in(100, 50, 1000), out;
    D3DXVec3TransformCoord(&out, &in, &p);
    EXPECT_NEAR(out.x, -100 * 1000.0f / 512 / 1000, 1e-6);
    EXPECT_NEAR(out.y, -50 * 1000.0f / 288 / 1000, 1e-6);
    EXPECT_NEAR(out.z, 0.75f, 1e-6);  // (1000 - 500) * 1500 / 1000 / 1000

    for (float a : {0.0f, 0.5235988f, -1.2f, 3.0f, D3DX_PI / 2}) {
        SCOPED_TRACE(testing::Message() << "angle " << a);
        float c = std::cos(a), s = std::sin(a);
        D3DXMATRIX m;
        D3DXMatrixRotationX(&m, a);
        ExpectMatrix(m, {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1});
        D3DXMatrixRotationY(&m, a);
        ExpectMatrix(m, {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1});
    }
    // Left-handed: a quarter turn about y takes +z to +x, about x takes +y to +z.
    D3DXMATRIX r;
    D3DXVECTOR3 z(0, 0, 1), y(0, 1, 0), t;
    D3DXMatrixRotationY(&r, D3DX_PI / 2);
    D3DXVec3TransformCoord(&t, &z, &r);
    EXPECT_NEAR(t.x, 1, 1e-6);
    D3DXMatrixRotationX(&r, D3DX_PI / 2);
    D3DXVec3TransformCoord(&t, &y, &r);
    EXPECT_NEAR(t.z, 1, 1e-6);
}

TEST(D3DX, Vec2TransformArrayGivesAllFourComponentsAndHonoursStrides) {
    D3DXMATRIX m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    // Inputs 12 bytes apart (a float of padding), outputs 20 bytes apart.
    float in[3][3] = {{1, 0, -99}, {0, 1, -99}, {-2, 0.5f, -99}};
    float out[3][5];
    for (auto& row : out)
        for (float& f : row) f = -1;
    D3DXVec2TransformArray(reinterpret_cast<D3DXVECTOR4*>(out[0]), sizeof(out[0]),
                           reinterpret_cast<const D3DXVECTOR2*>(in[0]), sizeof(in[0]), &m, 3);
    for (int i = 0; i < 3; ++i) {
        float x = in[i][0], yy = in[i][1];
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(out[i][c], x * m.m[0][c] + yy * m.m[1][c] + m.m[3][c]) << i << "," << c;
        EXPECT_EQ(out[i][4], -1) << "the gap between outputs is left alone";
    }
    D3DXVECTOR4 single;
    D3DXVECTOR2 v(3, -1);
    D3DXVec2Transform(&single, &v, &m);
    EXPECT_FLOAT_EQ(single.w, 3 * 4 - 8 + 16);
}

TEST(D3DX, YawPitchRollTransposeAndNormalize) {
    const struct {
        float yaw, pitch, roll;
    } angles[] = {{0, 0, 0}, {0.7f, 0, 0}, {0, -0.4f, 0}, {0, 0, 2.1f}, {0.3f, 1.2f, -0.8f}};
    for (const auto& a : angles) {
        SCOPED_TRACE(testing::Message() << a.yaw << " " << a.pitch << " " << a.roll);
        D3DXMATRIX m, z, x, y, expected;
        D3DXMatrixRotationYawPitchRoll(&m, a.yaw, a.pitch, a.roll);
        D3DXMatrixRotationZ(&z, a.roll);
        D3DXMatrixRotationX(&x, a.pitch);
        D3DXMatrixRotationY(&y, a.yaw);
        expected = z * x * y;  // roll, then pitch, then yaw
        float e[16];
        for (int i = 0; i < 16; ++i) e[i] = expected.m[i / 4][i % 4];
        ExpectMatrix(m, e);
        D3DXMATRIX t;
        D3DXMatrixTranspose(&t, &m);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_EQ(t.m[r][c], m.m[c][r]);
    }
    // Pitch turns +y towards +z, yaw +z towards +x (left-handed).
    D3DXMATRIX m;
    D3DXMatrixRotationYawPitchRoll(&m, D3DX_PI / 2, 0, 0);
    D3DXVECTOR3 v(0, 0, 1), out;
    D3DXVec3TransformCoord(&out, &v, &m);
    EXPECT_NEAR(out.x, 1, 1e-6);
    // Transposing in place.
    D3DXMATRIX a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    D3DXMatrixTranspose(&a, &a);
    EXPECT_EQ(a._12, 5);
    EXPECT_EQ(a._41, 4);

    const D3DXVECTOR3 vectors[] = {D3DXVECTOR3(3, 4, 0), D3DXVECTOR3(-1, -1, -1),
                                   D3DXVECTOR3(1e-20f, 0, 0), D3DXVECTOR3(0, 0, 0)};
    for (const auto& in : vectors) {
        D3DXVECTOR3 n;
        D3DXVec3Normalize(&n, &in);
        float len = std::sqrt(in.x * in.x + in.y * in.y + in.z * in.z);
        if (len == 0) {
            EXPECT_EQ(n.x, 0);  // zero stays zero
            continue;
        }
        EXPECT_NEAR(n.x, in.x / len, 1e-6);
        EXPECT_NEAR(n.y, in.y / len, 1e-6);
        EXPECT_NEAR(n.z, in.z / len, 1e-6);
    }
}
