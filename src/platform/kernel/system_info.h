// The machine as the program asks about it: processors, drives, and version records.
//
// - GetSystemInfo: x86-64, the page size, an allocation granularity of 65536, the processors
//   this process may run on.
// - Drives: there is one, "C:" (the root of the file system), a fixed drive; no CD drives.
// - Version records: GetFileVersionInfoSizeA/GetFileVersionInfoA read the record of one of our
//   executables or libraries from its ELF section ".kq_version" (put there with
//   KQ_VERSION_RECORD), else from a file beside it named "<file>.version". The record is text,
//   one "Name=Value" a line (CP932): FileVersion and ProductVersion ("1, 1, 0, 0", also with
//   dots) fill the fixed block; Translation ("0411 04b0", the default) names the string table;
//   every line is a string of that table. A file without a record gives size 0 (last error
//   1813). VerQueryValueA answers "\" (the 52-byte VS_FIXEDFILEINFO), "\VarFileInfo\Translation"
//   (language and code page, 4 bytes) and "\StringFileInfo\<llllcccc>\<Name>" (length in
//   characters with the terminator), names ignoring case.
#pragma once

#include <cstddef>

#include "platform/kernel/win_error.h"
#include "platform/kernel/win_types.h"

struct SYSTEM_INFO {
    union {
        DWORD dwOemId;
        struct {
            WORD wProcessorArchitecture;
            WORD wReserved;
        };
    };
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;

constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
constexpr DWORD PROCESSOR_AMD_X8664 = 8664;

void GetSystemInfo(LPSYSTEM_INFO info);

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

// Bit 2 ("C:") only.
DWORD GetLogicalDrives();
// "C:\" (or a null root) is DRIVE_FIXED; every other root DRIVE_NO_ROOT_DIR.
UINT GetDriveTypeA(LPCSTR rootPathName);
// "C:\" answers an empty volume name; other roots fail with 3.
BOOL GetVolumeInformationA(LPCSTR rootPathName, LPSTR volumeName, DWORD volumeNameSize,
                           LPDWORD serialNumber, LPDWORD maximumComponentLength,
                           LPDWORD fileSystemFlags, LPSTR fileSystemName, DWORD fileSystemNameSize);

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;  // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle);
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD length, LPVOID data);
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length);

namespace platform {
// The bytes of a version record, NUL included, copied from a string literal or a KQ_CP932 text.
template <std::size_t N>
struct VersionRecordText {
    char text[N];
};
template <std::size_t N>
consteval VersionRecordText<N> MakeVersionRecordText(const char (&text)[N]) {
    VersionRecordText<N> record{};
    for (std::size_t i = 0; i < N; ++i) record.text[i] = text[i];
    return record;
}
}  // namespace platform

// Places a version record in the ".kq_version" section of the executable or library that
// holds this line (once per program), e.g.
//   KQ_VERSION_RECORD("FileVersion=1, 1, 0, 0\nProductVersion=1, 0, 0, 0\n");
#define KQ_VERSION_RECORD(text)                                                             \
    extern "C" __attribute__((section(".kq_version"), used)) const auto kq_version_record = \
        platform::MakeVersionRecordText(text)
