/*
 * Runs a two-way choice as a chain of task steps that share one CTWork_TitleSelect. Loading leads
 * to fading in, then to choosing; a chosen picture goes through the zooming leave step, while back
 * goes through a separate fade task. Both ways end in ApplyChoice, which stores the title id and
 * ends the task. Each step stays current until it sets the next one, so a step that is still
 * waiting just returns TASK_DONE. Drawing is a separate step that only reads the state the move
 * steps leave in the quads.
 */
#include "frontend/title_select.h"

#include <cmath>

#include "core/frame_timer.h"
#include "core/input.h"
#include "core/report.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/application_title.h"
#include "effects/fade.h"
#include "graphics/graphics.h"
#include "sound/system_se.h"

namespace {

constexpr char kTitleSelectArchive[] = "QG.varc";
constexpr char kTitleSelectBg[] = "titleselectbg.png";
constexpr char kTitleSelectLogo[] = "titleselectlogo.png";
constexpr DWORD kTitleSelectClick = 0x1;
constexpr DWORD kTitleSelectBack = 0x2 | 0x100;
constexpr LONG kTitleSelectCentreX = 512;
constexpr LONG kTitlePictureY = 200;

// Looks of the pictures: normal, hovered, pressed.
constexpr RECT kAdventureCells[3] = {{0, 0, 391, 237}, {391, 0, 782, 237}, {0, 237, 391, 474}};
// The three cells of a table share one size (323 x 228 here, 391 x 237 for the adventure).
// SlidePictures computes the position from the current cell's width, so a cell of another size
// would make the picture jump when it is hovered or pressed.
constexpr RECT kQuizCells[3] = {{0, 474, 323, 702}, {391, 465, 714, 693}, {391, 237, 714, 465}};
constexpr RECT kBackCells[3] = {{428, 724, 712, 766}, {428, 768, 712, 810}, {428, 812, 712, 854}};
constexpr RECT kHeadingCells[1] = {{6, 723, 424, 960}};

CTaskWorkAlloc<CTWork_TitleSelect> g_titleSelectAlloc;

// The work by the checked cast; a failure is reported and ends the step with an error.
CTWork_TitleSelect* TitleSelectWork(CTaskInfo* task) {
    CTWork_TitleSelect* w = nullptr;
    const HRESULT hr = CastTaskWork<CTWork_TitleSelect>(task, &w);
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
        return nullptr;
    }
    return w;
}

// The ends are tested before the cast, so an ease that overshoots cannot wrap around in the byte.
// Values between are cut, not rounded: 0.5 gives 127.
BYTE EaseAlpha(float v) {
    if (v <= 0.0f) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<BYTE>(static_cast<INT>(v * 255.0f));
}

// The texture still belongs to the loader and the quads only borrow it. A missing picture is
// reported and comes back as null.
CTexture* LoadedPicture(CVarcMulTextureLoader* loader, const char* member) {
    const STextureLoadEntry* e = loader->Get(kTitleSelectArchive, member);
    if (e == nullptr || e->video == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    return e->video;
}

// Places a picture by its centre (it scales about its centre).
void PlaceByCentre(CTitleSelectLogo* q, LONG left, LONG top) {
    const LONG w = q->GetSrcWidth();
    const LONG h = q->GetSrcHeight();
    q->SetOrigin(w / 2, h / 2);
    // The origin moves to the middle, so the position must move by the same half size to keep the
    // unscaled picture at left, top. With left 317 and width 391 the origin is 195 and the
    // position x becomes 512.
    q->SetPosition(left + w / 2, top + h / 2);
}

// The two pictures' slide: apart as the appear eases grow, together as they shrink.
void SlidePictures(CTWork_TitleSelect* w) {
    // The widths come from the current cell, so SetCell must have run first. With both eases at 0
    // the pictures sit centred on x 512; at 1 the adventure's left edge goes from 317 to 61 and
    // the quiz's from 351 to 457. The adventure then ends at 452, five pixels before the quiz
    // begins.
    CTitleSelectLogo& adventure = w->pictures[0];
    CTitleSelectLogo& quiz = w->pictures[1];
    const float a = w->appearEase[2].GetValue();
    const float q = w->appearEase[3].GetValue();
    const LONG aw = adventure.GetSrcWidth();
    const LONG qw = quiz.GetSrcWidth();
    PlaceByCentre(&adventure,
                  std::lround(static_cast<float>(kTitleSelectCentreX - aw / 2) - 256.0f * a),
                  kTitlePictureY);
    PlaceByCentre(&quiz,
                  std::lround(static_cast<float>(kTitleSelectCentreX - qw / 2) +
                              q * static_cast<float>(qw / 2 - 55)),
                  kTitlePictureY);
}

// The last action of the screen, called once the leave animation or the back fade has finished.
// Only the back way has created a fade task, so only the default case ends one and clears its
// pointer.
void ApplyChoice(CTWork_TitleSelect* w, CTaskInfo* task) {
    switch (w->choice) {
        case CTWork_TitleSelect::kChoiceAdventure:
            SetApplicationTitleId(1);
            break;
        case CTWork_TitleSelect::kChoiceQuiz:
            SetApplicationTitleId(2);
            break;
        default:
            SetApplicationTitleId(0);
            EndTask(w->fadeTask);
            w->fadeTask = nullptr;
            break;
    }
    EndTask(task);
}

// Drops the pictures before the work itself is released. The work's destructor calls
// ReleasePictures too, so that method has to stand being called twice.
TaskResult* TitleSelectRelease(TaskResult* out, CTaskInfo* task) {
    CTWork_TitleSelect* w = nullptr;
    if (SUCCEEDED(CastTaskWorkIfAny<CTWork_TitleSelect>(task, &w)) && w != nullptr)
        w->ReleasePictures();
    return DeleteWorkRelease(out, task);
}

}  // namespace

// The index is used as it comes and must lie within the table: 0 to 2 for the pictures and the
// back button, but only 0 for the heading, which has a single cell.
void CTitleSelectLogo::SetCell(DWORD index) {
    cell = index;
    if (cellTable != nullptr) SetSrcRect(&cellTable[index]);
}

CTWork_TitleSelect::~CTWork_TitleSelect() {
    ReleasePictures();
}

// The quads let go of their textures first and the loader is released last, so that no quad is
// left pointing at a texture the loader has given up.
void CTWork_TitleSelect::ReleasePictures() {
    background.SetTexture(nullptr, 0);
    for (CTitleSelectLogo& p : pictures) p.SetTexture(nullptr, 0);
    backButton.SetTexture(nullptr, 0);
    imageLoader.Release();
}

TaskResult* TitleSelectStart(TaskResult* out, CTaskInfo* task) {
    CTWork_TitleSelect* w = TitleSelectWork(task);
    if (w == nullptr) return SetTaskResult(out, TASK_ERROR);
    w->imageLoader.Reset();
    // Each call runs only if the one before succeeded, so hr keeps the first failure and a single
    // report covers all three.
    HRESULT hr = w->imageLoader.AddFile(kTitleSelectArchive, kTitleSelectBg, 1);
    if (SUCCEEDED(hr)) hr = w->imageLoader.AddFile(kTitleSelectArchive, kTitleSelectLogo, 1);
    if (SUCCEEDED(hr)) hr = w->imageLoader.StartLoad();
    if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    task->SetStep(TitleSelectWaitLoad, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TitleSelectWaitLoad(TaskResult* out, CTaskInfo* task) {
    CTWork_TitleSelect* w = TitleSelectWork(task);
    if (w == nullptr) return SetTaskResult(out, TASK_ERROR);
    if (!w->imageLoader.CheckLoaded()) return SetTaskResult(out, TASK_DONE);
    CTexture* bg = LoadedPicture(&w->imageLoader, kTitleSelectBg);
    CTexture* logo = LoadedPicture(&w->imageLoader, kTitleSelectLogo);
    w->background.SetTexture(bg, 0);
    w->background.SetSrcRectInts(0, 0, 1024, 576);
    w->background.SetPosition(0, 0);
    w->background.SetAlpha(0);
    // Same order as the pictures array: adventure, quiz, heading. SlidePictures and the ease
    // indices rely on it.
    const RECT* tables[3] = {kAdventureCells, kQuizCells, kHeadingCells};
    for (DWORD i = 0; i < 3; ++i) {
        CTitleSelectLogo& p = w->pictures[i];
        p.SetTexture(logo, 0);
        p.SetCellTable(tables[i]);
        p.SetCell(0);
        p.SetAlpha(0);
    }
    // Must follow the SetCell calls above, because the slide is computed from the source widths
    // they set.
    SlidePictures(w);
    CTitleSelectLogo& heading = w->pictures[2];
    // The heading never scales, so it is placed by its corner: its width of 418 gives a left edge
    // of 303.
    heading.SetPosition(kTitleSelectCentreX - heading.GetSrcWidth() / 2, 18);
    w->backButton.SetTexture(logo, 0);
    w->backButton.SetCellTable(kBackCells);
    w->backButton.SetCell(0);
    w->backButton.SetPosition(258, 478);
    w->backButton.SetAlpha(0);
    for (CEaseValue& e : w->appearEase) e.StartMs(500, 0.0f, 1.0f, 0);
    // Until now the draw step was IdleStep, so the quads are not drawn before they have textures,
    // cells and a zero alpha.
    task->SetDrawStep(TitleSelectDraw, nullptr);
    task->SetStep(TitleSelectAppear, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TitleSelectAppear(TaskResult* out, CTaskInfo* task) {
    CTWork_TitleSelect* w = TitleSelectWork(task);
    if (w == nullptr) return SetTaskResult(out, TASK_ERROR);
    const DWORD dt = g_FrameTimer.GetFrameTime();
    // All four eases are advanced before the flag is tested; leaving the loop at the first moving
    // one would hold back the rest.
    bool moving = false;
    for (CEaseValue& e : w->appearEase)
        if (e.UpdateMs(dt)) moving = true;
    w->background.SetAlpha(EaseAlpha(w->appearEase[0].GetValue()));
    w->backButton.SetAlpha(EaseAlpha(w->appearEase[0].GetValue()));
    w->pictures[2].SetAlpha(EaseAlpha(w->appearEase[1].GetValue()));
    w->pictures[0].SetAlpha(EaseAlpha(w->appearEase[2].GetValue()));
    w->pictures[1].SetAlpha(EaseAlpha(w->appearEase[3].GetValue()));
    SlidePictures(w);
    // Checked after the values are applied, so the final alphas and positions are already in the
    // quads when choosing starts.
    if (!moving) task->SetStep(TitleSelectChoose, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TitleSelectChoose(TaskResult* out, CTaskInfo* task) {
    CTWork_TitleSelect* w = TitleSelectWork(task);
    if (w == nullptr) return SetTaskResult(out, TASK_ERROR);
    // Every pass starts from the normal look, so a highlight vanishes as soon as the pointer
    // leaves the item.
    w->pictures[0].SetCell(0);
    w->pictures[1].SetCell(0);
    w->backButton.SetCell(0);

    INT hovered = CTWork_TitleSelect::kChoiceNone;
    CTitleSelectLogo* item = nullptr;
    const bool backHovered = w->backButton.HitTest() != FALSE;
    const bool backKey = g_Input.IsPush(kTitleSelectBack) != 0;
    // Back is tested first, so the back key wins even while the pointer is over a picture.
    if (backHovered || backKey) {
        hovered = CTWork_TitleSelect::kChoiceBack;
        item = &w->backButton;
    } else if (w->pictures[0].HitTest()) {
        hovered = CTWork_TitleSelect::kChoiceAdventure;
        item = &w->pictures[0];
    } else if (w->pictures[1].HitTest()) {
        hovered = CTWork_TitleSelect::kChoiceQuiz;
        item = &w->pictures[1];
    }
    if (item == nullptr) {
        w->cursorSound.Reset();
        return SetTaskResult(out, TASK_DONE);
    }
    item->SetCell(1);
    // With the key alone the pointer is not on the button, so no hover sound is asked for.
    if (hovered != CTWork_TitleSelect::kChoiceBack || backHovered) {
        w->cursorSound.SetItem(0, static_cast<DWORD>(hovered));
        w->cursorSound.PlayIfChanged(0);
    }
    // A click counts as back only with the pointer on the button. If the key is pressed with the
    // pointer elsewhere, clicked stays false and the backKey test below lets the choice through.
    const bool clicked = g_Input.IsPush(kTitleSelectClick) != 0 &&
                         (hovered != CTWork_TitleSelect::kChoiceBack || backHovered);
    if (!clicked && !(hovered == CTWork_TitleSelect::kChoiceBack && backKey))
        return SetTaskResult(out, TASK_DONE);

    item->SetCell(2);
    RequestSystemSe(1);
    w->choice = hovered;
    if (hovered == CTWork_TitleSelect::kChoiceBack) {
        const HRESULT hr = CreateFadeTask(&w->fadeTask, nullptr, 600, 0, false, 0,
                                          w->movePriority + 100, w->drawPriority + 100);
        if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        task->SetStep(TitleSelectWaitFade, nullptr);
        return SetTaskResult(out, TASK_DONE);
    }
    // The appear eases now run backwards and finish after 400 ms, while the chosen picture zooms
    // and fades for 500 ms, so it is the last thing to vanish.
    for (CEaseValue& e : w->appearEase) e.StartMs(400, 1.0f, 0.0f, 0);
    w->zoomEase.StartMs(500, 1.0f, 5.0f, 0);
    w->fadeEase.StartMs(500, 1.0f, 0.0f, 0);
    task->SetStep(TitleSelectLeave, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TitleSelectLeave(TaskResult* out, CTaskInfo* task) {
    CTWork_TitleSelect* w = TitleSelectWork(task);
    if (w == nullptr) return SetTaskResult(out, TASK_ERROR);
    const DWORD dt = g_FrameTimer.GetFrameTime();
    bool moving = false;
    for (CEaseValue& e : w->appearEase)
        if (e.UpdateMs(dt)) moving = true;
    if (w->zoomEase.UpdateMs(dt)) moving = true;
    if (w->fadeEase.UpdateMs(dt)) moving = true;
    SlidePictures(w);
    // Only the adventure or the quiz gets here, since back leaves through TitleSelectWaitFade. For
    // the quiz, chosen is 1, the other picture is 0 and its ease is appearEase[2]; for the
    // adventure the other is 1 with appearEase[3].
    const DWORD chosen = w->choice == CTWork_TitleSelect::kChoiceQuiz ? 1 : 0;
    CTitleSelectLogo& picked = w->pictures[chosen];
    CTitleSelectLogo& other = w->pictures[1 - chosen];
    // Grows up to five times about the centre that PlaceByCentre has set as the origin, while
    // SlidePictures moves both pictures back together.
    picked.SetScale(w->zoomEase.GetValue());
    picked.SetAlpha(EaseAlpha(w->fadeEase.GetValue()));
    other.SetAlpha(EaseAlpha(w->appearEase[2 + (1 - chosen)].GetValue()));
    w->background.SetAlpha(EaseAlpha(w->appearEase[0].GetValue()));
    w->backButton.SetAlpha(EaseAlpha(w->appearEase[0].GetValue()));
    w->pictures[2].SetAlpha(EaseAlpha(w->appearEase[1].GetValue()));
    if (!moving) ApplyChoice(w, task);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TitleSelectWaitFade(TaskResult* out, CTaskInfo* task) {
    CTWork_TitleSelect* w = TitleSelectWork(task);
    if (w == nullptr) return SetTaskResult(out, TASK_ERROR);
    if (IsFadeRunning(w->fadeTask)) return SetTaskResult(out, TASK_DONE);
    ApplyChoice(w, task);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TitleSelectDraw(TaskResult* out, CTaskInfo* task) {
    CTWork_TitleSelect* w = TitleSelectWork(task);
    if (w == nullptr) return SetTaskResult(out, TASK_ERROR);
    // A scene that cannot begin skips this frame's drawing without failing the task, and EndScene
    // is reached only after a successful BeginScene.
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    g_Graphics.ResetViewport();
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetDefaultTransform();
    w->background.Draw();
    for (CTitleSelectLogo& p : w->pictures) p.Draw();
    w->backButton.Draw();
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

HRESULT CreateTitleSelectTask(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                              DWORD drawPriority) {
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "TitleSelect");
    ITaskWork* attached =
        task != nullptr
            ? AttachTaskWork(task, TitleSelectRelease, &g_titleSelectAlloc, "CTWork_TitleSelect")
            : nullptr;
    CTWork_TitleSelect* w = attached != nullptr ? TitleSelectWork(task) : nullptr;
    // One exit for every failure: no task, no work or a failed cast. The half-made task is
    // released and the caller's slot cleared, so no pointer to it remains there.
    if (w == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        if (task != nullptr) ReleaseTask(task, __FILE__, __LINE__);
        if (slot != nullptr) *slot = nullptr;
        return E_FAIL;
    }
    // Kept in the work because the back fade, created much later, derives its own priorities from
    // them.
    w->movePriority = movePriority;
    w->drawPriority = drawPriority;
    task->SetPriority(movePriority);
    task->SetDrawPriority(drawPriority);
    task->SetStep(TitleSelectStart, nullptr);
    task->SetDrawStep(IdleStep, nullptr);
    ShowTask(task);
    LinkTask(parent, task, 1);
    return S_OK;
}
