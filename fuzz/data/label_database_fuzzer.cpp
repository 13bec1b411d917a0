// The label database over arbitrary (scrambled) file bytes: every look-up after a load stays
// inside what was loaded. The CRC trails are made good first, so mutations reach the records.
#include <cstddef>
#include <cstdint>

#include <vector>

#include "common/crc_repair.h"
#include "data/label_database.h"

namespace {
int Quiet(DWORD, const char*, void*) {
    return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 20) return 0;
    CLinkerLabelDatabase db;
    db.SetMessageCallback(Quiet, nullptr);
    std::vector<std::uint8_t> bytes(data, data + size);
    fuzzcrc::RepairLabelDatabase(bytes);
    if (db.LoadFromMemory(bytes.data(), static_cast<DWORD>(size), "fuzz") != LABELDB_OK) return 0;
    for (DWORD g = 0; g < db.GetGroupCount() && g < 16; ++g) {
        if (const LabelRecord* r = db.FindByValue1(g, 0)) db.FindByName(g, r->name);
        db.FindByValue2(g, 1);
        db.FindByValue3(g, 2);
    }
    return 0;
}
