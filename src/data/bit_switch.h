// The read-text flags: per scenario file name, a growable array of bits, one per text number of
// that file. The whole table lives in the global save as an "SWTC" chunk:
//
//   header: "SWTC", u32 entry count, CRC-16 of those 8 bytes (big-endian)
//   each entry, in name order: 128-byte NUL-padded name, u32 byte size of the bit array,
//   CRC-16 of those 132 bytes; then, when the size is not 0, the words and their own CRC-16.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/kernel/win_types.h"

constexpr DWORD SWTC_TAG = 0x43545753;  // "SWTC"
constexpr DWORD BITSWITCH_MAX_WORDS = 640000;
constexpr DWORD BITSWITCH_NAME_FIELD = 128;

class CBitSwitchDynamic {
public:
    struct Entry {
        DWORD wordCount = 0;
        std::unique_ptr<DWORD[]> words;
    };

    CBitSwitchDynamic() = default;
    virtual ~CBitSwitchDynamic() = default;
    CBitSwitchDynamic(const CBitSwitchDynamic&) = delete;
    CBitSwitchDynamic& operator=(const CBitSwitchDynamic&) = delete;

    bool GetBit(const char* fileName, DWORD index) const;
    HRESULT SetBit(const char* fileName, DWORD index);
    void Clear() { map_.clear(); }
    HRESULT WriteChunk(HANDLE file);
    HRESULT ReadChunk(HANDLE file);

    DWORD GetEntryCount() const { return static_cast<DWORD>(map_.size()); }
    const Entry* FindEntry(const char* fileName) const;

    HRESULT CreateEntry(const char* fileName, Entry** out);
    HRESULT Grow(Entry* entry, DWORD wordsNeeded);

private:
    std::map<std::string, Entry> map_;
};

// The two tables of the program: the read-text flags and the second table the global save keeps.
CBitSwitchDynamic* GetReadTextFlags();
CBitSwitchDynamic* GetSecondBitSwitch();
