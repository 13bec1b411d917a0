/*
 * Runs the screen on which one of several answer methods is picked for a character, with a preview
 * window for each method. CreateQuestionSelectTask queues the pictures, and a chain of task steps
 * then waits for them, sets up the quads and plays the opening before QsStepMain takes input.
 * QsHandleInput records the outcome in the work's mode, and the next call of QsStepMain turns that
 * mode into a step. The window steps lead back to QsStepMain, while choosing or backing out ends
 * in QsStepFinish, which writes the answer to the caller's param. QsDraw is a separate draw step
 * that reads the same work object.
 */
#include "games/question_select.h"

#include <algorithm>
#include <cstdio>

#include "core/frame_timer.h"
#include "core/input.h"
#include "core/report.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "games/assort_select.h"
#include "games/quiz_core.h"
#include "graphics/graphics.h"
#include "sound/character_voice.h"

namespace {

// The first button confirms and the second backs out; while the window is open either one moves it
// on.
constexpr DWORD kQsFirstButton = 0x1;
constexpr DWORD kQsSecondButton = 0x2;
constexpr char kQsPartsSheet[] = "QuestionSelectParts.png";

constexpr INT kQsPanelX[kAnswerMethodSlots] = {348, 425, 502, 579, 656};
constexpr INT kQsPanelRestY = 102;
constexpr INT kQsButtonX[kAnswerMethodSlots] = {345, 422, 499, 576, 653};
constexpr INT kQsButtonY = 500;
// Both frames are 75 x 394, so changing the hover state does not alter the size from which the
// layout is computed.
constexpr RECT kQsFrameNormal = {78, 5, 153, 399};
constexpr RECT kQsFrameHovered = {3, 5, 78, 399};
constexpr RECT kQsLabel[kAnswerMethodSlots] = {{275, 202, 324, 400},
                                               {324, 202, 373, 401},
                                               {373, 202, 422, 401},
                                               {224, 202, 273, 290},
                                               {176, 202, 224, 299}};
// The three button rectangles are all 83 x 44, so a change of state leaves the button's box as it
// was.
constexpr RECT kQsButtonNormal = {423, 202, 506, 246};
constexpr RECT kQsButtonHovered = {423, 246, 506, 290};
constexpr RECT kQsButtonPressed = {423, 334, 506, 378};
constexpr RECT kQsWindowFrame = {15, 426, 768, 665};
constexpr RECT kQsThumbnail = {0, 0, 244, 184};
// The captions come from the same picture as the thumbnail, in the strip that begins right below
// its 184 rows.
constexpr RECT kQsCaption[kAnswerMethodSlots] = {{0, 184, 146, 215},
                                                 {0, 184, 146, 215},
                                                 {0, 184, 146, 215},
                                                 {0, 184, 99, 214},
                                                 {0, 184, 103, 214}};
constexpr INT kQsPageCount[kAnswerMethodSlots] = {2, 2, 1, 1, 1};
constexpr INT kQsWindowY = 349;
// The window offsets are x, y pairs measured from the top-left corner of the window frame at scale
// 1.
constexpr INT kQsThumbOffset[2] = {30, 18};
constexpr INT kQsCaptionOffset[2] = {300, 22};
constexpr INT kQsPageOffset[2] = {296, 64};
constexpr INT kQsEaseMs = 400;

CTaskWorkAlloc<CQuestionSelectWork> g_questionSelectAlloc;

// Gives null when the task does not carry this work; the steps answer that with a failed result.
CQuestionSelectWork* QsWork(CTaskInfo* task) {
    CQuestionSelectWork* work = nullptr;
    return SUCCEEDED(CastTaskWork<CQuestionSelectWork>(task, &work)) ? work : nullptr;
}

DWORD QsFrameTime() {
    return g_FrameTimer.GetFrameTime();
}

std::string QsCardName(DWORD character, int which) {
    char name[64];
    // Character 7 with picture 1 gives QC007_01.png.
    std::snprintf(name, sizeof(name), "QC%03u_%02d.png", character, which);
    return name;
}

std::string QsNumberedName(const char* format, int a, int b) {
    char name[64];
    // A format with a single number ignores b. Slot 3 and page 1 give QuizThumText03_01.png with
    // the page format.
    std::snprintf(name, sizeof(name), format, a, b);
    return name;
}

// A loaded picture's entry, or null (reported once per screen): its quads stay empty.
STextureLoadEntry* QsPicture(CQuestionSelectWork* w, CVarcMulTextureLoader* loader,
                             const std::string& member) {
    STextureLoadEntry* e = loader->Get(kQuizArchive, member.c_str());
    if ((e == nullptr || e->video == nullptr) && !w->missingReported) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        w->missingReported = true;
    }
    return e != nullptr && e->video != nullptr ? e : nullptr;
}

// Binds the picture and shows the rectangle (whole picture when null).
void QsBindPicture(CQorTLSquareRender* quad, const STextureLoadEntry* e, const RECT* r) {
    // The texture has to be set before the rectangle, since SetTexture resets the source rectangle
    // to the whole texture. The picture's own imageSize is then used, as the picture may fill only
    // part of it.
    quad->SetTexture(e != nullptr ? e->video : nullptr, 0);
    if (r != nullptr)
        quad->SetSrcRect(r);
    else if (e != nullptr)
        quad->SetSrcRectInts(0, 0, e->imageSize.cx, e->imageSize.cy);
    else
        quad->SetSrcRectInts(0, 0, 0, 0);
}

// The parts sheet comes with the selection controller's pictures; a screen started on its own
// loads it with its cards.
CVarcMulTextureLoader* QsPartsLoader(CQuestionSelectWork* w) {
    return w->param->textures != nullptr ? w->param->textures : &w->loader;
}

BYTE QsByteOf(INT v) {
    // Clamping comes before the narrowing, since 300 would otherwise wrap round to 44.
    return static_cast<BYTE>(std::clamp(v, 0, 255));
}

BYTE QsEaseByte(const CEaseValue& e) {
    return QsByteOf(static_cast<INT>(e.GetValue() * 255.0f));
}

bool QsMethodTaken(const CQuestionSelectWork* w, int slot) {
    const CQuizProgress* record = g_QuizCore.GetProgress(w->character);
    // The mask is indexed by the answer method, not by the slot: method 2 is taken when bit 2 is
    // set. Without a progress record nothing counts as taken.
    return record != nullptr && (record->answeredMask >> AnswerMethodOfSlot(slot) & 1) != 0;
}

void QsSetButtonState(CQuizSelectQuestionExButton* b, INT state) {
    // White is restored first so that the grey of state 0 does not stick. The alpha byte is left
    // alone because the fades own it. State 0 is a taken method, 1 is idle, 2 hovered and 3
    // pressed.
    b->SetRed(0xFF), b->SetGreen(0xFF), b->SetBlue(0xFF);
    b->state = state;
    if (state == 0) {
        b->SetRed(0x80), b->SetGreen(0x80), b->SetBlue(0x80);
        b->SetSrcRect(&kQsButtonNormal);
    } else if (state == 1) {
        b->SetSrcRect(&kQsButtonNormal);
    } else {
        b->SetSrcRect(state == 2 ? &kQsButtonHovered : &kQsButtonPressed);
    }
}

void QsSetPanelState(CAnswerMethodPanel* p, INT state) {
    p->state = state;
    // States 2 and 3 share the hovered frame. The grey of state 0 is applied in QsDrawPanel, which
    // rewrites the colour at each draw.
    p->frame.SetSrcRect(state >= 2 ? &kQsFrameHovered : &kQsFrameNormal);
}

INT QsFrameWidth(const CAnswerMethodPanel& p) {
    return p.frame.GetSrcWidth();
}

INT QsFrameHeight(const CAnswerMethodPanel& p) {
    return p.frame.GetSrcHeight();
}

// Copies the placement into frame and label and draws both. The frame's own position is written
// only here, so hit tests on it see the panel as last drawn.
void QsDrawPanel(CAnswerMethodPanel* p) {
    const CQorDrawObjectBase& r = p->placement;
    for (CQorTLSquareRender* q : {&p->frame, &p->label}) {
        q->SetPosition(r.x, r.y);
        q->SetPositionIsPivot(r.positionIsPivot);
        q->SetRotationDeg(r.rotation);
        q->SetScaleX(r.scaleX);
        q->SetScaleY(r.scaleY);
        q->SetColor(r.color);
        // Follows SetColor and changes only red, green and blue, so that a taken panel still fades
        // with its placement.
        if (p->state == 0) q->SetRed(0x80), q->SetGreen(0x80), q->SetBlue(0x80);
    }
    p->frame.SetOrigin(r.originX, r.originY);
    // The label shares the frame's pivot. Lowering its origin by (12, 150) puts it at that offset
    // inside the frame and makes it scale and turn along with it.
    p->label.SetOrigin(r.originX - 12, r.originY - 150);
    p->frame.SetBlend(r.blend);
    // The label keeps blend 1 even in the glow pass, where the placement's blend is 2 and reaches
    // the frame alone.
    p->label.SetBlend(1);
    p->frame.Draw();
    p->label.Draw();
}

// A window quad drawn with the window's transform so that it appears at (dx, dy) in the frame.
void QsDrawInWindow(const CQuizExMainWindow& win, CQorTLSquareRender* q, INT dx, INT dy) {
    // The pivot is the middle of the window for each part. The 753 x 239 frame at (136, 349) has
    // origin (376, 119), so the pivot is (512, 468); a part at offset (30, 18) gets origin (346,
    // 101) and lands at (166, 367) at full scale.
    q->SetPosition(win.x + win.originX, win.y + win.originY);
    q->SetOrigin(win.originX - dx, win.originY - dy);
    q->SetRotationDeg(win.rotation);
    q->SetScaleX(win.scaleX);
    q->SetScaleY(win.scaleY);
    q->SetColor(win.color);
    q->Draw();
}

void QsDrawWindow(CQuizExMainWindow* win) {
    if (win->visible == 0) return;
    QsDrawInWindow(*win, &win->frame, 0, 0);
    QsDrawInWindow(*win, &win->thumbnail, kQsThumbOffset[0], kQsThumbOffset[1]);
    QsDrawInWindow(*win, &win->caption, kQsCaptionOffset[0], kQsCaptionOffset[1]);
    for (CQorTLSquareRender& page : win->pageQuad)
        if (page.GetVisible() != 0)
            QsDrawInWindow(*win, &page, kQsPageOffset[0] + static_cast<INT>(page.GetSrcRect().left),
                           kQsPageOffset[1]);
}

TaskResult* QsDraw(TaskResult* out, CTaskInfo* task) {
    CQuestionSelectWork* w = QsWork(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    // A scene that cannot begin just skips this draw; the task goes on.
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    g_Graphics.ResetViewport();
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetDefaultTransform();
    w->header.Draw();
    for (CAnswerMethodPanel& p : w->panels) QsDrawPanel(&p);
    for (CQuizSelectQuestionExButton& b : w->buttons) b.Draw();
    if (w->window != nullptr) QsDrawWindow(w->window.get());
    // The glow is the chosen panel drawn a second time over everything else, with blend 2 and the
    // glow's alpha. The steps share this placement, so blend and colour are put back afterwards.
    if (w->glowOn != 0 && w->selected >= 0) {
        CAnswerMethodPanel& p = w->panels[w->selected];
        const DWORD color = p.placement.color;
        p.placement.blend = 2;
        p.placement.SetAlpha(QsByteOf(static_cast<INT>(w->glow.GetValue() * 255.0f)));
        QsDrawPanel(&p);
        p.placement.blend = 1;
        p.placement.color = color;
    }
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

// Declared ahead because the window steps below return to it.
TaskResult* QsStepMain(TaskResult* out, CTaskInfo* task);

TaskResult* QsStepFinish(TaskResult* out, CTaskInfo* task) {
    CQuestionSelectWork* w = QsWork(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    w->mode = CQuestionSelectWork::kFinished;
    // Backing out leaves selected at -1 and reports answer 0; the result code is the same in both
    // cases.
    w->param->answer = w->selected >= 0 ? AnswerMethodOfSlot(w->selected) : 0;
    w->param->result = kCharaSelectOver;
    // The task idles here and does not release itself. Its draw step stays in force.
    task->SetStep(IdleStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

void QsScalePanel(CAnswerMethodPanel* p, float scale, bool spin) {
    p->placement.scaleX = p->placement.scaleY = scale;
    // The angle is in degrees and follows the scale, so a shrinking panel spins: scale 0.5 gives
    // 183 degrees.
    if (spin) p->placement.rotation = scale * 366.0f;
}

// Plays the choice in phases: the other panels shrink, the chosen one moves to the middle and
// grows, it glows, then it vanishes. An early return holds back the later phases. Eases that have
// ended are updated again on each call, so this relies on UpdateMs still returning FALSE after the
// end.
TaskResult* QsStepChoose(TaskResult* out, CTaskInfo* task) {
    CQuestionSelectWork* w = QsWork(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    const DWORD dt = QsFrameTime();
    const BOOL shrinking = w->shrinkEase.UpdateMs(dt);
    const float e = w->shrinkEase.GetValue();
    for (int i = 0; i < kAnswerMethodSlots; ++i)
        if (i != w->selected) QsScalePanel(&w->panels[i], e, true);
    for (CQuizSelectQuestionExButton& b : w->buttons) b.SetAlpha(QsEaseByte(w->shrinkEase));
    if (shrinking) return SetTaskResult(out, TASK_DONE);

    CAnswerMethodPanel& chosen = w->panels[w->selected];
    // All three eases are advanced into variables before the test, because a short-circuited
    // condition would leave some of them standing still.
    const BOOL scaling = w->chosenScale.UpdateMs(dt);
    const BOOL movingX = w->chosenX.UpdateMs(dt);
    const BOOL movingY = w->chosenY.UpdateMs(dt);
    const INT width = QsFrameWidth(chosen), height = QsFrameHeight(chosen);
    // The eases carry the top-left corner while the placement is set by its centre. A 75 x 394
    // frame ends at corner (475, 91), and adding (37, 197) gives the centre (512, 288).
    chosen.placement.x = static_cast<INT>(w->chosenX.GetValue()) + width / 2;
    chosen.placement.y = static_cast<INT>(w->chosenY.GetValue()) + height / 2;
    chosen.placement.originX = width / 2;
    chosen.placement.originY = height / 2;
    QsScalePanel(&chosen, w->chosenScale.GetValue(), false);
    if (scaling || movingX || movingY) return SetTaskResult(out, TASK_DONE);

    // A ping-pong ease never reports an end, so its count of finished runs is used: one up and one
    // down, 400 ms each.
    if (w->glow.GetCount() < 2) {
        w->glowOn = 1;
        w->glow.UpdateMs(dt);
        if (w->glow.GetCount() < 2) return SetTaskResult(out, TASK_DONE);
    }
    const BOOL vanishing = w->chosenVanish.UpdateMs(dt);
    QsScalePanel(&chosen, w->chosenVanish.GetValue(), true);
    // Switched off so that QsDraw does not lay the glow over the panel while it vanishes.
    w->glowOn = 0;
    if (!vanishing) task->SetStep(QsStepFinish, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* QsStepChooseStart(TaskResult* out, CTaskInfo* task) {
    CQuestionSelectWork* w = QsWork(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    // The header changes to the character's second card picture, which was loaded together with
    // the first.
    QsBindPicture(&w->header, QsPicture(w, &w->loader, QsCardName(w->character, 2)), nullptr);
    w->shrinkEase.StartMs(kQsEaseMs, 1.0f, 0.0f, 0);
    for (int i = 0; i < kAnswerMethodSlots; ++i) {
        if (i == w->selected) continue;
        CQorDrawObjectBase& r = w->panels[i].placement;
        const INT width = QsFrameWidth(w->panels[i]), height = QsFrameHeight(w->panels[i]);
        // Moves the pivot to the panel's centre without moving the panel: x 425 becomes 462 with
        // origin 37. Shrinking and spinning then happen on the spot.
        r.x += width / 2, r.y += height / 2;
        r.originX = width / 2, r.originY = height / 2;
    }
    // The chosen panel keeps its corner placement for now, as the movement eases start from that
    // corner; QsStepChoose changes it to the centre later.
    const CAnswerMethodPanel& chosen = w->panels[w->selected];
    const INT width = QsFrameWidth(chosen), height = QsFrameHeight(chosen);
    w->chosenScale.StartMs(kQsEaseMs, 1.0f, 1.5f, 0);
    w->chosenX.StartMs(kQsEaseMs, static_cast<float>(chosen.placement.x),
                       static_cast<float>(512 - width / 2), 0);
    w->chosenY.StartMs(kQsEaseMs, static_cast<float>(chosen.placement.y),
                       static_cast<float>(288 - height / 2), 0);
    // The eases of the later phases are started here too, but they stand still until QsStepChoose
    // reaches their phase and updates them.
    w->glow.StartMs(kQsEaseMs, 0.0f, 1.0f, 0);
    w->chosenVanish.StartMs(kQsEaseMs, 1.0f, 0.0f, 0);
    task->SetStep(QsStepChoose, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Splits the page area at a moving edge: the new page shows its columns left of the edge and the
// old page those from the edge on. At 200 the new page covers 0 to 200 and the old page starts at
// 200. The minimum keeps the edge inside the narrower picture, and a missing page counts as size
// 0.
void QsPlaceWindowPages(CQuizExMainWindow* win) {
    const STextureLoadEntry* incoming = win->newPage;
    const STextureLoadEntry* outgoing = win->oldPage;
    const INT newWidth = incoming != nullptr ? incoming->imageSize.cx : 0;
    const INT oldWidth = outgoing != nullptr ? outgoing->imageSize.cx : 0;
    const INT newHeight = incoming != nullptr ? incoming->imageSize.cy : 0;
    const INT oldHeight = outgoing != nullptr ? outgoing->imageSize.cy : 0;
    win->pageQuad[0].SetSrcRectInts(0, 0, std::min(win->pageReveal.GetValue(), newWidth),
                                    newHeight);
    win->pageQuad[1].SetSrcRectInts(std::min(win->pageWipe.GetValue(), oldWidth), 0, oldWidth,
                                    oldHeight);
}

TaskResult* QsStepWindowPage(TaskResult* out, CTaskInfo* task) {
    CQuestionSelectWork* w = QsWork(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    CQuizExMainWindow* win = w->window.get();
    const DWORD dt = QsFrameTime();
    // Both timers must advance on each call, so their results are stored before they are combined.
    const bool revealing = win->pageReveal.AdvanceOrSkip(dt);
    const bool wiping = win->pageWipe.AdvanceOrSkip(dt);
    QsPlaceWindowPages(win);
    if (revealing || wiping) return SetTaskResult(out, TASK_DONE);
    // The old page is fully wiped by now and is hidden until the next turn.
    win->pageQuad[1].SetVisible(0);
    w->mode = CQuestionSelectWork::kWaitInput;
    task->SetStep(QsStepMain, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Needs an open window with a page left to show; QsHandleInput checks both. The current page
// becomes the outgoing one before the next is looked up, or the picture to wipe would be lost.
void QsTurnPage(CQuestionSelectWork* w) {
    CQuizExMainWindow* win = w->window.get();
    const int next = win->page + 1;
    win->page = next;
    win->oldPage = win->newPage;
    win->newPage =
        QsPicture(w, &win->loader, QsNumberedName("QuizThumText%02d_%02d.png", win->slot, next));
    QsBindPicture(&win->pageQuad[0], win->newPage, nullptr);
    QsBindPicture(&win->pageQuad[1], win->oldPage, nullptr);
    win->pageQuad[0].SetVisible(1);
    win->pageQuad[1].SetVisible(1);
    const INT newWidth = win->newPage != nullptr ? win->newPage->imageSize.cx : 0;
    const INT oldWidth = win->oldPage != nullptr ? win->oldPage->imageSize.cx : 0;
    // Both timers run over the wider of the two pages, so they stay equal and the two edges meet
    // during the whole turn.
    const auto span = static_cast<SHORT>(std::max(newWidth, oldWidth));
    win->pageReveal.Start(600, 0, span);
    win->pageWipe.Start(600, 0, span);
    // The binding above made both pages show in full, so they are cut to the start of the wipe
    // before the next draw.
    QsPlaceWindowPages(win);
}

// Scale and alpha of the window follow windowEase; TRUE while it moves.
bool QsEaseWindow(CQuestionSelectWork* w) {
    const BOOL moving = w->windowEase.UpdateMs(QsFrameTime());
    CQuizExMainWindow* win = w->window.get();
    win->scaleX = win->scaleY = w->windowEase.GetValue();
    win->SetAlpha(QsEaseByte(w->windowEase));
    return moving != FALSE;
}

TaskResult* QsStepWindowOpen(TaskResult* out, CTaskInfo* task) {
    CQuestionSelectWork* w = QsWork(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    // The step repeats until the ease ends, and input stays blocked meanwhile because only
    // QsStepMain reads it.
    if (QsEaseWindow(w)) return SetTaskResult(out, TASK_DONE);
    w->mode = CQuestionSelectWork::kWaitInput;
    task->SetStep(QsStepMain, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* QsStepWindowClose(TaskResult* out, CTaskInfo* task) {
    CQuestionSelectWork* w = QsWork(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    if (QsEaseWindow(w)) return SetTaskResult(out, TASK_DONE);
    // The window goes only after it has shrunk to nothing. QsDraw checks the pointer, so it may be
    // null from here on.
    w->window->loader.Release();
    w->window.reset();
    // Hands the input back to the panels and buttons.
    w->windowOpen = 0;
    w->selected = -1;
    w->mode = CQuestionSelectWork::kWaitInput;
    task->SetStep(QsStepMain, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* QsStepWindowLoad(TaskResult* out, CTaskInfo* task) {
    CQuestionSelectWork* w = QsWork(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    CQuizExMainWindow* win = w->window.get();
    // While the files load the window exists with visible 0, so QsDraw passes over it.
    if (!win->loader.CheckLoaded()) return SetTaskResult(out, TASK_DONE);
    const STextureLoadEntry* thumb =
        QsPicture(w, &win->loader, QsNumberedName("QuizThum%02d.png", win->slot, 0));
    QsBindPicture(&win->thumbnail, thumb, &kQsThumbnail);
    QsBindPicture(&win->caption, thumb, &kQsCaption[win->slot]);
    // Binding with a rectangle sets that rectangle even without a picture, so both are emptied
    // here to show nothing.
    if (thumb == nullptr)
        win->thumbnail.SetSrcRectInts(0, 0, 0, 0), win->caption.SetSrcRectInts(0, 0, 0, 0);
    STextureLoadEntry* pages[2] = {};
    for (int p = 0; p < 2; ++p) {
        // A page beyond the slot's count is not looked up, so it cannot set off the
        // missing-picture report.
        if (p < win->pageCount)
            pages[p] = QsPicture(w, &win->loader,
                                 QsNumberedName("QuizThumText%02d_%02d.png", win->slot, p + 1));
        QsBindPicture(&win->pageQuad[p], pages[p], nullptr);
    }
    // The page shown now is what the next QsTurnPage wipes away.
    win->newPage = pages[0];
    win->page = 1;
    win->pageQuad[1].SetVisible(0);
    const INT width = win->frame.GetSrcWidth(), height = win->frame.GetSrcHeight();
    // Centres the window on x 512: the frame is 753 wide, so x is 512 - 376 = 136. The origin in
    // its middle makes it grow from the centre.
    win->x = 512 - width / 2;
    win->y = kQsWindowY;
    win->originX = width / 2;
    win->originY = height / 2;
    // Alpha and scale are zeroed before the window becomes visible, so it does not flash at full
    // size ahead of the ease.
    win->SetAlpha(0);
    win->scaleX = win->scaleY = 0.0f;
    win->visible = 1;
    w->windowEase.StartMs(kQsEaseMs, 0.0f, 1.0f, 0);
    task->SetStep(QsStepWindowOpen, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* QsStepWindowCreate(TaskResult* out, CTaskInfo* task) {
    CQuestionSelectWork* w = QsWork(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    // Lets go of the pictures of a window that is still there before it is replaced.
    if (w->window != nullptr) w->window->loader.Release();
    w->window = std::make_unique<CQuizExMainWindow>();
    CQuizExMainWindow* win = w->window.get();
    QsBindPicture(&win->frame, QsPicture(w, QsPartsLoader(w), kQsPartsSheet), &kQsWindowFrame);
    const int slot = w->selected;
    win->loader.AddFile(kQuizArchive, QsNumberedName("QuizThum%02d.png", slot, 0).c_str(), 1);
    // Both page names are queued for each slot; pageCount decides later which of them are used.
    for (int p = 1; p <= 2; ++p)
        win->loader.AddFile(kQuizArchive,
                            QsNumberedName("QuizThumText%02d_%02d.png", slot, p).c_str(), 1);
    win->loader.StartLoad();
    win->pageCount = kQsPageCount[slot];
    win->visible = 0;
    win->pageQuad[0].SetVisible(1);
    win->pageQuad[1].SetVisible(0);
    win->slot = slot;
    task->SetStep(QsStepWindowLoad, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

void QsHandleInput(CQuestionSelectWork* w) {
    // Hover is worked out afresh on each call, so last time's highlight is cleared first. State 0
    // is skipped, which keeps taken methods grey and out of reach.
    for (CAnswerMethodPanel& p : w->panels)
        if (p.state != 0) QsSetPanelState(&p, 1);
    for (CQuizSelectQuestionExButton& b : w->buttons)
        if (b.state != 0) QsSetButtonState(&b, 1);
    const bool first = g_Input.IsPush(kQsFirstButton) != 0;
    const bool second = g_Input.IsPush(kQsSecondButton) != 0;
    INT group = -1, item = -1;
    bool press = false;
    if (w->windowOpen == 0) {
        // Backing out is tested before the cursor, so it wins when both buttons are pushed over a
        // panel.
        if (second && w->noCancel == 0) {
            w->cursorSe.Reset();
            w->cursorSe.SetItem(1, 1);
            w->cursorSe.PlayIfChanged(2);
            w->selected = -1;
            w->mode = CQuestionSelectWork::kBackedOut;
            return;
        }
        // The search stops at the first hit, and panels come before buttons. The test uses the
        // frame's position from the last QsDrawPanel.
        for (int i = 0; i < kAnswerMethodSlots && group < 0; ++i)
            if (w->panels[i].state != 0 && w->panels[i].frame.HitTest()) group = 0, item = i;
        for (int i = 0; i < kAnswerMethodSlots && group < 0; ++i)
            if (w->buttons[i].state != 0 && w->buttons[i].HitTest()) group = 1, item = i;
        press = group >= 0 && first;
    } else if (first || second) {
        group = 2, item = 0, press = true;
    }
    if (group < 0) {
        // With nothing under the cursor the last item is forgotten, so coming back to it counts as
        // a change again.
        w->cursorSe.Reset();
        return;
    }
    if (!press) {
        if (group == 0) QsSetPanelState(&w->panels[item], 2);
        if (group == 1) QsSetButtonState(&w->buttons[item], 2);
        // No reset here: resting on the same item is no change, so its sound is not repeated on
        // each call.
        w->cursorSe.SetItem(static_cast<DWORD>(group), static_cast<DWORD>(item));
        w->cursorSe.PlayIfChanged(0);
        return;
    }
    // The reset makes the press count as a change even though hovering has already set the same
    // item.
    w->cursorSe.Reset();
    w->cursorSe.SetItem(static_cast<DWORD>(group), static_cast<DWORD>(item));
    w->cursorSe.PlayIfChanged(1);
    if (group == 0) {
        w->selected = item;
        QsSetPanelState(&w->panels[item], 3);
        w->mode = CQuestionSelectWork::kChosen;
    } else if (group == 1) {
        w->selected = item;
        QsSetButtonState(&w->buttons[item], 3);
        w->mode = CQuestionSelectWork::kOpenWindow;
        // Non-zero from here until QsStepWindowClose; it sends pushes to the window instead of the
        // panels and buttons.
        w->windowOpen = 2;
    } else if (w->window->page >= w->window->pageCount) {
        w->mode = CQuestionSelectWork::kCloseWindow;
    } else {
        QsTurnPage(w);
        w->mode = CQuestionSelectWork::kTurnPage;
    }
}

TaskResult* QsStepMain(TaskResult* out, CTaskInfo* task) {
    CQuestionSelectWork* w = QsWork(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    // Acts on the mode that an earlier call left behind. Most cases also call the new step at
    // once, so that it does not wait for the next call.
    switch (w->mode) {
        case CQuestionSelectWork::kChosen:
            task->SetStep(QsStepChooseStart, nullptr);
            return QsStepChooseStart(out, task);
        case CQuestionSelectWork::kOpenWindow:
            task->SetStep(QsStepWindowCreate, nullptr);
            return QsStepWindowCreate(out, task);
        case CQuestionSelectWork::kTurnPage:
            task->SetStep(QsStepWindowPage, nullptr);
            return QsStepWindowPage(out, task);
        case CQuestionSelectWork::kCloseWindow:
            // The ease has to be started before the step changes, because QsStepWindowClose only
            // advances it.
            w->windowEase.StartMs(kQsEaseMs, 1.0f, 0.0f, 0);
            task->SetStep(QsStepWindowClose, nullptr);
            return SetTaskResult(out, TASK_DONE);
        case CQuestionSelectWork::kBackedOut:
            task->SetStep(QsStepFinish, nullptr);
            return QsStepFinish(out, task);
        default:
            QsHandleInput(w);
            return SetTaskResult(out, TASK_DONE);
    }
}

// Plays the opening in three phases: the header unrolls and fades in, the panels drop one after
// another, then the buttons fade in. Each early return keeps the later phases waiting.
TaskResult* QsStepOpen(TaskResult* out, CTaskInfo* task) {
    CQuestionSelectWork* w = QsWork(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    const DWORD dt = QsFrameTime();
    const bool revealing = w->headerReveal.AdvanceOrSkip(dt);
    const bool fading = w->headerAlpha.AdvanceOrSkip(dt);
    const SFloatRect& src = w->header.GetSrcRect();
    // The source height grows from 0 with the timer, which uncovers the header from its top edge
    // downwards.
    w->header.SetSrcRectInts(static_cast<int>(src.left), 0, static_cast<int>(src.right),
                             w->headerReveal.GetValue());
    w->header.SetAlpha(QsByteOf(w->headerAlpha.GetValue()));
    if (revealing || fading) return SetTaskResult(out, TASK_DONE);

    bool dropping = false;
    for (int i = 0; i < kAnswerMethodSlots; ++i) {
        // A panel starts to fall once its left neighbour has reached 0.6 of its way. One still
        // waiting counts as dropping; otherwise the phase could end before it had moved.
        if (i == 0 || w->dropEase[i - 1].GetValue() >= 0.6f) {
            if (w->dropEase[i].UpdateMs(dt)) dropping = true;
        } else {
            dropping = true;
        }
        CAnswerMethodPanel& p = w->panels[i];
        const INT height = QsFrameHeight(p);
        const float e = w->dropEase[i].GetValue();
        p.placement.x = kQsPanelX[i];
        // A 394-high panel goes from -394, just above the screen, to 102: halfway through, -394 +
        // 248 gives -146.
        p.placement.y = -height + static_cast<INT>(e * static_cast<float>(height + kQsPanelRestY));
        p.placement.SetAlpha(QsByteOf(static_cast<INT>(e * 255.0f)));
    }
    if (dropping) return SetTaskResult(out, TASK_DONE);

    const bool showing = w->buttonAlpha.AdvanceOrSkip(dt);
    for (CQuizSelectQuestionExButton& b : w->buttons)
        b.SetAlpha(QsByteOf(w->buttonAlpha.GetValue()));
    if (showing) return SetTaskResult(out, TASK_DONE);

    // Reached once, as the step changes right after. Character 0 and a character without a record
    // stay silent.
    if (w->character >= 1) {
        const CQuizProgress* record = g_QuizCore.GetProgress(w->character);
        if (record != nullptr) PlayCharacterVoice(static_cast<LONG>(record->voiceId));
    }
    task->SetStep(QsStepMain, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

void QsSetup(CQuestionSelectWork* w) {
    const STextureLoadEntry* card = QsPicture(w, &w->loader, QsCardName(w->character, 1));
    QsBindPicture(&w->header, card, nullptr);
    const INT headerHeight = card != nullptr ? card->imageSize.cy : 0;
    // Puts the header's lower edge at y 576: a picture 400 high is placed at 176.
    w->header.SetPosition(0, 576 - headerHeight);
    const STextureLoadEntry* sheet = QsPicture(w, QsPartsLoader(w), kQsPartsSheet);
    for (int i = 0; i < kAnswerMethodSlots; ++i) {
        CAnswerMethodPanel& p = w->panels[i];
        QsBindPicture(&p.frame, sheet, &kQsFrameNormal);
        QsBindPicture(&p.label, sheet, &kQsLabel[i]);
        p.placement.SetAlpha(0);
        p.placement.x = kQsPanelX[i];
        // The panel starts exactly its own height above the screen, where the drop in QsStepOpen
        // begins.
        p.placement.y = -QsFrameHeight(p);
        p.state = QsMethodTaken(w, i) ? 0 : 1;
        CQuizSelectQuestionExButton& b = w->buttons[i];
        QsBindPicture(&b, sheet, &kQsButtonNormal);
        QsSetButtonState(&b, QsMethodTaken(w, i) ? 0 : 1);
    }
    w->headerReveal.Start(500, 0, static_cast<SHORT>(headerHeight));
    w->headerAlpha.Start(500, 0, 255);
    for (CEaseValue& e : w->dropEase) e.StartMs(250, 0.0f, 1.0f, 0);
    const SFloatRect& src = w->header.GetSrcRect();
    // Cut to zero rows so that the header is not seen before its reveal starts.
    w->header.SetSrcRectInts(static_cast<int>(src.left), 0, static_cast<int>(src.right), 0);
    w->header.SetAlpha(0);
    for (int i = 0; i < kAnswerMethodSlots; ++i) {
        // Comes after QsSetButtonState, which does not touch alpha, so the buttons stay invisible
        // until their fade.
        w->buttons[i].SetAlpha(0);
        w->buttons[i].SetPosition(kQsButtonX[i], kQsButtonY);
    }
    w->buttonAlpha.Start(400, 0, 255);
}

TaskResult* QsStepWaitLoad(TaskResult* out, CTaskInfo* task) {
    CQuestionSelectWork* w = QsWork(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    // A hidden screen waits here with its pictures loading or loaded. Only the task's own loader
    // is checked, so a parts sheet supplied through param must be ready by then.
    if (!w->loader.CheckLoaded() || w->mode == CQuestionSelectWork::kHidden)
        return SetTaskResult(out, TASK_DONE);
    QsSetup(w);
    task->SetStep(QsStepOpen, nullptr);
    // Drawing starts only now, when the quads have their pictures and starting positions.
    task->SetDrawStep(QsDraw, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* QsRelease(TaskResult* out, CTaskInfo* task) {
    CQuestionSelectWork* w = nullptr;
    // The pictures are released before the work itself is deleted; a task without this work just
    // goes on to the deletion.
    if (SUCCEEDED(CastTaskWorkIfAny<CQuestionSelectWork>(task, &w)) && w != nullptr)
        w->loader.Release();
    return DeleteWorkRelease(out, task);
}

}  // namespace

void CPingPongEase::Start(float durationSec, float from, float to, INT easeMode) {
    // Duration and mode are remembered because each reversal starts the ease anew with them.
    duration = durationSec;
    mode = easeMode;
    ease.Start(durationSec, from, to, easeMode);
    count = 0;
}

void CPingPongEase::StartMs(INT durationMs, float from, float to, INT easeMode) {
    // Dividing by 1000.0 keeps the fraction: 400 ms becomes 0.4 s, where whole numbers would give
    // 0.
    Start(static_cast<float>(durationMs / 1000.0), from, to, easeMode);
}

BOOL CPingPongEase::Update(float dtSec) {
    // At the end of a run the bounds are swapped and the ease starts back from the value it
    // reached, so there is no jump. The result is TRUE in each case; callers stop by the count.
    if (!ease.Update(dtSec)) {
        const float from = ease.from, to = ease.to;
        ease.Start(duration, to, from, mode);
        ++count;
    }
    return TRUE;
}

BOOL CPingPongEase::UpdateMs(DWORD elapsedMs) {
    return Update(static_cast<float>(elapsedMs / 1000.0));
}

CQuizExMainWindow::~CQuizExMainWindow() {
    // After QsStepWindowClose this is the second Release of the same loader, so Release has to
    // tolerate being repeated.
    loader.Release();
}

CQuestionSelectWork::~CQuestionSelectWork() {
    // Covers a task released while its window is still open.
    if (window != nullptr) window->loader.Release();
    loader.Release();
}

// Starts the screen as a child of parent. It returns S_OK even on failure, so the caller has to
// look at the slot, which is then null. param is kept by pointer and written in QsStepFinish, so
// it must outlive the task.
HRESULT CreateQuestionSelectTask(CTaskInfo** slot, CTaskInfo* parent, SCharaSelectParam* param,
                                 bool hidden, bool noCancel) {
    SetActivePartId(0);
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    ITaskWork* attached = task != nullptr ? AttachTaskWork(task, QsRelease, &g_questionSelectAlloc,
                                                           "CQuestionSelectWork")
                                          : nullptr;
    CQuestionSelectWork* w = attached != nullptr ? QsWork(task) : nullptr;
    // Undoes a half-built task: whatever was created is released and the slot cleared, so the
    // caller is not left with a dead pointer.
    if (w == nullptr || param == nullptr) {
        if (task != nullptr) ReleaseTask(task, __FILE__, __LINE__);
        if (slot != nullptr) *slot = nullptr;
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return S_OK;
    }
    w->param = param;
    w->character = param->character;
    task->SetPriority(param->movePriority + 10);
    task->SetDrawPriority(param->drawPriority + 10);
    // Both card pictures are loaded up front, so the second is at hand as soon as a choice is
    // made.
    for (int which = 1; which <= 2; ++which)
        w->loader.AddFile(kQuizArchive, QsCardName(param->character, which).c_str(), 1);
    if (param->textures == nullptr) w->loader.AddFile(kQuizArchive, kQsPartsSheet, 1);
    w->loader.StartLoad();
    w->mode = hidden ? CQuestionSelectWork::kHidden : CQuestionSelectWork::kWaitInput;
    w->noCancel = noCancel ? 1 : 0;
    task->SetStep(QsStepWaitLoad, nullptr);
    // Draws nothing until QsStepWaitLoad puts QsDraw in place.
    task->SetDrawStep(IdleStep, nullptr);
    ShowTask(task);
    LinkTask(parent, task, 1);
    return S_OK;
}

HRESULT SetQuestionSelectHidden(CTaskInfo* task, bool hidden) {
    CQuestionSelectWork* w = nullptr;
    if (task == nullptr || FAILED(CastTaskWorkIfAny<CQuestionSelectWork>(task, &w)) || w == nullptr)
        return S_OK;
    // The hidden mode is tested only in QsStepWaitLoad, so taking it away is what lets a waiting
    // screen set itself up and open.
    w->mode = hidden ? CQuestionSelectWork::kHidden : CQuestionSelectWork::kWaitInput;
    return S_OK;
}
