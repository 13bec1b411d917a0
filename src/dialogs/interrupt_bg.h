// The frozen background: one texture, usually a copy of the screen taken just before a dialog or
// screen opens, drawn over the whole screen under it, so that the interrupted scene stays
// visible, frozen. The message and query dialogs, the save/load screen, the back log and the
// configuration screen stand on it.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "platform/kernel/win_types.h"

class CSTexture;
class CVTexture;

class CTWork_InterruptBg : public ITaskWork {
public:
    const char* GetName() override { return "CTWork_InterruptBg"; }
    LONG x = 0;
    LONG y = 0;
    DWORD width = 0;
    DWORD height = 0;
    CVTexture* texture = nullptr;  // not owned: the creator frees it after the task ends
};

// The frozen background's move and draw priorities: under everything its dialog draws.
constexpr DWORD INTERRUPT_BG_MOVE_PRIORITY = 0x0200000A;
constexpr DWORD INTERRUPT_BG_DRAW_PRIORITY = 0x02000000;

// Creates the frozen background in slot under parent, shown and linked; E_INVALIDARG for a null
// texture or one that was never created, E_FAIL when the task or its work cannot be made.
HRESULT CreateInterruptBgTask(CTaskInfo** slot, CTaskInfo* parent, CVTexture* texture);
// Its draw step: the texture at (x, y); a failed draw ends the program with its fatal message.
TaskResult* InterruptBgDraw(TaskResult* out, CTaskInfo* task);

// Asks for the picture a frozen background shows: the next drawn frame, copied into capture (a
// system-memory texture, square, the smallest power of two not below the screen's larger side)
// and through it into *background, a new video texture paired with it, so that a device reset
// puts the picture back. The owner cancels a request still pending (CancelScreenCapture) and
// releases *background before capture. On a failure nothing is left made (*background null,
// capture released) and the error is returned for the caller to report.
HRESULT RequestInterruptBgCapture(CVTexture** background, CSTexture* capture);
