// The digest check of a slot file and the preview read after it.
#include <cstddef>
#include <cstdint>

#include "save/slot_file.h"
#include "save_fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SaveFuzzFile scratch;
    HANDLE file = scratch.Open(data, size);
    if (file == INVALID_HANDLE_VALUE) return 0;
    CloseHandle(file);
    VerifySlotFile(scratch.Path().c_str());
    return 0;
}
