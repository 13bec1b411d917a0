/*
 * Runs the task that owns the extras screens and gives those screens their shared steps, image
 * loading and drawing. ExtraEntry creates the task, ExtraStartStep opens the first screen, and the
 * task then idles until ExtraRequestScreen asks for another. On a change it captures the picture,
 * lays it over everything as an overlay, starts the new screen, and fades the overlay once that
 * screen calls ExtraBeginScreen. A screen's work points back to the extras task, so a screen
 * steers it by setting its step. Leaving altogether fades out, then ends the screen's task and the
 * extras task.
 */
#include "frontend/extras/extra_common.h"

#include "adventure/game_globals.h"
#include "core/frame_timer.h"
#include "core/input.h"
#include "core/report.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "effects/fade.h"
#include "frontend/extras/extra_bgm.h"
#include "frontend/extras/extra_cg.h"
#include "frontend/extras/extra_replay_list.h"
#include "graphics/graphics.h"
#include "graphics/vertex2d.h"
#include "graphics/vfs.h"
#include "scene3d/capture_task.h"
#include "sound/sound_command.h"
#include "sound/system_se.h"
#include "ui/ui_control.h"

// Indexed by screen number, so index 0 stays null and 1 to 4 are the screens. ExtraStartStep and
// ExtraStartScreenStep both check that range before calling, and a further screen would need both
// widened.
ExtraScreenEntry ExtraScreenEntryTable[5] = {nullptr, &ExtraCGEntry, &ExtraMemoryEntry,
                                             &ExtraBGMEntry, &ExtraMovieEntry};

namespace {

CTaskWorkAlloc<TWork_CExtra> g_extraAlloc;

// Tab i's row in the common image and the three columns of its pictures.
constexpr LONG kTabRowStep = 49;
// The three columns lie 142 apart, and ExtraDrawTabBar picks one by the state of the tab.
constexpr LONG kTabNormalX = 1;
constexpr LONG kTabFocusedX = 143;
constexpr LONG kTabCurrentX = 285;

// The gallery's category buttons in its second sheet.
constexpr LONG kCategoryWidth = 205;
constexpr LONG kCategoryHeight = 91;
constexpr LONG kCategorySrcY = 371;
// Two more than the height: the buttons have a gap of 2 in the sheet but touch each other on the
// screen, where the step is kCategoryHeight.
constexpr LONG kCategorySrcStep = 93;
constexpr LONG kCategoryX = 40;
constexpr LONG kCategoryY = 60;

constexpr auto ExtraWork = &ExtraWorkOf<TWork_CExtra>;
constexpr auto CommonWork = &ExtraWorkOf<TWork_CExtraCommon>;

// Called from a screen's steps but acts on the extras task, replacing whatever step that task is
// in, normally the idle one.
void ExtraStartCrossFade(CTaskInfo* extraTask) {
    if (extraTask != nullptr) extraTask->SetStep(&ExtraCrossFadeBeginStep, nullptr);
}

}  // namespace

void ExtraDrawQuad(CVTexture* texture, LONG sx, LONG sy, LONG w, LONG h, LONG x, LONG y) {
    if (texture == nullptr) return;
    // The source is given as position and size, not as the edges of a RECT.
    const int src[4] = {sx, sy, w, h};
    DrawTextureQuad(texture, src, static_cast<float>(x), static_cast<float>(y), 0.0f, 0.0f, 0.0f,
                    1.0f, 1.0f, 0.0f);
}

HRESULT ExtraCreateScreenTask(CTaskInfo** slot, ITaskWorkAlloc* alloc, const char* workName,
                              CTaskInfo* extraTask, DWORD first, TaskStepFn start, TaskStepFn draw,
                              CTaskInfo** task) {
    *task = nullptr;
    CTaskInfo* created = CreateTask(SOURCE_POS, slot, "");
    if (created == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    ITaskWork* work = AttachTaskWork(created, &DeleteWorkAndEndStep, alloc, workName);
    // The cast gives null both when no work was attached and when the work is not derived from
    // TWork_CExtraCommon, so one test covers both. The slot is cleared after the release, or the
    // owner would keep a pointer to a released task.
    auto* common = dynamic_cast<TWork_CExtraCommon*>(work);
    if (common == nullptr) {
        ReleaseTask(created, __FILE__, __LINE__);
        if (slot != nullptr) *slot = nullptr;
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    common->extraTask = extraTask;
    // Decides how the screen appears: ExtraBeginScreen fades in from black for 1 and uses the
    // cross fade for 0.
    common->first = first;
    created->SetPriority(0);
    created->SetStep(start, nullptr);
    created->SetDrawPriority(EXTRA_SCREEN_DRAW_PRIORITY);
    created->SetDrawStep(draw, nullptr);
    // Linked last, once the work and both steps are set, so the task does not join the others half
    // prepared.
    LinkTask(nullptr, created, 1);
    *task = created;
    return S_OK;
}

TaskResult* ExtraSheetLoadStart(TaskResult* out, CTaskInfo* task, TWork_CExtraCommon* work,
                                const char* file, TaskStepFn wait, TaskStepFn next) {
    // ExtraCreateLoader has already queued the common image, so one load brings in all three. The
    // same file is added under index 0 and 1, which ExtraSheetLoadWait collects as the screen
    // image and the sheet.
    HRESULT hr = ExtraCreateLoader(&work->loader);
    if (SUCCEEDED(hr)) hr = work->loader->AddFile(file, 0, 1);
    if (SUCCEEDED(hr)) hr = work->loader->AddFile(file, 1, 1);
    if (SUCCEEDED(hr)) hr = work->loader->StartLoad();
    if (FAILED(hr)) return ExtraStepFail(out, SOURCE_POS, hr);
    task->SetStep(wait, next);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ExtraSheetLoadWait(TaskResult* out, CTaskInfo* task, TWork_CExtraCommon* work,
                               const char* file, STextureLoadEntry** sheet) {
    // Comes back every frame until the loader has finished, without holding up the task.
    if (!work->loader->CheckLoaded()) return SetTaskResult(out, TASK_DONE);
    // The codes 1 to 3 name the image that was missing. A failure skips the later lookups, so the
    // first code is the one reported.
    int code = ExtraGetImage(1, work->loader, EXTRA_COMMON_IMAGE, 0, &work->commonImage);
    if (code == 0) code = ExtraGetImage(2, work->loader, file, 0, &work->screenImage);
    if (code == 0) code = ExtraGetImage(3, work->loader, file, 1, sheet);
    if (code != 0) return ExtraImageFailed(out, SOURCE_POS, code);
    // Moves on to the step that ExtraSheetLoadStart passed as next.
    task->SetStep(nullptr, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ExtraBeginScreenStep(TaskResult* out, CTaskInfo* task, TaskStepFn next) {
    const HRESULT hr = ExtraBeginScreen(task, next);
    if (FAILED(hr)) return ExtraStepFail(out, SOURCE_POS, hr);
    return SetTaskResult(out, TASK_DONE);
}

// The position comes from the caller, so the report points at the step that failed and not at this
// helper.
TaskResult* ExtraStepFail(TaskResult* out, const SourcePos* at, HRESULT hr) {
    ReportHResult(hr, at, REPORT_ERROR, kTextError);
    return FailTaskStep(out, at, hr);
}

TaskResult* ExtraImageFailed(TaskResult* out, const SourcePos* at, int code) {
    ReportHResult(E_FAIL, at, REPORT_ERROR, kTextErrorParam, code, code);
    return FailTaskStep(out, at, E_FAIL);
}

DWORD ExtraFadeMs(DWORD full) {
    // With interface animation off a fade becomes short rather than zero. The fade steps divide by
    // this value, so EXTRA_SHORT_FADE_MS must not be 0.
    return GetGameSystemInf()->IsInterfaceAnimation() ? full : EXTRA_SHORT_FADE_MS;
}

// Tabs count from 1 and stand 140 apart: tab 1 is at 162 and tab 5 at 722.
LONG ExtraTabX(DWORD tab) {
    return 162 + 140 * static_cast<LONG>(tab - 1);
}

DWORD ExtraTabLeft(DWORD tab, DWORD own) {
    DWORD t = tab;
    // Steps left round the ring of five and passes over the screen's own tab. From 3 with own 2 it
    // gives 1, and from 1 it wraps to 5. Starting from 0 also gives 5, unless that is the own tab.
    do t = t <= 1 ? 5 : t - 1;
    while (t == own);
    return t;
}

DWORD ExtraTabRight(DWORD tab, DWORD own) {
    DWORD t = tab;
    // The same to the right: from 5 with own 1 it passes over 1 and gives 2.
    do t = t >= 5 ? 1 : t + 1;
    while (t == own);
    return t;
}

bool ExtraMouseIn(LONG x, LONG y, LONG w, LONG h) {
    return HitTestScreenRect(&g_ScreenMapping, g_Input.GetMouseX(), g_Input.GetMouseY(), x, y, w,
                             h);
}

LONG ExtraWheelDelta() {
    return g_UiControlHook.GetWheel().notches;
}

void ExtraPlaySe(LONG index) {
    RequestSystemSe(index);
}

bool ExtraDecidePushed() {
    return g_Input.IsPush(0x81) != 0;
}

bool ExtraPointerMode() {
    return g_MouseMode != 0;
}

// ---- works ----

TWork_CExtra::TWork_CExtra() {
    // The music starts as the title's track; without a configuration it is 0.
    const SApplicationConfig* config = GetApplicationConfig();
    music = config != nullptr ? config->titleBgm : 0;
}

TWork_CExtra::~TWork_CExtra() {
    // Either task may still hold the address of its slot in this work. Clearing it keeps them from
    // writing there after the work is gone.
    if (screenTask != nullptr) screenTask->ClearSlot();
    if (captureTask != nullptr) captureTask->ClearSlot();
    // The captured image is given back through g_Graphics and not deleted here.
    if (captureImage != nullptr) g_Graphics.ReleaseTexture(captureImage);
    captureImage = nullptr;
    captureTexture.Release();
}

TWork_CExtraCommon::~TWork_CExtraCommon() {
    // Covers a screen that ends with its loader still held; a null loader is accepted.
    ExtraDeleteLoader(&loader);
    // The fade is a child of the screen task and ends with it; it must not write into this work.
    if (fadeTask != nullptr) fadeTask->ClearSlot();
}

// ---- the extras task ----

HRESULT ExtraEntry(CTaskInfo** slot, CTaskInfo*, DWORD firstScreen) {
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    if (task == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (AttachTaskWork(task, &DeleteWorkAndEndStep, &g_extraAlloc, "TWork_CExtra") == nullptr) {
        ReleaseTask(task, __FILE__, __LINE__);
        if (slot != nullptr) *slot = nullptr;
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    HRESULT hr;
    TWork_CExtra* work = ExtraWork(task, &hr);
    if (work == nullptr) return hr;
    // Set before any screen is open, because ExtraStartStep reads from here which one to start.
    work->currentScreen = firstScreen;
    task->SetPriority(EXTRA_TASK_PRIORITY);
    task->SetStep(&ExtraStartStep, nullptr);
    task->SetDrawPriority(EXTRA_TASK_PRIORITY);
    // Until the first capture there is no image, and ExtraDraw returns without drawing.
    task->SetDrawStep(&ExtraDraw, nullptr);
    LinkTask(nullptr, task, 1);
    return S_OK;
}

TaskResult* ExtraStartStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtra* work = ExtraWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    // Made before the first screen, since every later change of screen goes through this task.
    hr = CreateCaptureTask(&work->captureTask, task);
    if (FAILED(hr)) return ExtraStepFail(out, SOURCE_POS, hr);
    const DWORD screen = work->currentScreen;
    if (screen < 1 || screen > 4 || ExtraScreenEntryTable[screen] == nullptr)
        return ExtraStepFail(out, SOURCE_POS, E_INVALIDARG);
    // The last argument marks the first screen, which has nothing to cross fade from and so fades
    // in instead.
    hr = ExtraScreenEntryTable[screen](&work->screenTask, task, 1);
    if (FAILED(hr)) return ExtraStepFail(out, SOURCE_POS, hr);
    task->SetStep(&IdleStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

bool ExtraRequestScreen(CTaskInfo* extraTask, DWORD screen) {
    HRESULT hr;
    TWork_CExtra* work = ExtraWork(extraTask, &hr);
    // Asking for the screen already open is refused, so the caller gets false and no step is
    // changed.
    if (work == nullptr || screen == work->currentScreen) return false;
    if (screen == EXTRA_SCREEN_BACK) {
        // Going back ends the capture task at once, as no further change will need it, and the
        // extras task ends itself in its next step.
        EndTask(work->captureTask);
        extraTask->SetStep(&ExtraEndStep, nullptr);
    } else {
        // The wish is kept apart from currentScreen, which changes only when the new screen has
        // really been started.
        work->nextScreen = screen;
        extraTask->SetStep(&ExtraCaptureStep, nullptr);
    }
    return true;
}

// The track is kept in the extras task's work, so the choice outlives the single screens.
DWORD ExtraGetMusic(CTaskInfo* extraTask) {
    HRESULT hr;
    TWork_CExtra* work = ExtraWork(extraTask, &hr);
    return work != nullptr ? work->music : 0;
}

void ExtraSetMusic(CTaskInfo* extraTask, DWORD bgm) {
    HRESULT hr;
    if (TWork_CExtra* work = ExtraWork(extraTask, &hr); work != nullptr) work->music = bgm;
}

TaskResult* ExtraCaptureStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtra* work = ExtraWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    // The capture takes two steps: it is requested here and collected by ExtraTakeCaptureStep when
    // this task runs again.
    RequestCapture(work->captureTask, task, &work->captureTexture);
    task->SetStep(&ExtraTakeCaptureStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ExtraTakeCaptureStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtra* work = ExtraWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    CollectCapture(work->captureTask, task, &work->captureImage);
    // The overlay must be opaque before the task is shown, so that the old picture covers the
    // start of the new screen.
    work->overlayAlpha = 255;
    ShowTask(task);
    task->SetStep(&ExtraStartScreenStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ExtraStartScreenStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtra* work = ExtraWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    const DWORD screen = work->nextScreen;
    if (screen < 1 || screen > 4 || ExtraScreenEntryTable[screen] == nullptr)
        return ExtraStepFail(out, SOURCE_POS, E_INVALIDARG);
    // The screen that left has ended by now; a slot still holding it lets go of it.
    if (work->screenTask != nullptr) work->screenTask->ClearSlot();
    hr = ExtraScreenEntryTable[screen](&work->screenTask, task, 0);
    if (FAILED(hr)) return ExtraStepFail(out, SOURCE_POS, hr);
    // Updated only after the entry succeeded. The task then idles under the full overlay until the
    // new screen calls ExtraBeginScreen, which starts the cross fade.
    work->currentScreen = screen;
    work->nextScreen = 0;
    task->SetStep(&IdleStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ExtraCrossFadeBeginStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtra* work = ExtraWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    // The clock starts when this step runs, so the time the screen spent loading is not counted as
    // part of the fade.
    work->fadeStart = g_FrameTimer.GetTotalTime();
    work->fadeDuration = ExtraFadeMs(EXTRA_CROSS_FADE_MS);
    task->SetStep(&ExtraCrossFadeStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ExtraCrossFadeStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtra* work = ExtraWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    DWORD elapsed = g_FrameTimer.GetTotalTime() - work->fadeStart;
    if (elapsed >= work->fadeDuration) {
        elapsed = work->fadeDuration;
        // Once the old picture is fully transparent the task is hidden and stops drawing it;
        // ExtraTakeCaptureStep shows it again at the next change.
        HideTask(task);
        task->SetStep(&IdleStep, nullptr);
    }
    // Because elapsed is capped above, the last frame gives exactly 0. Halfway through, for
    // example 200 of 400 ms, it is 255 - 127 = 128.
    work->overlayAlpha = 255 - elapsed * 255 / work->fadeDuration;
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ExtraDraw(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtra* work = ExtraWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    // Having no capture yet is a normal state and not an error, and neither is a scene that cannot
    // begin: both just skip the frame.
    if (work->captureImage == nullptr || FAILED(g_Graphics.BeginScene()))
        return SetTaskResult(out, TASK_DONE);
    g_Graphics.ResetViewport();
    g_Graphics.ApplyStateBlock();
    CVertex2D quad;
    const int size = static_cast<int>(work->captureImage->GetWidth());
    const int src[4] = {0, 0, 1024, 576};
    quad.SetSprite(size, size, src, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    quad.SetAlpha(static_cast<BYTE>(work->overlayAlpha));
    quad.SetRenderState(work->captureImage);
    quad.Draw(work->captureImage);
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

// ---- the screens' side ----

HRESULT ExtraBeginScreen(CTaskInfo* screenTask, TaskStepFn next) {
    HRESULT hr;
    TWork_CExtraCommon* common = CommonWork(screenTask, &hr);
    if (common == nullptr) return hr;
    // A later screen starts under the captured picture, so it can go straight to next while the
    // overlay fades. The first one waits for its own fade, with next queued behind
    // ExtraFadeInWaitStep.
    if (common->first == 0) {
        ExtraStartCrossFade(common->extraTask);
        screenTask->SetStep(next, nullptr);
    } else {
        hr = CreateFadeTask(&common->fadeTask, screenTask, ExtraFadeMs(EXTRA_SCREEN_FADE_MS),
                            0x000000, true, 0, 0, EXTRA_FADE_DRAW_PRIORITY);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        screenTask->SetStep(&ExtraFadeInWaitStep, next);
    }
    // Shown only now, once the screen has its images and the fade or overlay that covers its start
    // is in place.
    ShowTask(screenTask);
    return S_OK;
}

TaskResult* ExtraFadeInWaitStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraCommon* common = CommonWork(task, &hr);
    if (common == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    if (IsFadeRunning(common->fadeTask)) return SetTaskResult(out, TASK_DONE);
    EndTask(common->fadeTask);
    // On the first screen there is no captured picture to fade. The cross fade still runs, and its
    // end hides the extras task and leaves it idle, the same state as after a change.
    ExtraStartCrossFade(common->extraTask);
    task->SetStep(nullptr, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ExtraLeaveStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraCommon* common = CommonWork(task, &hr);
    if (common == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    // The tab chosen by the screen decides the way out: back leaves the extras with a fade, any
    // other tab changes the screen without one.
    if (common->tabFocus == EXTRA_SCREEN_BACK) {
        hr = CreateFadeTask(&common->fadeTask, task, ExtraFadeMs(EXTRA_SCREEN_FADE_MS), 0x000000,
                            false, 0, 0, EXTRA_FADE_DRAW_PRIORITY);
        if (FAILED(hr)) return ExtraStepFail(out, SOURCE_POS, hr);
        // The music stops only when leaving the extras; a change between screens does not stop it
        // here.
        StopAllBgm();
        task->SetStep(&ExtraLeaveWaitStep, nullptr);
    } else {
        // The extras task gets the request first; this screen then ends itself in its next step.
        ExtraRequestScreen(common->extraTask, common->tabFocus);
        task->SetStep(&ExtraEndStep, nullptr);
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ExtraLeaveWaitStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraCommon* common = CommonWork(task, &hr);
    if (common == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    if (IsFadeRunning(common->fadeTask)) return SetTaskResult(out, TASK_DONE);
    EndTask(common->fadeTask);
    // The extras task is reached through this task's work, so the request has to come before the
    // task is ended.
    ExtraRequestScreen(common->extraTask, EXTRA_SCREEN_BACK);
    EndTask(task);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ExtraEndStep(TaskResult* out, CTaskInfo* task) {
    EndTask(task);
    return SetTaskResult(out, TASK_DONE);
}

// ---- images ----

HRESULT ExtraCreateLoader(CQor4agMTTextureLoader** slot) {
    // A loader already in the slot is kept, so calling this again changes nothing.
    if (*slot != nullptr) return S_OK;
    // The non-throwing form gives null when memory runs out, which is then reported like the other
    // failures.
    auto* loader = new (std::nothrow) CQor4agMTTextureLoader;
    if (loader == nullptr)
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    HRESULT hr = loader->SetArchive(EXTRA_ARCHIVE);
    // Queued for every loader, because ExtraSheetLoadWait expects the common image next to the
    // screen's own files.
    if (SUCCEEDED(hr)) hr = loader->AddFile(EXTRA_COMMON_IMAGE, 0, 1);
    if (FAILED(hr)) {
        // The slot is written only on success, so a loader that failed halfway is deleted here and
        // never reaches the caller.
        delete loader;
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    *slot = loader;
    return S_OK;
}

void ExtraDeleteLoader(CQor4agMTTextureLoader** slot) {
    if (*slot == nullptr) return;
    delete *slot;
    *slot = nullptr;
}

// Returns 0 on success and the caller's own code on failure, so that code must not be 0. An entry
// without its video texture counts as missing, and out is then left untouched.
int ExtraGetImage(int code, CQor4agMTTextureLoader* loader, const char* name, DWORD index,
                  STextureLoadEntry** out) {
    STextureLoadEntry* e =
        loader != nullptr ? loader->Find(name, static_cast<INT>(index)) : nullptr;
    if (e == nullptr || e->video == nullptr) return code;
    *out = e;
    return 0;
}

void ExtraDrawTabBar(CVTexture* texture, DWORD current, DWORD focused) {
    for (DWORD i = 1; i <= 5; ++i) {
        // The current tab keeps its look even under the focus. Tab 3, focused but not current, is
        // read from x 143, y 99 and drawn at x 442.
        const LONG sx = i == current ? kTabCurrentX : (i == focused ? kTabFocusedX : kTabNormalX);
        ExtraDrawQuad(texture, sx, 1 + kTabRowStep * static_cast<LONG>(i - 1), EXTRA_TAB_WIDTH,
                      EXTRA_TAB_HEIGHT, ExtraTabX(i), EXTRA_TAB_Y);
    }
}

bool ExtraHitTab(int mouseX, int mouseY, DWORD i) {
    // Here i counts from 0, unlike in ExtraDrawTabBar, hence the + 1: index 0 is tab 1 at x 162.
    return HitTestScreenRect(&g_ScreenMapping, mouseX, mouseY, ExtraTabX(i + 1), EXTRA_TAB_Y,
                             EXTRA_TAB_WIDTH, EXTRA_TAB_HEIGHT);
}

void ExtraDrawCategoryButtons(CVTexture* texture, DWORD focused, DWORD current) {
    for (DWORD i = 1; i <= 5; ++i) {
        // The other way round from the tab bar: the focus wins over the current category. Button 2
        // is read from y 464 and drawn at y 151.
        const LONG sx = i == focused ? 208 : (i == current ? 415 : 1);
        ExtraDrawQuad(texture, sx, kCategorySrcY + kCategorySrcStep * static_cast<LONG>(i - 1),
                      kCategoryWidth, kCategoryHeight, kCategoryX,
                      kCategoryY + kCategoryHeight * static_cast<LONG>(i - 1));
    }
}

bool ExtraHitCategoryButton(int mouseX, int mouseY, DWORD i) {
    // Here i counts from 1, as in ExtraDrawCategoryButtons but not as in ExtraHitTab. The
    // rectangle is the one drawn, so button 1 begins at y 60.
    return HitTestScreenRect(&g_ScreenMapping, mouseX, mouseY, kCategoryX,
                             kCategoryY + kCategoryHeight * static_cast<LONG>(i - 1),
                             kCategoryWidth, kCategoryHeight);
}
