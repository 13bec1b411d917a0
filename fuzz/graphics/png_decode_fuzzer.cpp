// The PNG decoder over bytes from the fuzzer: the header, every pixel to a sink, and a decode
// into a colour target, a palette target and an index target at once. Each mutation is followed
// by the repair of the chunk CRCs, so that most inputs reach the chunks' contents.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/png_crc_repair.h"
#include "image/png_loader.h"
#include "memory_stream.h"

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned /*seed*/) {
    return fuzzcrc::MutateAndRepair(data, size, maxSize, fuzzcrc::RepairPngChunks);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzStream stream{data, size, 0};
    CPngLoader loader;
    loader.SetReadFunctions(FuzzStream::PngRead, FuzzStream::Rewind, 0, 0, &stream);
    if (loader.ReadHeader() != 0) return 0;
    const uint64_t w = loader.GetWidth(), h = loader.GetHeight();
    if (w == 0 || h == 0 || w * h > kFuzzMaxPixels) return 0;
    loader.ReadPixels([](const DecodedPixel*, void*) {}, nullptr);
    std::vector<BYTE> colour(w * h * 2), palette(256 * 4), index(w * h);
    DecodeTarget t[3] = {
        MakeDecodeTarget(colour.data(), static_cast<INT>(w * 2), TARGET_MASKED, 2, 0x0F00, 0x00F0,
                         0x000F, 0xF000),
        MakeDecodeTarget(palette.data(), 4, TARGET_PALETTE, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000),
        MakeDecodeTarget(index.data(), static_cast<INT>(w), TARGET_INDEX8, 1, 0, 0, 0, 0)};
    // The index target refuses non-palette images; decode those without it.
    loader.Decode(t, loader.GetColorType() == 3 ? 3 : 2, nullptr, nullptr);
    return 0;
}
