// The 3D object's save chunk "AdWO" read from bytes of the fuzzer, as a saved game's reader
// reads it from its file.
#include <cstdint>
#include <string>

#include "common/fuzz_folder.h"
#include "data/file.h"
#include "scene3d/adv_wed_object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzFolder folder;
    const std::string path = folder.Write("chunk.bin", data, size);
    CRWFile file;
    if (FAILED(file.Open(path.c_str(), true, false, false))) return 0;
    AdvWedObjectParams params;
    ReadAdvWedObjectChunk(&file, &params);
    return 0;
}
