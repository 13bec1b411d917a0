/*
 * Implements a set of 32-bit script variables and its checksummed save chunk. Create makes the
 * zeroed cells and an empty name table, AddName then binds names to cells, and lookups go from
 * name to index to cell pointer. The save chunk stores values under their names, not their
 * indices, so the names must be declared before ReadSaveChunk can match anything. Two small
 * helpers used by the script commands, the skip query and the event hook, stand at the end.
 */
#include "data/scenario_variable.h"

#include <cstring>
#include <new>
#include <vector>

#include "core/crc.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "core/system_info.h"
#include "data/scenario_texts.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/win_error.h"

namespace {

// At this limit the cells take 0x10000000 * 4 = 0x40000000 bytes, so the byte size still fits in
// 32 bits.
constexpr DWORD kMaxCount = 0x10000000;
// Bounds a name length read from a file before a buffer of that size is made.
constexpr DWORD kMaxSavedName = 1024;

// Moves by 0 from the current place, which leaves the file pointer alone and returns the low 32
// bits of its position.
bool CurrentPosition(HANDLE file, DWORD* out) {
    LONG high = 0;
    DWORD low = SetFilePointer(file, 0, &high, FILE_CURRENT);
    // 0xFFFFFFFF is also a possible low half of a large position, so only the last error tells a
    // failure from a valid result.
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
    *out = low;
    return true;
}

}  // namespace

CScenarioVariable::~CScenarioVariable() {
    Release();
}

HRESULT CScenarioVariable::Create(DWORD count) {
    // Checked before Release, so a bad count leaves the existing variables untouched.
    if (count == 0 || count > kMaxCount)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    Release();
    try {
        nameTable_ = std::make_unique<std::map<std::string, DWORD, ByteLess>>();
    } catch (const std::bad_alloc&) {
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // The nothrow form returns null instead of throwing, and the trailing () zeroes the cells.
    values_.reset(new (std::nothrow) DWORD[count]());
    if (!values_) {
        // Drops the name table again so that a failed Create leaves the object empty, not half
        // built; count_ is still 0 from Release.
        nameTable_.reset();
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    count_ = count;
    return S_OK;
}

// Can be called repeatedly. Cell pointers handed out earlier dangle afterwards, and with count_ at
// 0 GetVariablePtr refuses every index.
void CScenarioVariable::Release() {
    nameTable_.reset();
    values_.reset();
    count_ = 0;
}

void CScenarioVariable::ZeroValues() {
    if (values_) std::memset(values_.get(), 0, count_ * sizeof(DWORD));
}

DWORD* CScenarioVariable::GetVariablePtr(DWORD index) {
    if (index >= count_ || !values_) {
        Report(SOURCE_POS, REPORT_ERROR, kTextVarIndex, index);
        return nullptr;
    }
    return values_.get() + index;
}

// Names compare byte by byte, so case matters. 0xFFFFFFFF cannot clash with a real index, because
// AddName accepts only indices below count_, which is at most 0x10000000.
DWORD CScenarioVariable::GetIndexByName(const char* name) {
    if (!nameTable_) return Report(SOURCE_POS, REPORT_ERROR, kTextError), 0xFFFFFFFF;
    if (name == nullptr) return Report(SOURCE_POS, REPORT_ERROR, kTextVarNullName), 0xFFFFFFFF;
    auto it = nameTable_->find(name);
    if (it == nameTable_->end()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextVarUnknownName, name);
        return 0xFFFFFFFF;
    }
    return it->second;
}

DWORD* CScenarioVariable::GetVariablePtrByName(const char* name) {
    DWORD index = GetIndexByName(name);
    if (index == 0xFFFFFFFF) return Report(SOURCE_POS, REPORT_ERROR, kTextError), nullptr;
    return GetVariablePtr(index);
}

HRESULT CScenarioVariable::AddName(const char* name, DWORD index) {
    if (!nameTable_ || name == nullptr || index >= count_)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    try {
        // emplace does not overwrite: a name declared twice keeps its first index and the second
        // call fails with E_FAIL.
        if (!nameTable_->emplace(name, index).second)
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    } catch (const std::bad_alloc&) {
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

// Layout: tag (4), entry count (4), then per name its length (4), the masked bytes and the value
// (4), and last a CRC (2). A table holding only "rv" gives 8 + (4 + 2 + 4) + 2 = 20 bytes.
HRESULT CScenarioVariable::WriteSaveChunk(HANDLE file, DWORD* size) {
    if (!nameTable_) return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    if (nameTable_->empty())
        return ReportHResult(E_INVALID_DATA, SOURCE_POS, REPORT_ERROR, kTextError);
    DWORD start = 0;
    if (!CurrentPosition(file, &start))
        return ReportHResult(HResultFromLastError(), SOURCE_POS, REPORT_ERROR, kTextError);
    // The whole chunk is built first and written in one piece.
    std::vector<BYTE> bytes;
    auto put32 = [&bytes](DWORD v) {
        BYTE b[4];
        WriteLE32(b, v);
        bytes.insert(bytes.end(), b, b + 4);
    };
    put32(SVAR_TAG);
    put32(static_cast<DWORD>(nameTable_->size()));
    // The checksum starts here, at offset 8: tag and count are outside it, as they are in
    // ReadSaveChunk.
    const std::size_t covered = bytes.size();
    for (const auto& [name, index] : *nameTable_) {
        put32(static_cast<DWORD>(name.size()));
        for (char c : name)
            bytes.push_back(static_cast<BYTE>(static_cast<BYTE>(c) ^ SVAR_NAME_MASK));
        put32(index < count_ ? values_[index] : 0);
    }
    WORD crc =
        CalcCRC16(bytes.data() + covered, static_cast<DWORD>(bytes.size() - covered), nullptr);
    // High byte first, unlike the little-endian fields: the reader runs its CRC over these two
    // bytes as well and expects the result 0.
    bytes.push_back(static_cast<BYTE>(crc >> 8));
    bytes.push_back(static_cast<BYTE>(crc));
    if (!WriteFileCRC(file, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr))
        return ReportHResult(HResultFromLastError(), SOURCE_POS, REPORT_ERROR, kTextError);
    if (size != nullptr) *size = static_cast<DWORD>(bytes.size());
    (void)start;
    return S_OK;
}

// Entries are matched by name, so their order and the current indices need not agree with those at
// saving. Cells are filled as entries are read, so an error further on leaves the earlier ones
// already changed; names absent from the chunk keep their values.
HRESULT CScenarioVariable::ReadSaveChunk(HANDLE file, DWORD* size) {
    if (!nameTable_) return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    DWORD consumed = 0;
    // Counts only successful reads; the total becomes *size when the whole chunk has been
    // accepted.
    auto read = [&](void* buffer, DWORD n, WORD* crc) {
        if (!ReadFileCRC(file, buffer, n, crc)) return false;
        consumed += n;
        return true;
    };
    auto readFail = [] {
        return ReportHResult(HResultFromLastError(), SOURCE_POS, REPORT_ERROR, kTextError);
    };
    BYTE head[8];
    if (!read(head, 8, nullptr)) return readFail();
    const DWORD count = ReadLE32(head + 4);
    if (ReadLE32(head) != SVAR_TAG || count >= kMaxCount)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    WORD crc = 0;
    std::string name;
    for (DWORD i = 0; i < count; ++i) {
        BYTE b[4];
        if (!read(b, 4, &crc)) return readFail();
        const DWORD length = ReadLE32(b);
        if (length > kMaxSavedName)
            return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
        name.assign(length, '\0');
        if (length != 0 && !read(name.data(), length, &crc)) return readFail();
        for (char& c : name) c = static_cast<char>(static_cast<BYTE>(c) ^ SVAR_NAME_MASK);
        // Reuses b for the value, since the length has already been taken out of it.
        if (!read(b, 4, &crc)) return readFail();
        auto it = nameTable_->find(name);
        // A name with an embedded NUL can match nothing: refused like an unknown name.
        if (it == nameTable_->end() || name.find('\0') != std::string::npos ||
            it->second >= count_) {
            Report(SOURCE_POS, REPORT_ERROR, kTextVarBadSavedName, name.c_str());
            return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        values_[it->second] = ReadLE32(b);
    }
    BYTE trail[2];
    // Continues the running CRC over the stored one, so an intact chunk ends at 0.
    if (!read(trail, 2, &crc)) return readFail();
    if (crc != 0) return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    if (size != nullptr) *size = consumed;
    return S_OK;
}

bool IsSkipRequested() {
    return GetSkipFlag() != 0 || GetTrayModeToggle(1) != 0;
}

void NotifyScenarioEvent(const char*, DWORD) {}
