// A picture from an archive shown in a fixed screen rectangle: it fades in, then the part of the
// picture that is shown moves and resizes from one rectangle to another over a set time, so that
// the picture zooms or pans inside its frame. The owner fills the parameters, creates the task
// with CreateQuizScaleObjectTask and ends it when done.
//
// Nothing in the programs starts it yet: the quiz proper that would show it is not played, so only
// its own tests reach it.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "graphics/kit_texture_loader.h"
#include "text/linear_value.h"

struct CQuizScaleObjectParam {
    char archive[260] = {};
    char file[260] = {};
    DWORD rectDuration = 0;  // ms of the rectangle animation
    DWORD fadeDuration = 0;  // ms of the fade
    RECT rectFrom{};         // texels of the picture
    RECT rectTo{};
    INT dest[4] = {};  // x, y, width, height on the screen
};

class CQuizScaleObjectWork : public ITaskWork {
public:
    enum class State { kWaitGo, kAnimate, kEnded };

    ~CQuizScaleObjectWork() override;
    const char* GetName() override { return "CQuizScaleObjectWork"; }

    // One frame of the rectangle animation: waits for `go`, then moves the edges (not skippable).
    HRESULT UpdateState(DWORD elapsedMs);

    CLinearValue fade;
    INT go = 1;  // while 0 the rectangle waits
    State state = State::kWaitGo;
    INT finished = 0;  // 1 once the fade-out has ended
    DWORD color = 0x00FFFFFFu;
    float originX = 0.0f, originY = 0.0f;
    CVarcMulTextureLoader loader;
    CQuizScaleObjectParam param;
    CLinearValue rect[4];  // left, top, right, bottom
    RECT srcRect{};
    bool missingReported = false;
};

// Creates the task around a work the caller has filled (the task owns it from then on, also on
// failure). E_FAIL when the task cannot be made.
HRESULT CreateQuizScaleObjectTask(CTaskInfo** slot, CTaskInfo* parent, CQuizScaleObjectWork* work,
                                  DWORD movePriority, DWORD drawPriority);

// Fades the picture out (255 to 0 over the fade time; the skip key ends it at once), then the task
// idles with `finished` set; the rectangle animation stops. E_INVALIDARG for another task.
HRESULT StartQuizScaleObjectFadeOut(CTaskInfo* task);
