// The GAF4 reader over bytes from the fuzzer, read as the file "fuzz.4ag": the open, then every
// per-image operation on the first images (information, decode, direct decode, comment, tags,
// mosaic data, raw streams).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/gaf4_format.h"
#include "image/gaf4_loader.h"
#include "image/gaf4_utility.h"
#include "memory_stream.h"
#include "platform/kernel/path_map.h"
#include "support/temp_path.h"

namespace {

// Both statics are built on the first call and kept, so each input reuses one path. The folder is
// constructed before the path that is derived from it.
const std::string& FuzzFile() {
    static const kqtest::ScopedTempFolder folder("kq-gaf4-fuzz");
    static const std::string path = folder / "fuzz.4ag";
    return path;
}

// Buffers are sized from the file; sizes that do not fit what a caller would hold are skipped.
constexpr UINT kMaxBuffer = 1u << 22;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = FuzzFile();
    // Mode "wb" truncates, so a short input leaves no tail of a longer one before it. An empty
    // input still produces an empty file for the loader to open.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    if (size != 0) std::fwrite(data, 1, size, f);
    std::fclose(f);

    CGaf004Loader loader;
    BYTE key[kGaf4KeyBufferSize];
    static const std::string program = platform::ToProgramPath(path);
    // The key depends on the program path, not on the input. It is written into the buffer while
    // the arguments are evaluated, so it is ready when OpenFile starts.
    if (loader.OpenFile(program.c_str(), key, Make4agKeyFromPath(program.c_str(), key)) != 0)
        return 0;
    // Any content id opens the content, so the fuzzer gets past an unknown one.
    Gaf4FileInfo info{};
    // The rest of the structure starts at zero, so the content id used below has a defined value
    // whatever GetFileInfo returns.
    info.size = sizeof info;
    loader.GetFileInfo(&info);
    loader.SetKey(key, Make4agKey(info.contentId, key));
    // At most four images are visited, which bounds the work a large image count can cause.
    const UINT count = loader.GetImageCount() < 4 ? loader.GetImageCount() : 4;
    for (UINT i = 0; i < count; ++i) {
        Gaf4ImageInfo ii{};
        ii.size = sizeof ii;
        if (loader.GetImageInfo(i, &ii) != 0) continue;
        // The product needs 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and pass the pixel
        // limit.
        const uint64_t w = ii.pict.width, h = ii.pict.height;
        if (w != 0 && h != 0 && w * h <= kFuzzMaxPixels) {
            std::vector<BYTE> argb(w * h * 4), alpha(w * h);
            // Plane 0 takes four bytes per pixel with blue in the lowest byte, and plane 1 takes
            // one alpha byte. A width of 100 gives pitches of 400 and 100, matching the two
            // vectors.
            Gaf4PlaneDesc planes[2] = {};
            for (Gaf4PlaneDesc& p : planes) p.size = kGaf4PlaneDescSize, p.kind = kGaf4PlaneMasked;
            planes[0].pitch = static_cast<INT>(w * 4), planes[0].bytesPerPixel = 4;
            planes[0].channelR = 0xFF0000, planes[0].channelG = 0xFF00, planes[0].channelB = 0xFF;
            planes[0].channelA = 0xFF000000, planes[0].bits = argb.data();
            planes[1].pitch = static_cast<INT>(w), planes[1].bytesPerPixel = 1;
            planes[1].channelA = 0xFF, planes[1].bits = alpha.data();
            loader.Decode(i, planes, 2, nullptr, nullptr);
            // The direct decode reuses the same planes and buffers; only the second plane's kind
            // differs.
            planes[1].kind = 5;
            loader.DecodeDirect(
                i, planes, 2, [](UINT, UINT, void*) -> UINT { return 0; }, nullptr);
        }
        std::vector<BYTE> buffer;
        // Prepares the shared buffer with n + 1 zero bytes, so a size of 0 still gives a valid
        // pointer. From 4194304 up it shrinks to one byte and returns false, and the read is
        // skipped.
        auto sized = [&buffer](UINT n) {
            buffer.assign(n < kMaxBuffer ? n + 1 : 1, 0);
            return n < kMaxBuffer;
        };
        if (ii.chunks.cmntPos != 0 && sized(ii.chunks.cmntSize))
            loader.ReadComment(i, buffer.data(), static_cast<UINT>(buffer.size()));
        for (UINT t = 0; t < ii.chunks.tagCount; ++t)
            if (sized(ii.chunks.tagSize[t]))
                loader.ReadTag(i, t, buffer.data(), static_cast<UINT>(buffer.size()));
        if (ii.chunks.mozPos != 0 && sized(ii.chunks.mozSize))
            loader.ReadMosaic(i, buffer.data(), static_cast<UINT>(buffer.size()));
        // The stream reads don't depend on the pixel limit, so an image too large to decode still
        // reaches them.
        if (ii.chunks.pictPos != 0 && sized(ii.pict.streamSize))
            loader.ReadPictureStream(i, buffer.data(), static_cast<UINT>(buffer.size()));
        if (ii.chunks.exalPos != 0 && sized(ii.exal.streamSize))
            loader.ReadAlphaStream(i, buffer.data(), static_cast<UINT>(buffer.size()));
        // A new area for each image keeps one image's mosaic out of the next. This runs even when
        // mozPos is 0, unlike the raw read above.
        CEsMosaicArea mosaic;
        mosaic.Create(4, 1024, 576);
        ReadImageMosaic(&loader, i, &mosaic);
    }
    return 0;
}
