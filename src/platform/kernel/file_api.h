// Files through Win32 calls: CreateFile, reading and writing, file pointers, attributes, copies,
// folders, searches, and GlobalAlloc.
//
// Behaviour the program relies on:
// - Paths go through platform::MapPath (path_map.h): backslashes, case-insensitive names.
// - A file handle is a platform::KernelObject in the handle table; DuplicateHandle gives a
//   second handle to the same open file, so both share one position.
// - Share modes are kept inside the process, per device and inode: an open that an earlier open's
//   share mode denies (or whose own share mode denies an earlier open's access) fails with 32;
//   DeleteFileA of a file open without FILE_SHARE_DELETE fails with 32 as well.
// - A file without the owner's write bit is read-only: opening it for writing, overwriting it
//   (CREATE_ALWAYS, TRUNCATE_EXISTING, CopyFileA/MoveFileExA onto it) and deleting it fail with 5,
//   even for the super-user. SetFileAttributesA(FILE_ATTRIBUTE_READONLY) removes the write bits.
// - Errors: a missing file 2, a missing folder on the way 3, access 5, sharing 32, existing 80
//   (CREATE_NEW, CopyFileA with failIfExists) or 183 (CreateDirectoryA, MoveFileExA without
//   replace), negative seek 131, disk full 112. Memory that runs out while a file is opened,
//   made, moved, copied or deleted fails the call with 8 and leaves the files as they were (a
//   file the call made is removed, one it would have cut stays whole) and no handle or
//   descriptor open.
// - Searches list "." and ".." first, then the entries in order of their names ignoring case.
//   "*" and "?" are wildcards, ignoring case; a pattern ending in ".*" also matches names without
//   a dot ("*.*" matches everything). A name longer than MAX_PATH - 1 bytes in the program's form
//   is left out of searches.
// - A file with a mapping object (file_mapping.h) cannot be cut: SetEndOfFile and the truncation
//   of CREATE_ALWAYS / TRUNCATE_EXISTING fail with 1224, so a view never faults past the end.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "platform/kernel/handle_table.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/win_error.h"
#include "platform/kernel/win_types.h"

// Error codes of this family that the common list does not carry (267, ERROR_DIRECTORY, is in
// process.h).
constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_USER_MAPPED_FILE = 1224;

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD GENERIC_EXECUTE = 0x20000000u;
constexpr DWORD GENERIC_ALL = 0x10000000u;
constexpr DWORD FILE_READ_DATA = 0x1;
constexpr DWORD FILE_WRITE_DATA = 0x2;
constexpr DWORD FILE_APPEND_DATA = 0x4;
constexpr DWORD DELETE = 0x10000;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;
constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000u;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

// Only a null OVERLAPPED is accepted by the file calls (no asynchronous I/O).
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);

// A short read (end of file) succeeds with fewer bytes; at the end it succeeds with 0 bytes.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped);

// Failure returns INVALID_SET_FILE_POINTER with a nonzero last error (131 for a position before
// the start, 87 when the new position does not fit 32 bits and no high part was given); the
// position is then unchanged. A success whose low part is 0xFFFFFFFF sets the last error to 0.
DWORD SetFilePointer(HANDLE file, LONG distanceToMove, LPLONG distanceToMoveHigh, DWORD moveMethod);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distanceToMove, PLARGE_INTEGER newFilePointer,
                      DWORD moveMethod);
// Failure returns INVALID_FILE_SIZE with a nonzero last error; a success whose low part is
// 0xFFFFFFFF sets the last error to 0.
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER fileSize);
BOOL FlushFileBuffers(HANDLE file);
BOOL SetEndOfFile(HANDLE file);

BOOL DeleteFileA(LPCSTR fileName);
// Copies through a temporary file in the destination's folder renamed into place; the copy keeps
// the source's attributes and write time.
BOOL CopyFileA(LPCSTR existingFileName, LPCSTR newFileName, BOOL failIfExists);
BOOL MoveFileExA(LPCSTR existingFileName, LPCSTR newFileName, DWORD flags);
DWORD GetFileAttributesA(LPCSTR fileName);
// On a file, FILE_ATTRIBUTE_READONLY removes every write bit; without it the owner's write bit is
// set. Folders keep their permissions. Other attributes are accepted and not kept.
BOOL SetFileAttributesA(LPCSTR fileName, DWORD attributes);
BOOL CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryA(LPCSTR pathName);

HANDLE FindFirstFileA(LPCSTR fileName, LPWIN32_FIND_DATAA findData);
BOOL FindNextFileA(HANDLE findFile, LPWIN32_FIND_DATAA findData);
BOOL FindClose(HANDLE findFile);

// The C runtime's search: -1 with errno ENOENT when nothing matches (or the folder is missing),
// EINVAL on bad arguments.
using __time64_t = std::int64_t;
using _fsize_t = std::uint32_t;
struct _finddata64i32_t {
    unsigned attrib;
    __time64_t time_create;
    __time64_t time_access;
    __time64_t time_write;
    _fsize_t size;
    char name[MAX_PATH];
};
constexpr unsigned _A_NORMAL = 0x00;
constexpr unsigned _A_RDONLY = 0x01;
constexpr unsigned _A_HIDDEN = 0x02;
constexpr unsigned _A_SYSTEM = 0x04;
constexpr unsigned _A_SUBDIR = 0x10;
constexpr unsigned _A_ARCH = 0x20;
intptr_t _findfirst64i32(const char* fileSpec, _finddata64i32_t* fileInfo);
int _findnext64i32(intptr_t handle, _finddata64i32_t* fileInfo);
int _findclose(intptr_t handle);

// GMEM_FIXED memory (GMEM_ZEROINIT clears it). Other flags fail with 87.
using HGLOBAL = void*;
constexpr UINT GMEM_FIXED = 0x0;
constexpr UINT GMEM_MOVEABLE = 0x2;
constexpr UINT GMEM_ZEROINIT = 0x40;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// Returns null on success.
HGLOBAL GlobalFree(HGLOBAL memory);

namespace platform {

// An open file: the object behind a file HANDLE. Duplicated handles name the same object and so
// share its position.
class FileObject;

// The open file behind a handle, kept alive by `object` (for file mappings).
struct OpenFileRef {
    std::shared_ptr<KernelObject> object;
    int fd = -1;
    bool readable = false;
    bool writable = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};
// False (last error 6) when the handle is not an open file.
bool LookupOpenFile(HANDLE file, OpenFileRef* out);

// The Linux descriptor of a file handle (for layers that hand a file to a Linux library), or -1
// with last error 6. The descriptor stays owned by the handle; since the library may move its
// position, the handle asks the system for its position from then on.
int FileDescriptorOf(HANDLE file);
// The descriptor for reads at positions the caller names (pread), which never move the file's
// position, with the file's status as fstat gave it when the handle was opened (its identity:
// device, inode, size and times at that moment), without asking the file system again.
int FileDescriptorAndStatOf(HANDLE file, struct stat* opened);

// A new handle on the regular file `file` is open on, over the same descriptor (which stays open
// while any handle on it does), with a position of its own at the file's start: no call to the
// file system. With takesShareModes it counts in share modes as an open with the access and share
// of `file`; without, it stops no one from opening, deleting or replacing the file (a cache's hold
// on it). INVALID_HANDLE_VALUE for a handle that is not an open regular file.
HANDLE OpenSharedDescriptor(HANDLE file, bool takesShareModes);

// Opens an existing file by its Linux path, as CreateFileA with OPEN_EXISTING does, without
// mapping a program path (for a caller that resolved the path once and keeps it).
HANDLE OpenExistingLinuxFile(const std::string& linuxPath, DWORD desiredAccess, DWORD shareMode);
// A new, empty regular file at a Linux path, made exclusively (O_CREAT | O_EXCL | O_NOFOLLOW):
// when anything stands at the name (a file, a symbolic or hard link, a folder) it fails with 80
// and leaves it as it was, never opening it.
HANDLE CreateFreshLinuxFile(const std::string& linuxPath, DWORD desiredAccess, DWORD shareMode);
// MoveFileExA on Linux paths.
BOOL MoveLinuxFile(const std::string& from, const std::string& to, DWORD flags);

// FILETIME (100 ns steps since 1601-01-01 UTC) of a Linux time.
FILETIME FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds);

}  // namespace platform
