/*
 * Turns a debug window's placement into a checked byte block and back. Encoding and decoding work
 * on memory alone, while saving and loading add the file around them. Both sides must agree on the
 * 24-byte head, the two column arrays of equal length and the CRC at the end.
 */
#include "app/debug_placement.h"

#include <cstring>
#include <string>

#include "core/crc.h"
#include "core/report.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/output_file.h"
#include "platform/kernel/win_error.h"

namespace {

constexpr DWORD kHeadSize = 24;

void Put32(std::vector<BYTE>& out, DWORD v) {
    BYTE b[4];
    WriteLE32(b, v);
    out.insert(out.end(), b, b + 4);
}

}  // namespace

std::vector<BYTE> EncodeDebugPlacement(const DebugWindowPlacement& p) {
    std::vector<BYTE> out;
    DWORD n = static_cast<DWORD>(p.widths.size());
    Put32(out, DBLW_TAG);
    Put32(out, static_cast<DWORD>(p.left));
    Put32(out, static_cast<DWORD>(p.top));
    Put32(out, static_cast<DWORD>(p.width));
    Put32(out, static_cast<DWORD>(p.height));
    Put32(out, n);
    // Taken while only the six head values are in the buffer; it covers just those, but is written
    // after the columns.
    WORD crc = CalcCRC16(out.data(), kHeadSize, nullptr);
    for (DWORD i = 0; i < n; ++i) Put32(out, static_cast<DWORD>(p.widths[i]));
    // A missing order entry is written as its own index, so both arrays have n entries.
    for (DWORD i = 0; i < n; ++i)
        Put32(out, static_cast<DWORD>(i < p.order.size() ? p.order[i] : static_cast<LONG>(i)));
    // High byte first, so that a CRC carried on over these two bytes ends at 0, as the decoder
    // expects.
    out.push_back(static_cast<BYTE>(crc >> 8));
    out.push_back(static_cast<BYTE>(crc));
    return out;
}

bool SaveDebugPlacement(const char* path, const DebugWindowPlacement& placement) {
    Report(SOURCE_POS, REPORT_INFO, "debug window ini save.");
    if (path == nullptr || path[0] == '\0') {
        Report(SOURCE_POS, REPORT_INFO, "no ini file name.");
        return false;
    }
    platform::OutputFile out;
    if (!out.OpenProgramPath(path)) {
        Report(SOURCE_POS, REPORT_ERROR, "ini file open failed. : code=%u", GetLastError());
        return false;
    }
    const std::vector<BYTE> bytes = EncodeDebugPlacement(placement);
    const bool ok = out.Write(bytes.data(), bytes.size()) && out.Commit();
    if (!ok) Report(SOURCE_POS, REPORT_ERROR, "ini file save failed.");
    return ok;
}

bool DecodeDebugPlacement(const BYTE* data, DWORD size, DebugWindowPlacement* out) {
    if (data == nullptr || out == nullptr || size < kHeadSize + 2) return false;
    if (ReadLE32(data) != DBLW_TAG) return false;
    DWORD n = ReadLE32(data + 20);
    // The limit is tested first, which keeps 8 * n from overflowing. Three columns need exactly 24
    // + 24 + 2 = 50 bytes.
    if (n > DBLW_MAX_COLUMNS || size != kHeadSize + 8 * n + 2) return false;
    WORD crc = CalcCRC16(data, kHeadSize, nullptr);
    CalcCRC16(data + kHeadSize + 8 * n, 2, &crc);
    if (crc != 0) return false;
    // Filled apart from the result, so the caller's placement is unchanged when a check fails.
    DebugWindowPlacement p;
    p.left = static_cast<LONG>(ReadLE32(data + 4));
    p.top = static_cast<LONG>(ReadLE32(data + 8));
    p.width = static_cast<LONG>(ReadLE32(data + 12));
    p.height = static_cast<LONG>(ReadLE32(data + 16));
    for (DWORD i = 0; i < n; ++i)
        p.widths.push_back(static_cast<LONG>(ReadLE32(data + 24 + 4 * i)));
    for (DWORD i = 0; i < n; ++i)
        p.order.push_back(static_cast<LONG>(ReadLE32(data + 24 + 4 * n + 4 * i)));
    *out = std::move(p);
    return true;
}

bool LoadDebugPlacement(const char* path, DebugWindowPlacement* out) {
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // One byte more than the largest valid file, 32794 bytes: a longer file then fails the size
    // check instead of passing as cut off.
    BYTE buffer[kHeadSize + 8 * DBLW_MAX_COLUMNS + 3];
    DWORD read = 0;
    bool ok = ReadFile(file, buffer, sizeof(buffer), &read, nullptr) != FALSE;
    CloseHandle(file);
    return ok && DecodeDebugPlacement(buffer, read, out);
}
