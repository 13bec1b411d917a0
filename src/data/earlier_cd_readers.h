// The earlier generations of the compiled data-file readers. Each keeps its read position inside
// the reader object. Formats (little-endian; "trail" = CRC-16 of the block, high byte first):
//
// CCdReader1CRC: u32 size1, u32 size2, u32 size3, trail; block 1 (size1 / 4 u32 words, byte
//   offsets of entries in block 2), block 2 (8-byte entries {u16 id, u16 aux, u32 data offset}),
//   block 3 (data), each followed by its trail; a block of size 0 has none.
// CCdReader2: u32 record-table size, u32 record count, u32 entries size, u32 data size; the
//   record table (records {u32 value, u32 length, length bytes of name}, plain), the entries and
//   the data, back to back; no CRC is checked.
// CCdReader3: "VAD " (u32 0x20444156), u32 version 0x00010000, u32 count1, u32 size1, u32 count2,
//   u32 size2, u32 entries size, u32 data size, trail; name table 1, name table 2 (records masked
//   as in ".cd3" files: length XOR CD3_LENGTH_MASK, name bytes XOR CD3_NAME_MASK; the trail over
//   the plain content), the entries and the data, each with its trail.
//
// Every size, count and offset read is checked against what was loaded: a damaged file gives
// 0x8007049C, and the stream operations never read outside the loaded block (reads past the end
// of the data give zeros). A load from a handle whose size the caller does not give (0) may
// announce at most 256 MiB.
//
// Nothing in the programs reads these files yet: only the tests and the fuzz target reach them.
#pragma once

#include <list>
#include <memory>

#include "data/param_ctrl.h"
#include "platform/kernel/win_types.h"

// Fields and stream operations shared by the earlier readers.
class CCdReaderBase {
public:
    CCdReaderBase() = default;
    virtual ~CCdReaderBase();
    CCdReaderBase(const CCdReaderBase&) = delete;
    CCdReaderBase& operator=(const CCdReaderBase&) = delete;

    virtual HRESULT Load(HANDLE file, DWORD size) = 0;
    // Not implemented: releases the reader and returns E_NOTIMPL.
    virtual HRESULT Reserved(DWORD value);
    // Frees the block and clears every field.
    virtual void Release();

    // Loads from bytes in memory (tests and fuzzers).
    virtual HRESULT LoadFromMemory(const BYTE* data, DWORD size) = 0;

    bool IsLoaded() const { return block_ != nullptr; }
    DWORD GetIndexCount() const { return indexCount_; }
    DWORD GetEntriesSize() const { return entriesSize_; }
    DWORD GetDataSize() const { return dataSize_; }
    const BYTE* GetEntries() const { return entries_; }
    const BYTE* GetData() const { return data_; }

    // Stream operations over the entries and the data.
    // Offset of the cursor entry from the first entry.
    DWORD GetPosition() const;
    // An offset beyond the entries counts as 0; the entries' size itself is allowed.
    void SetPosition(DWORD offset);
    // u16 word i (0-3) of the cursor entry; 0 when the cursor has no whole entry.
    WORD GetEntryWord(DWORD i) const;
    WORD GetId() const { return GetEntryWord(0); }
    // FALSE (read pointer unchanged) when the cursor entry has no data (0xFFFFFFFF) or its offset
    // lies beyond the data.
    BOOL SeekData();
    // The u32 at the read pointer, which then advances; 0 (pointer at the end) past the data.
    DWORD ReadU32();
    // Bytes of data from the read pointer to the end.
    DWORD DataLeft() const;
    const BYTE* GetReadPointer() const { return read_; }
    // Advances the read pointer by n bytes (false, pointer unchanged, when fewer are left).
    bool Skip(DWORD n);

    // Where a load reads from (a file handle or memory).
    class Input;

protected:
    // Allocates the block (plus a zero guard); false when it cannot be had.
    bool Allocate(ULONGLONG size);

    void* block_ = nullptr;
    DWORD blockSize_ = 0;
    const void* index_ = nullptr;  // u32 words (CCdReader1CRC) or record pointers (name table 1)
    DWORD indexCount_ = 0;
    const BYTE* entries_ = nullptr;
    const BYTE* data_ = nullptr;
    const BYTE* cursor_ = nullptr;
    const BYTE* read_ = nullptr;
    DWORD entriesSize_ = 0;
    DWORD dataSize_ = 0;
    DWORD position_ = 0;
};

class CCdReader1CRC : public CCdReaderBase {
public:
    // Reads the file from the handle's position; the handle is not closed.
    HRESULT Load(HANDLE file, DWORD size) override;
    HRESULT LoadFromMemory(const BYTE* data, DWORD size) override;

    // Cursor = the entry that index word i names; FALSE when i is not below the index count or
    // the word does not name a whole entry.
    BOOL SeekIndex(DWORD i);
    DWORD GetIndexWord(DWORD i) const;

private:
    HRESULT LoadFrom(Input& in, DWORD size);
};

class CCdReader2 : public CCdReaderBase {
public:
    // Reads the file from the handle's position; the handle is not closed. Nothing is reported.
    HRESULT Load(HANDLE file, DWORD size) override;
    HRESULT LoadFromMemory(const BYTE* data, DWORD size) override;

    // Record i of name table 1 ({u32 value, u32 length, name}), or null.
    const BYTE* GetNameRecord(DWORD i) const;

private:
    HRESULT LoadFrom(Input& in, DWORD size);
};

class CCdReader3 : public CCdReader2 {
public:
    // Reads the file from the handle's position; closes the handle on success only.
    HRESULT Load(HANDLE file, DWORD size) override;
    HRESULT LoadFromMemory(const BYTE* data, DWORD size) override;
    void Release() override;

    // Record i of name table 2, or null.
    const BYTE* GetNameRecord2(DWORD i) const;
    DWORD GetIndexCount2() const { return count2_; }

private:
    HRESULT LoadFrom(Input& in, DWORD size);
    HRESULT ReadNameTable(Input& in, DWORD count, DWORD size, BYTE* at, const BYTE** slots);

    const BYTE* const* table2_ = nullptr;
    DWORD count2_ = 0;
};

// The earlier parameter access: a script (and an optional companion file) read with CCdReader3,
// and the parameter stacks of the calls in progress.
class CParamAccess : private CCdReader3 {
public:
    CParamAccess() = default;
    ~CParamAccess() override;

    using CCdReader3::GetData;
    using CCdReader3::GetEntries;
    using CCdReader3::GetIndexCount;
    using CCdReader3::IsLoaded;
    using CCdReader3::Load;
    using CCdReader3::Reserved;

    // Releases the companion, every parameter stack and the script data.
    void Release() override;
    // Loads the script and, unless companion is INVALID_HANDLE_VALUE, the companion file. Each
    // failure is reported and returned, leaving nothing loaded; handles are closed on success.
    virtual HRESULT Open(HANDLE script, DWORD size, HANDLE companion, DWORD companionSize);

    bool HasCompanion() const { return companionLoaded_ != 0; }
    const CCdReader3& GetCompanion() const { return companion_; }
    std::list<std::unique_ptr<SParamStack>>& GetStacks() { return stacks_; }

private:
    std::list<std::unique_ptr<SParamStack>> stacks_;
    DWORD companionLoaded_ = 0;
    CCdReader3 companion_;
};

// The earlier argument accessor: owns one parameter stack.
class CParamCtrl {
public:
    explicit CParamCtrl(CParamAccess* access) : access_(access) {}
    virtual ~CParamCtrl();
    CParamCtrl(const CParamCtrl&) = delete;
    CParamCtrl& operator=(const CParamCtrl&) = delete;

    // Takes ownership of stack (the previous one is freed).
    void SetStack(SParamStack* stack);
    SParamStack* GetStack() const { return stack_; }
    CParamAccess* GetAccess() const { return access_; }

private:
    SParamStack* stack_ = nullptr;
    CParamAccess* access_;
};
