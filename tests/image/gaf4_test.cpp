/*
 * Builds 4ag sets in memory with the kqtools writer, stores them in a test folder and reads them
 * back through CGaf004Loader and the by-handle queries. The fixture derives the file key from the
 * set's name, opens the file and then sets the content key; image queries and decoding need both
 * steps. Other tests damage one field at a time and expect a particular result code, or compare
 * keys with stored values so that the writer and the reader cannot drift together unnoticed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "core/crc.h"
#include "formats/gaf4_writer.h"
#include "image/gaf4_format.h"
#include "image/gaf4_loader.h"
#include "image/gaf4_query.h"
#include "image/gaf4_utility.h"
#include "image_test_support.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/path_map.h"
#include "support/test_folder.h"

namespace {

using kqtools::Gaf4Chunk;
using kqtools::Gaf4File;
using kqtools::Gaf4Image;
using kqtools::RgbaImage;

// Bytes go out in R, G, B, A order, with red following x, green following y and blue holding the
// seed. With seed 3 and alpha 0x80, pixel (2, 1) is 35, 32, 3, 0x80. Red wraps at 256: with seed
// 90, x = 11 gives 266, stored as 10.
RgbaImage Picture(UINT w, UINT h, BYTE alpha, UINT seed) {
    RgbaImage img{w, h, {}};
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x)
            for (BYTE b : {BYTE(x * 16 + seed), BYTE(y * 32), BYTE(seed), alpha})
                img.rgba.push_back(b);
    return img;
}

// The type is the PNG colour type: 6 is RGBA and 0 is greyscale, which the extra alpha pictures
// use.
std::vector<BYTE> Png(const RgbaImage& img, UINT type = 6) {
    return kqtools::EncodePng(img, type);
}

std::vector<BYTE> Moz(const std::vector<MosaicShape>& shapes, kqtools::Moz0Options o = {}) {
    return kqtools::BuildMoz0(shapes, o);
}

// A set written to a folder and opened by path, with its content key set.
class Gaf4Fixture : public ::testing::Test {
protected:
    // The name goes into the build as well as the path, because the set is scrambled with a key
    // made from it. Open gets the same key from the full path, since only the file name part
    // counts.
    std::string Write(const std::string& name, const Gaf4File& file) {
        const std::string path = folder_ / name;
        TestFolder::WriteFile(path, kqtools::BuildGaf4(name, file));
        return path;
    }
    // Opens the set at a Linux path through the program's form of it.
    UINT Open(const std::string& path, const std::string& keyName = "") {
        BYTE key[kGaf4KeyBufferSize];
        // A different keyName makes a key that does not fit the file, which is how the tests
        // provoke a refused open.
        const UINT length = Make4agKeyFromPath((keyName.empty() ? path : keyName).c_str(), key);
        const UINT r = loader_.OpenFile(platform::ToProgramPath(path).c_str(), key, length);
        // The content key is set only on a set that opened; after a refusal the caller just gets
        // the code.
        if (r == 0) {
            EXPECT_EQ(SetGaf4ContentKey(&loader_), S_OK);
        }
        return r;
    }
    // The caller must fill in the size field before the call, as the loader checks such sizes. The
    // result code is optional, for callers that only want the fields.
    Gaf4ImageInfo Info(UINT image, UINT* result = nullptr) {
        Gaf4ImageInfo info{};
        info.size = sizeof info;
        const UINT r = loader_.GetImageInfo(image, &info);
        if (result != nullptr) *result = r;
        return info;
    }
    // Decodes image into an A8R8G8B8 buffer of w × h.
    UINT DecodeArgb(UINT image, UINT w, UINT h, std::vector<BYTE>* out, UINT flags = 0) {
        // Zeroed first, so a test can tell from the buffer whether a refused decode wrote a pixel.
        out->assign(static_cast<size_t>(w) * h * 4, 0);
        Gaf4PlaneDesc plane{};
        plane.size = kGaf4PlaneDescSize;
        plane.kind = kGaf4PlaneMasked;
        plane.flags = flags;
        plane.pitch = static_cast<INT>(w * 4);
        // These masks apply to a little-endian 32-bit pixel, so in memory the bytes run B, G, R,
        // A: px[2] is red and px[3] is alpha.
        plane.channelR = 0xFF0000, plane.channelG = 0xFF00, plane.channelB = 0xFF,
        plane.channelA = 0xFF000000;
        plane.bytesPerPixel = 4;
        plane.bits = out->data();
        return loader_.Decode(image, &plane, 1, nullptr, nullptr);
    }

    TestFolder folder_;
    // Declared after folder_ and so destroyed before it.
    CGaf004Loader loader_;
};

TEST_F(Gaf4Fixture, ImagesReadBackPictureForPicture) {
    const RgbaImage first = Picture(8, 6, 0x80, 3), second = Picture(16, 8, 255, 90);
    RgbaImage alphaPic = Picture(8, 6, 255, 0);
    // Red becomes the pixel index, 0 to 47 for the 8 x 6 picture. The greyscale copy carries it as
    // alpha, so a pixel out of place shows up as a wrong alpha value.
    for (size_t i = 0; i < alphaPic.rgba.size(); i += 4)
        alphaPic.rgba[i] = static_cast<BYTE>(i / 4);
    Gaf4File file;
    Gaf4Image a;
    a.chunks = {kqtools::TextChunk("FTAG", "src\\first.png"),
                kqtools::PictChunk(Png(first), kGaf4CodecPng, POINT{-12, 34}),
                kqtools::ExalChunk(Png(alphaPic, 0), kGaf4CodecPng),
                kqtools::TextChunk("CMNT", "a comment"),
                kqtools::MosaicChunk(Moz({{kMosaicCircle, 4, 3, 2, 2, 0.f}})),
                kqtools::TextChunk("FTAG", "alpha.png")};
    Gaf4Image b;
    b.chunks = {kqtools::PictChunk(kqtools::EncodeJpeg(second, 2, 100), kGaf4CodecJpeg)};
    Gaf4Image c;  // a second PICT and a fourth FTAG are skipped
    c.chunks = {kqtools::TextChunk("FTAG", "one\\Third.png"),
                kqtools::TextChunk("FTAG", "two"),
                kqtools::TextChunk("FTAG", "three"),
                kqtools::TextChunk("FTAG", "four"),
                kqtools::PictChunk(Png(second), kGaf4CodecPng),
                kqtools::PictChunk(Png(first), kGaf4CodecPng)};
    file.images = {a, b, c};
    const std::string path = Write("Set.4ag", file);
    ASSERT_EQ(Open(path), 0u);
    EXPECT_EQ(loader_.GetImageCount(), 3u);

    UINT r;
    const Gaf4ImageInfo ia = Info(0, &r);
    ASSERT_EQ(r, 0u);
    EXPECT_EQ(ia.pict.width, 8u);
    EXPECT_EQ(ia.pict.height, 6u);
    EXPECT_EQ(ia.pict.format & kGaf4FormatAlphaBit, kGaf4FormatAlphaBit);
    // The colour type of the stored PNG: 6 for the RGBA picture, and 0 below for the greyscale
    // one.
    EXPECT_EQ(ia.pict.colorValue, 6u);
    EXPECT_EQ(ia.exal.colorValue, 0u);
    // The ordinals count the PICT, EXAL and mosaic chunks among themselves; the FTAG and CMNT
    // chunks between them take no number, so the mosaic data comes out as 2 and not 4.
    EXPECT_EQ(ia.chunks.pictOrdinal, 0u);
    EXPECT_EQ(ia.chunks.exalOrdinal, 1u);
    EXPECT_EQ(ia.chunks.mozOrdinal, 2u);
    EXPECT_EQ(ia.chunks.tagCount, 2u);

    std::vector<BYTE> px;
    ASSERT_EQ(DecodeArgb(0, 8, 6, &px), 0u);
    for (UINT i = 0; i < 48; ++i) {
        const UINT v = ReadLE32(&px[4 * i]);
        EXPECT_EQ(v >> 24, i) << "alpha comes from the extra picture";
        EXPECT_EQ((v >> 16) & 0xFF, first.rgba[4 * i]);
        EXPECT_EQ(v & 0xFF, first.rgba[4 * i + 2]);
    }
    // Same image, but the plane flag turns the extra picture off, so the 0x80 given to Picture
    // comes back instead of index 0.
    ASSERT_EQ(DecodeArgb(0, 8, 6, &px, kGaf4PlaneNoExtraAlpha), 0u);
    EXPECT_EQ(px[3], 0x80) << "a plane that takes no extra alpha keeps the picture's";

    char text[64] = {};
    ASSERT_EQ(loader_.ReadComment(0, text, sizeof text), 0u);
    EXPECT_STREQ(text, "a comment");
    std::memset(text, 0, sizeof text);
    // A chunk's ordinal is also the index of its tag, so the picture's ordinal 0 reads the first
    // FTAG.
    ASSERT_EQ(loader_.ReadTag(0, ia.chunks.pictOrdinal, text, sizeof text), 0u);
    EXPECT_STREQ(text, "src\\first.png");
    // Image 0 has two tags, 0 and 1, so index 2 is out of range.
    EXPECT_EQ(loader_.ReadTag(0, 2, text, sizeof text), 24u);
    // The tag "alpha.png" has 9 characters, and a buffer of 9 leaves room for only 7.
    EXPECT_EQ(loader_.ReadTag(0, 1, text, 9), 12u) << "S - 2 bytes leave no room";

    const Gaf4ImageInfo ib = Info(1, &r);
    ASSERT_EQ(r, 0u);
    EXPECT_EQ(ib.pict.width, 16u);
    EXPECT_EQ(Gaf4Codec(ib.chunks.pictFormat), kGaf4CodecJpeg);
    ASSERT_EQ(DecodeArgb(1, 16, 8, &px), 0u);
    // JPEG is lossy, so red only has to come near the source value of 90.
    EXPECT_NEAR(px[2], second.rgba[0], 10);

    const Gaf4ImageInfo ic = Info(2, &r);
    ASSERT_EQ(r, 0u);
    EXPECT_EQ(ic.pict.width, 16u) << "only the first PICT counts";
    EXPECT_EQ(ic.chunks.tagCount, 3u);

    CEsMosaicArea mosaic;
    mosaic.Create(4, 8, 6);
    ASSERT_EQ(ReadImageMosaic(&loader_, 0, &mosaic), S_OK);
    ASSERT_EQ(mosaic.GetCount(), 1u);
    EXPECT_EQ(mosaic.First()->shape.a, 4);
    // The same list is read into again on purpose: it still holds the circle from image 0, and an
    // image without mosaic data must succeed and remove it.
    ASSERT_EQ(ReadImageMosaic(&loader_, 1, &mosaic), S_OK);
    EXPECT_EQ(mosaic.GetCount(), 0u) << "no mosaic data clears the list";

    // The by-handle queries.
    loader_.Close();
    HANDLE h = CreateFileA(platform::ToProgramPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Each query reads the set from the handle's position.
    auto rewind = [h] { SetFilePointer(h, 0, nullptr, FILE_BEGIN); };
    POINT origin{};
    EXPECT_EQ(Get4agImageOrigin(&origin, h, path.c_str(), 0, nullptr, 0), S_OK);
    EXPECT_EQ(origin.x, -12);
    EXPECT_EQ(origin.y, 34);
    rewind();
    // Image 1's picture chunk was built without a POINT, so there is no origin to return.
    EXPECT_EQ(Get4agImageOrigin(&origin, h, path.c_str(), 1, nullptr, 0), E_BAD_RECORD);
    rewind();
    // A value that no image has, so the expected 2 must have been written by the call.
    UINT found = 99;
    // With false, the search ignores case and the folder part: "THIRD.PNG" matches the stored
    // "one\Third.png" of image 2. The call below passes true and gives the tag together with its
    // folder.
    EXPECT_EQ(Find4agImageByTag(&found, h, path.c_str(), "THIRD.PNG", false, nullptr, 0), S_OK);
    EXPECT_EQ(found, 2u);
    rewind();
    EXPECT_EQ(Find4agImageByTag(&found, h, path.c_str(), "src\\first.png", true, nullptr, 0), S_OK);
    EXPECT_EQ(found, 0u);
    rewind();
    EXPECT_EQ(Find4agImageByTag(&found, h, path.c_str(), "none", false, nullptr, 0), E_NOT_FOUND);
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    SIZE size{};
    EXPECT_EQ(Get4agImageSize(h, path.c_str(), 1, &size), S_OK);
    EXPECT_EQ(size.cx, 16);
    EXPECT_EQ(size.cy, 8);
    // Moving by 0 from the current position changes nothing and returns where the handle stands.
    // This query puts the position back itself, so no rewind is needed after it.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 0u) << "the position is restored";
    CloseHandle(h);
}

// Separates three kinds of nothing: a set without images, an image without chunks, and a chunk
// that is not there. An image without chunks still answers the info query with 0, with a width of
// 0 and no ordinals, and only reading its comment or decoding it gives 34.
TEST_F(Gaf4Fixture, EmptySetsAndImagesAndArchiveMembers) {
    ASSERT_EQ(Open(Write("none.4ag", Gaf4File{})), 0u);
    EXPECT_EQ(loader_.GetImageCount(), 0u);
    UINT r;
    Info(0, &r);
    EXPECT_EQ(r, 34u);

    Gaf4File file;
    file.images.resize(2);  // image 0 has no chunks at all
    file.images[1].chunks = {kqtools::PictChunk(Png(Picture(3, 2, 255, 1)), kGaf4CodecPng)};
    const std::vector<BYTE> set = kqtools::BuildGaf4("member.4ag", file);
    ASSERT_EQ(Open(Write("member.4ag", file)), 0u);
    const Gaf4ImageInfo empty = Info(0, &r);
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(empty.pict.width, 0u);
    EXPECT_EQ(empty.chunks.pictOrdinal, kGaf4NoOrdinal);
    char text[8];
    EXPECT_EQ(loader_.ReadComment(0, text, sizeof text), 34u);
    std::vector<BYTE> loose, member;
    EXPECT_EQ(DecodeArgb(0, 1, 1, &loose), 34u) << "nothing to decode without a picture";
    ASSERT_EQ(DecodeArgb(1, 3, 2, &loose), 0u);

    // The same set inside a larger file (B > 0).
    std::vector<BYTE> container(777 + set.size() + 50, 0xA5);
    // The bytes before and after the set differ from each other and from the set, so a read that
    // takes offsets from the start of the container lands on filler and fails.
    std::fill(container.begin(), container.begin() + 777, 0x5A);
    std::copy(set.begin(), set.end(), container.begin() + 777);
    const std::string big = folder_ / "archive.bin";
    TestFolder::WriteFile(big, container);
    HANDLE h = CreateFileA(platform::ToProgramPath(big).c_str(), GENERIC_READ, FILE_SHARE_READ,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // OpenHandle takes the handle's current position as the start of the set, so the handle must
    // stand at 777 before the call.
    SetFilePointer(h, 777, nullptr, FILE_BEGIN);
    BYTE key[kGaf4KeyBufferSize];
    // The key comes from the member's own name, under which the set was built, and not from the
    // name of the container.
    ASSERT_EQ(loader_.OpenHandle(h, key, Make4agKeyFromPath("member.4ag", key)), 0u);
    ASSERT_EQ(SetGaf4ContentKey(&loader_), S_OK);
    ASSERT_EQ(DecodeArgb(1, 3, 2, &member), 0u);
    EXPECT_EQ(member, loose);
    loader_.Close();
    // Asking a closed handle for its position would fail, so an answer shows that the handle is
    // still open.
    EXPECT_NE(SetFilePointer(h, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER)
        << "Close leaves a caller's handle open";
    CloseHandle(h);
}

TEST_F(Gaf4Fixture, DamagedFilesAreRefusedWithTheirCode) {
    const std::vector<BYTE> png = Png(Picture(4, 4, 255, 5));
    // Makes a new, sound set for each case, so the damage of one row cannot reach the next. Chunk
    // 0 is the picture and chunk 1 the comment, and the damage functions rely on that order.
    auto good = [&] {
        Gaf4File f;
        Gaf4Image img;
        img.chunks = {kqtools::PictChunk(png, kGaf4CodecPng), kqtools::TextChunk("CMNT", "ok")};
        f.images = {img};
        return f;
    };
    // The first call that has to fail. A kInfo case must still open with 0, and a kDecode case is
    // judged by the decode alone.
    enum Step { kOpen, kInfo, kDecode };
    struct Case {
        const char* what;
        std::function<void(Gaf4File&)> damage;
        Step step;
        UINT code;
        // When given, the file is opened with the key of this name instead of its own.
        std::string keyName = "";
        // Bytes cut off the end of the finished file. Cutting 40 leaves it able to open, but the
        // image query then runs past the end and gives 10.
        size_t truncate = 0;
    } cases[] = {
        {"magic", [](Gaf4File& f) { f.badMagic = true; }, kOpen, 7},
        {"version", [](Gaf4File& f) { f.version = 0x0301; }, kOpen, 26},
        {"header CRC", [](Gaf4File& f) { f.badHeaderCrc = true; }, kOpen, 7},
        {"read under another name", [](Gaf4File&) {}, kOpen, 7, "other.4ag"},
        {"index past the end of the file", [](Gaf4File& f) { f.countOverride = 0x40000000; }, kOpen,
         10},
        {"DSET tag", [](Gaf4File& f) { f.images[0].badDsetTag = true; }, kInfo, 9},
        {"DSET CRC", [](Gaf4File& f) { f.images[0].badDsetCrc = true; }, kInfo, 9},
        {"chunk count", [](Gaf4File& f) { f.images[0].chunkCountOverride = 0x80000001u; }, kInfo,
         9},
        {"chunk CRC", [](Gaf4File& f) { f.images[0].chunks[0].badHeaderCrc = true; }, kInfo, 9},
        {"chunk size", [](Gaf4File& f) { f.images[0].chunks[1].sizeOverride = 0x80000001u; }, kInfo,
         7},
        {"body past the end", [](Gaf4File& f) { f.images[0].chunks[1].sizeOverride = 0x10000; },
         kInfo, 10},
        {"format word", [](Gaf4File& f) { f.images[0].chunks[0].formatWord = 1; }, kInfo, 9},
        {"format CRC", [](Gaf4File& f) { f.images[0].chunks[0].badFormatCrc = true; }, kInfo, 9},
        {"codec", [](Gaf4File& f) { f.images[0].chunks[0].formatWord = 5u << 16; }, kInfo, 31},
        {"short PICT", [](Gaf4File& f) { f.images[0].chunks[0].sizeOverride = 5; }, kInfo, 9},
        {"comment of 1 byte",
         [](Gaf4File& f) {
             f.images[0].chunks[1] = kqtools::TextChunk("CMNT", ""),
             f.images[0].chunks[1].sizeOverride = 1;
         },
         kInfo, 9},
        {"short file", [](Gaf4File&) {}, kInfo, 10, "", 40},
        {"picture of 20000 pixels",
         [&](Gaf4File& f) {
             // One row at 1 bit per pixel keeps the file small, so the width alone causes the
             // refusal.
             imagetest::PngDesc wide;
             wide.width = 20000, wide.height = 1, wide.colorType = 0, wide.bitDepth = 1;
             f.images[0].chunks[0] =
                 kqtools::PictChunk(imagetest::MakePng(wide, std::vector<UINT>(20000, 1)), 0);
         },
         kInfo, 8},
        {"alpha larger than the picture",
         [](Gaf4File& f) {
             // The extra picture is 5 x 4 over a 4 x 4 picture, one column too wide.
             f.images[0].chunks.push_back(kqtools::ExalChunk(Png(Picture(5, 4, 255, 0), 0), 0));
         },
         kDecode, 9},
    };
    for (const Case& c : cases) {
        Gaf4File file = good();
        c.damage(file);
        std::vector<BYTE> bytes = kqtools::BuildGaf4("d.4ag", file);
        if (c.truncate != 0) bytes.resize(bytes.size() - c.truncate);
        const std::string path = folder_ / "d.4ag";
        TestFolder::WriteFile(path, bytes);
        // The loader is not closed between cases, so many of these opens run while the set of the
        // case before is still open.
        const UINT opened = Open(path, c.keyName);
        if (c.step == kOpen) {
            EXPECT_EQ(opened, c.code) << c.what;
            EXPECT_EQ(loader_.GetImageCount(), 0u) << c.what;
            continue;
        }
        ASSERT_EQ(opened, 0u) << c.what;
        UINT r;
        Info(0, &r);
        if (c.step == kInfo) {
            EXPECT_EQ(r, c.code) << c.what;
            continue;
        }
        std::vector<BYTE> px;
        EXPECT_EQ(DecodeArgb(0, 4, 4, &px), c.code) << c.what;
        // DecodeArgb cleared the buffer, so zeros throughout mean that the sizes were compared
        // before anything was written.
        EXPECT_EQ(px, std::vector<BYTE>(px.size(), 0)) << c.what << ": refused before any pixel";
    }
}

TEST_F(Gaf4Fixture, LoaderArgumentsAndState) {
    Gaf4FileInfo info{};
    info.size = sizeof info;
    EXPECT_EQ(loader_.GetFileInfo(&info), 0u);
    EXPECT_EQ(info.imageCount, 0u);
    // A size that does not fit the structure is refused with 22, the same code that a wrong plane
    // size gets below.
    info.size = 81;
    EXPECT_EQ(loader_.GetFileInfo(&info), 22u);
    EXPECT_EQ(loader_.SetKey(nullptr, 4), 4u);
    EXPECT_EQ(loader_.OpenFile(folder_.Program("missing.4ag").c_str(), "k", 1), 41u);
    EXPECT_EQ(loader_.OpenHandle(INVALID_HANDLE_VALUE, "k", 1), 5u);

    Gaf4File file;
    file.images.resize(1);
    file.images[0].chunks = {kqtools::PictChunk(Png(Picture(2, 2, 255, 1)), kGaf4CodecPng)};
    Write("args.4ag", file);
    const std::string path = folder_.Program("args.4ag");
    // Without a key the open is refused with 28, the code that a missing content key gives further
    // down.
    EXPECT_EQ(loader_.OpenFile(path.c_str(), nullptr, 0), 28u);
    BYTE key[kGaf4KeyBufferSize];
    ASSERT_EQ(loader_.OpenFile(path.c_str(), key, Make4agKeyFromPath(path.c_str(), key)), 0u);
    // Drops the key but leaves the set open: setting the content key again is enough to go on,
    // without another open.
    loader_.ReleaseKey();
    UINT r;
    Info(0, &r);
    EXPECT_EQ(r, 28u) << "no content key";
    ASSERT_EQ(SetGaf4ContentKey(&loader_), S_OK);
    EXPECT_EQ(Info(1, &r).size, sizeof(Gaf4ImageInfo));
    // The set has image 0 only, so index 1 gives 34.
    EXPECT_EQ(r, 34u);
    char text[4];
    EXPECT_EQ(loader_.ReadComment(1, text, 4), 24u);
    std::vector<BYTE> px(16);
    Gaf4PlaneDesc plane{};
    plane.size = 48;
    EXPECT_EQ(loader_.Decode(0, &plane, 1, nullptr, nullptr), 22u);
    plane.size = kGaf4PlaneDescSize;
    plane.kind = 3;
    EXPECT_EQ(loader_.Decode(0, &plane, 1, nullptr, nullptr), 4u);
    plane.kind = kGaf4PlaneMasked, plane.bits = px.data(), plane.pitch = 8, plane.bytesPerPixel = 4,
    plane.channelR = 0xFF;
    // A callback that returns non-zero cancels the decode with 20. It is asked before the first
    // pixel is written, so the buffer stays zero, and the same plane decodes normally on the next
    // call.
    EXPECT_EQ(loader_.Decode(
                  0, &plane, 1, [](void*) -> UINT { return 1; }, nullptr),
              20u);
    EXPECT_EQ(px, std::vector<BYTE>(16, 0));
    EXPECT_EQ(loader_.Decode(0, &plane, 1, nullptr, nullptr), 0u);
    // The red mask is 0xFF, so red is the first byte of a pixel; pixel (0, 0) of a picture with
    // seed 1 has red 1.
    EXPECT_NE(px[0], 0);

    // DecodeDirect with its own pixel writers: luma plane, one progress call per row.
    std::vector<BYTE> luma(4, 0);
    Gaf4PlaneDesc lp{};
    // One byte per pixel, so a pitch of 2 holds a row of the 2 x 2 picture and four bytes hold all
    // of it.
    lp.size = kGaf4PlaneDescSize, lp.kind = 5, lp.pitch = 2, lp.bits = luma.data();
    UINT rows = 0;
    // The callback gets its counter through the last argument and returns 0 to go on; two rows
    // make two calls.
    ASSERT_EQ(loader_.DecodeDirect(
                  0, &lp, 1,
                  [](UINT, UINT, void* arg) -> UINT {
                      ++*static_cast<UINT*>(arg);
                      return 0;
                  },
                  &rows),
              0u);
    EXPECT_EQ(rows, 2u);
    // Byte 3 is pixel (1, 1), the last one, with red 17, green 32 and blue 1, so its luma cannot
    // be zero once both rows are written.
    EXPECT_NE(luma[3], 0);
    lp.kind = 9;
    EXPECT_EQ(loader_.DecodeDirect(
                  0, &lp, 1, [](UINT, UINT, void*) -> UINT { return 0; }, nullptr),
              38u);
}

// The keys are part of the stored format: files written elsewhere are read with them, so a
// change that the writer here shares would still break every existing file.
TEST(Gaf4Keys, KeysOfKnownNamesStayTheSame) {
    // The names cover a folder with capitals, an empty name and a double-byte character. These
    // values are recorded, not computed: when a row fails, the key code has changed and must not
    // be matched by editing the table.
    struct {
        const char* path;
        UINT length;
        WORD keyCrc;
        BYTE head[4];
        UINT fillerA, fillerB;
        WORD indexKeyCrc;  // of the index key for three images
    } cases[] = {
        {"Data\\BG0001.4AG", 197, 0xF7EE, {0xD6, 0xA7, 0x3D, 0x3C}, 6, 21, 0x9A14},
        {"", 143, 0x01E8, {0x15, 0xA7, 0x4A, 0x3C}, 51, 42, 0x381E},
        {"\x82\x41Z.4ag", 304, 0x7773, {0x65, 0xA7, 0x7C, 0x3C}, 23, 50, 0x2C04},
    };
    for (const auto& c : cases) {
        BYTE key[kGaf4KeyBufferSize];
        const UINT length = Make4agKeyFromPath(c.path, key);
        // Fatal because the checks below read that many bytes of the key.
        ASSERT_EQ(length, c.length) << c.path;
        EXPECT_EQ(CalcCRC16(key, length, nullptr), c.keyCrc) << c.path;
        EXPECT_EQ(std::memcmp(key, c.head, 4), 0) << c.path;
        UINT a = 0, b = 0;
        Gaf4FillerLengths(key, length, &a, &b);
        EXPECT_EQ(a, c.fillerA) << c.path;
        EXPECT_EQ(b, c.fillerB) << c.path;
        BYTE indexKey[12];
        // The index key depends on the number of images as well as on the file key, so the 3 here
        // must stay as it is for the recorded CRC to hold.
        Gaf4MakeIndexKey(key, length, 3, indexKey);
        EXPECT_EQ(CalcCRC16(indexKey, 12, nullptr), c.indexKeyCrc) << c.path;
    }
    // Scrambling starts at the key byte of the position and wraps before the key's last byte.
    BYTE key[kGaf4KeyBufferSize];
    const UINT length = Make4agKeyFromPath("bg0001.4ag", key);
    BYTE data[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    // The eight bytes meet key[length - 3], key[length - 2] and then key[0] to key[5]. Byte 2
    // shows the wrap: its value 2 XOR the key's first byte 0xD6, as in the table above for this
    // name, gives the expected 0xD4.
    Gaf4Scramble(data, 8, length - 3, key, length);
    const BYTE scrambled[8] = {0x9B, 0xF2, 0xD4, 0xA4, 0x39, 0x39, 0xAE, 0xAD};
    EXPECT_EQ(std::memcmp(data, scrambled, 8), 0);
    Gaf4Scramble(data, 8, length - 3, key, length);
    for (BYTE i = 0; i < 8; ++i) EXPECT_EQ(data[i], i) << "scrambling twice restores";
}

TEST(Gaf4Keys, NameKeysAndResultCodes) {
    BYTE a[kGaf4KeyBufferSize], b[kGaf4KeyBufferSize];
    // Mixed separators, folders and capitals must all drop out, so both paths give the same key
    // byte for byte.
    const UINT la = Make4agKeyFromPath("C:\\Game\\Data/x\\BG0001.4AG", a);
    const UINT lb = Make4agKeyFromPath("bg0001.4ag", b);
    ASSERT_EQ(la, lb);
    EXPECT_EQ(std::memcmp(a, b, la), 0);
    // Without a buffer only the length is returned.
    EXPECT_EQ(Make4agKeyFromPath("bg0001.4ag", nullptr), lb);
    EXPECT_GE(lb, 64u);
    EXPECT_LE(lb, 319u);
    // The key ends in a zero byte. XOR with it would leave data unchanged, and Gaf4Scramble's wrap
    // leaves it out.
    EXPECT_EQ(b[lb - 1], 0);
    EXPECT_EQ(Make4agKeyFromPath("dir/bu0000.4ag", a), Make4agKeyFromPath("bu0000.4ag", b));
    // A trail byte in the ASCII capital range stays as it is.
    const UINT l1 = Make4agKeyFromPath("\x82\x41.4ag", a),
               l2 = Make4agKeyFromPath("\x82\x61.4ag", b);
    // Lengths are compared first, so the memcmp runs only when both buffers hold l1 bytes.
    EXPECT_TRUE(l1 != l2 || std::memcmp(a, b, l1) != 0);
    // Also when the double-byte character ends the name.
    const UINT l3 = Make4agKeyFromPath("x\x82\x41", a), l4 = Make4agKeyFromPath("x\x82\x61", b);
    EXPECT_TRUE(l3 != l4 || std::memcmp(a, b, l3) != 0);
    // A path of 260 characters is refused with length 0, and 259 is the longest accepted.
    EXPECT_EQ(Make4agKeyFromPath(std::string(260, 'n').c_str(), a), 0u);
    EXPECT_NE(Make4agKeyFromPath(std::string(259, 'n').c_str(), a), 0u);

    EXPECT_TRUE(IsAcceptedContentId(kGaf4ContentIdWord));
    EXPECT_FALSE(IsAcceptedContentId("{00000000-0000-0000-0000-000000000000}"));
    EXPECT_FALSE(IsAcceptedContentId(nullptr));
    struct {
        UINT code;
        UINT hr;
    } table[] = {{0, 0},           {2, 0x8007000E},  {4, 0x80070057},  {9, 0x8007049C},
                 {10, 0x8007001E}, {11, 0x8007001D}, {16, 0x80040203}, {20, 0x800704C7},
                 {34, 0x8007049C}, {38, 0x80004001}, {41, 0x80070002}, {42, 0x80070003},
                 {43, 0x80004005}};
    // HRESULT is signed, so it is cast to match the unsigned table. Code 41, given above for a
    // missing file, becomes 0x80070002, the HRESULT form of ERROR_FILE_NOT_FOUND.
    for (const auto& e : table)
        EXPECT_EQ(static_cast<UINT>(Gaf4ResultToHResult(e.code)), e.hr) << e.code;
    EXPECT_EQ(CheckImageLibraryVersion(kImageLibraryVersion), 0u);
    EXPECT_EQ(CheckImageLibraryVersion(0x000C0001), 3u);
    EXPECT_EQ(CheckImageLibraryVersion(0x000B0101), 25u);
}

}  // namespace

namespace {

// The valid circle stands before the rectangle, so a reader that cleared the list or added shapes
// as it went would be caught: the circle at 50 must be the only entry left.
TEST_F(Gaf4Fixture, MosaicDataWithARectangleIsRefusedAndKeepsTheList) {
    Gaf4File file;
    file.images.resize(1);
    file.images[0].chunks = {kqtools::PictChunk(Png(Picture(4, 4, 255, 1)), kGaf4CodecPng),
                             kqtools::MosaicChunk(Moz({{kMosaicCircle, 1, 1, 1, 1, 0.f},
                                                       {kMosaicRect, 0, 0, 2, 2, 0.f}}))};
    ASSERT_EQ(Open(Write("rect.4ag", file)), 0u);
    CEsMosaicArea mosaic;
    mosaic.Create(4, 100, 100);
    const MosaicShape kept{kMosaicCircle, 50, 50, 5, 5, 0.f};
    mosaic.Add(&kept);
    EXPECT_EQ(ReadImageMosaic(&loader_, 0, &mosaic), E_BAD_RECORD);
    ASSERT_EQ(mosaic.GetCount(), 1u);
    EXPECT_EQ(mosaic.First()->shape.a, 50);
}

}  // namespace
