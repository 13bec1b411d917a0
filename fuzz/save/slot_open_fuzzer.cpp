// A slot opened for a load: preview, scene-start record and the seek to the scene chunks.
#include <cstddef>
#include <cstdint>

#include "data/file.h"
#include "save/slot_file.h"
#include "save_fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SaveFuzzFile scratch;
    HANDLE file = scratch.Open(data, size);
    if (file == INVALID_HANDLE_VALUE) return 0;
    CloseHandle(file);
    CRWFile slot;
    if (OpenSlotForLoad(scratch.ProgramPath().c_str(), &slot) >= 0) {
        BYTE first[8];
        slot.Read(first, sizeof first);
    }
    return 0;
}
