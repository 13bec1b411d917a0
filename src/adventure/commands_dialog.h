// The commands that stop the script for the player: the click wait without text, the full-screen
// movie, the message dialogs (plain and formatted) and the yes/no questions. Each command's work
// owns what it started; when the script moves on, the work ends a dialog or movie still running.
#pragma once

#include "data/scenario_task.h"
#include "platform/kernel/win_types.h"

namespace AdvPart {

constexpr DWORD SCRIPT_DIALOG_DRAW_PRIORITY = 0xF700C738;
constexpr DWORD SCRIPT_DIALOG_MOVE_PRIORITY = 0;
constexpr DWORD SCRIPT_DIALOG_TYPE_LAST = 4;
constexpr INT SCRIPT_MOVIE_VOLUME_MAX = 256;
// Confirmation kinds: always asked, and the one the settings may switch off for 331.
constexpr DWORD CONFIRM_ALWAYS = 20;
constexpr DWORD CONFIRM_SCRIPT_QUESTION = 17;

class CSelaWork_Button final : public IScriptCommandWork {
public:
    const char* GetName() override { return ""; }
    bool holdPasses = false;  // holding the skip key passes the wait
};

class CSelaWork_Dialog final : public IScriptCommandWork {
public:
    ~CSelaWork_Dialog() override;
    const char* GetName() override { return "CSelaWork_Dialog"; }
    INT answer = 0;
    BYTE byMouse = 0;
    CTaskInfo* dialogTask = nullptr;
};

class CSelaWork_Movie final : public IScriptCommandWork {
public:
    ~CSelaWork_Movie() override;
    const char* GetName() override { return "CSelaWork_Movie"; }
    CTaskInfo* movieTask = nullptr;
};

HRESULT WaitClick(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT PlayMovie(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT QueryDialog(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT MessageDialog(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT MessageDialogFormat(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT QueryDialogConfirm(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

// The wait steps.
HRESULT WaitClickStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT MovieWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT MessageDialogWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT QueryDialogWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

}  // namespace AdvPart
