// The global save read into a record of three characters, two flag sets and a variable set with
// the names the seeds were written with.
#include <cstddef>
#include <cstdint>

#include "data/bit_switch.h"
#include "data/global_save.h"
#include "data/scenario_variable.h"
#include "save_fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SaveFuzzFile scratch;
    static CGlobalSaveData record;
    static CScenarioVariable variables;
    if (record.GetCharacterCount() < 0) {
        record.AllocGlobalArrays();
        variables.Create(20);
        variables.AddName("clear", 0);
        variables.AddName("count", 1);
    }
    HANDLE file = scratch.Open(data, size);
    if (file == INVALID_HANDLE_VALUE) return 0;
    CBitSwitchDynamic flags1, flags2;
    if (ReadGlobalSave(file, &record, &flags1, &flags2, &variables) >= 0) {
        char name[8];
        record.GetFirstNamePart(name, sizeof(name));
        record.IsCharacterHeard(2);
        flags1.GetBit("main", 40);
    }
    CloseHandle(file);
    return 0;
}
