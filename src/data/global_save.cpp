/*
 * Keeps the progress shared by all plays and stores it in one file together with the read-text
 * flags, a second set of flags and the global variables. The file holds a header, the record's own
 * chunks, both flag sets, the variables and a closing record with the names, completion bits and
 * creation time; reading follows exactly that order. The heard-voices array has to be allocated
 * before saving or loading, because the record refuses both without a character count. Loading
 * works directly on the live objects, so a failure part way leaves the earlier parts already
 * replaced.
 */
#include "data/global_save.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "core/game_res.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "data/bit_switch.h"
#include "data/global_variables.h"
#include "data/save_container.h"
#include "data/scenario_variable.h"
#include "platform/kernel/time_api.h"
#include "platform/kernel/win_error.h"

namespace {

constexpr DWORD kGlobalTag = MakeSaveTag("GLBL");
// A tag alone does not identify a chunk: this one heads two chunks and the recollection tag heads
// three, the last being the heard voices. Reads must therefore follow the order of the writes.
constexpr DWORD kCgTag = MakeSaveTag("CG\0\0");
constexpr DWORD kRecollectionTag = MakeSaveTag("RMSN");
constexpr DWORD kOtherTag = MakeSaveTag("OTHR");
// Six bytes of text and a terminating zero. The file stores the fields at this width, so changing
// it changes the format.
constexpr DWORD kNamePart = 7;

HRESULT GlobalSaveCorrupt() {
    return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
}

HRESULT Invalid() {
    return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
}

// Clears the whole field before copying, so a shorter name leaves nothing of the old one behind
// and the last byte is always zero. Text beyond six bytes is cut; null is reported and keeps the
// old name.
bool CopyNamePart(char* part, const char* text) {
    if (text == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    const size_t length = std::min<size_t>(std::strlen(text), kNamePart - 1);
    std::memset(part, 0, kNamePart);
    std::memcpy(part, text, length);
    return true;
}

bool GetNamePart(const char* part, char* out, DWORD size) {
    if (out == nullptr || size == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // The search for the end stops within the field, and size includes the terminator: a buffer of
    // 4 receives at most 3 bytes of the name.
    const size_t length = std::min<size_t>(strnlen(part, kNamePart - 1), size - 1);
    std::memcpy(out, part, length);
    out[length] = '\0';
    return true;
}

}  // namespace

// Gives every character one bit, rounded up to whole 32-bit words with a minimum of one: 33
// characters take 8 bytes. The new array is zeroed, so calling this again forgets the voices heard
// so far. On failure the old array and count stay.
HRESULT CGlobalSaveData::AllocGlobalArrays() {
    const int count = ::GetCharacterCount();
    if (count < 0) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    try {
        voicesHeard_ = std::make_unique<BYTE[]>(std::max<DWORD>(4 * ((count + 31) / 32), 4));
    } catch (const std::bad_alloc&) {
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    count_ = count;
    return 0;
}

// From here on Write and Read return E_NOT_READY and the heard-voice accessors refuse every index,
// so any save has to come first.
void CGlobalSaveData::ReleaseGlobalArrays() {
    voicesHeard_.reset();
    count_ = -1;
}

void CGlobalSaveData::Reset() {
    std::memset(cgUnlocked_, 0, sizeof(cgUnlocked_));
    std::memset(cgViewed_, 0, sizeof(cgViewed_));
    recollectionUnlocked_ = recollectionViewed_ = completion_ = 0;
    // A failed read may have left voices of a broken file behind: they go too.
    if (voicesHeard_ != nullptr) std::memset(voicesHeard_.get(), 0, VoiceBytes());
    SYSTEMTIME now{};
    // The stamp is local time, not UTC: SystemTimeToFileTime converts the fields as they are, with
    // no time-zone shift.
    GetLocalTime(&now);
    SystemTimeToFileTime(&now, &created_);
    SetFirstNamePart("--");
    SetSecondNamePart("--");
    // Characters 0, 1 and 2 count as heard from the start. The test skips those that do not exist,
    // and with count_ at -1 it skips all three, so a reset before allocation reports no error.
    for (DWORD i : {1u, 0u, 2u})
        if (static_cast<int>(i) < count_) SetCharacterHeard(i);
}

// Shared by the picture, recollection and voice bits. Bit i lies in byte i / 8 at position i % 8,
// so index 13 sets 0x20 in byte 1. A null array or an index at or past count is reported and
// changes nothing.
bool CGlobalSaveData::SetBit(BYTE* bits, DWORD count, DWORD i) {
    if (bits == nullptr || i >= count) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    bits[i / 8] |= static_cast<BYTE>(1u << (i % 8));
    return true;
}

// False means either that the bit is clear or that the request was refused; only the report tells
// them apart.
bool CGlobalSaveData::GetBit(const BYTE* bits, DWORD count, DWORD i) {
    if (bits == nullptr || i >= count) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    return (bits[i / 8] >> (i % 8) & 1) != 0;
}

void CGlobalSaveData::SetCgUnlocked(DWORD i) {
    SetBit(cgUnlocked_, CG_COUNT, i);
}
bool CGlobalSaveData::IsCgUnlocked(DWORD i) const {
    return GetBit(cgUnlocked_, CG_COUNT, i);
}
void CGlobalSaveData::SetCgViewed(DWORD i) {
    SetBit(cgViewed_, CG_COUNT, i);
}
bool CGlobalSaveData::IsCgViewed(DWORD i) const {
    return GetBit(cgViewed_, CG_COUNT, i);
}

void CGlobalSaveData::SetRecollectionUnlocked(DWORD i) {
    // The word is handed to the byte-wise helper as an array. Four bytes of it go to the file, so
    // RECOLLECTION_COUNT cannot exceed 32 without a change of format.
    SetBit(reinterpret_cast<BYTE*>(&recollectionUnlocked_), RECOLLECTION_COUNT, i);
}
bool CGlobalSaveData::IsRecollectionUnlocked(DWORD i) const {
    return GetBit(reinterpret_cast<const BYTE*>(&recollectionUnlocked_), RECOLLECTION_COUNT, i);
}
void CGlobalSaveData::SetRecollectionViewed(DWORD i) {
    SetBit(reinterpret_cast<BYTE*>(&recollectionViewed_), RECOLLECTION_COUNT, i);
}
bool CGlobalSaveData::IsRecollectionViewed(DWORD i) const {
    return GetBit(reinterpret_cast<const BYTE*>(&recollectionViewed_), RECOLLECTION_COUNT, i);
}

void CGlobalSaveData::SetCharacterHeard(DWORD i) {
    // A count of -1 has to become 0 here; cast directly it would be a huge limit that accepts
    // almost any index.
    SetBit(voicesHeard_.get(), count_ > 0 ? static_cast<DWORD>(count_) : 0, i);
}
bool CGlobalSaveData::IsCharacterHeard(DWORD i) const {
    return GetBit(voicesHeard_.get(), count_ > 0 ? static_cast<DWORD>(count_) : 0, i);
}

// Title 1 uses bit 0 of the completion word and title 2 uses bit 1: with completion 2, title 2
// gives 1 and title 1 gives 0. Any other title gives -1, which is true as a condition, so compare
// the result with 1.
int CGlobalSaveData::IsGameCleared() const {
    const int title = GetApplicationTitleId();
    if (title != 1 && title != 2) return -1;
    return (completion_ >> (title - 1) & 1) != 0 ? 1 : 0;
}

bool CGlobalSaveData::GetFirstNamePart(char* out, DWORD size) const {
    return GetNamePart(firstName_, out, size);
}
bool CGlobalSaveData::SetFirstNamePart(const char* text) {
    return CopyNamePart(firstName_, text);
}
bool CGlobalSaveData::GetSecondNamePart(char* out, DWORD size) const {
    return GetNamePart(secondName_, out, size);
}
bool CGlobalSaveData::SetSecondNamePart(const char* text) {
    return CopyNamePart(secondName_, text);
}

// The bit fields are kept as bytes, so the recollection words are written byte by byte in their
// little-endian order on every host.
HRESULT CGlobalSaveData::Write(HANDLE file) const {
    // Checked before the first byte is written, since the size of the voice chunk depends on the
    // allocated count.
    if (count_ < 0) return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    CSaveWriter w(file);
    w.U32(kGlobalTag);
    // Two version words follow the tag. Read compares the first with GLOBAL_SAVE_VERSION and skips
    // the second.
    w.U32(GLOBAL_SAVE_VERSION);
    w.U32(GLOBAL_SAVE_VERSION);
    w.Crc();
    if (w.Result() < 0) return w.Result();
    BYTE word[4];
    HRESULT hr = WriteSizedChunk(file, kCgTag, cgUnlocked_, sizeof(cgUnlocked_));
    if (hr >= 0) hr = WriteSizedChunk(file, kCgTag, cgViewed_, sizeof(cgViewed_));
    WriteLE32(word, recollectionUnlocked_);
    if (hr >= 0) hr = WriteSizedChunk(file, kRecollectionTag, word, 4);
    WriteLE32(word, recollectionViewed_);
    if (hr >= 0) hr = WriteSizedChunk(file, kRecollectionTag, word, 4);
    if (hr < 0) return hr;
    // The byte count goes ahead of the voice chunk so that Read can compare it with its own array
    // before loading anything into it.
    WriteLE32(word, VoiceBytes());
    w.Raw(word, 4);
    if (w.Result() < 0) return w.Result();
    return WriteSizedChunk(file, kRecollectionTag, voicesHeard_.get(), VoiceBytes());
}

HRESULT CGlobalSaveData::Read(HANDLE file) {
    CSaveReader r(file);
    const DWORD tag = r.U32();
    const DWORD format = r.U32();
    r.U32();  // data version: not checked
    const bool ok = r.Crc();
    // Tested before the tag and CRC, so a failed read returns its own error and is not reported as
    // a corrupt record.
    if (r.Failed()) return r.Result();
    if (tag != kGlobalTag || !ok || format != GLOBAL_SAVE_VERSION) return GlobalSaveCorrupt();
    // Each step runs only if the one before it succeeded, but chunks already read stay in the
    // record. The recollection words pass through a local buffer and are replaced only after a
    // successful read.
    HRESULT hr = ReadSizedChunk(file, kCgTag, cgUnlocked_, sizeof(cgUnlocked_));
    if (hr >= 0) hr = ReadSizedChunk(file, kCgTag, cgViewed_, sizeof(cgViewed_));
    BYTE word[4];
    if (hr >= 0) hr = ReadSizedChunk(file, kRecollectionTag, word, 4);
    if (hr >= 0) recollectionUnlocked_ = ReadLE32(word);
    if (hr >= 0) hr = ReadSizedChunk(file, kRecollectionTag, word, 4);
    if (hr >= 0) recollectionViewed_ = ReadLE32(word);
    if (hr < 0) return hr;
    if (count_ < 0) return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    r.Raw(word, 4);
    if (r.Failed()) return r.Result();
    // A file whose voice array has another size is rejected as corrupt; it is neither cut nor
    // padded to fit.
    if (ReadLE32(word) != VoiceBytes()) return GlobalSaveCorrupt();
    return ReadSizedChunk(file, kRecollectionTag, voicesHeard_.get(), VoiceBytes());
}

CGlobalSaveData* GetGlobalSaveData() {
    static CGlobalSaveData data;
    return &data;
}

HRESULT WriteGlobalSave(HANDLE file, const CGlobalSaveData* record, CBitSwitchDynamic* flags1,
                        CBitSwitchDynamic* flags2, CScenarioVariable* variables) {
    if (record == nullptr || flags1 == nullptr || flags2 == nullptr || variables == nullptr)
        return Invalid();
    // The first failure stops the chain and is returned. The order of these calls is the file
    // layout, so a change here needs the same change in ReadGlobalSave.
    HRESULT hr = WriteSaveHeader(file);
    if (hr >= 0) hr = record->Write(file);
    if (hr >= 0) hr = flags1->WriteChunk(file);
    if (hr >= 0) hr = flags2->WriteChunk(file);
    if (hr >= 0) hr = variables->WriteSaveChunk(file, nullptr);
    if (hr < 0) return hr;
    // The closing record has a writer of its own and holds a tag, two 7-byte name fields, the
    // completion word and the two halves of the creation time, 30 bytes in all, followed by the
    // CRC.
    CSaveWriter w(file);
    w.U32(kOtherTag);
    // The fields are written whole: the bytes after a short name are zero, never stack leftovers.
    char name[kNamePart] = {};
    record->GetFirstNamePart(name, kNamePart);
    w.Bytes(name, kNamePart);
    std::memset(name, 0, sizeof name);
    record->GetSecondNamePart(name, kNamePart);
    w.Bytes(name, kNamePart);
    w.U32(record->GetCompletion());
    const FILETIME created = record->GetCreated();
    w.U32(created.dwLowDateTime);
    w.U32(created.dwHighDateTime);
    w.Crc();
    return w.Result();
}

HRESULT ReadGlobalSave(HANDLE file, CGlobalSaveData* record, CBitSwitchDynamic* flags1,
                       CBitSwitchDynamic* flags2, CScenarioVariable* variables) {
    if (record == nullptr || flags1 == nullptr || flags2 == nullptr || variables == nullptr)
        return Invalid();
    HRESULT hr = ReadSaveHeader(file);
    if (hr >= 0) hr = record->Read(file);
    if (hr >= 0) hr = flags1->ReadChunk(file);
    if (hr >= 0) hr = flags2->ReadChunk(file);
    if (hr >= 0) hr = variables->ReadSaveChunk(file, nullptr);
    // On failure the closing record is not read, so names, completion and date keep their old
    // values even though earlier parts may already have changed.
    if (hr < 0) return hr;
    CSaveReader r(file);
    const DWORD tag = r.U32();
    char first[kNamePart], second[kNamePart];
    r.Bytes(first, kNamePart);
    r.Bytes(second, kNamePart);
    const DWORD completion = r.U32();
    FILETIME created{};
    created.dwLowDateTime = r.U32();
    created.dwHighDateTime = r.U32();
    const bool ok = r.Crc();
    if (r.Failed()) return r.Result();
    // Names, completion and date are taken only from a record whose CRC checks: damaged bytes
    // would otherwise stand in the hero's name or mark titles as completed.
    if (tag != kOtherTag || !ok) return GlobalSaveCorrupt();
    // The setters look for the end with strlen, so a field with all seven bytes in use would be
    // read past its end without this zero.
    first[kNamePart - 1] = second[kNamePart - 1] = '\0';
    record->SetFirstNamePart(first);
    record->SetSecondNamePart(second);
    record->SetCompletion(completion);
    record->SetCreated(created);
    return 0;
}

HRESULT WriteGlobalSaveFile(const char* path, const CGlobalSaveData* record,
                            CBitSwitchDynamic* flags1, CBitSwitchDynamic* flags2,
                            CScenarioVariable* variables) {
    // Written beside and renamed over the old file, as the slots and the settings are: the
    // global save holds every read line, unlocked picture and ending of all plays, and a write
    // cut short (a full disk, the power gone) must leave the previous one whole.
    return ReplaceSaveFile(path, [&](HANDLE file) {
        return WriteGlobalSave(file, record, flags1, flags2, variables);
    });
}

HRESULT ReadGlobalSaveFile(const char* path, CGlobalSaveData* record, CBitSwitchDynamic* flags1,
                           CBitSwitchDynamic* flags2, CScenarioVariable* variables) {
    return ReadSaveFile(
        path, [&](HANDLE file) { return ReadGlobalSave(file, record, flags1, flags2, variables); });
}

HRESULT SaveGlobalSave() {
    // Memory that runs out is a failed write: the file that was there stays whole.
    const HRESULT hr = FailingWhenMemoryRunsOut(E_OUTOFMEMORY, [] {
        // The path is built inside the guarded call because creating the string can itself run out
        // of memory.
        const std::string path = GetGlobalSavePath();
        return WriteGlobalSaveFile(path.c_str(), GetGlobalSaveData(), GetReadTextFlags(),
                                   GetSecondBitSwitch(), GetGlobalVariables());
    });
    if (hr < 0) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return hr;
}

// A failure is reported and returned, but nothing is rolled back; the objects may then hold a
// mixture of old and loaded values.
HRESULT LoadGlobalSave() {
    const std::string path = GetGlobalSavePath();
    HRESULT hr = ReadGlobalSaveFile(path.c_str(), GetGlobalSaveData(), GetReadTextFlags(),
                                    GetSecondBitSwitch(), GetGlobalVariables());
    if (hr < 0) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return hr;
}

// Clears the record and zeroes the global variables in memory; the file on disk changes only with
// the next save.
void ResetGlobalSave() {
    GetGlobalSaveData()->Reset();
    GetGlobalVariables()->ZeroValues();
}

// Needs a known character count and belongs before LoadGlobalSave: a call after loading would
// replace the heard voices with an empty array.
HRESULT AllocGlobalArrays() {
    return GetGlobalSaveData()->AllocGlobalArrays();
}

void ReleaseGlobalArrays() {
    GetGlobalSaveData()->ReleaseGlobalArrays();
}
