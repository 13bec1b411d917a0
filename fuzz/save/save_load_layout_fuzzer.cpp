// The save/load screen's layout file, read from memory.
#include <cstddef>
#include <cstdint>

#include "data/cd3_reader.h"
#include "save/save_load_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CCdReader3Factor file;
    if (FAILED(file.LoadFromMemory(data, static_cast<DWORD>(size)))) return 0;
    static SSaveLoadLayout layout;
    ParseSaveLoadLayout(file, &layout);
    return 0;
}
