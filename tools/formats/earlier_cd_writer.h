// Writers of the earlier compiled data files (formats in data/earlier_cd_readers.h) and of the
// word sets that the battle word reader walks.
//
// Nothing in the programs writes these files: only the tests reach it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/kernel/win_types.h"

namespace kqtools {

// A growing entry table of 8-byte entries {u16 id, u16 aux, u32 value}.
class CdEntryTable {
public:
    // Returns the entry's byte offset.
    DWORD Add(WORD id, WORD aux, DWORD value);
    const std::vector<BYTE>& bytes() const { return bytes_; }

private:
    std::vector<BYTE> bytes_;
};

// CCdReader1CRC's file: the three blocks, each with its CRC trail (none for an empty block).
std::vector<BYTE> BuildCdFile1CRC(const std::vector<DWORD>& index, const std::vector<BYTE>& entries,
                                  const std::vector<BYTE>& data);

// CCdReader2's file: the records in the order given.
std::vector<BYTE> BuildCdFile2(const std::vector<std::pair<std::string, DWORD>>& records,
                               const std::vector<BYTE>& entries, const std::vector<BYTE>& data);

// CCdReader3's file: both name tables sorted by CdCompareNames and masked, every block with its
// trail.
std::vector<BYTE> BuildCdFile3(std::vector<std::pair<std::string, DWORD>> table1,
                               std::vector<std::pair<std::string, DWORD>> table2,
                               const std::vector<BYTE>& entries, const std::vector<BYTE>& data);

// Appends a word set to data: identifier, a zero word, the count, then the masked words.
// Returns its offset.
DWORD AppendBattleWordSet(std::vector<BYTE>* data, DWORD identifier,
                          const std::vector<std::string>& words);

}  // namespace kqtools
