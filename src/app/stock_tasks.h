// Two ready-made tasks: the frozen background (one texture, usually a copy of the screen, drawn
// over the whole screen under a dialog) and the wait screen (a loading animation that fades in,
// holds for at least a second and fades out).
//
// Nothing in the programs starts them yet: only their own tests reach them.
#pragma once

#include <memory>

#include "core/task_info.h"
#include "core/task_work.h"
#include "platform/kernel/win_types.h"

class CVTexture;
class CSTexture;

class CTWork_InterruptBg : public ITaskWork {
public:
    const char* GetName() override { return "CTWork_InterruptBg"; }
    LONG x = 0;
    LONG y = 0;
    DWORD width = 0;
    DWORD height = 0;
    CVTexture* texture = nullptr;  // not owned
};

// Creates the frozen background in slot under parent.
HRESULT CreateInterruptBgTask(CTaskInfo** slot, CTaskInfo* parent, CVTexture* texture);
TaskResult* InterruptBgDraw(TaskResult* out, CTaskInfo* task);

class CTaskWork_WaitScreen : public ITaskWork {
public:
    CTaskWork_WaitScreen();
    ~CTaskWork_WaitScreen() override;
    const char* GetName() override { return "CTaskWork_WaitScreen"; }

    HRESULT Update(DWORD ms);

    CTaskInfo* task = nullptr;
    std::unique_ptr<CSTexture> source;
    CVTexture* atlas = nullptr;  // owned: released through the graphics object
    BYTE running = 0;
    BYTE finish = 0;
    DWORD holdMs = 0;
    float bandX = 0, phase = 0, streakX = 0;
    float particles[3][2] = {};
    float alpha = 0;
    DWORD state = 0;

private:
    HRESULT StateIdle(DWORD ms);
    HRESULT StateStart(DWORD ms);
    HRESULT StateFadeIn(DWORD ms);
    HRESULT StateHold(DWORD ms);
    HRESULT StateLeaveHold(DWORD ms);
    HRESULT StateFadeOut(DWORD ms);
    static const StepTableEntry<CTaskWork_WaitScreen, HRESULT(DWORD)> kSteps[6];
};

TaskResult* WaitScreenMove(TaskResult* out, CTaskInfo* task);
TaskResult* WaitScreenDraw(TaskResult* out, CTaskInfo* task);
