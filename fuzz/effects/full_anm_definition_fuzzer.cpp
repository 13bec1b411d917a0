// An animation definition read from a compiled data file in memory: the parse must end in a
// result code, and an accepted definition must name only images it lists. Each mutation is
// followed by the repair of the file's CRC-16 trails, so that most inputs reach the records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/crc_repair.h"
#include "data/cd3_reader.h"
#include "effects/full_anm_definition.h"

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned /*seed*/) {
    return fuzzcrc::MutateAndRepair(data, size, maxSize, fuzzcrc::RepairCd3);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    CCdReader3Factor reader;
    if (FAILED(reader.LoadFromMemory(data, static_cast<DWORD>(size)))) return 0;
    FullAnmDefinition def;
    if (FAILED(ParseFullAnmDefinition(&reader, &def))) return 0;
    if (def.layout > 1 || def.imageIds.empty() || def.frames.empty()) std::abort();
    for (const FullAnmFrame& f : def.frames)
        if (f.frame / def.FramesPerImage() >= def.imageIds.size()) std::abort();
    return 0;
}
