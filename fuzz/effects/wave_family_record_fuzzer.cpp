// The wave family's records read from a save file: the wave's 44-byte record with its CRC-16
// (KQ_RECORD_WAVE) or the focus lines' "FCSL" record. When the first byte is odd the CRC trail of
// the rest is made good first, so mutations reach the fields. A read must end in a result code;
// a refused focus-line record leaves the output untouched, and a wave record is left registered
// only when its CRC failed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/crc_repair.h"
#include "common/fuzz_folder.h"
#include "core/global_work_table.h"
#include "data/file.h"
#include "effects/effect_wave.h"
#include "effects/focus_line.h"
#include "platform/kernel/file_api.h"

namespace {

#if defined(KQ_RECORD_WAVE)
constexpr std::size_t kRecordSize = kWaveRecordSize + 2;
void ReadOne(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    const HRESULT hr = LoadWaveState(h);
    CloseHandle(h);
    IGlobalWork* work = GlobalWorkTable::Erase(CGW_EffectWave::kKind);
    if (SUCCEEDED(hr) && work == nullptr) std::abort();
    delete work;
}
#else
constexpr std::size_t kRecordSize = kFocusRecordSize;
void ReadOne(const std::string& path) {
    CRWFile file;
    if (FAILED(file.Open(path.c_str(), true, false, false))) return;
    FocusLineParams p;
    p.flags = 0x5A5A;
    p.lifetime = 77;
    const HRESULT hr = LoadFocusLineParams(&file, &p);
    if (FAILED(hr) && (p.flags != 0x5A5A || p.lifetime != 77)) std::abort();
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static FuzzFolder folder;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if ((data[0] & 1) != 0 && bytes.size() >= kRecordSize)
        fuzzcrc::SetTrail(bytes, 0, kRecordSize - 2);
    ReadOne(folder.Write("record.bin", bytes.data(), bytes.size()));
    return 0;
}
