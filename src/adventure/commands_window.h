// The message window's script commands: open, close, show and hide the window, wait for or finish
// its motions, switch the tray for the next texts, choose the output window, its page mode, skin
// and position. Only window 0 exists; the commands that take a window number warn and use 0.
#pragma once

#include "data/scenario_task.h"

namespace AdvPart {

// The wait of command 64: which window (always 0) and whether a skip may finish the motion.
class CSelaWork_TextWndAnimWait final : public IScriptCommandWork {
public:
    const char* GetName() override { return "CSelaWork_TextWndAnimWait"; }
    DWORD window = 0;
    bool skippable = false;
};

HRESULT TextWindowOpen(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT TextWindowClose(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
// As TextWindowClose while the setting asks scripts to close the window; else nothing.
HRESULT TextWindowCloseIf(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT TextWindowShow(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT TextWindowAnimWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT TextWindowAnimFinish(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT SystemTrayVisible(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT TextOutput(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT TextMode(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
// 74, 75 and 76: their values are read and ignored.
HRESULT TextReservedA(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT TextReservedB(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT TextReservedC(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT TextWindowSkin(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT TextWindowPos(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

}  // namespace AdvPart
