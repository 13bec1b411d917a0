// The file classes through which every binary file of the program is read or written: the read
// interface IRFile, its read/write extension IRWFile, a read-only window on part of an open file
// (CPartialFile, and CArchiveReader, the window on one archive member or loose data file), and a
// whole file opened read/write (CRWFile). Positions and sizes are 64-bit at the interface. Every
// operation returns an HRESULT and reports its failures; nothing throws.
#pragma once

#include "platform/kernel/win_types.h"

class CMD5;

// A 64-bit value as two 32-bit halves.
struct FileParts {
    DWORD low;
    DWORD high;
};

class IRFile {
public:
    virtual ~IRFile() = default;
    virtual HRESULT Close() = 0;
    virtual HRESULT GetSize(ULONGLONG* size) = 0;
    virtual HRESULT GetSizeParts(FileParts* size) = 0;
    // Refused (E_OUTOFMEMORY) at 2 GiB or more.
    virtual HRESULT GetSize32(DWORD* size) = 0;
    virtual HRESULT GetPosition(ULONGLONG* position) = 0;
    virtual HRESULT GetPositionParts(FileParts* position) = 0;
    virtual HRESULT GetPosition32(DWORD* position) = 0;
    // Origins: 0 begin, 1 current, 2 end.
    virtual HRESULT Seek(const LONGLONG* offset, DWORD origin) = 0;
    virtual HRESULT SeekParts(DWORD offsetLow, LONG offsetHigh, DWORD origin) = 0;
    virtual HRESULT Read(void* buffer, DWORD size) = 0;
    // Read, then the running CRC-16 continued over the bytes read.
    virtual HRESULT ReadCRC(void* buffer, DWORD size, WORD* crc) = 0;
    // Read, then the digest fed with the bytes read.
    virtual HRESULT ReadMD5(void* buffer, DWORD size, CMD5* md5) = 0;

    // The object's system handle (INVALID_HANDLE_VALUE when closed).
    HANDLE GetHandle() const { return handle_; }
    // MD5 of the whole file object (of the window, for a window).
    HRESULT CalcMD5(BYTE digest[16]);

protected:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

class IRWFile : public IRFile {
public:
    virtual HRESULT Write(const void* buffer, DWORD size) = 0;
    virtual HRESULT WriteCRC(const void* buffer, DWORD size, WORD* crc) = 0;
    virtual HRESULT WriteMD5(const void* buffer, DWORD size, CMD5* md5) = 0;
};

// A read-only window of `size` bytes that begins at `start` of an open file. The object owns a
// duplicate of the handle it was opened from; both share one file position.
class CPartialFile : public IRFile {
public:
    CPartialFile() = default;
    ~CPartialFile() override;
    CPartialFile(const CPartialFile&) = delete;
    CPartialFile& operator=(const CPartialFile&) = delete;

    // A window of size bytes from the current position of file (E_INVALIDARG when fewer bytes
    // remain). The caller keeps and closes its own handle.
    HRESULT Open(HANDLE file, DWORD size);
    // The window of an archive member: takes over `file`, which stands at `start` and holds at
    // least start + size bytes (the archive reader has checked both), without asking the file
    // for either again. An invalid handle gives E_INVALIDARG.
    HRESULT AdoptMember(HANDLE file, ULONGLONG start, DWORD size);

    HRESULT Close() override;
    HRESULT GetSize(ULONGLONG* size) override;
    HRESULT GetSizeParts(FileParts* size) override;
    HRESULT GetSize32(DWORD* size) override;
    HRESULT GetPosition(ULONGLONG* position) override;
    HRESULT GetPositionParts(FileParts* position) override;
    HRESULT GetPosition32(DWORD* position) override;
    HRESULT Seek(const LONGLONG* offset, DWORD origin) override;
    HRESULT SeekParts(DWORD offsetLow, LONG offsetHigh, DWORD origin) override;
    HRESULT Read(void* buffer, DWORD size) override;
    HRESULT ReadCRC(void* buffer, DWORD size, WORD* crc) override;
    HRESULT ReadMD5(void* buffer, DWORD size, CMD5* md5) override;

    ULONGLONG GetStart() const { return start_; }

protected:
    ULONGLONG start_ = 0;
    DWORD size_ = 0;
};

// The window on one archive member or loose data file (filled by OpenArchiveMember).
class CArchiveReader : public CPartialFile {
public:
    CArchiveReader() = default;
    ~CArchiveReader() override;
    HRESULT Close() override;

    // A handle of the caller's own on the member's file, standing where this reader's handle
    // stands (inheritable, same access rights), for readers that take over and close the handle
    // they load from. Null out: E_INVALIDARG; a closed reader: E_HANDLE; a failed
    // duplication: the system error as an HRESULT. Each is reported; *out is then
    // INVALID_HANDLE_VALUE (when given).
    HRESULT DuplicateFileHandle(HANDLE* out) const;
};

// A whole file opened for reading and/or writing; owns its handle.
class CRWFile : public IRWFile {
public:
    CRWFile() = default;
    ~CRWFile() override;
    CRWFile(const CRWFile&) = delete;
    CRWFile& operator=(const CRWFile&) = delete;

    HRESULT Open(const char* path, bool read, bool write, bool truncate);
    // Takes a duplicate of file; the caller keeps its own handle.
    HRESULT Attach(HANDLE file);

    HRESULT Close() override;
    HRESULT GetSize(ULONGLONG* size) override;
    HRESULT GetSizeParts(FileParts* size) override;
    HRESULT GetSize32(DWORD* size) override;
    HRESULT GetPosition(ULONGLONG* position) override;
    HRESULT GetPositionParts(FileParts* position) override;
    HRESULT GetPosition32(DWORD* position) override;
    HRESULT Seek(const LONGLONG* offset, DWORD origin) override;
    HRESULT SeekParts(DWORD offsetLow, LONG offsetHigh, DWORD origin) override;
    HRESULT Read(void* buffer, DWORD size) override;
    HRESULT ReadCRC(void* buffer, DWORD size, WORD* crc) override;
    HRESULT ReadMD5(void* buffer, DWORD size, CMD5* md5) override;
    HRESULT Write(const void* buffer, DWORD size) override;
    HRESULT WriteCRC(const void* buffer, DWORD size, WORD* crc) override;
    HRESULT WriteMD5(const void* buffer, DWORD size, CMD5* md5) override;
};

// Free functions over a raw handle.
// Opens path: read+write (no sharing; CREATE_ALWAYS with truncate, else OPEN_ALWAYS), read only
// (FILE_SHARE_READ, OPEN_EXISTING), write only (no sharing, as read+write). *out is
// INVALID_HANDLE_VALUE on failure.
HRESULT FileOpen(HANDLE* out, const char* path, bool read, bool write, bool truncate);
HRESULT FileSeek(HANDLE file, const LONGLONG* offset, DWORD origin);
HRESULT FileGetPosition(HANDLE file, ULONGLONG* position);
HRESULT FileGetSize(HANDLE file, ULONGLONG* size);
