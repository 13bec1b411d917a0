// The logo part: the first game part the player sees. The part task carries CTWork_LogoPart while
// a child task (work CTWrok_Logo) fades the logo picture in, holds it and fades it out; then the
// part task goes on to the title part. Input from the second frame on cuts the logo short.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "graphics/texture.h"
#include "platform/kernel/win_types.h"

class CTWork_LogoPart : public ITaskWork {
public:
    CTWork_LogoPart() = default;
    ~CTWork_LogoPart() override;
    const char* GetName() override { return "CTWork_LogoPart"; }

    CTaskInfo* logoTask = nullptr;
    TaskStepFn nextEntry = nullptr;
};

constexpr DWORD LOGO_IMAGE_COUNT = 1;
constexpr DWORD LOGO_PHASE_COUNT = 10;

// The logo picture's task work (the class name keeps its historical spelling; the work calls
// itself "CTWork_Logo").
class CTWrok_Logo : public ITaskWork {
public:
    CTWrok_Logo() = default;
    ~CTWrok_Logo() override;
    const char* GetName() override { return "CTWork_Logo"; }

    HRESULT Init(CTaskInfo* owner);
    HRESULT RunPhase(DWORD frameMs);
    HRESULT DrawImage();
    // n < 10; else "error" and E_INVALIDARG without a change.
    HRESULT SetPhase(DWORD n);
    void ReleaseTextures();

    static TaskResult* Move(TaskResult* out, CTaskInfo* task);
    static TaskResult* Draw(TaskResult* out, CTaskInfo* task);

    DWORD GetPhase() const { return phase; }
    DWORD GetAlpha() const { return alpha; }
    DWORD GetTimer() const { return timerMs; }

private:
    HRESULT LogoPhaseIdle(DWORD frameMs);
    HRESULT LogoPhaseHide(DWORD frameMs);
    HRESULT LogoPhaseShow(DWORD frameMs);
    HRESULT LogoPhaseFadeIn(DWORD frameMs);
    HRESULT LogoPhaseFadeInEnd(DWORD frameMs);
    HRESULT LogoPhaseHold(DWORD frameMs);
    HRESULT LogoPhaseHoldEnd(DWORD frameMs);
    HRESULT LogoPhaseFadeOut(DWORD frameMs);
    HRESULT LogoPhaseGapStart(DWORD frameMs);
    HRESULT LogoPhaseGap(DWORD frameMs);

    using PhaseFn = HRESULT (*)(CTWrok_Logo* work, DWORD frameMs);
    static const PhaseFn kPhases[LOGO_PHASE_COUNT];

    CTaskInfo* task = nullptr;
    DWORD imageIndex = 0;
    CSTexture systemTextures[LOGO_IMAGE_COUNT];
    CVTexture* videoTextures[LOGO_IMAGE_COUNT] = {};
    DWORD timerMs = 0;
    DWORD alpha = 0;
    BYTE skipArmed = 0;
    DWORD phase = 0;
};

// The part task's steps: the entry (installed by the start and by the title), the wait while the
// logo runs, and the hand-over to the title.
TaskResult* LogoPartEntry(TaskResult* out, CTaskInfo* task);
TaskResult* LogoPartWait(TaskResult* out, CTaskInfo* task);
TaskResult* LogoPartLeave(TaskResult* out, CTaskInfo* task);

HRESULT CreateLogoTask(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority, DWORD drawPriority);
