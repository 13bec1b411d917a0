/*
 * Runs the second place selection screen, from loading its four pictures to handing back the
 * character and the place. The task's own step loads, starts and fades in, then StepInstallV2
 * turns it over to the sub-step nodes: A carries input and screen changes, B fades the place
 * picture and its labels. Steps only set start and target poses and start a clock;
 * DrawSelectPlaceV2 works out the pose for each frame from charaTime, labelTime and the alphas.
 * When a movement ends, CommitAll makes the targets the new start poses before the clock goes back
 * to 0. On the list, the focus callback decides which step node A takes next.
 */
#include "adventure/place_select_v2.h"

#include <cmath>
#include <new>

#include "adventure/adventure_task.h"
#include "adventure/adventure_work.h"
#include "adventure/game_command_runner.h"
#include "core/flag_file.h"
#include "core/frame_timer.h"
#include "core/input.h"
#include "core/report.h"
#include "core/task_utility.h"
#include "graphics/draw_scope.h"
#include "graphics/graphics.h"
#include "graphics/pointer_on_screen.h"
#include "graphics/vertex2d.h"
#include "graphics/vfs.h"
#include "save/auto_save.h"
#include "save/save_load_screen.h"
#include "sound/system_se.h"

namespace AdvPart {

namespace {

constexpr char kV2Archive[] = "gd.arc";
// The order is fixed: StepStartV2 stores entries 0 to 3 as the button sheet, the background and
// the figures of characters 1 and 2.
constexpr const char* kV2Images[4] = {"SelectPlace v2.png", "bg02.png", "bu01.png", "bu02.png"};

// StepOpenSave reads the state to know which screen to go back to, and the focus callback accepts
// a cancel only in the list state.
constexpr LONG kV2StateChara = 1;
constexpr LONG kV2StateList = 4;
// A focus item is group << 16 | index. Rows use index 1 to placeCount, back and save use index 1,
// and index 0 stands for the group itself.
constexpr DWORD kV2GroupRow = 4, kV2GroupBack = 5, kV2GroupSave = 6;

constexpr float kPi = 3.14159265358979f;

// Rows of the label layouts by place count: angle, x, y, dx, dy.
struct LabelRow {
    // The angle is in degrees; x, y is the resting corner about which the label turns, and dx, dy
    // is added to it for the start. The single label of kLayout1 slides from (646, 108) to (568,
    // 236).
    float angle, x, y, dx, dy;
};
constexpr LabelRow kLayout1[] = {{-10, 568, 236, 78, -128}};
constexpr LabelRow kLayout2[] = {{-5, 477, 265, 86, -123}, {15, 653, 300, 62, -136}};
constexpr LabelRow kLayout3[] = {
    {-5, 518, 190, 88, -122}, {0, 584, 287, 72, -131}, {-5, 628, 403, 60, -138}};
constexpr LabelRow kLayout4[] = {{5, 656, 87, 79, -128},
                                 {0, 607, 188, 77, -129},
                                 {-10, 512, 336, 78, -128},
                                 {-15, 577, 479, 62, -137}};
constexpr LabelRow kLayout5[] = {{-7, 495, 89, 99, -113},
                                 {0, 537, 163, 88, -122},
                                 {-8, 474, 257, 87, -122},
                                 {6, 662, 372, 57, -139},
                                 {0, 672, 449, 52, -141}};
// Indexed by placeCount - 1, so the count must be checked to be at least 1 and at most
// SELECT_PLACE_V2_MAX before the lookup.
constexpr const LabelRow* kLayouts[SELECT_PLACE_V2_MAX] = {kLayout1, kLayout2, kLayout3, kLayout4,
                                                           kLayout5};

// Decoration moves by character and cell: dx, dy, end angle.
struct DecoMove {
    // The offset counts from the start point set by ResetDecorations: cell 0 of character 1 goes
    // from (612, 525) to (92, 415).
    float dx, dy, angle;
};
constexpr DecoMove kDecoMoves[2][3] = {
    {{-520, -110, -10}, {-400, -30, 10}, {-270, -50, -10}},
    {{270, -50, -10}, {400, -30, 10}, {520, -110, -10}},
};

// The cast is unchecked, so the steps below may only be set on a task made by
// TBoot_CSelectPlaceV2::CreatePartTask.
CSelectPlaceTaskV2* V2(CTaskInfo* task) {
    return static_cast<CSelectPlaceTaskV2*>(task);
}
DWORD NowV2() {
    return g_FrameTimer.GetTotalTime();
}
CTaskNode& NodeA(CSelectPlaceTaskV2* t) {
    return t->subStep[CSelectPlaceTaskBase::SUB_A];
}
CTaskNode& NodeB(CSelectPlaceTaskV2* t) {
    return t->subStep[CSelectPlaceTaskBase::SUB_B];
}

bool MouseInV2(int left, int top, int width, int height) {
    return HitTestScreenRect(&g_ScreenMapping, g_Input.GetMouseX(), g_Input.GetMouseY(), left, top,
                             width, height);
}

// These are the sizes PlaceFigures gives the shown figure. Both places must agree, or a figure
// coming back from the list would differ in size from one reached by switching.
float ShownScale(LONG chara) {
    return chara == 1 ? 1.3f : 1.4f;
}

// Puts the three decorations of character index c back on their common start point, invisible. The
// start angle of 360 gives them about one full turn on the way out, for example 360 to -10.
void ResetDecorations(CSelectPlaceTaskV2* t, int c) {
    for (CSelectPlaceElement& d : t->deco[c]) {
        d.originX = d.originY = 51;
        d.x = d.toX = c == 0 ? 612.0f : 412.0f;
        d.y = d.toY = 525;
        d.scale = d.toScale = 1;
        d.alphaFrom = d.alphaTo = 0;
        d.angleFrom = d.angleTo = 360;
    }
}
// The target is x plus the move, so x must hold the start point. After a Commit without
// ResetDecorations the pieces would fly on from where they last stopped.
void TargetDecorations(CSelectPlaceTaskV2* t, int c) {
    for (int k = 0; k < 3; ++k) {
        CSelectPlaceElement& d = t->deco[c][k];
        d.toX = d.x + kDecoMoves[c][k].dx;
        d.toY = d.y + kDecoMoves[c][k].dy;
        d.alphaFrom = 0;
        d.alphaTo = 1;
        d.angleTo = kDecoMoves[c][k].angle;
    }
}
void FadeDecorations(CSelectPlaceTaskV2* t, int c, float to) {
    for (CSelectPlaceElement& d : t->deco[c]) d.alphaTo = to;
}
// Sets the targets only; the figure keeps its start pose until Commit, and its alpha is left to
// the caller.
void MoveFigure(CSelectPlaceElement& f, float x, float y, float scale) {
    f.toX = x;
    f.toY = y;
    f.toScale = scale;
}
// Where the figures stand on the character screen with `chara` shown.
void PlaceFigures(CSelectPlaceTaskV2* t, LONG chara) {
    if (chara == 1) {
        MoveFigure(t->figure[0], 512, 676, 1.3f);
        MoveFigure(t->figure[1], 762, 476, 0.7f);
    } else {
        MoveFigure(t->figure[1], 512, 676, 1.4f);
        MoveFigure(t->figure[0], 262, 476, 0.7f);
    }
}
// Makes each target the start pose, so that the clocks can return to 0 without a jump on screen.
// Call it once the movement has ended, as it would cut a running one short.
void CommitAll(CSelectPlaceTaskV2* t) {
    for (CSelectPlaceElement& f : t->figure) f.Commit();
    for (auto& set : t->deco)
        for (CSelectPlaceElement& d : set) d.Commit();
    for (CSelectPlaceElement& l : t->label) l.Commit();
}

TaskResult* StepCharaInput(TaskResult* out, CTaskInfo* task);
TaskResult* StepToList(TaskResult* out, CTaskInfo* task);
TaskResult* StepFinishFade(TaskResult* out, CTaskInfo* task);
TaskResult* StepBackToCharaV2(TaskResult* out, CTaskInfo* task);
TaskResult* StepOpenSave(TaskResult* out, CTaskInfo* task);

// Ends the run. The character result is the one shown at this moment, since no separate decision
// is stored, and that holds for a run without the character screen too.
TaskResult* StepFinishV2(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTaskV2* t = V2(task);
    t->Stop();
    t->WriteResults(static_cast<DWORD>(t->shownChara));
    NodeA(t).SetStep(IdleStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Waits for the fade clock (into the overlay alpha), then the queued step.
TaskResult* StepWaitFade(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTaskV2* t = V2(task);
    if (t->fadeLerp.Update(&t->fadeAlpha, NowV2())) NodeA(t).SetStep(nullptr, nullptr);
    return SetTaskResult(out, TASK_DONE);
}
// As StepWaitFade, leaving the overlay alone.
TaskResult* StepWaitPause(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTaskV2* t = V2(task);
    // fadeLerp still has its 255 to 0 range from the entry fade here. Writing it into fadeAlpha
    // would turn the screen black again, so the value goes to scratch.
    if (t->fadeLerp.Update(&t->scratch, NowV2())) NodeA(t).SetStep(nullptr, nullptr);
    return SetTaskResult(out, TASK_DONE);
}
// Advances the figure clock, then the queued step once it ends.
TaskResult* StepWaitChara(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTaskV2* t = V2(task);
    if (t->charaLerp.UpdateUnsigned(&t->charaTime, NowV2())) NodeA(t).SetStep(nullptr, nullptr);
    return SetTaskResult(out, TASK_DONE);
}
// First half of a switch: the figures cross, and at the middle of the movement the drawing order
// is swapped.
TaskResult* StepToggleWait(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTaskV2* t = V2(task);
    const bool ended = t->charaLerp.UpdateUnsigned(&t->charaTime, NowV2());
    if (t->charaTime >= t->charaLerp.duration() / 2) {
        t->frontChara = 1 - t->frontChara;
        // Going on to StepWaitChara makes the swap happen once per switch; the queued
        // StepToggleEnd is passed along so that it still follows.
        NodeA(t).SetStep(StepWaitChara, NodeA(t).GetQueuedStep());
    }
    // A slow frame can reach the middle and the end together. The order is then swapped above and
    // the queued step is taken at once.
    if (ended) NodeA(t).SetStep(nullptr, nullptr);
    return SetTaskResult(out, TASK_DONE);
}
// Ends both a switch and the way back from the list, then takes input again. The commit must come
// with charaTime = 0, or the next frame would show the old start poses.
TaskResult* StepToggleEnd(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTaskV2* t = V2(task);
    CommitAll(t);
    t->charaTime = 0;
    NodeA(t).SetStep(StepCharaInput, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* StepToggleChara(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTaskV2* t = V2(task);
    t->charaLerp.Start(NowV2());
    // 3 - n swaps the two values: 1 becomes 2 and 2 becomes 1.
    t->shownChara = 3 - t->shownChara;
    const int shown = static_cast<int>(t->shownChara) - 1;
    PlaceFigures(t, t->shownChara);
    // The decorations of the character going to the back fade where they stand, while those of the
    // new one start again from the centre. Reset has to come before Target, which reads the start
    // point.
    FadeDecorations(t, 1 - shown, 0);
    ResetDecorations(t, shown);
    TargetDecorations(t, shown);
    NodeA(t).SetStep(StepToggleWait, StepToggleEnd);
    return SetTaskResult(out, TASK_DONE);
}

// Without the list flag the choice of a character ends the screen; decidedRow has then not been
// set by a row.
TaskResult* StepDecideChara(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTaskV2* t = V2(task);
    NodeA(t).SetStep((t->flags & SELECT_PLACE_LIST) ? StepToList : StepFinishFade, nullptr);
    return SetTaskResult(out, TASK_AGAIN);
}

// Handles the character screen without the focus updater. Each accepted input replaces this step,
// so nothing more is read until the movement or the save screen is over.
TaskResult* StepCharaInput(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTaskV2* t = V2(task);
    CTaskNode& a = NodeA(t);
    if (g_MouseMode == 0) {
        t->decideHover = t->saveHover = 0;
        if (g_Input.IsPush(0xF0)) {
            // Save is tested first, then decide; what remains of 0xF0 is 0x20 and 0x40, and both
            // switch the character, as there are only two.
            if (g_Input.IsPush(0x10)) {
                t->saveHover = 1;
                // StepCharaInput is queued because StepOpenSave goes on to the queued step when it
                // was opened from this screen.
                a.SetStep(StepOpenSave, StepCharaInput);
            } else if (g_Input.IsPush(0x80)) {
                t->decideHover = 1;
                a.SetStep(StepDecideChara, nullptr);
            } else {
                a.SetStep(StepToggleChara, nullptr);
            }
            RequestSystemSe(1);
        }
        return SetTaskResult(out, TASK_DONE);
    }
    const bool first = t->shownChara == 1;
    // The buttons change sides with the shown character: save is at x 938 for character 1 and 16
    // for character 2, decide at 32 and 868. These rectangles must match the ones in
    // DrawSelectPlaceV2.
    const LONG overSave = MouseInV2(first ? 938 : 16, 490, 70, 70) ? 1 : 0;
    const LONG overDecide = MouseInV2(first ? 32 : 868, 32, 124, 124) ? 1 : 0;
    // The old hover values are compared before they are overwritten, so the sound comes when the
    // pointer enters a button and not in each frame it stays there.
    if ((overSave && !t->saveHover) || (overDecide && !t->decideHover)) RequestSystemSe(0);
    t->saveHover = overSave;
    t->decideHover = overDecide;
    if (g_Input.IsPush(0x1)) {
        if (overSave) {
            a.SetStep(StepOpenSave, StepCharaInput);
        } else if (overDecide) {
            a.SetStep(StepDecideChara, nullptr);
        } else {
            // A click outside both buttons switches the character, wherever it lands.
            a.SetStep(StepToggleChara, nullptr);
        }
        RequestSystemSe(1);
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* StepListFocus(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTaskV2* t = V2(task);
    UpdateFocusItem(&t->focusUpdater, &t->focusClient, &t->focusId);
    return SetTaskResult(out, TASK_DONE);
}

// Opens the list for input with nothing focused. The state is set here, after the movement,
// because StepOpenSave and the cancel question depend on it.
TaskResult* StepEnterListV2(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTaskV2* t = V2(task);
    t->focusId = 0;
    t->state = kV2StateList;
    NodeA(t).SetStep(StepListFocus, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* StepCommitThenList(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTaskV2* t = V2(task);
    CommitAll(t);
    t->charaTime = 0;
    return StepEnterListV2(out, task);
}

// Sub-step B: the picture and labels fade in (and the labels move) or fade out.
TaskResult* StepPictureIn(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTaskV2* t = V2(task);
    const bool ended = t->pictureLerp.Update(&t->pictureAlpha, NowV2());
    // The labels slide on the picture's clock and not on the figure's, so their time is taken from
    // pictureLerp.
    t->labelTime = t->pictureLerp.GetElapsed(NowV2());
    if (ended) NodeB(t).SetStep(IdleStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}
TaskResult* StepPictureOut(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTaskV2* t = V2(task);
    if (t->pictureLerp.Update(&t->pictureAlpha, NowV2())) {
        // labelTime stays as it is during the fade, so the labels vanish where they rest; it
        // returns to 0 once they are invisible.
        t->labelTime = 0;
        NodeB(t).SetStep(IdleStep, nullptr);
    }
    return SetTaskResult(out, TASK_DONE);
}

// Goes from the character screen, or straight from the entry, to the list: the shown figure
// shrinks to the left, the other one and the decorations fade, and the labels slide in.
TaskResult* StepToList(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTaskV2* t = V2(task);
    const int shown = static_cast<int>(t->shownChara) - 1;
    t->charaLerp.Start(NowV2());
    MoveFigure(t->figure[shown], 237, 442, 0.75f);
    t->figure[1 - shown].alphaTo = 0;
    FadeDecorations(t, shown, 0);
    // Guards the kLayouts lookup. With no place the transition still runs, only without labels.
    if (t->placeCount >= 1 && t->placeCount <= SELECT_PLACE_V2_MAX) {
        const LabelRow* layout = kLayouts[t->placeCount - 1];
        for (LONG i = 0; i < t->placeCount; ++i) {
            CSelectPlaceElement& l = t->label[i];
            const LabelRow& r = layout[i];
            l.originX = l.originY = 0;
            // The start is written again on each visit, so the labels slide in anew after a trip
            // back to the character screen, although Commit had moved the start to the rest point.
            l.x = r.x + r.dx;
            l.y = r.y + r.dy;
            l.toX = r.x;
            l.toY = r.y;
            l.scale = l.toScale = 1;
            l.angleFrom = l.angleTo = r.angle;
        }
    }
    t->lastRow = t->focusRow = 0;
    t->pictureLerp.SetRange(0, 255);
    // 400 is shorter than the 500 of the figure clock, so the labels are due at rest before
    // StepCommitThenList commits them.
    t->pictureLerp.Start(NowV2(), 400);
    NodeB(t).SetStep(StepPictureIn, nullptr);
    NodeA(t).SetStep(StepWaitChara, StepCommitThenList);
    return SetTaskResult(out, TASK_DONE);
}

// Undoes StepToList. The decorations were committed at their end points with alpha 0, so they fade
// in there without flying out again.
TaskResult* StepBackToCharaV2(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTaskV2* t = V2(task);
    const int shown = static_cast<int>(t->shownChara) - 1;
    MoveFigure(t->figure[shown], 512, 676, ShownScale(t->shownChara));
    t->figure[1 - shown].alphaTo = 1;
    FadeDecorations(t, shown, 1);
    t->saveHover = t->backHover = 0;
    t->focusId = 0;
    // The character screen takes its input again (and its save button returns there).
    t->state = kV2StateChara;
    t->charaLerp.Start(NowV2());
    // StepToggleEnd serves here as well, since both movements end with a commit and a return to
    // StepCharaInput.
    NodeA(t).SetStep(StepWaitChara, StepToggleEnd);
    t->pictureLerp.SetRange(255, 0);
    t->pictureLerp.Start(NowV2());
    NodeB(t).SetStep(StepPictureOut, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* StepOpenSave(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTaskV2* t = V2(task);
    const HRESULT hr = OpenSaveScreen(nullptr, 0, 1);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    // The focus callback opens the save screen with no queued step, so the list step must be set
    // by name. The character screen queued itself and is reached through the queue.
    if (t->state == kV2StateList) {
        t->saveHover = 0;
        NodeA(t).SetStep(StepListFocus, nullptr);
    } else {
        t->focusId = 0;
        t->saveHover = 0;
        NodeA(t).SetStep(nullptr, nullptr);
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* StepFinishFade(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTaskV2* t = V2(task);
    // The constructor's range fades from black; turning it round lets StepWaitFade cover the
    // screen before StepFinishV2 writes the results.
    t->fadeLerp.SetRange(0, 255);
    t->fadeLerp.Start(NowV2());
    NodeA(t).SetStep(StepWaitFade, StepFinishV2);
    return SetTaskResult(out, TASK_DONE);
}

// First step of node A, which picks the screen by the flags. The character screen comes first when
// both are wanted, and it leads to the list itself.
TaskResult* StepEnterScreenV2(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTaskV2* t = V2(task);
    t->focusId = 0;
    if (t->flags & SELECT_PLACE_CHARA_SCREEN) {
        t->state = kV2StateChara;
        NodeA(t).SetStep(StepCharaInput, nullptr);
    } else if (t->placeCount == 0) {
        // A list without the character screen and without a place could never end.
        NodeA(t).SetStep(StepFinishV2, nullptr);
    } else {
        t->state = kV2StateList;
        t->fadeLerp.Start(NowV2(), 600);
        NodeA(t).SetStep(StepWaitPause, StepToList);
    }
    return SetTaskResult(out, TASK_DONE);
}

// Hands over from the task's own steps to the sub-steps. They run in this same call, so no frame
// passes without a step.
TaskResult* StepInstallV2(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTaskV2* t = V2(task);
    NodeA(t).SetStep(StepEnterScreenV2, nullptr);
    for (int i = CSelectPlaceTaskBase::SUB_B; i < CSelectPlaceTaskBase::SUB_COUNT; ++i) {
        t->subStep[i].SetStep(IdleStep, nullptr);
    }
    t->SetStep(StepRunSubSteps, nullptr);
    return StepRunSubSteps(out, task);
}

TaskResult* StepWaitEntryFade(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTaskV2* t = V2(task);
    if (t->fadeLerp.Update(&t->fadeAlpha, NowV2())) t->SetStep(nullptr, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Takes the loaded pictures, sets up the opening pose and starts the fade from black.
TaskResult* StepStartV2(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTaskV2* t = V2(task);
    STextureLoadEntry* e[4];
    for (int i = 0; i < 4; ++i) {
        e[i] = t->loader.Get(kV2Archive, kV2Images[i]);
        // An entry can exist without a texture, so both are tested before the draw step gets to
        // use video.
        if (e[i] == nullptr || e[i]->video == nullptr) {
            ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, "error : param=0x%08X, (0n%d)", i,
                          i);
            return SetTaskResult(out, TASK_ERROR);
        }
    }
    // Stored only after all four have passed, because DrawSelectPlaceV2 tests texUi alone before
    // it uses the others.
    t->texUi = e[0];
    t->texBack = e[1];
    t->texChara[0] = e[2];
    t->texChara[1] = e[3];
    // Range and duration are both 500, so charaTime reads as elapsed time and can be divided by
    // duration() when drawing.
    t->charaLerp.Set(0, 500, 500);
    t->charaTime = 0;
    for (CSelectPlaceElement& f : t->figure) {
        // The origin is the point of the picture that lands on the figure's x, y and about which
        // it is scaled.
        f.originX = 512;
        f.originY = 576;
    }
    ResetDecorations(t, 0);
    ResetDecorations(t, 1);
    PlaceFigures(t, t->shownChara);
    const int shown = static_cast<int>(t->shownChara) - 1;
    TargetDecorations(t, shown);
    // Commits at once, so the opening shows the figures and decorations already in place and the
    // first movement starts from there.
    CommitAll(t);
    t->frontChara = shown;
    t->Show();
    t->fadeLerp.Start(NowV2(), 300);
    t->SetStep(StepWaitEntryFade, StepInstallV2);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* StepLoadWaitV2(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTaskV2* t = V2(task);
    if (t->loader.CheckLoaded()) t->SetStep(nullptr, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// First step of the task: queues the four pictures and starts the load. Archive and names must be
// the same as in StepStartV2, which looks the entries up by them.
TaskResult* StepLoadStartV2(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTaskV2* t = V2(task);
    t->loader.Reset();
    for (int i = 0; i < 4; ++i) {
        const HRESULT hr = t->loader.AddFile(kV2Archive, kV2Images[i], 1);
        if (FAILED(hr)) {
            ReportHResult(hr, SOURCE_POS, REPORT_ERROR, "error : param=0x%08X, (0n%d)", i, i);
            return SetTaskResult(out, TASK_ERROR);
        }
    }
    const HRESULT hr = t->loader.StartLoad();
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    t->SetStep(StepLoadWaitV2, StepStartV2);
    return SetTaskResult(out, TASK_DONE);
}

// ---- drawing ----

void QuadV2(CVTexture* texture, int sx, int sy, int sw, int sh, float x, float y, float originX,
            float originY, float scale, float degrees, LONG alpha) {
    const int src[4] = {sx, sy, sw, sh};
    const int edge = static_cast<int>(texture->GetWidth());
    CVertex2D quad;
    quad.SetSprite(edge, edge, src, x, y, 0.0f, originX, originY, scale, scale,
                   degrees * kPi / 180.0f);
    quad.SetAlpha(static_cast<BYTE>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha));
    quad.Draw(texture);
}
void QuadAt(CVTexture* texture, int sx, int sy, int sw, int sh, float x, float y, LONG alpha) {
    QuadV2(texture, sx, sy, sw, sh, x, y, 0, 0, 1, 0, alpha);
}
LONG AlphaOf(float a) {
    return static_cast<LONG>(255.0f * a);
}

}  // namespace

// Straight line from a to b. The zero test on T avoids a division by zero and gives the start
// value. A label going from 646 to 568 is at 626.5 when t is 100 and T is 400. Times past T are
// not clamped.
float CSelectPlaceElement::Interpolate(float a, float b, ULONGLONG t, ULONGLONG T) {
    if (t == 0 || T == 0) return a;
    return a + (b - a) * static_cast<float>(t) / static_cast<float>(T);
}

void CSelectPlaceElement::Commit() {
    x = toX;
    y = toY;
    scale = toScale;
    alphaFrom = alphaTo;
    angleFrom = angleTo;
}

CSelectPlaceTaskV2::CSelectPlaceTaskV2() {
    fadeLerp.SetRange(255, 0);
    pictureLerp.SetRange(0, 255);
}

// Turns the point back by the label's angle and tests it against the upright 248 by 72 cell. It
// uses the rest pose, not the sliding one. For the single label at (568, 236) and -10 degrees, the
// point (668, 236) gives u about 98 and v about 17, a hit.
bool HitSelectPlaceLabel(const CSelectPlaceTaskV2* t, LONG row, int x, int y) {
    if (row < 1 || row > t->placeCount) return false;
    const CSelectPlaceElement& l = t->label[row - 1];
    const float a = l.angleTo * kPi / 180.0f;
    const float dx = static_cast<float>(x) - l.toX, dy = static_cast<float>(y) - l.toY;
    const float u = dx * std::cos(a) + dy * std::sin(a);
    const float v = -dx * std::sin(a) + dy * std::cos(a);
    return u >= 0 && u < 248 && v >= 0 && v < 72;
}

// Answers the focus updater's questions about the list and carries out its events. Item questions
// return an item or 0 for none, tests return non-zero for yes, and events return 0.
DWORD SelectPlaceV2FocusCallback(DWORD question, DWORD item, void* context) {
    CSelectPlaceTaskV2* t = static_cast<CSelectPlaceTaskV2*>(context);
    const DWORD group = item >> 16, index = item & 0xFFFF;
    const bool withChara = (t->flags & SELECT_PLACE_CHARA_SCREEN) != 0;
    const DWORD backItem = kV2GroupBack << 16 | 1, saveItem = kV2GroupSave << 16 | 1;
    CTaskNode& a = NodeA(t);
    const LONG n = t->placeCount;
    switch (question) {
        case kFocusChosen:
            RequestSystemSe(1);
            if (group == kV2GroupRow) {
                // The draw step prefers the focused cell to the decided one, so the focus is
                // cleared to let the decided look show during the fade.
                t->focusRow = 0;
                t->decidedRow = static_cast<LONG>(index);
                a.SetStep(StepFinishFade, nullptr);
            } else if (group == kV2GroupBack) {
                a.SetStep(StepBackToCharaV2, nullptr);
            } else if (group == kV2GroupSave) {
                a.SetStep(StepOpenSave, nullptr);
            }
            return 0;
        case kFocusBlocked:
            if (t->state == kV2StateList) {
                RequestSystemSe(2);
                t->focusRow = t->decidedRow = 0;
                a.SetStep(StepBackToCharaV2, nullptr);
            }
            return 0;
        case kFocusLeave:
            if (group == kV2GroupRow) {
                // Remembered so that leaving the back or save button returns to the row the player
                // came from; 0 makes it row 1.
                t->lastRow = t->focusRow;
                t->focusRow = 0;
            }
            if (group == kV2GroupBack) t->backHover = 0;
            if (group == kV2GroupSave) t->saveHover = 0;
            return 0;
        case kFocusEnter:
            RequestSystemSe(0);
            if (group == kV2GroupRow) t->focusRow = static_cast<LONG>(index);
            // The index is 1 for both buttons, and the draw step multiplies the hover value by the
            // cell height to pick the lit cell.
            if (group == kV2GroupBack) t->backHover = static_cast<LONG>(index);
            if (group == kV2GroupSave) t->saveHover = static_cast<LONG>(index);
            return 0;
        case kFocusFirstItem:
            // With nothing focused, 0x8 enters the list at its last row and 0x10 at its first.
            if (g_Input.IsRepeat(0x18)) {
                return kV2GroupRow << 16 | static_cast<DWORD>(g_Input.IsRepeat(0x8) ? n : 1);
            }
            if (g_Input.IsPush(0x20)) return withChara ? backItem : 0;
            if (g_Input.IsPush(0x40)) return saveItem;
            return 0;
        case kFocusNextItem:
            if (group == kV2GroupRow) {
                LONG i = static_cast<LONG>(index);
                if (g_Input.IsRepeat(0x18)) {
                    if (g_Input.IsRepeat(0x8)) {
                        // Rows wrap round: with three places, 0x8 on row 1 gives row 3 and 0x10 on
                        // row 3 gives row 1.
                        i = i <= 1 ? n : i - 1;
                    } else {
                        i = i >= n ? 1 : i + 1;
                    }
                    return kV2GroupRow << 16 | static_cast<DWORD>(i);
                }
                if (g_Input.IsPush(0x20)) return withChara ? backItem : 0;
                if (g_Input.IsPush(0x40)) return saveItem;
                return 0;
            }
            // Back lies to the left of the list and save to the right, so the opposite direction
            // leads from either one into the rows again.
            if ((group == kV2GroupBack && g_Input.IsPush(0x40)) ||
                (group == kV2GroupSave && g_Input.IsPush(0x20))) {
                return kV2GroupRow << 16 | static_cast<DWORD>(t->lastRow != 0 ? t->lastRow : 1);
            }
            return 0;
        case kFocusPointerMode:
            return g_MouseMode;
        case kFocusChooseInput:
            return g_Input.IsPush(0x81) != 0;
        case kFocusIsBlocked:
            // Cancel counts only if there is a character screen to go back to.
            return t->state == kV2StateList && withChara && g_Input.IsPush(0x102) != 0;
        case kFocusHasHitArea:
            return (group == kV2GroupRow || group == kV2GroupBack || group == kV2GroupSave) &&
                   index != 0;
        case kFocusPointerInside:
            if (group == kV2GroupRow) {
                const POINT at = PointerOnScreen().clamped;
                return HitSelectPlaceLabel(t, static_cast<LONG>(index), at.x, at.y);
            }
            if (group == kV2GroupBack) return MouseInV2(16, 436, 124, 124);
            if (group == kV2GroupSave) return MouseInV2(938, 490, 70, 70);
            return 0;
        case kFocusFirstChild:
            if (item == 0) return kV2GroupRow << 16;
            // The walk over the rows starts at the last one and goes down to 1, the reverse of the
            // order in which the labels are drawn.
            if (item == kV2GroupRow << 16) return kV2GroupRow << 16 | static_cast<DWORD>(n);
            if (item == kV2GroupBack << 16) return backItem;
            if (item == kV2GroupSave << 16) return saveItem;
            return 0;
        case kFocusNextSibling:
            if (group == kV2GroupRow) {
                if (index >= 2) return item - 1;
                // After the rows comes the back group, which is left out when there is no
                // character screen, and then the save group, which ends the walk.
                return withChara ? kV2GroupBack << 16 : kV2GroupSave << 16;
            }
            if (item == kV2GroupBack << 16) return kV2GroupSave << 16;
            return 0;
    }
    return 0;
}

// Draws from back to front: background, place picture with labels, figures, buttons, decorations,
// and the black overlay over everything. It changes no state of the task.
TaskResult* DrawSelectPlaceV2(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTaskV2* t = V2(task);
    // The draw step is set before the pictures are loaded, so frames before StepStartV2 draw
    // nothing.
    if (t->texUi == nullptr) return SetTaskResult(out, TASK_DONE);
    CDrawScope scope(&g_Graphics);
    const HRESULT hr = scope.Begin2D();
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        // A failed begin costs this frame's picture only; the result is still done and the task
        // goes on.
        return SetTaskResult(out, TASK_DONE);
    }
    CVertex2D states;
    states.SetRenderState(nullptr);
    CVTexture* ui = t->texUi->video;
    QuadAt(t->texBack->video, 0, 0, 1024, 576, 0, 0, 255);

    if (t->pictureAlpha != 0) {
        QuadV2(ui, 1, 1, 623, 354, 700, 250, 313.5f, 177, 0.9f, 0, t->pictureAlpha);
        const DWORD T = t->pictureLerp.duration();
        for (LONG i = 0; i < t->placeCount && i < SELECT_PLACE_V2_MAX; ++i) {
            const CSelectPlaceElement& l = t->label[i];
            // Three columns hold the looks of a label: 1 plain, 251 focused, 501 decided. The row
            // comes from the place's bit number, so place 3 (bit 2) is at 357 + 74 * 2 = 505.
            const int sx = t->focusRow == i + 1 ? 251 : t->decidedRow == i + 1 ? 501 : 1;
            QuadV2(ui, sx, 357 + 74 * t->placeList[i], 248, 72, l.X(t->labelTime, T),
                   l.Y(t->labelTime, T), 0, 0, 1, l.angleTo, t->pictureAlpha);
        }
    }

    const DWORD tc = t->charaTime, Tc = t->charaLerp.duration();
    for (int k = 0; k < 2; ++k) {
        // The figure named by frontChara is drawn second and so covers the other; StepToggleWait
        // changes it halfway through a switch.
        const int c =
            k == 0 ? 1 - static_cast<int>(t->frontChara) : static_cast<int>(t->frontChara);
        const CSelectPlaceElement& f = t->figure[c];
        CVTexture* tex = t->texChara[c]->video;
        const int edge = static_cast<int>(tex->GetWidth());
        QuadV2(tex, 0, 0, edge, edge, f.X(tc, Tc), f.Y(tc, Tc), f.originX, f.originY,
               f.Scale(tc, Tc), 0, AlphaOf(f.Alpha(tc, Tc)));
    }

    const bool first = t->shownChara == 1;
    if (t->flags & SELECT_PLACE_CHARA_SCREEN) {
        // The buttons borrow the alpha of the shown character's third decoration, so they fade in
        // and out with the decorations and need no clock of their own.
        const LONG alpha = AlphaOf(t->deco[t->shownChara - 1][2].Alpha(tc, Tc));
        // The decide button has two pictures, one for going on to the list and one for a run that
        // ends with the character.
        if (t->flags & SELECT_PLACE_LIST) {
            QuadAt(ui, 626, 1 + 126 * t->decideHover, 124, 124, first ? 32.0f : 868.0f, 32, alpha);
        } else {
            QuadAt(ui, 752, 253 + 126 * t->decideHover, 124, 124, first ? 32.0f : 868.0f, 32,
                   alpha);
        }
        QuadAt(ui, 752, 505 + 72 * t->saveHover, 70, 70, first ? 938.0f : 16.0f, 490, alpha);
        QuadAt(ui, 752, 649, 113, 91, first ? 895.0f : 16.0f, 16, alpha);
    }
    if (t->pictureAlpha != 0) {
        if (t->flags & SELECT_PLACE_CHARA_SCREEN) {
            QuadAt(ui, 752, 1 + 126 * t->backHover, 124, 124, 16, 436, t->pictureAlpha);
        }
        QuadAt(ui, 752, 505 + 72 * t->saveHover, 70, 70, 938, 490, t->pictureAlpha);
    }
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < 3; ++k) {
            const CSelectPlaceElement& d = t->deco[c][k];
            QuadV2(t->texChara[c]->video, 1 + 104 * k, 921, 102, 102, d.X(tc, Tc), d.Y(tc, Tc),
                   d.originX, d.originY, d.Scale(tc, Tc), d.Angle(tc, Tc),
                   AlphaOf(d.Alpha(tc, Tc)));
        }
    }
    if (t->fadeAlpha != 0) {
        // The alpha goes into the top byte of the colour over zero colour bytes, which gives black
        // at that strength.
        CVertexNT2D black(static_cast<DWORD>(t->fadeAlpha & 0xFF) << 24, 0, 0, 1024, 576);
        black.SetRenderState(nullptr);
        black.Draw(nullptr);
    }
    return SetTaskResult(out, TASK_DONE);
}

// Builds the task from the boot object's record. InitFromValue and the callback come before the
// first step is set, since the steps and the focus rely on both.
HRESULT TBoot_CSelectPlaceV2::CreatePartTask(CTaskInfo** task) {
    CSelectPlaceTaskV2* t = nullptr;
    const HRESULT hr = CreateTaskInSlotT(&t, nullptr, 0, "");
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    t->InitFromValue(value);
    t->focusClient.callback = SelectPlaceV2FocusCallback;
    *task = t;
    t->SetReleaseProc(IdleStep);
    t->SetPriority(0);
    t->SetStep(StepLoadStartV2, nullptr);
    t->SetDrawPriority(0);
    t->SetDrawStep(DrawSelectPlaceV2, nullptr);
    return S_OK;
}

HRESULT BootSelectPlaceV2Value(const TValue_SSelectPlace& value, CTWork_Adventure* adv) {
    // The layouts hold one to five labels.
    int offered = 0;
    // Counts the offered places. A mask of 0x15 has bits 0, 2 and 4 set and gives 3. Too many are
    // refused here, before the auto save and before the old boot object is touched.
    for (int bit = 0; bit < SELECT_PLACE_MAX; ++bit) offered += (value.placeMask >> bit) & 1;
    if (offered > SELECT_PLACE_V2_MAX) {
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    if (IsFlagFileAbsent(0, "SelectPlace_DisableSave", nullptr)) {
        const HRESULT hr = AutoSave(1);
        // A failed auto save is reported but does not keep the screen from opening.
        if (FAILED(hr)) Report(SOURCE_POS, REPORT_ERROR, kTextError);
    }
    auto* boot = new (std::nothrow) TBoot_CSelectPlaceV2;
    if (boot == nullptr) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    boot->value = value;
    // The adventure holds one boot object. The old one is deleted only once the new one exists, so
    // running out of memory leaves it in place.
    delete adv->bootObject;
    adv->bootObject = boot;
    RequestSubPartBoot(adv);
    return S_OK;
}

HRESULT BootSelectPlaceV2(CTaskInfo*, CParamCtrl3* params, DWORD, CTWork_Adventure* adv) {
    TValue_SSelectPlace value;
    // Without params the default record is used: no result variables, no places and flags 0, which
    // InitFromValue turns into both screens.
    if (params != nullptr) ReadSelectPlaceArguments(params, &value);
    return BootSelectPlaceV2Value(value, adv);
}

HRESULT SelectPlaceV2(CTaskInfo* task, CTWork_Scenario* script, BYTE* continueNow) {
    // The test asks whether the file is absent, so 0 means the marker exists and the first layout
    // is booted.
    const bool first = IsFlagFileAbsent(0, "SelectPlace2_Disable", nullptr) == 0;
    return RunPartBootCommand(task, script, continueNow,
                              first ? BootSelectPlace : BootSelectPlaceV2);
}

}  // namespace AdvPart
