// The earlier data-file readers over arbitrary bytes; a loaded word file is walked entry by
// entry through the battle word commands. The first byte chooses the reader (its value mod 3)
// and, with bit 7, a load from a file handle (bit 6: with the file's size) instead of memory.
// The CRC trails are made good first, so mutations reach the blocks behind them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/crc_repair.h"
#include "common/fuzz_folder.h"
#include "data/battle_word_reader.h"
#include "data/earlier_cd_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 1 << 20) return 0;
    std::vector<std::uint8_t> input(data + 1, data + size);
    const int kind = data[0] % 3;
    if (kind == 0) fuzzcrc::RepairEarlier1(input);
    if (kind == 2) fuzzcrc::RepairEarlier3(input);
    const BYTE* bytes = input.data();
    const DWORD n = static_cast<DWORD>(input.size());
    // Loads from memory or from a file handle.
    const auto load = [&](CCdReaderBase& reader) {
        if (!(data[0] & 0x80)) return reader.LoadFromMemory(bytes, n);
        static FuzzFolder folder;
        HANDLE file = folder.Open(folder.Write("f.bin", bytes, n));
        if (file == INVALID_HANDLE_VALUE) return E_FAIL;
        const HRESULT hr = reader.Load(file, (data[0] & 0x40) ? n : 0);
        if (FAILED(hr)) CloseHandle(file);
        return hr;
    };
    switch (kind) {
        case 0: {
            CCdReader1CRC reader;
            if (FAILED(load(reader))) return 0;
            CBattleWordReader walker;
            BattleWordSet set;
            for (DWORD i = 0; i < reader.GetIndexCount() && i < 256; ++i) {
                if (!reader.SeekIndex(i)) continue;
                walker.RunCommand(&reader, &set);
            }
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
            if (FAILED(load(reader))) return 0;
            for (DWORD i = 0; i < reader.GetIndexCount(); ++i) reader.GetNameRecord(i);
            if (reader.SeekData()) reader.ReadU32();
            break;
        }
        default: {
            CCdReader3 reader;
            if (FAILED(load(reader))) return 0;
            for (DWORD i = 0; i < reader.GetIndexCount2(); ++i) reader.GetNameRecord2(i);
            if (reader.SeekData()) reader.ReadU32();
            break;
        }
    }
    return 0;
}
