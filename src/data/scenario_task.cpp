/*
 * Runs a compiled script inside a task. CreateScenarioTask builds the task and its work,
 * LoadScript fetches a script through a one-entry cache and puts the cursor on its first command,
 * and ScenarioMoveStep calls the current handler until one does not ask to continue. Handlers move
 * on through ScenarioNextCommand or ScenarioFetchAfterJump, which install the next handler from
 * the table and store the new position in the local scene parameters. A script must be loaded
 * before the first move step, because the work starts on InvalidCommandHandler.
 */
#include "data/scenario_task.h"

#include <cstring>
#include <new>

#include "core/crc.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/call_stack.h"
#include "data/file_utils.h"
#include "data/local_scene_param.h"
#include "data/scenario_system.h"
#include "data/scenario_texts.h"
#include "data/scenario_variable.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/mbstring.h"

namespace {

DWORD NoCallback(ITaskWork*) {
    return 0;
}

HRESULT FetchWork(CTaskInfo* task, CTWork_Scenario** work) {
    if (task == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    HRESULT hr = CastTaskWork(task, work);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

}  // namespace

// ---- the script cache ----

HRESULT CScenarioFile::Acquire(const char* name, ScenarioCacheEntry** entry,
                               ScenarioCacheEntry** second, BYTE* digest16) {
    if (name == nullptr || entry == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    std::size_t length = 0;
    HRESULT hr = StringCchLengthA(name, 130, &length);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // The longest name accepted has 128 characters, which with the terminator fills the 129 bytes
    // of the entry's name and of scriptName_. A length of 129 passes the call above and is refused
    // here.
    if (length >= 129) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    auto it = entries_.begin();
    for (; it != entries_.end(); ++it) {
        // An entry whose load failed stays in the list with an empty name and must not count as a
        // match. Case is ignored, so "op01" finds an entry loaded as "OP01".
        if ((*it)->name[0] != '\0' &&
            CompareStringA(0x400, NORM_IGNORECASE, (*it)->name, -1, name, -1) == CSTR_EQUAL)
            break;
    }
    if (it != entries_.end()) {
        entries_.splice(entries_.begin(), entries_, it);
    } else {
        // The old entry goes before the new one is made, so the list holds at most one, and a
        // pointer given out for the old entry is dead from here even if the load then fails.
        if (!entries_.empty()) entries_.pop_back();
        try {
            entries_.push_front(std::make_unique<ScenarioCacheEntry>());
        } catch (const std::bad_alloc&) {
            return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        hr = LoadEntry(name, entries_.front().get());
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    *entry = entries_.front().get();
    if (second != nullptr) *second = nullptr;
    if (digest16 != nullptr) std::memcpy(digest16, (*entry)->digest, 16);
    return S_OK;
}

// The name is emptied first and copied last, so Acquire does not match an entry that failed part
// way, and the next request for that script reads it again.
HRESULT CScenarioFile::LoadEntry(const char* name, ScenarioCacheEntry* entry) {
    entry->reader.Release();
    entry->secondReader.Release();
    std::memset(entry->digest, 0, sizeof(entry->digest));
    entry->name[0] = '\0';
    char member[300];
    wsprintfA(member, SCENARIO_NAME_PATTERN, name);
    CArchiveReader file;
    HRESULT hr = OpenArchiveMember(&file, SCENARIO_ARCHIVE, member, nullptr);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    DWORD size = 0;
    hr = file.GetSize32(&size);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    HANDLE copy = INVALID_HANDLE_VALUE;
    // The reader gets a handle of its own, since file is closed at the end of this method while
    // the entry lives on in the cache.
    hr = file.DuplicateFileHandle(&copy);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // Counted before the load, so a script that then proves bad is counted too.
    ++loads_;
    hr = entry->reader.Load(copy, size);
    if (FAILED(hr)) {
        CloseHandle(copy);  // the reader leaves the handle open on failure
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // A script needs at least one entry for the cursor to stand on.
    if (entry->reader.GetEntryTableSize() < CD3_ENTRY_SIZE) {
        entry->reader.Release();
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // From here the reader has the copied handle, so the failure paths release the reader instead
    // of closing copy. The digest is to start at the member's first byte, hence the return to 0.
    const LONGLONG zero = 0;
    hr = file.Seek(&zero, 0);
    if (SUCCEEDED(hr)) hr = file.CalcMD5(entry->digest);
    if (FAILED(hr)) {
        entry->reader.Release();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    file.Close();
    hr = StringCchCopyA(entry->name, sizeof(entry->name), name);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// ---- the work ----

CTWork_Scenario::CTWork_Scenario() : current_(InvalidCommandHandler), lsp_(GetLocalSceneParam()) {}

CTWork_Scenario::~CTWork_Scenario() {
    // The kept frame was made by params_, so it is freed before params_ is reset.
    SetCommandWork(nullptr);
    params_.Reset();
}

HRESULT CTWork_Scenario::BindVariables(CScenarioVariable* firstTable,
                                       CScenarioVariable* secondTable, DWORD boundary) {
    // The first count must not pass boundary, boundary plus the second count must fit 32 bits, and
    // boundary must fit a LONG for Bind. The sum is tested by subtraction so that it cannot
    // overflow: with 300 cells and 0x8000, 0xFFFFFED3 is compared with 0x8000 and passes.
    if (firstTable == nullptr || secondTable == nullptr || firstTable->GetCount() > boundary ||
        0xFFFFFFFFu - secondTable->GetCount() < boundary || boundary > 0x7FFFFFFFu)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    SetCommandWork(nullptr);
    SetCommandValue(0);
    params_.Bind(firstTable->GetValues(), firstTable->GetCount(), static_cast<LONG>(boundary),
                 secondTable->GetValues(), secondTable->GetCount());
    firstCells_ = firstTable->GetValues();
    firstCount_ = firstTable->GetCount();
    secondCells_ = secondTable->GetValues();
    secondCount_ = secondTable->GetCount();
    current_ = InvalidCommandHandler;
    return_ = nullptr;
    return S_OK;
}

// In a first table of 20 cells, cell 5 gives 20 - 5 = 15, that is cells 5 to 19. A pointer just
// past the end is outside the table.
DWORD CTWork_Scenario::CellsFrom(const DWORD* cell) const {
    auto inside = [cell](const DWORD* base, DWORD count) {
        return base != nullptr && cell >= base && cell < base + count;
    };
    if (inside(firstCells_, firstCount_))
        return static_cast<DWORD>(firstCells_ + firstCount_ - cell);
    if (inside(secondCells_, secondCount_))
        return static_cast<DWORD>(secondCells_ + secondCount_ - cell);
    return 1;
}

void CTWork_Scenario::SetCommandTable(const ScriptCommandHandler* table, DWORD count) {
    table_ = table;
    tableCount_ = count;
    current_ = InvalidCommandHandler;
}

void CTWork_Scenario::SetFallback(ScriptCommandHandler fallback, ScenarioCallback callback,
                                  ITaskWork* context) {
    fallback_ = fallback;
    callback_ = callback != nullptr ? callback : NoCallback;
    callbackContext_ = context;
}

ScriptCommandHandler CTWork_Scenario::LookupHandler(DWORD id) {
    // With 410 slots, 409 is the last valid number and 410 is refused. This test has to come
    // before table_[id] is read.
    if (id >= tableCount_ || table_ == nullptr) {
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x10, nullptr, kTextBadCommandId, id);
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return InvalidCommandHandler;
    }
    ScriptCommandHandler handler = table_[id];
    if (handler == nullptr) {
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x10, nullptr, kTextCommandUnavailable, id);
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return InvalidCommandHandler;
    }
    return handler;
}

// Returns S_OK even for a bad number: LookupHandler then logs it and supplies
// InvalidCommandHandler, and the error surfaces at the next CallHandler. The null return step
// drops one left by the command before.
HRESULT CTWork_Scenario::FetchCommand() {
    const DWORD id = params_.GetEntryWord(0);
    ScriptCommandHandler handler = id < tableCount_ && table_ != nullptr ? table_[id] : nullptr;
    SetCommandStep(handler != nullptr ? handler : LookupHandler(id), nullptr);
    return S_OK;
}

// With argCount 2 the cursor goes back to the stored position and Next runs three times, for the
// command and its two arguments; with 0 it runs once from where the cursor stands. wrapped tells
// whether any of these steps wrapped, not just the last.
HRESULT CTWork_Scenario::NextCommand(bool* wrapped, DWORD argCount) {
    if (argCount != 0) params_.SetPosition(lsp_->GetScenarioPos());
    bool anyWrap = false;
    for (DWORD i = 0; i <= argCount; ++i) anyWrap |= params_.Next() != 0;
    if (wrapped != nullptr) *wrapped = anyWrap;
    return FetchAfterJump();
}

HRESULT CTWork_Scenario::FetchAfterJump() {
    HRESULT hr = FetchCommand();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // The finished command's work is deleted here, so a handler must not touch its work or kept
    // parameters after moving on.
    if (kept_ != nullptr || commandWork_ != nullptr) SetCommandWork(nullptr);
    commandValue_ = 0;
    CLocalSceneParam* lsp = lsp_;
    // NextCommand with arguments and ScenarioSeekSavedPosition return to this position, so it has
    // to be the command's own entry, recorded before its arguments are read.
    lsp->SetScenarioPos(params_.GetPosition());
    lsp->SetScenarioSubPos(lineWord_);
    return S_OK;
}

// The return step works once: it is cleared as it is taken, so a second call without a new
// SetCommandStep gives E_NO_MORE_ITEMS.
HRESULT CTWork_Scenario::ResumeReturnStep() {
    if (return_ == nullptr)
        return ReportHResult(E_NO_MORE_ITEMS, SOURCE_POS, REPORT_ERROR, kTextError);
    current_ = return_;
    return_ = nullptr;
    return S_OK;
}

// Takes ownership of work. Kept parameters are freed on every call, even when the same work is set
// again, so a handler that needs both calls KeepParams after this.
void CTWork_Scenario::SetCommandWork(IScriptCommandWork* work) {
    if (kept_ != nullptr) {
        CParamAccess3::FreeParamStack(kept_);
        kept_ = nullptr;
    }
    // Setting the same pointer again must not delete it, or commandWork_ would dangle.
    if (commandWork_ != work) delete commandWork_;
    commandWork_ = work;
}

// Holds one frame at a time: a second call fails until SetCommandWork has freed the first. The
// pointer given through out is borrowed, not the caller's to free.
HRESULT CTWork_Scenario::KeepParams(SParamStack** out, DWORD count) {
    if (kept_ != nullptr)
        return ReportHResult(E_DEVICE_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    if (count > 0x7FFFFFFF)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    HRESULT hr = params_.ParamSetup(&kept_, static_cast<LONG>(count));
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    if (out != nullptr) *out = kept_;
    return S_OK;
}

// Unlike FetchAfterJump, this leaves the command work, the command value and the stored position
// as they were. scriptName_ is set last, once the first command has been fetched.
HRESULT CTWork_Scenario::LoadScript(const char* name) {
    ScenarioCacheEntry* entry = nullptr;
    HRESULT hr = cache_.Acquire(name, &entry, nullptr, digest_);
    if (FAILED(hr)) {
        // The cached script may be gone: the cursor must not point into it any more.
        params_.AttachScript(nullptr, nullptr);
        current_ = InvalidCommandHandler;
        return_ = nullptr;
        LogMsgBox(SOURCE_POS, nullptr, 0x10, "", kTextScriptMissing, name != nullptr ? name : "",
                  static_cast<DWORD>(hr));
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    params_.AttachScript(&entry->reader, nullptr);
    params_.SetPosition(0);
    hr = FetchCommand();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = StringCchCopyA(scriptName_, sizeof(scriptName_), name);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// ---- creation and the move step ----

HRESULT CreateScenarioTask(CTaskInfo** outTask, CTaskInfo* parent, DWORD movePriority,
                           CScenarioVariable* firstTable, CScenarioVariable* secondTable,
                           DWORD boundary, const ScriptCommandHandler* table, DWORD count,
                           ScriptCommandHandler fallback, ScenarioCallback callback,
                           ITaskWork* callbackContext) {
    if (outTask == nullptr || table == nullptr || count == 0)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    *outTask = nullptr;
    CTaskInfo* task = CreateTask(SOURCE_POS, outTask, "");
    static CTaskWorkAlloc<CTWork_Scenario> alloc;
    ITaskWork* work = task != nullptr
                          ? AttachTaskWork(task, DeleteWorkRelease, &alloc, "CTWork_Scenario")
                          : nullptr;
    if (task == nullptr || work == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        // The task is not linked to the parent yet, so it is deleted directly; after LinkTask the
        // failure path stops it instead.
        if (task != nullptr) {
            task->ClearSlot();
            delete task;
        }
        *outTask = nullptr;
        return E_FAIL;
    }
    task->SetStep(ScenarioMoveStep, nullptr);
    task->SetPriority(movePriority);
    task->SetDrawPriority(0);
    LinkTask(parent, task, 0);
    auto* scenario = static_cast<CTWork_Scenario*>(work);
    HRESULT hr = scenario->BindVariables(firstTable, secondTable, boundary);
    if (FAILED(hr)) {
        task->Stop();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    scenario->SetCommandTable(table, count);
    scenario->SetFallback(fallback, callback, callbackContext);
    return S_OK;
}

TaskResult* ScenarioMoveStep(TaskResult* out, CTaskInfo* task) {
    CTWork_Scenario* work = nullptr;
    HRESULT hr = CastTaskWork(task, &work);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    BYTE continueNow = 0;
    do {
        // Cleared before each call, so a handler that leaves it alone ends the loop. If two
        // commands ask to continue and the third does not, three handlers run in this call.
        continueNow = 0;
        hr = work->CallHandler(task, &continueNow);
        if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    } while (continueNow != 0);
    return SetTaskResult(out, TASK_DONE);
}

// ---- cursor and dispatch ----

HRESULT ScenarioNextCommand(CTaskInfo* task, bool* wrapped, DWORD argCount) {
    CTWork_Scenario* work = nullptr;
    HRESULT hr = FetchWork(task, &work);
    if (FAILED(hr)) return hr;
    hr = work->NextCommand(wrapped, argCount);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT ScenarioFetchAfterJump(CTaskInfo* task) {
    CTWork_Scenario* work = nullptr;
    HRESULT hr = FetchWork(task, &work);
    if (FAILED(hr)) return hr;
    return work->FetchAfterJump();
}

HRESULT ScenarioSeekSavedPosition(CTaskInfo* task) {
    CTWork_Scenario* work = nullptr;
    HRESULT hr = FetchWork(task, &work);
    if (FAILED(hr)) return hr;
    // Only the cursor moves: the current handler, its work and its value stay, so the command can
    // be read again from its own entry.
    work->GetParamAccess()->SetPosition(GetLocalSceneParam()->GetScenarioPos());
    return S_OK;
}

HRESULT SetScenarioCommandStep(CTaskInfo* task, ScriptCommandHandler step,
                               ScriptCommandHandler returnStep) {
    CTWork_Scenario* work = nullptr;
    HRESULT hr = FetchWork(task, &work);
    if (FAILED(hr)) return hr;
    work->SetCommandStep(step, returnStep);
    return S_OK;
}

// A handler that puts the stored return step in its own place. It leaves continueNow alone, so the
// resumed step runs at the next move step.
HRESULT ResumeReturnStepHandler(CTaskInfo*, CTWork_Scenario* work, BYTE*) {
    HRESULT hr = work->ResumeReturnStep();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// The failure it returns makes ScenarioMoveStep leave its loop through FailTaskStep.
HRESULT InvalidCommandHandler(CTaskInfo*, CTWork_Scenario* work, BYTE*) {
    SendMsgBox(SOURCE_POS, GetReportMainWindow(), 0x10, nullptr, kTextInvalidCommand, "unknown",
               work->GetParamAccess()->GetPosition());
    return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
}

// Reports the command and steps past it so that the script goes on. The number and position are
// read before ScenarioNextCommand moves the cursor. continueNow is untouched, so the next handler
// waits for the next move step.
HRESULT NotImplementedCommand(CTaskInfo* task, CTWork_Scenario* work, BYTE*, const char* caption) {
    SendMsgBox(SOURCE_POS, GetReportMainWindow(), 0x10, caption, kTextNotImplemented,
               static_cast<DWORD>(work->GetParamAccess()->GetEntryWord(0)),
               work->GetParamAccess()->GetPosition());
    ScenarioNextCommand(task, nullptr, 0);
    Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// ---- identity ----

const BYTE* GetScenarioDigest(CTaskInfo* task) {
    if (task == nullptr) return Report(SOURCE_POS, REPORT_ERROR, kTextError), nullptr;
    CTWork_Scenario* work = nullptr;
    HRESULT hr = CastTaskWork(task, &work);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError), nullptr;
    return work->GetDigest();
}

// False means equal digests, but it is also the result for a null argument or a failed cast, which
// are reported; only true is a definite answer.
bool ScenarioDigestDiffers(CTaskInfo* task, const BYTE* digest16) {
    if (task == nullptr || digest16 == nullptr)
        return Report(SOURCE_POS, REPORT_ERROR, kTextError), false;
    CTWork_Scenario* work = nullptr;
    HRESULT hr = CastTaskWork(task, &work);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError), false;
    return std::memcmp(work->GetDigest(), digest16, 16) != 0;
}

// ---- the 'SnrO' chunk ----

HRESULT WriteScenarioSaveChunk(CTaskInfo* task, HANDLE file) {
    if (task == nullptr || file == INVALID_HANDLE_VALUE)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CTWork_Scenario* work = nullptr;
    HRESULT hr = FetchWork(task, &work);
    if (FAILED(hr)) return hr;
    BYTE tag[4];
    // The low byte goes first: 0x4F726E53 is written as 53 6E 72 4F, which reads "SnrO" in the
    // file.
    WriteLE32(tag, SNRO_TAG);
    if (!WriteFileCRC(file, tag, 4, nullptr))
        return ReportHResult(HResultFromLastError(), SOURCE_POS, REPORT_ERROR, kTextError);
    hr = work->GetParamAccess()->WriteSavedata(file);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT ReadScenarioSaveChunk(CTaskInfo* task, HANDLE file) {
    if (task == nullptr || file == INVALID_HANDLE_VALUE)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CTWork_Scenario* work = nullptr;
    HRESULT hr = FetchWork(task, &work);
    if (FAILED(hr)) return hr;
    BYTE tag[4];
    if (!ReadFileCRC(file, tag, 4, nullptr))
        return ReportHResult(HResultFromLastError(), SOURCE_POS, REPORT_ERROR, kTextError);
    if (ReadLE32(tag) != SNRO_TAG)
        return ReportHResult(E_BAD_CHUNK, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = work->GetParamAccess()->ReadSavedata(file);
    // A bad record inside the block gives the caller the same code as a wrong tag.
    if (hr == E_BAD_RECORD) hr = E_BAD_CHUNK;
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}
