// The save blocks read from a save file: the parameter stacks of 'SnrO', 'SVAR', "SBTS" and
// "SWTC" (the first byte selects which). The block's CRC trails are made good first, so
// mutations reach the records.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/crc_repair.h"
#include "common/fuzz_folder.h"
#include "data/bit_switch.h"
#include "data/param_ctrl.h"
#include "data/sbts_stream.h"
#include "data/scenario_variable.h"
#include "platform/kernel/handle_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static FuzzFolder folder;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    switch (data[0] % 4) {
        case 0:
            fuzzcrc::RepairParamStacks(bytes);
            break;
        case 1:
            fuzzcrc::RepairSavedVariables(bytes);
            break;
        case 2:
            fuzzcrc::RepairSavedText(bytes);
            break;
        default:
            fuzzcrc::RepairSavedFlags(bytes);
            break;
    }
    const std::string path = folder.Write("save.bin", bytes.data(), bytes.size());
    HANDLE file = folder.Open(path);
    if (file == INVALID_HANDLE_VALUE) return 0;
    switch (data[0] % 4) {
        case 0: {
            CParamAccess3 access;
            access.ReadSavedata(file);
            break;
        }
        case 1: {
            CScenarioVariable set;
            set.Create(300);
            set.AddName("rv", 0);
            set.AddName("last", 299);
            set.ReadSaveChunk(file, nullptr);
            break;
        }
        case 2: {
            CSbtsStream stream(1024);
            if (SUCCEEDED(stream.Read(file))) stream.SetText("abc\nd");
            break;
        }
        default: {
            CBitSwitchDynamic flags;
            flags.ReadChunk(file);
            flags.GetBit("a", 5);
            break;
        }
    }
    CloseHandle(file);
    return 0;
}
