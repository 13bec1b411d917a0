/*
 * Runs the title screen from loading its pictures to reporting the player's choice. TitleStart
 * begins the music and the load, TitleWaitLoad collects the pictures, and TitleShow creates the
 * menu as a child and starts the fade in, after which the screen idles. A call to one of the
 * TitleRequest functions wakes it: the screen fades out, then either sends the choice to its
 * parent or stops for a quit. choiceArgument carries the slot or the part code across that fade.
 * Drawing runs as a separate step and reads the background and fade strength that the other steps
 * leave in the work.
 */
#include "frontend/title_screen.h"

#include "adventure/game_globals.h"
#include "core/frame_timer.h"
#include "core/input.h"
#include "core/report.h"
#include "core/task_controller.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "effects/fade.h"
#include "frontend/title_menu.h"
#include "frontend/title_part.h"
#include "graphics/draw_scope.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "sound/sound_command.h"

namespace {

const char* const kTitleArchive = "gd.arc";
const char* const kTitleImages = "Title.4ag";
constexpr DWORD kTitleMovePriority = 100;
constexpr DWORD kTitleFadeInMs = 1000;
// Set 20 ms past the screen's own fade of 1000 ms, so the menu comes up over a background that is
// already clear.
constexpr DWORD kMenuAppearDelayMs = 1020;
constexpr DWORD kMenuFadeInMs = 800;
constexpr DWORD kFadeOutMs = 400;
constexpr DWORD kFadeOutShortMs = 50;
constexpr DWORD kFadeMovePriority = 11;
constexpr DWORD kFadeDrawPriority = 0xF7000000;
// Left click or decide cuts the fade in.
constexpr DWORD kCutFadeInput = 0x81;

CTaskWorkAlloc<TWork_CTitle7730> g_titleAlloc;

// Writes hr in both cases, so a caller that gets null can pass the reason on to FailTaskStep.
TWork_CTitle7730* TitleWork(CTaskInfo* task, HRESULT* hr) {
    TWork_CTitle7730* work = nullptr;
    *hr = CastTaskWork(task, &work);
    return *hr < 0 ? nullptr : work;
}

// The step changes only once the fade task exists; on failure the screen keeps the step it had.
// TitleWaitFade then holds until the fade is over, and next follows it.
HRESULT TitleStartFadeOut(CTaskInfo* task, TWork_CTitle7730* work, TaskStepFn next) {
    // With interface animation off the fade is shortened to 50 ms and not skipped, so both
    // settings take the same path through the steps.
    const DWORD ms = GetGameSystemInf()->IsInterfaceAnimation() ? kFadeOutMs : kFadeOutShortMs;
    const HRESULT hr = CreateFadeTask(&work->fadeTask, task, ms, 0x000000, false, 0,
                                      kFadeMovePriority, kFadeDrawPriority);
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    task->SetStep(&TitleWaitFade, next);
    return S_OK;
}

// The request functions only set a step that leads here, so the fade is created in the screen's
// own turn and not inside the caller's.
TaskResult* TitleFadeOutWith(TaskResult* out, CTaskInfo* task, TaskStepFn next) {
    HRESULT hr;
    TWork_CTitle7730* work = TitleWork(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    hr = TitleStartFadeOut(task, work, next);
    if (hr < 0) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TitleFadeOutForStart(TaskResult* out, CTaskInfo* task) {
    return TitleFadeOutWith(out, task, &TitleReportStart);
}
TaskResult* TitleFadeOutForPart(TaskResult* out, CTaskInfo* task) {
    return TitleFadeOutWith(out, task, &TitleReportPart);
}
TaskResult* TitleFadeOutForQuit(TaskResult* out, CTaskInfo* task) {
    return TitleFadeOutWith(out, task, &TitleQuitStep);
}

// Hides and stops the screen, then tells the part.
void TitleReport(CTaskInfo* task, DWORD code, DWORD argument) {
    HideTask(task);
    task->Stop();
    // The record lives on this stack frame, so the parent has to read it during the send and must
    // not keep the pointer. TitlePartMessageProc copies what it needs.
    TaskRequestRecord record{task, code, argument};
    task->SendMessageToParent(TASKMSG_REQUEST, reinterpret_cast<TaskMsgParam>(&record));
    // Without the idle step the report step would stay installed and could send the same choice
    // again.
    task->SetStep(&IdleStep, nullptr);
}

}  // namespace

HRESULT CreateTitleScreenTask(CTaskInfo** slot, CTaskInfo* parent) {
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    if (task == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    if (AttachTaskWork(task, &DeleteWorkAndEndStep, &g_titleAlloc, "TWork_CTitle7730") == nullptr) {
        // The task is not linked to the parent yet, so it has to be released here.
        ReleaseTask(task, __FILE__, __LINE__);
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    task->SetPriority(kTitleMovePriority);
    task->SetStep(&TitleStart, nullptr);
    task->SetDrawPriority(TITLE_SCREEN_DRAW_PRIORITY);
    task->SetDrawStep(&TitleDraw, nullptr);
    // Linking comes last, when the work, both steps and both priorities are in place.
    LinkTask(parent, task, 1);
    return S_OK;
}

// Slot 0 asks for a new game and any other value for a continue from that slot; TitleReportStart
// tells them apart after the fade.
void TitleRequestStart(CTaskInfo* task, DWORD slot) {
    HRESULT hr;
    TWork_CTitle7730* work = TitleWork(task, &hr);
    if (work == nullptr) return;
    work->choiceArgument = slot;
    task->SetStep(&TitleFadeOutForStart, nullptr);
}

// The code goes out unchanged as the kind of the request record, so it must be a TITLE_CHOICE_
// value; the part ignores kinds from TITLE_CHOICE_COUNT up.
void TitleRequestPart(CTaskInfo* task, DWORD code) {
    HRESULT hr;
    TWork_CTitle7730* work = TitleWork(task, &hr);
    if (work == nullptr) return;
    work->choiceArgument = code;
    task->SetStep(&TitleFadeOutForPart, nullptr);
}

void TitleRequestQuit(CTaskInfo* task) {
    HRESULT hr;
    if (TitleWork(task, &hr) == nullptr) return;
    task->SetStep(&TitleFadeOutForQuit, nullptr);
}

TaskResult* TitleStart(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CTitle7730* work = TitleWork(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    if (const SApplicationConfig* config = GetApplicationConfig(); config != nullptr) {
        hr = SoundCommandBgm(1, static_cast<LONG>(config->titleBgm), true, 0, 255);
        // Missing music is only a warning, and the title goes on in silence.
        if (hr < 0) ReportHResult(hr, SOURCE_POS, REPORT_WARNING, kTextWarning);
    }
    work->imageLoader.Reset();
    hr = work->imageLoader.SetArchive(kTitleArchive);
    // Takes pictures 0 to 2 of the one file; the test of hr ends the loop at the first failure,
    // which is then handled below.
    for (INT i = 0; i < 3 && hr >= 0; ++i) hr = work->imageLoader.AddFile(kTitleImages, i, 1);
    if (hr >= 0) hr = work->imageLoader.StartLoad();
    if (hr < 0) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(&TitleWaitLoad, &TitleShow);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TitleWaitLoad(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CTitle7730* work = TitleWork(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    // Polled once per run of the step; the entries are looked up only when the whole load is
    // finished.
    if (!work->imageLoader.CheckLoaded()) return SetTaskResult(out, TASK_DONE);
    work->popupImage = work->imageLoader.Find(kTitleImages, 0);
    work->backgroundImage = work->imageLoader.Find(kTitleImages, 1);
    work->menuImage = work->imageLoader.Find(kTitleImages, 2);
    for (STextureLoadEntry* e : {work->popupImage, work->backgroundImage, work->menuImage}) {
        // A picture that did not load would leave a black screen without a way on.
        if (e == nullptr || e->video == nullptr) {
            Report(SOURCE_POS, REPORT_ERROR, "error : %s", kTitleImages);
            return FailTaskStep(out, SOURCE_POS, E_FAIL);
        }
    }
    // Clearing the current step lets TitleShow, named as the follower in TitleStart, take over.
    task->SetStep(nullptr, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TitleShow(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CTitle7730* work = TitleWork(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    hr = CreateTopMenuTask(task, work->menuImage, work->popupImage, kMenuAppearDelayMs,
                           kMenuFadeInMs);
    if (hr < 0) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    work->fadeDuration = kTitleFadeInMs;
    // The clock starts here and not in TitleStart, so a slow load does not eat into the fade.
    work->fadeStart = g_FrameTimer.GetTotalTime();
    ShowTask(task);
    task->SetStep(&TitleFadeIn, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// The black cover thins out linearly with time. At 250 of 1000 ms, 250 * 255 / 1000 gives 63 and
// the alpha is 192; at 1000 ms it is 0.
TaskResult* TitleFadeIn(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CTitle7730* work = TitleWork(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    DWORD elapsed = g_FrameTimer.GetTotalTime() - work->fadeStart;
    if (elapsed >= work->fadeDuration) {
        // Without this limit a late frame would wrap the unsigned alpha: at 1100 ms the product
        // gives 280, which is more than 255.
        elapsed = work->fadeDuration;
        task->SetStep(&IdleStep, nullptr);
    }
    work->fadeAlpha = 255 - elapsed * 255 / work->fadeDuration;
    // Comes after the normal calculation so that its alpha of 0 wins. The menu runs its own delay
    // and fade, so it has to be told to show at once as well. With animation off this happens on
    // the first pass.
    if (!GetGameSystemInf()->IsInterfaceAnimation() || g_Input.IsPush(kCutFadeInput) != 0) {
        task->SendMessageToChildren(TITLE_MSG_SHOW_NOW, 0);
        task->SetStep(&IdleStep, nullptr);
        work->fadeAlpha = 0;
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TitleWaitFade(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CTitle7730* work = TitleWork(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    if (!IsFadeRunning(work->fadeTask)) task->SetStep(nullptr, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TitleReportStart(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CTitle7730* work = TitleWork(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    // Slot 3 goes out as a continue with value 3, which the part stores in AdvStartSlot; slot 0
    // goes out as a new game.
    if (work->choiceArgument != 0)
        TitleReport(task, TITLE_CHOICE_CONTINUE, work->choiceArgument);
    else
        TitleReport(task, TITLE_CHOICE_NEW_GAME, 0);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TitleReportPart(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CTitle7730* work = TitleWork(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    TitleReport(task, work->choiceArgument, 0);
    return SetTaskResult(out, TASK_DONE);
}

// Quitting has no choice code, so the part gets no request and the wish to stop travels in the
// step result alone.
TaskResult* TitleQuitStep(TaskResult* out, CTaskInfo*) {
    return SetTaskResult(out, TASK_STOP);
}

TaskResult* TitleDraw(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CTitle7730* work = TitleWork(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    // The draw step is installed when the task is created, before TitleWaitLoad has stored a
    // background.
    if (work->backgroundImage == nullptr || work->backgroundImage->video == nullptr)
        return SetTaskResult(out, TASK_DONE);
    CDrawScope scope(&g_Graphics);
    hr = scope.Begin2D();
    if (hr < 0) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        // A failed begin costs one frame; returning TASK_DONE keeps the screen running.
        return SetTaskResult(out, TASK_DONE);
    }
    const RECT screen{0, 0, 1024, 576};
    DrawSprite(&g_Graphics, nullptr, 0, 0, work->backgroundImage->video, &screen, 0.0f, 0.0f, 1.0f,
               1.0f, 0.0f, 0x00FFFFFF, 255, BLEND_NORMAL);
    // Drawn after the background so that it covers it: alpha 255 is full black, and at 0 the fill
    // is left out.
    if (work->fadeAlpha != 0)
        DrawFillRect(&g_Graphics, &screen, 0, 0, 1.0f, 1.0f, 0.0f, 0x000000,
                     static_cast<WORD>(work->fadeAlpha), BLEND_NORMAL);
    return SetTaskResult(out, TASK_DONE);
}
