/*
 * Loads the table of script variable names and their numbers into a map keyed by name, which then
 * serves lookups and a walk in key order. ReadVariableDatabase empties the database, reads two
 * header blocks, then descrambles each entry and passes it to Add. One running CRC goes through
 * the whole read and is tested last, so the entries are already in the map when a damaged file is
 * refused, and callers must go by the HRESULT. The walk keeps its place in a single cursor inside
 * the object, which Add and Clear also move.
 */
#include "data/variable_db.h"

#include <cstring>
#include <new>

#include "core/crc.h"
#include "core/report.h"
#include "data/file.h"
#include "data/scenario_texts.h"

// With key 0xA7 a stored 0xE3 rotates to 0xF1 and becomes 0x56, 'V'; ScrambleXorRotate takes 0x56
// back through 0xF1 to 0xE3.
void DescrambleRotateXor(BYTE* bytes, DWORD size, BYTE key) {
    for (DWORD i = 0; i < size; ++i) {
        BYTE b = bytes[i];
        b = static_cast<BYTE>((b >> 1) | (b << 7));
        bytes[i] = static_cast<BYTE>(b ^ key);
    }
}

void ScrambleXorRotate(BYTE* bytes, DWORD size, BYTE key) {
    for (DWORD i = 0; i < size; ++i) {
        BYTE b = static_cast<BYTE>(bytes[i] ^ key);
        bytes[i] = static_cast<BYTE>((b << 1) | (b >> 7));
    }
}

HRESULT CSelaVariableDataBase::Add(const VariableRecord* record) {
    if (record == nullptr) return E_INVALIDARG;
    // One byte longer than the field, so a name that fills it without a zero still ends.
    char name[sizeof(record->name) + 1] = {};
    std::memcpy(name, record->name, sizeof(record->name));
    if (records_.find(name) != records_.end()) return E_OBJECT_ALREADY_EXISTS;
    cursor_ = records_.begin();
    try {
        if (!records_.emplace(name, *record).second) return E_FAIL;
    } catch (const std::bad_alloc&) {
        return E_FAIL;
    }
    // Adding during a walk puts the cursor back on the first record.
    cursor_ = records_.begin();
    return S_OK;
}

const VariableRecord* CSelaVariableDataBase::Find(const char* name) const {
    if (name == nullptr) return nullptr;
    auto it = records_.find(name);
    return it != records_.end() ? &it->second : nullptr;
}

bool CSelaVariableDataBase::GetFirst(VariableRecord* out) {
    cursor_ = records_.begin();
    if (out == nullptr || cursor_ == records_.end()) return false;
    *out = cursor_->second;
    return true;
}

bool CSelaVariableDataBase::GetNext(VariableRecord* out) {
    if (out == nullptr || cursor_ == records_.end()) return false;
    // Steps before it reads, so a walk has to start with GetFirst. The test above keeps the end
    // iterator from being incremented, which is undefined.
    ++cursor_;
    if (cursor_ == records_.end()) return false;
    *out = cursor_->second;
    return true;
}

void CSelaVariableDataBase::Clear() {
    records_.clear();
    cursor_ = records_.end();
}

HRESULT ReadVariableDatabase(IRFile* file, CSelaVariableDataBase* db) {
    if (file == nullptr || db == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    db->Clear();
    WORD crc = 0;
    BYTE head[16];
    HRESULT hr = file->ReadCRC(head, 16, &crc);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    if (std::memcmp(head, "VAR\0", 4) != 0 || ReadLE32(head + 4) != VARDB_VERSION)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    BYTE block[16];
    hr = file->ReadCRC(block, 16, &crc);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    const DWORD count = ReadLE32(block);
    if (count > VARDB_MAX_ENTRIES)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextVarTooMany);
    for (DWORD i = 0; i < count; ++i) {
        BYTE field[4];
        hr = file->Read(field, 4);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        // The CRC covers the plain bytes, so entries use Read and are added to it only after
        // descrambling.
        DescrambleRotateXor(field, 4, VARDB_KEY);
        CalcCRC16(field, 4, &crc);
        const DWORD number = ReadLE32(field);
        hr = file->Read(field, 4);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        DescrambleRotateXor(field, 4, VARDB_KEY);
        CalcCRC16(field, 4, &crc);
        const DWORD length = ReadLE32(field);
        if (number > 0xFFFF)
            return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
        // Checked before the read, which goes straight into the 66-byte name; 64 bytes leave two
        // zeros of the cleared record as its end.
        if (length > VARDB_MAX_NAME) {
            LogMsgBox(SOURCE_POS, nullptr, 0x10, "", kTextVarNameTooLong, number, VARDB_MAX_NAME);
            return E_BAD_RECORD;
        }
        VariableRecord record = {};
        if (length != 0) {
            hr = file->Read(record.name, length);
            if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            DescrambleRotateXor(reinterpret_cast<BYTE*>(record.name), length, VARDB_KEY);
            CalcCRC16(reinterpret_cast<BYTE*>(record.name), length, &crc);
        }
        record.id = static_cast<WORD>(number);
        // A name that occurs twice makes Add fail and ends the whole read.
        hr = db->Add(&record);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    BYTE trail[2];
    hr = file->ReadCRC(trail, 2, &crc);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // Running the stored CRC, high byte first, through the same calculation leaves zero when the
    // data is intact.
    if (crc != 0) return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}
