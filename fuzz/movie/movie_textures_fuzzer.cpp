// The movie textures' save block as the loader reads it. When the first byte is odd the CRC trail
// at the end is made good first, so mutations reach the slots. A load must end in a result code,
// a kept record must hold names that fit, and a successful load of a positive count leaves one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/crc_repair.h"
#include "common/fuzz_folder.h"
#include "core/global_work_table.h"
#include "movie/movie_texture_record.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handle_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static FuzzFolder folder;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if ((data[0] & 1) != 0 && bytes.size() >= 2) fuzzcrc::SetTrail(bytes, 0, bytes.size() - 2);
    const std::string path = folder.Write("movies.bin", bytes.data(), bytes.size());
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    const HRESULT hr = LoadMovieTextures(2, h);
    CloseHandle(h);
    IGlobalWork* work = GlobalWorkTable::Erase(CGW_MovieTexture::kKind);
    if (auto* record = dynamic_cast<CGW_MovieTexture*>(work)) {
        for (const MovieTextureRecord& r : record->records)
            if (strnlen(r.name, sizeof r.name) > kMovieTextureNameMax) std::abort();
    }
    const bool positive = bytes.size() >= 4 &&
                          static_cast<std::int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                                    static_cast<std::uint32_t>(bytes[3]) << 24) > 0;
    if (SUCCEEDED(hr) && positive && work == nullptr) std::abort();
    delete work;
    return 0;
}
