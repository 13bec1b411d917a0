// A small command walker over a CCdReader1CRC file of words: the id of the current entry picks a
// command; commands 1 and 2 read a word set from the entry's data, command 4 runs the entry that
// its aux word names (through the index) and comes back, 0, 3 and 5 do nothing.
//
// Word-set data: u32 identifier, u32 (skipped), u32 word count, then per word u32 length XOR
// BATTLE_WORD_LENGTH_MASK and that many bytes each XOR BATTLE_WORD_BYTE_MASK.
//
// Nothing in the programs reads word sets yet: only the tests and the fuzz target reach it.
#pragma once

#include "data/earlier_cd_readers.h"
#include "platform/kernel/win_types.h"

constexpr DWORD BATTLE_WORD_LENGTH_MASK = 0x6E2D91B7;
constexpr BYTE BATTLE_WORD_BYTE_MASK = 0x4F;
constexpr DWORD BATTLE_WORD_MAX = 3;
constexpr DWORD BATTLE_WORD_SIZE = 45;  // with the terminator
// How many command-4 jumps may nest before the data counts as damaged (a loop of jumps).
constexpr DWORD BATTLE_JUMP_DEPTH = 8;

struct BattleWordSet {
    DWORD identifier = 0;
    DWORD zero = 0;
    DWORD count = 0;  // words kept, at most BATTLE_WORD_MAX
    // L + 1 for a word of L bytes (also for one too long to keep), 0 for an empty word.
    DWORD lengths[BATTLE_WORD_MAX] = {};
    char words[BATTLE_WORD_MAX][BATTLE_WORD_SIZE] = {};
};

class CBattleWordReader {
public:
    virtual ~CBattleWordReader() = default;

    // Reads the word set of the stream's cursor entry. S_FALSE (set untouched) when the entry has
    // no data; 0x8007049C when the data ends inside the set. Words beyond BATTLE_WORD_MAX are
    // read past and not kept; a word of 45 bytes or more is skipped, its slot left empty.
    HRESULT ReadWordSet(CCdReader1CRC* stream, BattleWordSet* set);
    // Runs the command of the cursor entry. E_INVALIDARG for an id above 5; 0x8007049C for
    // jumps nested deeper than BATTLE_JUMP_DEPTH.
    HRESULT RunCommand(CCdReader1CRC* stream, BattleWordSet* set);

private:
    HRESULT Run(CCdReader1CRC* stream, BattleWordSet* set, DWORD depth);
    // One word into slot (or past it when slot is null). E_INVALIDARG for a word too long.
    HRESULT ReadWord(CCdReader1CRC* stream, char* slot, DWORD* length);
};
