// The settings file with its key chunk, read into a record of three characters.
#include <cstddef>
#include <cstdint>

#include "data/game_system_inf.h"
#include "data/key_assign_info.h"
#include "data/system_inf_file.h"
#include "save_fuzz_file.h"

// Reads the input through a scratch file into a record and key table that persist between runs.
// After a successful read it formats the unassigned key entries and queries a colour and the
// cursor delay.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SaveFuzzFile scratch;
    static CGameSystemInf record;
    static CKeyAssignInfo keys;
    // A negative count means the arrays are not allocated yet, so they are made before the first
    // read.
    if (record.GetCharacterCount() < 0) record.AllocCharacterArrays();
    HANDLE file = scratch.Open(data, size);
    if (file == INVALID_HANDLE_VALUE) return 0;
    DWORD bytes = 0;
    if (ReadSystemInf(file, &record, &keys, &bytes) >= 0) {
        char text[64];
        for (const KeyAssignEntry* e = keys.FindFirst(KEY_UNASSIGNED); e; e = keys.FindNext())
            CKeyAssignInfo::GetKeyText(text, sizeof(text), &e->key);
        record.GetCharacterColor(2, false);
        record.GetCursorHideDelay(false);
    }
    CloseHandle(file);
    return 0;
}
