// Read-only file mappings.
//
// CreateFileMappingA takes a file opened for reading and PAGE_READONLY (SEC_COMMIT accepted);
// a maximum size of 0 means the file's size. An empty file, or a maximum past the end of the
// file, cannot be mapped (1006, 8). Names are accepted and not shared.
// MapViewOfFile gives FILE_MAP_READ views (FILE_MAP_COPY: copy-on-write) at offsets that are
// multiples of the allocation granularity (65536; 1132 otherwise); 0 bytes means up to the end of
// the mapping. A view that would reach past the end of the mapping fails with 5, one past the
// current end of the file (the file shrank) with 38, so reading a view never faults. While a
// mapping object exists, the file calls refuse to cut the file (1224). A view keeps its mapping
// alive after CloseHandle. Another process cutting a mapped file remains outside our control.
#pragma once

#include <cstdint>

#include "platform/kernel/handle_table.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/win_error.h"
#include "platform/kernel/win_types.h"

constexpr DWORD PAGE_NOACCESS = 0x01;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD PAGE_WRITECOPY = 0x08;
constexpr DWORD SEC_COMMIT = 0x8000000;

constexpr DWORD FILE_MAP_COPY = 0x0001;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0xF001F;

constexpr DWORD ERROR_INVALID_ADDRESS = 487;
constexpr DWORD ERROR_MAPPED_ALIGNMENT = 1132;

// The allocation granularity views start on (GetSystemInfo reports the same).
constexpr DWORD kAllocationGranularity = 65536;

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect,
                          DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCSTR name);
LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD fileOffsetHigh, DWORD fileOffsetLow,
                     SIZE_T bytesToMap);
// Takes the base address MapViewOfFile returned; any other address fails with 487.
BOOL UnmapViewOfFile(LPCVOID baseAddress);

namespace platform {

// True while a mapping object of the file (by device and inode) exists in this process.
bool HasMappingOf(std::uint64_t device, std::uint64_t inode);

}  // namespace platform
