// CRC-16 of the program's own binary files: polynomial 0x1021, most significant bit first,
// initial value 0, no final XOR. Every record ends with the CRC of its covered bytes stored
// big-endian, so a reader that runs the CRC over the data and then the trail ends at 0.
#pragma once

#include "platform/kernel/win_types.h"

// Continues the CRC from *crc (from 0 when crc is null) over length bytes; stores the result
// back through crc when it is not null, and returns it.
WORD CalcCRC16(const BYTE* data, DWORD length, WORD* crc);

// (bytes[0] << 8) | bytes[1]: applied to a native u16 in memory, swaps its two bytes.
WORD ByteSwap16(const BYTE bytes[2]);

// S_OK when a running CRC taken over a record's covered bytes and its trail is 0, else
// E_BAD_RECORD.
inline HRESULT CheckRecordCRC(WORD runningCrc) {
    return runningCrc == 0 ? 0 : E_BAD_RECORD;
}

// WriteFile / ReadFile of exactly size bytes; on success the running CRC (when crc is not null)
// is continued over the buffer. On failure the error is reported, a short transfer without an
// error sets the last error (29 for a write, 38 for a read), the CRC is untouched and the result
// is false.
bool WriteFileCRC(HANDLE file, const void* buffer, DWORD size, WORD* crc);
bool ReadFileCRC(HANDLE file, void* buffer, DWORD size, WORD* crc);

// Reads or writes one record on a caller-owned handle, keeping the running CRC. A failed read
// or write is reported and thrown as the HRESULT of the last error (a `long`). One object serves
// one written record: WriteCRC leaves the running CRC at the data's CRC.
class CAttachFileCRC {
public:
    explicit CAttachFileCRC(HANDLE file) : file_(file) {}

    void Read(void* buffer, DWORD size);
    // Reads the 2 trail bytes through the running CRC; true when the record is intact (the
    // running CRC is then 0 again).
    bool ReadCRC();
    void Write(const void* buffer, DWORD size);
    // Writes the running CRC high byte first (not added to the CRC); true.
    bool WriteCRC();

    WORD GetCRC() const { return crc_; }

private:
    HANDLE file_;
    WORD crc_ = 0;
};
