/*
 * Wraps Win32 file handles in objects with 64-bit, two-halves and 32-bit forms of size, position
 * and seek, plus reads and writes that carry a CRC-16 or MD5 along. CPartialFile and
 * CArchiveReader show a window of a file, from start_ for size_ bytes, as if it were a file of its
 * own; CRWFile works on the whole file. The position is kept in the system's file pointer and not
 * in the objects, so each call depends on where the previous one left it. The helpers at the top
 * call back through IRFile's virtual methods, so the checks of the actual class apply. Failures
 * come back as HRESULTs, and most are reported on the way.
 */
#include "data/file.h"

#include <algorithm>

#include "core/crc.h"
#include "core/report.h"
#include "data/md5.h"
#include "platform/kernel/file_api.h"

namespace {

constexpr ULONGLONG k2GiB = 0x80000000ull;

// Returns hr unchanged, so a caller can report and return in one statement.
HRESULT ReportError(const SourcePos* at, HRESULT hr) {
    Report(at, REPORT_ERROR, kTextError);
    return hr;
}

// Accepts up to 0x7FFFFFFF, so the result also fits a signed 32-bit value. On failure *out is left
// as it was.
HRESULT To32(ULONGLONG value, DWORD* out) {
    if (value >= k2GiB) return E_OUTOFMEMORY;
    *out = static_cast<DWORD>(value);
    return S_OK;
}

// The duplicate must be closed separately from the original, but both refer to the same open file
// and share one file pointer: a seek or read through one moves the other.
HRESULT DuplicateOwn(HANDLE file, HANDLE* out) {
    if (!DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), out, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        *out = INVALID_HANDLE_VALUE;
        return ReportDXError(SOURCE_POS, HResultFromLastError());
    }
    return S_OK;
}

// A 64-bit getter of the file (GetSize or GetPosition) as two halves.
HRESULT GetAsParts(IRFile& file, HRESULT (IRFile::*get)(ULONGLONG*), FileParts* out) {
    // The size 0x100000005, for example, comes out as low 5 and high 1. *out is written only after
    // the getter has succeeded.
    if (out == nullptr) return ReportError(SOURCE_POS, E_INVALIDARG);
    ULONGLONG value = 0;
    HRESULT hr = (file.*get)(&value);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    out->low = static_cast<DWORD>(value);
    out->high = static_cast<DWORD>(value >> 32);
    return S_OK;
}

// A 64-bit getter of the file as 32 bits; E_OUTOFMEMORY at 2 GiB or more.
HRESULT GetAs32(IRFile& file, HRESULT (IRFile::*get)(ULONGLONG*), DWORD* out) {
    if (out == nullptr) return ReportError(SOURCE_POS, E_INVALIDARG);
    ULONGLONG value = 0;
    HRESULT hr = (file.*get)(&value);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    hr = To32(value, out);
    if (FAILED(hr)) return ReportError(SOURCE_POS, hr);
    return S_OK;
}

// Seek with the offset given as two halves.
HRESULT SeekByParts(IRFile& file, DWORD offsetLow, LONG offsetHigh, DWORD origin) {
    if (file.GetHandle() == INVALID_HANDLE_VALUE) return ReportError(SOURCE_POS, E_HANDLE);
    // The halves are joined as unsigned bits and then taken as signed, so negative offsets work:
    // low 0xFFFFFFF0 with high -1 gives -16.
    LONGLONG offset = static_cast<LONGLONG>(
        (static_cast<ULONGLONG>(static_cast<DWORD>(offsetHigh)) << 32) | offsetLow);
    HRESULT hr = file.Seek(&offset, origin);
    if (FAILED(hr)) return ReportError(SOURCE_POS, hr);
    return S_OK;
}

// Runs io (a read or write of size bytes at buffer), then continues crc over those bytes.
template <class Io>
HRESULT WithCRC(const void* buffer, DWORD size, WORD* crc, Io io) {
    // Checked before io runs, so a missing crc moves no data. The order of the next steps matters
    // too: a read fills the buffer first, and after a failed transfer the running value is
    // unchanged. The caller sets the starting value and can carry it over several calls.
    if (crc == nullptr) return ReportError(SOURCE_POS, E_INVALIDARG);
    HRESULT hr = io();
    if (FAILED(hr)) return hr;
    CalcCRC16(static_cast<const BYTE*>(buffer), size, crc);
    return S_OK;
}

// Runs io (a read or write of size bytes at buffer), then feeds those bytes to md5.
template <class Io>
HRESULT WithMD5(const void* buffer, DWORD size, CMD5* md5, Io io) {
    if (md5 == nullptr) return ReportError(SOURCE_POS, E_INVALIDARG);
    HRESULT hr = io();
    if (FAILED(hr)) return hr;
    // By now the transfer is done, so a failure here leaves the file pointer already advanced.
    if (!md5->Update(buffer, size, nullptr)) return ReportError(SOURCE_POS, E_FAIL);
    return S_OK;
}

}  // namespace

// ---- free functions ----

HRESULT FileOpen(HANDLE* out, const char* path, bool read, bool write, bool truncate) {
    // Truncation needs write access: with read alone the flag is ignored and the file must exist.
    // Write access without truncate opens an existing file with its content kept, or creates it.
    // Only a pure read shares the file, and only with other readers; every other mode passes a
    // share mode of 0.
    if (out == nullptr || path == nullptr) return ReportError(SOURCE_POS, E_INVALIDARG);
    DWORD access = 0, share = 0, disposition = 0;
    if (read && write) {
        access = GENERIC_READ | GENERIC_WRITE;
        disposition = truncate ? CREATE_ALWAYS : OPEN_ALWAYS;
    } else if (read) {
        access = GENERIC_READ;
        share = FILE_SHARE_READ;
        disposition = OPEN_EXISTING;
    } else if (write) {
        access = GENERIC_WRITE;
        disposition = truncate ? CREATE_ALWAYS : OPEN_ALWAYS;
    }
    *out = CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (*out == INVALID_HANDLE_VALUE) {
        // The error code is fetched before Report, which could change the last error.
        HRESULT hr = HResultFromLastError();
        Report(SOURCE_POS, REPORT_ERROR, "error : hr=0x%08x, file=\"%s\" ", hr, path);
        return hr;
    }
    return S_OK;
}

HRESULT FileSeek(HANDLE file, const LONGLONG* offset, DWORD origin) {
    if (offset == nullptr) return ReportError(SOURCE_POS, E_INVALIDARG);
    // The offset is split into the signed high half and the low 32 bits; -1 becomes high -1 and
    // low 0xFFFFFFFF, which SetFilePointer joins again.
    LONG high = static_cast<LONG>(*offset >> 32);
    // INVALID_SET_FILE_POINTER is also the low half of real positions such as 0x1FFFFFFFF.
    // Clearing the last error first makes a nonzero value afterwards mean that this call failed;
    // an older error would otherwise be mistaken for one.
    SetLastError(0);
    DWORD low = SetFilePointer(file, static_cast<LONG>(static_cast<DWORD>(*offset)), &high, origin);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != 0)
        return ReportError(SOURCE_POS, HResultFromLastError());
    return S_OK;
}

HRESULT FileGetPosition(HANDLE file, ULONGLONG* position) {
    if (position == nullptr) return ReportError(SOURCE_POS, E_INVALIDARG);
    LONG high = 0;
    SetLastError(0);
    // Moving by 0 from the current place changes nothing and returns the position.
    DWORD low = SetFilePointer(file, 0, &high, FILE_CURRENT);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != 0)
        return ReportError(SOURCE_POS, HResultFromLastError());
    *position = (static_cast<ULONGLONG>(static_cast<DWORD>(high)) << 32) | low;
    return S_OK;
}

HRESULT FileGetSize(HANDLE file, ULONGLONG* size) {
    if (size == nullptr) return ReportError(SOURCE_POS, E_INVALIDARG);
    DWORD high = 0;
    // Cleared for the same reason as in FileSeek: a low half of 0xFFFFFFFF may be part of a real
    // size.
    SetLastError(0);
    DWORD low = GetFileSize(file, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != 0)
        return ReportError(SOURCE_POS, HResultFromLastError());
    *size = (static_cast<ULONGLONG>(high) << 32) | low;
    return S_OK;
}

// ---- IRFile ----

HRESULT IRFile::CalcMD5(BYTE digest[16]) {
    // Hashes everything from the start to the end, whatever the position was, and leaves the
    // position at the end. Since it works through the virtual methods, a CPartialFile hashes just
    // its window. GetSize32 limits it to sizes below 2 GiB.
    if (digest == nullptr) return ReportError(SOURCE_POS, E_INVALIDARG);
    HRESULT hr = SeekParts(0, 0, FILE_BEGIN);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    DWORD size = 0;
    hr = GetSize32(&size);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    CMD5 md5;
    md5.Init();
    BYTE buffer[1024];
    while (size > 0) {
        // Goes through the content in pieces of up to 1024 bytes: 2500 bytes are read as 1024,
        // 1024 and 452. With size 0 the loop is skipped and the digest is that of no data.
        DWORD n = std::min<DWORD>(size, sizeof buffer);
        hr = ReadMD5(buffer, n, &md5);
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
        size -= n;
    }
    if (!md5.Final(digest)) return ReportError(SOURCE_POS, E_FAIL);
    return S_OK;
}

// ---- CPartialFile ----

CPartialFile::~CPartialFile() {
    // The class is named because virtual calls in a destructor do not reach derived classes; this
    // releases the handle held at this level.
    CPartialFile::Close();
}

// The window begins at the file's current position, so the caller seeks there first. The object
// keeps its own duplicate and the caller still closes file. The previous window is closed before
// file is used, so file must not be the handle this object already holds; a later failure leaves
// the object closed.
HRESULT CPartialFile::Open(HANDLE file, DWORD size) {
    if (file == INVALID_HANDLE_VALUE) return ReportError(SOURCE_POS, E_INVALIDARG);
    Close();
    ULONGLONG fileSize = 0, position = 0;
    HRESULT hr = FileGetSize(file, &fileSize);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    hr = FileGetPosition(file, &position);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    // Signed, so that a position beyond the end gives a negative rest. With file size 100 and
    // position 120 the rest is -20 and the call fails; unsigned, it would wrap to a huge value and
    // pass.
    if (static_cast<LONGLONG>(fileSize) - static_cast<LONGLONG>(position) <
        static_cast<LONGLONG>(size))
        return ReportError(SOURCE_POS, E_INVALIDARG);
    HANDLE own = INVALID_HANDLE_VALUE;
    hr = DuplicateOwn(file, &own);
    if (FAILED(hr)) return hr;
    handle_ = own;
    start_ = position;
    size_ = size;
    return S_OK;
}

// Takes over the handle itself, with no duplicate: after success Close closes it and the caller
// must not. Neither the range nor the file pointer is touched, so the caller answers for start and
// size lying inside the file and seeks before the first read.
HRESULT CPartialFile::AdoptMember(HANDLE file, ULONGLONG start, DWORD size) {
    if (file == INVALID_HANDLE_VALUE) return ReportError(SOURCE_POS, E_INVALIDARG);
    Close();
    handle_ = file;
    start_ = start;
    size_ = size;
    return S_OK;
}

// May be called repeatedly; an object that is already closed is left alone and the result is still
// S_OK.
HRESULT CPartialFile::Close() {
    if (handle_ != INVALID_HANDLE_VALUE) {
        CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        start_ = 0;
        size_ = 0;
    }
    return S_OK;
}

HRESULT CPartialFile::GetSize(ULONGLONG* size) {
    if (size == nullptr) return ReportError(SOURCE_POS, E_INVALIDARG);
    if (handle_ == INVALID_HANDLE_VALUE) return ReportError(SOURCE_POS, E_HANDLE);
    *size = size_;
    return S_OK;
}

HRESULT CPartialFile::GetSizeParts(FileParts* size) {
    if (size == nullptr) return ReportError(SOURCE_POS, E_INVALIDARG);
    if (handle_ == INVALID_HANDLE_VALUE) return ReportError(SOURCE_POS, E_HANDLE);
    size->low = size_;
    // size_ is set from a DWORD in both Open and AdoptMember, so the high half is 0.
    size->high = 0;
    return S_OK;
}

HRESULT CPartialFile::GetSize32(DWORD* size) {
    if (size == nullptr) return ReportError(SOURCE_POS, E_INVALIDARG);
    if (handle_ == INVALID_HANDLE_VALUE) return ReportError(SOURCE_POS, E_HANDLE);
    HRESULT hr = To32(size_, size);
    if (FAILED(hr)) return ReportError(SOURCE_POS, hr);
    return S_OK;
}

HRESULT CPartialFile::GetPosition(ULONGLONG* position) {
    if (position == nullptr) return ReportError(SOURCE_POS, E_INVALIDARG);
    if (handle_ == INVALID_HANDLE_VALUE) return ReportError(SOURCE_POS, E_HANDLE);
    ULONGLONG absolute = 0;
    HRESULT hr = FileGetPosition(handle_, &absolute);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    // The file pointer is shared with other duplicates of the handle and may have been moved out
    // of the window, so both ends are checked. With start 1000 and size 200, absolute 1150 gives
    // 150 and 1200 gives 200, the end; 999 and 1201 are errors.
    if (absolute < start_) return ReportError(SOURCE_POS, E_NEGATIVE_SEEK);
    if (absolute - start_ > size_) return ReportError(SOURCE_POS, E_HANDLE_EOF);
    *position = absolute - start_;
    return S_OK;
}

HRESULT CPartialFile::GetPositionParts(FileParts* position) {
    return GetAsParts(*this, &IRFile::GetPosition, position);
}

HRESULT CPartialFile::GetPosition32(DWORD* position) {
    return GetAs32(*this, &IRFile::GetPosition, position);
}

HRESULT CPartialFile::Seek(const LONGLONG* offset, DWORD origin) {
    if (offset == nullptr) return ReportError(SOURCE_POS, E_INVALIDARG);
    if (handle_ == INVALID_HANDLE_VALUE) return ReportError(SOURCE_POS, E_HANDLE);
    // base and target are absolute file offsets; offset is relative to the window's start, the
    // current position or the window's end. With start 1000 and size 200, -50 from FILE_END gives
    // 1200 - 50 = 1150.
    LONGLONG base = 0;
    switch (origin) {
        case FILE_BEGIN:
            base = static_cast<LONGLONG>(start_);
            break;
        case FILE_CURRENT: {
            ULONGLONG absolute = 0;
            HRESULT hr = FileGetPosition(handle_, &absolute);
            if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
            // Not checked against the window: only the target has to lie inside, so a relative
            // seek can also bring a stray pointer back.
            base = static_cast<LONGLONG>(absolute);
            break;
        }
        case FILE_END:
            base = static_cast<LONGLONG>(start_ + size_);
            break;
        default:
            return ReportError(SOURCE_POS, E_INVALIDARG);
    }
    LONGLONG target = 0;
    // The addition can overflow only in the direction of the offset's sign, so that sign tells
    // which end was passed.
    if (__builtin_add_overflow(base, *offset, &target))
        return ReportError(SOURCE_POS, *offset < 0 ? E_NEGATIVE_SEEK : E_HANDLE_EOF);
    if (target < static_cast<LONGLONG>(start_)) return ReportError(SOURCE_POS, E_NEGATIVE_SEEK);
    // The end of the window itself is a valid target, though only a read of 0 bytes passes the
    // range check there.
    if (target > static_cast<LONGLONG>(start_ + size_))
        return ReportError(SOURCE_POS, E_HANDLE_EOF);
    LONG high = static_cast<LONG>(target >> 32);
    SetLastError(0);
    DWORD low =
        SetFilePointer(handle_, static_cast<LONG>(static_cast<DWORD>(target)), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != 0)
        return ReportError(SOURCE_POS, HResultFromLastError());
    return S_OK;
}

HRESULT CPartialFile::SeekParts(DWORD offsetLow, LONG offsetHigh, DWORD origin) {
    return SeekByParts(*this, offsetLow, offsetHigh, origin);
}

HRESULT CPartialFile::Read(void* buffer, DWORD size) {
    if (buffer == nullptr) return ReportError(SOURCE_POS, E_INVALIDARG);
    if (handle_ == INVALID_HANDLE_VALUE) return ReportError(SOURCE_POS, E_HANDLE);
    ULONGLONG position = 0;
    HRESULT hr = GetPosition(&position);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    // All or nothing: a request that crosses the window's end is refused before any byte is read.
    // At position 150 of 200, 50 bytes pass and 51 fail. The sum is 64-bit and cannot wrap, as
    // GetPosition has limited position to size_.
    if (position + size > size_) return ReportError(SOURCE_POS, E_HANDLE_EOF);
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, size, &got, nullptr))
        return ReportError(SOURCE_POS, HResultFromLastError());
    // The window had room for the request, so a short count means that the file itself gave fewer
    // bytes.
    if (got != size) return ReportError(SOURCE_POS, E_FAIL);
    return S_OK;
}

HRESULT CPartialFile::ReadCRC(void* buffer, DWORD size, WORD* crc) {
    return WithCRC(buffer, size, crc, [&] { return Read(buffer, size); });
}

HRESULT CPartialFile::ReadMD5(void* buffer, DWORD size, CMD5* md5) {
    return WithMD5(buffer, size, md5, [&] { return Read(buffer, size); });
}

// ---- CArchiveReader ----

CArchiveReader::~CArchiveReader() {
    CArchiveReader::Close();
}

HRESULT CArchiveReader::Close() {
    return CPartialFile::Close();
}

// The caller owns the new handle and must close it. It covers the whole file, without the window's
// bounds, and shares the file pointer with this object. On failure a non-null out receives
// INVALID_HANDLE_VALUE.
HRESULT CArchiveReader::DuplicateFileHandle(HANDLE* out) const {
    if (out == nullptr) return ReportError(SOURCE_POS, E_INVALIDARG);
    if (handle_ == INVALID_HANDLE_VALUE) {
        *out = INVALID_HANDLE_VALUE;
        return ReportError(SOURCE_POS, E_HANDLE);
    }
    return DuplicateOwn(handle_, out);
}

// ---- CRWFile ----

CRWFile::~CRWFile() {
    CRWFile::Close();
}

// The current file is closed first, so a failed open leaves the object closed rather than on its
// old file. The new handle goes through a local variable and reaches handle_ only on success.
HRESULT CRWFile::Open(const char* path, bool read, bool write, bool truncate) {
    Close();
    HANDLE h = INVALID_HANDLE_VALUE;
    HRESULT hr = FileOpen(&h, path, read, write, truncate);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    handle_ = h;
    return S_OK;
}

// Works on a duplicate, so the caller keeps and closes file; the two share the file pointer. Close
// comes before the argument check, so even an invalid handle ends the current file. As that check
// follows the close, file must not be the handle held here.
HRESULT CRWFile::Attach(HANDLE file) {
    Close();
    if (file == INVALID_HANDLE_VALUE) return ReportError(SOURCE_POS, E_INVALIDARG);
    HANDLE own = INVALID_HANDLE_VALUE;
    HRESULT hr = DuplicateOwn(file, &own);
    if (FAILED(hr)) return hr;
    handle_ = own;
    return S_OK;
}

HRESULT CRWFile::Close() {
    if (handle_ != INVALID_HANDLE_VALUE) {
        CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
    return S_OK;
}

HRESULT CRWFile::GetSize(ULONGLONG* size) {
    if (size == nullptr) return ReportError(SOURCE_POS, E_INVALIDARG);
    if (handle_ == INVALID_HANDLE_VALUE) return ReportError(SOURCE_POS, E_HANDLE);
    HRESULT hr = FileGetSize(handle_, size);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return S_OK;
}

HRESULT CRWFile::GetSizeParts(FileParts* size) {
    return GetAsParts(*this, &IRFile::GetSize, size);
}

HRESULT CRWFile::GetSize32(DWORD* size) {
    return GetAs32(*this, &IRFile::GetSize, size);
}

HRESULT CRWFile::GetPosition(ULONGLONG* position) {
    if (position == nullptr) return ReportError(SOURCE_POS, E_INVALIDARG);
    if (handle_ == INVALID_HANDLE_VALUE) return ReportError(SOURCE_POS, E_HANDLE);
    HRESULT hr = FileGetPosition(handle_, position);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return S_OK;
}

HRESULT CRWFile::GetPositionParts(FileParts* position) {
    return GetAsParts(*this, &IRFile::GetPosition, position);
}

HRESULT CRWFile::GetPosition32(DWORD* position) {
    return GetAs32(*this, &IRFile::GetPosition, position);
}

HRESULT CRWFile::Seek(const LONGLONG* offset, DWORD origin) {
    if (offset == nullptr) return ReportError(SOURCE_POS, E_INVALIDARG);
    if (handle_ == INVALID_HANDLE_VALUE) return ReportError(SOURCE_POS, E_HANDLE);
    // No window here: the offset goes to the system as given, and moving past the end of the file
    // is not refused by this class.
    return FileSeek(handle_, offset, origin);
}

HRESULT CRWFile::SeekParts(DWORD offsetLow, LONG offsetHigh, DWORD origin) {
    return SeekByParts(*this, offsetLow, offsetHigh, origin);
}

HRESULT CRWFile::Read(void* buffer, DWORD size) {
    if (buffer == nullptr) return ReportError(SOURCE_POS, E_INVALIDARG);
    if (handle_ == INVALID_HANDLE_VALUE) return ReportError(SOURCE_POS, E_HANDLE);
    DWORD got = 0;
    // Returned without a report here, unlike the other failures of this method.
    if (!ReadFile(handle_, buffer, size, &got, nullptr)) return HResultFromLastError();
    // A request beyond the end of the file shows up as a short count. The bytes that were there
    // are already in the buffer and the pointer has moved past them.
    if (got != size) return ReportError(SOURCE_POS, E_HANDLE_EOF);
    return S_OK;
}

HRESULT CRWFile::ReadCRC(void* buffer, DWORD size, WORD* crc) {
    return WithCRC(buffer, size, crc, [&] { return Read(buffer, size); });
}

HRESULT CRWFile::ReadMD5(void* buffer, DWORD size, CMD5* md5) {
    return WithMD5(buffer, size, md5, [&] { return Read(buffer, size); });
}

HRESULT CRWFile::Write(const void* buffer, DWORD size) {
    if (buffer == nullptr) return ReportError(SOURCE_POS, E_INVALIDARG);
    if (handle_ == INVALID_HANDLE_VALUE) return ReportError(SOURCE_POS, E_HANDLE);
    DWORD written = 0;
    if (!WriteFile(handle_, buffer, size, &written, nullptr)) return HResultFromLastError();
    // A partly written block is a failure as well; what was written stays in the file.
    if (written != size) return ReportError(SOURCE_POS, E_FAIL);
    return S_OK;
}

HRESULT CRWFile::WriteCRC(const void* buffer, DWORD size, WORD* crc) {
    // The CRC is taken after the write has succeeded, so the running value covers only blocks
    // written in full.
    return WithCRC(buffer, size, crc, [&] { return Write(buffer, size); });
}

HRESULT CRWFile::WriteMD5(const void* buffer, DWORD size, CMD5* md5) {
    return WithMD5(buffer, size, md5, [&] { return Write(buffer, size); });
}
