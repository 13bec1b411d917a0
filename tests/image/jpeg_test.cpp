/*
 * Round-trips small pictures through JPEG and compares the colours that come back, and pins the
 * numeric result codes for streams, targets and writer arguments that are refused. The JPEGs come
 * from MakeJpeg, or from CJpegWriter collecting into Out, and reach CJpegLoader through a
 * MemStream. That stream is the callback context, so it must outlive the loader's calls. Decode is
 * the shared path to A8R8G8B8 pixels, with a new stream and loader each time. JPEG is lossy, so
 * source colours are compared with a tolerance, while two decodes of one file must agree exactly.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "image/jpeg_codec.h"
#include "image_test_support.h"
#include "platform/kernel/debug_output.h"

namespace {

using imagetest::JpegDesc;
using imagetest::MemStream;

// Flat colour blocks survive JPEG almost exactly.
std::vector<BYTE> Blocks(const JpegDesc& desc) {
    std::vector<BYTE> v;
    for (UINT y = 0; y < desc.height; ++y)
        for (UINT x = 0; x < desc.width; ++x)
            for (int c = 0; c < desc.components; ++c)
                v.push_back(static_cast<BYTE>(x < desc.width / 2 ? 40 + 60 * c : 200 - 50 * c));
    return v;
}

struct Decoded {
    UINT result;
    std::vector<BYTE> pixels;  // A8R8G8B8
};

Decoded Decode(const std::vector<BYTE>& jpeg, UINT w, UINT h) {
    MemStream s{jpeg};
    CJpegLoader loader;
    loader.SetReadFunctions(MemStream::JpegRead, MemStream::Rewind, 0, 0, &s);
    Decoded d;
    // The buffer is sized and zeroed whatever the outcome, so callers have to check result before
    // the pixels mean anything.
    d.pixels.assign(static_cast<size_t>(w) * h * 4, 0);
    DecodeTarget t = imagetest::A8R8G8B8(d.pixels.data(), static_cast<INT>(w * 4));
    d.result = loader.Decode(&t, 1, nullptr, nullptr);
    return d;
}

TEST(JpegLoader, BaselineProgressiveAndGray) {
    struct Case {
        const char* what;
        int components;
        bool progressive;
        // The loader reports 2 for a three-component file and 1 for gray; the CMYK test below
        // expects 4.
        UINT colorSpace;
    } cases[] = {{"baseline", 3, false, 2}, {"progressive", 3, true, 2}, {"gray", 1, false, 1}};
    for (const Case& c : cases) {
        JpegDesc desc;
        desc.components = c.components;
        desc.progressive = c.progressive;
        const std::vector<BYTE> samples = Blocks(desc);
        const std::vector<BYTE> jpeg = imagetest::MakeJpeg(desc, samples);
        MemStream s{jpeg};
        CJpegLoader loader;
        loader.SetReadFunctions(MemStream::JpegRead, MemStream::Rewind, 0, 0, &s);
        ASSERT_EQ(loader.ReadHeader(), 0u) << c.what;
        EXPECT_EQ(loader.GetWidth(), desc.width);
        EXPECT_EQ(loader.GetHeight(), desc.height);
        EXPECT_EQ(loader.IsProgressive(), c.progressive ? 1 : 0) << c.what;
        EXPECT_EQ(loader.GetColorSpace(), c.colorSpace) << c.what;
        // Decode opens its own stream from the first byte, so it does not depend on how far
        // ReadHeader moved s.
        const Decoded d = Decode(jpeg, desc.width, desc.height);
        ASSERT_EQ(d.result, 0u) << c.what;
        for (UINT i = 0; i < desc.width * desc.height; ++i) {
            const int x = static_cast<int>(i % desc.width);
            // With a width of 16 the colours change at x = 8, so columns 5 to 11 are skipped and 0
            // to 4 and 12 to 15 are compared.
            if (std::abs(x - static_cast<int>(desc.width / 2)) < 4) continue;  // the blurred edge
            const BYTE* s8 = &samples[i * c.components];
            const UINT px = ReadLE32(&d.pixels[i * 4]);
            // Read as a little-endian number, A8R8G8B8 has red in bits 16 to 23 and blue in the
            // lowest byte.
            const int r = static_cast<int>((px >> 16) & 0xFF), b = static_cast<int>(px & 0xFF);
            EXPECT_EQ(px >> 24, 0xFFu);
            EXPECT_NEAR(r, s8[0], 6) << c.what << " pixel " << i;
            // A gray file has one sample per pixel, so blue is held against the same sample as
            // red.
            EXPECT_NEAR(b, s8[c.components == 3 ? 2 : 0], 6) << c.what << " pixel " << i;
        }
    }
}

TEST(JpegLoader, CmykIsReadButNotDecoded) {
    JpegDesc desc;
    desc.components = 4;
    const std::vector<BYTE> jpeg = imagetest::MakeJpeg(desc, Blocks(desc));
    MemStream s{jpeg};
    CJpegLoader loader;
    loader.SetReadFunctions(MemStream::JpegRead, MemStream::Rewind, 0, 0, &s);
    ASSERT_EQ(loader.ReadHeader(), 0u);
    EXPECT_EQ(loader.GetColorSpace(), 4u);
    // The header of a CMYK file reads normally; the refusal comes with the pixels, and the two
    // ways to get them answer with different codes, 31 and 35.
    EXPECT_EQ(Decode(jpeg, desc.width, desc.height).result, 31u);
    EXPECT_EQ(loader.ReadPixels([](const DecodedPixel*, void*) {}, nullptr), 35u);
}

TEST(JpegLoader, EmptyAndTruncatedStreams) {
    EXPECT_EQ(Decode({}, 1, 1).result, 33u);
    {
        MemStream s;
        CJpegLoader loader;
        loader.SetReadFunctions(MemStream::JpegRead, MemStream::Rewind, 0, 0, &s);
        EXPECT_EQ(loader.ReadHeader(), 33u);
    }
    JpegDesc desc;
    desc.width = 128, desc.height = 128;
    std::vector<BYTE> noise(desc.width * desc.height * 3);
    UINT seed = 1;
    // A fixed seed gives the same noise on each run, and noise compresses badly, which leaves
    // plenty of image data behind the headers for the cut below. The shift takes bits 16 to 23
    // because the low bits of such a generator repeat quickly.
    for (BYTE& b : noise) b = static_cast<BYTE>((seed = seed * 1103515245u + 12345u) >> 16);
    std::vector<BYTE> jpeg = imagetest::MakeJpeg(desc, noise);
    jpeg.resize(jpeg.size() * 2 / 3);
    // Earlier tests may have left libjpeg text in the trace, which would satisfy the search below
    // without this decode having logged a thing.
    platform::TraceClear();
    // A file cut to two thirds still decodes with result 0, so a caller can't tell from the code
    // that the picture is incomplete; the trace line is the sign checked here.
    EXPECT_EQ(Decode(jpeg, desc.width, desc.height).result, 0u);
    EXPECT_NE(platform::TraceText().find("libjpeg : "), std::string::npos);
}

TEST(JpegLoader, TargetsItCannotServe) {
    JpegDesc desc;
    const std::vector<BYTE> jpeg = imagetest::MakeJpeg(desc, Blocks(desc));
    MemStream s{jpeg};
    CJpegLoader loader;
    loader.SetReadFunctions(MemStream::JpegRead, MemStream::Rewind, 0, 0, &s);
    // One pixel of room for a 16 x 8 picture: the calls in this test must end before a row is
    // written.
    BYTE px[4];
    DecodeTarget t = imagetest::A8R8G8B8(px, 4);
    t.format = TARGET_PALETTE;
    EXPECT_EQ(loader.Decode(&t, 1, nullptr, nullptr), 5u);
    // The palette target is turned down before the stream is rewound.
    EXPECT_EQ(s.rewinds, 0);
    EXPECT_EQ(loader.Decode(nullptr, 1, nullptr, nullptr), 4u);
    EXPECT_EQ(loader.Decode(nullptr, 0, nullptr, nullptr), 0u);
    // The cancel callback would stop the decode with 20, so getting 5 shows that the target format
    // is judged first.
    EXPECT_EQ(loader.Decode(
                  &t, 1, [](void*) -> UINT { return 1; }, nullptr),
              5u);
    t.format = TARGET_MASKED;
    // With no targets there is no format to refuse, and the cancel callback is still asked.
    EXPECT_EQ(loader.Decode(
                  &t, 0, [](void*) -> UINT { return 1; }, nullptr),
              20u);
}

// Collects what the writer emits; failFlush makes the closing flush report an error although the
// writes went through.
struct Out {
    std::vector<BYTE> bytes;
    bool failFlush = false;
    static UINT Write(const void* d, UINT n, UINT, void* c) {
        auto* o = static_cast<Out*>(c);
        o->bytes.insert(o->bytes.end(), static_cast<const BYTE*>(d),
                        static_cast<const BYTE*>(d) + n);
        return 0;
    }
    static UINT Flush(void* c) { return static_cast<Out*>(c)->failFlush ? 1 : 0; }
};

// One flat colour for the whole picture, so compression hardly changes it and a tolerance of 3 is
// enough.
void Teal(PixelRequest* r, void*) {
    r->pixel[0] = 10, r->pixel[1] = 150, r->pixel[2] = 140;
}

TEST(JpegWriter, WritesBaselineAndRefuses) {
    Out out;
    CJpegWriter writer;
    const RECT rc{0, 0, 24, 10};
    EXPECT_EQ(writer.Write(&rc, Teal, nullptr, 2, 100), 16u);
    // A null write callback is refused, so the writer still needs the valid call that follows.
    EXPECT_EQ(writer.SetWriteFunctions(nullptr, Out::Flush, &out, 0, 0, 0), 4u);
    ASSERT_EQ(writer.SetWriteFunctions(Out::Write, Out::Flush, &out, 0, 0, 0), 0u);
    EXPECT_EQ(writer.Write(&rc, Teal, nullptr, 3, 90), 8u);
    const RECT inverted{10, 10, 5, 20};
    EXPECT_EQ(writer.Write(&inverted, Teal, nullptr, 2, 90), 17u);
    ASSERT_EQ(writer.Write(&rc, Teal, nullptr, 2, 100), 0u);
    MemStream s{out.bytes};
    CJpegLoader loader;
    loader.SetReadFunctions(MemStream::JpegRead, MemStream::Rewind, 0, 0, &s);
    ASSERT_EQ(loader.ReadHeader(), 0u);
    EXPECT_EQ(loader.IsProgressive(), 0);
    const Decoded d = Decode(out.bytes, 24, 10);
    ASSERT_EQ(d.result, 0u);
    // In memory the bytes of a pixel run blue, green, red, alpha, hence index 1.
    EXPECT_NEAR(static_cast<int>(d.pixels[1]), 150, 3);  // green byte of pixel 0
    out.bytes.clear();
    out.failFlush = true;
    // The writes succeed here, so 33 comes from the flush alone.
    EXPECT_EQ(writer.Write(&rc, Teal, nullptr, 2, 90), 33u);
}

}  // namespace

namespace {

// A8R8G8B8 rows are written by the library itself; other layouts go through the converters.
// Both give the same colours.
TEST(JpegLoader, DirectRowsEqualConvertedRows) {
    JpegDesc desc;
    desc.width = 48, desc.height = 16;
    std::vector<BYTE> samples(desc.width * desc.height * 3);
    // Values that change from sample to sample make a swapped channel or shifted row show up. Both
    // decodes read the same JPEG, so its losses are the same on each side.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<BYTE>(i * 37 % 251);
    const std::vector<BYTE> jpeg = imagetest::MakeJpeg(desc, samples);
    const Decoded direct = Decode(jpeg, desc.width, desc.height);
    ASSERT_EQ(direct.result, 0u);
    MemStream s{jpeg};
    CJpegLoader loader;
    loader.SetReadFunctions(MemStream::JpegRead, MemStream::Rewind, 0, 0, &s);
    std::vector<BYTE> x8(direct.pixels.size(), 0x5A);
    // The alpha mask of 0 is the one difference from the A8R8G8B8 target, and it sends the rows
    // through the converters.
    DecodeTarget t = imagetest::MaskedTarget(x8.data(), static_cast<INT>(desc.width * 4), 4,
                                             0xFF0000, 0xFF00, 0xFF, 0);
    ASSERT_EQ(loader.Decode(&t, 1, nullptr, nullptr), 0u);
    for (size_t i = 0; i < x8.size(); i += 4) {
        EXPECT_EQ(ReadLE32(&x8[i]) & 0xFFFFFF, ReadLE32(&direct.pixels[i]) & 0xFFFFFF) << i / 4;
        EXPECT_EQ(x8[i + 3], 0x5A) << "X8R8G8B8 keeps its top byte";
    }
}

}  // namespace
