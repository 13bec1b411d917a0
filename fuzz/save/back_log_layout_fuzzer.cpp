// The back log's layout file, read from memory: the sprite lists, then the main block.
#include <cstddef>
#include <cstdint>

#include "data/cd3_reader.h"
#include "save/back_log_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CCdReader3Factor file;
    if (FAILED(file.LoadFromMemory(data, static_cast<DWORD>(size)))) return 0;
    static SBackLogLists lists;
    static SBackLogLayout layout;
    ParseBackLogLists(file, &lists);
    ParseBackLogLayout(file, &layout);
    return 0;
}
