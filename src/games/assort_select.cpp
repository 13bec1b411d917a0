/*
 * Runs a selection screen as a task whose steps replace one another. LoadStep, WaitStep and
 * IntroStep bring the pictures in, then SelectStep, DetailWaitStep, CrossfadeStep and ConfirmStep
 * follow one pick, and from there LeaveStep ends the screen or BackStep returns to SelectStep. The
 * steps share nothing but the task's work object, which each one fetches again, and the draw step
 * is switched separately, so a picture is drawn only from the step that has prepared it. The
 * caller polls GetAssortSelectResult, which stays at -1 until LeaveStep has stored the final
 * choice.
 */
#include "games/assort_select.h"

#include <cstdio>

#include "core/frame_timer.h"
#include "core/input.h"
#include "core/report.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "effects/fade.h"
#include "effects/trans_manager.h"
#include "graphics/graphics.h"
#include "sound/system_se.h"

const char* const kAssortOptionNames[kAssortOptionCount] = {"Akari", "Minato", "Sensei"};
// The right and bottom edges are exclusive, so neighbouring cells share a border value. The cells
// of the first and third option are 167 rows tall (175 - 8), those of the second 166 (177 - 11).
const RECT kAssortCells[kAssortOptionCount][3] = {
    {{0, 8, 512, 175}, {0, 175, 512, 342}, {0, 342, 512, 509}},
    {{0, 11, 512, 177}, {0, 177, 512, 343}, {0, 343, 512, 509}},
    {{0, 8, 512, 175}, {0, 175, 512, 342}, {0, 342, 512, 509}},
};

namespace {

constexpr char kAssortBackground[] = "AssortSelectBg.png";
constexpr DWORD kDecide = 0x1;
constexpr DWORD kCancel = 0x2;
// Accepted by ConfirmStep only; in SelectStep a pick needs kDecide.
constexpr DWORD kConfirmAlt = 0x80;
constexpr INT kScreenWidth = 1024;
// Shared by the background's fade-in, both crossfades and the closing fade.
constexpr INT kFadeMs = 600;

CTaskWorkAlloc<CTWork_AssortSelect> g_assortAlloc;

// The same name is used to queue a picture and to look it up after loading, so both have to come
// from here. Option 1 with detail gives "MinatoAssortEx.png". The option is not range-checked and
// must be 0 to 2.
std::string PictureName(int option, bool detail) {
    char name[64];
    std::snprintf(name, sizeof(name), "%s%s", kAssortOptionNames[option],
                  detail ? "AssortEx.png" : "Assort.png");
    return name;
}

CTWork_AssortSelect* Work(CTaskInfo* task) {
    CTWork_AssortSelect* work = nullptr;
    return SUCCEEDED(CastTaskWork<CTWork_AssortSelect>(task, &work)) ? work : nullptr;
}

// Truncates rather than rounds: 0.5 gives 127.5 and so 127. The value has to stay within 0 to 1,
// or the cast to BYTE wraps.
BYTE AlphaOf(const CEaseValue& v) {
    return static_cast<BYTE>(static_cast<INT>(v.GetValue() * 255.0f));
}

// A loaded picture's texture; a missing one is reported once per screen and left null (its
// quads then draw nothing).
CTexture* LoadedTexture(CTWork_AssortSelect* work, CVarcMulTextureLoader* loader,
                        const char* member, bool system) {
    // "system" must match how the file was queued: entries added with 0 are read from the system
    // side, those added with 1 from the video side.
    const STextureLoadEntry* e = loader->Get(kQuizArchive, member);
    CTexture* t = nullptr;
    if (e != nullptr) t = system ? static_cast<CTexture*>(e->system) : e->video;
    if (t == nullptr && !work->missingReported) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        work->missingReported = true;
    }
    return t;
}

void SetWindowAlphas(CTWork_AssortSelect* w, BYTE alpha) {
    for (CAssortWindow& win : w->windows) win.SetAlpha(alpha);
}

void SetCells(CTWork_AssortSelect* w, DWORD cell) {
    for (CAssortWindow& win : w->windows) win.SetCell(cell);
}

// Draws back to front, the detail picture last so that it covers the windows. When the scene
// cannot be opened the frame is skipped with the normal result and without EndScene, and the
// screen carries on.
TaskResult* DrawScreen(TaskResult* out, bool withDetail, CTaskInfo* task) {
    CTWork_AssortSelect* w = Work(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    g_Graphics.ResetViewport();
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetDefaultTransform();
    w->background.Draw();
    for (CAssortWindow& win : w->windows) win.Draw();
    if (withDetail) w->detail.Draw();
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* Draw3(TaskResult* out, CTaskInfo* task) {
    return DrawScreen(out, false, task);
}

TaskResult* Draw4(TaskResult* out, CTaskInfo* task) {
    return DrawScreen(out, true, task);
}

// The steps form a loop: BackStep leads to SelectStep, which is defined further down.
TaskResult* SelectStep(TaskResult* out, CTaskInfo* task);
TaskResult* ConfirmStep(TaskResult* out, CTaskInfo* task);

// Both fades advance; TRUE while either moves.
bool Crossfade(CTWork_AssortSelect* w) {
    const DWORD dt = g_FrameTimer.GetFrameTime();
    // Both results are stored before they are combined. With the calls inside the "||", detailFade
    // would stand still in each frame in which backFade moves.
    const BOOL back = w->backFade.UpdateMs(dt);
    const BOOL detail = w->detailFade.UpdateMs(dt);
    w->background.SetAlpha(AlphaOf(w->backFade));
    SetWindowAlphas(w, AlphaOf(w->backFade));
    w->detail.SetAlpha(AlphaOf(w->detailFade));
    return back || detail;
}

// Waits for the closing fade, then publishes the choice and lets go of the pictures. The task is
// not ended here: it idles so that the caller can still read finalChoice, and
// GetAssortSelectResult ends it.
TaskResult* LeaveStep(TaskResult* out, CTaskInfo* task) {
    CTWork_AssortSelect* w = Work(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    if (IsFadeRunning(w->fadeTask)) return SetTaskResult(out, TASK_DONE);
    w->finalChoice = w->choice;
    w->choice = -1;
    EndTask(w->fadeTask);
    w->fadeTask = nullptr;
    w->ReleasePictures();
    task->SetStep(IdleStep, nullptr);
    task->SetDrawStep(IdleStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Plays the crossfade backwards and returns to the three options. Draw4 stays in place until the
// fade is over, as the detail picture is visible until then.
TaskResult* BackStep(TaskResult* out, CTaskInfo* task) {
    CTWork_AssortSelect* w = Work(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    if (Crossfade(w)) return SetTaskResult(out, TASK_DONE);
    // The caller's texture still refers to the detail picture, so it gets its own picture back
    // before detailPictures is released.
    w->GiveBackDetailTexture();
    w->detailPictures.Release();
    w->detail.SetTexture(nullptr, 0);
    task->SetStep(SelectStep, nullptr);
    task->SetDrawStep(Draw3, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ConfirmStep(TaskResult* out, CTaskInfo* task) {
    CTWork_AssortSelect* w = Work(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    // There is no hit test here, so a click anywhere confirms. Confirming is tested first and wins
    // when both kinds of button are pushed in the same frame.
    if (g_Input.IsPush(kDecide | kConfirmAlt) != 0) {
        RequestSystemSe(1);
        // LeaveStep is installed only after the fade task exists, because it waits on fadeTask and
        // then ends it.
        const HRESULT hr = CreateFadeTask(&w->fadeTask, task, kFadeMs, 0, false, 0,
                                          w->movePriority + 100, w->drawPriority + 100);
        if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
        task->SetStep(LeaveStep, nullptr);
    } else if (g_Input.IsPush(kCancel) != 0) {
        RequestSystemSe(2);
        // The mirror image of the two fades started in SelectStep.
        w->backFade.StartMs(kFadeMs, 0.0f, 1.0f, 0);
        w->detailFade.StartMs(kFadeMs, 1.0f, 0.0f, 0);
        task->SetStep(BackStep, nullptr);
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* CrossfadeStep(TaskResult* out, CTaskInfo* task) {
    CTWork_AssortSelect* w = Work(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    if (Crossfade(w)) return SetTaskResult(out, TASK_DONE);
    // The windows are fully transparent by now, so the clicked cell can change back to the normal
    // one without a visible jump.
    SetCells(w, 0);
    task->SetStep(ConfirmStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Holds the screen until the detail picture is loaded. The fades were started in SelectStep but
// are first advanced in CrossfadeStep, so a slow load does not shorten them.
TaskResult* DetailWaitStep(TaskResult* out, CTaskInfo* task) {
    CTWork_AssortSelect* w = Work(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    if (!w->detailPictures.CheckLoaded()) return SetTaskResult(out, TASK_DONE);
    const std::string name = PictureName(w->choice, true);
    if (!w->IsExternal()) {
        w->detail.SetTexture(LoadedTexture(w, &w->detailPictures, name.c_str(), false), 0);
    } else {
        auto* target = static_cast<CVTexture*>(w->external[4]);
        auto* picture =
            static_cast<CSTexture*>(LoadedTexture(w, &w->detailPictures, name.c_str(), true));
        if (picture != nullptr) {
            // The texture's present partner is remembered before the upload puts the detail
            // picture in its place; GiveBackDetailTexture needs it to undo the exchange.
            w->savedPair = target->GetPair();
            UploadSystemToVideo(target, picture);
            w->detail.SetTexture(target, 0);
        } else {
            w->detail.SetTexture(nullptr, 0);
        }
    }
    w->detail.SetSrcRectInts(0, 0, 1024, 576);
    // Draw4 shows the picture from the next draw on, so it starts transparent; otherwise it would
    // flash before the crossfade sets its alpha.
    w->detail.SetAlpha(0);
    task->SetStep(CrossfadeStep, nullptr);
    task->SetDrawStep(Draw4, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Finds the hovered window anew in each frame. Without a push it only lights the window and
// handles the hover sound; with one it stores the choice, queues the detail picture and prepares
// the crossfade.
TaskResult* SelectStep(TaskResult* out, CTaskInfo* task) {
    CTWork_AssortSelect* w = Work(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    // All windows go back to normal first, so the one left since the last frame loses its light.
    SetCells(w, 0);
    INT hovered = -1;
    for (INT i = 0; i < kAssortOptionCount && hovered < 0; ++i)
        if (w->windows[i].HitTest()) hovered = i;
    if (hovered < 0) {
        w->hover.Reset();
        return SetTaskResult(out, TASK_DONE);
    }
    w->windows[hovered].SetCell(1);
    w->hover.SetItem(0, static_cast<DWORD>(hovered));
    if (g_Input.IsPush(kDecide) == 0) {
        w->hover.PlayIfChanged(0);
        return SetTaskResult(out, TASK_DONE);
    }
    w->windows[hovered].SetCell(2);
    w->hover.Reset();
    w->hover.SetItem(0, static_cast<DWORD>(hovered));
    RequestSystemSe(1);
    w->choice = hovered;
    w->finalChoice = -1;
    const std::string name = PictureName(hovered, true);
    w->detailPictures.Reset();
    // With the caller's textures the picture is kept as a system texture, to be copied into
    // external[4]; otherwise it is loaded as a video texture and drawn directly.
    HRESULT hr = w->detailPictures.AddFile(kQuizArchive, name.c_str(), w->IsExternal() ? 0 : 1);
    if (SUCCEEDED(hr)) hr = w->detailPictures.StartLoad();
    // Unlike in LoadStep, a failure is only reported and does not fail the task.
    if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    w->backFade.StartMs(kFadeMs, 1.0f, 0.0f, 0);
    w->detailFade.StartMs(kFadeMs, 0.0f, 1.0f, 0);
    task->SetStep(DetailWaitStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Fades in the background alone, then slides the windows in one after another. Input is not read
// until all of them have arrived, so a moving window cannot be picked.
TaskResult* IntroStep(TaskResult* out, CTaskInfo* task) {
    CTWork_AssortSelect* w = Work(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    const DWORD dt = g_FrameTimer.GetFrameTime();
    if (w->backFade.IsMoving()) {
        w->backFade.UpdateMs(dt);
        w->background.SetAlpha(AlphaOf(w->backFade));
        return SetTaskResult(out, TASK_DONE);
    }
    w->background.SetAlpha(AlphaOf(w->backFade));
    bool moving = false;
    for (INT i = 0; i < kAssortOptionCount; ++i) {
        // A window starts once the one before it has reached 0.7 of its slide. One that still
        // waits counts as moving, or the step could end before it has set off.
        if (i > 0 && w->slide[i - 1].GetValue() < 0.7f) {
            moving = true;
            continue;
        }
        if (w->slide[i].UpdateMs(dt)) moving = true;
        const float s = w->slide[i].GetValue();
        CAssortWindow& win = w->windows[i];
        const INT width = win.GetSrcWidth();
        win.SetAlpha(AlphaOf(w->slide[i]));
        // The slide value s runs from 0 to 1. The width cancels out at s = 1, so the first window
        // rests at x = 232 and the third at x = 50, both coming from the left. The second comes
        // from the right, from 1024 to 1024 - 877 = 147.
        INT x = 0;
        if (i == 0)
            x = static_cast<INT>(s * static_cast<float>(width + 232) - static_cast<float>(width));
        else if (i == 1)
            x = static_cast<INT>(static_cast<float>(kScreenWidth) - s * 877.0f);
        else
            x = static_cast<INT>(s * static_cast<float>(width + 50) - static_cast<float>(width));
        win.SetPosition(x, win.GetY());
    }
    if (!moving) task->SetStep(SelectStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* WaitStep(TaskResult* out, CTaskInfo* task) {
    CTWork_AssortSelect* w = Work(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    const bool external = w->IsExternal();
    if (!external && !w->pictures.CheckLoaded()) return SetTaskResult(out, TASK_DONE);
    w->background.SetTexture(
        external ? w->external[0] : LoadedTexture(w, &w->pictures, kAssortBackground, false), 0);
    w->background.SetSrcRectInts(0, 0, 1024, 576);
    w->background.SetAlpha(0);
    for (INT i = 0; i < kAssortOptionCount; ++i) {
        CAssortWindow& win = w->windows[i];
        const std::string name = PictureName(i, false);
        win.SetTexture(
            external ? w->external[1 + i] : LoadedTexture(w, &w->pictures, name.c_str(), false), 0);
        win.SetCellTable(kAssortCells[i]);
        win.SetCell(0);
        const INT width = win.GetSrcWidth();
        // Each window waits just outside the edge it comes from: the second at x = 1024, the
        // others one width left of 0. These match the positions IntroStep computes for s = 0.
        win.SetPosition(i == 1 ? kScreenWidth : -width, kAssortWindowY[i]);
        win.SetAlpha(0);
        // All three slides are started together, but IntroStep advances each only when its turn
        // comes.
        w->slide[i].StartMs(350, 0.0f, 1.0f, 0);
    }
    w->backFade.StartMs(kFadeMs, 0.0f, 1.0f, 0);
    task->SetStep(IntroStep, nullptr);
    task->SetDrawStep(Draw3, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Queues the option pictures and the background in one loader. The first failure skips the
// remaining calls and fails the step. With the caller's textures there is nothing to load.
TaskResult* LoadStep(TaskResult* out, CTaskInfo* task) {
    CTWork_AssortSelect* w = Work(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    if (!w->IsExternal()) {
        w->pictures.Reset();
        HRESULT hr = S_OK;
        for (INT i = 0; i < kAssortOptionCount && SUCCEEDED(hr); ++i)
            hr = w->pictures.AddFile(kQuizArchive, PictureName(i, false).c_str(), 1);
        if (SUCCEEDED(hr)) hr = w->pictures.AddFile(kQuizArchive, kAssortBackground, 1);
        if (SUCCEEDED(hr)) hr = w->pictures.StartLoad();
        if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    }
    task->SetStep(WaitStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Covers a task that ends in the middle of the detail view: the caller's texture gets its picture
// back before the work is deleted. A task without the work skips this.
TaskResult* AssortRelease(TaskResult* out, CTaskInfo* task) {
    CTWork_AssortSelect* w = nullptr;
    if (SUCCEEDED(CastTaskWorkIfAny<CTWork_AssortSelect>(task, &w)) && w != nullptr)
        w->ReleasePictures();
    return DeleteWorkRelease(out, task);
}

bool AssortLost(CTaskInfo*) {
    return true;
}

bool AssortRestore(CTaskInfo*) {
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    return true;
}

}  // namespace

// One non-null entry is enough to switch all pictures to the caller's, so the array has to be
// filled completely or left empty.
bool CTWork_AssortSelect::IsExternal() const {
    for (CTexture* t : external)
        if (t != nullptr) return true;
    return false;
}

// Acts only while a partner is saved, which DetailWaitStep does in external mode alone. Clearing
// savedPair at the end turns a second call into a no-op.
void CTWork_AssortSelect::GiveBackDetailTexture() {
    if (savedPair == nullptr) return;
    auto* target = static_cast<CVTexture*>(external[4]);
    target->DetachSTexture();
    UploadSystemToVideo(target, savedPair);
    savedPair = nullptr;
}

// The quads drop their textures before the loaders release them. LeaveStep and AssortRelease may
// both call this for the same work.
void CTWork_AssortSelect::ReleasePictures() {
    GiveBackDetailTexture();
    background.SetTexture(nullptr, 0);
    detail.SetTexture(nullptr, 0);
    for (CAssortWindow& win : windows) win.SetTexture(nullptr, 0);
    pictures.Release();
    detailPictures.Release();
}

HRESULT CreateAssortSelectTask(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                               DWORD drawPriority, CTexture* const external[5]) {
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "AssortSelect");
    ITaskWork* attached =
        task != nullptr ? AttachTaskWork(task, AssortRelease, &g_assortAlloc, "CTWork_AssortSelect")
                        : nullptr;
    CTWork_AssortSelect* w = attached != nullptr ? Work(task) : nullptr;
    if (w == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        // A task that was made but got no work is dropped here, as the caller receives only
        // E_FAIL.
        if (task != nullptr) DropNewTask(task);
        return E_FAIL;
    }
    w->movePriority = movePriority;
    w->drawPriority = drawPriority;
    // Only the pointers are kept. The screen never releases these textures, so they have to
    // outlive the task.
    for (int i = 0; i < 5; ++i) w->external[i] = external != nullptr ? external[i] : nullptr;
    task->SetPriority(movePriority);
    task->SetDrawPriority(drawPriority);
    task->SetLostProc(AssortLost);
    task->SetRestoreProc(AssortRestore);
    task->SetStep(LoadStep, nullptr);
    // Nothing is drawn until WaitStep has set the textures and installed Draw3.
    task->SetDrawStep(IdleStep, nullptr);
    ShowTask(task);
    LinkTask(parent, task, 1);
    return S_OK;
}

// Meant to be polled. Any result other than -1 for a non-null task also ends that task, so the
// caller must stop using the pointer then. A null task gives -2 as well.
INT GetAssortSelectResult(CTaskInfo* task) {
    CTWork_AssortSelect* w = nullptr;
    if (task == nullptr) return -2;
    if (FAILED(CastTaskWorkIfAny<CTWork_AssortSelect>(task, &w)) || w == nullptr) {
        EndTask(task);
        return -2;
    }
    if (w->finalChoice < 0) return -1;
    // Copied before EndTask, because the work that holds the value goes with the task.
    const INT result = w->finalChoice;
    EndTask(task);
    return result;
}
