/*
 * Plays the logo on a child task while the part task waits, then hands the part task on to the
 * title. The part's steps run entry, wait, leave; the wait step only polls the child, so stopping
 * the child is what ends the part, whether the sequence ran out or the player cut it short. On the
 * child, Move runs one phase per call through a table of functions, and Draw paints with the alpha
 * the last phase left. The phases share one timer, which is back at zero before each timed phase
 * begins.
 */
#include "frontend/logo_part.h"

#include "core/frame_texts.h"
#include "core/frame_timer.h"
#include "core/input.h"
#include "core/report.h"
#include "core/system_info.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/application_title.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "frontend/title_part.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "graphics/png_texture.h"

namespace {

const char* const kLogoArchive = "gd.arc";
const char* const kLogoImages[LOGO_IMAGE_COUNT] = {"logo.png"};

constexpr DWORD kLogoMovePriority = 100;
constexpr DWORD kLogoDrawPriority = 1000;
constexpr DWORD kLogoFadeMs = 1000;
constexpr DWORD kLogoHoldMs = 3000;
constexpr DWORD kLogoGapMs = 1000;
// Left click, right click, decide, cancel (newly pressed), or fast-forward held.
constexpr DWORD kLogoSkipPush = 0x183;
constexpr DWORD kLogoSkipHold = 0x1000;

CTaskWorkAlloc<CTWork_LogoPart> g_logoPartAlloc;
CTaskWorkAlloc<CTWrok_Logo> g_logoAlloc;

}  // namespace

// The index is the phase number passed to SetPhase, so the order here must match those numbers.
// One picture runs 1 to 7 and then 0. Phases 8 and 9 are the pause between two pictures and lead
// back to 3, so a single picture does not reach them.
const CTWrok_Logo::PhaseFn CTWrok_Logo::kPhases[LOGO_PHASE_COUNT] = {
    [](CTWrok_Logo* w, DWORD ms) { return w->LogoPhaseIdle(ms); },
    [](CTWrok_Logo* w, DWORD ms) { return w->LogoPhaseHide(ms); },
    [](CTWrok_Logo* w, DWORD ms) { return w->LogoPhaseShow(ms); },
    [](CTWrok_Logo* w, DWORD ms) { return w->LogoPhaseFadeIn(ms); },
    [](CTWrok_Logo* w, DWORD ms) { return w->LogoPhaseFadeInEnd(ms); },
    [](CTWrok_Logo* w, DWORD ms) { return w->LogoPhaseHold(ms); },
    [](CTWrok_Logo* w, DWORD ms) { return w->LogoPhaseHoldEnd(ms); },
    [](CTWrok_Logo* w, DWORD ms) { return w->LogoPhaseFadeOut(ms); },
    [](CTWrok_Logo* w, DWORD ms) { return w->LogoPhaseGapStart(ms); },
    [](CTWrok_Logo* w, DWORD ms) { return w->LogoPhaseGap(ms); }};

// ---- the part task ----

CTWork_LogoPart::~CTWork_LogoPart() {
    // Releasing the part's work also ends the logo task, so the child does not outlive the slot it
    // was created with.
    EndTask(logoTask);
}

TaskResult* LogoPartEntry(TaskResult* out, CTaskInfo* task) {
    SetActivePartId(0);
    // The part that ran before must have released its work; a leftover is reported and left in
    // place.
    if (task->GetWork() != nullptr) {
        LogMsgBox(SOURCE_POS, nullptr, 16, nullptr, "%s", kTextWorkStillSet);
        return SetTaskResult(out, TASK_ERROR);
    }
    PartEntryHook();
    SetApplicationTitleId(1);
    if (AttachTaskWork(task, &DeleteWorkRelease, &g_logoPartAlloc, "CTWork_LogoPart") == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    CTWork_LogoPart* work = nullptr;
    HRESULT hr = CastTaskWork(task, &work);
    if (hr < 0) return FailTaskStep(out, SOURCE_POS, hr);
    // The slot is a field of the work, and LogoPartWait watches it to learn when the logo is over.
    hr = CreateLogoTask(&work->logoTask, task, kLogoMovePriority, kLogoDrawPriority);
    if (hr < 0) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(&LogoPartWait, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* LogoPartWait(TaskResult* out, CTaskInfo* task) {
    CTWork_LogoPart* work = nullptr;
    const HRESULT hr = CastTaskWork(task, &work);
    if (hr < 0) return FailTaskStep(out, SOURCE_POS, hr);
    // An empty slot counts as finished, just like a task that is no longer alive.
    if (work->logoTask != nullptr && work->logoTask->IsAlive())
        return SetTaskResult(out, TASK_DONE);
    work->nextEntry = &TitlePartEntry;
    task->SetStep(&LogoPartLeave, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* LogoPartLeave(TaskResult* out, CTaskInfo* task) {
    CTWork_LogoPart* work = nullptr;
    const HRESULT hr = CastTaskWork(task, &work);
    if (hr < 0) return FailTaskStep(out, SOURCE_POS, hr);
    if (work->nextEntry == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    // The next step is read out of the work, so it has to be installed before the work is
    // released.
    task->SetStep(work->nextEntry, nullptr);
    if (!ReleaseTaskWork(task)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    SetActivePartId(0);
    return SetTaskResult(out, TASK_DONE);
}

// Until the task is linked, a failure releases it directly. After that a failing Init only stops
// it, and the caller still gets the error code.
HRESULT CreateLogoTask(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                       DWORD drawPriority) {
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    if (task == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    if (AttachTaskWork(task, &DeleteWorkAndEndStep, &g_logoAlloc, "CTWrok_Logo") == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    // Idle steps fill in until Init puts Move and Draw in their place.
    task->SetStep(&IdleStep, nullptr);
    task->SetDrawStep(&IdleStep, nullptr);
    task->SetPriority(movePriority);
    task->SetDrawPriority(drawPriority);
    LinkTask(parent, task, 1);
    CTWrok_Logo* work = nullptr;
    HRESULT hr = CastTaskWork(task, &work);
    if (hr >= 0) hr = work->Init(task);
    if (hr < 0) {
        ReportDXError(SOURCE_POS, hr);
        task->Stop();
        return hr;
    }
    return S_OK;
}

// ---- the logo picture ----

CTWrok_Logo::~CTWrok_Logo() {
    ReleaseTextures();
    for (CSTexture& t : systemTextures) t.Release();
}

// Each slot is nulled after its release, so Init and the destructor can both call this without
// releasing a texture twice.
void CTWrok_Logo::ReleaseTextures() {
    for (CVTexture*& t : videoTextures) {
        if (t != nullptr) g_Graphics.ReleaseTexture(t);
        t = nullptr;
    }
}

HRESULT CTWrok_Logo::Init(CTaskInfo* owner) {
    task = owner;
    task->SetStep(&CTWrok_Logo::Move, nullptr);
    task->SetDrawStep(&CTWrok_Logo::Draw, nullptr);
    ReleaseTextures();
    // Each picture goes from archive member to system texture to a video texture of the same size
    // and format. A failed stage skips the later ones, but the member is closed either way before
    // the error returns.
    for (DWORD i = 0; i < LOGO_IMAGE_COUNT; ++i) {
        CArchiveReader member;
        HRESULT hr = OpenArchiveMember(&member, kLogoArchive, kLogoImages[i], nullptr);
        if (hr >= 0)
            hr = LoadPngToSTexture(&systemTextures[i], nullptr, member.GetHandle(), kLogoImages[i],
                                   static_cast<D3DFORMAT>(0), true, nullptr, nullptr);
        if (hr >= 0)
            hr = g_Graphics.CreateTexture(&videoTextures[i], systemTextures[i].GetSize(), 1,
                                          systemTextures[i].GetFormat(), false, kLogoImages[i]);
        if (hr >= 0) hr = videoTextures[i]->AttachSTexture(&systemTextures[i]);
        if (hr >= 0) hr = videoTextures[i]->UpdateFromSTexture(false);
        member.Close();
        if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextErrorParam, i, i);
    }
    alpha = 0;
    skipArmed = 0;
    // The phase leaves 0 only when every picture is loaded, so Move has nothing to play after a
    // failed load.
    phase = 1;
    return S_OK;
}

HRESULT CTWrok_Logo::SetPhase(DWORD n) {
    if (n >= LOGO_PHASE_COUNT) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    // RunPhase looks the function up once per call, so the new phase first runs on the next call.
    phase = n;
    return S_OK;
}

HRESULT CTWrok_Logo::LogoPhaseIdle(DWORD) {
    return S_OK;
}

HRESULT CTWrok_Logo::LogoPhaseHide(DWORD) {
    alpha = 0;
    timerMs = 0;
    HideTask(task);
    return SetPhase(2);
}

HRESULT CTWrok_Logo::LogoPhaseShow(DWORD) {
    // RunPhase checks the input after the phase function, so a skip already counts in the call
    // that runs this phase.
    skipArmed = 1;
    ShowTask(task);
    return SetPhase(3);
}

// Alpha follows the elapsed time: 500 ms gives 500 * 255 / 1000 = 127. The timer is clamped before
// the multiplication, so a long frame ends at exactly 255.
HRESULT CTWrok_Logo::LogoPhaseFadeIn(DWORD frameMs) {
    timerMs += frameMs;
    if (timerMs >= kLogoFadeMs) {
        timerMs = kLogoFadeMs;
        SetPhase(4);
    }
    alpha = timerMs * 255 / kLogoFadeMs;
    return S_OK;
}

HRESULT CTWrok_Logo::LogoPhaseFadeInEnd(DWORD) {
    timerMs = 0;
    alpha = 255;
    return SetPhase(5);
}

HRESULT CTWrok_Logo::LogoPhaseHold(DWORD frameMs) {
    timerMs += frameMs;
    if (timerMs >= kLogoHoldMs) {
        timerMs = kLogoHoldMs;
        SetPhase(6);
    }
    return S_OK;
}

HRESULT CTWrok_Logo::LogoPhaseHoldEnd(DWORD) {
    timerMs = 0;
    return SetPhase(7);
}

// The fade-in mirrored: 250 ms gives 255 - 63 = 192, and the clamped end gives 0. That end also
// advances to the next picture, or stops the task after the last one.
HRESULT CTWrok_Logo::LogoPhaseFadeOut(DWORD frameMs) {
    timerMs += frameMs;
    if (timerMs > kLogoFadeMs) timerMs = kLogoFadeMs;
    alpha = 255 - timerMs * 255 / kLogoFadeMs;
    if (timerMs == kLogoFadeMs) {
        timerMs = 0;
        ++imageIndex;
        if (imageIndex >= LOGO_IMAGE_COUNT) {
            task->Stop();
            return SetPhase(0);
        }
        return SetPhase(8);
    }
    return S_OK;
}

HRESULT CTWrok_Logo::LogoPhaseGapStart(DWORD) {
    timerMs = 0;
    return SetPhase(9);
}

// Returns to the fade-in without passing hide and show again: the task is still shown, and alpha
// stayed 0 from the fade-out, so the pause is invisible.
HRESULT CTWrok_Logo::LogoPhaseGap(DWORD frameMs) {
    timerMs += frameMs;
    if (timerMs >= kLogoGapMs) {
        timerMs = 0;
        return SetPhase(3);
    }
    return S_OK;
}

HRESULT CTWrok_Logo::RunPhase(DWORD frameMs) {
    const HRESULT hr = kPhases[phase](this, frameMs);
    if (hr < 0) {
        ReportDXError(SOURCE_POS, hr);
        return hr;
    }
    const bool skip = g_Input.IsPush(kLogoSkipPush) != 0 || g_Input.IsHold(kLogoSkipHold) != 0;
    // Stopping the child is all a skip does; LogoPartWait notices it and moves the part on.
    if (skipArmed != 0 && skip) task->Stop();
    return S_OK;
}

HRESULT CTWrok_Logo::DrawImage() {
    // After the last fade-out imageIndex equals the picture count, so it is clamped to keep a late
    // draw inside the array.
    const DWORD i = imageIndex < LOGO_IMAGE_COUNT ? imageIndex : LOGO_IMAGE_COUNT - 1;
    const RECT src{0, 0, 1024, 576};
    return DrawSprite(&g_Graphics, nullptr, 0, 0, videoTextures[i], &src, 0.0f, 0.0f, 1.0f, 1.0f,
                      0.0f, 0x00FFFFFF, static_cast<WORD>(alpha), BLEND_NORMAL);
}

TaskResult* CTWrok_Logo::Move(TaskResult* out, CTaskInfo* task) {
    CTWrok_Logo* work = nullptr;
    HRESULT hr = CastTaskWork(task, &work);
    if (hr < 0) return FailTaskStep(out, SOURCE_POS, hr);
    hr = work->RunPhase(g_FrameTimer.GetFrameTime());
    if (hr < 0) return FailTaskStep(out, SOURCE_POS, hr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* CTWrok_Logo::Draw(TaskResult* out, CTaskInfo* task) {
    CTWrok_Logo* work = nullptr;
    HRESULT hr = CastTaskWork(task, &work);
    if (hr < 0) return FailTaskStep(out, SOURCE_POS, hr);
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    // A scene that cannot begin costs this frame's picture but does not fail the task.
    if (g_Graphics.BeginScene() < 0) return SetTaskResult(out, TASK_DONE);
    hr = work->DrawImage();
    // The scene is closed before the draw result is checked, so a failed draw does not leave it
    // open.
    g_Graphics.EndScene();
    if (hr < 0) return FailTaskStep(out, SOURCE_POS, hr);
    return SetTaskResult(out, TASK_DONE);
}
