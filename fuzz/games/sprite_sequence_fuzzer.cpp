// A sprite sequence read from a compiled data file in memory: the parse must end in a result
// code, and an accepted sequence must hold only cells of its images and entries of its groups.
// Each mutation is followed by the repair of the file's CRC-16 trails, so that most inputs reach
// the sequence's records instead of the trail checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/crc_repair.h"
#include "games/sprite_sequence.h"

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned /*seed*/) {
    return fuzzcrc::MutateAndRepair(data, size, maxSize, fuzzcrc::RepairCd3);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    CSequence7734 seq;
    if (FAILED(seq.LoadFromMemory(data, static_cast<DWORD>(size), "fuzz.Sprite7734.cd3"))) {
        if (seq.GetTimelineCount() != 0 || seq.GetImageCount() != 0) std::abort();
        return 0;
    }
    const DWORD images = seq.GetImageCount();
    if (images < 1 || images > 5 || seq.GetTimelineCount() < 1 || seq.GetGroupCount() < 1)
        std::abort();
    for (DWORD g = 1; g <= seq.GetGroupCount(); ++g) {
        DWORD n = 0;
        const SSequenceCell* cells = seq.GetCells(g, &n);
        for (DWORD i = 0; i < n; ++i)
            if (cells[i].image < 1 || cells[i].image > images) std::abort();
    }
    for (DWORD i = 1; i <= seq.GetTimelineCount(); ++i) {
        const WORD g = seq.GetTimelineEntry(i).cellGroup;
        if (g < 1 || g > seq.GetGroupCount()) std::abort();
    }
    CSequenceCursor cursor;
    cursor.Start(0, &seq);
    for (DWORD t = 0; t < 2000; t += 97) {
        cursor.Run(t);
        DWORD n = 0;
        if (seq.GetCells(cursor.CurrentGroup(), &n) == nullptr) std::abort();
    }
    return 0;
}
