// The compiled data file format (".cd3"), shared by the reader and the writer of tools/.
//
//   offset 0   "VAD " (u32 0x20444156)
//          4   u32 version 0x00010000
//          8   u32 count1, u32 size1, u32 count2, u32 size2, u32 count3, u32 size3
//         32   u32 size4 (entry table bytes), u32 size5 (data pool bytes)
//         40   CRC-16 of bytes 0-39 (big-endian)
//   then name table 1, 2, 3, the entry table and the data pool, each followed by its own CRC-16
//   trail (a fresh running CRC for each block).
//
// Name-table record: u32 value (plain), u32 name length XORed with CD3_LENGTH_MASK, the name
// bytes (code page 932, no terminator) each XORed with CD3_NAME_MASK. A table's CRC covers the
// plain content: each value as stored, the length and the name bytes after removing the masks.
// The records of a table fill its size exactly and are sorted by CdCompareNames.
//
// Entry table: 8-byte entries {u16 id, u16 aux, u32 value}; size4 is a multiple of 8. Data pool:
// the records' bytes; in scripts the texts of string arguments (code 5) are stored XORed with
// CD3_SCRIPT_TEXT_MASK, layout and table files keep their texts plain.
#pragma once

#include "platform/kernel/win_types.h"

constexpr DWORD CD3_MAGIC = 0x20444156;  // "VAD "
constexpr DWORD CD3_VERSION = 0x00010000;
constexpr DWORD CD3_HEADER_SIZE = 40;  // without its CRC trail
constexpr DWORD CD3_LENGTH_MASK = 0x5C3A96E1;
constexpr BYTE CD3_NAME_MASK = 0xC5;
constexpr BYTE CD3_SCRIPT_TEXT_MASK = 0x6B;
constexpr DWORD CD3_ENTRY_SIZE = 8;
constexpr DWORD CD3_NO_DATA = 0xFFFFFFFF;

// The order of a name table: the code page 932 comparison of the common length (a double-byte
// character compares as lead * 256 + trail, after every single byte; case-sensitive), then the
// shorter name first. <0, 0, >0.
int CdCompareNames(const char* a, DWORD aLength, const char* b, DWORD bLength);
