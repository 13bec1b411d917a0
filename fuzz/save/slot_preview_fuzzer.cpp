// The preview of a save slot, read with its two thumbnails and without them.
#include <cstddef>
#include <cstdint>

#include "graphics/surface.h"
#include "save/slot_file.h"
#include "save/slot_header.h"
#include "save_fuzz_file.h"
#include "slot_fuzz_graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SaveFuzzFile scratch;
    if (!SlotFuzzGraphics()) return 0;
    for (bool withThumbs : {true, false}) {
        HANDLE file = scratch.Open(data, size);
        if (file == INVALID_HANDLE_VALUE) return 0;
        CSSurface small, large;
        CSlotHeader header;
        DWORD previewEnd = 0;
        ReadSlotPreview(file, &header, withThumbs, &small, &large, &previewEnd);
        CloseHandle(file);
    }
    return 0;
}
