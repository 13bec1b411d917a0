/*
 * Decodes PNGs made by libpng into many pixel layouts and compares each pixel with a value worked
 * out here from the samples, then checks refusals, cancelling and the writer. DecodeOne is the
 * usual path: it hands a MemStream to a new CPngLoader and returns the result code. Place and To8
 * rebuild the expected pixel without using the converters under test. Buffers are filled with 0xEE
 * beforehand, so bits that must stay untouched can be recognised. The writer tests collect output
 * in Sink and read it back with the loader.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "image/png_loader.h"
#include "image/png_writer.h"
#include "image_test_support.h"
#include "support/report_recorder.h"

namespace {

using imagetest::MemStream;
using imagetest::PngDesc;

// A pixel layout as its size in bytes and one bit mask per channel; a mask of 0 means the layout
// lacks that channel.
struct Format {
    const char* name;
    UINT bytes, r, g, b, a;
};
const Format kFormats[] = {
    {"A8R8G8B8", 4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
    {"X8R8G8B8", 4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0},
    {"R5G6B5", 2, 0xF800, 0x07E0, 0x001F, 0},
    {"X1R5G5B5", 2, 0x7C00, 0x03E0, 0x001F, 0},
    {"A4R4G4B4", 2, 0x0F00, 0x00F0, 0x000F, 0xF000},
};

// One channel into its mask, written out from the mask's bit positions.
UINT Place(UINT value8, UINT mask) {
    // Without a set bit the searches below would run past bit 31 and never find an end.
    if (mask == 0) return 0;
    int lo = 0, hi = 31;
    while (!(mask & (1u << lo))) ++lo;
    while (!(mask & (1u << hi))) --hi;
    // Masks must be one unbroken run of at most 8 bits, or the shift below goes wrong.
    const int width = hi - lo + 1;
    // The value is cut, not rounded. For red 200 in 0xF800, lo is 11 and the width 5: 200 >> 3 =
    // 25, and 25 << 11 = 0xC800.
    return (value8 >> (8 - width)) << lo;
}

// Pseudo-random samples from a caller's seed, so a failing pixel can be reproduced.
std::vector<UINT> Samples(size_t n, int bitDepth, UINT seed) {
    std::vector<UINT> v(n);
    // The largest sample the depth can hold: 1 for one bit, 15 for four, 0xFFFF for sixteen.
    const UINT max = bitDepth == 16 ? 0xFFFF : (1u << bitDepth) - 1;
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The lowest bits of this generator repeat quickly, so they are shifted out before the
        // remainder is taken.
        v[i] = (seed >> 8) % (max + 1);
    }
    return v;
}

// Widens or narrows a sample to 8 bits. The factors send the largest sample to 255 (15 * 17, 3 *
// 85, 1 * 255), and 16-bit samples keep their high byte, so 0x1234 becomes 0x12.
UINT To8(UINT v, int bitDepth) {
    switch (bitDepth) {
        case 16:
            return v >> 8;
        case 8:
            return v;
        case 4:
            return v * 17;
        case 2:
            return v * 85;
        default:
            return v * 255;
    }
}

UINT DecodeOne(const std::vector<BYTE>& png, DecodeTarget* targets, UINT count,
               CancelFunc cancel = nullptr, void* arg = nullptr, MemStream* used = nullptr) {
    MemStream local{png};
    MemStream* s = used != nullptr ? used : &local;
    // A caller's stream gets the file's bytes but keeps its other settings, such as failReadAfter,
    // and can be examined after the decode.
    if (used != nullptr) s->bytes = png;
    CPngLoader loader;
    loader.SetReadFunctions(MemStream::PngRead, MemStream::Rewind, 0, 0, s);
    return loader.Decode(targets, count, cancel, arg);
}

TEST(PngLoader, EveryColourTypeAndDepthIntoEveryFormat) {
    struct Kind {
        int colorType, bitDepth;
    } kinds[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                 {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    // An odd width of 5 makes rows of 1, 2 and 4 bit samples end inside a byte, at 5, 10 and 20
    // bits, so row padding is tested too.
    const UINT w = 5, h = 3;
    for (const Kind& k : kinds) {
        PngDesc desc;
        desc.width = w, desc.height = h, desc.colorType = k.colorType, desc.bitDepth = k.bitDepth;
        const int channels = k.colorType == 2 ? 3 : k.colorType == 4 ? 2 : k.colorType == 6 ? 4 : 1;
        std::vector<UINT> samples =
            Samples(w * h * channels, k.bitDepth, 7u + k.colorType * 31u + k.bitDepth);
        if (k.colorType == 3) {
            // As many entries as the depth can index, so each random sample finds a palette entry.
            const UINT entries = 1u << k.bitDepth;
            for (UINT i = 0; i < entries; ++i) {
                desc.palette.push_back(static_cast<BYTE>(i * 37 + 5));
                desc.palette.push_back(static_cast<BYTE>(i * 91 + 1));
                desc.palette.push_back(static_cast<BYTE>(255 - i * 13));
                desc.trns.push_back(static_cast<BYTE>(i * 7));  // never applied
            }
        }
        const std::vector<BYTE> png = imagetest::MakePng(desc, samples);
        ASSERT_FALSE(png.empty());
        for (const Format& f : kFormats) {
            // A filled buffer shows whether bits outside the channel masks survive the decode.
            std::vector<BYTE> buffer(w * h * f.bytes, 0xEE);
            DecodeTarget t = imagetest::MaskedTarget(buffer.data(), static_cast<INT>(w * f.bytes),
                                                     f.bytes, f.r, f.g, f.b, f.a);
            ASSERT_EQ(DecodeOne(png, &t, 1), 0u) << f.name << " type " << k.colorType;
            for (UINT i = 0; i < w * h; ++i) {
                // Types without an alpha channel decode as opaque, and so do palettes, although
                // trns is given above.
                UINT r, g, b, a = 255;
                const UINT* s = &samples[i * channels];
                switch (k.colorType) {
                    case 0:
                        r = g = b = To8(s[0], k.bitDepth);
                        break;
                    case 4:
                        r = g = b = To8(s[0], k.bitDepth), a = To8(s[1], k.bitDepth);
                        break;
                    case 3:
                        r = desc.palette[3 * s[0]], g = desc.palette[3 * s[0] + 1],
                        b = desc.palette[3 * s[0] + 2];
                        break;
                    default:
                        r = To8(s[0], k.bitDepth), g = To8(s[1], k.bitDepth),
                        b = To8(s[2], k.bitDepth);
                        if (k.colorType == 6) a = To8(s[3], k.bitDepth);
                }
                // The bits that belong to no channel must keep their old value. For X1R5G5B5 this
                // is 0x8000, which is set in the old 0xEEEE, so the top bit is expected to stay
                // set.
                UINT keep = ~(f.r | f.g | f.b | f.a);
                if (f.bytes == 2) keep &= 0xFFFF;
                const UINT old = f.bytes == 4 ? 0xEEEEEEEE : 0xEEEE;
                const UINT expected =
                    (old & keep) | Place(r, f.r) | Place(g, f.g) | Place(b, f.b) | Place(a, f.a);
                UINT got = 0;
                // Pixels are little-endian in the buffer, so byte j supplies bits 8 * j and up.
                for (UINT j = 0; j < f.bytes; ++j)
                    got |= static_cast<UINT>(buffer[i * f.bytes + j]) << (8 * j);
                ASSERT_EQ(got, expected) << f.name << " type " << k.colorType << " depth "
                                         << k.bitDepth << " pixel " << i;
            }
        }
    }
}

TEST(PngLoader, HeaderFieldsAndPixelsOfPalettesIgnoreTransparency) {
    PngDesc desc;
    desc.width = 2, desc.height = 1, desc.colorType = 3;
    desc.palette = {10, 20, 30, 40, 50, 60};
    // Alphas of 0 and 128 are put in the file so that the opaque 255 checked below can't come from
    // the palette's transparency.
    desc.trns = {0, 128};
    MemStream s{imagetest::MakePng(desc, {0, 1})};
    CPngLoader loader;
    ASSERT_EQ(loader.SetReadFunctions(MemStream::PngRead, MemStream::Rewind, 0, 0, &s), 0u);
    ASSERT_EQ(loader.ReadHeader(), 0u);
    EXPECT_EQ(loader.GetWidth(), 2u);
    EXPECT_EQ(loader.GetColorType(), 3u);
    EXPECT_EQ(loader.HasAlpha(), 0u);
    std::vector<DecodedPixel> pixels;
    ASSERT_EQ(loader.ReadPixels(
                  [](const DecodedPixel* p, void* arg) {
                      static_cast<std::vector<DecodedPixel>*>(arg)->push_back(*p);
                  },
                  &pixels),
              0u);
    ASSERT_EQ(pixels.size(), 2u);
    EXPECT_EQ(pixels[1].r, 40);
    EXPECT_EQ(pixels[1].b, 60);
    EXPECT_EQ(pixels[0].a, 255);
    EXPECT_EQ(pixels[1].a, 255);
    EXPECT_EQ(pixels[1].x, 1u);

    PngDesc ga;
    ga.colorType = 4, ga.bitDepth = 16, ga.width = 1, ga.height = 1;
    MemStream s2{imagetest::MakePng(ga, {0x1234, 0xFFFF})};
    // The same loader is pointed at a second file, so the header values read from the first must
    // be replaced.
    loader.SetReadFunctions(MemStream::PngRead, MemStream::Rewind, 0, 0, &s2);
    ASSERT_EQ(loader.ReadHeader(), 0u);
    // The answer is 4 rather than 1, which is the alpha bit of PNG's colour type; test it for
    // non-zero.
    EXPECT_EQ(loader.HasAlpha(), 4u);
    EXPECT_EQ(loader.GetBitDepth(), 16u);
}

TEST(PngLoader, PaletteAndIndexTargets) {
    PngDesc desc;
    desc.width = 3, desc.height = 2, desc.colorType = 3, desc.bitDepth = 4;
    for (int i = 0; i < 16; ++i) desc.palette.insert(desc.palette.end(), {BYTE(i * 16), 0, 255});
    const std::vector<BYTE> png = imagetest::MakePng(desc, {1, 2, 3, 15, 14, 13});
    // The palette buffer is 8 bytes longer than the 16 entries need, so an overrun would show in
    // the bytes behind them.
    std::vector<BYTE> palette(40, 0xEE), indices(6, 0xEE);
    // The odd pitch of 999 must not matter: palette entries lie next to each other, 2 bytes apart.
    DecodeTarget targets[2] = {
        imagetest::MaskedTarget(palette.data(), 999, 2, 0xF800, 0x07E0, 0x001F, 0),
        imagetest::MaskedTarget(indices.data(), 3, 1, 0, 0, 0, 0)};
    targets[0].format = TARGET_PALETTE;
    targets[1].format = TARGET_INDEX8;
    // A single decode fills both targets, the palette from the file's colours and the index plane
    // from its pixels.
    ASSERT_EQ(DecodeOne(png, targets, 2), 0u);
    // 16 >> 3 is 2, placed at bit 11 as 0x1000; 255 >> 3 is 31, or 0x1F; together 0x101F.
    EXPECT_EQ(ReadLE16(&palette[2 * 1]), 0x101Fu);  // entry 1: (16, 0, 255)
    EXPECT_EQ(palette[32], 0xEE) << "16 entries of 2 bytes are exactly 32 bytes";
    // The 4-bit samples are unpacked to one byte each.
    EXPECT_EQ(indices, (std::vector<BYTE>{1, 2, 3, 15, 14, 13}));

    PngDesc rgb;
    rgb.colorType = 2;
    const std::vector<BYTE> rgbPng = imagetest::MakePng(rgb, std::vector<UINT>(4 * 3 * 3, 9));
    std::vector<BYTE> raw(12, 0);
    // A truecolour file has no indices to give, so the converter for this target is refused.
    DecodeTarget index = imagetest::MaskedTarget(raw.data(), 4, 1, 0, 0, 0, 0);
    index.format = TARGET_INDEX8;
    EXPECT_EQ(DecodeOne(rgbPng, &index, 1), static_cast<UINT>(IMG_CONVERTER_UNSUPPORTED));
    // Twelve bytes are less than one row of 16, so the reserved format must be refused before a
    // row is written.
    DecodeTarget reserved = imagetest::A8R8G8B8(raw.data(), 16);
    reserved.format = TARGET_RESERVED9;
    EXPECT_EQ(DecodeOne(rgbPng, &reserved, 1), static_cast<UINT>(IMG_NOT_IMPLEMENTED));
}

// Lets the first poll pass and asks to stop from the second on; arg points at the caller's
// counter.
UINT CancelOnSecondCall(void* arg) {
    return ++*static_cast<int*>(arg) >= 2 ? 1 : 0;
}

TEST(PngLoader, Failures) {
    PngDesc plain;
    const std::vector<BYTE> png = imagetest::MakePng(plain, std::vector<UINT>(4 * 3 * 4, 200));
    std::vector<BYTE> buffer(4 * 3 * 4, 0xEE);
    DecodeTarget t = imagetest::A8R8G8B8(buffer.data(), 16);

    {  // a target of size 61 is refused before the stream is touched
        MemStream s;
        DecodeTarget bad = t;
        bad.size = 61;
        EXPECT_EQ(DecodeOne(png, &bad, 1, nullptr, nullptr, &s), 22u);
        EXPECT_EQ(s.rewinds, 0);
        // An empty target list is an error for PNG, whereas the JPEG loader answers 0 to one.
        EXPECT_EQ(DecodeOne(png, &t, 0), 4u);
    }
    {  // not a PNG
        MemStream s{std::vector<BYTE>(64, 'x')};
        CPngLoader loader;
        loader.SetReadFunctions(MemStream::PngRead, MemStream::Rewind, 0, 0, &s);
        EXPECT_EQ(loader.ReadHeader(), 9u);
    }
    {  // interlaced: the header reads, the pixels are refused
        PngDesc desc;
        desc.interlaced = true;
        MemStream s{imagetest::MakePng(desc, std::vector<UINT>(4 * 3 * 4, 1))};
        CPngLoader loader;
        loader.SetReadFunctions(MemStream::PngRead, MemStream::Rewind, 0, 0, &s);
        EXPECT_EQ(loader.ReadHeader(), 0u);
        EXPECT_EQ(loader.GetInterlaceType(), 1u);
        // The interlace check works on a loader whose header has already been read, and applies to
        // both ways of getting pixels.
        EXPECT_EQ(loader.Decode(&t, 1, nullptr, nullptr), 8u);
        EXPECT_EQ(loader.ReadPixels([](const DecodedPixel*, void*) {}, nullptr), 8u);
    }
    {  // a reader that fails stops the decode at once
        MemStream s;
        // Three reads succeed and the fourth fails.
        s.failReadAfter = 3;
        EXPECT_EQ(DecodeOne(png, &t, 1, nullptr, nullptr, &s), 10u);
    }
    {  // no stream functions
        CPngLoader loader;
        EXPECT_EQ(loader.ReadHeader(), 16u);
        EXPECT_EQ(loader.SetReadFunctions(nullptr, MemStream::Rewind, 0, 0, nullptr), 4u);
    }
    {  // cancelled on the second poll: after the header, before any pixel
        int calls = 0;
        // Refilled so that the comparison after the cancel speaks for this decode alone.
        std::fill(buffer.begin(), buffer.end(), 0xEE);
        EXPECT_EQ(DecodeOne(png, &t, 1, CancelOnSecondCall, &calls), 20u);
        EXPECT_EQ(buffer, std::vector<BYTE>(buffer.size(), 0xEE));
    }
    {  // corrupt image data
        std::vector<BYTE> broken = png;
        // A PNG ends with a 12-byte IEND chunk, preceded by the 4-byte CRC of the chunk before it,
        // so the byte 20 from the end lies in that chunk's data and no longer matches its CRC.
        broken[broken.size() - 20] ^= 0xFF;
        EXPECT_NE(DecodeOne(broken, &t, 1), 0u);
    }
}

UINT CancelOnCall(void* arg) {
    auto* calls = static_cast<std::pair<int, int>*>(arg);  // (calls so far, the one that cancels)
    // The answer stays non-zero once the chosen call is reached, so a decoder that asked again
    // would be told to stop again; the call count then gives it away.
    return ++calls->first >= calls->second ? 1 : 0;
}

// A decode asks whether to go on once before the header, three times between the header and the
// rows, before each row and once after the last: cancelled at any of them it stops there, with
// the rows before it written and none after, and reports the cancel. Not cancelled, it reads the
// file to its end.
TEST(PngLoader, ACancelStopsTheDecodeAtTheNextRow) {
    PngDesc desc;  // 4 x 3, RGBA
    // Each row has one value in all four channels, 10, 50 and 90, and none of them equals the 0xEE
    // fill.
    std::vector<UINT> samples;
    for (UINT y = 0; y < desc.height; ++y)
        for (UINT i = 0; i < desc.width * 4; ++i) samples.push_back(10 + 40 * y);
    const std::vector<BYTE> png = imagetest::MakePng(desc, samples);
    const UINT rowBytes = desc.width * 4;
    constexpr int kRowsFrom = 5;  // the poll before the first row
    // For three rows this is 8: polls 1 to 4 come before the rows, 5 to 7 before each row, and 8
    // after the last.
    const int polls = kRowsFrom + static_cast<int>(desc.height);
    // The last round, 9, lies beyond the final poll, so that decode runs to completion.
    for (int cancelAt = 1; cancelAt <= polls + 1; ++cancelAt) {
        SCOPED_TRACE(testing::Message() << "cancelled at poll " << cancelAt);
        std::vector<BYTE> buffer(rowBytes * desc.height, 0xEE);
        DecodeTarget t = imagetest::A8R8G8B8(buffer.data(), static_cast<INT>(rowBytes));
        std::pair<int, int> calls{0, cancelAt};
        MemStream stream;
        // Made anew in each round, before the decode, so that it is in place when the cancel is
        // reported.
        ReportRecorder reports;
        const UINT result = DecodeOne(png, &t, 1, CancelOnCall, &calls, &stream);
        const bool cancelled = cancelAt <= polls;
        EXPECT_EQ(result, cancelled ? 20u : 0u);
        // A cancelled decode must not poll again, so the count stops at the call that cancelled
        // it.
        EXPECT_EQ(calls.first, std::min(cancelAt, polls));
        EXPECT_EQ(reports.Contains(kTextCancel), cancelled);
        // Even a cancel at poll 8, with all rows written, leaves the end of the file unread.
        EXPECT_EQ(stream.pos == png.size(), !cancelled) << stream.pos << " of " << png.size();
        // A cancel at poll 5 leaves 0 rows, at 6 one, at 8 three; the uncancelled round 9 would
        // give 4 and is clamped to 3.
        const UINT written =
            static_cast<UINT>(std::clamp(cancelAt - kRowsFrom, 0, polls - kRowsFrom));
        for (UINT y = 0; y < desc.height; ++y) {
            const BYTE expected = y < written ? static_cast<BYTE>(10 + 40 * y) : 0xEE;
            // The first and last byte of a row are enough, since the whole row has one value.
            EXPECT_EQ(buffer[y * rowBytes], expected) << "row " << y;
            EXPECT_EQ(buffer[y * rowBytes + rowBytes - 1], expected) << "row " << y;
        }
    }
}

// Gathers the writer's output in memory and can act as a disk with limited room.
struct Sink {
    std::vector<BYTE> bytes;
    size_t failAfter = SIZE_MAX;
    static UINT Write(const void* data, UINT length, UINT, void* context) {
        auto* s = static_cast<Sink*>(context);
        // A block that would pass the limit is refused whole, so bytes never holds part of one.
        if (s->bytes.size() + length > s->failAfter) return 1;
        auto* p = static_cast<const BYTE*>(data);
        s->bytes.insert(s->bytes.end(), p, p + length);
        return 0;
    }
    static UINT Flush(void*) { return 0; }
};

// The colour depends on the absolute position, the rectangle's corner plus the offset inside it,
// so a writer that loses the corner produces different pixels.
void Gradient(PixelRequest* r, void*) {
    const UINT x = r->left + r->x, y = r->top + r->y;
    r->pixel[0] = static_cast<BYTE>(x * 20);
    r->pixel[1] = static_cast<BYTE>(y * 30);
    r->pixel[2] = static_cast<BYTE>(x + y);
    r->pixel[3] = static_cast<BYTE>(255 - x);
}

TEST(PngWriter, OutputReadsBackEqual) {
    for (UINT colorType : {0u, 2u, 4u, 6u}) {
        Sink sink;
        CPngWriter writer;
        ASSERT_EQ(writer.SetWriteFunctions(Sink::Write, Sink::Flush, 0, 0, &sink), 0u);
        // 7 columns by 4 rows, away from the origin so that left and top take part.
        const RECT rc{2, 1, 9, 5};
        ASSERT_EQ(writer.Write(&rc, Gradient, nullptr, colorType), 0u);
        MemStream s{sink.bytes};
        CPngLoader loader;
        loader.SetReadFunctions(MemStream::PngRead, MemStream::Rewind, 0, 0, &s);
        std::vector<DecodedPixel> pixels;
        ASSERT_EQ(loader.ReadPixels(
                      [](const DecodedPixel* p, void* arg) {
                          static_cast<std::vector<DecodedPixel>*>(arg)->push_back(*p);
                      },
                      &pixels),
                  0u);
        EXPECT_EQ(loader.GetColorType(), colorType);
        ASSERT_EQ(pixels.size(), 7u * 4u);
        // The request is rebuilt from the pixel's place in the file. Pixel (0, 0) stands for (2,
        // 1), so Gradient gives 40, 30, 3 and 253.
        for (const DecodedPixel& p : pixels) {
            PixelRequest r{};
            r.left = 2, r.top = 1, r.x = p.x, r.y = p.y;
            Gradient(&r, nullptr);
            EXPECT_EQ(p.r, r.pixel[0]);
            // Gray with alpha uses two bytes of the request, so alpha comes from the second.
            if (colorType == 4) {
                EXPECT_EQ(p.a, r.pixel[1]);
            }
            // Bit 2 is set in the truecolour types 2 and 6, which store blue; the gray types have
            // just the first byte as colour.
            if (colorType & 2) {
                EXPECT_EQ(p.b, r.pixel[2]);
            }
            if (colorType == 6) {
                EXPECT_EQ(p.a, r.pixel[3]);
            }
        }
    }
}

TEST(PngWriter, Refusals) {
    Sink sink;
    CPngWriter writer;
    const RECT rc{0, 0, 4, 4};
    EXPECT_EQ(writer.Write(&rc, Gradient, nullptr, 6), 16u);
    writer.SetWriteFunctions(Sink::Write, Sink::Flush, 0, 0, &sink);
    EXPECT_EQ(writer.Write(&rc, Gradient, nullptr, 3), 8u);
    // A rectangle of zero width, 3 to 3, is refused like an inverted one.
    const RECT inverted{10, 10, 5, 20}, flat{3, 0, 3, 9};
    EXPECT_EQ(writer.Write(&inverted, Gradient, nullptr, 6), 17u);
    EXPECT_EQ(writer.Write(&flat, Gradient, nullptr, 6), 17u);
    EXPECT_EQ(writer.Write(nullptr, Gradient, nullptr, 6), 4u);
    // The refusals come before output starts, so the target is not left with half a file.
    EXPECT_TRUE(sink.bytes.empty());
    // A full disk stops the encode with a write error.
    sink.failAfter = 40;
    // The limit of 40 has room for the 33 bytes of PNG signature and IHDR chunk but not for a 64 x
    // 64 picture, so the write callback must fail along the way.
    const RECT big{0, 0, 64, 64};
    EXPECT_EQ(writer.Write(&big, Gradient, nullptr, 6), 11u);
}

}  // namespace
