// The placement file of the developer debug windows ("DBLW"): the window's normal position and
// size and its list's column widths and order. Little-endian:
//   0 "DBLW", 4 i32 left, 8 i32 top, 12 i32 width, 16 i32 height, 20 u32 n (columns),
//   24 n x i32 column width (by column index), 24 + 4n n x i32 column order,
//   24 + 8n CRC-16 of bytes 0-23 (the column data is not covered), high byte first.
//
// Nothing in the programs opens the debug windows yet: only the tests reach the file.
#pragma once

#include <vector>

#include "platform/kernel/win_types.h"

constexpr DWORD DBLW_TAG = 0x574C4244;  // "DBLW"
constexpr DWORD DBLW_MAX_COLUMNS = 4096;

struct DebugWindowPlacement {
    LONG left = 0;
    LONG top = 0;
    LONG width = 0;
    LONG height = 0;
    std::vector<LONG> widths;  // one per column
    std::vector<LONG> order;   // the same count
};

// The file's bytes.
std::vector<BYTE> EncodeDebugPlacement(const DebugWindowPlacement& placement);
// Writes the file anew (through a temporary file renamed into place). Reports "debug window ini
// save." when it starts, "no ini file name." without a path, "ini file open failed. : code=%u"
// and "ini file save failed." on failures. False on any failure.
bool SaveDebugPlacement(const char* path, const DebugWindowPlacement& placement);
// Reads a placement back: false for a wrong tag, a failing CRC, column counts that differ or
// exceed DBLW_MAX_COLUMNS, or a size that is not 26 + 8n.
bool DecodeDebugPlacement(const BYTE* data, DWORD size, DebugWindowPlacement* out);
bool LoadDebugPlacement(const char* path, DebugWindowPlacement* out);
