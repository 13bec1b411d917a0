// The patch file reader: loads the whole file, walks its records in order, and gives typed
// access to the current record and to the data block. Every access is bounds-checked: a
// programming error is reported through MF_ASSERT and yields 0 or an empty string, never a read
// outside the loaded contents.
#pragma once

#include <memory>
#include <string>

#include "patcher/paf_format.h"
#include "platform/kernel/win_types.h"

namespace patcher {

// Applies (and undoes) the scrambling of the data block's strings, in place.
void DescrambleBytes(void* buffer, std::size_t n);

// Why Open refused a file.
enum class PafOpenError { None, CannotOpen, BadMagic, Damaged, NoMemory };

class CPafReader {
public:
    CPafReader() = default;
    virtual ~CPafReader();
    CPafReader(const CPafReader&) = delete;
    CPafReader& operator=(const CPafReader&) = delete;

    // 0, or -1 when the file cannot be read, its magic differs, or its lengths do not describe
    // it (see paf_format.h); LastOpenError says which.
    int Open(const char* path);
    // The same over bytes in memory (the whole file).
    int OpenMemory(const BYTE* bytes, std::size_t size);
    void Close();
    PafOpenError LastOpenError() const { return m_openError; }
    bool IsLoaded() const { return m_lpStream != nullptr; }

    // Steps to the next record; FALSE (and back at the first record) at the end.
    BOOL Next();
    // Back to the first record.
    void Rewind();
    // Index of the current record (0 for the first).
    DWORD CurrentIndex() const;
    DWORD RecordCount() const { return m_nCommandLength / PAF_RECORD_SIZE; }

    WORD GetCode();
    WORD GetParam(int nIndex);        // p1, p2, p3 for 1, 2, 3
    DWORD GetParamDword(int nIndex);  // d for 1

    // Sets the data cursor to offset d of the current record (null when d is outside the data).
    // The interpreter reads every string with ReadString into a string of its own, which grows
    // as needed; running out of memory there gives the operation's "cannot allocate" message all
    // the same. The copy in place (PeekDword(0) for the length, DataPtr(4) for the bytes) and
    // ReadAllocString serve a caller that sizes its own buffer; the interpreter does not.
    BYTE* SeekData();
    WORD PeekWord(int nIndex);
    DWORD PeekDword(int nIndex);
    BYTE* DataPtr(int nIndex);
    DWORD PeekDwordAtCursor();
    BYTE ReadByte();
    WORD ReadWord();
    DWORD ReadDword();
    // Bytes left from the cursor to the end of the data block (0 without a cursor).
    DWORD Remaining() const;
    // True when a string (length word and bytes) lies wholly at the cursor.
    bool HasString() const;
    // Reads a string at the cursor (descrambled); false, cursor unchanged, when it does not fit.
    bool ReadString(std::string* out);
    // Reads a string into a new[] buffer (null for an empty string): 0, or -1 when it does not
    // fit or memory runs out (cursor unchanged).
    int ReadAllocString(char** out, int* outLength);

private:
    int Load(std::unique_ptr<BYTE[]> body, DWORD commandLength, DWORD dataLength);
    bool CursorHas(std::size_t offset, std::size_t bytes) const;
    // The checks of the peeks, each failure traced with its own text.
    bool PeekFits(int nIndex, std::size_t unit, std::size_t bytes, const char* below,
                  const char* beyond) const;

    BYTE* m_lpStream = nullptr;  // owned (m_body)
    DWORD m_nCommandLength = 0;
    BYTE* m_lpCommand = nullptr;
    BYTE* m_lpCurrent = nullptr;
    DWORD m_Data_nLength = 0;
    BYTE* m_Data_lpStream = nullptr;
    BYTE* m_Data_lpCurrentPos = nullptr;
    std::unique_ptr<BYTE[]> m_body;
    PafOpenError m_openError = PafOpenError::None;
};

}  // namespace patcher
