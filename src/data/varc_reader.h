// The archive reader: opens an archive (see varc_format.h), finds a member by name (binary search
// over the sorted name index) or by number, checks every record it passes with its CRC-16, and
// hands back an open file handle positioned at the member's first data byte. It never reads member
// data itself. It speaks its own result codes (VARC_*) rather than HRESULTs.
//
// Every offset, length and count read from an archive is checked before it is used: a damaged or
// hostile archive gives a result code, never a read outside what was read.
#pragma once

#include <memory>

#include "data/varc_format.h"
#include "platform/kernel/win_types.h"

// Result codes. VarcResultText gives each one's fixed text.
enum : DWORD {
    VARC_OK = 0,
    VARC_UNDEFINED = 1,        // the name comparison of the lookup failed
    VARC_CANCELLED = 2,        // (not raised by the reader)
    VARC_CALLBACK_ERROR = 3,   // (not raised by the reader)
    VARC_READ_FAILED = 4,      // a read failed or came short
    VARC_WRITE_FAILED = 5,     // (not raised by the reader)
    VARC_OPEN_FAILED = 6,      // the archive cannot be opened (other system errors)
    VARC_NO_MEMORY = 7,        // (not raised by the reader)
    VARC_INVALID_ARG = 8,      // a null output handle, path or name; a name over 260 bytes
    VARC_TOO_MANY = 9,         // a member number not below count
    VARC_INVALID_TYPE = 10,    // wrong header tag; a volume opened as an archive; a low kind
    VARC_BAD_CRC = 11,         // a record's CRC does not end at 0
    VARC_NOT_FOUND = 12,       // no member of that name
    VARC_DUPLICATE_NAME = 13,  // (raised by the archive writer: two names equal for the lookup)
    VARC_SIZE_OVER = 14,       // (raised by the archive writer: a member or archive too large)
    VARC_OUT_OF_RANGE = 15,    // (not raised by the reader)
    VARC_SEEK_FAILED = 16,     // a seek or position query failed
    VARC_NOT_REGISTERED = 17,  // (not raised by the reader)
    VARC_BAD_VERSION = 18,     // version other than 2
    VARC_INVALID_VALUE = 19,   // a wrong lead, tag or kind; a length, count or offset out of range
    VARC_ACCESS_DENIED = 20,   // opening failed with ERROR_ACCESS_DENIED
    VARC_SHARING_VIOLATION = 21,  // opening failed with ERROR_SHARING_VIOLATION
    VARC_FILE_NOT_FOUND = 22,     // opening failed with ERROR_FILE_NOT_FOUND
    VARC_PATH_NOT_FOUND = 23,     // opening failed with ERROR_PATH_NOT_FOUND
    VARC_RESULT_COUNT = 24
};

// The fixed (code page 932) text of a result code; "未定義のエラー" for a code outside the table.
const char* VarcResultText(DWORD code);

// What VarcGetInfo reports: the information record and the name chunk.
struct VarcArchiveInfo {
    DWORD flags;
    DWORD count;
    // kind 0 (and volumes, where the reader sets 22): the CADR chunk's offset
    ULONGLONG cadrOffset;
    // kind 1: the volume names (unmasked, zero-terminated) and the digits of the volume number
    char baseName[261];
    char extension[261];
    WORD digits;
};

// One member while it is being looked up.
struct VarcEntry {
    DWORD index;
    char name[261];
    WORD volume;
    WORD cadrIndex;
    ULONGLONG address;
};

// What an open hands back.
struct VarcContentDesc {
    char path[261];        // the file that holds the data: the archive, or the volume file
    DWORD index;           // member number; 0xFFFFFFFF when opened by name without asking for it
    char name[261];        // the member's name as stored (unmasked)
    ULONGLONG dataOffset;  // absolute offset of the member's first data byte in path
    DWORD size;
    DWORD dataWord;
    SYSTEMTIME time;
};

constexpr DWORD VARC_NO_INDEX = 0xFFFFFFFF;

// Opens the member called name. On success *file is a handle (read access, read sharing)
// positioned at the member's first data byte; the caller closes it. count (optional) receives the
// member count, desc (optional) the description (its index only with wantIndex, else 0xFFFFFFFF).
// A failing code is logged ("xr=%u") and returned; no handle is left open.
DWORD VarcOpenContentByName(HANDLE* file, const char* archivePath, const char* name, DWORD* count,
                            VarcContentDesc* desc, bool wantIndex);
// The same for member number index.
DWORD VarcOpenContent(HANDLE* file, const char* archivePath, DWORD index, DWORD* count,
                      VarcContentDesc* desc);
// 0 when the archive has a member called name, 12 (not logged) when it has none, another code
// (logged) on failure. Reads only the header, the information record and the name index.
DWORD VarcFindContent(const char* archivePath, const char* name);
// The header's version and the information record with the name chunk (both optional).
DWORD VarcGetInfo(const char* archivePath, DWORD* version, VarcArchiveInfo* info);

// ---- The reader over an abstract file system (the fuzzer and the tests feed it from memory) ----
namespace varc {

// What tells one version of a file from another (device, inode, size, change times in ns).
struct FileIdentity {
    unsigned long long device = 0, inode = 0, size = 0;
    long long modified = 0, changed = 0;
    bool operator==(const FileIdentity&) const = default;
};

// One open file, read at absolute positions.
class Source {
public:
    virtual ~Source() = default;
    // Reads exactly n bytes at pos: VARC_OK, VARC_READ_FAILED (short or failed read) or
    // VARC_SEEK_FAILED (a position the file system refuses).
    virtual DWORD ReadAt(ULONGLONG pos, void* buffer, DWORD n) = 0;
    // The file's size in bytes (VARC_SEEK_FAILED when it cannot be had).
    virtual DWORD GetSize(ULONGLONG* size) = 0;
    // The file's system handle, handed over to the caller (INVALID_HANDLE_VALUE when the source
    // has none); the source no longer closes it.
    virtual HANDLE DetachHandle() { return INVALID_HANDLE_VALUE; }
    // The file's identity, when the file system has one (false: the source is never cached).
    virtual bool GetIdentity(FileIdentity*) { return false; }
};

// Opens files by path: VARC_OK or the open-failure code of the path (6, 20, 21, 22, 23).
class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual DWORD Open(const char* path, std::unique_ptr<Source>* out) = 0;
};

// The file system of the process (CreateFileA and friends).
FileSystem& SystemFileSystem();

// The common open of VarcOpenContentByName (byName) and VarcOpenContent (by index). On success
// *dataSource holds the file of the member's data.
DWORD OpenContent(FileSystem& fs, std::unique_ptr<Source>* dataSource, const char* archivePath,
                  bool byName, const char* name, DWORD index, DWORD* count, VarcContentDesc* desc,
                  bool wantIndex);
DWORD FindContent(FileSystem& fs, const char* archivePath, const char* name);
DWORD GetInfo(FileSystem& fs, const char* archivePath, DWORD* version, VarcArchiveInfo* info);

// The index cache: once an archive (or a multi-volume index) has been found intact, its name
// and number indexes (every record checked) and the descriptions of the members opened from it
// are kept in memory, keyed by its path and valid while the file keeps its identity. Files
// changed less than `minAgeMs` ago (2000 by default) are read without the cache, so a file
// rewritten within one tick of the file system's clock is never mistaken for the cached one.
void SetIndexCacheMinAge(unsigned minAgeMs);
void ClearIndexCache();
// Whether the cache of a single-file archive of the process's file system also keeps the file
// open, its members then opened over that descriptor without opening the archive again, while
// its path names a file of the same identity (on by default; off also clears the cache). The
// tests compare both ways.
void SetKeptArchives(bool keep);

// Builds the path of volume `volume` beside archivePath: false when it would not fit 261 bytes.
bool BuildVolumePath(char out[261], const char* archivePath, const VarcArchiveInfo& info,
                     WORD volume);

}  // namespace varc
