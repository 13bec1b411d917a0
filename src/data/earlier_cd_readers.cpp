/*
 * Loads record files of three layouts into one memory block per reader and gives bounded access to
 * them. Each LoadFrom drops the old content, reads the header, tests the announced sizes against
 * the input, allocates, reads the parts and sets the pointers last, so a failed load leaves the
 * reader empty. The index is plain words in one layout and name records in the others. The base
 * class then moves two positions, cursor_ through the 8-byte entries and read_ through the data.
 * CParamAccess pairs a script with an optional companion, and CParamCtrl owns a parameter stack.
 */
#include "data/earlier_cd_readers.h"

#include <cstring>

#include "core/crc.h"
#include "core/report.h"
#include "data/cd3_format.h"
#include "data/memory_input.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/win_error.h"

namespace {

// The loads check the sizes a header announces against the size they are given (or, for a file
// of unknown size, this much), so that a damaged header cannot ask for a huge block.
constexpr ULONGLONG kMaxUnknownSize = 0x10000000;
// Zero bytes behind the data: an entry read at the end of the entries stays inside the block.
constexpr DWORD kGuard = 16;

// A size of 0 means unknown, and the fixed cap then applies.
bool Fits(ULONGLONG needed, DWORD size) {
    return size != 0 ? needed <= size : needed <= kMaxUnknownSize;
}

}  // namespace

// Where a load reads from: false (last error set) on a failed or short read.
class CCdReaderBase::Input {
public:
    virtual ~Input() = default;
    virtual bool Read(void* buffer, DWORD n) = 0;
    bool ReadCRC(void* buffer, DWORD n, WORD* crc) {
        if (!Read(buffer, n)) return false;
        CalcCRC16(static_cast<const BYTE*>(buffer), n, crc);
        return true;
    }
};

namespace {

class HandleInput : public CCdReaderBase::Input {
public:
    explicit HandleInput(HANDLE file) : file_(file) {}
    bool Read(void* buffer, DWORD n) override {
        DWORD read = 0;
        if (!ReadFile(file_, buffer, n, &read, nullptr)) return false;
        // ReadFile succeeds on a short read, so the error is set here for callers that build their
        // HRESULT from the last error.
        if (read != n) {
            SetLastError(ERROR_HANDLE_EOF);
            return false;
        }
        return true;
    }

private:
    HANDLE file_;
};

using MemoryInput = MemoryInputOf<CCdReaderBase::Input>;

// Reads n bytes and its trail; E_BAD_RECORD when the CRC does not end at 0, the last error's
// HRESULT when the read fails. An empty block has a trail only with trailWhenEmpty.
HRESULT ReadBlock(CCdReaderBase::Input& in, BYTE* at, DWORD n, bool trailWhenEmpty = false) {
    if (n == 0 && !trailWhenEmpty) return S_OK;
    WORD crc = 0;
    BYTE trail[2];
    if (!in.ReadCRC(at, n, &crc) || !in.ReadCRC(trail, 2, &crc)) return HResultFromLastError();
    return CheckRecordCRC(crc);
}

}  // namespace

// ---- the shared fields and stream operations ----

CCdReaderBase::~CCdReaderBase() {
    if (block_ != nullptr) GlobalFree(block_);
}

HRESULT CCdReaderBase::Reserved(DWORD) {
    Release();
    return E_NOTIMPL;
}

// The pointers lead into the block, so they are cleared with it; the accessors then find nothing
// to read.
void CCdReaderBase::Release() {
    if (block_ != nullptr) GlobalFree(block_);
    block_ = nullptr;
    blockSize_ = 0;
    index_ = nullptr;
    indexCount_ = 0;
    entries_ = nullptr;
    data_ = nullptr;
    cursor_ = nullptr;
    read_ = nullptr;
    entriesSize_ = 0;
    dataSize_ = 0;
    position_ = 0;
}

// Does not free an earlier block, so Release comes first. The total must fit a DWORD with the
// guard included, which also keeps cursor offsets low enough that adding 8 to them cannot wrap.
bool CCdReaderBase::Allocate(ULONGLONG size) {
    ULONGLONG total = size + kGuard;
    if (total > 0xFFFFFFFFull) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    block_ = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, static_cast<SIZE_T>(total));
    if (block_ == nullptr) return false;
    blockSize_ = static_cast<DWORD>(total);
    return true;
}

DWORD CCdReaderBase::GetPosition() const {
    return cursor_ != nullptr ? static_cast<DWORD>(cursor_ - entries_) : 0;
}

void CCdReaderBase::SetPosition(DWORD offset) {
    if (entries_ == nullptr) return;
    // An offset past the end goes back to the start. One equal to the size is kept: it is the end
    // position, where no entry can be read.
    cursor_ = entries_ + (offset > entriesSize_ ? 0 : offset);
}

WORD CCdReaderBase::GetEntryWord(DWORD i) const {
    if (cursor_ == nullptr || i > 3 || GetPosition() + 8 > entriesSize_) return 0;
    return ReadLE16(cursor_ + 2 * i);
}

// Points read_ at the current entry's data, using the byte offset in the entry's second half. An
// offset equal to dataSize_ is accepted and leaves nothing to read; on failure read_ keeps its
// place.
BOOL CCdReaderBase::SeekData() {
    if (cursor_ == nullptr || GetPosition() + 8 > entriesSize_) return FALSE;
    DWORD offset = ReadLE32(cursor_ + 4);
    if (offset == 0xFFFFFFFFu || offset > dataSize_) return FALSE;
    read_ = data_ + offset;
    return TRUE;
}

DWORD CCdReaderBase::DataLeft() const {
    if (read_ == nullptr) return 0;
    return dataSize_ - static_cast<DWORD>(read_ - data_);
}

// With fewer than four bytes left, the rest is dropped and 0 returned. A stored 0 looks the same,
// so DataLeft has to be asked beforehand where the difference matters.
DWORD CCdReaderBase::ReadU32() {
    if (DataLeft() < 4) {
        if (read_ != nullptr) read_ = data_ + dataSize_;
        return 0;
    }
    DWORD value = ReadLE32(read_);
    read_ += 4;
    return value;
}

bool CCdReaderBase::Skip(DWORD n) {
    if (DataLeft() < n) return false;
    read_ += n;
    return true;
}

// ---- CCdReader1CRC ----

HRESULT CCdReader1CRC::Load(HANDLE file, DWORD size) {
    HandleInput in(file);
    return LoadFrom(in, size);
}

HRESULT CCdReader1CRC::LoadFromMemory(const BYTE* data, DWORD size) {
    if (data == nullptr && size != 0) return E_INVALIDARG;
    MemoryInput in(data, size);
    // Empty memory is passed as size 1, because 0 would mean an unknown size.
    return LoadFrom(in, size == 0 ? 1 : size);
}

// Layout: 12 bytes of sizes with their trail, then the index, entries and data.
HRESULT CCdReader1CRC::LoadFrom(Input& in, DWORD size) {
    Release();
    BYTE header[12];
    HRESULT hr = ReadBlock(in, header, sizeof(header));
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    DWORD sizes[3] = {ReadLE32(header), ReadLE32(header + 4), ReadLE32(header + 8)};
    ULONGLONG total = 0;
    ULONGLONG fileNeeds = 14;
    for (DWORD s : sizes) {
        total += s;
        // An empty part has no trail here, as ReadBlock's default expects: sizes 8, 16 and 0 need
        // 14 + 10 + 18 = 42 bytes.
        fileNeeds += s + (s != 0 ? 2 : 0);
    }
    // The index holds whole words; the entries are whole entries.
    if (sizes[0] % 4 != 0 || sizes[1] % 8 != 0 || !Fits(fileNeeds, size))
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    if (!Allocate(total)) {
        hr = HResultFromLastError();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    BYTE* p = static_cast<BYTE*>(block_);
    BYTE* at = p;
    for (DWORD s : sizes) {
        hr = ReadBlock(in, at, s);
        if (FAILED(hr)) {
            Release();
            return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        at += s;
    }
    index_ = p;
    indexCount_ = sizes[0] / 4;
    entries_ = p + sizes[0];
    data_ = entries_ + sizes[1];
    cursor_ = entries_;
    read_ = data_;
    entriesSize_ = sizes[1];
    dataSize_ = sizes[2];
    position_ = 0;
    return S_OK;
}

DWORD CCdReader1CRC::GetIndexWord(DWORD i) const {
    if (i >= indexCount_) return 0xFFFFFFFFu;
    return ReadLE32(static_cast<const BYTE*>(index_) + 4 * i);
}

// The index word is a byte offset into the entries. Testing for 8 bytes first keeps entriesSize_ -
// 8 from wrapping, and a refused index leaves the cursor where it was.
BOOL CCdReader1CRC::SeekIndex(DWORD i) {
    if (i >= indexCount_) return FALSE;
    DWORD offset = GetIndexWord(i);
    if (entriesSize_ < 8 || offset > entriesSize_ - 8) return FALSE;
    cursor_ = entries_ + offset;
    return TRUE;
}

// ---- CCdReader2 ----

HRESULT CCdReader2::Load(HANDLE file, DWORD size) {
    HandleInput in(file);
    return LoadFrom(in, size);
}

HRESULT CCdReader2::LoadFromMemory(const BYTE* data, DWORD size) {
    if (data == nullptr && size != 0) return E_INVALIDARG;
    MemoryInput in(data, size);
    return LoadFrom(in, size == 0 ? 1 : size);
}

// Layout: 16 bytes of sizes, then the name table, entries and data. The block starts with one
// pointer for each name record, so GetNameRecord finds a record without walking the table.
HRESULT CCdReader2::LoadFrom(Input& in, DWORD size) {
    Release();
    BYTE header[16];
    if (!in.Read(header, sizeof(header))) return HResultFromLastError();
    DWORD tableSize = ReadLE32(header);
    DWORD count = ReadLE32(header + 4);
    DWORD entrySize = ReadLE32(header + 8);
    DWORD dataSize = ReadLE32(header + 12);
    ULONGLONG body = static_cast<ULONGLONG>(tableSize) + entrySize + dataSize;
    // Each record takes at least 8 bytes; the entries are whole entries.
    if (count > tableSize / 8 || entrySize % 8 != 0 || !Fits(16 + body, size)) return E_BAD_RECORD;
    ULONGLONG slots = static_cast<ULONGLONG>(count) * sizeof(const BYTE*);
    if (!Allocate(slots + body)) return HResultFromLastError();
    auto table = static_cast<const BYTE**>(block_);
    BYTE* records = static_cast<BYTE*>(block_) + slots;
    if (!in.Read(records, static_cast<DWORD>(body))) {
        HRESULT hr = HResultFromLastError();
        Release();
        return hr;
    }
    WORD crc = 0;  // run as the file is read; the format has nothing to check it against
    CalcCRC16(records, static_cast<DWORD>(body), &crc);
    DWORD at = 0;
    for (DWORD i = 0; i < count; ++i) {
        // A record is 8 bytes plus the length in its second word. at never passes tableSize, so
        // the subtractions cannot wrap: with 20 bytes and a first length of 4, 8 bytes remain and
        // a second length must be 0.
        if (tableSize - at < 8 || ReadLE32(records + at + 4) > tableSize - at - 8) {
            Release();
            return E_BAD_RECORD;
        }
        table[i] = records + at;
        at += 8 + ReadLE32(records + at + 4);
    }
    index_ = table;
    indexCount_ = count;
    entries_ = records + tableSize;
    data_ = entries_ + entrySize;
    cursor_ = entries_;
    read_ = data_;
    entriesSize_ = entrySize;
    dataSize_ = dataSize;
    position_ = 0;
    return S_OK;
}

// index_ holds pointers in this class and plain words in CCdReader1CRC, so each casts it its own
// way. The record lies in the block and is gone after Release.
const BYTE* CCdReader2::GetNameRecord(DWORD i) const {
    if (i >= indexCount_) return nullptr;
    return static_cast<const BYTE* const*>(index_)[i];
}

// ---- CCdReader3 ----

HRESULT CCdReader3::Load(HANDLE file, DWORD size) {
    HandleInput in(file);
    HRESULT hr = LoadFrom(in, size);
    // The handle is closed on success only; after a failure it is still the caller's. The other
    // two readers leave it open.
    if (SUCCEEDED(hr)) CloseHandle(file);
    return hr;
}

HRESULT CCdReader3::LoadFromMemory(const BYTE* data, DWORD size) {
    if (data == nullptr && size != 0) return E_INVALIDARG;
    MemoryInput in(data, size);
    return LoadFrom(in, size == 0 ? 1 : size);
}

// table2_ points into the block that the inherited Release frees, so it has to go too.
void CCdReader3::Release() {
    CCdReader2::Release();
    table2_ = nullptr;
    count2_ = 0;
}

// Layout: a 32-byte header, two name tables, entries and data. All five parts carry a trail, even
// empty ones, so the smallest file is 34 + 8 = 42 bytes. The pointers of both tables stand
// together at the start of the block.
HRESULT CCdReader3::LoadFrom(Input& in, DWORD size) {
    Release();
    BYTE header[32];
    HRESULT hr = ReadBlock(in, header, sizeof(header));
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    if (ReadLE32(header) != CD3_MAGIC || ReadLE32(header + 4) != CD3_VERSION)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    DWORD counts[2] = {ReadLE32(header + 8), ReadLE32(header + 16)};
    DWORD sizes[4] = {ReadLE32(header + 12), ReadLE32(header + 20), ReadLE32(header + 24),
                      ReadLE32(header + 28)};
    ULONGLONG total = 0;
    for (DWORD s : sizes) total += s;
    if (counts[0] > sizes[0] / 8 || counts[1] > sizes[1] / 8 || sizes[2] % 8 != 0 ||
        !Fits(34 + total + 4 * 2, size))
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    ULONGLONG slots = (static_cast<ULONGLONG>(counts[0]) + counts[1]) * sizeof(const BYTE*);
    if (!Allocate(slots + total)) {
        hr = HResultFromLastError();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    auto table1 = static_cast<const BYTE**>(block_);
    const BYTE** table2 = table1 + counts[0];
    BYTE* p = static_cast<BYTE*>(block_) + slots;
    hr = ReadNameTable(in, counts[0], sizes[0], p, table1);
    if (SUCCEEDED(hr)) hr = ReadNameTable(in, counts[1], sizes[1], p + sizes[0], table2);
    BYTE* entries = p + sizes[0] + sizes[1];
    if (SUCCEEDED(hr)) hr = ReadBlock(in, entries, sizes[2], true);
    if (SUCCEEDED(hr)) hr = ReadBlock(in, entries + sizes[2], sizes[3], true);
    if (FAILED(hr)) {
        Release();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    index_ = table1;
    indexCount_ = counts[0];
    table2_ = table2;
    count2_ = counts[1];
    entries_ = entries;
    data_ = entries + sizes[2];
    cursor_ = entries_;
    read_ = data_;
    entriesSize_ = sizes[2];
    dataSize_ = sizes[3];
    position_ = 0;
    return S_OK;
}

// Reads one table and decodes it in place, so GetNameRecord and GetNameRecord2 give records with
// plain lengths and names. Each slot receives the address of its record inside the block.
HRESULT CCdReader3::ReadNameTable(Input& in, DWORD count, DWORD size, BYTE* at,
                                  const BYTE** slots) {
    if (!in.Read(at, size)) return HResultFromLastError();
    WORD crc = 0;
    DWORD left = size;
    BYTE* r = at;
    for (DWORD i = 0; i < count; ++i) {
        if (left < 8) return E_BAD_RECORD;
        DWORD length = ReadLE32(r + 4) ^ CD3_LENGTH_MASK;
        if (length > left - 8) return E_BAD_RECORD;
        slots[i] = r;
        WriteLE32(r + 4, length);
        for (DWORD j = 0; j < length; ++j) r[8 + j] ^= CD3_NAME_MASK;
        // This CRC covers the decoded record, so it must run after the unmasking and the length
        // write-back.
        CalcCRC16(r, 8 + length, &crc);
        r += 8 + length;
        left -= 8 + length;
    }
    if (left != 0) return E_BAD_RECORD;  // the records fill the table exactly
    BYTE trail[2];
    if (!in.ReadCRC(trail, 2, &crc)) return HResultFromLastError();
    return CheckRecordCRC(crc);
}

const BYTE* CCdReader3::GetNameRecord2(DWORD i) const {
    return i < count2_ ? table2_[i] : nullptr;
}

// ---- CParamAccess, CParamCtrl ----

CParamAccess::~CParamAccess() {
    Release();
}

void CParamAccess::Release() {
    companion_.Release();
    stacks_.clear();
    CCdReader3::Release();
    companionLoaded_ = 0;
}

// Loads the script, then the companion unless its handle is INVALID_HANDLE_VALUE. If the companion
// fails, the script is dropped too, so no half-opened pair remains.
HRESULT CParamAccess::Open(HANDLE script, DWORD size, HANDLE companion, DWORD companionSize) {
    Release();
    HRESULT hr = Load(script, size);
    if (FAILED(hr)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return hr;
    }
    if (companion != INVALID_HANDLE_VALUE) {
        CCdReaderBase& reader = companion_;
        hr = reader.Load(companion, companionSize);
        if (FAILED(hr)) {
            CCdReader3::Release();
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return hr;
        }
        companionLoaded_ = 1;
    } else {
        companionLoaded_ = 0;
    }
    return S_OK;
}

CParamCtrl::~CParamCtrl() {
    CParamAccess3::FreeParamStack(stack_);
}

// Takes ownership of the stack and frees the one held before. Passing the stack already held
// changes nothing; without that test it would be freed and then kept.
void CParamCtrl::SetStack(SParamStack* stack) {
    if (stack_ != stack) CParamAccess3::FreeParamStack(stack_);
    stack_ = stack;
}
