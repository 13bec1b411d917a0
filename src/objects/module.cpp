/*
 * Gives object modules their default hooks and turns a module into a saved record and back. The
 * byte helpers share a cursor and a count of remaining bytes, which they move on together, plus a
 * running CRC when one is passed. WriteChunk and ReadChunk carry these through the tag, the three
 * numbers and the module's own parameters in the same order, and settle the checksum last.
 */
#include "objects/module.h"

#include <cstring>

#include "core/crc.h"
#include "core/report.h"

namespace AdvObject {

bool CModule::Apply(CVTexture*, DWORD, const RECT*, const DirtyInfo*) {
    return true;
}
bool CModule::Update(DWORD) {
    return true;
}
bool CModule::IsWaiting() {
    return false;
}
bool CModule::Finish() {
    return true;
}

// The creator called with the module deletes it, so the field is cleared first and nothing touches
// the module after the call. Without a creator nothing happens.
void CModule::Dispose() {
    if (creator == nullptr) return;
    ModuleCreator fn = creator;
    creator = nullptr;
    fn(this);
}

bool WriteModuleBytes(BYTE** cursor, DWORD* remaining, const void* data, DWORD size, WORD* crc) {
    // The room is tested before anything moves, so a refused write leaves the cursor, the count
    // and the CRC as they were.
    if (cursor == nullptr || *cursor == nullptr || remaining == nullptr || *remaining < size)
        return false;
    std::memcpy(*cursor, data, size);
    if (crc != nullptr) CalcCRC16(*cursor, size, crc);
    *cursor += size;
    *remaining -= size;
    return true;
}

bool ReadModuleBytes(const BYTE** cursor, DWORD* remaining, void* data, DWORD size, WORD* crc) {
    if (cursor == nullptr || *cursor == nullptr || remaining == nullptr || *remaining < size)
        return false;
    std::memcpy(data, *cursor, size);
    if (crc != nullptr) CalcCRC16(*cursor, size, crc);
    *cursor += size;
    *remaining -= size;
    return true;
}

bool WriteModuleU32(BYTE** cursor, DWORD* remaining, DWORD value, WORD* crc) {
    // Low byte first: 0x12345678 is stored as 78 56 34 12, whatever the byte order of the machine.
    const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                           static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
    return WriteModuleBytes(cursor, remaining, bytes, 4, crc);
}

bool ReadModuleU32(const BYTE** cursor, DWORD* remaining, DWORD* value, WORD* crc) {
    BYTE bytes[4];
    if (!ReadModuleBytes(cursor, remaining, bytes, 4, crc)) return false;
    *value = ReadLE32(bytes);
    return true;
}

HRESULT CModule::WriteChunk(BYTE** cursor, DWORD* remaining) {
    WORD crc = 0;
    if (!WriteModuleBytes(cursor, remaining, "Modl", 4, &crc)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    if (!WriteModuleU32(cursor, remaining, id, &crc) ||
        !WriteModuleU32(cursor, remaining, applyOrder, &crc) ||
        !WriteModuleU32(cursor, remaining, updateOrder, &crc)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    HRESULT hr = SaveParams(cursor, remaining, &crc);
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // High byte first, because ReadChunk feeds these two bytes through the same CRC and expects 0.
    const BYTE trail[2] = {static_cast<BYTE>(crc >> 8), static_cast<BYTE>(crc)};
    if (!WriteModuleBytes(cursor, remaining, trail, 2, nullptr)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    return 0;
}

HRESULT CModule::ReadChunk(const BYTE** cursor, DWORD* remaining) {
    WORD crc = 0;
    char tag[4];
    if (!ReadModuleBytes(cursor, remaining, tag, 4, &crc)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    if (std::memcmp(tag, "Modl", 4) != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_BAD_RECORD;
    }
    // The numbers wait here until the CRC has passed; a damaged chunk leaves id and both orders
    // unchanged.
    DWORD fields[3];
    for (DWORD& field : fields)
        if (!ReadModuleU32(cursor, remaining, &field, &crc)) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return E_FAIL;
        }
    HRESULT hr = LoadParams(cursor, remaining, &crc);
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    BYTE trail[2];
    if (!ReadModuleBytes(cursor, remaining, trail, 2, &crc)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    if (crc != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_BAD_RECORD;
    }
    id = fields[0];
    applyOrder = fields[1];
    updateOrder = fields[2];
    return 0;
}

}  // namespace AdvObject
