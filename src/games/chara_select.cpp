/*
 * Runs a selection screen as a controller task with child screens that talk to it through one
 * shared SCharaSelectParam. The controller loads the sheets, brings in background and caption,
 * starts the children named in `pending` and then polls `result`. The character screen lets its
 * panels appear, waits for a choice, gathers the panels in the middle, plays a voice, fades and
 * writes its answer. A choice makes the controller change the caption and open the answer-method
 * screen; a result of kCharaSelectOver makes it fade out and release everything.
 */
#include "games/chara_select.h"

#include <algorithm>

#include "core/frame_timer.h"
#include "core/input.h"
#include "core/report.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "effects/fade.h"
#include "games/assort_select.h"
#include "games/question_select.h"
#include "games/quiz_core.h"
#include "graphics/graphics.h"
#include "platform/kernel/cp932_literal.h"
#include "sound/character_voice.h"
#include "sound/sound_command.h"

namespace {

constexpr DWORD kCsDecide = 0x1;
constexpr DWORD kCsCancel = 0x2;
constexpr char kCsBackSheet[] = "CharaSelectBG.png";
constexpr char kCsFaceSheet[] = "CharaSelectFace.png";
constexpr char kCsPartsSheet[] = "QuestionSelectParts.png";
const char* const kCsAskCharacter = KQ_CP932("誰を選択しますか？");
const char* const kCsAskMethod = KQ_CP932("回答方法を選択してください。");
constexpr WORD kCsTextHeight = 24;
constexpr WORD kCsTextWeight = 600;

constexpr RECT kCsFrame = {819, 140, 1003, 313};
constexpr RECT kCsMark = {815, 0, 995, 128};
// Indexed by state - 1: idle, hovered, chosen. The cells are not in sheet order, so the hovered
// plate is the one at x = 404 and the chosen one at x = 202. All three are 202 x 221, so a change
// of state never moves the layout.
constexpr RECT kCsPlate[3] = {{0, 684, 202, 905}, {404, 684, 606, 905}, {202, 684, 404, 905}};
constexpr RECT kCsCaptionPlate = {0, 613, 526, 679};
constexpr RECT kCsBackground = {1, 1, 801, 601};

struct SCsFaceCells {
    RECT face[2];  // state 1; states 2 and 3
    RECT name[2];
};
// Indexed by character - 1, so characters run from 1 to 6 and the order here is also the order of
// the panels on the screen.
constexpr SCsFaceCells kCsFaces[kCharaPanelCount] = {
    {{{0, 166, 180, 332}, {180, 166, 359, 332}}, {{126, 359, 246, 386}, {126, 386, 246, 413}}},
    {{{713, 338, 895, 508}, {713, 168, 895, 338}}, {{345, 359, 373, 388}, {345, 388, 373, 417}}},
    {{{636, 0, 794, 163}, {794, 0, 952, 163}}, {{247, 359, 344, 387}, {247, 387, 344, 418}}},
    {{{359, 168, 536, 338}, {536, 168, 713, 338}}, {{0, 359, 125, 387}, {0, 386, 125, 413}}},
    {{{344, 0, 490, 159}, {490, 0, 636, 159}}, {{374, 359, 437, 389}, {374, 389, 437, 419}}},
    {{{0, 0, 172, 157}, {172, 0, 344, 157}}, {{438, 359, 504, 389}, {438, 389, 504, 419}}},
};

CTaskWorkAlloc<CCharaSelectCtrlWork> g_charaCtrlAlloc;
CTaskWorkAlloc<CCharaSelectWork> g_charaSelectAlloc;

// Null when the cast fails. The steps answer that with FailTaskStep, and the functions that create
// the tasks treat it as a failed creation.
template <class W>
W* CsWork(CTaskInfo* task) {
    W* work = nullptr;
    return SUCCEEDED(CastTaskWork<W>(task, &work)) ? work : nullptr;
}

// Clamps before narrowing: a plain cast would turn 256 into 0 and -1 into 255, and a fade would
// flash at its ends.
BYTE CsByte(INT v) {
    return static_cast<BYTE>(std::clamp(v, 0, 255));
}

// A null loader, an unknown member and an entry without a texture all end in null, so callers have
// one case to test.
CVTexture* CsTexture(CVarcMulTextureLoader* loader, const char* member) {
    const STextureLoadEntry* e = loader != nullptr ? loader->Get(kQuizArchive, member) : nullptr;
    return e != nullptr ? e->video : nullptr;
}

void CsBind(CQorTLSquareRender* quad, CVTexture* texture, const RECT& r) {
    quad->SetTexture(texture, 0);
    quad->SetSrcRect(&r);
}

// ---- the character panels ----

INT CsPlateWidth(const SCharaPanel& p) {
    return p.plate.GetSrcWidth();
}

INT CsPlateHeight(const SCharaPanel& p) {
    return p.plate.GetSrcHeight();
}

// Picks the cells for a state: the plate has one for each of the three states, while face and name
// have one for state 1 and a lit one for 2 and 3. State 3 therefore differs from 2 by its plate
// alone. p->character must already be set, as it indexes the table.
void CsSetCharaPanelState(SCharaPanel* p, INT state) {
    p->state = state;
    const SCsFaceCells& cells = kCsFaces[p->character - 1];
    const int lit = state >= 2 ? 1 : 0;
    p->plate.SetSrcRect(&kCsPlate[std::clamp(state, 1, 3) - 1]);
    p->face.SetSrcRect(&cells.face[lit]);
    p->name.SetSrcRect(&cells.name[lit]);
}

// Shifts a part by moving its origin the other way instead of its position. With a panel origin of
// 0 and dx = 11 the origin becomes -11, so the part lies 11 pixels to the right. All parts keep
// the same pivot, so they turn and scale as one panel.
void CsDrawCharaQuad(const CQorDrawObjectBase& r, CQorTLSquareRender* q, INT dx, INT dy) {
    q->SetPosition(r.x, r.y);
    q->SetOrigin(r.originX - dx, r.originY - dy);
    q->SetRotationDeg(r.rotation);
    q->SetScaleX(r.scaleX);
    q->SetScaleY(r.scaleY);
    q->SetColor(r.color);
    q->Draw();
}

void CsDrawCharaPanel(SCharaPanel* p) {
    const CQorDrawObjectBase& r = p->placement;
    const INT frameW = p->frame.GetSrcWidth();
    const INT faceW = p->face.GetSrcWidth(), faceH = p->face.GetSrcHeight();
    CsDrawCharaQuad(r, &p->frame, 11, 10);
    CsDrawCharaQuad(r, &p->face, 11 + frameW / 2 - faceW / 2, std::max(0, 181 - faceH));
    CsDrawCharaQuad(r, &p->plate, 0, 0);
    CsDrawCharaQuad(r, &p->name, CsPlateWidth(*p) / 2 - p->name.GetSrcWidth() / 2, 180);
    if (p->mark.GetVisible() != 0) CsDrawCharaQuad(r, &p->mark, 5, 20);
}

// The chosen panel is drawn last, so it ends up on top when the panels meet in the middle. If the
// scene cannot begin, the frame is skipped without an error.
TaskResult* CharaDraw(TaskResult* out, CTaskInfo* task) {
    CCharaSelectWork* w = CsWork<CCharaSelectWork>(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    g_Graphics.ResetViewport();
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetDefaultTransform();
    for (int i = 0; i < kCharaPanelCount; ++i)
        if (i != w->selected) CsDrawCharaPanel(&w->panels[i]);
    if (w->selected >= 0) CsDrawCharaPanel(&w->panels[w->selected]);
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

// `selected` counts from 0 and `character` from 1, so panel 2 is reported as character 3. A choice
// also asks for the answer-method screen through `pending`; without one the controller is told
// that the selection is over.
void CsWriteCharaResult(CCharaSelectWork* w) {
    if (w->selected >= 0) {
        w->param->pending |= kCharaSelectPendingMethod;
        w->param->result = kCharaSelectChosen;
        w->param->character = static_cast<DWORD>(w->selected + 1);
    } else {
        w->param->result = kCharaSelectOver;
    }
}

// The step stays current and writes the same result again each frame, with the panels still drawn,
// until the controller has faded out and ends this task.
TaskResult* CharaCancelStep(TaskResult* out, CTaskInfo* task) {
    CCharaSelectWork* w = CsWork<CCharaSelectWork>(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    CsWriteCharaResult(w);
    StopBgmsExcept(0, 0);
    return SetTaskResult(out, TASK_DONE);
}

// Waits for the chosen character's voice, which a press cuts short, and only then lets the fade
// advance. The fade was started in CharaGatherStep but moves on only through Advance, so it begins
// at full alpha here. From then on the chosen panel fades and the others are hidden at once.
TaskResult* CharaLeaveStep(TaskResult* out, CTaskInfo* task) {
    CCharaSelectWork* w = CsWork<CCharaSelectWork>(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    if (g_Input.GetPush() != 0) StopVoicesExcept(0, 0);
    if (w->selected >= 0 && IsVoiceNumberPlaying(0)) return SetTaskResult(out, TASK_DONE);
    const bool fading = w->fadeOut.Advance(g_FrameTimer.GetFrameTime());
    for (int i = 0; i < kCharaPanelCount; ++i)
        w->panels[i].placement.SetAlpha(i == w->selected ? CsByte(w->fadeOut.GetValue()) : 0);
    if (fading) return SetTaskResult(out, TASK_DONE);
    // The result is written before EndTask, as the work belongs to the task being ended. Both
    // steps are set idle so that neither touches it again.
    CsWriteCharaResult(w);
    task->SetStep(IdleStep, nullptr);
    task->SetDrawStep(IdleStep, nullptr);
    EndTask(task);
    return SetTaskResult(out, TASK_DONE);
}

// Moves all panels towards the middle and goes on when the last one has arrived. Each axis is
// updated in its own statement, so one still moving never keeps another from advancing.
TaskResult* CharaMoveStep(TaskResult* out, CTaskInfo* task) {
    CCharaSelectWork* w = CsWork<CCharaSelectWork>(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    if (w->selected < 0) {
        task->SetStep(CharaLeaveStep, nullptr);
        return SetTaskResult(out, TASK_DONE);
    }
    const DWORD dt = g_FrameTimer.GetFrameTime();
    bool moving = false;
    for (int i = 0; i < kCharaPanelCount; ++i) {
        if (w->moveX[i].UpdateMs(dt)) moving = true;
        if (w->moveY[i].UpdateMs(dt)) moving = true;
        w->panels[i].placement.x = static_cast<INT>(w->moveX[i].GetValue());
        w->panels[i].placement.y = static_cast<INT>(w->moveY[i].GetValue());
    }
    if (moving) return SetTaskResult(out, TASK_DONE);
    const CQuizProgress* record = g_QuizCore.GetProgress(static_cast<DWORD>(w->selected + 1));
    // Plays once, because the step changes right after it. A character without a progress record
    // gets voice 0.
    PlayCharacterVoice(record != nullptr ? static_cast<LONG>(record->voiceId) : 0);
    task->SetStep(CharaLeaveStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Aims every panel at the one spot that centres a plate on the 1024 x 576 screen: x = 512 - 101 =
// 411 and y = 288 - 110 = 178, where 221 / 2 is cut to 110. The start values are the current
// places, so the panels set off without a jump.
TaskResult* CharaGatherStep(TaskResult* out, CTaskInfo* task) {
    CCharaSelectWork* w = CsWork<CCharaSelectWork>(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    for (int i = 0; i < kCharaPanelCount; ++i) {
        const SCharaPanel& p = w->panels[i];
        w->moveX[i].StartMs(450, static_cast<float>(p.placement.x),
                            static_cast<float>(512 - CsPlateWidth(p) / 2), 0);
        w->moveY[i].StartMs(450, static_cast<float>(p.placement.y),
                            static_cast<float>(288 - CsPlateHeight(p) / 2), 0);
    }
    w->fadeOut.Start(450, 255, 0);
    task->SetStep(CharaMoveStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// One frame of choosing. Cancel is tested first, so it still wins in the frame after a decision. A
// decision sets `decided` and is acted on in the next frame, which lets the panel be drawn once in
// its chosen state.
TaskResult* CharaSelectStep(TaskResult* out, CTaskInfo* task) {
    CCharaSelectWork* w = CsWork<CCharaSelectWork>(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    if (g_Input.IsPush(kCsCancel) != 0) {
        w->selected = -1;
        task->SetStep(CharaCancelStep, nullptr);
        return SetTaskResult(out, TASK_DONE);
    }
    if (w->decided == 1) {
        task->SetStep(CharaGatherStep, nullptr);
        return SetTaskResult(out, TASK_DONE);
    }
    INT hovered = -1;
    for (int i = 0; i < kCharaPanelCount; ++i) {
        // Every panel is put back to state 1, even after a hit, so the one left by the pointer
        // loses its lit look. The first hit wins, so at most one panel is hovered.
        CsSetCharaPanelState(&w->panels[i], 1);
        if (hovered < 0 && w->panels[i].plate.HitTest()) hovered = i;
    }
    if (hovered < 0) {
        w->hover.Reset();
        return SetTaskResult(out, TASK_DONE);
    }
    if (g_Input.IsPush(kCsDecide) != 0) {
        w->hover.Reset();
        w->hover.SetItem(0, static_cast<DWORD>(hovered));
        w->hover.PlayIfChanged(1);
        w->selected = hovered;
        CsSetCharaPanelState(&w->panels[hovered], 3);
        w->decided = 1;
    } else {
        w->hover.SetItem(0, static_cast<DWORD>(hovered));
        w->hover.PlayIfChanged(0);
        CsSetCharaPanelState(&w->panels[hovered], 2);
    }
    return SetTaskResult(out, TASK_DONE);
}

// The panels appear one after another: panel i starts when the one before it has reached 0.6. At a
// = 0.5 a panel stands 15 pixels below its layout place with alpha 127. It comes to rest 30 below,
// so the rows end at y = 105 and 344.
TaskResult* CharaIntroStep(TaskResult* out, CTaskInfo* task) {
    CCharaSelectWork* w = CsWork<CCharaSelectWork>(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    const DWORD dt = g_FrameTimer.GetFrameTime();
    bool moving = false;
    for (int i = 0; i < kCharaPanelCount; ++i) {
        if (i == 0 || w->appear[i - 1].GetValue() >= 0.6f) {
            if (w->appear[i].UpdateMs(dt)) moving = true;
        } else {
            // A panel still waiting for its turn counts as moving, so selecting cannot begin
            // before the last one has appeared.
            moving = true;
        }
        SCharaPanel& p = w->panels[i];
        const float a = w->appear[i].GetValue();
        p.placement.x = p.layoutX;
        p.placement.y = p.layoutY + static_cast<INT>(a * 30.0f);
        p.placement.SetAlpha(CsByte(static_cast<INT>(a * 255.0f)));
    }
    if (!moving) task->SetStep(CharaSelectStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Lays out two rows of three from the plate's size. With 202 x 221 plates, x is 70, 306 and 542
// (202 + 34 apart) and y is 75 and 314 (221 + 18 apart). Missing sheets are reported, and the
// screen still runs without pictures.
void CsSetUpCharaPanels(CCharaSelectWork* w) {
    CVTexture* back = CsTexture(w->param->textures, kCsBackSheet);
    CVTexture* faces = CsTexture(w->param->textures, kCsFaceSheet);
    if (back == nullptr || faces == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        w->missingReported = true;
    }
    INT rowY = 75;
    for (int row = 0; row < 2; ++row) {
        INT x = 70;
        INT rowHeight = 0;
        for (int column = 0; column < 3; ++column) {
            const int i = row * 3 + column;
            SCharaPanel& p = w->panels[i];
            p.character = i + 1;
            // Without either sheet the quads keep their rectangles (for the layout) and draw
            // nothing.
            const bool both = back != nullptr && faces != nullptr;
            CsBind(&p.frame, both ? back : nullptr, kCsFrame);
            CsBind(&p.plate, both ? back : nullptr, kCsPlate[0]);
            CsBind(&p.mark, both ? back : nullptr, kCsMark);
            CsBind(&p.face, both ? faces : nullptr, kCsFaces[i].face[0]);
            CsBind(&p.name, both ? faces : nullptr, kCsFaces[i].name[0]);
            // Bit i of the mask belongs to panel i: a mask of 5 marks panels 0 and 2, characters 1
            // and 3.
            p.mark.SetVisible((w->param->markMask >> i & 1) != 0 ? 1 : 0);
            p.state = 1;
            p.placement.SetAlpha(0);
            p.layoutX = x;
            p.layoutY = rowY;
            p.placement.x = x;
            p.placement.y = rowY;
            w->appear[i].StartMs(300, 0.0f, 1.0f, 0);
            x += CsPlateWidth(p) + 34;
            rowHeight = CsPlateHeight(p) + 18;
        }
        rowY += rowHeight;
    }
}

// ---- the controller ----

void CsSetCaptionText(CCharaSelectCtrlWork* w, const char* text) {
    w->caption.text.SetText(text, kCsTextHeight, kCsTextWeight);
}

// Draws the background, then the caption plate, then its text. The text takes its alpha from
// textAlpha and not from the placement's colour, so it can fade out and in while the plate stays.
TaskResult* CtrlDraw(TaskResult* out, CTaskInfo* task) {
    CCharaSelectCtrlWork* w = CsWork<CCharaSelectCtrlWork>(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    g_Graphics.ResetViewport();
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetDefaultTransform();
    w->background.Draw();
    SCharaSelectCaption& c = w->caption;
    c.placement.ApplyTo(&c.plate);
    c.plate.Draw();
    INT textWidth = 0;
    c.text.GetTextSize(&textWidth, nullptr);
    const INT plateWidth = c.plate.GetSrcWidth();
    c.text.SetPosition(c.placement.x, c.placement.y);
    // Centres the text on the plate by moving its anchor the other way. On the 526 wide plate a
    // 300 wide text gives 263 - 150 = 113, plus 10, so it starts 123 pixels in and 20 down.
    c.text.SetAnchor(c.placement.originX - 10 - (plateWidth / 2 - textWidth / 2),
                     c.placement.originY - 20);
    c.text.SetRotationDeg(c.placement.rotation);
    c.text.SetScaleX(c.placement.scaleX);
    c.text.SetScaleY(c.placement.scaleY);
    c.text.SetRed(static_cast<BYTE>(c.placement.color >> 16));
    c.text.SetGreen(static_cast<BYTE>(c.placement.color >> 8));
    c.text.SetBlue(static_cast<BYTE>(c.placement.color));
    c.text.SetAlpha(CsByte(c.textAlpha.GetValue()));
    c.text.Draw();
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

// Reached from the run step at the end and again from CtrlRelease. Ended children are set to null,
// so the second pass finds nothing left to end. The choices in `param` are kept, so they can still
// be read afterwards.
void CsReleaseCtrl(CCharaSelectCtrlWork* w) {
    w->textures.Release();
    for (CTaskInfo** child : {&w->charaTask, &w->answerTask, &w->fadeTask}) {
        if (*child != nullptr) EndTask(*child);
        *child = nullptr;
    }
    w->state = CCharaSelectCtrlWork::kReleased;
}

// Starts the children still pending; the answer-method screen after a character choice comes
// hidden (until the caption has changed) and may be backed out of.
void CsStartPendingChildren(CCharaSelectCtrlWork* w, CTaskInfo* task, bool afterChoice) {
    const DWORD pending = w->param.pending;
    if ((pending & kCharaSelectPendingCharacter) != 0)
        CreateCharaSelectTask(&w->charaTask, task, &w->param);
    if ((pending & kCharaSelectPendingMethod) != 0)
        CreateQuestionSelectTask(&w->answerTask, task, &w->param, afterChoice, !afterChoice);
    // The started bits are cleared, so each request opens its screen once. Other bits of `pending`
    // are left alone.
    w->param.pending &= ~(kCharaSelectPendingCharacter | kCharaSelectPendingMethod);
}

// Makes at most one change of state per frame. `textFading` was taken before the call, so a fade
// started here is first judged in the next frame.
HRESULT CsRunCtrlState(CCharaSelectCtrlWork* w, CTaskInfo* task, bool textFading) {
    SCharaSelectCaption& c = w->caption;
    switch (w->state) {
        case CCharaSelectCtrlWork::kWaitResult:
            if (w->param.result == kCharaSelectChosen) {
                // The old caption fades out for 400 ms, and the new one comes in for another 400.
                // While that lasts, `result` is not looked at.
                c.textAlpha.Start(400, 255, 0);
                w->state = CCharaSelectCtrlWork::kCaptionOut;
                CsStartPendingChildren(w, task, true);
            } else if (w->param.result == kCharaSelectOver) {
                const HRESULT hr =
                    CreateFadeTask(&w->fadeTask, task, 800, 0, false, 0,
                                   w->param.movePriority + 100, w->param.drawPriority + 100);
                if (FAILED(hr)) return hr;
                w->state = CCharaSelectCtrlWork::kFadeOut;
            }
            return S_OK;
        case CCharaSelectCtrlWork::kCaptionOut:
            if (textFading) return S_OK;
            CsSetCaptionText(w, kCsAskMethod);
            c.textAlpha.Start(400, 0, 255);
            w->state = CCharaSelectCtrlWork::kCaptionIn;
            return S_OK;
        case CCharaSelectCtrlWork::kCaptionIn:
            if (textFading) return S_OK;
            w->state = CCharaSelectCtrlWork::kWaitResult;
            // The result has to be reset before waiting again; otherwise the old choice would be
            // found at once and the caption change would start over.
            w->param.result = kCharaSelectUndecided;
            if (w->answerTask != nullptr) SetQuestionSelectHidden(w->answerTask, false);
            return S_OK;
        case CCharaSelectCtrlWork::kFadeOut:
            if (!IsFadeRunning(w->fadeTask)) w->state = CCharaSelectCtrlWork::kFinished;
            return S_OK;
        default:
            return E_UNEXPECTED;
    }
}

// A negative state ends the run. The second test is not an else, so a state that CsRunCtrlState
// has just made negative is released in the same frame.
TaskResult* CtrlRunStep(TaskResult* out, CTaskInfo* task) {
    CCharaSelectCtrlWork* w = CsWork<CCharaSelectCtrlWork>(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    const bool textFading = w->caption.textAlpha.Advance(g_FrameTimer.GetFrameTime());
    if (w->state >= 0) {
        const HRESULT hr = CsRunCtrlState(w, task, textFading);
        if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    }
    if (w->state < 0) {
        CsReleaseCtrl(w);
        StopBgmsExcept(0, 0);
        task->SetStep(IdleStep, nullptr);
        task->SetDrawStep(IdleStep, nullptr);
    }
    return SetTaskResult(out, TASK_DONE);
}

// First the background fades in, then the caption slides down; the slide gets its first step in
// the frame in which the fade ends. The children are started only after both, so no panel shows
// over a half-faded background.
TaskResult* CtrlIntroStep(TaskResult* out, CTaskInfo* task) {
    CCharaSelectCtrlWork* w = CsWork<CCharaSelectCtrlWork>(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    const DWORD dt = g_FrameTimer.GetFrameTime();
    bool moving = w->backgroundFade.Advance(dt);
    w->background.SetAlpha(CsByte(w->backgroundFade.GetValue()));
    if (!moving) {
        moving = w->captionSlide.Advance(dt);
        w->caption.placement.y = w->captionSlide.GetValue();
    }
    if (moving) return SetTaskResult(out, TASK_DONE);
    CsStartPendingChildren(w, task, false);
    task->SetStep(CtrlRunStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Sets up the opening once the sheets are in. A missing background sheet is reported and the
// screen goes on without it. `param.textures` has to be set here, before any child starts, because
// the character screen takes its pictures from it.
TaskResult* CtrlWaitStep(TaskResult* out, CTaskInfo* task) {
    CCharaSelectCtrlWork* w = CsWork<CCharaSelectCtrlWork>(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    if (!w->textures.CheckLoaded()) return SetTaskResult(out, TASK_DONE);
    CVTexture* back = CsTexture(&w->textures, kCsBackSheet);
    if (back == nullptr) Report(SOURCE_POS, REPORT_ERROR, kTextError);
    CsBind(&w->background, back, kCsBackground);
    w->background.SetAlpha(0);
    w->backgroundFade.Start(400, 0, 255);
    w->param.textures = &w->textures;
    SCharaSelectCaption& c = w->caption;
    CsBind(&c.plate, back, kCsCaptionPlate);
    if ((w->param.pending & kCharaSelectPendingCharacter) != 0)
        CsSetCaptionText(w, kCsAskCharacter);
    else if ((w->param.pending & kCharaSelectPendingMethod) != 0)
        CsSetCaptionText(w, kCsAskMethod);
    // A fade of no length from 255 to 255 simply holds the text fully visible until the first
    // caption change.
    c.textAlpha.Start(0, 255, 255);
    const INT plateWidth = c.plate.GetSrcWidth(), plateHeight = c.plate.GetSrcHeight();
    // The 526 x 66 plate is centred at x = 512 - 263 = 249 and starts at y = -66, just above the
    // screen, from where it slides to y = 20 in 350 ms.
    c.placement.x = 512 - plateWidth / 2;
    c.placement.y = -plateHeight;
    w->captionSlide.Start(350, static_cast<SHORT>(-plateHeight), 20);
    task->SetStep(CtrlIntroStep, nullptr);
    task->SetDrawStep(CtrlDraw, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// hr keeps the first failure: the files after it are not added and the load is not started. The
// controller never draws the parts sheet itself, but its loader is shared with the children.
TaskResult* CtrlLoadStep(TaskResult* out, CTaskInfo* task) {
    CCharaSelectCtrlWork* w = CsWork<CCharaSelectCtrlWork>(task);
    if (w == nullptr) return FailTaskStep(out, SOURCE_POS, E_FAIL);
    HRESULT hr = S_OK;
    for (const char* member : {kCsBackSheet, kCsFaceSheet, kCsPartsSheet})
        if (SUCCEEDED(hr)) hr = w->textures.AddFile(kQuizArchive, member, 1);
    if (SUCCEEDED(hr)) hr = w->textures.StartLoad();
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(CtrlWaitStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// The children hold a pointer to this work's `param`, so they are ended before DeleteWorkRelease
// deletes the work.
TaskResult* CtrlRelease(TaskResult* out, CTaskInfo* task) {
    CCharaSelectCtrlWork* w = nullptr;
    if (SUCCEEDED(CastTaskWorkIfAny<CCharaSelectCtrlWork>(task, &w)) && w != nullptr)
        CsReleaseCtrl(w);
    return DeleteWorkRelease(out, task);
}

}  // namespace

CCharaSelectCtrlWork::~CCharaSelectCtrlWork() {
    textures.Release();
}

// Returns S_OK even when nothing could be created; a failure shows in the report and in *slot
// being null, which IsCharaSelectCtrlRunning answers with FALSE. `param` is copied, so the
// caller's may go after the call. Music that will not start is reported and does not stop the
// screen.
HRESULT CreateCharaSelectCtrlTask(CTaskInfo** slot, CTaskInfo* parent,
                                  const SCharaSelectParam* param) {
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "CharaSelectCtrl");
    ITaskWork* attached = task != nullptr ? AttachTaskWork(task, CtrlRelease, &g_charaCtrlAlloc,
                                                           "CCharaSelectCtrlWork")
                                          : nullptr;
    CCharaSelectCtrlWork* w = attached != nullptr ? CsWork<CCharaSelectCtrlWork>(task) : nullptr;
    if (w == nullptr || param == nullptr) {
        if (task != nullptr) ReleaseTask(task, __FILE__, __LINE__);
        if (slot != nullptr) *slot = nullptr;
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return S_OK;
    }
    w->param = *param;
    w->selfTask = task;
    task->SetPriority(param->movePriority);
    task->SetDrawPriority(param->drawPriority);
    task->SetStep(CtrlLoadStep, nullptr);
    task->SetDrawStep(IdleStep, nullptr);
    ShowTask(task);
    LinkTask(parent, task, 1);
    if (FAILED(SoundCommandBgm(1, kCharaSelectBgm, true, 0, 256)))
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// Turns FALSE when the controller has released its children and textures, while the task itself
// still exists. That is the moment to read the result and then end the task.
BOOL IsCharaSelectCtrlRunning(CTaskInfo* task) {
    CCharaSelectCtrlWork* w = nullptr;
    if (task == nullptr || FAILED(CastTaskWorkIfAny<CCharaSelectCtrlWork>(task, &w)) ||
        w == nullptr)
        return FALSE;
    return w->state != CCharaSelectCtrlWork::kReleased ? TRUE : FALSE;
}

// Reads the choices from the controller's work, so it must be called before that task is ended.
// Either output may be null if it is not wanted.
HRESULT GetCharaSelectResult(CTaskInfo* task, DWORD* character, DWORD* answer) {
    CCharaSelectCtrlWork* w = nullptr;
    if (task == nullptr) return E_POINTER;
    const HRESULT hr = CastTaskWork<CCharaSelectCtrlWork>(task, &w);
    if (FAILED(hr)) return hr;
    if (character != nullptr) *character = w->param.character;
    if (answer != nullptr) *answer = w->param.answer;
    return S_OK;
}

// Unlike the controller, this keeps the pointer it is given, because `param` is also where the
// answer is written: it must outlive the task. Its sheets must already be loaded, since the panels
// are bound to them here. The priorities lie 10 above the controller's and below the 100 of the
// closing fade, which therefore covers the panels.
HRESULT CreateCharaSelectTask(CTaskInfo** slot, CTaskInfo* parent, SCharaSelectParam* param) {
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "CharaSelect");
    ITaskWork* attached = task != nullptr ? AttachTaskWork(task, DeleteWorkRelease,
                                                           &g_charaSelectAlloc, "CCharaSelectWork")
                                          : nullptr;
    CCharaSelectWork* w = attached != nullptr ? CsWork<CCharaSelectWork>(task) : nullptr;
    if (w == nullptr || param == nullptr) {
        if (task != nullptr) ReleaseTask(task, __FILE__, __LINE__);
        if (slot != nullptr) *slot = nullptr;
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    w->param = param;
    CsSetUpCharaPanels(w);
    task->SetPriority(param->movePriority + 10);
    task->SetDrawPriority(param->drawPriority + 10);
    task->SetStep(CharaIntroStep, nullptr);
    task->SetDrawStep(CharaDraw, nullptr);
    ShowTask(task);
    LinkTask(parent, task, 1);
    return S_OK;
}
