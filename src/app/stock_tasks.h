// The wait screen: a ready-made loading animation that fades in, holds for at least a second and
// fades out (the frozen background, the other ready-made task, is in dialogs/interrupt_bg.h).
//
// Nothing in the programs starts it yet: only its own tests reach it.
#pragma once

#include <memory>

#include "core/task_info.h"
#include "core/task_work.h"
#include "platform/kernel/win_types.h"

class CVTexture;
class CSTexture;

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
