// Reader of GAF4 image sets: opens a file by path or from a handle positioned at the GAF4 data,
// checks the header, answers per-image questions and decodes an image into caller planes through
// the embedded PNG and JPEG decoders, which it feeds unscrambled bytes.
#pragma once

#include <vector>

#include "image/image_codec.h"
#include "image/jpeg_codec.h"
#include "image/png_loader.h"
#include "image/png_writer.h"

struct Gaf4FileInfo {
    UINT size;  // 80
    UINT version;
    UINT imageCount;
    char contentId[64];
    UINT reserved;
};
static_assert(sizeof(Gaf4FileInfo) == 80);

struct Gaf4ChunkRecord {
    UINT pictPos, pictSize;
    UINT exalPos, exalSize;
    UINT cmntPos, cmntSize;
    UINT mozPos, mozSize;
    UINT tagPos[3];
    UINT tagSize[3];
    UINT tagCount;
    UINT pictOrdinal, exalOrdinal, mozOrdinal;
    UINT pictFormat, exalFormat;
};
static_assert(sizeof(Gaf4ChunkRecord) == 80);

struct Gaf4PictureInfo {
    UINT streamSize;
    UINT width;
    UINT height;
    UINT format;
    UINT colorValue;
};

struct Gaf4ImageInfo {
    UINT size;  // 128
    UINT image;
    Gaf4PictureInfo pict;
    Gaf4PictureInfo exal;
    Gaf4ChunkRecord chunks;
};
static_assert(sizeof(Gaf4ImageInfo) == 128);

constexpr UINT kGaf4NoOrdinal = 0xFFFFFFFFu;
// Pictures larger than this on either side are refused before anything is allocated for them.
constexpr UINT kGaf4MaxPictureSide = 16384;

// One output plane.
struct Gaf4PlaneDesc {
    UINT size;  // kGaf4PlaneDescSize
    UINT kind;
    UINT flags;  // bit 0: takes nothing from an extra-alpha picture
    INT pitch;
    UINT channelR, channelG, channelB, channelA;
    UINT bytesPerPixel;
    BYTE* bits;
    BYTE* cursor;
    BYTE shiftR, shiftG, shiftB, shiftA;
    BYTE lossR, lossG, lossB, lossA;
};
// The record's size as laid out with 32-bit pointers, kept as its version mark.
constexpr UINT kGaf4PlaneDescSize = 52;
constexpr UINT kGaf4PlaneMasked = 7;
constexpr UINT kGaf4PlaneNoExtraAlpha = 1;

using Gaf4ProgressFunc = UINT (*)(UINT row, UINT rowCount, void* arg);

class IGaf004Loader {
public:
    virtual ~IGaf004Loader() = default;
    virtual UINT SetKey(const void* key, UINT length) = 0;
    virtual void ReleaseKey() = 0;
    virtual UINT OpenHandle(HANDLE file, const void* nameKey, UINT nameKeyLength) = 0;
    virtual UINT OpenFile(const char* path, const void* nameKey, UINT nameKeyLength) = 0;
    virtual UINT GetImageCount() = 0;
    virtual UINT GetFileInfo(Gaf4FileInfo* out) = 0;
    virtual UINT GetImageInfo(UINT image, Gaf4ImageInfo* out) = 0;
    virtual UINT ReadComment(UINT image, void* buffer, UINT size) = 0;
    virtual UINT DecodeDirect(UINT image, Gaf4PlaneDesc* planes, UINT count,
                              Gaf4ProgressFunc progress, void* arg) = 0;
    virtual UINT Decode(UINT image, Gaf4PlaneDesc* planes, UINT count, CancelFunc cancel,
                        void* arg) = 0;
    virtual void Close() = 0;
    virtual UINT ReadMosaic(UINT image, void* buffer, UINT size) = 0;
    virtual UINT ReadPictureStream(UINT image, void* buffer, UINT size) = 0;
    virtual UINT ReadAlphaStream(UINT image, void* buffer, UINT size) = 0;
    virtual UINT ReadTag(UINT image, UINT tag, void* buffer, UINT size) = 0;
};

class CGaf004Loader final : public IGaf004Loader {
public:
    CGaf004Loader();
    ~CGaf004Loader() override;
    CGaf004Loader(const CGaf004Loader&) = delete;
    CGaf004Loader& operator=(const CGaf004Loader&) = delete;

    // Keys shorter than 2 bytes cannot unscramble anything and are refused (4).
    UINT SetKey(const void* key, UINT length) override;
    void ReleaseKey() override;
    UINT OpenHandle(HANDLE file, const void* nameKey, UINT nameKeyLength) override;
    UINT OpenFile(const char* path, const void* nameKey, UINT nameKeyLength) override;
    UINT GetImageCount() override;
    UINT GetFileInfo(Gaf4FileInfo* out) override;
    UINT GetImageInfo(UINT image, Gaf4ImageInfo* out) override;
    UINT ReadComment(UINT image, void* buffer, UINT size) override;
    UINT DecodeDirect(UINT image, Gaf4PlaneDesc* planes, UINT count, Gaf4ProgressFunc progress,
                      void* arg) override;
    UINT Decode(UINT image, Gaf4PlaneDesc* planes, UINT count, CancelFunc cancel,
                void* arg) override;
    void Close() override;
    UINT ReadMosaic(UINT image, void* buffer, UINT size) override;
    UINT ReadPictureStream(UINT image, void* buffer, UINT size) override;
    UINT ReadAlphaStream(UINT image, void* buffer, UINT size) override;
    UINT ReadTag(UINT image, UINT tag, void* buffer, UINT size) override;

    // Unscrambles bytes read from the absolute file offset `at` with the content key (28 without
    // one).
    UINT UnscrambleAt(BYTE* data, UINT length, UINT at) const;

    struct Access;

private:
    friend struct Access;
    UINT ReadHeader(const BYTE* nameKey, UINT nameKeyLength);
    UINT ScanImage(UINT image, Gaf4ChunkRecord* rec);
    UINT ReadPictureInfo(UINT pos, UINT size, Gaf4PictureInfo* out);
    UINT ReadStream(UINT image, bool alpha, void* buffer, UINT size);
    UINT ReadTextChunk(UINT pos, UINT size, void* buffer);
    UINT DecodeStream(UINT codec, DecodeTarget* targets, UINT count, CancelFunc cancel, void* arg);
    UINT SeekAbs(UINT position);
    UINT ReadExact(void* buffer, UINT size);

    HANDLE file_ = INVALID_HANDLE_VALUE;
    Gaf4FileInfo info_{};
    UINT currentImage_ = 0;
    Gaf4PlaneDesc* planes_ = nullptr;
    UINT planeCount_ = 0;
    Gaf4ProgressFunc progress_ = nullptr;
    void* progressArg_ = nullptr;
    UINT streamStart_ = 0;
    UINT base_ = 0;
    UINT end_ = 0;  // absolute offset of the file's end, fixed at open
    UINT ownsFile_ = 0;
    BYTE* contentKey_ = nullptr;
    UINT contentKeyLength_ = 0;
    BYTE* indexKey_ = nullptr;
    UINT indexKeyLength_ = 0;
    UINT fillerA_ = 0;
    UINT fillerB_ = 0;
    CPngLoader png_;
    CJpegLoader jpeg_;
    // The block of the file codec streams are read from (see Access::ReadStreamBytes).
    static constexpr UINT kStreamBlock = 64 * 1024;
    std::vector<BYTE> block_;
    UINT blockPos_ = 0;
    UINT blockLen_ = 0;
    UINT readPos_ = 0;
};

constexpr UINT kImageLibraryVersion = 0x000B0001u;
UINT CheckImageLibraryVersion(UINT version);
UINT CreateGaf004Loader(UINT interfaceVersion, IGaf004Loader** out);
UINT CreatePngWriter(UINT interfaceVersion, IPngWriter** out);
template <class T>
void ReleaseImageCodecObject(T* object) {
    delete object;
}
UINT MapOpenError(DWORD win32Error);
