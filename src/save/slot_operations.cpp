#include "save/slot_operations.h"

#include <cstring>
#include <new>

#include "core/report.h"
#include "core/result_codes.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "data/game_system_inf.h"
#include "data/local_scene_param.h"
#include "data/scenario_system.h"
#include "data/scenario_variable.h"
#include "graphics/graphics.h"
#include "graphics/graphics_types.h"
#include "graphics/surface.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/time_api.h"
#include "platform/kernel/win_error.h"
#include "save/companion_record.h"
#include "save/save_boxes.h"
#include "save/slot_file.h"
#include "save/slot_header.h"
#include "text/adv_text_info_pack.h"

namespace {

// A deletion of a copy's destination; a missing destination counts as deleted.
HRESULT DeleteDestination(const char* to) {
    if (DeleteFileA(to)) return S_OK;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return S_OK;
    return HResultFromLastError();
}

// One copy (or deletion when the source is missing).
HRESULT CopyOrDelete(const char* from, const char* to) {
    if (FileExists(from)) return CopyFileA(from, to, FALSE) ? S_OK : HResultFromLastError();
    return DeleteDestination(to);
}

ULONGLONG TimeValue(const FILETIME& t) {
    return static_cast<ULONGLONG>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
}

// What a load knows of the companions of the slot it loads: the record the slot was written with
// (a player's slot of this build), no record (a slot of an earlier build, or slot 2000, which no
// save writes), or a slot whose record cannot be read.
struct OwnerRecord {
    DWORD owner = 0;
    enum Kind { kNone, kRecord, kUnreadable } kind = kNone;
    CompanionRecord record;
    HRESULT readResult = S_OK;  // why an unreadable record is
};

OwnerRecord ReadOwnerRecord(DWORD owner) {
    OwnerRecord result;
    result.owner = owner;
    if (owner == SLOT_PLAY) return result;  // a copy of another slot's companion, no record
    char path[MAX_PATH];
    bool found = false;
    HRESULT hr = E_INVALIDARG;
    try {
        if (GetSlotPath(path, owner)) hr = ReadSlotCompanionRecord(path, &result.record, &found);
    } catch (const std::bad_alloc&) {
        hr = ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    result.readResult = hr;
    if (FAILED(hr))
        result.kind = OwnerRecord::kUnreadable;
    else
        result.kind = found ? OwnerRecord::kRecord : OwnerRecord::kNone;
    return result;
}

// Slots without a record: a companion made before the slot's last write is left from the save
// the slot replaced, as far as the file system's times tell (every companion is copied after its
// slot was written, and a copy comes into being anew under its name). When either time cannot be
// read it counts. Times are renewed by much done to a folder, so only such slots are judged by
// them; their next save writes the record.
bool MadeAfterItsSlot(const char* companion, const char* owner) {
    WIN32_FIND_DATAA found[2] = {};
    const char* paths[2] = {companion, owner};
    for (int i = 0; i < 2; ++i) {
        HANDLE search = FindFirstFileA(paths[i], &found[i]);
        if (search == INVALID_HANDLE_VALUE) return true;
        FindClose(search);
    }
    return TimeValue(found[0].ftCreationTime) >= TimeValue(found[1].ftLastWriteTime);
}

// Whether the companion at `companion` (an existing file), copied to working slot `to`, is the
// one its slot was written with; when not, the warning says why.
bool BelongsToSlot(const char* companion, DWORD from, DWORD to, const OwnerRecord& owner) {
    const unsigned n = static_cast<unsigned>(owner.owner), c = static_cast<unsigned>(from);
    if (owner.kind == OwnerRecord::kUnreadable) {
        Report(SOURCE_POS, REPORT_WARNING,
               "slot %u: its record of companions cannot be read, companion %u not restored", n, c);
        return false;
    }
    if (owner.kind == OwnerRecord::kNone) {
        char ownerPath[MAX_PATH];
        if (!GetSlotPath(ownerPath, owner.owner) || MadeAfterItsSlot(companion, ownerPath))
            return true;
        Report(SOURCE_POS, REPORT_WARNING,
               "slot %u: companion %u is older than the slot, not restored", n, c);
        return false;
    }
    const CompanionIdentity* wanted = owner.record.Find(to);
    CompanionIdentity actual;
    if (wanted != nullptr && wanted->present && FAILED(IdentifyFile(companion, &actual))) {
        Report(SOURCE_POS, REPORT_WARNING, "slot %u: companion %u cannot be read, not restored", n,
               c);
        return false;
    }
    if (wanted != nullptr && wanted->present && actual.present &&
        std::memcmp(actual.digest, wanted->digest, sizeof actual.digest) == 0)
        return true;
    Report(SOURCE_POS, REPORT_WARNING,
           "slot %u: companion %u is not the one the slot was saved with, not restored", n, c);
    return false;
}

// A copy of slot from over slot to (see CopySlotFile); when `take` is false, from is left and to
// is deleted as for a missing source.
HRESULT CopySlot(DWORD from, DWORD to, int attempts, bool take = true) {
    char fromPath[MAX_PATH], toPath[MAX_PATH];
    if (!GetSlotPath(fromPath, from) || !GetSlotPath(toPath, to))
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    HRESULT hr = S_OK;
    for (int attempt = 1;; ++attempt) {
        hr = take ? CopyOrDelete(fromPath, toPath) : DeleteDestination(toPath);
        if (hr != E_SHARING_VIOLATION || attempt >= attempts) break;
        Sleep(SLOT_COPY_RETRY_MS);
    }
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        // A copy that failed must not leave the destination's older file in place: a slot
        // would come with another save's companion. When even the deletion fails, it is
        // reported.
        if (take && from != to && FileExists(fromPath) && !DeleteFileA(toPath) &&
            GetLastError() != ERROR_FILE_NOT_FOUND)
            ReportHResult(HResultFromLastError(), SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return hr;
}

// A copy back from companion `from` of slot owner.owner to working slot `to` after a load: taken
// only when it belongs to the slot; one that does not is not copied, and to is deleted.
void RestoreCompanion(LONG from, DWORD to, const OwnerRecord& owner) {
    char fromPath[MAX_PATH];
    if (from < 0 || !GetSlotPath(fromPath, static_cast<DWORD>(from))) return;
    const bool take =
        !FileExists(fromPath) || BelongsToSlot(fromPath, static_cast<DWORD>(from), to, owner);
    CopySlot(static_cast<DWORD>(from), to, 1, take);
}

// Slot n's companion of working file `working` after slot n was written, as its record names the
// file (see SaveCompanions).
HRESULT SaveCompanion(DWORD n, DWORD working, const OwnerRecord& owner) {
    const LONG companion = CompanionSlot(n, working);
    if (companion < 0) return E_INVALIDARG;
    const CompanionIdentity* named =
        owner.kind == OwnerRecord::kRecord ? owner.record.Find(working) : nullptr;
    const bool take = owner.kind == OwnerRecord::kNone || (named != nullptr && named->present);
    const DWORD to = static_cast<DWORD>(companion);
    HRESULT hr =
        take ? CopySlotFile(working, to) : CopySlot(working, to, SLOT_COPY_ATTEMPTS, false);
    if (take || FAILED(hr)) return hr;
    // The companion is gone. A working file that is there was not read when the slot was written
    // (or the record cannot be read now): the restore point it holds is not saved with the slot.
    char path[MAX_PATH];
    if (!GetSlotPath(path, working) || !FileExists(path)) return S_OK;
    const unsigned slot = static_cast<unsigned>(n), file = static_cast<unsigned>(working);
    if (owner.kind == OwnerRecord::kUnreadable) {
        Report(SOURCE_POS, REPORT_ERROR,
               "slot %u: its record of companions cannot be read, working file %u not saved", slot,
               file);
        return owner.readResult;
    }
    Report(SOURCE_POS, REPORT_ERROR,
           "slot %u: working file %u was not read when the slot was written, not saved", slot,
           file);
    return E_NOT_READ_AT_SAVE;
}

}  // namespace

void SetHeaderCaptionFromScene() {
    char caption[SCENE_CAPTION_SIZE];
    GetLocalSceneParam()->GetCaption(caption);
    caption[SCENE_CAPTION_SIZE - 1] = '\0';
    GetSlotHeader()->SetCaption(caption);
}

HRESULT SaveToSlot(DWORD n) {
    if (n == 0) {
        LogMsgBox(SOURCE_POS, nullptr, 0, nullptr, "%s",
                  KQ_CP932("ローカルセーブはインデックスゼロに出力できません。"));
        return E_INVALIDARG;
    }
    // Memory that runs out is a failed save like any other: the slot's file was not replaced
    // (SaveToSlotWithRetry reports the failure and offers the retry).
    return FailingWhenMemoryRunsOut(E_OUTOFMEMORY, [&] {
        CSSurface thumbs[2];
        const UINT sizes[2][2] = {{SLOT_SMALL_THUMB_WIDTH, SLOT_SMALL_THUMB_HEIGHT},
                                  {SLOT_LARGE_THUMB_WIDTH, SLOT_LARGE_THUMB_HEIGHT}};
        for (int i = 0; i < 2; ++i) {
            HRESULT hr = thumbs[i].Create(&g_Graphics, sizes[i][0], sizes[i][1], FORMAT_BACKBUFFER);
            if (SUCCEEDED(hr)) hr = thumbs[i].FillColor(0, 0);
            if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        SetHeaderCaptionFromScene();
        return WriteSlot(n, &thumbs[0], &thumbs[1]);
    });
}

HRESULT SaveToSlotWithRetry(DWORD n) {
    for (;;) {
        const HRESULT hr = SaveToSlot(n);
        if (SUCCEEDED(hr)) return hr;
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        if (!AskSaveRetry(hr, n)) return hr;
    }
}

HRESULT VerifySlot(DWORD n) {
    char path[MAX_PATH];
    if (!GetSlotPath(path, n)) return E_INVALIDARG;
    const HRESULT hr = VerifySlotFile(path);
    if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return hr;
}

HRESULT OpenSlot(DWORD n, CRWFile* file) {
    char path[MAX_PATH];
    if (!GetSlotPath(path, n)) return E_INVALIDARG;
    const HRESULT hr = OpenSlotForLoad(path, file);
    if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return hr;
}

bool DeleteSlot(DWORD n) {
    char path[MAX_PATH];
    if (n == 0 || !GetSlotPath(path, n)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    if (!DeleteFileA(path)) {
        ReportHResult(HResultFromLastError(), SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    CGameSystemInf* settings = GetGameSystemInf();
    if (static_cast<LONG>(n) - 1 == settings->GetLastSavedSlot()) settings->SetLastSavedSlot(-1);
    return true;
}

DWORD GetSlotAttributes(DWORD n) {
    char path[MAX_PATH];
    if (!GetSlotPath(path, n)) return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesA(path);
}

HRESULT CopySlotFile(DWORD from, DWORD to) {
    return CopySlot(from, to, SLOT_COPY_ATTEMPTS);
}

HRESULT SaveCompanions(DWORD n) {
    if (n < 1 || n > SLOT_LAST_COMPANION_OWNER)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    const OwnerRecord owner = ReadOwnerRecord(n);
    HRESULT first = S_OK;
    for (const DWORD working : SLOT_COMPANIONS) {
        const HRESULT hr = SaveCompanion(n, working, owner);
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}

void DeleteCompanions(DWORD n) {
    for (const DWORD working : SLOT_COMPANIONS) {
        const LONG companion = CompanionSlot(n, working);
        if (companion < 0) return;
        char path[MAX_PATH];
        if (GetSlotPath(path, static_cast<DWORD>(companion)) && FileExists(path))
            DeleteSlot(static_cast<DWORD>(companion));
    }
}

HRESULT RestoreCompanions(DWORD n) {
    if (n != SLOT_PLAY && (n < 1 || n > SLOT_LAST_COMPANION_OWNER)) return S_OK;
    const OwnerRecord owner = ReadOwnerRecord(n);
    if (n == SLOT_PLAY) {
        // Slot 2000's progress save is 4000: it goes back to 3000.
        RestoreCompanion(static_cast<LONG>(SLOT_PLAY_PROGRESS), SLOT_PROGRESS, owner);
        return S_OK;
    }
    for (const DWORD working : SLOT_COMPANIONS)
        RestoreCompanion(CompanionSlot(n, working), working, owner);
    return S_OK;
}

void DeleteSlot2000() {
    char path[MAX_PATH];
    if (!GetSlotPath(path, SLOT_PLAY)) return;
    if (!DeleteFileA(path) && GetLastError() != ERROR_FILE_NOT_FOUND)
        ReportHResult(HResultFromLastError(), SOURCE_POS, REPORT_ERROR, kTextError);
}

void ResetPlayState() {
    GetLocalSceneParam()->Reset();
    GetLocalVariables()->ZeroValues();
    CAdvTextInfoPack* pack = GetAdvTextInfoPackOfWindow(0);
    pack->Clear();
    pack->SetSkinName("Normal");
    GetSlotHeader()->Reset();
}
