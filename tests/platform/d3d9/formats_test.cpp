// Pixel formats: conversion rules, and every format locked, written, read back and drawn.
#include <gtest/gtest.h>

#include <cstring>

#include "d3d9_test_support.h"
#include "platform/d3d9/pixel_formats.h"

using namespace d3d9test;
using platform::d3d9::BytesPerPixel;
using platform::d3d9::DecodePixel;
using platform::d3d9::EncodePixel;
using platform::d3d9::Mul255;

// Each case encodes a colour, checks the stored bits, then decodes those bits rather than the
// input, so `out` shows what the format loses. Channels round to nearest instead of dropping low
// bits: 0x07 in five bits is 7 * 31 / 255 = 0.85, stored as 1 and decoded as 0x08, where a shift
// would give 0. One-bit alpha turns on between 0x7F and 0x80. Unused X bits are stored as ones and
// decode to alpha 0xFF; A8 decodes to black with its alpha.
TEST(PixelFormats, ConversionTable) {
    struct Case {
        D3DFORMAT format;
        // 0xAARRGGBB, whatever the format.
        std::uint32_t in;
        std::uint32_t raw;  // encoded value (little-endian bytes)
        std::uint32_t out;  // decoded again
    } cases[] = {
        {D3DFMT_A8R8G8B8, 0x12345678, 0x12345678, 0x12345678},
        {D3DFMT_X8R8G8B8, 0x12345678, 0xFF345678, 0xFF345678},
        {D3DFMT_R5G6B5, 0x00FF8000, 0xFC00 | (0x20 << 5), 0xFFFF8200},
        {D3DFMT_R5G6B5, 0xFF070707, (1 << 11) | (2 << 5) | 1, 0xFF080808},
        {D3DFMT_X1R5G5B5, 0x00FFFFFF, 0xFFFF, 0xFFFFFFFF},
        {D3DFMT_A1R5G5B5, 0x7FFFFFFF, 0x7FFF, 0x00FFFFFF},
        {D3DFMT_A1R5G5B5, 0x80000000, 0x8000, 0xFF000000},
        {D3DFMT_A4R4G4B4, 0x88FF0011, 0x8F01, 0x88FF0011},
        {D3DFMT_A4R4G4B4, 0x07080809, 0x0001, 0x00000011},
        {D3DFMT_X4R4G4B4, 0x00123456, 0xF000 | (1 << 8) | (3 << 4) | 5, 0xFF113355},
        {D3DFMT_A8, 0x7F123456, 0x7F, 0x7F000000},
        {D3DFMT_R8G8B8, 0x12345678, 0x345678, 0xFF345678},
    };
    for (const auto& c : cases) {
        std::uint8_t buf[4] = {};
        EncodePixel(c.format, c.in, buf);
        // Formats narrower than four bytes fill only the low bytes, so the rest must start at zero
        // for the comparison.
        std::uint32_t raw = 0;
        std::memcpy(&raw, buf, BytesPerPixel(c.format));
        EXPECT_EQ(raw, c.raw) << "format " << c.format << " in " << std::hex << c.in;
        EXPECT_EQ(DecodePixel(c.format, buf), c.out) << "format " << c.format;
    }
}

// The expected value is x * y / 255 + 1/2 rounded down, in integers: 1 * 127 gives 509 / 510 = 0
// and 1 * 128 gives 511 / 510 = 1. No product falls on a tie, as 255 is odd.
TEST(PixelFormats, Mul255RoundsToNearestForEveryPair) {
    for (std::uint32_t x = 0; x < 256; ++x)
        for (std::uint32_t y = 0; y < 256; ++y)
            ASSERT_EQ(Mul255(x, y), (2 * x * y + 255) / 510) << x << " * " << y;
}

TEST(PixelFormats, EveryFormatLockedWrittenReadBackAndDrawn) {
    const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5,
                                 D3DFMT_A4R4G4B4, D3DFMT_X4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_A8};
    // Parallel to `formats`: a format added there needs its name at the same index, since it also
    // picks the reference picture, such as format_r5g6b5.
    const char* names[] = {"a8r8g8b8", "x8r8g8b8", "r5g6b5",   "x1r5g5b5",
                           "a4r4g4b4", "x4r4g4b4", "a1r5g5b5", "a8"};
    for (std::size_t i = 0; i < std::size(formats); ++i) {
        D3DFORMAT f = formats[i];
        auto device = MakeDevice(16, 16, false, D3DFMT_A8R8G8B8);
        ComPtr<IDirect3DTexture9> sys;
        ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, f, D3DPOOL_SYSTEMMEM, sys.Put(), nullptr),
                  D3D_OK)
            << names[i];
        // Raw bytes in, the same bytes out.
        UINT bpp = BytesPerPixel(f);
        D3DLOCKED_RECT lr;
        ASSERT_EQ(sys->LockRect(0, &lr, nullptr, 0), D3D_OK);
        ASSERT_GE(lr.Pitch, static_cast<INT>(16 * bpp));
        // x counts bytes, not texels, and rows are stepped by Pitch, which may exceed 16 * bpp.
        // Values wrap at 256.
        for (UINT y = 0; y < 16; ++y)
            for (UINT x = 0; x < 16 * bpp; ++x)
                static_cast<std::uint8_t*>(lr.pBits)[y * lr.Pitch + x] =
                    static_cast<std::uint8_t>(x * 16 + y * 7 + 3);
        sys->UnlockRect(0);
        // Right and bottom are exclusive: 4 texels by 6 rows. pBits then points at texel (2, 3),
        // hence the offsets below; with two bytes per texel the first byte is 4 * 16 + 3 * 7 + 3 =
        // 88.
        RECT part{2, 3, 6, 9};
        ASSERT_EQ(sys->LockRect(0, &lr, &part, D3DLOCK_READONLY), D3D_OK);
        for (UINT y = 0; y < 6; ++y)
            for (UINT x = 0; x < 4 * bpp; ++x)
                ASSERT_EQ(static_cast<std::uint8_t*>(lr.pBits)[y * lr.Pitch + x],
                          static_cast<std::uint8_t>((x + 2 * bpp) * 16 + (y + 3) * 7 + 3))
                    << names[i];
        sys->UnlockRect(0);

        // Uploaded and drawn 1:1 onto A8R8G8B8: the decoded texels.
        ComPtr<IDirect3DTexture9> video;
        ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, f, D3DPOOL_DEFAULT, video.Put(), nullptr),
                  D3D_OK);
        // UpdateTexture needs a system-memory source and a default-pool destination of the same
        // format.
        ASSERT_EQ(device->UpdateTexture(sys.Get(), video.Get()), D3D_OK);
        device->BeginScene();
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Selecting the first argument, by default the texture, keeps the vertex colour out of the
        // result, so pixels can equal decoded texels exactly, alpha included.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTexture(0, video.Get());
        TVertex q[4];
        Quad(q, 0, 0, 16, 16, 0, 0, 1, 1);
        DrawQuad(device.Get(), q);
        device->SetTexture(0, nullptr);
        device->EndScene();
        Image img = ReadBackBuffer(device.Get());
        ASSERT_EQ(sys->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (UINT y = 0; y < 16; ++y)
            for (UINT x = 0; x < 16; ++x)
                ASSERT_EQ(img.at(x, y), DecodePixel(f, static_cast<std::uint8_t*>(lr.pBits) +
                                                           y * lr.Pitch + x * bpp))
                    << names[i] << " at " << x << "," << y;
        sys->UnlockRect(0);
        EXPECT_EQ(CompareWithReference(std::string("format_") + names[i], img), "");
    }
}
