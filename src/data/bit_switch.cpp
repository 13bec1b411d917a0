/*
 * Keeps one growing bit array per file name and saves or loads the whole set as a chunk with
 * checksums. SetBit creates an entry on first use and enlarges it through Grow, while GetBit never
 * changes the map. WriteChunk and ReadChunk must agree on the record layout; loading rebuilds the
 * entries through the same CreateEntry and Grow. Two separate sets are shared through the
 * accessors at the end.
 */
#include "data/bit_switch.h"

#include <cstring>
#include <new>
#include <vector>

#include "core/crc.h"
#include "core/report.h"
#include "platform/kernel/win_error.h"

namespace {

// What the reader accepts for one bit array: every array the writer can produce (640000 words,
// 2560000 bytes), so no player's read-text flags are refused when read back.
constexpr DWORD kMaxArrayBytes = BITSWITCH_MAX_WORDS * 4;

}  // namespace

const CBitSwitchDynamic::Entry* CBitSwitchDynamic::FindEntry(const char* fileName) const {
    if (fileName == nullptr) return nullptr;
    auto it = map_.find(fileName);
    return it != map_.end() ? &it->second : nullptr;
}

bool CBitSwitchDynamic::GetBit(const char* fileName, DWORD index) const {
    if (fileName == nullptr) return Report(SOURCE_POS, REPORT_ERROR, kTextError), false;
    const Entry* e = FindEntry(fileName);
    // An unknown file or an index past the array counts as an unset bit, without a report. Index
    // 70 looks at word 2, bit 6.
    if (e == nullptr || (index >> 5) >= e->wordCount) return false;
    return (e->words[index >> 5] >> (index & 31)) & 1u;
}

HRESULT CBitSwitchDynamic::CreateEntry(const char* fileName, Entry** out) {
    if (fileName == nullptr || std::strlen(fileName) > BITSWITCH_NAME_FIELD)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    try {
        auto [it, inserted] = map_.try_emplace(fileName);
        // An existing name is an error here, so SetBit searches the map first, and a chunk that
        // repeats a name fails to load.
        if (!inserted) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        if (out != nullptr) *out = &it->second;
    } catch (const std::bad_alloc&) {
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

HRESULT CBitSwitchDynamic::Grow(Entry* entry, DWORD wordsNeeded) {
    if (entry == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    if (entry->wordCount >= BITSWITCH_MAX_WORDS)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    // Rounds up to whole blocks of 64 words, so 65 becomes 128. The 64-bit sum keeps the added 63
    // from wrapping.
    unsigned long long target = (static_cast<unsigned long long>(wordsNeeded) + 63) / 64 * 64;
    if (target > BITSWITCH_MAX_WORDS) target = BITSWITCH_MAX_WORDS;
    if (target <= entry->wordCount) return S_OK;
    // The trailing parentheses zero the array, so the added bits start unset. The old array is
    // replaced only after this succeeds, so a failed allocation loses nothing.
    std::unique_ptr<DWORD[]> words(new (std::nothrow) DWORD[target]());
    if (!words) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    if (entry->wordCount != 0) std::memcpy(words.get(), entry->words.get(), entry->wordCount * 4u);
    entry->words = std::move(words);
    entry->wordCount = static_cast<DWORD>(target);
    return S_OK;
}

HRESULT CBitSwitchDynamic::SetBit(const char* fileName, DWORD index) {
    if (fileName == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    const DWORD word = index >> 5;
    if (word >= BITSWITCH_MAX_WORDS)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    auto it = map_.find(fileName);
    Entry* entry = nullptr;
    HRESULT hr;
    if (it == map_.end()) {
        if (FAILED(hr = CreateEntry(fileName, &entry)))
            return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    } else {
        entry = &it->second;
    }
    // Index 2048 falls in word 64, so it needs 65 words and Grow provides 128.
    if (word >= entry->wordCount) {
        if (FAILED(hr = Grow(entry, word + 1)))
            return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        if (word >= entry->wordCount)
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    entry->words[word] |= 1u << (index & 31);
    return S_OK;
}

HRESULT CBitSwitchDynamic::WriteChunk(HANDLE file) {
    // Call this directly after the failed file call, because another system call in between could
    // overwrite the last error.
    auto fail = [] {
        return ReportHResult(HResultFromLastError(), SOURCE_POS, REPORT_ERROR, kTextError);
    };
    auto writeRecord = [file](const BYTE* data, DWORD size) {
        WORD crc = 0;
        BYTE trail[2];
        if (!WriteFileCRC(file, data, size, &crc)) return false;
        // The checksum goes out high byte first, unlike the little-endian fields. The reader runs
        // its CRC over data and trailer together and expects 0, which depends on this order.
        WriteBE16(trail, crc);
        return WriteFileCRC(file, trail, 2, nullptr);
    };
    BYTE head[8];
    WriteLE32(head, SWTC_TAG);
    WriteLE32(head + 4, static_cast<DWORD>(map_.size()));
    if (!writeRecord(head, 8)) return fail();
    std::vector<BYTE> words;
    for (const auto& [name, entry] : map_) {
        // Zeroed first, so a shorter name is padded to 128 bytes; a name of exactly 128 has no
        // terminator in the file.
        BYTE record[132] = {};
        std::memcpy(record, name.data(), name.size() < 128 ? name.size() : 128);
        WriteLE32(record + 128, entry.wordCount * 4);
        if (!writeRecord(record, 132)) return fail();
        // An empty array has neither data nor trailer after its record; ReadChunk skips both when
        // the size is 0.
        if (entry.wordCount != 0) {
            words.resize(entry.wordCount * 4u);
            for (DWORD i = 0; i < entry.wordCount; ++i)
                WriteLE32(words.data() + 4 * i, entry.words[i]);
            if (!writeRecord(words.data(), static_cast<DWORD>(words.size()))) return fail();
        }
    }
    return S_OK;
}

HRESULT CBitSwitchDynamic::ReadChunk(HANDLE file) {
    // The earlier flags are dropped before anything is read, so they are gone even if the load
    // fails.
    Clear();
    auto fail = [] {
        return ReportHResult(HResultFromLastError(), SOURCE_POS, REPORT_ERROR, kTextError);
    };
    BYTE head[10];
    WORD crc = 0;
    if (!ReadFileCRC(file, head, 10, &crc)) return fail();
    if (ReadLE32(head) != SWTC_TAG || crc != 0)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    const DWORD count = ReadLE32(head + 4);
    std::vector<BYTE> bytes;
    for (DWORD i = 0; i < count; ++i) {
        BYTE record[134];
        crc = 0;
        if (!ReadFileCRC(file, record, 134, &crc)) return fail();
        // The extra byte ends a name that fills all 128 bytes.
        char name[129] = {};
        std::memcpy(name, record, 128);
        const DWORD size = ReadLE32(record + 128);
        // Checked before any allocation, so a damaged size cannot request a huge buffer.
        if (crc != 0 || size > kMaxArrayBytes || size % 64 != 0)
            return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
        Entry* entry = nullptr;
        HRESULT hr = CreateEntry(name, &entry);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        if (size != 0) {
            // Grow may provide more than the file holds: 64 bytes are 16 words, but the entry gets
            // 64, the rest zero.
            hr = Grow(entry, size / 4);
            if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            bytes.resize(size);
            crc = 0;
            BYTE trail[2];
            // Both reads continue the same CRC, so it covers the words and their trailer.
            if (!ReadFileCRC(file, bytes.data(), size, &crc) || !ReadFileCRC(file, trail, 2, &crc))
                return fail();
            if (crc != 0) return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
            for (DWORD w = 0; w < size / 4; ++w) entry->words[w] = ReadLE32(bytes.data() + 4 * w);
        }
    }
    return S_OK;
}

CBitSwitchDynamic* GetReadTextFlags() {
    // Built on the first call and kept until the program exits; callers share this one object and
    // must not delete it.
    static CBitSwitchDynamic flags;
    return &flags;
}

CBitSwitchDynamic* GetSecondBitSwitch() {
    static CBitSwitchDynamic second;
    return &second;
}
