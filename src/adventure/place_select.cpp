/*
 * Runs the place selection screen as a task. It loads a shader and two images, then steps four
 * sub-nodes in order: A for the screen logic, B idle, C for the cursor pulse, D for the glow.
 * BootSelectPlace saves and leaves a boot object with the adventure, and CreatePartTask builds the
 * task from that object's value. SelectPlaceFocusCallback answers the focus updater and moves A
 * between character choice, place list and finish by changing its step. Drawing reads the same
 * fields without changing them, and the script's variables are written when A finishes.
 */
#include "adventure/place_select.h"

#include <new>

#include "adventure/adventure_task.h"
#include "adventure/adventure_work.h"
#include "core/frame_timer.h"
#include "core/input.h"
#include "core/report.h"
#include "core/task_utility.h"
#include "data/param_ctrl.h"
#include "graphics/draw_scope.h"
#include "graphics/graphics.h"
#include "graphics/pixel_shaders.h"
#include "graphics/vertex2d.h"
#include "graphics/vfs.h"
#include "save/auto_save.h"
#include "sound/system_se.h"

namespace AdvPart {

namespace {

constexpr char kArchive[] = "gd.arc";
constexpr char kScreenImage[] = "SelectPlace.png";
constexpr char kCharaImage[] = "SelectPlace.char.png";
constexpr char kShaderName[] = "chromaNA_2_0.pso";

// The state values double as focus groups: kFocusFirstChild returns state << 16, so 2 must stay
// equal to kGroupSwitch and 4 to kGroupRow. Drawing also relies on the character state being the
// smaller one.
constexpr LONG kStateChara = 2;
constexpr LONG kStateList = 4;
// A focus item is group << 16 | index, so row 3 of the list is 0x40003. Item 0 means no focus.
constexpr DWORD kGroupSwitch = 2, kGroupChara = 3, kGroupRow = 4;

constexpr SSelectPlaceCaption kCharaCaption{0, 0, 8, 8, 9, 11};
constexpr SSelectPlaceCaption kPlaceCaption{0, 0, 2, 2, 9, 9};

// Place label sources by place bit (0..6): normal at x 1, focused at 157, chosen at 313.
constexpr int kLabelY[SELECT_PLACE_MAX] = {710, 756, 802, 848, 894, 940, 664};

CSelectPlaceTask* PlaceSelf(CTaskInfo* task) {
    return static_cast<CSelectPlaceTask*>(task);
}
DWORD PlaceNow() {
    return g_FrameTimer.GetTotalTime();
}
bool MouseIn(int left, int top, int width, int height) {
    return HitTestScreenRect(&g_ScreenMapping, g_Input.GetMouseX(), g_Input.GetMouseY(), left, top,
                             width, height);
}

// ---- sub-step A: the screen logic ----

TaskResult* StepFocus(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTask* t = PlaceSelf(task);
    // The updater calls SelectPlaceFocusCallback, which may replace or clear the step of node A
    // while this function is still running.
    UpdateFocusItem(&t->focusUpdater, &t->focusClient, &t->focusId);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* StepFinish(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTask* t = PlaceSelf(task);
    t->WriteResults(static_cast<DWORD>(t->decidedChara));
    t->Stop();
    // Idling afterwards keeps the results from being written a second time.
    t->subStep[CSelectPlaceTaskBase::SUB_A].SetStep(IdleStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* StepEnterList(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTask* t = PlaceSelf(task);
    t->caption = kPlaceCaption;
    // The old focus belongs to the character screen, so it is dropped before the list takes over.
    t->focusId = 0;
    t->state = kStateList;
    t->subStep[CSelectPlaceTaskBase::SUB_A].SetStep(StepFocus, StepFinish);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* StepEnterScreen(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTask* t = PlaceSelf(task);
    CTaskNode& a = t->subStep[CSelectPlaceTaskBase::SUB_A];
    t->focusId = 0;
    // With both flags set the character choice leads into the list; with the character flag alone
    // it ends the screen. Clearing the step of A hands over to the follower named here.
    if (t->flags & SELECT_PLACE_CHARA_SCREEN) {
        t->caption = kCharaCaption;
        t->state = kStateChara;
        a.SetStep(StepFocus, (t->flags & SELECT_PLACE_LIST) ? StepEnterList : StepFinish);
    } else {
        // No screen asks for the character in this case, so the shown one counts as decided.
        // DrawList is also skipped while decidedChara is 0.
        t->decidedChara = t->shownChara;
        t->caption = kPlaceCaption;
        t->state = kStateList;
        // A list without the character screen and without a place could never end.
        a.SetStep(t->placeCount == 0 ? StepFinish : StepFocus, StepFinish);
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* StepBackToChara(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTask* t = PlaceSelf(task);
    t->caption = kCharaCaption;
    // Focus returns to the switch group with the character as index, for example 0x20002 for
    // character 2. This and the copy to shownChara must come before decidedChara is cleared, which
    // also hides the list again.
    t->focusId = kGroupSwitch << 16 | (static_cast<DWORD>(t->decidedChara) & 0xFFFF);
    t->state = kStateChara;
    t->shownChara = t->decidedChara;
    t->decidedChara = 0;
    // The follower can be StepEnterList without a test of the flags, because going back requires
    // the character flag and a list that was already open.
    t->subStep[CSelectPlaceTaskBase::SUB_A].SetStep(StepFocus, StepEnterList);
    return SetTaskResult(out, TASK_AGAIN);
}

// ---- sub-steps C and D: the cursor pulse and the glow ----

TaskResult* StepCursorClockStart(TaskResult* out, CTaskInfo* task);

TaskResult* StepCursorClock(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTask* t = PlaceSelf(task);
    LONG ms = 0;
    // The clock runs from 0 to 2000 in 2000 ms, so ms is the time since the pulse began. It drives
    // the arc that DrawList adds to the marker's scale.
    const bool ended = t->cursorClock.Update(&ms, PlaceNow());
    t->cursorArc.Update(static_cast<float>(ms));
    // The next pulse starts in the frame this one ends.
    if (ended) return StepCursorClockStart(out, task);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* StepCursorClockStart(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTask* t = PlaceSelf(task);
    t->cursorClock.Set(0, 2000, 2000);
    t->cursorClock.Start(PlaceNow());
    t->cursorArc.Set(1000.0f, 0.2f);
    t->subStep[CSelectPlaceTaskBase::SUB_C].SetStep(StepCursorClock, nullptr);
    // Runs the first update at once, so the arc has a value in the frame the pulse starts. The
    // calls between the two functions end here because a clock just started has 2000 ms to go.
    return StepCursorClock(out, task);
}

TaskResult* StepGlowUp(TaskResult* out, CTaskInfo* task);
TaskResult* StepGlowDown(TaskResult* out, CTaskInfo* task);

TaskResult* StepGlow(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTask* t = PlaceSelf(task);
    // The other half starts in the frame this one ends.
    if (t->glowLerp.Update(&t->glowAlpha, PlaceNow())) {
        // The target tells which half just ended: 128 after the rise, so the fall follows; 0 after
        // the fall, so the rise follows. A full cycle takes 2000 ms.
        return t->glowLerp.to() != 0 ? StepGlowDown(out, task) : StepGlowUp(out, task);
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* StepGlowUp(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTask* t = PlaceSelf(task);
    t->glowLerp.Set(0, 128, 1000);
    t->glowLerp.Start(PlaceNow());
    t->subStep[CSelectPlaceTaskBase::SUB_D].SetStep(StepGlow, nullptr);
    return StepGlow(out, task);
}

TaskResult* StepGlowDown(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTask* t = PlaceSelf(task);
    t->glowLerp.Set(128, 0, 1000);
    t->glowLerp.Start(PlaceNow());
    t->subStep[CSelectPlaceTaskBase::SUB_D].SetStep(StepGlow, nullptr);
    return StepGlow(out, task);
}

// ---- loading ----

TaskResult* StepStart(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTask* t = PlaceSelf(task);
    t->texScreen = t->loader.Get(kArchive, kScreenImage);
    t->texChara = t->loader.Get(kArchive, kCharaImage);
    // Both images and their video textures are required before the screen is shown, since drawing
    // uses the video textures directly.
    if (t->texScreen == nullptr || t->texScreen->video == nullptr || t->texChara == nullptr ||
        t->texChara->video == nullptr) {
        ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    t->Show();
    t->subStep[CSelectPlaceTaskBase::SUB_A].SetStep(StepEnterScreen, nullptr);
    t->subStep[CSelectPlaceTaskBase::SUB_B].SetStep(IdleStep, nullptr);
    t->subStep[CSelectPlaceTaskBase::SUB_C].SetStep(StepCursorClockStart, nullptr);
    t->subStep[CSelectPlaceTaskBase::SUB_D].SetStep(StepGlowUp, nullptr);
    t->SetStep(StepRunSubSteps, nullptr);
    // Runs the sub-steps in this same frame, so focus, pulse and glow are set up without a frame
    // of delay.
    return StepRunSubSteps(out, task);
}

TaskResult* StepLoadWait(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTaskBase* t = static_cast<CSelectPlaceTaskBase*>(task);
    // Clearing the step lets StepStart, registered as the follower in StepLoadStart, take over.
    if (t->loader.CheckLoaded()) t->SetStep(nullptr, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// ---- drawing ----

// Stage 0 of the next quad: colour from the texture or the texture factor; alpha from the
// texture alone or times the texture factor's.
void SetPlaceStage(IDirect3DDevice9* device, bool colourFromFactor, bool alphaTimesFactor,
                   DWORD factor) {
    device->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
    device->SetTextureStageState(0, D3DTSS_COLORARG1,
                                 colourFromFactor ? D3DTA_TFACTOR : D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP,
                                 alphaTimesFactor ? D3DTOP_MODULATE : D3DTOP_SELECTARG1);
}
void SetPlainPlaceStage(IDirect3DDevice9* device) {
    SetPlaceStage(device, false, false, 0xFFFFFFFF);
}

void PlaceQuad(CVTexture* texture, int sx, int sy, int sw, int sh, float x, float y, float w = -1,
               float h = -1, float originX = 0, float originY = 0, float scale = 1.0f) {
    const int src[4] = {sx, sy, sw, sh};
    // The width serves for both edges, which presumes square textures.
    const int edge = static_cast<int>(texture->GetWidth());
    CVertex2D quad;
    // A negative w or h selects the uniform scale; otherwise the source is stretched to the target
    // size. The frame's top edge, 8 wide and drawn 551 wide, gets a factor of 68.875.
    const float scaleX = w < 0 ? scale : w / static_cast<float>(sw);
    const float scaleY = h < 0 ? scale : h / static_cast<float>(sh);
    quad.SetSprite(edge, edge, src, x, y, 0.0f, originX, originY, scaleX, scaleY, 0.0f);
    quad.Draw(texture);
}

void DrawFrame(CVTexture* tex) {
    struct FrameTile {
        int sx, sy, sw, sh, x, y, w, h;
    };
    // Four corners at their own size, then four edges stretched along one axis to fill the gaps.
    // The top edge, for instance, starts at 377 + 32 = 409 and ends at 409 + 551 = 960, where the
    // right corner begins, so moving a corner means adjusting its two edges.
    static constexpr FrameTile kTiles[] = {
        {469, 773, 32, 32, 377, 32, 32, 32}, {469, 829, 40, 40, 377, 346, 40, 40},
        {525, 773, 40, 40, 960, 32, 40, 40}, {517, 821, 48, 48, 952, 338, 48, 48},
        {501, 773, 8, 32, 409, 32, 551, 32}, {509, 829, 8, 40, 417, 346, 535, 40},
        {469, 805, 32, 8, 377, 64, 32, 282}, {541, 813, 24, 8, 976, 72, 24, 266},
    };
    for (const FrameTile& p : kTiles) {
        PlaceQuad(tex, p.sx, p.sy, p.sw, p.sh, static_cast<float>(p.x), static_cast<float>(p.y),
                  static_cast<float>(p.w), static_cast<float>(p.h));
    }
}

void DrawCaption(const CSelectPlaceTask* t, CVTexture* tex) {
    const float left = t->state == kStateList ? 570.0f : 400.0f;
    const SSelectPlaceCaption& c = t->caption;
    auto cell = [&](DWORD index, DWORD position, float dy) {
        // Cells are 36 wide at a pitch of 38 in the image, but are set 36 apart on screen: cell 3
        // is read from x 115, and position 2 is drawn at left + 72.
        PlaceQuad(tex, static_cast<int>(1 + 38 * index), 577, 36, 33,
                  left + 36.0f * static_cast<float>(position), 512.0f + dy);
    };
    for (DWORD k = 0; k < c.row1Cells; ++k) {
        // The first cell of this row alone is shifted by the wave; the others stay on the base
        // line.
        cell(c.row1FirstCell + k, c.row1Start + k, k == 0 ? t->captionWave.Get() : 0.0f);
    }
    for (DWORD k = 0; k < c.row2Cells; ++k) cell(k, c.row2Start + k, 0.0f);
}

void DrawList(const CSelectPlaceTask* t, IDirect3DDevice9* device, CVTexture* tex) {
    for (LONG i = 0; i < t->placeCount; ++i) {
        const float y = static_cast<float>(t->listTop + 68 * i);
        // Colour comes from the factor, which is black, and alpha from the texture alone, so this
        // draws a black copy of the plate 10 pixels right of and below it. The factor's own alpha
        // byte has no effect in this mode.
        SetPlaceStage(device, true, false, 0xF0000000);
        PlaceQuad(tex, 469, 710, 236, 61, 481.0f, y + 1.0f);
        SetPlainPlaceStage(device);
        PlaceQuad(tex, 469, 710, 236, 61, 471.0f, y - 9.0f);
        // The overlay's alpha follows the glow from 127 up to 255 and back: glowAlpha 0 gives 127
        // and 128 gives 255, so it never fades out completely.
        SetPlaceStage(device, false, true, static_cast<DWORD>((t->glowAlpha + 127) & 0xFF) << 24);
        PlaceQuad(tex, 469, 647, 236, 61, 471.0f, y - 9.0f);
        SetPlainPlaceStage(device);
        // focusRow and decidedRow count from 1, with 0 for none, while i counts from 0. A row that
        // is both focused and decided takes the focused label.
        const bool focused = t->focusRow == i + 1;
        const bool chosen = !focused && t->decidedRow == i + 1;
        const int sx = focused ? 157 : chosen ? 313 : 1;
        PlaceQuad(tex, sx, kLabelY[t->placeList[i]], 154, 44, 512.0f, y);
        if (focused || t->decidedRow == i + 1) {
            // The marker grows around (24, 18), about the middle of its 49 x 37 source, so the
            // pulse does not shift it.
            PlaceQuad(tex, 707, 710, 49, 37, 463.0f, y + 21.0f, -1, -1, 24.0f, 18.0f,
                      1.0f + t->cursorArc.Get());
        }
    }
}

}  // namespace

// ---- shared skeleton ----

void ReadSelectPlaceArguments(const CParamCtrl3* params, TValue_SSelectPlace* out) {
    out->pCharaResult = params->GetVariablePtr(0);
    out->pPlaceResult = params->GetVariablePtr(1);
    out->reserved = static_cast<LONG>(params->GetValue(2));
    // The script counts places from bit 1, the code from bit 0: a mask of 10 (bits 1 and 3)
    // becomes 5, places 0 and 2. WriteResults adds the 1 back, so a result matches the script's
    // bit number.
    out->placeMask = params->GetValue(3) >> 1;
    out->flags = params->GetValue(4);
}

CSelectPlaceTaskBase::CSelectPlaceTaskBase() {
    // Each node runs its steps on this task, which is why the step functions can cast their task
    // argument to the screen's class.
    for (CTaskNode& node : subStep) node.SetObject(this);
    // Stored as a base pointer but cast to CSelectPlaceTask in the callback, so the base has to
    // stay at the start of the derived object.
    focusClient.context = this;
}

CSelectPlaceTaskBase::~CSelectPlaceTaskBase() {
    // The screen can be destroyed while its files are still loading, so pending jobs are cancelled
    // before the loader lets go of them.
    loader.CancelJobs();
    loader.Release();
}

void CSelectPlaceTaskBase::InitFromValue(const TValue_SSelectPlace& value) {
    static_cast<TValue_SSelectPlace&>(*this) = value;
    // Anything other than exactly one of the two flags, 0 included, means both screens.
    if (flags != SELECT_PLACE_CHARA_SCREEN && flags != SELECT_PLACE_LIST) {
        flags = SELECT_PLACE_CHARA_SCREEN | SELECT_PLACE_LIST;
    }
    // A nonzero value in the result variable preselects that character; with 0 or no variable
    // shownChara keeps its initial value.
    if (pCharaResult != nullptr && *pCharaResult != 0)
        shownChara = static_cast<LONG>(*pCharaResult);
    placeCount = 0;
    for (LONG bit = 0; bit < SELECT_PLACE_MAX; ++bit) {
        // Packs the set bits in ascending order: mask 5 gives the list {0, 2} and a count of 2.
        // Bits from SELECT_PLACE_MAX upward are ignored.
        if (placeMask >> bit & 1) placeList[placeCount++] = bit;
    }
}

TaskResult* CSelectPlaceTaskBase::ExtraOperation(TaskResult* out) {
    for (CTaskNode& node : subStep) {
        node.Run(out);
        // The first result other than TASK_DONE skips the remaining nodes and becomes the result
        // of the whole task.
        if (*out != TASK_DONE) return out;
    }
    return SetTaskResult(out, TASK_DONE);
}

void CSelectPlaceTaskBase::WriteResults(DWORD chara) const {
    if (pCharaResult != nullptr) *pCharaResult = chara;
    // The place variable stays untouched when there was no list or no row was decided. With the
    // list {0, 2}, row 2 writes 3.
    if ((flags & SELECT_PLACE_LIST) && pPlaceResult != nullptr && decidedRow > 0 &&
        decidedRow <= placeCount) {
        *pPlaceResult = static_cast<DWORD>(placeList[decidedRow - 1] + 1);
    }
}

TaskResult* StepRunSubSteps(TaskResult* out, CTaskInfo* task) {
    return task->ExtraOperation(out);
}

// ---- the first screen ----

CSelectPlaceTask::~CSelectPlaceTask() {
    if (shader != nullptr) shader->Release();
}

DWORD SelectPlaceFocusCallback(DWORD question, DWORD item, void* context) {
    CSelectPlaceTask* t = static_cast<CSelectPlaceTask*>(context);
    // Drawing and hit tests go by the group for the switch and the character, whose index may be 0
    // or 1; for rows the index is the 1-based row, and index 0 stands for the group as a whole.
    const DWORD group = item >> 16, index = item & 0xFFFF;
    CTaskNode& a = t->subStep[CSelectPlaceTaskBase::SUB_A];
    switch (question) {
        case kFocusChosen:
            RequestSystemSe(1);
            if (group == kGroupSwitch) {
                // Swaps 1 and 2 without leaving the screen; the character is not decided until its
                // own group is chosen.
                t->shownChara = t->shownChara == 1 ? 2 : 1;
            } else if (group == kGroupChara) {
                t->decidedChara = t->shownChara;
                // Ends StepFocus, so the follower set on entry runs next: the list or the finish.
                a.SetStep(nullptr, nullptr);
            } else if (group == kGroupRow) {
                t->focusRow = 0;
                t->decidedRow = static_cast<LONG>(index);
                a.SetStep(nullptr, nullptr);
            }
            return 0;
        case kFocusBlocked:
            RequestSystemSe(2);
            if (t->state == kStateList) {
                t->focusRow = 0;
                t->decidedRow = 0;
                // decidedChara is left alone here because StepBackToChara still needs it to
                // restore the shown character and the focus.
                a.SetStep(StepBackToChara, nullptr);
            }
            return 0;
        case kFocusLeave:
            if (group == kGroupSwitch) t->switchFocused = 0;
            if (group == kGroupChara) t->charaFocused = 0;
            if (group == kGroupRow) t->focusRow = 0;
            return 0;
        case kFocusEnter:
            RequestSystemSe(0);
            if (group == kGroupSwitch) t->switchFocused = 1;
            if (group == kGroupChara) t->charaFocused = 1;
            if (group == kGroupRow) t->focusRow = static_cast<LONG>(index);
            return 0;
        case kFocusFirstItem:
            // The character screen has a first item without any key press, whereas the list gives
            // none until a direction key is used. With 0x8 it starts at the last row, otherwise at
            // row 1.
            if (t->state == kStateChara) return kGroupSwitch << 16 | 1;
            if (t->state == kStateList && g_Input.IsRepeat(0x18)) {
                return kGroupRow << 16 |
                       (g_Input.IsRepeat(0x8) ? static_cast<DWORD>(t->placeCount) : 1u);
            }
            return 0;
        case kFocusNextItem:
            if (group == kGroupRow && g_Input.IsRepeat(0x18)) {
                const LONG n = t->placeCount;
                LONG i = static_cast<LONG>(index);
                if (g_Input.IsRepeat(0x8)) {
                    // Wraps at both ends: with three rows, 0x8 on row 1 leads to row 3, and the
                    // other direction on row 3 leads to row 1.
                    i = i <= 1 ? n : i - 1;
                } else {
                    i = i >= n ? 1 : i + 1;
                }
                return kGroupRow << 16 | static_cast<DWORD>(i);
            }
            if (group == kGroupSwitch && g_Input.IsRepeat(0x60)) return kGroupChara << 16 | 1;
            if (group == kGroupChara && g_Input.IsRepeat(0x60)) return kGroupSwitch << 16 | 1;
            return 0;
        case kFocusPointerMode:
            return g_MouseMode;
        case kFocusChooseInput:
            return g_Input.IsPush(0x81) != 0;
        case kFocusIsBlocked:
            // Going back needs a character screen to return to, so a list opened on its own does
            // not react.
            return t->state == kStateList && (t->flags & SELECT_PLACE_CHARA_SCREEN) &&
                   g_Input.IsPush(0x102) != 0;
        case kFocusHasHitArea:
            if (group == kGroupSwitch || group == kGroupChara) return 1;
            if (group == kGroupRow) return index != 0;
            return 0;
        case kFocusPointerInside:
            if (group == kGroupSwitch) return MouseIn(-17, 406, 149, 169);
            if (group == kGroupChara) return MouseIn(63, 71, 389, 510);
            if (group == kGroupRow) {
                // Must match the plate drawn by DrawList, which also starts at y - 9 and measures
                // 236 x 61. With listTop 140, row 2 begins at 140 - 9 + 68 = 199.
                return MouseIn(471, t->listTop - 9 + (static_cast<LONG>(index) - 1) * 68, 236, 61);
            }
            return 0;
        case kFocusFirstChild:
            // Together with kFocusNextSibling this describes a tree. The root leads to the group
            // of the current state; on the character screen the switch group is followed by the
            // character group, and in the list the row group holds rows 1 to placeCount.
            if (item == 0) return static_cast<DWORD>(t->state) << 16;
            if (group == kGroupRow && index == 0) return kGroupRow << 16 | 1;
            return 0;
        case kFocusNextSibling:
            if (item == kGroupSwitch << 16) return kGroupChara << 16;
            if (group == kGroupRow && index >= 1 && static_cast<LONG>(index) < t->placeCount) {
                return item + 1;
            }
            return 0;
    }
    return 0;
}

TaskResult* StepLoadStart(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTask* t = PlaceSelf(task);
    // The task owns the shader from here on; the destructor releases it, also when a later load
    // step fails.
    HRESULT hr = LoadPixelShader(g_Graphics.GetDevice(), &t->shader, kShaderName);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    t->loader.Reset();
    for (const char* name : {kScreenImage, kCharaImage}) {
        hr = t->loader.AddFile(kArchive, name, 1);
        if (FAILED(hr)) {
            ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            return SetTaskResult(out, TASK_ERROR);
        }
    }
    hr = t->loader.StartLoad();
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    t->SetStep(StepLoadWait, StepStart);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* DrawSelectPlace(TaskResult* out, CTaskInfo* task) {
    CSelectPlaceTask* t = PlaceSelf(task);
    // The draw step is installed when the task is created, so frames before StepStart has fetched
    // the images arrive here and draw nothing.
    if (t->texScreen == nullptr || t->texChara == nullptr) return SetTaskResult(out, TASK_DONE);
    CDrawScope scope(&g_Graphics);
    const HRESULT hr = scope.Begin2D();
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        // A frame that cannot be drawn is reported but does not end the task, so the choice can go
        // on.
        return SetTaskResult(out, TASK_DONE);
    }
    IDirect3DDevice9* device = scope.GetDevice();
    CVertex2D states;
    states.SetRenderState(nullptr);
    SetPlainPlaceStage(device);
    CVTexture* screen = t->texScreen->video;
    CVTexture* chara = t->texChara->video;

    if (t->shader != nullptr) device->SetPixelShader(t->shader);
    // Drawn 1:1 on texel centres: point sampling gives what linear filtering gives, cheaper.
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    PlaceQuad(screen, 0, 0, 1024, 576, 0.0f, 0.0f);
    // While a pixel shader is bound, Direct3D 9 ignores the texture stage settings that
    // SetPlaceStage makes, so it is removed before the remaining quads.
    device->SetPixelShader(nullptr);
    // The next quad shrinks the image and other quads stretch theirs, so linear filtering has to
    // be back by now.
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // The origin is given in source pixels: 307 divided by the scale 614 / 1024 is 512, the
    // horizontal middle of the image. Centred on x 685, the small copy spans 378 to 992 and sits
    // inside the frame drawn next.
    PlaceQuad(screen, 0, 0, 1024, 576, 685.0f, 204.0f, 614.0f, 345.0f, 307.0f / (614.0f / 1024.0f),
              172.0f / (345.0f / 576.0f));
    DrawFrame(screen);

    const int c = static_cast<int>(t->shownChara) - 1;
    // The layer behind the character turns white while the character is focused. Its alpha pulses
    // with the glow on the character screen and comes from the texture alone once the list is
    // open.
    SetPlaceStage(device, t->charaFocused != 0, t->state < kStateList,
                  static_cast<DWORD>(t->glowAlpha) << 24 | 0xFFFFFF);
    // Characters lie 391 apart in the image: character 1 is read from x 1, character 2 from x 392.
    PlaceQuad(chara, 1 + 391 * c, 513, 389, 510, 63.0f, 71.0f);
    SetPlainPlaceStage(device);
    PlaceQuad(chara, 1 + 391 * c, 1, 389, 510, 63.0f, 71.0f);
    PlaceQuad(chara, 783, 1, 149, 169, -17.0f, 406.0f);
    // Takes the colour from the factor, so the focused switch is tinted yellow in the shape of its
    // texture.
    if (t->switchFocused) SetPlaceStage(device, true, false, 0xFFFFFF00);
    PlaceQuad(chara, 783, 172, 149, 169, -17.0f, 406.0f);
    SetPlainPlaceStage(device);
    // The index is inverted: with character 1 shown the cell at y 477 is used, with character 2
    // the one at 343.
    PlaceQuad(chara, 783, 343 + 134 * (1 - c), 116, 132, 0.0f, 420.0f);

    DrawCaption(t, screen);
    if ((t->flags & SELECT_PLACE_LIST) && t->decidedChara > 0) DrawList(t, device, screen);
    return SetTaskResult(out, TASK_DONE);
}

HRESULT TBoot_CSelectPlace::CreatePartTask(CTaskInfo** task) {
    CSelectPlaceTask* t = nullptr;
    const HRESULT hr = CreateTaskInSlotT(&t, nullptr, 0, "");
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // Has to run before listTop is computed, because it counts the places.
    t->InitFromValue(value);
    t->decidedChara = 0;
    // Centres the rows of 68 within 552: three places start at (552 - 204) / 2 = 174, seven at 38.
    t->listTop = (552 - t->placeCount * 68) >> 1;
    // The constructor set just the context; the callback must be in place before StepFocus first
    // runs.
    t->focusClient.callback = SelectPlaceFocusCallback;
    *task = t;
    t->SetReleaseProc(IdleStep);
    t->SetPriority(0);
    t->SetStep(StepLoadStart, nullptr);
    t->SetDrawPriority(0);
    t->SetDrawStep(DrawSelectPlace, nullptr);
    return S_OK;
}

HRESULT BootSelectPlace(CTaskInfo*, CParamCtrl3* params, DWORD, CTWork_Adventure* adv) {
    // Saving comes first, so when it fails the adventure's boot object is unchanged and no
    // sub-part is requested.
    HRESULT hr = AutoSave(1);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    auto* boot = new (std::nothrow) TBoot_CSelectPlace;
    if (boot == nullptr) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    if (params != nullptr) ReadSelectPlaceArguments(params, &boot->value);
    // The adventure owns its boot object. The old one is deleted after the new one exists, so
    // running out of memory leaves it intact, and a null pointer is fine to delete.
    delete adv->bootObject;
    adv->bootObject = boot;
    // Comes last because the object to boot must already be stored in the adventure.
    RequestSubPartBoot(adv);
    return S_OK;
}

HRESULT SelectPlace(CTaskInfo*, CTWork_Scenario*, BYTE*) {
    return S_OK;
}

}  // namespace AdvPart
