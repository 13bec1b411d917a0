// The reader of compiled data files (".cd3", format in cd3_format.h): CCdReader3Factor loads a
// whole file into one memory block, checks every CRC, unmasks the name tables and answers lookups
// by name; CCdReader31 is a cursor over its entry table and data pool.
//
// Every count, size and offset read from a file is checked: a damaged or hostile file is refused
// with 0x8007049C, and the cursor never reads outside the loaded block (reads past the end of the
// data pool give zeros).
#pragma once

#include "data/cd3_format.h"
#include "platform/kernel/win_types.h"

// A loaded name-table record: u32 value, u32 length (unmasked), then the name (unmasked, no
// terminator).
inline DWORD CdRecordValue(const BYTE* record) {
    return ReadLE32(record);
}
inline DWORD CdRecordLength(const BYTE* record) {
    return ReadLE32(record + 4);
}
inline const char* CdRecordName(const BYTE* record) {
    return reinterpret_cast<const char*>(record + 8);
}

class CCdReader3Factor {
public:
    CCdReader3Factor();
    virtual ~CCdReader3Factor();
    CCdReader3Factor(const CCdReader3Factor&) = delete;
    CCdReader3Factor& operator=(const CCdReader3Factor&) = delete;

    // Reads a whole file from the handle's current position. On success the handle is closed; on
    // failure it stays open for the caller. size is the file's size when known (a member's size),
    // 0 when not: the tables announced by the header must fit in it.
    virtual HRESULT Load(HANDLE file, DWORD size);
    // Not implemented: releases the reader and returns E_NOTIMPL.
    virtual HRESULT Reserved(DWORD value);
    virtual void Release();

    // The same load from bytes in memory (the fuzzer and the tests use it).
    HRESULT LoadFromMemory(const BYTE* data, DWORD size);

    const BYTE* GetEntryTable() const { return entries_; }
    const BYTE* GetDataPool() const { return pool_; }
    DWORD GetEntryTableSize() const { return entrySize_; }
    DWORD GetDataPoolSize() const { return poolSize_; }

    // Record i of name table 1, or null.
    const BYTE* GetNameRecord(DWORD i) const;
    DWORD GetNameCount() const { return counts_[0]; }
    // Name table k (1-3): its record pointers and count.
    const BYTE* const* GetTable(int k) const;
    DWORD GetTableCount(int k) const;

    // Binary search: index of the record named name, or -1.
    static LONG FindNamedRecord(const BYTE* const* records, DWORD count, const char* name);
    // Value of the record named name, or 0xFFFFFFFF.
    static DWORD LookupNamedValue(const BYTE* const* records, DWORD count, const char* name);
    // LookupNamedValue in name table k (1-3); 0xFFFFFFFF for any other k.
    DWORD FindValue(int k, const char* name) const;

    // Where a load reads from (a file handle or memory).
    class Input;

private:
    HRESULT LoadFrom(Input& in, DWORD size);
    HRESULT ReadNameTable(Input& in, int k, BYTE* p, DWORD size, BYTE** end);

    void* block_ = nullptr;
    DWORD blockSize_ = 0;
    const BYTE** tables_[3] = {};
    DWORD counts_[3] = {};
    const BYTE* entries_ = nullptr;
    const BYTE* pool_ = nullptr;
    DWORD entrySize_ = 0;
    DWORD poolSize_ = 0;
};

// A cursor over the entry table and the data pool of a loaded reader.
class CCdReader31 {
public:
    CCdReader31() = default;
    virtual ~CCdReader31() = default;

    void Attach(const CCdReader3Factor* reader);
    // Steps to the next entry; 1 when it went past the last and came back to the first.
    DWORD Next();
    DWORD GetRecordId() const;
    // u32 number i of the current entry (0: id and aux, 1: value).
    DWORD GetIndexWord(DWORD i) const;
    // u16 number i of the current entry (0 id, 1 aux, 2 and 3 the value's halves).
    WORD GetEntryWord(DWORD i) const;
    const BYTE* GetCurrentEntry() const { return current_; }
    // Read pointer = data pool + the current entry's value; returned (the end of the pool when
    // the offset lies outside it).
    const BYTE* GetRecordData();
    // FALSE (read pointer unchanged) when the current entry has no data (0xFFFFFFFF).
    BOOL SeekRecordData();
    BYTE ReadU8();
    WORD ReadInt16();
    DWORD ReadU32();
    // dst[i] = byte ^ mask for i < length, dst[length] = 0; dst holds length + 1 bytes.
    void ReadMaskedString(char* dst, DWORD length, BYTE mask);
    const BYTE* GetReadPointer() const { return read_; }
    // Offset of the current entry from the first entry.
    DWORD GetPosition() const;
    // An offset beyond the entry table becomes 0; the table's size itself is allowed.
    void SetPosition(DWORD offset);
    // Moves to the entry that name table k's value for name gives; FALSE (cursor unchanged)
    // when there is none, or when the value lies outside the entry table.
    BOOL SeekName(int k, const char* name);
    WORD GetPreviousId() const { return previousId_; }
    const CCdReader3Factor* GetReader() const { return reader_; }

private:
    // Bytes left in the pool from the read pointer.
    DWORD PoolLeft() const;

    const CCdReader3Factor* reader_ = nullptr;
    const BYTE* current_ = nullptr;
    const BYTE* read_ = nullptr;
    WORD previousId_ = 0;
};
