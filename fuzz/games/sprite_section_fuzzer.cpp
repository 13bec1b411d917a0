// The sprites' section of a save read from a file: a count, records each with its CRC-16, and
// the count's CRC-16. When the first input byte is odd every trail the bytes allow is made good
// first, so mutations reach the fields. A read that succeeds leaves exactly the counted records
// (names of at most 15 bytes) in the global-work table, none for no sprite; a failed read leaves
// nothing there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/crc_repair.h"
#include "common/fuzz_folder.h"
#include "core/global_work_table.h"
#include "games/sprite_manager.h"
#include "platform/kernel/file_api.h"

namespace {

// The trail of each record and of the count, as far as the bytes reach.
void RepairTrails(std::vector<std::uint8_t>& b) {
    if (b.size() < 2) return;
    const unsigned count = b[0] | b[1] << 8;
    std::size_t at = 2;
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t start = at;
        at += 4;
        for (int name = 0; name < 2; ++name) {
            if (at >= b.size()) return;
            at += 1 + b[at];
        }
        at += 7 * 4 + 2 + 4;
        if (!fuzzcrc::Fits(b, at, 2)) return;
        fuzzcrc::SetTrail(b, start, at - start);
        at += 2;
    }
    fuzzcrc::StoreCrc(b, at, CalcCRC16(b.data(), 2, nullptr));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static FuzzFolder folder;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if ((data[0] & 1) != 0) RepairTrails(bytes);
    const std::string path = folder.Write("sprites.bin", bytes.data(), bytes.size());
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    delete GlobalWorkTable::Erase(CGW_Sprite7734Mg::kId);
    const HRESULT hr = LoadSprites7734(h);
    CloseHandle(h);
    auto* loaded = dynamic_cast<CGW_Sprite7734Mg*>(GlobalWorkTable::Find(CGW_Sprite7734Mg::kId));
    if (FAILED(hr)) {
        if (loaded != nullptr) std::abort();
        return 0;
    }
    const unsigned count = bytes[0] | bytes[1] << 8;
    if ((count == 0) != (loaded == nullptr)) std::abort();
    if (loaded != nullptr) {
        if (loaded->records.size() != count) std::abort();
        for (const SSprite7734Record& r : loaded->records)
            if (std::strlen(r.name) > 15 || std::strlen(r.sequenceName) > 15) std::abort();
    }
    delete GlobalWorkTable::Erase(CGW_Sprite7734Mg::kId);
    return 0;
}
