// The stand-up command's argument reader over scripts from the fuzzer: every entry of a loaded
// script is read as a stand-up command. Each read must end in a result code, never outside what
// was loaded, and never with more records than the work holds. The CRC trails are made good
// first, so mutations reach the entries.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "adventure/commands_bustup.h"
#include "common/crc_repair.h"
#include "data/cd3_reader.h"
#include "data/param_ctrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x100000) return 0;
    std::vector<std::uint8_t> bytes(data, data + size);
    fuzzcrc::RepairCd3(bytes);
    CCdReader3Factor reader;
    if (reader.LoadFromMemory(bytes.data(), static_cast<DWORD>(size)) != S_OK) return 0;
    DWORD first[8] = {}, second[8] = {};
    CParamAccess3 access;
    access.Bind(first, 8, 8, second, 8);
    access.AttachScript(&reader, nullptr);
    for (int steps = 0; steps < 256; ++steps) {
        const DWORD position = access.GetPosition();
        AdvPart::CSelaWork_Bustup work;
        if (AdvPart::ReadBustupArguments(&access, &work) == S_OK &&
            (work.count > AdvPart::kBustupRecordsMax || work.fadeMs > AdvPart::kBustupFadeLimit ||
             work.argumentCount != 6 * work.count + 1))
            std::abort();
        access.SetPosition(position);
        if (access.Next() != 0) break;
    }
    return 0;
}
