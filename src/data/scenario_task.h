// The scenario interpreter: one compiled script at a time runs inside a task of its own, whose
// work is CTWork_Scenario. Each frame the task's move step calls the handler of the current
// command; a handler that finishes moves the cursor to the next command, installs its handler and
// asks to continue at once, so one frame runs every command up to the first that waits.
//
// Handlers come from a command table given at creation (410 slots in the game); a slot that is
// null or a number beyond the table is refused by InvalidCommandHandler, which ends the program.
// Scripts are members "<name>.cd3" of "CDFiles.arc" (or loose files of the "CDFiles" folder); the
// work keeps the last one loaded in its cache with the MD5 digest of its bytes.
#pragma once

#include <list>
#include <memory>

#include "core/debug_hierarchy.h"
#include "core/task_info.h"
#include "core/task_work.h"
#include "data/cd3_reader.h"
#include "data/param_ctrl.h"
#include "platform/kernel/win_types.h"

class CTaskInfo;
class CTWork_Scenario;
class CScenarioVariable;
class CLocalSceneParam;

using ScriptCommandHandler = HRESULT (*)(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
// The owner's event callback; context is the work the owner gave at creation (may be null).
using ScenarioCallback = DWORD (*)(ITaskWork* context);

constexpr DWORD SCRIPT_COMMAND_COUNT = 410;
constexpr DWORD SNRO_TAG = 0x4F726E53;  // "SnrO"

// Base of the state of a command that lasts several frames; owned by the scenario work.
class IScriptCommandWork_Core : public CDebugHierarchy {
public:
    ~IScriptCommandWork_Core() override = default;
    virtual const char* GetName() = 0;
};

class IScriptCommandWork : public IScriptCommandWork_Core {
public:
    IScriptCommandWork() = default;
    ~IScriptCommandWork() override = default;
    const char* GetName() override { return "IScriptCommandWork"; }
};

struct ScenarioCacheEntry {
    CCdReader3Factor reader;
    CCdReader3Factor secondReader;
    char name[129] = {};
    BYTE digest[16] = {};
};

// The script cache: remembers the last script loaded.
class CScenarioFile {
public:
    CScenarioFile() = default;
    virtual ~CScenarioFile() = default;

    HRESULT Acquire(const char* name, ScenarioCacheEntry** entry, ScenarioCacheEntry** second,
                    BYTE* digest16);
    HRESULT LoadEntry(const char* name, ScenarioCacheEntry* entry);
    DWORD GetEntryCount() const { return static_cast<DWORD>(entries_.size()); }
    // How many times a script was read from its file (tests see the cache at work).
    DWORD GetLoadCount() const { return loads_; }

private:
    std::list<std::unique_ptr<ScenarioCacheEntry>> entries_;
    DWORD loads_ = 0;
};

class CTWork_Scenario : public ITaskWork {
public:
    CTWork_Scenario();
    ~CTWork_Scenario() override;
    const char* GetName() override { return "CTWork_Scenario"; }

    CParamAccess3* GetParamAccess() { return &params_; }

    HRESULT BindVariables(CScenarioVariable* firstTable, CScenarioVariable* secondTable,
                          DWORD boundary);
    void SetCommandTable(const ScriptCommandHandler* table, DWORD count);
    void SetFallback(ScriptCommandHandler fallback, ScenarioCallback callback, ITaskWork* context);
    // The owner's work given as the callback's argument (the adventure, in the game).
    ITaskWork* GetCallbackContext() const { return callbackContext_; }

    // Reads the command number at the cursor and installs its handler.
    HRESULT FetchCommand();
    // The handler of a command number (InvalidCommandHandler, with the log lines, when none).
    ScriptCommandHandler LookupHandler(DWORD id);
    // Finishes the current command: argCount != 0 first returns to the stored position and skips
    // the command and its argCount arguments; otherwise one step.
    HRESULT NextCommand(bool* wrapped, DWORD argCount);
    // The steps after a jump: fetch, clear the command's work and value, record the position.
    HRESULT FetchAfterJump();

    void SetCommandStep(ScriptCommandHandler step, ScriptCommandHandler returnStep) {
        current_ = step;
        return_ = returnStep;
    }
    ScriptCommandHandler GetCommandStep() const { return current_; }
    HRESULT ResumeReturnStep();
    void SetCommandWork(IScriptCommandWork* work);
    IScriptCommandWork* GetCommandWork() const { return commandWork_; }
    DWORD SetCommandValue(DWORD value) {
        DWORD old = commandValue_;
        commandValue_ = value;
        return old;
    }
    DWORD GetCommandValue() const { return commandValue_; }
    HRESULT KeepParams(SParamStack** out, DWORD count);
    SParamStack* GetKeptParams() const { return kept_; }
    DWORD GetLineWord() const { return lineWord_; }
    // How many cells of the bound variable table that holds cell follow it, cell included; 1 for
    // a cell outside both tables (an argument's own cell).
    DWORD CellsFrom(const DWORD* cell) const;

    HRESULT LoadScript(const char* name);
    const char* GetScriptName() const { return scriptName_; }
    const BYTE* GetDigest() const { return digest_; }
    CScenarioFile* GetCache() { return &cache_; }

    // One call of the current handler.
    HRESULT CallHandler(CTaskInfo* task, BYTE* continueNow) {
        return current_(task, this, continueNow);
    }

private:
    CParamAccess3 params_;
    char scriptName_[129] = {};
    DWORD lineWord_ = 0;
    BYTE digest_[16] = {};
    CScenarioFile cache_;
    const ScriptCommandHandler* table_ = nullptr;
    DWORD tableCount_ = 0;
    ScriptCommandHandler current_;
    ScriptCommandHandler return_ = nullptr;
    SParamStack* kept_ = nullptr;
    IScriptCommandWork* commandWork_ = nullptr;
    DWORD commandValue_ = 0;
    const DWORD* firstCells_ = nullptr;
    DWORD firstCount_ = 0;
    const DWORD* secondCells_ = nullptr;
    DWORD secondCount_ = 0;
    ScriptCommandHandler fallback_ = nullptr;
    CLocalSceneParam* lsp_;  // the restore point that records the position
    ScenarioCallback callback_ = nullptr;
    ITaskWork* callbackContext_ = nullptr;
};

HRESULT CreateScenarioTask(CTaskInfo** outTask, CTaskInfo* parent, DWORD movePriority,
                           CScenarioVariable* firstTable, CScenarioVariable* secondTable,
                           DWORD boundary, const ScriptCommandHandler* table, DWORD count,
                           ScriptCommandHandler fallback, ScenarioCallback callback,
                           ITaskWork* callbackContext);
// The task's move step.
TaskResult* ScenarioMoveStep(TaskResult* out, CTaskInfo* task);

HRESULT ScenarioNextCommand(CTaskInfo* task, bool* wrapped, DWORD argCount);
HRESULT ScenarioFetchAfterJump(CTaskInfo* task);
HRESULT ScenarioSeekSavedPosition(CTaskInfo* task);
HRESULT SetScenarioCommandStep(CTaskInfo* task, ScriptCommandHandler step,
                               ScriptCommandHandler returnStep);
HRESULT ResumeReturnStepHandler(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT InvalidCommandHandler(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT NotImplementedCommand(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow,
                              const char* caption);

const BYTE* GetScenarioDigest(CTaskInfo* task);
bool ScenarioDigestDiffers(CTaskInfo* task, const BYTE* digest16);

// The 'SnrO' chunk: the tag, then the parameter-frame block of the parameter access.
HRESULT WriteScenarioSaveChunk(CTaskInfo* task, HANDLE file);
HRESULT ReadScenarioSaveChunk(CTaskInfo* task, HANDLE file);
