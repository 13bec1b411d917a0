// The adventure's own save bytes: the "ADVs" chunk, then the list of sounds held by variables.
// The first byte chooses whether the CRC trails are made good again, so that mutations reach the
// fields behind them as well as the checks themselves.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "adventure/adventure_state.h"
#include "common/fuzz_folder.h"
#include "core/crc.h"
#include "data/file.h"

namespace {

void RepairTrail(std::vector<uint8_t>& b, size_t at, size_t covered) {
    if (b.size() < at + covered + 2) return;
    const WORD crc = CalcCRC16(b.data() + at, static_cast<DWORD>(covered), nullptr);
    b[at + covered] = static_cast<uint8_t>(crc >> 8);
    b[at + covered + 1] = static_cast<uint8_t>(crc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool repair = (data[0] & 1) != 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (repair) {
        RepairTrail(bytes, 0, AdvPart::ADVS_SIZE - 2);
        if (bytes.size() >= AdvPart::ADVS_SIZE + 4) {
            // The list's trail after its count and as many whole entries as the count names.
            size_t at = AdvPart::ADVS_SIZE;
            const uint32_t count = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                   static_cast<uint32_t>(bytes[at + 3]) << 24;
            const size_t covered = 4 + static_cast<size_t>(count) * 8;
            RepairTrail(bytes, at, covered);
        }
    }
    AdvPart::CTWork_Adventure adv;
    if (bytes.size() >= AdvPart::ADVS_SIZE) AdvPart::UnpackAdvsChunk(bytes.data(), &adv);
    static FuzzFolder folder;
    const size_t listAt = bytes.size() >= AdvPart::ADVS_SIZE ? AdvPart::ADVS_SIZE : 0;
    const std::string path = folder.Write("list.bin", bytes.data() + listAt, bytes.size() - listAt);
    CRWFile file;
    if (SUCCEEDED(file.Open(path.c_str(), true, false, false)))
        AdvPart::ReadSoundHandleList(&adv, file.GetHandle());
    return 0;
}
