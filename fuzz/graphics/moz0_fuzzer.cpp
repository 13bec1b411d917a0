// The "MOZ0" parser over bytes from the fuzzer, then the parsed shapes through the working list
// and the transformed merge.
#include "image/mosaic_area.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMosaicArea list;
    if (list.LoadFromMemory(data, static_cast<UINT>(size)) != 0) return 0;
    CEsMosaicArea area, frame;
    area.Create(8, 1024, 576);
    frame.Create(8, 1024, 576);
    area.CopyFromList(&list, nullptr);
    const RECT clip{0, 0, 1024, 576};
    MergeMosaicAreas(&frame, &area, &clip, 3, -4);
    MergeMosaicAreasTransformed(&frame, &area, &clip, 1, 2, 10.0f, 20.0f, 1.5f, 0.5f, 0.7f);
    return 0;
}
