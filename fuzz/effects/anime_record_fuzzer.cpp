// The looping overlay's record read from a save file: 8 bytes and their CRC-16. When the first
// byte is odd the CRC trail of the rest is made good first, so mutations reach the fields. A
// read ends in a result code; a record is parked exactly when the read succeeded, holding the
// bytes' values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/crc_repair.h"
#include "common/fuzz_folder.h"
#include "core/global_work_table.h"
#include "effects/anime_effect.h"
#include "platform/kernel/file_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static FuzzFolder folder;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if ((data[0] & 1) != 0 && bytes.size() >= kAnimeRecordSize + 2)
        fuzzcrc::SetTrail(bytes, 0, kAnimeRecordSize);
    const std::string path = folder.Write("record.bin", bytes.data(), bytes.size());
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    const HRESULT hr = LoadAnimeEffect(h);
    CloseHandle(h);
    IGlobalWork* work = GlobalWorkTable::Erase(CGW_EffectAnime::kId);
    if (SUCCEEDED(hr) != (work != nullptr)) std::abort();
    if (work != nullptr) {
        auto* record = dynamic_cast<CGW_EffectAnime*>(work);
        if (record == nullptr ||
            record->values.fadeInMs !=
                (static_cast<DWORD>(bytes[4]) | static_cast<DWORD>(bytes[5]) << 8 |
                 static_cast<DWORD>(bytes[6]) << 16 | static_cast<DWORD>(bytes[7]) << 24))
            std::abort();
    }
    delete work;
    return 0;
}
