// Surfaces, CPU copies with pixel-format conversion, fills and screen captures.
#include "graphics/gs_copy.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "graphics/vfs.h"
#include "graphics_test_support.h"
#include "platform/kernel/unknown.h"

using namespace gfxtest;
using platform::ComPtr;

namespace {

// System-memory plain surfaces can be locked by the CPU, which Poke and Peek rely on. The returned
// ComPtr owns the surface.
ComPtr<IDirect3DSurface9> Plain(UINT w, UINT h, D3DFORMAT format) {
    ComPtr<IDirect3DSurface9> s;
    g_Graphics.GetDevice()->CreateOffscreenPlainSurface(w, h, format, D3DPOOL_SYSTEMMEM, s.Put(),
                                                        nullptr);
    return s;
}

// T must have the size of one pixel: WORD for the 16-bit formats, DWORD for the 32-bit ones. The
// row is found in bytes through the pitch, and only then is x counted in pixels.
template <typename T>
void Poke(IDirect3DSurface9* s, UINT x, UINT y, T value) {
    D3DLOCKED_RECT lr;
    s->LockRect(&lr, nullptr, 0);
    reinterpret_cast<T*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = value;
    s->UnlockRect();
}

template <typename T>
T Peek(IDirect3DSurface9* s, UINT x, UINT y) {
    D3DLOCKED_RECT lr;
    s->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    // The value is copied out before the unlock, because the locked pointer is not valid after it.
    T v = reinterpret_cast<const T*>(static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch)[x];
    s->UnlockRect();
    return v;
}

}  // namespace

TEST(GsConvert, ChannelConversionsBetweenFormats) {
    // Narrow channels are scaled to the full range and truncated: 0x4000 holds red 16, and 16 *
    // 255 / 31 = 131 = 0x83. Narrowing keeps the top bits, so alpha 0x80 becomes 8 in A4R4G4B4.
    const struct {
        D3DFORMAT src;
        DWORD in;
        D3DFORMAT dst;
        DWORD dstInit;
        DWORD expected;
    } cases[] = {
        {D3DFMT_A8R8G8B8, 0x80102030, D3DFMT_A8R8G8B8, 0, 0x80102030},           // plain copy
        {D3DFMT_X8R8G8B8, 0x00102030, D3DFMT_A8R8G8B8, 0, 0xFF102030},           // alpha 255
        {D3DFMT_A8R8G8B8, 0x80102030, D3DFMT_X8R8G8B8, 0xAB000000, 0x00102030},  // top byte 0
        {D3DFMT_R5G6B5, 0xF800, D3DFMT_X8R8G8B8, 0, 0x00FF0000},                 // 31 -> 255
        {D3DFMT_X1R5G5B5, 0x4000, D3DFMT_A8R8G8B8, 0, 0xFF830000},               // 16 -> 131
        {D3DFMT_A8R8G8B8, 0xFFFFFFFF, D3DFMT_R5G6B5, 0, 0xFFFF},                 // 255 -> 31/63
        {D3DFMT_A8R8G8B8, 0x80FF0000, D3DFMT_A4R4G4B4, 0, 0x8F00},
    };
    for (const auto& c : cases) {
        DWORD src = c.in, dst = c.dstInit;
        ASSERT_TRUE(GsConvertPixels(&dst, 4, c.dst, &src, 4, c.src, 1, 1));
        // A 16-bit destination fills only the low word of the DWORD, so only that word is
        // compared.
        EXPECT_EQ(
            dst & (c.dst == D3DFMT_X8R8G8B8 || c.dst == D3DFMT_A8R8G8B8 ? 0xFFFFFFFFu : 0xFFFFu),
            c.expected)
            << c.src << " -> " << c.dst;
    }
    DWORD a = 0, b = 0;
    // A1R5G5B5 is not a supported destination; the conversion reports this by returning false.
    EXPECT_FALSE(GsConvertPixels(&a, 4, D3DFMT_A1R5G5B5, &b, 4, D3DFMT_A8R8G8B8, 1, 1));

    EXPECT_EQ(GsColorToPixel(D3DFMT_R5G6B5, 0xFFFFFFFF), 0xFFFFu);
    EXPECT_EQ(GsColorToPixel(D3DFMT_X8R8G8B8, 0xFF102030), 0x00102030u);
    // A COLORREF keeps red in its low byte, so 0x00302010 is red 0x10, green 0x20, blue 0x30, and
    // the alpha comes separately. GsColorToPixel takes ARGB order instead.
    EXPECT_EQ(GsColorRefToPixel(D3DFMT_A8R8G8B8, 0x00302010, 0x80), 0x80102030u);
    // An unsupported format yields pixel 0, which cannot be told from a real black.
    EXPECT_EQ(GsColorToPixel(D3DFMT_R8G8B8, 0xFFFFFFFF), 0u);
}

TEST_F(GraphicsTest, SurfaceFillsAndCopies) {
    // CPU fill of a 16-bit surface of odd width: every pixel, nothing past the row.
    CSSurface s16;
    ASSERT_EQ(s16.Create(&g_Graphics, 7, 3, D3DFMT_R5G6B5), S_OK);
    ASSERT_EQ(s16.FillColor(0x00FF0000, 0xFF), S_OK);  // blue
    for (UINT y = 0; y < 3; ++y)
        for (UINT x = 0; x < 7; ++x) EXPECT_EQ(Peek<WORD>(s16.GetD3DSurface(), x, y), 0x001Fu);
    // Format code 0 of a system surface is the back-buffer format.
    CSSurface back;
    ASSERT_EQ(back.Create(&g_Graphics, 4, 4, D3DFMT_UNKNOWN), S_OK);
    EXPECT_EQ(back.GetFormat(), g_Graphics.GetBackBufferFormat());
    // FillColor takes a COLORREF: blue at half alpha.
    CSSurface argb;
    ASSERT_EQ(argb.Create(&g_Graphics, 4, 4, D3DFMT_A8R8G8B8), S_OK);
    ASSERT_EQ(argb.FillColor(0x00FF0000, 0x80), S_OK);
    EXPECT_EQ(Peek<DWORD>(argb.GetD3DSurface(), 1, 1), 0x800000FFu);
    // A render target outside the default pool is refused before the device is asked.
    CSurface bad;
    EXPECT_EQ(
        bad.Create(g_Graphics.GetDevice(), 4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, true, false),
        E_INVALIDARG);
    // A video surface fills through the device.
    CVSurface* v = nullptr;
    ASSERT_EQ(g_Graphics.CreateSurface(&v, 8, 8, D3DFMT_A8R8G8B8, false, true, "v"), S_OK);
    // Fill takes an ARGB value, unlike FillColor with its COLORREF and separate alpha.
    ASSERT_EQ(v->Fill(0xFF123456), S_OK);
    EXPECT_EQ(ReadSurface(v->GetD3DSurface()).at(3, 3), 0xFF123456u);

    // GsFillSurface clips its rectangle to the surface.
    auto s = Plain(8, 8, D3DFMT_X1R5G5B5);
    // Zero the surface first, so that pixels outside the clipped rectangle can be recognised.
    ASSERT_EQ(GsFillSurface(s.Get(), 0, 0, nullptr), S_OK);
    // Clipped to 8x8 this becomes {0, 5, 4, 8}. Right and bottom are exclusive, so (3, 7) is
    // filled while (4, 7) and (0, 4) stay 0.
    RECT part{-3, 5, 4, 20};
    ASSERT_EQ(GsFillSurface(s.Get(), 0x0000FF, 0xFF, &part), S_OK);  // red
    EXPECT_EQ(Peek<WORD>(s.Get(), 0, 5), 0x7C00u);
    EXPECT_EQ(Peek<WORD>(s.Get(), 3, 7), 0x7C00u);
    EXPECT_EQ(Peek<WORD>(s.Get(), 4, 7), 0u);
    EXPECT_EQ(Peek<WORD>(s.Get(), 0, 4), 0u);

    // Copy with conversion to an offset, and the refusals.
    auto src = Plain(4, 4, D3DFMT_A8R8G8B8);
    // Red grows by 0x40 per column, so a copied pixel tells which source column it came from.
    for (UINT y = 0; y < 4; ++y)
        for (UINT x = 0; x < 4; ++x) Poke<DWORD>(src.Get(), x, y, 0xFF000000u | (x * 0x40) << 16);
    auto dst = Plain(8, 8, D3DFMT_R5G6B5);
    RECT srcRect{1, 1, 3, 3};
    // Source (1, 1) lands at (5, 6) and (2, 2) at (6, 7). Red 0x40 narrows to 0x40 >> 3 = 8 in
    // five bits, and 0x80 to 16.
    ASSERT_EQ(GsCopySurface(dst.Get(), 5, 6, src.Get(), &srcRect), S_OK);
    EXPECT_EQ(Peek<WORD>(dst.Get(), 5, 6), static_cast<WORD>((0x40 >> 3) << 11));
    EXPECT_EQ(Peek<WORD>(dst.Get(), 6, 7), static_cast<WORD>((0x80 >> 3) << 11));
    // Equal left and right make the width zero, which is enough for a refusal although the height
    // is 2.
    RECT empty{2, 2, 2, 4};
    EXPECT_EQ(GsCopySurface(dst.Get(), 0, 0, src.Get(), &empty), E_INVALIDARG);
    // 6 + 4 = 10 exceeds 8. Copies are refused when they do not fit, whereas fills are clipped.
    EXPECT_LT(GsCopySurface(dst.Get(), 6, 6, src.Get(), nullptr), 0);  // leaves the destination
    EXPECT_EQ(GsCopySurface(nullptr, 0, 0, src.Get(), nullptr), E_INVALIDARG);

    // Texture forms: fill, then copy level 0 into another texture.
    CSTexture a, b;
    ASSERT_EQ(a.Create(&g_Graphics, 16, D3DFMT_A8R8G8B8), S_OK);
    ASSERT_EQ(b.Create(&g_Graphics, 16, D3DFMT_A4R4G4B4), S_OK);
    // Full green survives the four-bit target exactly: 255 becomes 15 and reads back as 255. A
    // null rectangle means the whole texture, hence the check of the last pixel.
    ASSERT_EQ(GsFillTexture(&a, 0x00FF00, 0xFF, nullptr), S_OK);
    ASSERT_EQ(GsCopyTexture(b.GetD3DTexture(), 0, 0, a.GetD3DTexture(), nullptr), S_OK);
    EXPECT_EQ(ReadTexture(b.GetD3DTexture()).at(15, 15), 0xFF00FF00u);
    EXPECT_EQ(GsFillTexture(nullptr, 0, 0, nullptr), E_INVALIDARG);
}

TEST_F(GraphicsTest, ScreenCaptureReadsTheVirtualScreenAndConverts) {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    ASSERT_EQ(g_VFS.Create(device, 1024, 576), S_OK);
    // The back buffer red, the virtual screen green with a blue square at (100, 50).
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
    // Until EndRender, the device draws into the virtual screen, so the next two clears leave the
    // red back buffer alone.
    ASSERT_EQ(g_VFS.BeginRender(), S_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
    RECT square{100, 50, 110, 60};
    device->Clear(1, &square, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    ASSERT_EQ(g_VFS.EndRender(), S_OK);

    CSTexture capture;
    ASSERT_EQ(capture.Create(&g_Graphics, 64, D3DFMT_R5G6B5), S_OK);
    // The 64x64 area starts at (96, 46), so the square's corners (100, 50) and (110, 60) map to
    // (4, 4) and (14, 14). Pixel 13 is the last blue one and 14 is green again. The colours use
    // only full or zero channels, so R5G6B5 loses nothing.
    RECT from{96, 46, 160, 110};
    ASSERT_EQ(GsCaptureScreenToTexture(&capture, 0, 0, &g_Graphics, &from), S_OK);
    Image got = ReadTexture(capture.GetD3DTexture());
    EXPECT_EQ(got.at(0, 0), 0xFF00FF00u);
    EXPECT_EQ(got.at(4, 4), 0xFF0000FFu);
    EXPECT_EQ(got.at(13, 13), 0xFF0000FFu);
    EXPECT_EQ(got.at(14, 14), 0xFF00FF00u);

    // The device-owner capture: a device that stretches from textures wants the back-buffer
    // format; otherwise D3DX converts.
    const bool stretches =
        g_Graphics.GetCaps().DeviceType == D3DDEVTYPE_HAL &&
        (g_Graphics.GetCaps().DevCaps2 & D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES);
    CVTexture* shot = nullptr;
    ASSERT_EQ(g_Graphics.CreateTexture(&shot, 1024, 1, D3DFMT_A4R4G4B4, true, "other"), S_OK);
    if (stretches) {
        EXPECT_EQ(g_Graphics.CaptureScreen(shot), E_INVALID_DATA);
    }
    // The pointer is reused below, so the first texture has to be released before it is
    // overwritten.
    ASSERT_TRUE(g_Graphics.ReleaseTexture(shot));
    ASSERT_EQ(g_Graphics.CreateTexture(&shot, 1024, 1, FORMAT_BACKBUFFER, true, "shot"), S_OK);
    ASSERT_EQ(g_Graphics.CaptureScreen(shot), S_OK);
    // This capture starts at the screen origin without an offset, so the square is found at its
    // own coordinates: (105, 55) lies inside it and (500, 300) outside.
    Image whole = ReadTexture(shot->GetD3DTexture());
    EXPECT_EQ(whole.at(105, 55), 0xFF0000FFu);
    EXPECT_EQ(whole.at(500, 300), 0xFF00FF00u);
    EXPECT_EQ(g_Graphics.CaptureScreen(nullptr), E_INVALIDARG);

    // Without the virtual screen the back buffer is read.
    g_VFSEnable = 0;
    ASSERT_EQ(GsCaptureScreenToTexture(&capture, 0, 0, &g_Graphics, &from), S_OK);
    EXPECT_EQ(ReadTexture(capture.GetD3DTexture()).at(4, 4), 0xFFFF0000u);
}
