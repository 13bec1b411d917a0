// The global save: what belongs to the player rather than to one play-through (unlocked and
// viewed CGs, recollections, voices heard, completion, the hero's name parts, when it was
// created), with the two read-text flag sets and the global script variables:
//
//   header; "GLBL", u32 format version 0x10000, u32 data version 0x10000, CRC
//   sized "CG" x 2 (116 bytes each), sized "RMSN" x 2 (4 bytes each)
//   u32 n = 4 x ceil(N / 32) outside any CRC, sized "RMSN" of n bytes (voices heard)
//   "SWTC" x 2, "SVAR", fixed "OTHR" (name parts 7 + 7, u32 completion, FILETIME, CRC)
#pragma once

#include <memory>

#include "platform/kernel/win_types.h"

class CBitSwitchDynamic;
class CScenarioVariable;

constexpr DWORD GLOBAL_SAVE_VERSION = 0x10000;
constexpr DWORD CG_COUNT = 928;
constexpr DWORD RECOLLECTION_COUNT = 32;

class CGlobalSaveData {
public:
    CGlobalSaveData() = default;
    virtual ~CGlobalSaveData() = default;

    // The voices-heard array for the current character count (zeroed); 0x80004005 (reported)
    // while the count is unknown.
    HRESULT AllocGlobalArrays();
    void ReleaseGlobalArrays();
    int GetCharacterCount() const { return count_; }
    DWORD VoiceBytes() const { return count_ > 0 ? 4 * ((count_ + 31) / 32) : 0; }

    // Zeroes everything (voices heard included), stamps the creation time, names both parts
    // "--" and marks characters 1, 0 and 2 (those that exist) as heard.
    void Reset();

    void SetCgUnlocked(DWORD i);
    bool IsCgUnlocked(DWORD i) const;
    void SetCgViewed(DWORD i);
    bool IsCgViewed(DWORD i) const;
    void SetRecollectionUnlocked(DWORD i);
    bool IsRecollectionUnlocked(DWORD i) const;
    void SetRecollectionViewed(DWORD i);
    bool IsRecollectionViewed(DWORD i) const;
    void SetCharacterHeard(DWORD i);
    bool IsCharacterHeard(DWORD i) const;
    void MarkGameCleared(DWORD bits) { completion_ |= bits; }
    // For the running application title: 1 or 0; -1 while none runs.
    int IsGameCleared() const;
    DWORD GetCompletion() const { return completion_; }
    void SetCompletion(DWORD bits) { completion_ = bits; }
    bool GetFirstNamePart(char* out, DWORD size) const;
    bool SetFirstNamePart(const char* text);
    bool GetSecondNamePart(char* out, DWORD size) const;
    bool SetSecondNamePart(const char* text);
    FILETIME GetCreated() const { return created_; }
    void SetCreated(FILETIME time) { created_ = time; }

    HRESULT Write(HANDLE file) const;
    HRESULT Read(HANDLE file);

private:
    static bool SetBit(BYTE* bits, DWORD count, DWORD i);
    static bool GetBit(const BYTE* bits, DWORD count, DWORD i);

    BYTE cgUnlocked_[CG_COUNT / 8] = {};
    BYTE cgViewed_[CG_COUNT / 8] = {};
    DWORD recollectionUnlocked_ = 0;
    DWORD recollectionViewed_ = 0;
    std::unique_ptr<BYTE[]> voicesHeard_;
    int count_ = -1;
    DWORD completion_ = 0;
    char firstName_[7] = {};
    char secondName_[7] = {};
    FILETIME created_{};
};

// The program's global save record.
CGlobalSaveData* GetGlobalSaveData();

// The whole file at the handle's position (the record, both flag sets, the variables).
HRESULT WriteGlobalSave(HANDLE file, const CGlobalSaveData* record, CBitSwitchDynamic* flags1,
                        CBitSwitchDynamic* flags2, CScenarioVariable* variables);
HRESULT ReadGlobalSave(HANDLE file, CGlobalSaveData* record, CBitSwitchDynamic* flags1,
                       CBitSwitchDynamic* flags2, CScenarioVariable* variables);
HRESULT WriteGlobalSaveFile(const char* path, const CGlobalSaveData* record,
                            CBitSwitchDynamic* flags1, CBitSwitchDynamic* flags2,
                            CScenarioVariable* variables);
HRESULT ReadGlobalSaveFile(const char* path, CGlobalSaveData* record, CBitSwitchDynamic* flags1,
                           CBitSwitchDynamic* flags2, CScenarioVariable* variables);

// The program's record, read-text flags and global variables in the save folder. Memory that runs
// out fails the save with E_OUTOFMEMORY, nothing thrown.
HRESULT SaveGlobalSave();
HRESULT LoadGlobalSave();
// Reset of the record and the global variables' values; nothing is written.
void ResetGlobalSave();
HRESULT AllocGlobalArrays();
void ReleaseGlobalArrays();
