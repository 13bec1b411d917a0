// The earlier data-file readers over arbitrary bytes; a loaded word file is walked entry by
// entry through the battle word commands.
#include <cstddef>
#include <cstdint>

#include "data/battle_word_reader.h"
#include "data/earlier_cd_readers.h"

// The first byte modulo 3 picks one of three readers, which loads the remaining bytes; a failed
// load ends the run. After a load the index and data are read back and the results dropped.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 1 << 20) return 0;
    const BYTE* bytes = data + 1;
    // With a size of 1 this is 0, so each reader must also cope with an empty input.
    DWORD n = static_cast<DWORD>(size - 1);
    switch (data[0] % 3) {
        case 0: {
            CCdReader1CRC reader;
            if (FAILED(reader.LoadFromMemory(bytes, n))) return 0;
            CBattleWordReader walker;
            BattleWordSet set;
            for (DWORD i = 0; i < reader.GetIndexCount() && i < 256; ++i) {
                if (!reader.SeekIndex(i)) continue;
                walker.RunCommand(&reader, &set);
            }
            // The bound is inclusive, so the end position itself is tried: an entries size of 16
            // gives offsets 0, 8 and 16. The second limit stops the walk after 2040, at most 256
            // steps.
            for (DWORD offset = 0; offset <= reader.GetEntriesSize() && offset < 2048;
                 offset += 8) {
                reader.SetPosition(offset);
                walker.RunCommand(&reader, &set);
                reader.GetEntryWord(3);
            }
            break;
        }
        case 1: {
            CCdReader2 reader;
            if (FAILED(reader.LoadFromMemory(bytes, n))) return 0;
            for (DWORD i = 0; i < reader.GetIndexCount(); ++i) reader.GetNameRecord(i);
            if (reader.SeekData()) reader.ReadU32();
            break;
        }
        default: {
            CCdReader3 reader;
            if (FAILED(reader.LoadFromMemory(bytes, n))) return 0;
            for (DWORD i = 0; i < reader.GetIndexCount2(); ++i) reader.GetNameRecord2(i);
            if (reader.SeekData()) reader.ReadU32();
            break;
        }
    }
    return 0;
}
