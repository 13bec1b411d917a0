/*
 * Takes, stores and reads back the identities of a slot's companion files. RecordCompanionSources
 * fills a record by hashing each file through IdentifyFile, WriteCompanionRecord puts it into the
 * slot's file, and ReadCompanionRecord restores it so that Find can give the entry for one slot.
 * The outcomes are kept apart: a missing or unreadable source is an entry marked not present,
 * exhausted memory is a failure, an absent record is a success with *found false, and a damaged
 * one is E_BAD_RECORD.
 */
#include "save/companion_record.h"

#include <cstring>
#include <new>
#include <vector>

#include "core/report.h"
#include "data/md5.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/win_error.h"

namespace {

constexpr DWORD kIdentifyBlock = 64 * 1024;

// Memory that ran out: this program's code for it, or a system call's error 8.
bool RanOutOfMemory(HRESULT hr) {
    // The two codes differ (0x8007000E and 0x80070008), so testing one would miss the other.
    return hr == E_OUTOFMEMORY || hr == HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY);
}

// The digest of every byte of the open file.
HRESULT DigestOpenFile(HANDLE file, BYTE digest[16]) {
    CMD5 md5;
    md5.Init();
    // This allocation may throw; IdentifyFile catches it.
    std::vector<BYTE> block(kIdentifyBlock);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, block.data(), kIdentifyBlock, &got, nullptr))
            return ReportDXError(SOURCE_POS, HResultFromLastError());
        // A successful read of zero bytes is the end of the file. An empty file gets here at once
        // and still receives a digest, so it counts as present.
        if (got == 0) break;
        if (!md5.Update(block.data(), got, nullptr))
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return md5.Final(digest) ? S_OK : ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
}

}  // namespace

const CompanionIdentity* CompanionRecord::Find(DWORD slot) const {
    for (const CompanionIdentity& file : files)
        if (file.slot == slot) return &file;
    return nullptr;
}

HRESULT IdentifyFile(const char* path, CompanionIdentity* identity) {
    if (path == nullptr || identity == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // Cleared before the first thing that can fail, so an early return leaves an entry that says
    // "not there".
    identity->present = false;
    std::memset(identity->digest, 0, sizeof identity->digest);
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return S_OK;
        return ReportDXError(SOURCE_POS, HResultFromLastError());
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return S_OK;  // no file of that name
    // hr starts as E_OUTOFMEMORY because the catch branch returns it unchanged; catching inside
    // the callback keeps the exception from passing through ReadSaveFile.
    return ReadSaveFile(path, [identity](HANDLE file) {
        HRESULT hr = E_OUTOFMEMORY;
        try {
            hr = DigestOpenFile(file, identity->digest);
        } catch (const std::bad_alloc&) {
            ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        // Set only after the whole file was hashed, so a read that breaks off halfway is never
        // recorded as present.
        identity->present = SUCCEEDED(hr);
        return hr;
    });
}

HRESULT RecordCompanionSources(CompanionRecord* record) {
    if (record == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    for (DWORD i = 0; i < COMPANION_RECORD_FILES; ++i) {
        CompanionIdentity& file = record->files[i];
        // Stored before the file is examined, so Find also finds the entry of a file that is not
        // there.
        file.slot = SLOT_COMPANIONS[i];
        char path[MAX_PATH];
        if (!GetSlotPath(path, file.slot))
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        const HRESULT hr = IdentifyFile(path, &file);
        // Memory that runs out fails the save, which the player may try again.
        if (RanOutOfMemory(hr)) return hr;
        // A file that cannot be read is named as not there: the save goes on without it, and
        // its companion is not copied from it (nothing proves it is the file the slot saw).
        if (FAILED(hr)) {
            Report(SOURCE_POS, REPORT_WARNING, "slot %u cannot be read: named as not there",
                   static_cast<unsigned>(file.slot));
            file.present = false;
            std::memset(file.digest, 0, sizeof file.digest);
        }
    }
    return S_OK;
}

// The data size is 8 + 3 * 24 = 80 bytes, and the chunk with tag, size and CRC is 90. The single
// writes are not checked; the writer's result is asked once at the end.
HRESULT WriteCompanionRecord(HANDLE file, const CompanionRecord& record) {
    CSaveWriter w(file);
    w.U32(COMPANION_RECORD_TAG);
    w.U32(COMPANION_RECORD_DATA_BYTES);
    w.U32(COMPANION_RECORD_VERSION);
    w.U32(COMPANION_RECORD_FILES);
    for (const CompanionIdentity& identity : record.files) {
        w.U32(identity.slot);
        w.U32(identity.present ? 1 : 0);
        w.Bytes(identity.digest, sizeof identity.digest);
    }
    w.Crc();
    return w.Result();
}

HRESULT ReadCompanionRecord(HANDLE file, ULONGLONG room, CompanionRecord* record, bool* found) {
    if (record == nullptr || found == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    *found = false;
    // Tag and size alone take 8 bytes.
    if (room < 8) return S_OK;
    CSaveReader r(file);
    const DWORD tag = r.U32();
    const DWORD size = r.U32();
    if (r.Failed()) return r.Result();
    // Tested before the size, so that another kind of chunk is not judged as a broken record.
    if (tag != COMPANION_RECORD_TAG) return S_OK;
    if (size != COMPANION_RECORD_DATA_BYTES || room < COMPANION_RECORD_BYTES)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    const DWORD version = r.U32();
    const DWORD count = r.U32();
    // Filled locally and copied out only after every check, which leaves *record untouched on
    // failure.
    CompanionRecord read;
    bool flagsOk = true;
    for (CompanionIdentity& identity : read.files) {
        identity.slot = r.U32();
        const DWORD present = r.U32();
        // A value such as 2 would otherwise pass silently as "not there"; the verdict waits until
        // the CRC has been read.
        flagsOk = flagsOk && present <= 1;
        identity.present = present == 1;
        r.Bytes(identity.digest, sizeof identity.digest);
    }
    const bool crcOk = r.Crc();
    // Asked before the contents are judged, so a failed read returns its own code and not
    // E_BAD_RECORD.
    if (r.Failed()) return r.Result();
    if (!crcOk || version != COMPANION_RECORD_VERSION || count != COMPANION_RECORD_FILES ||
        !flagsOk)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    *record = read;
    *found = true;
    return S_OK;
}
