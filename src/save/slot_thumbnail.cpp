/*
 * Turns a surface into the picture kept in a save slot and back. Writing uses the slot file as its
 * own scratch space: the PNG is encoded at the current position, read back, wrapped in a GAF4 set
 * and written again from the same start. Reading picks a decoder from the first four bytes,
 * compares the stored size with the expected one before a surface is made, and ends with a seek
 * past the image. Both directions use the same fixed name, so a set written here opens again with
 * the key made from it.
 */
#include "save/slot_thumbnail.h"

#include <cstring>
#include <vector>

#include "core/crc.h"
#include "core/report.h"
#include "data/file.h"
#include "data/save_container.h"
#include "graphics/device_info.h"
#include "graphics/graphics.h"
#include "graphics/graphics_types.h"
#include "graphics/png_texture.h"
#include "graphics/surface.h"
#include "image/gaf4_format.h"
#include "image/gaf4_loader.h"
#include "image/gaf4_picture_writer.h"
#include "image/gaf4_utility.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/win_error.h"

namespace {

// The name whose key guards every thumbnail image.
constexpr char kThumbnailName[] = "thumbnail.4ag";
constexpr BYTE kPngSignature[4] = {0x89, 'P', 'N', 'G'};
constexpr DWORD kPngHeadBytes = 24;  // signature, IHDR length and tag, width, height

// Damaged content gets one code of its own, apart from the errors that failed seeks return. A
// failed or short read of the leading bytes ends here too.
HRESULT ThumbnailCorrupt() {
    return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
}

// The position counts from the start of the file, not of the image.
HRESULT SeekThumbnail(HANDLE file, ULONGLONG position) {
    const LONGLONG offset = static_cast<LONGLONG>(position);
    return FileSeek(file, &offset, FILE_BEGIN);
}

// A failed or short transfer gives the system's error (a full disk, a refused access), so that
// the save's retry box can name the reason; a short one without a system error is a write fault
// or the end of the file.
HRESULT WriteThumbnailBytes(HANDLE file, const BYTE* data, DWORD length) {
    return WriteFileCRC(file, data, length, nullptr) ? S_OK : HResultFromLastError();
}

HRESULT ReadThumbnailBytes(HANDLE file, BYTE* data, DWORD length) {
    return ReadFileCRC(file, data, length, nullptr) ? S_OK : HResultFromLastError();
}

// PNG stores numbers with the high byte first: 00 00 01 40 gives 320. The casts keep the shift by
// 24 unsigned for a first byte of 0x80 or more.
DWORD PngBigEndian32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) << 24 | static_cast<DWORD>(p[1]) << 16 |
           static_cast<DWORD>(p[2]) << 8 | p[3];
}

// A slot of an earlier build: the bare PNG.
HRESULT ReadPngThumbnail(HANDLE file, CSSurface* surface, UINT width, UINT height, DWORD length,
                         ULONGLONG imageAt) {
    BYTE head[kPngHeadBytes];
    DWORD got = 0;
    if (length < sizeof head || !ReadFile(file, head, sizeof head, &got, nullptr) ||
        got != sizeof head)
        return ThumbnailCorrupt();
    // After the 8-byte signature and the 4-byte chunk length, the tag is at 12, the width at 16
    // and the height at 20.
    if (std::memcmp(head + 12, "IHDR", 4) != 0 || PngBigEndian32(head + 16) != width ||
        PngBigEndian32(head + 20) != height)
        return ThumbnailCorrupt();
    // The check above moved the file 24 bytes on, while the PNG loader needs the stream from its
    // signature.
    HRESULT hr = SeekThumbnail(file, imageAt);
    if (FAILED(hr)) return hr;
    return LoadPngToSSurface(surface, nullptr, file, nullptr, FORMAT_BACKBUFFER, true, nullptr,
                             nullptr);
}

// Expects the file at the first byte of the set. The caller owns the loader and closes it on
// success and failure alike, which is why the early returns here need no cleanup of it.
HRESULT DecodeGaf4Thumbnail(CGaf004Loader* loader, HANDLE file, CSSurface* surface, UINT width,
                            UINT height) {
    BYTE key[kGaf4KeyBufferSize];
    const UINT keyLength = Make4agKeyFromPath(kThumbnailName, key);
    if (loader->OpenHandle(file, key, keyLength) != 0) return ThumbnailCorrupt();
    if (FAILED(SetGaf4ContentKey(loader)) || loader->GetImageCount() != 1)
        return ThumbnailCorrupt();
    Gaf4ImageInfo info{};
    info.size = sizeof info;
    if (loader->GetImageInfo(0, &info) != 0 || info.chunks.pictPos == 0 ||
        info.pict.width != width || info.pict.height != height)
        return ThumbnailCorrupt();
    HRESULT hr = surface->Create(&g_Graphics, width, height, FORMAT_BACKBUFFER);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // pf[0] is the bytes per pixel and pf[1] to pf[4] describe R, G, B and A, so Decode writes
    // straight into whichever format the surface was given.
    DWORD pf[5];
    if (!GetPixelFormatInfo(surface->GetFormat(), pf)) return ThumbnailCorrupt();
    void* bits = nullptr;
    INT pitch = 0;
    hr = surface->Lock(nullptr, 0, &bits, &pitch);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    Gaf4PlaneDesc plane{};
    plane.size = kGaf4PlaneDescSize;
    plane.kind = kGaf4PlaneMasked;
    plane.bytesPerPixel = pf[0];
    plane.channelR = pf[1], plane.channelG = pf[2], plane.channelB = pf[3], plane.channelA = pf[4];
    plane.bits = static_cast<BYTE*>(bits);
    plane.pitch = pitch;
    // The result is kept until after Unlock; returning on a decode error before it would leave the
    // surface locked.
    const UINT r = loader->Decode(0, &plane, 1, nullptr, nullptr);
    surface->Unlock();
    return r != 0 ? ThumbnailCorrupt() : S_OK;
}

}  // namespace

HRESULT WriteSlotThumbnailImage(HANDLE file, CSSurface* surface, UINT width, UINT height) {
    if (surface == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // The PNG goes to the file first and is read back, then the set that holds it is written
    // over it from the same position.
    ULONGLONG start = 0, end = 0;
    HRESULT hr = FileGetPosition(file, &start);
    if (FAILED(hr)) return hr;
    const RECT region{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    hr = SaveSurfaceRectAsPng(file, surface, &region);
    if (FAILED(hr)) return hr;
    hr = FileGetPosition(file, &end);
    if (FAILED(hr)) return hr;
    // The PNG's length comes from the two positions: a start of 100 and an end of 5100 give 5000
    // bytes. Reading them back means the handle needs read access as well as write access.
    std::vector<BYTE> png(static_cast<size_t>(end - start));
    if (FAILED(hr = SeekThumbnail(file, start))) return hr;
    if (FAILED(hr = ReadThumbnailBytes(file, png.data(), static_cast<DWORD>(png.size()))))
        return hr;
    const std::vector<BYTE> set =
        BuildGaf4Picture(kThumbnailName, png.data(), png.size(), kGaf4CodecPng);
    if (FAILED(hr = SeekThumbnail(file, start))) return hr;
    return WriteThumbnailBytes(file, set.data(), static_cast<DWORD>(set.size()));
}

HRESULT ReadSlotThumbnailImage(HANDLE file, CSSurface* surface, UINT width, UINT height,
                               DWORD length, ULONGLONG imageAt) {
    if (surface == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    BYTE magic[4];
    DWORD got = 0;
    // The file must already stand at imageAt, as these four bytes are taken from the current
    // position.
    if (length < sizeof magic || !ReadFile(file, magic, sizeof magic, &got, nullptr) ||
        got != sizeof magic)
        return ThumbnailCorrupt();
    HRESULT hr = SeekThumbnail(file, imageAt);
    if (FAILED(hr)) return hr;
    if (std::memcmp(magic, kPngSignature, sizeof magic) == 0) {
        hr = ReadPngThumbnail(file, surface, width, height, length, imageAt);
    } else if (std::memcmp(magic, kGaf4Magic, sizeof magic) == 0) {
        CGaf004Loader loader;
        hr = DecodeGaf4Thumbnail(&loader, file, surface, width, height);
        loader.Close();
    } else {
        hr = ThumbnailCorrupt();
    }
    if (FAILED(hr)) return hr;
    // The decoders may stop anywhere, so the end is set from the stored length: an image of 5000
    // bytes at 100 leaves the file at 5100. After a failure the position is not restored.
    return SeekThumbnail(file, imageAt + length);
}
