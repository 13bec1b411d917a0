// The save tool's dump over any bytes: each input written to a file and dumped, its listing
// thrown away. The seeds are a settings file, a global save, a slot and a slot holding an
// adventure's state with a link record, as the tool writes them, and two slots the game wrote:
// one during screen effects, one with a sprite on screen; and a player's slot with the record of
// the files its restore point was copied from before its scene.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "save_fuzz_file.h"
#include "save_tool/save_dump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SaveFuzzFile scratch;
    static std::FILE* nowhere = std::fopen("/dev/null", "w");
    if (nowhere == nullptr) return 0;
    HANDLE file = scratch.Open(data, size);
    if (file == INVALID_HANDLE_VALUE) return 0;
    CloseHandle(file);
    DumpSaveFile(scratch.Path().c_str(), nowhere, nowhere);
    return 0;
}
