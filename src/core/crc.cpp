/*
 * Computes the running CRC-16 and ties it to exact-size file transfers. WriteFileCRC and
 * ReadFileCRC continue the CRC after a complete transfer, and CAttachFileCRC keeps that CRC across
 * calls and turns their false result into an exception. The trail must come last, after the
 * covered bytes.
 */
#include "core/crc.h"

#include "core/report.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/win_error.h"

WORD CalcCRC16(const BYTE* data, DWORD length, WORD* crc) {
    unsigned value = crc != nullptr ? *crc : 0;
    for (DWORD i = 0; i < length; ++i) {
        // The byte enters at the top, so its highest bit is handled first. From 0, byte 0x01 gives
        // 0x0100, seven shifts make it 0x8000, and the eighth drops the top bit and leaves 0x1021.
        value ^= static_cast<unsigned>(data[i]) << 8;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x8000) ? ((value << 1) ^ 0x1021) & 0xFFFF : (value << 1) & 0xFFFF;
    }
    if (crc != nullptr) *crc = static_cast<WORD>(value);
    return static_cast<WORD>(value);
}

WORD ByteSwap16(const BYTE bytes[2]) {
    return static_cast<WORD>((bytes[0] << 8) | bytes[1]);
}

namespace {
// Reports a failed or short transfer; a short one (no system error) leaves shortError as the
// last error. Always false.
bool IoFailed(DWORD shortError) {
    const DWORD error = GetLastError();
    if (error != 0) {
        ReportDXError(SOURCE_POS, HRESULT_FROM_WIN32(error));
    } else {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        // Set after Report so that shortError is what ThrowLastError later finds.
        SetLastError(shortError);
    }
    return false;
}
}  // namespace

bool WriteFileCRC(HANDLE file, const void* buffer, DWORD size, WORD* crc) {
    DWORD written = 0;
    if (WriteFile(file, buffer, size, &written, nullptr) && written == size) {
        if (crc != nullptr) CalcCRC16(static_cast<const BYTE*>(buffer), size, crc);
        return true;
    }
    return IoFailed(ERROR_WRITE_FAULT);
}

bool ReadFileCRC(HANDLE file, void* buffer, DWORD size, WORD* crc) {
    DWORD read = 0;
    if (ReadFile(file, buffer, size, &read, nullptr) && read == size) {
        if (crc != nullptr) CalcCRC16(static_cast<const BYTE*>(buffer), size, crc);
        return true;
    }
    return IoFailed(ERROR_HANDLE_EOF);
}

namespace {
[[noreturn]] void ThrowLastError(const SourcePos* at) {
    // Taken before Report, so that reporting cannot replace the code being thrown.
    const DWORD error = GetLastError();
    Report(at, REPORT_ERROR, kTextError);
    throw static_cast<long>(HRESULT_FROM_WIN32(error));
}
}  // namespace

void CAttachFileCRC::Read(void* buffer, DWORD size) {
    if (!ReadFileCRC(file_, buffer, size, &crc_)) ThrowLastError(SOURCE_POS);
}

bool CAttachFileCRC::ReadCRC() {
    BYTE trail[2];
    // Null keeps the trail out of crc_ here; the next step adds it once. A CRC of 0x1021 followed
    // by bytes 0x10, 0x21 becomes 0x2100, then 0.
    if (!ReadFileCRC(file_, trail, 2, nullptr)) ThrowLastError(SOURCE_POS);
    return CalcCRC16(trail, 2, &crc_) == 0;
}

void CAttachFileCRC::Write(const void* buffer, DWORD size) {
    if (!WriteFileCRC(file_, buffer, size, &crc_)) ThrowLastError(SOURCE_POS);
}

bool CAttachFileCRC::WriteCRC() {
    const BYTE trail[2] = {static_cast<BYTE>(crc_ >> 8), static_cast<BYTE>(crc_ & 0xFF)};
    if (!WriteFileCRC(file_, trail, 2, nullptr)) ThrowLastError(SOURCE_POS);
    return true;
}
