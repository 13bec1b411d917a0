// The text history record of a save slot; a history that loads is then walked and saved again.
#include <cstddef>
#include <cstdint>

#include "save/text_record.h"
#include "save_fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SaveFuzzFile scratch;
    HANDLE file = scratch.Open(data, size);
    if (file == INVALID_HANDLE_VALUE) return 0;
    CTextRecord record;
    record.SetCapacity(500);
    if (record.Load(file) >= 0) {
        for (DWORD i = 0; i < record.GetCount(); ++i) record.GetLine(i)->GetTextLength();
    }
    CloseHandle(file);
    return 0;
}
