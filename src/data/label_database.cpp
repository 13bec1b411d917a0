/*
 * Reads a scrambled label file into one heap block, descrambles it in place and builds one
 * name-ordered map per group. Load and LoadFromMemory differ in how they fill the block; both then
 * run Parse, which hands each group's byte range to ParseGroup. The record callback hears of the
 * group count and of each stored label, and a non-zero return stops the load. A failure of either
 * loader passes through Fail, which empties the database. Records and names from the look-ups last
 * until the next Clear, load or destruction.
 */
#include "data/label_database.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/crc.h"
#include "core/report.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/debug_output.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/win_error.h"

namespace {

// The loader's texts, in code page 932.
const char* const kTextOpenFailed = KQ_CP932("ファイル \"%s\" が開けませんでした。 : %s\n");
const char* const kTextNoSize = KQ_CP932("ファイル \"%s\" のサイズを取得できませんでした。 : %s\n");
const char* const kTextTooLarge = KQ_CP932("ファイル \"%s\" のサイズが 2GB を越えています。\n");
const char* const kTextNoMemory = KQ_CP932("作業用メモリを確保できませんでした : %s\n");
const char* const kTextReadFailed =
    KQ_CP932("ファイル \"%s\" のの読み込み中にエラーが発生しました。: %s\n");
const char* const kTextBroken = KQ_CP932("ラベル情報 \"%s\" は壊れています。: code=0x%08x");
const char* const kTextInternal = KQ_CP932("内部エラー : ");

constexpr DWORD kMessageBuffer = 2048;
constexpr DWORD kBrokenBuffer = 100;
constexpr DWORD kSystemTextBuffer = 1024;

int DefaultMessage(DWORD, const char* text, void*) {
    OutputDebugStringA(text);
    OutputDebugStringA("\n");
    return 0;
}

int DefaultRecord(DWORD, std::uintptr_t, void*) {
    return 0;
}

// The system's text for an error code (empty when it has none).
void SystemText(DWORD code, char* out) {
    out[0] = '\0';
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, out, kSystemTextBuffer, nullptr);
    if (n == 0) out[0] = '\0';
}

// Relies on the CRC of a block plus its own trail coming to 0 when intact, so the length must
// include the two trail bytes.
bool LabelCrcChecks(const BYTE* data, DWORD coveredPlusTrail) {
    return CalcCRC16(data, coveredPlusTrail, nullptr) == 0;
}

}  // namespace

// The key depends on the position and not on the data, so a second run from the same first byte
// restores the input. The keys begin 0xA7, then (0x53 ^ 0x3D) + 0 = 0x6E, then (0x37 ^ 0x3D) + 1 =
// 0x0B.
void ScrambleLabelDatabase(BYTE* data, DWORD size) {
    BYTE key = LABEL_DB_KEY_INIT;
    for (DWORD i = 0; i < size; ++i) {
        data[i] ^= key;
        key = static_cast<BYTE>(((key >> 1) ^ LABEL_DB_KEY_MIX) + i);
    }
}

CLinkerLabelDatabase::CLinkerLabelDatabase()
    : messageCallback_(DefaultMessage), recordCallback_(DefaultRecord) {}

CLinkerLabelDatabase::~CLinkerLabelDatabase() {
    Clear();
}

void* CLinkerLabelDatabase::SetMessageCallback(LabelMessageCallback callback, void* user) {
    messageCallback_ = callback != nullptr ? callback : DefaultMessage;
    messageUser_ = user;
    return user;
}

void* CLinkerLabelDatabase::SetRecordCallback(LabelRecordCallback callback, void* user) {
    recordCallback_ = callback != nullptr ? callback : DefaultRecord;
    recordUser_ = user;
    return user;
}

// Frees the maps and the block their names point into, so LabelRecord pointers handed out earlier
// dangle. The callbacks and their user values stay set.
void CLinkerLabelDatabase::Clear() {
    delete[] groups_;
    groups_ = nullptr;
    groupCount_ = 0;
    if (fileBlock_ != nullptr) GlobalFree(fileBlock_);
    fileBlock_ = nullptr;
}

void CLinkerLabelDatabase::Message(DWORD flags, const char* fmt, ...) {
    char text[kMessageBuffer];
    std::size_t at = 0;
    if ((flags & LABELDB_MSG_INTERNAL) != 0) {
        at = std::strlen(kTextInternal);
        std::memcpy(text, kTextInternal, at + 1);
    }
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text + at, sizeof(text) - at, fmt, args);
    va_end(args);
    messageCallback_(flags & 0xFFFF, text, messageUser_);
}

// The callback runs before Clear, so the groups parsed so far still exist during the call; its
// return value is ignored.
DWORD CLinkerLabelDatabase::Fail(DWORD result) {
    recordCallback_(LABELDB_EVENT_FAILED, 0, recordUser_);
    Clear();
    return result;
}

DWORD CLinkerLabelDatabase::Load(const char* path) {
    Clear();
    if (path == nullptr) path = "";
    char system[kSystemTextBuffer];
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SystemText(GetLastError(), system);
        Message(0, kTextOpenFailed, path, system);
        return Fail(LABELDB_OPEN_FAILED);
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) {
        // The error code is fetched before CloseHandle, which may replace it.
        SystemText(GetLastError(), system);
        Message(0, kTextNoSize, path, system);
        CloseHandle(file);
        return Fail(LABELDB_NO_SIZE);
    }
    if (size.QuadPart < 0 || size.QuadPart > 0xFFFFFFFFll) {
        Message(0, kTextTooLarge, path);
        CloseHandle(file);
        return Fail(LABELDB_TOO_LARGE);
    }
    DWORD bytes = static_cast<DWORD>(size.QuadPart);
    // An empty file still asks for one byte, so null means a failed allocation; Parse then refuses
    // the size 0.
    fileBlock_ = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, bytes != 0 ? bytes : 1));
    if (fileBlock_ == nullptr) {
        SystemText(GetLastError(), system);
        Message(LABELDB_MSG_INTERNAL | 1, kTextNoMemory, system);
        CloseHandle(file);
        return Fail(LABELDB_NO_MEMORY);
    }
    DWORD read = 0;
    if (!ReadFile(file, fileBlock_, bytes, &read, nullptr) || read != bytes) {
        SystemText(GetLastError(), system);
        Message(0, kTextReadFailed, path, system);
        CloseHandle(file);
        return Fail(LABELDB_READ_FAILED);
    }
    CloseHandle(file);
    ScrambleLabelDatabase(fileBlock_, bytes);
    DWORD parsed = Parse(bytes);
    // The parse code, a callback's veto included, appears just in the message; the caller gets
    // LABELDB_DAMAGED for all of them.
    if (parsed != LABELDB_OK) {
        char broken[kBrokenBuffer];
        std::snprintf(broken, sizeof(broken), kTextBroken, path, parsed);
        // Passed through "%s" so that a percent sign in the path is not taken as a format.
        Message(0, "%s", broken);
        return Fail(LABELDB_DAMAGED);
    }
    return LABELDB_OK;
}

// Works on a copy because descrambling changes the bytes and the labels point into them; the
// caller may free its buffer afterwards. A null data is accepted when size is 0.
DWORD CLinkerLabelDatabase::LoadFromMemory(const BYTE* data, DWORD size, const char* name) {
    Clear();
    if (name == nullptr) name = "";
    fileBlock_ = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, size != 0 ? size : 1));
    if (fileBlock_ == nullptr) {
        Message(LABELDB_MSG_INTERNAL | 1, kTextNoMemory, "");
        return Fail(LABELDB_NO_MEMORY);
    }
    if (size != 0) std::memcpy(fileBlock_, data, size);
    ScrambleLabelDatabase(fileBlock_, size);
    DWORD parsed = Parse(size);
    if (parsed != LABELDB_OK) {
        char broken[kBrokenBuffer];
        std::snprintf(broken, sizeof(broken), kTextBroken, name, parsed);
        Message(0, "%s", broken);
        return Fail(LABELDB_DAMAGED);
    }
    return LABELDB_OK;
}

DWORD CLinkerLabelDatabase::Parse(DWORD size) {
    const BYTE* data = fileBlock_;
    if (data == nullptr || size < 6) return LABELDB_NO_DATA;
    DWORD count = ReadLE32(data);
    // Computed in 64 bits: in 32 bits a count of 0x40000000 would wrap to a head of 4 bytes and
    // pass the size test. With 2 groups the head is 12 bytes, 14 with its CRC.
    std::uint64_t headSize = 4ull * count + 4;
    if (size < headSize + 2) return LABELDB_DAMAGED;
    if (!LabelCrcChecks(data, static_cast<DWORD>(headSize + 2))) return LABELDB_BAD_CRC;
    // Asked before the groups are allocated; a veto leaves groupCount_ at 0 and becomes the
    // result.
    int veto = recordCallback_(LABELDB_EVENT_GROUPS, count, recordUser_);
    if (veto != 0) return static_cast<DWORD>(veto);
    if (count != 0) {
        groups_ = new (std::nothrow) LabelGroup[count];
        if (groups_ == nullptr) return LABELDB_NO_MEMORY;
    }
    groupCount_ = count;
    for (DWORD g = 0; g < count; ++g) {
        DWORD start = ReadLE32(data + 4 + 4 * g);
        // A group ends where the next begins, the last at the file's end: offsets 14 and 90 in a
        // 200-byte file give 76 and 110 bytes. An end before its start is refused, or the
        // subtraction would wrap.
        DWORD end = g + 1 < count ? ReadLE32(data + 8 + 4 * g) : size;
        if (start > size || end > size || end < start) return LABELDB_DAMAGED;
        DWORD result = ParseGroup(data + start, end - start, g);
        if (result != LABELDB_OK) return result;
    }
    return LABELDB_OK;
}

DWORD CLinkerLabelDatabase::ParseGroup(const BYTE* data, DWORD size, DWORD group) {
    if (data == nullptr || size < 6) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return LABELDB_NO_DATA;
    }
    DWORD count = ReadLE32(data);
    std::uint64_t headSize = 4ull * count + 4;
    if (size < headSize + 2) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return LABELDB_DAMAGED;
    }
    if (!LabelCrcChecks(data, static_cast<DWORD>(headSize + 2))) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return LABELDB_BAD_CRC;
    }
    std::uint64_t at = headSize + 2;  // the records follow one after the other
    LabelGroup& labels = groups_[group];
    for (DWORD r = 0; r < count; ++r) {
        // The table's offset is held to the group's bounds, but the record is read at the running
        // position. The 64-bit sums keep an offset near 0xFFFFFFFF from wrapping.
        std::uint64_t tableOffset = ReadLE32(data + 4 + 4 * r);
        if (tableOffset + 4 > size || at + 4 > size) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return LABELDB_DAMAGED;
        }
        const BYTE* record = data + at;
        DWORD n = ReadLE32(record);
        // The 22 fixed bytes are the length, four values and the CRC. With n = 5 for "main" and
        // its NUL, the record takes 27 bytes: values at 9, 13, 17 and 21, CRC at 25.
        std::uint64_t recordSize = 22ull + n;
        if (tableOffset + recordSize > size || at + recordSize > size) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return LABELDB_DAMAGED;
        }
        if (!LabelCrcChecks(record, static_cast<DWORD>(recordSize))) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return LABELDB_BAD_CRC;
        }
        // A field of 0 bytes holds no NUL and is refused too; past this test the std::string below
        // cannot read beyond the field.
        const char* name = reinterpret_cast<const char*>(record + 4);
        if (std::memchr(name, 0, n) == nullptr) {  // a name must end inside its field
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return LABELDB_DAMAGED;
        }
        LabelRecord label;
        label.value1 = ReadLE32(record + 4 + n);
        label.value2 = ReadLE32(record + 8 + n);
        label.value3 = ReadLE32(record + 12 + n);
        label.value4 = ReadLE32(record + 16 + n);
        label.group = group;
        label.reserved = 0;
        label.name = name;
        // The key is a copy, while label.name points into the block. emplace keeps an existing
        // entry, so a name repeated within one group ends the load; other groups may reuse it.
        auto inserted = labels.emplace(std::string(name), label);
        if (!inserted.second) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return LABELDB_DUPLICATE;
        }
        // Map nodes do not move as more labels are added, so the callback may keep this pointer
        // until the database is cleared.
        int veto =
            recordCallback_(LABELDB_EVENT_LABEL,
                            reinterpret_cast<std::uintptr_t>(&inserted.first->second), recordUser_);
        if (veto != 0) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return static_cast<DWORD>(veto);
        }
        at += recordSize;
    }
    return LABELDB_OK;
}

const LabelRecord* CLinkerLabelDatabase::FindByName(DWORD group, const char* name) const {
    if (name == nullptr || group >= groupCount_) return nullptr;
    auto it = groups_[group].find(name);
    return it != groups_[group].end() ? &it->second : nullptr;
}

// Scans the group in name order, so of several labels with the same value the first by name wins:
// "alpha" before "beta".
const LabelRecord* CLinkerLabelDatabase::FindByValue(DWORD group, DWORD value,
                                                     DWORD LabelRecord::*field) const {
    if (group >= groupCount_) return nullptr;
    for (const auto& entry : groups_[group])
        if (entry.second.*field == value) return &entry.second;
    return nullptr;
}

const LabelRecord* CLinkerLabelDatabase::FindByValue1(DWORD group, DWORD value) const {
    return FindByValue(group, value, &LabelRecord::value1);
}
const LabelRecord* CLinkerLabelDatabase::FindByValue2(DWORD group, DWORD value) const {
    return FindByValue(group, value, &LabelRecord::value2);
}
const LabelRecord* CLinkerLabelDatabase::FindByValue3(DWORD group, DWORD value) const {
    return FindByValue(group, value, &LabelRecord::value3);
}

DWORD CLinkerLabelDatabase::GetLabelCount(DWORD group) const {
    return group < groupCount_ ? static_cast<DWORD>(groups_[group].size()) : 0;
}
