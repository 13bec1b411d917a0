// The movie mosaic's block as the loader reads it. When the first byte is odd the CRC trail is made
// good first. A load must end in a result code, and a kept record must name one of the two slots.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/crc_repair.h"
#include "common/fuzz_folder.h"
#include "core/global_work_table.h"
#include "movie/movie_mosaic.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handle_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static FuzzFolder folder;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if ((data[0] & 1) != 0) fuzzcrc::SetTrail(bytes, 0, 4);
    const std::string path = folder.Write("mosaic.bin", bytes.data(), bytes.size());
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    LoadMovieMosaic(2, h);
    CloseHandle(h);
    IGlobalWork* work = GlobalWorkTable::Erase(CGW_MovieMosaic::kKind);
    if (auto* record = dynamic_cast<CGW_MovieMosaic*>(work))
        if (record->index < 1 || record->index > 2) std::abort();
    delete work;
    return 0;
}
