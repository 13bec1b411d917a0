/*
 * Loads a compiled data file into one memory block and walks it with a cursor. Load and
 * LoadFromMemory wrap their source in an Input; LoadFrom then checks the header, allocates the
 * block and fills it in file order, with ReadNameTable handling the name tables. CCdReader31
 * borrows pointers into that block, so it must be attached after a load and again after a reload.
 * A name lookup yields an entry offset, the entry yields a pool offset, and the cursor's read
 * methods consume bytes from there.
 */
#include "data/cd3_reader.h"

#include <cstring>

#include "core/crc.h"
#include "core/report.h"
#include "data/memory_input.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handle_table.h"

namespace {

// Tables of a file whose size is not known may not pass this.
constexpr ULONGLONG kMaxUnknownSize = 0x10000000;
// Zero bytes behind the data pool: an entry read at the end of the entry table, or a record read
// at the end of the pool, stays inside the block.
constexpr DWORD kGuard = 16;

// The lead-byte ranges of code page 932. The bytes 0xA0 to 0xDF between them are single, so
// half-width katakana count as one character each.
inline bool IsLead(BYTE b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// One character of a name of n bytes at i: its code (lead * 256 + trail for a double-byte
// character; a lead byte at the end is a character of its own) and its length.
inline unsigned CharAt(const BYTE* s, DWORD i, DWORD n, DWORD* length) {
    if (IsLead(s[i]) && i + 1 < n) {
        *length = 2;
        // For example 0x82 0xA0 gives 0x82A0, or 33440. A pair is at least 0x8100 and so sorts
        // after any single byte, whose code is at most 0xFF.
        return (static_cast<unsigned>(s[i]) << 8) | s[i + 1];
    }
    *length = 1;
    return s[i];
}

}  // namespace

// Characters are compared over the whole names, so that a double-byte character cut by the
// shorter length still compares as the whole character: the order stays a total order (a
// comparison of only the common byte length would not be one).
int CdCompareNames(const char* a, DWORD aLength, const char* b, DWORD bLength) {
    auto pa = reinterpret_cast<const BYTE*>(a);
    auto pb = reinterpret_cast<const BYTE*>(b);
    DWORD i = 0;
    while (i < aLength && i < bLength) {
        DWORD la = 0, lb = 0;
        // Each name is decoded against its own length: 0x82 alone gives 0x82, while 0x82 0xA0
        // gives 0x82A0, so the cut name comes first.
        unsigned ca = CharAt(pa, i, aLength, &la);
        unsigned cb = CharAt(pb, i, bLength, &lb);
        if (ca != cb) return ca < cb ? -1 : 1;
        i += la;  // equal codes have equal lengths
    }
    if (aLength == bLength) return 0;
    return aLength < bLength ? -1 : 1;
}

// Where Load reads from: false (last error set) on a failed or short read.
class CCdReader3Factor::Input {
public:
    virtual ~Input() = default;
    virtual bool Read(void* buffer, DWORD n) = 0;
    // Reads n bytes and continues the running CRC over them.
    bool ReadCRC(void* buffer, DWORD n, WORD* crc) {
        // A running CRC over a block and then over its stored big-endian CRC ends at 0, so the
        // loads read the trail through this method too and test for 0.
        if (!Read(buffer, n)) return false;
        CalcCRC16(static_cast<const BYTE*>(buffer), n, crc);
        return true;
    }
};

namespace {

class HandleInput : public CCdReader3Factor::Input {
public:
    explicit HandleInput(HANDLE file) : file_(file) {}
    bool Read(void* buffer, DWORD n) override { return ReadFileCRC(file_, buffer, n, nullptr); }

private:
    HANDLE file_;
};

using MemoryInput = MemoryInputOf<CCdReader3Factor::Input>;

}  // namespace

CCdReader3Factor::CCdReader3Factor() = default;

CCdReader3Factor::~CCdReader3Factor() {
    if (block_ != nullptr) GlobalFree(block_);
}

// Returns the reader to its state before any load, so that lookups find nothing. Pointers handed
// out earlier, including those held by cursors, are invalid from here on.
void CCdReader3Factor::Release() {
    if (block_ != nullptr) GlobalFree(block_);
    block_ = nullptr;
    blockSize_ = 0;
    for (int k = 0; k < 3; ++k) {
        tables_[k] = nullptr;
        counts_[k] = 0;
    }
    entries_ = nullptr;
    pool_ = nullptr;
    entrySize_ = 0;
    poolSize_ = 0;
}

HRESULT CCdReader3Factor::Reserved(DWORD) {
    Release();
    return E_NOTIMPL;
}

HRESULT CCdReader3Factor::Load(HANDLE file, DWORD size) {
    HandleInput in(file);
    HRESULT hr = LoadFrom(in, size);
    if (SUCCEEDED(hr)) CloseHandle(file);
    return hr;
}

HRESULT CCdReader3Factor::LoadFromMemory(const BYTE* data, DWORD size) {
    if (data == nullptr && size != 0) return E_INVALIDARG;
    MemoryInput in(data, size);
    return LoadFrom(in, size == 0 ? 1 : size);  // an empty buffer is too short for any header
}

HRESULT CCdReader3Factor::LoadFrom(Input& in, DWORD size) {
    // The old content goes first, so a failed load leaves the reader empty and not with the former
    // file.
    Release();
    WORD crc = 0;
    BYTE h[CD3_HEADER_SIZE + 2];
    if (!in.ReadCRC(h, CD3_HEADER_SIZE, &crc) || !in.ReadCRC(h + CD3_HEADER_SIZE, 2, &crc))
        return HResultFromLastError();
    if (crc != 0 || ReadLE32(h) != CD3_MAGIC || ReadLE32(h + 4) != CD3_VERSION) return E_BAD_RECORD;
    DWORD counts[3], sizes[5];
    for (int k = 0; k < 3; ++k) {
        counts[k] = ReadLE32(h + 8 + 8 * k);
        sizes[k] = ReadLE32(h + 12 + 8 * k);
    }
    sizes[3] = ReadLE32(h + 32);
    sizes[4] = ReadLE32(h + 36);

    // What the header announces must be possible: each record takes at least 8 bytes, entries
    // are 8 bytes, and everything fits in the file.
    ULONGLONG total = 0;
    ULONGLONG pointers = 0;
    for (int k = 0; k < 3; ++k) {
        // Dividing the size avoids the overflow that multiplying the count could cause: 20 bytes
        // allow at most 2 records. It also keeps the number of pointer slots in proportion to the
        // announced sizes.
        if (counts[k] > sizes[k] / 8) return E_BAD_RECORD;
        pointers += counts[k];
    }
    if (sizes[3] % CD3_ENTRY_SIZE != 0) return E_BAD_RECORD;
    for (DWORD s : sizes) total += s;
    // The header with its CRC takes 42 bytes, and each of the five blocks adds 2 bytes of CRC, so
    // a file with only empty blocks needs 42 + 10 = 52 bytes. The sum is 64-bit because five
    // 32-bit sizes can exceed 32 bits.
    ULONGLONG fileNeeds = CD3_HEADER_SIZE + 2 + total + 5 * 2;
    if (size != 0 ? fileNeeds > size : fileNeeds > kMaxUnknownSize) return E_BAD_RECORD;

    // The pointer slots come first, where the allocation's alignment suits them, then the blocks
    // without their CRC trails, then the guard. With 8-byte pointers, 3 records and 100 bytes of
    // blocks take 24 + 100 + 16 = 140 bytes.
    ULONGLONG blockSize = pointers * sizeof(const BYTE*) + total + kGuard;
    if (blockSize > 0xFFFFFFFFull) return E_BAD_RECORD;
    void* block = GlobalAlloc(GMEM_FIXED, static_cast<SIZE_T>(blockSize));
    if (block == nullptr) return HResultFromLastError();
    // The reader owns the block before anything is read into it, so that Release can free it on
    // the failures below.
    block_ = block;
    blockSize_ = static_cast<DWORD>(blockSize);
    auto slots = static_cast<const BYTE**>(block);
    for (int k = 0; k < 3; ++k) {
        tables_[k] = slots;
        slots += counts[k];
    }
    BYTE* p = reinterpret_cast<BYTE*>(slots);
    for (int k = 0; k < 3; ++k) {
        counts_[k] = counts[k];  // ReadNameTable fills the slots of this many records
        HRESULT hr = ReadNameTable(in, k, p, sizes[k], &p);
        if (FAILED(hr)) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return hr;
        }
    }
    // p stays at the start of the entry table while q runs on through the data pool to the guard.
    BYTE* q = p;
    for (int b = 3; b < 5; ++b) {
        WORD blockCrc = 0;
        BYTE trail[2];
        HRESULT hr = S_OK;
        if (!in.ReadCRC(q, sizes[b], &blockCrc) || !in.ReadCRC(trail, 2, &blockCrc))
            hr = HResultFromLastError();
        else if (blockCrc != 0)
            hr = E_BAD_RECORD;
        if (FAILED(hr)) {
            Release();
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return hr;
        }
        q += sizes[b];
    }
    // GMEM_FIXED alone does not clear memory, so the guard has to be zeroed here.
    std::memset(q, 0, kGuard);
    entries_ = p;
    pool_ = p + sizes[3];
    entrySize_ = sizes[3];
    poolSize_ = sizes[4];
    return S_OK;
}

// Reads the table in one go, then walks its records, unmasking them in place and storing a pointer
// to each. A failure releases the whole reader, not just this table; on success end receives the
// place of the next block.
HRESULT CCdReader3Factor::ReadNameTable(Input& in, int k, BYTE* p, DWORD size, BYTE** end) {
    const DWORD count = counts_[k];
    if (!in.Read(p, size)) {
        // The error is taken before Release, whose own calls could replace the last error.
        HRESULT hr = HResultFromLastError();
        Release();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    WORD crc = 0;
    DWORD left = size;
    BYTE* r = p;
    for (DWORD i = 0; i < count; ++i) {
        if (left < 8) {
            Release();
            return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        DWORD length = ReadLE32(r + 4) ^ CD3_LENGTH_MASK;
        // left is at least 8 here, so the subtraction cannot wrap; with 20 bytes left a name may
        // take at most 12.
        if (length > left - 8) {
            Release();
            return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        tables_[k][i] = r;
        // Length and name must be plain before CalcCRC16 runs, because the CRC covers the plain
        // content. CdRecordLength also depends on the length stored back here.
        WriteLE32(r + 4, length);
        for (DWORD j = 0; j < length; ++j) r[8 + j] ^= CD3_NAME_MASK;
        CalcCRC16(r, 8 + length, &crc);
        r += 8 + length;
        left -= 8 + length;
    }
    if (left != 0) {  // the records must fill the table exactly
        Release();
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    BYTE trail[2];
    if (!in.ReadCRC(trail, 2, &crc)) {
        HRESULT hr = HResultFromLastError();
        Release();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    if (crc != 0) {
        Release();
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    *end = r;
    return S_OK;
}

const BYTE* CCdReader3Factor::GetNameRecord(DWORD i) const {
    if (block_ == nullptr || i >= counts_[0]) return nullptr;
    return tables_[0][i];
}

const BYTE* const* CCdReader3Factor::GetTable(int k) const {
    return k >= 1 && k <= 3 ? tables_[k - 1] : nullptr;
}

DWORD CCdReader3Factor::GetTableCount(int k) const {
    return k >= 1 && k <= 3 ? counts_[k - 1] : 0;
}

// The records must be sorted by CdCompareNames. When several share the name, the one the halving
// meets first is returned.
LONG CCdReader3Factor::FindNamedRecord(const BYTE* const* records, DWORD count, const char* name) {
    if (records == nullptr || name == nullptr || count == 0) return -1;
    const DWORD keyLength = static_cast<DWORD>(std::strlen(name));
    // Signed 64-bit bounds let hi drop to -1 when the name sorts before record 0, which ends the
    // loop.
    long long lo = 0, hi = static_cast<long long>(count) - 1;
    while (lo <= hi) {
        long long mid = (lo + hi) / 2;
        const BYTE* r = records[mid];
        int c = CdCompareNames(CdRecordName(r), CdRecordLength(r), name, keyLength);
        if (c == 0) return static_cast<LONG>(mid);
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

DWORD CCdReader3Factor::LookupNamedValue(const BYTE* const* records, DWORD count,
                                         const char* name) {
    LONG i = FindNamedRecord(records, count, name);
    // A record that stores 0xFFFFFFFF cannot be told from a missing name by this result.
    return i < 0 ? 0xFFFFFFFF : CdRecordValue(records[i]);
}

DWORD CCdReader3Factor::FindValue(int k, const char* name) const {
    if (k < 1 || k > 3) return 0xFFFFFFFF;
    return LookupNamedValue(tables_[k - 1], counts_[k - 1], name);
}

// ---- CCdReader31 ----

void CCdReader31::Attach(const CCdReader3Factor* reader) {
    reader_ = reader;
    current_ = reader != nullptr ? reader->GetEntryTable() : nullptr;
    read_ = reader != nullptr ? reader->GetDataPool() : nullptr;
    previousId_ = 0;
}

DWORD CCdReader31::Next() {
    // Taken before the move, so it is the id of the entry being left; a wrap to the first entry
    // sets it back to 0, as after Attach.
    previousId_ = static_cast<WORD>(GetRecordId());
    if (reader_ == nullptr || current_ == nullptr) return 1;
    current_ += CD3_ENTRY_SIZE;
    // With 3 entries (24 bytes), a step from offset 16 reaches 24, wraps to 0 and returns 1. An
    // empty table wraps at once.
    if (current_ >= reader_->GetEntryTable() + reader_->GetEntryTableSize()) {
        current_ = reader_->GetEntryTable();
        previousId_ = 0;
        return 1;
    }
    return 0;
}

DWORD CCdReader31::GetRecordId() const {
    return current_ != nullptr ? ReadLE16(current_) : 0;
}

DWORD CCdReader31::GetIndexWord(DWORD i) const {
    return current_ != nullptr && i < 2 ? ReadLE32(current_ + 4 * i) : 0;
}

WORD CCdReader31::GetEntryWord(DWORD i) const {
    // The value's low half comes first: for 0x00012345, word 2 is 0x2345 and word 3 is 0x0001.
    return current_ != nullptr && i < 4 ? ReadLE16(current_ + 2 * i) : 0;
}

DWORD CCdReader31::PoolLeft() const {
    if (reader_ == nullptr || read_ == nullptr) return 0;
    const BYTE* end = reader_->GetDataPool() + reader_->GetDataPoolSize();
    return read_ < end ? static_cast<DWORD>(end - read_) : 0;
}

const BYTE* CCdReader31::GetRecordData() {
    if (reader_ == nullptr || current_ == nullptr) return read_;
    DWORD offset = GetIndexWord(1);
    // An offset equal to the pool size means that nothing is left to read, and CD3_NO_DATA ends up
    // there too. SeekRecordData tests for that value beforehand to leave the read pointer alone.
    if (offset > reader_->GetDataPoolSize()) offset = reader_->GetDataPoolSize();
    read_ = reader_->GetDataPool() + offset;
    return read_;
}

BOOL CCdReader31::SeekRecordData() {
    if (current_ == nullptr || GetIndexWord(1) == CD3_NO_DATA) return FALSE;
    GetRecordData();
    return TRUE;
}

BYTE CCdReader31::ReadU8() {
    if (PoolLeft() < 1) return 0;
    return *read_++;
}

WORD CCdReader31::ReadInt16() {
    // A value cut off by the end of the pool is not read in part: with one byte left the result is
    // 0 and the pointer moves to the end, so later reads give 0 as well.
    if (PoolLeft() < 2) {
        read_ += PoolLeft();
        return 0;
    }
    WORD v = ReadLE16(read_);
    read_ += 2;
    return v;
}

DWORD CCdReader31::ReadU32() {
    if (PoolLeft() < 4) {
        read_ += PoolLeft();
        return 0;
    }
    DWORD v = ReadLE32(read_);
    read_ += 4;
    return v;
}

void CCdReader31::ReadMaskedString(char* dst, DWORD length, BYTE mask) {
    DWORD available = PoolLeft();
    // Asking for 10 bytes with 4 left unmasks those 4, writes 6 zeros and puts the terminator in
    // dst[10]. The filling zeros do not pass through the mask, so they end the text whatever the
    // mask is.
    DWORD n = length < available ? length : available;
    for (DWORD i = 0; i < n; ++i) dst[i] = static_cast<char>(read_[i] ^ mask);
    if (n < length) std::memset(dst + n, 0, length - n);
    dst[length] = '\0';
    if (read_ != nullptr) read_ += n;
}

DWORD CCdReader31::GetPosition() const {
    if (reader_ == nullptr || current_ == nullptr) return 0;
    return static_cast<DWORD>(current_ - reader_->GetEntryTable());
}

void CCdReader31::SetPosition(DWORD offset) {
    if (reader_ == nullptr || reader_->GetEntryTable() == nullptr) return;
    // An entry read at the table's very end still stays inside the block, because the pool and the
    // kGuard bytes follow it.
    if (offset > reader_->GetEntryTableSize()) offset = 0;
    current_ = reader_->GetEntryTable() + offset;
}

BOOL CCdReader31::SeekName(int k, const char* name) {
    if (reader_ == nullptr) return FALSE;
    DWORD v = reader_->FindValue(k, name);
    // The sign test catches 0xFFFFFFFF, the answer for a missing name, along with every other
    // value from 0x80000000 up.
    if (static_cast<LONG>(v) < 0 || v > reader_->GetEntryTableSize()) return FALSE;
    current_ = reader_->GetEntryTable() + v;
    return TRUE;
}
