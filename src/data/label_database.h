// The label database of the script tool chain: a file of named labels in numbered groups, each
// label carrying four 32-bit values. CLinkerLabelDatabase loads the whole file, descrambles it,
// checks every record and answers look-ups by group and name or by group and value.
//
// File (after descrambling; little-endian, CRC-16 trails stored high byte first):
//   head:   u32 group count N, N x u32 group offset (from the file's start), CRC of the above
//   group:  u32 label count R, R x u32 record offset (from the group's start), CRC of the above,
//           then the label records one after the other; a group runs to the next group's offset
//           (the last one to the end of the file)
//   record: u32 n, n bytes of name (with its NUL), u32 value1..value4, CRC of the record
// The whole file is scrambled by a rolling XOR (ScrambleLabelDatabase), the same both ways.
//
// Every count, offset and length is checked against the loaded bytes; a name field without a NUL
// is refused as damaged.
//
// Nothing in the programs loads a label database yet: only the tests and the fuzz target reach it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/kernel/win_types.h"

constexpr BYTE LABEL_DB_KEY_INIT = 0xA7;
constexpr BYTE LABEL_DB_KEY_MIX = 0x3D;

// XORs size bytes with the rolling key: key starts at LABEL_DB_KEY_INIT; after byte i,
// key = ((key >> 1) ^ LABEL_DB_KEY_MIX) + i, low 8 bits.
void ScrambleLabelDatabase(BYTE* data, DWORD size);

// Result codes of Load and of the parse steps; any other non-zero value is a record callback's
// veto.
enum : DWORD {
    LABELDB_OK = 0,
    LABELDB_NO_SIZE = 1,
    LABELDB_NO_DATA = 2,
    LABELDB_NO_MEMORY = 3,
    LABELDB_OPEN_FAILED = 4,
    LABELDB_TOO_LARGE = 8,
    LABELDB_READ_FAILED = 9,
    LABELDB_DAMAGED = 11,
    LABELDB_BAD_CRC = 12,
    LABELDB_DUPLICATE = 14,
};

// Record callback events.
enum : DWORD {
    LABELDB_EVENT_GROUPS = 0,  // payload: the group count
    LABELDB_EVENT_LABEL = 1,   // payload: const LabelRecord*
    LABELDB_EVENT_FAILED = 2,  // payload: 0
};

// Message flag: the text is prefixed with the internal-error mark.
constexpr DWORD LABELDB_MSG_INTERNAL = 0x1000;

struct LabelRecord {
    DWORD value3;
    DWORD value2;
    DWORD value4;
    DWORD group;
    DWORD value1;
    DWORD reserved;
    const char* name;  // inside the loaded file
};

using LabelMessageCallback = int (*)(DWORD flags, const char* text, void* user);
using LabelRecordCallback = int (*)(DWORD event, std::uintptr_t payload, void* user);

class ILinkerLabelDatabase {
public:
    virtual ~ILinkerLabelDatabase() = default;
    virtual void* SetMessageCallback(LabelMessageCallback callback, void* user) = 0;
    virtual void* SetRecordCallback(LabelRecordCallback callback, void* user) = 0;
    virtual DWORD Load(const char* path) = 0;
    virtual void Clear() = 0;
    virtual const LabelRecord* FindByName(DWORD group, const char* name) const = 0;
    virtual const LabelRecord* FindByValue2(DWORD group, DWORD value) const = 0;
    virtual const LabelRecord* FindByValue3(DWORD group, DWORD value) const = 0;
    virtual const LabelRecord* FindByValue1(DWORD group, DWORD value) const = 0;
};

class CLinkerLabelDatabase : public ILinkerLabelDatabase {
public:
    CLinkerLabelDatabase();
    ~CLinkerLabelDatabase() override;
    CLinkerLabelDatabase(const CLinkerLabelDatabase&) = delete;
    CLinkerLabelDatabase& operator=(const CLinkerLabelDatabase&) = delete;

    // A null callback installs the default (the message default writes the text and a line feed
    // to the debugger output). Each returns the user value.
    void* SetMessageCallback(LabelMessageCallback callback, void* user) override;
    void* SetRecordCallback(LabelRecordCallback callback, void* user) override;
    DWORD Load(const char* path) override;
    void Clear() override;
    const LabelRecord* FindByName(DWORD group, const char* name) const override;
    const LabelRecord* FindByValue2(DWORD group, DWORD value) const override;
    const LabelRecord* FindByValue3(DWORD group, DWORD value) const override;
    const LabelRecord* FindByValue1(DWORD group, DWORD value) const override;

    // Load's steps after reading, from a scrambled copy of a file's bytes (named `name` in the
    // messages).
    DWORD LoadFromMemory(const BYTE* data, DWORD size, const char* name);

    DWORD GetGroupCount() const { return groupCount_; }
    // The number of labels in a group (0 for a group out of range).
    DWORD GetLabelCount(DWORD group) const;

private:
    using LabelGroup = std::map<std::string, LabelRecord>;

    DWORD Parse(DWORD size);
    DWORD ParseGroup(const BYTE* data, DWORD size, DWORD group);
    DWORD Fail(DWORD result);
    void Message(DWORD flags, const char* fmt, ...);
    const LabelRecord* FindByValue(DWORD group, DWORD value, DWORD LabelRecord::*field) const;

    LabelGroup* groups_ = nullptr;
    DWORD groupCount_ = 0;
    BYTE* fileBlock_ = nullptr;
    LabelMessageCallback messageCallback_;
    void* messageUser_ = nullptr;
    LabelRecordCallback recordCallback_;
    void* recordUser_ = nullptr;
};
