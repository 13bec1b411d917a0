/*
 * Keeps the command bindings in an ordered set and converts them to display text, to a CRC-checked
 * chunk and to assignments of the input object. Defaults and entries read from a file both go
 * through Add, which lets a key with its modifiers be bound only once. FindFirst sets the cursor
 * and filter that FindNext continues from, and a change to the set moves the cursor to the end,
 * which stops a running enumeration. The input object sees a changed table only after
 * ApplyKeyAssign.
 */
#include "data/key_assign_info.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "core/input.h"
#include "core/report.h"
#include "data/save_container.h"
#include "platform/kernel/cp932_literal.h"

namespace {

constexpr DWORD kHeaderTag = MakeSaveTag("KyAI");
constexpr DWORD kEntryTag = MakeSaveTag("As@:");

struct NamedCode {
    DWORD code;
    const char* name;
};

// Key names of a Japanese keyboard layout; the first row is the marker of an unassigned command.
const NamedCode kKeyNames[] = {
    {KEY_UNASSIGNED, KQ_CP932("<未設定>")},
    {0x08, "BackSpace"},
    {0x09, "Tab"},
    {0x0C, "Clear"},
    {0x0D, "Enter"},
    {0x10, "Shift"},
    {0x11, "Ctrl"},
    {0x12, "Alt"},
    {0x13, "Pause"},
    {0x1B, "Esc"},
    {0x1C, "Convert"},
    {0x1D, "NonConvert"},
    {0x20, "Space"},
    {0x21, "PageUp"},
    {0x22, "PageDown"},
    {0x23, "End"},
    {0x24, "Home"},
    {0x25, "Left"},
    {0x26, "Up"},
    {0x27, "Right"},
    {0x28, "Down"},
    {0x2D, "Insert"},
    {0x2E, "Delete"},
    {0x2F, "Help"},
    {0x5D, "Apps"},
    {0x60, "NumPad 0"},
    {0x61, "NumPad 1"},
    {0x62, "NumPad 2"},
    {0x63, "NumPad 3"},
    {0x64, "NumPad 4"},
    {0x65, "NumPad 5"},
    {0x66, "NumPad 6"},
    {0x67, "NumPad 7"},
    {0x68, "NumPad 8"},
    {0x69, "NumPad 9"},
    {0x6A, "NumPad *"},
    {0x6B, "NumPad +"},
    {0x6D, "NumPad -"},
    {0x6E, "NumPad ."},
    {0x6F, "NumPad /"},
    {0x70, "F1"},
    {0x71, "F2"},
    {0x72, "F3"},
    {0x73, "F4"},
    {0x74, "F5"},
    {0x75, "F6"},
    {0x76, "F7"},
    {0x77, "F8"},
    {0x78, "F9"},
    {0x79, "F10"},
    {0x7A, "F11"},
    {0x7B, "F12"},
    {0x7C, "F13"},
    {0x7D, "F14"},
    {0x7E, "F15"},
    {0x7F, "F16"},
    {0x80, "F17"},
    {0x81, "F18"},
    {0x82, "F19"},
    {0x83, "F20"},
    {0x84, "F21"},
    {0x85, "F22"},
    {0x86, "F23"},
    {0x87, "F24"},
    {0x90, "NumLock"},
    {0x91, "ScrollLock"},
    {0xBA, ":"},
    {0xBB, ";"},
    {0xBC, ","},
    {0xBD, "-"},
    {0xBE, "."},
    {0xBF, "/"},
    {0xC0, "@"},
    {0xDB, "["},
    {0xDC, "\\"},
    {0xDD, "]"},
    {0xDE, "^"},
    {0xE2, "BackSlash"},
};
static_assert(std::size(kKeyNames) == 78);

// Indexed by pad code: 0 to 31 are axis and POV directions, and 32 is the word that
// GetPadInputName puts before a button number.
const char* const kPadNames[33] = {
    "X(+)",       "X(-)",       "Y(+)",       "Y(-)",      "Z(+)",      "Z(-)",       "RX(+)",
    "RX(-)",      "RY(+)",      "RY(-)",      "RZ(+)",     "RZ(-)",     "Slider1(+)", "Slider2(+)",
    "Slider1(-)", "Slider2(-)", "Pov1 Up",    "Pov2 Up",   "Pov3 Up",   "Pov4 Up",    "Pov1 Right",
    "Pov2 Right", "Pov3 Right", "Pov4 Right", "Pov1 Down", "Pov2 Down", "Pov3 Down",  "Pov4 Down",
    "Pov1 Left",  "Pov2 Left",  "Pov3 Left",  "Pov4 Left", "Button",
};

// Null for a code without a row. Digits and letters have no row, so GetKeyName deals with them
// before it calls this.
const char* FindKeyName(DWORD vk) {
    for (const NamedCode& row : kKeyNames)
        if (row.code == vk) return row.name;
    return nullptr;
}

struct DefaultEntry {
    DWORD command;
    BYTE device;
    BYTE code;
};

constexpr BYTE kKbd = 0;
constexpr BYTE kPad = 1;
// ResetKeyAssign stops at the first entry that Add refuses, so a device and code pair must not
// appear twice here. A command may have several rows. The row {0x8, kPad, 16} becomes key word
// 0x0110.
const DefaultEntry kDefaults[] = {
    {0x8, kKbd, 0x26},    {0x8, kPad, 3},        {0x8, kPad, 16},       {0x10, kKbd, 0x28},
    {0x10, kPad, 2},      {0x10, kPad, 24},      {0x20, kKbd, 0x25},    {0x20, kPad, 1},
    {0x20, kPad, 28},     {0x40, kKbd, 0x27},    {0x40, kPad, 0},       {0x40, kPad, 20},
    {0x80, kKbd, 0x0D},   {0x80, kPad, 32},      {0x100, kKbd, 0x1B},   {0x100, kPad, 33},
    {0x200, kKbd, 0x5D},  {0x200, kKbd, 0x20},   {0x200, kPad, 35},     {0x400, kKbd, 0x21},
    {0x400, kPad, 36},    {0x800, kKbd, 0x22},   {0x800, kPad, 37},     {0x10000, kKbd, 0x10},
    {0x1000, kKbd, 0x11}, {0x1000, kPad, 34},    {0x4000, kKbd, 'A'},   {0x2000, kKbd, 'S'},
    {0x8000, kKbd, 0x08}, {0x8000, kKbd, 'D'},   {0x100000, kKbd, 'X'}, {0x200000, kKbd, 'C'},
    {0x80000, kKbd, 'O'}, {0x20000, kKbd, 0x09}, {0x40000, kKbd, '1'},
};
static_assert(std::size(kDefaults) == 35);

// Packs the modifiers into 0 to 7 for sorting: Ctrl with Alt gives 4 | 1 = 5 and so comes after
// Shift alone, which is 2.
int ModifierNumber(const KeyAssignKey& k) {
    return (k.ctrl ? 4 : 0) | (k.shift ? 2 : 0) | (k.alt ? 1 : 0);
}

HRESULT KeyTableCorrupt() {
    return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
}

}  // namespace

// Two markers are equal whatever their modifier bytes hold. For real keys the bytes themselves are
// compared, so 1 and 2 would differ; pass modifiers as 0 or 1, as Add stores them.
bool KeysEqual(const KeyAssignKey& a, const KeyAssignKey& b) {
    if (a.key == KEY_UNASSIGNED && b.key == KEY_UNASSIGNED) return true;
    return a.key == b.key && a.shift == b.shift && a.ctrl == b.ctrl && a.alt == b.alt;
}

// The marker is the largest key word and sorts last within its command. Its modifiers are left out
// of the comparison, so two markers of one command count as the same entry, in line with
// KeysEqual.
bool CKeyAssignInfo::Order::operator()(const KeyAssignEntry& a, const KeyAssignEntry& b) const {
    if (a.command != b.command) return a.command < b.command;
    if (a.key.key != b.key.key) return a.key.key < b.key.key;
    if (a.key.key == KEY_UNASSIGNED) return false;
    return ModifierNumber(a.key) < ModifierNumber(b.key);
}

void CKeyAssignInfo::Clear() {
    set_.clear();
    // The cursor may have pointed at an element that is now gone; end() remains valid and means
    // that no enumeration is running.
    cursor_ = set_.end();
}

const KeyAssignEntry* CKeyAssignInfo::Add(DWORD command, const KeyAssignKey* key) {
    if (command == KEY_UNASSIGNED || key == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    KeyAssignEntry entry{command, *key};
    // Reduced to 0 or 1 because KeysEqual compares the bytes.
    entry.key.shift = key->shift != 0;
    entry.key.ctrl = key->ctrl != 0;
    entry.key.alt = key->alt != 0;
    if (entry.key.key == KEY_UNASSIGNED) {
        entry.key.shift = entry.key.ctrl = entry.key.alt = 0;
        // Key word 0 without modifiers is the smallest possible key, so lower_bound lands on the
        // first entry of this command if it has one. That entry, real key or marker, is enough to
        // refuse a new marker.
        auto it = set_.lower_bound(KeyAssignEntry{command, KeyAssignKey{0, 0, 0, 0}});
        if (it != set_.end() && it->command == command) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return nullptr;
        }
    } else if (FindCommand(&entry.key) != KEY_UNASSIGNED) {
        // The key may already belong to this command or to another. Modifiers count, so Ctrl+A and
        // plain A can both be bound.
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    auto [it, inserted] = set_.insert(entry);
    if (!inserted) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    cursor_ = set_.end();
    // Points into the set, so it is valid only until this entry is erased or the table is
    // replaced.
    return &*it;
}

// Stopping at the first match is enough, because Add admits a real key with its modifiers only
// once. The marker is refused since several commands may hold it and it would not identify one
// entry.
bool CKeyAssignInfo::RemoveKey(const KeyAssignKey* key) {
    if (key == nullptr || key->key == KEY_UNASSIGNED) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    for (auto it = set_.begin(); it != set_.end(); ++it) {
        if (KeysEqual(it->key, *key)) {
            set_.erase(it);
            cursor_ = set_.end();
            return true;
        }
    }
    return false;
}

bool CKeyAssignInfo::RemoveCommand(DWORD command) {
    bool erased = false;
    for (auto it = set_.begin(); it != set_.end();) {
        if (it->command == command) {
            // erase invalidates the iterator and returns the following element, so this branch
            // must not advance again.
            it = set_.erase(it);
            erased = true;
        } else {
            ++it;
        }
    }
    cursor_ = set_.end();
    return erased;
}

// Starts with the entry under the cursor, which may itself match. With KEY_UNASSIGNED as the
// filter no entry is skipped.
const KeyAssignEntry* CKeyAssignInfo::NextMatch() {
    while (cursor_ != set_.end() && filter_ != KEY_UNASSIGNED && cursor_->command != filter_)
        ++cursor_;
    return cursor_ != set_.end() ? &*cursor_ : nullptr;
}

const KeyAssignEntry* CKeyAssignInfo::FindFirst(DWORD command) {
    cursor_ = set_.begin();
    filter_ = command;
    return NextMatch();
}

const KeyAssignEntry* CKeyAssignInfo::FindNext() {
    if (cursor_ == set_.end()) return nullptr;
    // Steps past the entry returned last, or NextMatch would return it again. The test above
    // matters because end() must not be incremented.
    ++cursor_;
    return NextMatch();
}

// A linear scan, because the set is sorted by command first and cannot be searched by key alone.
DWORD CKeyAssignInfo::FindCommand(const KeyAssignKey* key) const {
    if (key == nullptr) return KEY_UNASSIGNED;
    for (const KeyAssignEntry& e : set_)
        if (KeysEqual(e.key, *key)) return e.command;
    return KEY_UNASSIGNED;
}

// Compares by value, so a copy of an entry is found as well as a pointer obtained from the table.
int CKeyAssignInfo::IndexOf(const KeyAssignEntry* entry) const {
    if (entry == nullptr) return -1;
    int index = 0;
    for (const KeyAssignEntry& e : set_) {
        if (e.command == entry->command && KeysEqual(e.key, entry->key)) return index;
        ++index;
    }
    return -1;
}

bool CKeyAssignInfo::CopyFrom(const CKeyAssignInfo* source) {
    if (source == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // Copying the table onto itself leaves even a running enumeration untouched.
    if (source == this) return true;
    // Built aside and swapped in: memory that runs out on the way leaves this table whole.
    Set copy(source->set_);
    set_.swap(copy);
    // An iterator into the old elements now belongs to copy, which is destroyed on return.
    cursor_ = set_.end();
    return true;
}

HRESULT CKeyAssignInfo::Write(HANDLE file) const {
    if (file == INVALID_HANDLE_VALUE) return KeyTableCorrupt();
    CSaveWriter w(file);
    w.U32(kHeaderTag);
    w.U32(static_cast<DWORD>(set_.size()));
    w.Crc();
    for (const KeyAssignEntry& e : set_) {
        w.U32(kEntryTag);
        w.U32(e.command);
        w.U32(e.key.key);
        // The file holds ctrl before shift, the reverse of their order in KeyAssignKey; Read must
        // keep the same sequence.
        w.U8(e.key.ctrl != 0);
        w.U8(e.key.shift != 0);
        w.U8(e.key.alt != 0);
        w.Crc();
    }
    return w.Result();
}

HRESULT CKeyAssignInfo::Read(HANDLE file) {
    if (file == INVALID_HANDLE_VALUE)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // The old entries are dropped before anything is read, and a failure further down leaves just
    // the entries accepted so far.
    Clear();
    CSaveReader r(file);
    const DWORD tag = r.U32();
    const DWORD count = r.U32();
    const bool headerOk = r.Crc();
    // Tested before the tag and CRC, so that a failed read returns the reader's own result and not
    // the bad-record code.
    if (r.Failed()) return r.Result();
    if (tag != kHeaderTag || !headerOk) return KeyTableCorrupt();
    // The count comes from the file; if it is too large, the loop ends at the first entry that
    // cannot be read or lacks its tag.
    for (DWORD i = 0; i < count; ++i) {
        const DWORD entryTag = r.U32();
        if (r.Failed()) return r.Result();
        if (entryTag != kEntryTag) return KeyTableCorrupt();
        KeyAssignEntry e;
        e.command = r.U32();
        e.key.key = r.U32();
        e.key.ctrl = r.U8();
        e.key.shift = r.U8();
        e.key.alt = r.U8();
        const bool ok = r.Crc();
        if (r.Failed()) return r.Result();
        if (!ok || e.key.ctrl > 1 || e.key.shift > 1 || e.key.alt > 1) return KeyTableCorrupt();
        // Entries with a correct CRC can still break the table's rules, for example by binding one
        // key twice.
        if (Add(e.command, &e.key) == nullptr)
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return 0;
}

bool CKeyAssignInfo::GetKeyName(char* buffer, DWORD size, DWORD vk) {
    if (buffer == nullptr || size == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // These virtual-key codes equal the ASCII characters, so 0x41 prints as A.
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) {
        std::snprintf(buffer, size, "%c", static_cast<char>(vk));
        return true;
    }
    if (const char* name = FindKeyName(vk)) {
        std::snprintf(buffer, size, "%s", name);
        return true;
    }
    // The buffer is filled even when false is returned: code 0x07 gives [@07].
    std::snprintf(buffer, size, "[@%02x]", vk);
    return false;
}

bool CKeyAssignInfo::GetPadCodeName(char* buffer, DWORD size, DWORD code) {
    if (buffer == nullptr || size == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    if (code < std::size(kPadNames)) {
        std::snprintf(buffer, size, "%s", kPadNames[code]);
        return true;
    }
    std::snprintf(buffer, size, "[@%02x]", code);
    return false;
}

bool CKeyAssignInfo::GetPadInputName(char* buffer, DWORD size, BYTE code) {
    if (buffer == nullptr || size == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // Buttons are numbered from 1: code 35 gives 35 - 31 = 4, shown as Button 4.
    if (code >= 32 && code <= 63) {
        std::snprintf(buffer, size, "%s %u", kPadNames[32], code - 31u);
        return true;
    }
    // Codes below 32 get their direction name; codes from 64 up get the bracketed form, such as
    // [@40], and false.
    return GetPadCodeName(buffer, size, code);
}

bool CKeyAssignInfo::GetKeyText(char* buffer, DWORD size, const KeyAssignKey* key) {
    if (buffer == nullptr || size == 0 || key == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    buffer[0] = '\0';
    // Must come before the split into bytes, where the marker would pass for device 255.
    if (key->key == KEY_UNASSIGNED) return GetKeyName(buffer, size, KEY_UNASSIGNED);
    // Key word 0x0123 splits into device 1 and code 0x23 = 35, which ends up as GamePad 1 - Button
    // 4.
    const DWORD device = key->key >> 8 & 0xFF;
    const BYTE code = static_cast<BYTE>(key->key & 0xFF);
    if (device == 0) {
        DWORD used = 0;
        // Codes 0x10 to 0x12 are Shift, Ctrl and Alt themselves and take no prefix; Ctrl with its
        // own flag set would otherwise read Ctrl+Ctrl.
        if (code < 0x10 || code > 0x12) {
            auto prefix = [&](bool on, DWORD vk) {
                if (!on || used >= size) return;
                int n = std::snprintf(buffer + used, size - used, "%s+", FindKeyName(vk));
                // snprintf returns the length the full text needs, not what fitted, so the sum is
                // capped to leave room for a terminator. With size 8, Ctrl+ gives 5, then Shift+
                // would give 11 and is held at 7.
                if (n > 0) used = std::min<DWORD>(size - 1, used + static_cast<DWORD>(n));
            };
            prefix(key->ctrl != 0, 0x11);
            prefix(key->shift != 0, 0x10);
            prefix(key->alt != 0, 0x12);
        }
        return GetKeyName(buffer + used, size - used, code);
    }
    if (device <= 32) {
        int n = std::snprintf(buffer, size, "GamePad %u - ", device);
        DWORD used = n > 0 ? std::min<DWORD>(size - 1, static_cast<DWORD>(n)) : 0;
        return GetPadInputName(buffer + used, size - used, code);
    }
    std::snprintf(buffer, size, "no device");
    return true;
}

// The table starts empty, until it is filled by ResetKeyAssign, Read, CopyFrom or Add.
CKeyAssignInfo* GetKeyAssignInfo() {
    static CKeyAssignInfo keys;
    return &keys;
}

bool ApplyKeyAssign(CInputPlus* input, const CKeyAssignInfo* keys) {
    if (input == nullptr || keys == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // Without this, keys since removed from the table would keep their old commands.
    input->ClearAssignments();
    // Device 0 with virtual-key codes 1, 2 and 4: the left, right and middle mouse buttons. They
    // are not table entries, so clearing or loading the table does not unbind them.
    input->AddAssignment(0x1, 0, 1);
    input->AddAssignment(0x2, 0, 2);
    input->AddAssignment(0x4, 0, 4);
    keys->ForEach([input](const KeyAssignEntry& e) {
        // Cutting the marker into bytes would otherwise bind the command to device 0xFF, code
        // 0xFF.
        if (e.key.key == KEY_UNASSIGNED) return;
        input->AddAssignment(e.command, static_cast<BYTE>(e.key.key >> 8),
                             static_cast<BYTE>(e.key.key));
    });
    return true;
}

bool ResetKeyAssign(CKeyAssignInfo* keys) {
    if (keys == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // Needed first, since Add would refuse a default whose key is still bound.
    keys->Clear();
    for (const DefaultEntry& d : kDefaults) {
        const KeyAssignKey key{MakeKeyWord(d.device, d.code), 0, 0, 0};
        if (keys->Add(d.command, &key) == nullptr) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return false;
        }
    }
    return true;
}
