/*
 * Moves the running scenario script to another place and keeps the local scene parameters in step
 * with it. A call is a jump that first pushes a frame; a return pops the frame and takes the same
 * load-and-locate path as a jump into a file. The task's work object holds the loaded script and
 * its cursor, so the functions that move start by fetching it from the task. ScenarioTakeBranch
 * also fetches the command at the target; after a direct ScenarioJump or ScenarioCall that fetch
 * is left to the caller.
 */
#include "data/call_stack.h"

#include <cstring>

#include "core/report.h"
#include "core/task_utility.h"
#include "data/local_scene_param.h"
#include "data/scenario_task.h"
#include "data/scenario_texts.h"
#include "platform/kernel/crt.h"

namespace {

HRESULT FetchCallStackWork(CTaskInfo* task, CTWork_Scenario** work) {
    HRESULT hr = CastTaskWork(task, work);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

}  // namespace

// Works in a fixed order: load the script, place the cursor, fetch the command there, then record
// name, position and line word. Recording comes last, so a failed load, lookup or fetch ends
// before this function touches the scene parameters.
HRESULT ScenarioLoadAndLocate(CTaskInfo* task, const char* name, const void* value, bool byLabel,
                              bool returnTable) {
    if (task == nullptr || name == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CTWork_Scenario* work = nullptr;
    HRESULT hr = FetchCallStackWork(task, &work);
    if (FAILED(hr)) return hr;
    hr = work->LoadScript(name);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    CParamAccess3* access = work->GetParamAccess();
    if (!byLabel) {
        // Without byLabel the pointer only carries a number: ScenarioJumpToFilePosition turns
        // position 0x40 into the pointer value 0x40 and this cast takes it back. It must not be
        // dereferenced, and null simply means position 0.
        access->SetPosition(static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(value)));
    } else {
        const char* label = static_cast<const char*>(value);
        // Return points and jump targets are separate name spaces, so returnTable must match the
        // table the label was written for.
        BOOL found =
            returnTable ? access->GetCursor().SeekName(3, label) : access->SeekName(1, label);
        if (!found) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    hr = work->FetchCommand();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    CLocalSceneParam* lsp = GetLocalSceneParam();
    lsp->SetScenarioName(name);
    lsp->SetScenarioPos(access->GetPosition());
    lsp->SetScenarioSubPos(work->GetLineWord());
    return S_OK;
}

HRESULT ScenarioJumpToFileLabel(CTaskInfo* task, const char* name, const char* label,
                                bool returnTable) {
    if (task == nullptr || name == nullptr || label == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    return ScenarioLoadAndLocate(task, name, label, true, returnTable);
}

HRESULT ScenarioJumpToFilePosition(CTaskInfo* task, const char* name, DWORD position) {
    if (task == nullptr || name == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    return ScenarioLoadAndLocate(
        task, name, reinterpret_cast<const void*>(std::uintptr_t{position}), false, false);
}

HRESULT ScenarioJump(CTaskInfo* task, CLocalSceneParam* lsp, const char* file, const char* label) {
    if (task == nullptr || lsp == nullptr || label == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CTWork_Scenario* work = nullptr;
    HRESULT hr = FetchCallStackWork(task, &work);
    if (FAILED(hr)) return hr;
    // A null file keeps the loaded script and the recorded name and digest; only the label lookup
    // below runs. With a file, the script is first opened at position 0, where a command is
    // fetched as well, and the label then replaces that position.
    if (file != nullptr) {
        hr = ScenarioJumpToFilePosition(task, file, 0);
        if (FAILED(hr)) {
            ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            LogMsgBox(SOURCE_POS, nullptr, 0x10, "", kTextScriptMissingOrInvalid, file);
            return hr;
        }
        // ScenarioLoadAndLocate has recorded the name in the object from GetLocalSceneParam; here
        // it goes into the lsp the caller passed, together with the digest of the script just
        // loaded.
        hr = lsp->SetScenarioName(file);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        lsp->SetScenarioDigest(work->GetDigest());
    }
    CParamAccess3* access = work->GetParamAccess();
    if (!access->SeekName(1, label)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        // A jump without a file names the running script in the message.
        LogMsgBox(SOURCE_POS, nullptr, 0x10, "", kTextLabelMissing,
                  file != nullptr ? file : work->GetScriptName(), label);
        return E_FAIL;
    }
    lsp->SetScenarioPos(access->GetPosition());
    return S_OK;
}

// The frame must be filled before the jump, since ScenarioJump may load another script, and work
// would then no longer give the calling script's name and line word.
HRESULT ScenarioCall(CTaskInfo* task, CLocalSceneParam* lsp, const char* file, const char* label,
                     const char* returnLabel) {
    if (task == nullptr || lsp == nullptr || label == nullptr || returnLabel == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CTWork_Scenario* work = nullptr;
    HRESULT hr = FetchCallStackWork(task, &work);
    if (FAILED(hr)) return hr;
    ScenarioCallFrame frame;
    // Clears the unused tails of both names and any padding, so that no leftover stack bytes go
    // into the pushed frame.
    std::memset(&frame, 0, sizeof(frame));
    // Each name field holds 128 bytes and the terminator. A longer name makes StringCchCopyA fail,
    // and the call ends before a frame is pushed.
    hr = StringCchCopyA(frame.scriptName, sizeof(frame.scriptName), work->GetScriptName());
    if (SUCCEEDED(hr))
        hr = StringCchCopyA(frame.returnLabel, sizeof(frame.returnLabel), returnLabel);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    frame.lineWord = work->GetLineWord();
    // ScenarioReturn pops the parameter stack only for a frame with this set, so a call made here
    // must leave it 0.
    frame.argumentsPushed = 0;
    hr = lsp->PushCallFrame(&frame);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return ScenarioJump(task, lsp, file, label);
}

HRESULT ScenarioReturn(CTaskInfo* task) {
    CTWork_Scenario* work = nullptr;
    HRESULT hr = FetchCallStackWork(task, &work);
    if (FAILED(hr)) return hr;
    CLocalSceneParam* lsp = GetLocalSceneParam();
    // Tested before the pop, so that an empty stack gets its own message and E_NO_MORE_ITEMS.
    if (lsp->GetCallStackDepth() == 0) {
        LogMsgBox(SOURCE_POS, nullptr, 0x10, "", kTextCallStackEmpty);
        return E_NO_MORE_ITEMS;
    }
    ScenarioCallFrame frame;
    hr = lsp->PopCallFrame(&frame);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    if (frame.argumentsPushed) work->GetParamAccess()->PopParamStack();
    // Ends both names whatever the popped frame holds, so that the jump reads at most 128
    // characters of either.
    frame.scriptName[sizeof(frame.scriptName) - 1] = '\0';
    frame.returnLabel[sizeof(frame.returnLabel) - 1] = '\0';
    hr = ScenarioJumpToFileLabel(task, frame.scriptName, frame.returnLabel, true);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        LogMsgBox(SOURCE_POS, nullptr, 0x10, "", kTextScriptOpenFailed);
        return hr;
    }
    // ScenarioLoadAndLocate records name, position and line word but not the digest, so it is
    // added here.
    lsp->SetScenarioDigest(work->GetDigest());
    DWORD n = 0;
    // The return label leads to the call command itself, which must not run again. Its argument
    // count goes to NextCommand so that the script continues behind it.
    hr = GetCommandArgCount(work->GetParamAccess(), &n);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = work->NextCommand(nullptr, n);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// work must be the work object of task: the jump looks it up through task, while the fetches here
// use work directly. returnLabel matters only when kind is not 1.
HRESULT ScenarioTakeBranch(CTaskInfo* task, CTWork_Scenario* work, WORD kind, const char* file,
                           const char* label, const char* returnLabel, bool taken) {
    HRESULT hr;
    if (!taken) {
        hr = work->NextCommand(nullptr, 0);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return S_OK;
    }
    CLocalSceneParam* lsp = GetLocalSceneParam();
    hr = kind == 1 ? ScenarioJump(task, lsp, file, label)
                   : ScenarioCall(task, lsp, file, label, returnLabel);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // The jump leaves the cursor at the label without fetching there, so this step must follow it.
    hr = work->FetchAfterJump();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// Gives an empty string instead of null when there is no work, so the result can go straight into
// a message.
const char* GetScenarioName(CTWork_Scenario* work) {
    return work != nullptr ? work->GetScriptName() : "";
}

HRESULT GetCommandArgCount(CParamAccess3* access, DWORD* out) {
    if (access == nullptr || out == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    *out = access->GetEntryWord(1);
    return S_OK;
}
