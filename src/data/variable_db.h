// The variable database: every named script variable of the game with its 16-bit number (bit 15
// set: a local variable; bits 0-14: its index in its set). A small binary file of the scripts'
// archive:
//
//   0  'V' 'A' 'R' 0        4  u32 version 0x00010000     8  8 reserved bytes
//   16 u32 entry count (at most 320)                      20 12 reserved bytes
//   32 entries: u32 number (at most 0xFFFF), u32 name length n (at most 64), n name bytes;
//      every entry byte is stored scrambled (XOR with VARDB_KEY, then rotated left by one bit)
//   end CRC-16 over the header as stored and the entries descrambled, high byte first.
#pragma once

#include <map>
#include <string>

#include "platform/kernel/win_types.h"

class IRFile;

constexpr BYTE VARDB_KEY = 0xA7;
constexpr DWORD VARDB_VERSION = 0x00010000;
constexpr DWORD VARDB_MAX_ENTRIES = 320;
constexpr DWORD VARDB_MAX_NAME = 64;

struct VariableRecord {
    WORD id;
    char name[66];
};

// Each byte rotated right by one bit, then XORed with key.
void DescrambleRotateXor(BYTE* bytes, DWORD size, BYTE key);
// The inverse (the writer's side): XOR with key, then rotate left by one bit.
void ScrambleXorRotate(BYTE* bytes, DWORD size, BYTE key);

class CSelaVariableDataBase {
public:
    CSelaVariableDataBase() = default;
    virtual ~CSelaVariableDataBase() = default;

    HRESULT Add(const VariableRecord* record);
    const VariableRecord* Find(const char* name) const;
    bool GetFirst(VariableRecord* out);
    bool GetNext(VariableRecord* out);
    void Clear();
    DWORD GetCount() const { return static_cast<DWORD>(records_.size()); }

private:
    std::map<std::string, VariableRecord> records_;
    std::map<std::string, VariableRecord>::iterator cursor_ = records_.end();
};

HRESULT ReadVariableDatabase(IRFile* file, CSelaVariableDataBase* db);
