// The JPEG decoder over bytes from the fuzzer: the header, every pixel to a sink, and a decode
// into a 3-byte target and a 1-byte target at once.
#include <vector>

#include "image/jpeg_codec.h"
#include "memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzStream stream{data, size, 0};
    CJpegLoader loader;
    loader.SetReadFunctions(FuzzStream::JpegRead, FuzzStream::Rewind, 0, 0, &stream);
    if (loader.ReadHeader() != 0) return 0;
    const uint64_t w = loader.GetWidth(), h = loader.GetHeight();
    if (w == 0 || h == 0 || w * h > kFuzzMaxPixels) return 0;
    loader.ReadPixels([](const DecodedPixel*, void*) {}, nullptr);
    std::vector<BYTE> rgb(w * h * 3), gray(w * h);
    DecodeTarget t[2] = {
        MakeDecodeTarget(rgb.data(), static_cast<INT>(w * 3), TARGET_MASKED, 3, 0xFF0000, 0xFF00,
                         0xFF, 0),
        MakeDecodeTarget(gray.data(), static_cast<INT>(w), TARGET_MASKED, 1, 0, 0xFF, 0, 0, 1)};
    loader.Decode(t, 2, nullptr, nullptr);
    return 0;
}
