// The table that binds the game's commands (the input object's logical-button bits) to keyboard
// keys and game-pad inputs, its display texts, and its chunk in the settings file:
//
//   "KyAI", u32 entry count, CRC-16 of those 8 bytes (big-endian)
//   per entry, in table order: "As@:", u32 command, u32 key word, u8 ctrl, u8 shift, u8 alt,
//   CRC-16 of those 15 bytes
#pragma once

#include <set>

#include "platform/kernel/win_types.h"

class CInputPlus;

// Byte 0 the input code, byte 1 the device (0 keyboard with a virtual-key code, 1..32 a game pad
// with one of its 64 inputs); KEY_UNASSIGNED marks a command that has no key.
constexpr DWORD KEY_UNASSIGNED = 0xFFFFFFFF;
constexpr DWORD MakeKeyWord(BYTE device, BYTE code) {
    return static_cast<DWORD>(device) << 8 | code;
}

struct KeyAssignKey {
    DWORD key = KEY_UNASSIGNED;
    BYTE shift = 0;
    BYTE ctrl = 0;
    BYTE alt = 0;
};

struct KeyAssignEntry {
    DWORD command = 0;
    KeyAssignKey key;
};

// Equal when both are the marker, or key word and the three modifiers are all equal.
bool KeysEqual(const KeyAssignKey& a, const KeyAssignKey& b);

class CKeyAssignInfo {
public:
    CKeyAssignInfo() = default;
    virtual ~CKeyAssignInfo() = default;
    CKeyAssignInfo(const CKeyAssignInfo&) = delete;
    CKeyAssignInfo& operator=(const CKeyAssignInfo&) = delete;

    void Clear();
    // Refused (null): command -1, null key, the marker on a command that has entries, a real key
    // bound anywhere already, an equal entry.
    const KeyAssignEntry* Add(DWORD command, const KeyAssignKey* key);
    bool RemoveKey(const KeyAssignKey* key);
    bool RemoveCommand(DWORD command);
    // Enumeration in table order of one command (-1: every command).
    const KeyAssignEntry* FindFirst(DWORD command);
    const KeyAssignEntry* FindNext();
    DWORD FindCommand(const KeyAssignKey* key) const;
    int IndexOf(const KeyAssignEntry* entry) const;
    bool CopyFrom(const CKeyAssignInfo* source);
    DWORD GetCount() const { return static_cast<DWORD>(set_.size()); }
    // Every entry in table order, leaving the enumeration cursor alone.
    template <class Fn>
    void ForEach(Fn fn) const {
        for (const KeyAssignEntry& e : set_) fn(e);
    }

    HRESULT Write(HANDLE file) const;
    HRESULT Read(HANDLE file);

    // Display texts (code page 932); a null buffer is refused.
    static bool GetKeyText(char* buffer, DWORD size, const KeyAssignKey* key);
    static bool GetKeyName(char* buffer, DWORD size, DWORD vk);
    static bool GetPadInputName(char* buffer, DWORD size, BYTE code);
    static bool GetPadCodeName(char* buffer, DWORD size, DWORD code);

private:
    struct Order {
        bool operator()(const KeyAssignEntry& a, const KeyAssignEntry& b) const;
    };
    using Set = std::set<KeyAssignEntry, Order>;
    const KeyAssignEntry* NextMatch();

    Set set_;
    Set::const_iterator cursor_ = set_.end();
    DWORD filter_ = KEY_UNASSIGNED;
};

// The program's one key table (beside the settings record).
CKeyAssignInfo* GetKeyAssignInfo();

// Binds the mouse buttons to commands 0x1, 0x2, 0x4, then every entry with a key to its command.
bool ApplyKeyAssign(CInputPlus* input, const CKeyAssignInfo* keys);
// The 35 default entries.
bool ResetKeyAssign(CKeyAssignInfo* keys);
