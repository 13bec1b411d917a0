/*
 * Decodes masked words from a record stream and follows jumps between its entries. RunCommand
 * checks the pointers, then Run picks the action by entry id and calls itself for a jump;
 * ReadWordSet collects the words through ReadWord.
 */
#include "data/battle_word_reader.h"

#include <cstring>

HRESULT CBattleWordReader::ReadWord(CCdReader1CRC* stream, char* slot, DWORD* length) {
    if (stream->DataLeft() < 4) return E_BAD_RECORD;
    DWORD n = stream->ReadU32() ^ BATTLE_WORD_LENGTH_MASK;
    if (stream->DataLeft() < n) return E_BAD_RECORD;
    const BYTE* bytes = stream->GetReadPointer();
    // Skipping before the size test leaves the stream at the next word even when this one is
    // refused.
    stream->Skip(n);
    *length = n == 0 ? 0 : n + 1;
    // The terminator needs a byte, so 44 bytes still fit (44 + 1 = 45) and 45 do not.
    if (n + 1 > BATTLE_WORD_SIZE) {
        if (slot != nullptr) slot[0] = '\0';
        return E_INVALIDARG;
    }
    if (slot != nullptr) {
        for (DWORD i = 0; i < n; ++i) slot[i] = static_cast<char>(bytes[i] ^ BATTLE_WORD_BYTE_MASK);
        slot[n] = '\0';
    }
    return S_OK;
}

HRESULT CBattleWordReader::ReadWordSet(CCdReader1CRC* stream, BattleWordSet* set) {
    if (stream == nullptr || set == nullptr) return E_INVALIDARG;
    if (!stream->SeekData()) return S_FALSE;
    if (stream->DataLeft() < 12) return E_BAD_RECORD;
    // Filled locally and copied out at the end, so damaged data leaves the caller's set unchanged.
    BattleWordSet read;
    read.zero = 0;
    read.identifier = stream->ReadU32();
    stream->ReadU32();
    DWORD count = stream->ReadU32();
    for (DWORD i = 0; i < count; ++i) {
        DWORD length = 0;
        bool kept = i < BATTLE_WORD_MAX;
        HRESULT hr = ReadWord(stream, kept ? read.words[i] : nullptr, &length);
        if (hr == E_BAD_RECORD) return hr;  // a word too long is not an error of the set
        if (kept) read.lengths[i] = length;
    }
    read.count = count < BATTLE_WORD_MAX ? count : BATTLE_WORD_MAX;
    *set = read;
    return S_OK;
}

HRESULT CBattleWordReader::RunCommand(CCdReader1CRC* stream, BattleWordSet* set) {
    if (stream == nullptr || set == nullptr) return E_INVALIDARG;
    return Run(stream, set, 0);
}

HRESULT CBattleWordReader::Run(CCdReader1CRC* stream, BattleWordSet* set, DWORD depth) {
    switch (stream->GetId()) {
        case 0:
        case 3:
        case 5:
            return S_OK;
        case 1:
        case 2:
            return ReadWordSet(stream, set);
        case 4: {
            // Depth starts at 0, so eight nested jumps are followed and a ninth is refused.
            if (depth >= BATTLE_JUMP_DEPTH) return E_BAD_RECORD;
            DWORD position = stream->GetPosition();
            HRESULT hr = S_OK;
            // An entry that jumps to itself is not run again and yields S_OK.
            if (stream->SeekIndex(stream->GetEntryWord(1)) && stream->GetPosition() != position)
                hr = Run(stream, set, depth + 1);
            // Restored on failure too, so the caller's cursor stays on the jump entry.
            stream->SetPosition(position);
            return hr;
        }
        default:
            return E_INVALIDARG;
    }
}
