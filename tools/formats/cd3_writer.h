// Writer of compiled data files (".cd3", format in data/cd3_format.h): three name tables, the
// entry table and the data pool. Names are sorted by CdCompareNames, the order the reader's
// binary search expects; a name given twice in one table is refused.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/win_types.h"

namespace kqtools {

class Cd3Builder {
public:
    // Adds a name to table k (1-3) with its value (in scripts: the byte offset of an entry).
    void AddName(int table, std::string_view name, DWORD value);
    // Appends an entry; returns its byte offset in the entry table.
    DWORD AddEntry(WORD id, WORD aux, DWORD value);
    // Byte offset the next entry will get.
    DWORD NextEntryOffset() const { return static_cast<DWORD>(entries_.size() * 8); }
    // Appends bytes to the data pool; returns their offset.
    DWORD AddData(const void* data, std::size_t size);
    DWORD AddU32(DWORD value);
    // Appends text with each byte XORed with mask (0: plain); returns its offset.
    DWORD AddText(std::string_view text, BYTE mask);

    // The file's bytes; false (with *error) for a duplicate or over-long name.
    bool Build(std::vector<BYTE>* out, std::string* error) const;
    // Build, then write to a Linux path through a temporary file.
    bool WriteFile(const std::string& linuxPath, std::string* error) const;

private:
    struct Name {
        std::string name;
        DWORD value;
    };
    struct Entry {
        WORD id;
        WORD aux;
        DWORD value;
    };
    std::vector<Name> tables_[3];
    std::vector<Entry> entries_;
    std::vector<BYTE> pool_;
};

}  // namespace kqtools
