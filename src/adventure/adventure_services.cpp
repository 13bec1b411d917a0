/*
 * Each operation works on one CTWork_Adventure: it acts on the child tasks whose pointers that
 * work holds and updates the fields that remember their state. A null task pointer often just
 * means that part is skipped. For the wait icon, ChooseWaitIconKind picks a kind, then
 * PlaceWaitIcon gets the picture from the window's skin and the position from one of three anchor
 * functions. HideInterface remembers what was visible so that its restore call brings back just
 * that, and the release and restore of video memory are tied together by videoReleased and
 * videoReleaseHeld. Held sounds are keyed by variable index but found by a separate handle number.
 */
#include "adventure/adventure_services.h"

#include <cstring>
#include <vector>

#include "core/report.h"
#include "core/result_codes.h"
#include "core/system_info.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "data/scenario_task.h"
#include "dialogs/system_tray.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "objects/object_manager.h"
#include "platform/kernel/sync.h"
#include "save/slot_header.h"
#include "scene3d/adv_wed_object.h"
#include "sound/ogg_sound.h"
#include "text/adv_text_info_pack.h"
#include "text/adv_window.h"
#include "text/text_setup.h"
#include "text/text_utility.h"
#include "text/wait_icon.h"
#include "ui/ui_control.h"

namespace AdvPart {

namespace {

constexpr char kWindowSkinSet[] = "Normal";
constexpr DWORD kWaitIconMovePriority = 20;
// The low part is 10200, against 10040 for the message window made in CreateAdventureWindows; both
// sit on the same 0x17000000 base, so a change to one has to be weighed against the other.
constexpr DWORD kWaitIconDrawPriority = 0x170027D8;
// The play's progress count stops here.
constexpr DWORD kProgressLimit = 1000;

bool WindowAnimationOn() {
    return GetGameSystemInf()->IsInterfaceAnimation();
}

// Gives null both when there is no tray task and when the task's work cannot be cast to the tray
// type, so a caller needs a single test.
CTWork_SystemTray* TrayOf(CTWork_Adventure* adv) {
    CTWork_SystemTray* tray = nullptr;
    if (adv->trayTask == nullptr || FAILED(CastTaskWork(adv->trayTask, &tray))) return nullptr;
    return tray;
}

// The slot is taken by reference so that the work's own pointer is cleared along with the task. A
// second call on the same slot does nothing.
void AbortSlot(CTaskInfo*& slot) {
    if (slot != nullptr) AbortTask(slot);
    slot = nullptr;
}

// The x or y of an icon from its anchor: mode 0 left/top at the anchor, 1 centred, 2 right/bottom.
LONG Align(LONG anchor, LONG size, DWORD mode, LONG offset) {
    // With anchor 1024, size 32 and offset -10, mode 0 gives 1014, mode 1 gives 1024 - 16 - 10 =
    // 998 and mode 2 gives 982. An unknown mode is logged and then treated like mode 0, so the
    // icon still gets a position.
    switch (mode) {
        case 0:
            return anchor + offset;
        case 1:
            return anchor - size / 2 + offset;
        case 2:
            return anchor - size + offset;
        default:
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return anchor + offset;
    }
}

HRESULT CopyName(char (&to)[ADV_NAME_SIZE], const char* name) {
    // strnlen stops at the size of the buffer, so a name without a NUL is not read beyond it.
    // Below the limit there is room for the NUL too, which n + 1 copies; a name that is too long
    // leaves the destination as it was.
    const size_t n = strnlen(name, ADV_NAME_SIZE);
    if (n >= ADV_NAME_SIZE) {
        Report(SOURCE_POS, REPORT_ERROR, "name too long : %.32s...", name);
        return E_INVALIDARG;
    }
    std::memcpy(to, name, n + 1);
    return S_OK;
}

}  // namespace

// The context may be null when the caller wants just the work; a local one then serves for the
// length of the call. A failed context lookup is passed on without a report at this level, a
// failed cast is reported here.
HRESULT GetAdventure(CTaskInfo* scenarioTask, SAdvCommandContext* context, CTWork_Adventure** out) {
    SAdvCommandContext local;
    if (context == nullptr) context = &local;
    HRESULT hr = GetHandlerContext(scenarioTask, context);
    if (FAILED(hr)) return hr;
    hr = CastAdventureWork(context->adventure, out);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// ---- message window ----

CTaskInfo* GetMessageWindowTask(CTWork_Adventure* adv, INT index) {
    // A wrong index is reported, but a null result can also come back silently, when window 0 has
    // not been created. Callers have to test the pointer either way.
    if (index != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    return adv->windowTasks[0];
}

CTaskInfo* GetCurrentMessageWindowTask(CTWork_Adventure* adv) {
    return adv->currentWindow == 0 ? adv->windowTasks[0] : nullptr;
}

HRESULT ResetCurrentWindowIndex(CTWork_Adventure* adv, INT index) {
    if (index != 0) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    adv->currentWindow = index;
    return S_OK;
}

INT GetCurrentWindowIndex(const CTWork_Adventure* adv) {
    return adv->currentWindow;
}

HRESULT ClearMessageWindow(CTWork_Adventure* adv, DWORD index) {
    // With a single window, 0xFFFFFFFF and 0 lead to the same call. A window that does not exist
    // yet counts as already cleared and gives S_OK.
    if (index != 0 && index != 0xFFFFFFFF)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    if (adv->windowTasks[0] == nullptr) return S_OK;
    return ClearAdvWindow(adv->windowTasks[0]);
}

HRESULT HideMessageWindow(CTWork_Adventure* adv, bool animate) {
    for (CTaskInfo* w : adv->windowTasks) {
        if (w == nullptr) continue;
        // The motion plays only if the caller asks for it and the interface animation setting
        // allows it; otherwise the window is told to hide without animation. ShowMessageWindow
        // follows the same rule.
        const HRESULT hr = HideAdvWindow(w, animate && WindowAnimationOn());
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

HRESULT ShowMessageWindow(CTWork_Adventure* adv, bool animate) {
    for (CTaskInfo* w : adv->windowTasks) {
        if (w == nullptr) continue;
        const HRESULT hr = ShowAdvWindow(w, animate && WindowAnimationOn());
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

void FinishMessageWindowMotion(CTWork_Adventure* adv) {
    for (CTaskInfo* w : adv->windowTasks)
        if (w != nullptr) FinishAdvWindowMotion(w);
}

bool IsMessageWindowMotionRunning(CTWork_Adventure* adv) {
    for (CTaskInfo* w : adv->windowTasks)
        if (w != nullptr && IsAdvWindowMotionRunning(w)) return true;
    return false;
}

void RefreshWindowTexts(CTWork_Adventure* adv) {
    // A set pointer is not enough here: a window task that is no longer alive is passed over as
    // well.
    for (CTaskInfo* w : adv->windowTasks)
        if (w != nullptr && w->IsAlive()) RefreshAdvWindowText(w);
}

HRESULT ResetAllMessageText(CTWork_Adventure* adv) {
    ClearAdvTextInfoPack(0xFFFFFFFF);
    for (CTaskInfo* w : adv->windowTasks) {
        if (w == nullptr || !w->IsAlive()) continue;
        // The text is restored only if the new page was accepted, and the first window that fails
        // ends the loop with its error.
        HRESULT hr = RequestAdvWindowNewPage(w);
        if (SUCCEEDED(hr)) hr = RestoreAdvWindowText(w);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

void SetSkipLook(CTWork_Adventure* adv, bool on) {
    // The setting is tested only when turning the look on. Turning it off goes through in either
    // case, so the plain look can still be removed if the setting was switched off in the
    // meantime.
    if (on && !GetGameSystemInf()->IsSimpleTextOnSkip()) return;
    for (CTaskInfo* w : adv->windowTasks)
        if (w != nullptr) SetAdvWindowPlainText(w, on);
}

// The skin and its images are looked up before a task is created, so a missing skin leaves
// windowTasks untouched. Then the order is task, skin, rectangle.
HRESULT CreateAdventureWindows(CTWork_Adventure* adv) {
    AdvWindow::CSkinDatabase::CSkinData* skin = FindWindowSkin(kWindowSkinSet);
    if (skin == nullptr)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, "skin not found : %s",
                             kWindowSkinSet);
    AdvWindow::CSkinImageList* images = GetWindowSkinImageList(skin->GetImageSetName());
    if (images == nullptr || images->GetCount() == 0)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, "skin images not found : %s",
                             kWindowSkinSet);
    // The window descriptor takes one size per skin image, in image order, so this list has to be
    // complete before the task is created.
    std::vector<UINT> sizes(images->GetCount());
    for (UINT i = 0; i < images->GetCount(); ++i) {
        CSTexture* picture = nullptr;
        const HRESULT hr = images->GetImage(i, &picture);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        sizes[i] = picture->GetSize();
    }
    for (DWORD index = 0; index < 1; ++index) {
        CAdvTextInfoPack* pack = &g_AdvTextInfoPack[index];
        // For index 0 the three numbers are 10, 0x17002738 and 200. The pack handed over is the
        // same g_AdvTextInfoPack entry that the adventure state saves and loads.
        const SAdvWindowDesc desc{10 + index,
                                  0x17000000u | (10040 + index),
                                  static_cast<DWORD>(sizes.size()),
                                  sizes.data(),
                                  &g_UiControl,
                                  static_cast<WORD>(200 + index),
                                  0,
                                  1024,
                                  pack};
        HRESULT hr = CreateAdvWindowTask(&adv->windowTasks[index], adv->task, &desc);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        SAdvWindowSkinSet set{};
        set.messageSkin = skin->GetMessageWindow();
        set.nameSkin = skin->GetNameWindow();
        skin->GetNamePosition(&set.namePositionX, &set.namePositionY);
        set.nameLeftMargin = skin->GetNameLeftMargin();
        set.nameRightMargin = skin->GetNameRightMargin();
        set.nameWidthMin = skin->GetNameWidthMin();
        set.nameWidthMax = skin->GetNameWidthMax();
        set.nameHeight = skin->GetNameHeight();
        set.waitIconsShown = skin->GetWaitIcons(true);
        set.waitIconsHidden = skin->GetWaitIcons(false);
        set.images = images;
        // The skin goes on before the rectangle is set, because the size of -1 by -1 used below
        // stands for the skin's own size.
        hr = SetAdvWindowSkin(adv->windowTasks[index], FindWindowSkinIndex(kWindowSkinSet), &set);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        // The pack's stored position when it has one, else (100, 300); the skin's own size.
        POINT at = pack->GetWindowPosition();
        // One negative coordinate is enough to count as no stored position: (-1, 50) becomes (100,
        // 300), while (0, 0) is kept as a real position.
        if (at.x < 0 || at.y < 0) at = POINT{100, 300};
        const SIZE defaultSize{-1, -1};
        hr = SetAdvWindowRect(adv->windowTasks[index], &at, &defaultSize);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    adv->currentWindow = 0;
    return S_OK;
}

// ---- click-wait icon ----

HRESULT CreateAdventureWaitIcon(CTWork_Adventure* adv) {
    const DWORD desc[2] = {kWaitIconMovePriority, kWaitIconDrawPriority};
    const HRESULT hr = CreateWaitIconTask(&adv->waitIconTask, adv->task, desc);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // Window -1 matches no real window, so the first PlaceWaitIcon for a visible kind sets the
    // picture instead of merely moving an icon that has none.
    adv->waitIconWindow = -1;
    adv->waitIconKind = ICON_HIDDEN;
    return S_OK;
}

HRESULT SetWaitState(CTWork_Adventure* adv, DWORD mode) {
    // Modes 0 to 4 are accepted, but ChooseWaitIconKind gives a picture of their own only to 1, 3
    // and 4; modes 0 and 2 lead to the hidden kind.
    if (mode >= 5) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    adv->waitState = mode;
    return S_OK;
}

void SetWaitIconFlag(CTWork_Adventure* adv, bool force) {
    adv->forceWaitIcon = force ? 1 : 0;
}

// The order of the tests is the priority: auto, skip toggle, skip key, and only then the wait
// state. So state 4 with the skip toggle on gives ICON_SKIP, not ICON_PAGE_END. The force flag
// matters only where the result would be hidden: state 2 with forceWaitIcon set gives ICON_PUSH.
DWORD ChooseWaitIconKind(const CTWork_Adventure* adv, bool autoToggle, bool skipToggle,
                         bool skipKey) {
    DWORD kind;
    if (autoToggle)
        kind = ICON_AUTO;
    else if (skipToggle)
        kind = ICON_SKIP;
    else if (skipKey)
        kind = ICON_FAST;
    else {
        switch (adv->waitState) {
            case 1:
                kind = ICON_VOICE;
                break;
            case 3:
                kind = ICON_BREAK;
                break;
            case 4:
                kind = ICON_PAGE_END;
                break;
            default:
                kind = ICON_HIDDEN;
                break;
        }
    }
    if (kind == ICON_HIDDEN && adv->forceWaitIcon) kind = ICON_PUSH;
    return kind;
}

// Passing true for show does not bring up a hidden icon, since PlaceWaitIcon handles ICON_HIDDEN
// before it looks at that argument.
HRESULT UpdateWaitIcon(CTWork_Adventure* adv, bool autoToggle, bool skipToggle, bool skipKey) {
    return PlaceWaitIcon(adv, adv->currentWindow,
                         ChooseWaitIconKind(adv, autoToggle, skipToggle, skipKey), true);
}

HRESULT ScreenAnchor(DWORD flags, POINT* out) {
    static constexpr LONG kY[3] = {0, 288, 576};
    static constexpr LONG kX[3] = {0, 512, 1024};
    // Bits 4 to 7 hold the vertical choice and bits 8 to 11 the horizontal one, each 0 for start,
    // 1 for middle, 2 for end. Flags 0x210 give v = 1 and h = 2, which is the point (1024, 288).
    // Values above 2 would index past the tables and are refused.
    const DWORD v = (flags >> 4) & 0xF;
    const DWORD h = (flags >> 8) & 0xF;
    if (v > 2 || h > 2) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    *out = POINT{kX[h], kY[v]};
    return S_OK;
}

// Uses the same flag layout as ScreenAnchor, but relative to the window's rectangle. For a window
// at (100, 300) of 600 by 200, flags 0x120 give x = 100 + 300 = 400 and y = 300 + 200 = 500.
// Failures are returned without a report, which PlaceWaitIcon adds.
HRESULT WindowAnchor(DWORD flags, CTaskInfo* window, POINT* out) {
    const DWORD v = (flags >> 4) & 0xF;
    const DWORD h = (flags >> 8) & 0xF;
    if (v > 2 || h > 2) return E_INVALIDARG;
    POINT pos{};
    SIZE size{};
    const HRESULT hr = GetAdvWindowRect(window, &pos, &size);
    if (FAILED(hr)) return hr;
    out->x = pos.x + (h == 0 ? 0 : h == 1 ? size.cx / 2 : size.cx);
    out->y = pos.y + (v == 0 ? 0 : v == 1 ? size.cy / 2 : size.cy);
    return S_OK;
}

// Only the vertical choice is read; x is the right edge of the text end whatever the horizontal
// bits say. With top 400 and bottom 424, the middle choice gives y = 412. The rectangle depends on
// the text, so the result has to be computed anew when the text changes.
HRESULT TextEndAnchor(DWORD flags, CTaskInfo* window, POINT* out) {
    const DWORD v = (flags >> 4) & 0xF;
    if (v > 2) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    RECT end{};
    const HRESULT hr = GetAdvWindowTextEndRect(window, &end);
    if (FAILED(hr)) return hr;
    out->x = end.right;
    out->y = v == 0 ? end.top : v == 1 ? (end.bottom - end.top) / 2 + end.top : end.bottom;
    return S_OK;
}

HRESULT PlaceWaitIcon(CTWork_Adventure* adv, INT window, DWORD kind, bool show) {
    // Hiding comes before the argument checks, so it succeeds for any window number and even
    // without an icon task. Resetting the remembered window and kind makes the next visible
    // placement set its picture again.
    if (kind == ICON_HIDDEN) {
        if (adv->waitIconTask != nullptr) HideTask(adv->waitIconTask);
        adv->waitIconWindow = -1;
        adv->waitIconKind = ICON_HIDDEN;
        return S_OK;
    }
    CTaskInfo* w = nullptr;
    // Window -1 passes this block but is turned down below for lack of a skin, so a visible kind
    // can only be placed in window 0.
    if (window != -1) {
        if (window != 0 || kind >= ICON_INVALID) return E_INVALIDARG;
        w = adv->windowTasks[0];
        if (w == nullptr) return E_INVALIDARG;
    }
    if (adv->waitIconTask == nullptr) return E_INVALIDARG;
    if (w == nullptr) return E_INVALIDARG;  // the icon's picture comes from the window's skin
    // The skin carries two sets of icons, one for a shown and one for a hidden window. The window
    // counts as shown only if its task is visible and the window itself is not hidden.
    const bool shown = w->IsVisible() && IsAdvWindowShown(w);
    const SkinWaitIconDef* record = nullptr;
    AdvWindow::CSkinVTextureList* list = nullptr;
    HRESULT hr = GetAdvWindowWaitIcon(w, &record, &list, shown, kind);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // The low four bits of the option choose the anchor function, the next eight are the flags
    // passed to it. Option 0x211 means mode 1 with v = 1 and h = 2: the middle of the window's
    // right edge.
    const DWORD mode = record->option & 0xF;
    const DWORD anchorFlags = record->option & 0xFF0;
    POINT anchor{};
    switch (mode) {
        case 0:
            hr = ScreenAnchor(anchorFlags, &anchor);
            break;
        case 1:
            hr = WindowAnchor(anchorFlags, w, &anchor);
            break;
        case 2:
            hr = TextEndAnchor(anchorFlags, w, &anchor);
            break;
        default:
            hr = E_FAIL;
            break;
    }
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // The anchor is only a reference point; the record says which part of the icon's cell lies on
    // it. A centred cell 32 wide on an anchor at x = 400 with offset 0 starts at 384.
    const LONG x = Align(anchor.x, record->cellSize.x, record->left.anchor, record->left.value);
    const LONG y = Align(anchor.y, record->cellSize.y, record->top.anchor, record->top.value);
    // While window and kind stay the same, only the position is updated and the picture is not set
    // again. That lets repeated calls follow a moving anchor such as the end of the text.
    if (window == adv->waitIconWindow && kind == adv->waitIconKind)
        hr = SetWaitIconPosition(adv->waitIconTask, x, y);
    else
        hr = SetWaitIconImage(adv->waitIconTask, record, list, x, y);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // With show false the icon is placed but its visibility is left as it was. The window and kind
    // are remembered only once everything has succeeded, so after a failure the next call still
    // compares with the last good placement.
    if (show) ShowTask(adv->waitIconTask);
    adv->waitIconWindow = window;
    adv->waitIconKind = kind;
    return S_OK;
}

HRESULT PlaceWaitIconInCurrentWindow(CTWork_Adventure* adv, DWORD kind, bool show) {
    return PlaceWaitIcon(adv, adv->currentWindow, kind, show);
}

// ---- interface visibility and video memory ----

HRESULT HideInterface(CTWork_Adventure* adv, bool restore) {
    CTaskInfo* choice = adv->commandTasks[SLOT_CHOICE];
    if (!restore) {
        // A second hide is refused because it would record the already hidden parts as not
        // visible, and the later restore would then bring nothing back.
        if (adv->uiHidden) return E_FAIL;
        if (adv->scenarioTask != nullptr) adv->scenarioTask->SuspendMove();
        if (CTWork_SystemTray* tray = TrayOf(adv)) tray->SetLocked(true);
        CTaskInfo* window = adv->windowTasks[0];
        // Each part's visibility has to be read before that part is hidden, since the restore
        // relies on these flags alone to decide what to show.
        adv->windowWasVisible[0] =
            window != nullptr && window->IsVisible() && IsAdvWindowShown(window);
        if (adv->windowWasVisible[0]) HideAdvWindow(window, false);
        adv->trayWasVisible = adv->trayTask != nullptr && adv->trayTask->IsVisible();
        if (adv->trayTask != nullptr) HideTask(adv->trayTask);
        adv->waitIconWasVisible = adv->waitIconTask != nullptr && adv->waitIconTask->IsVisible();
        if (adv->waitIconTask != nullptr) HideTask(adv->waitIconTask);
        adv->choiceWasVisible = choice != nullptr && choice->IsVisible();
        if (choice != nullptr) HideTask(choice);
        adv->uiHidden = 1;
        return S_OK;
    }
    if (!adv->uiHidden) {
        Report(SOURCE_POS, REPORT_WARNING, "warning");
        return E_FAIL;
    }
    // The task pointers are tested again because a task that was visible at the hide may be gone
    // by now. A part that was hidden before the hide stays hidden.
    if (adv->windowWasVisible[0] && adv->windowTasks[0] != nullptr)
        ShowAdvWindow(adv->windowTasks[0], false);
    if (adv->trayWasVisible && adv->trayTask != nullptr) ShowTask(adv->trayTask);
    if (adv->waitIconWasVisible && adv->waitIconTask != nullptr) ShowTask(adv->waitIconTask);
    if (adv->choiceWasVisible && choice != nullptr) ShowTask(choice);
    adv->uiHidden = 0;
    return S_OK;
}

// A release made with hold can be changed only by another call with hold: after
// ReleaseVideoResources(adv, true), a restore with false gives E_WRONG_STATE and a restore with
// true goes through.
HRESULT ReleaseVideoResources(CTWork_Adventure* adv, bool hold) {
    if (adv->videoReleased && adv->videoReleaseHeld && !hold)
        return ReportHResult(E_WRONG_STATE, SOURCE_POS, REPORT_ERROR, kTextError);
    // hr carries the result through the chain, so the first failure skips the steps after it. The
    // two flags change only when the whole chain has succeeded; parts released before a failure
    // are not brought back here.
    HRESULT hr = adv->imageBuffer.IsCreated() ? adv->imageBuffer.RequestTempRelease() : S_OK;
    for (CTaskInfo* w : adv->windowTasks)
        if (SUCCEEDED(hr) && w != nullptr) hr = ReleaseAdvWindowTextures(w);
    if (SUCCEEDED(hr) && adv->trayTask != nullptr) hr = SuspendSystemTrayTexture(adv->trayTask);
    if (SUCCEEDED(hr) && adv->menuItemTexture != nullptr)
        hr = adv->menuItemTexture->RequestTempRelease();
    if (SUCCEEDED(hr) && adv->wedObjectTask != nullptr)
        hr = TempReleaseAdvWedObjectTextures(adv->wedObjectTask);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    adv->videoReleased = 1;
    adv->videoReleaseHeld = hold ? 1 : 0;
    return S_OK;
}

HRESULT RestoreVideoResources(CTWork_Adventure* adv, bool hold) {
    if (adv->videoReleased && adv->videoReleaseHeld && !hold)
        return ReportHResult(E_WRONG_STATE, SOURCE_POS, REPORT_ERROR, kTextError);
    HRESULT hr = adv->trayTask != nullptr ? ResumeSystemTrayTexture(adv->trayTask) : S_OK;
    for (CTaskInfo* w : adv->windowTasks)
        if (SUCCEEDED(hr) && w != nullptr) hr = RestoreAdvWindowTextures(w);
    if (SUCCEEDED(hr) && adv->menuItemTexture != nullptr) hr = adv->menuItemTexture->TempRestore();
    if (SUCCEEDED(hr) && adv->imageBuffer.IsCreated()) hr = adv->imageBuffer.TempRestore();
    if (SUCCEEDED(hr) && adv->wedObjectTask != nullptr)
        hr = RestoreAdvWedObjectTextures(adv->wedObjectTask);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // Both flags are cleared together, so later calls without hold are accepted again.
    adv->videoReleased = 0;
    adv->videoReleaseHeld = 0;
    return S_OK;
}

// ---- tray ----

void RequestTrayShown(CTWork_Adventure* adv) {
    // This only records the wish and does not show the tray task, while HideTray clears the flag
    // and also hides the task at once.
    adv->trayShown = 1;
}

void HideTray(CTWork_Adventure* adv) {
    adv->trayShown = 0;
    if (adv->trayTask != nullptr) HideTask(adv->trayTask);
}

HRESULT StartAutoAdvanceTimer(CTWork_Adventure* adv) {
    // The time depends on the number of characters in the current window. Without a window the
    // length stays 0 and the timer is still set, with the time for an empty text. A missing tray
    // gives S_FALSE, which a FAILED test does not catch.
    DWORD length = 0;
    CTaskInfo* window = GetCurrentMessageWindowTask(adv);
    if (window != nullptr) GetAdvWindowCharCount(window, &length);
    const DWORD ms = GetAutoWaitTime(length);
    if (adv->trayTask == nullptr) return S_FALSE;
    const HRESULT hr = SetSystemTrayTimer(adv->trayTask, ms);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT GetTrayButton(CTWork_Adventure* adv, DWORD* id, bool keepModes) {
    if (id == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    *id = 0;
    // The id has already been set to 0, so without a tray the caller gets S_FALSE together with a
    // usable "no button".
    if (adv->trayTask == nullptr) return S_FALSE;
    return PollSystemTray(adv->trayTask, id, keepModes);
}

HRESULT QueryTrayButton(CTWork_Adventure* adv, bool* pressed) {
    DWORD id = 0;
    // On failure *pressed is not written, so the caller must check the result first. A missing
    // tray is no failure and gives false.
    const HRESULT hr = GetTrayButton(adv, &id, false);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *pressed = id != 0;
    return S_OK;
}

// ---- task slots and the scene ----

void AbortSceneTasks(CTWork_Adventure* adv) {
    // The active flags and sceneEffectId are cleared together with their tasks because the save is
    // built from them: a flag left at 1 would make the save describe an effect whose task is gone.
    // The slots may be empty, so this can run at any stage of a scene.
    AbortSlot(adv->commandTasks[SLOT_EFFECT3]);
    AbortSlot(adv->commandTasks[SLOT_FADE]);
    AbortSlot(adv->commandTasks[SLOT_CHOICE]);
    AbortSlot(adv->commandTasks[SLOT_EFFECT2]);
    AbortSlot(adv->commandTasks[SLOT_TRANSITION]);
    AbortSlot(adv->commandTasks[SLOT_EFFECT1]);
    AbortSlot(adv->commandTasks[SLOT_SHAKE]);
    adv->shake.active = 0;
    AbortSlot(adv->commandTasks[SLOT_VIBRATE]);
    adv->vibrate.active = 0;
    AbortSlot(adv->commandTasks[SLOT_FOCUS_LINES]);
    adv->focusLines.active = 0;
    AbortSlot(adv->commandTasks[SLOT_BLUR]);
    adv->blur.active = 0;
    AbortSlot(adv->sceneEffectTask);
    adv->sceneEffectId = 0;
    AbortSlot(adv->coverTask);
    ResetAllMessageText(adv);
    DestroyWedObject(adv);
    g_ObjectManager.DestroyAllObjects();
}

HRESULT RequestRestartFromEntry(CTaskInfo* scenarioTask) {
    CTWork_Adventure* adv = nullptr;
    const HRESULT hr = GetAdventure(scenarioTask, nullptr, &adv);
    if (FAILED(hr)) return hr;
    // Nothing restarts at this point; the flag is stored in the work and reaches the save file
    // through PackAdvsChunk.
    adv->restartFromEntry = 1;
    CSlotHeader* header = GetSlotHeader();
    if (header->progress < kProgressLimit) ++header->progress;
    return S_OK;
}

// ---- 3D object ----

HRESULT CreateWedObject(CTWork_Adventure* adv, DWORD parameter, const char* name) {
    if (name == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // The name is copied into the work first, and the creation block points at that copy instead
    // of the caller's string. The copy is also what PackAdvsChunk saves.
    HRESULT hr = CopyName(adv->wedObject.name, name);
    if (FAILED(hr)) return hr;
    adv->wedObject.parameter = parameter;
    AdvWedObjectCreateParams block;
    block.name = adv->wedObject.name;
    block.movePriority = 0;
    block.drawPriority = parameter;  // the object takes its place among the scene's layers
    hr = CreateAdvWedObjectTask(&adv->wedObjectTask, adv->task, &block);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // The object is marked active only once its task exists, and it starts out as not visible. A
    // failed creation returns before both lines.
    adv->wedObject.visible = 0;
    adv->wedObject.active = 1;
    return S_OK;
}

HRESULT StartWedAnimation(CTWork_Adventure* adv, const char* name, bool flag) {
    if (name == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    HRESULT hr = CopyName(adv->wedObject.animation, name);
    if (FAILED(hr)) return hr;
    adv->wedObject.animationFlag = flag ? 1 : 0;
    // Without an object task this counts as a failure like any other. A failed load or start wipes
    // the stored name and flag again, so a save does not name an animation that never started.
    hr = adv->wedObjectTask != nullptr
             ? LoadAdvWedObjectSubAnimation(adv->wedObjectTask, name, flag)
             : E_FAIL;
    if (SUCCEEDED(hr)) hr = PlayAdvWedObjectSubAnimation(adv->wedObjectTask);
    if (FAILED(hr)) {
        adv->wedObject.animation[0] = '\0';
        adv->wedObject.animationFlag = 0;
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

void ClearWedAnimation(CTWork_Adventure* adv) {
    if (adv->wedObjectTask != nullptr && adv->wedObjectTask->IsAlive())
        ClearAdvWedObjectSubAnimation(adv->wedObjectTask);
    adv->wedObject.animation[0] = '\0';
}

void DestroyWedObject(CTWork_Adventure* adv) {
    // Works without an object too. The name and parameter stay in the work; active = 0 is what
    // says that there is no object.
    AbortSlot(adv->wedObjectTask);
    adv->wedObject.active = 0;
    adv->wedObject.visible = 0;
}

// ---- sounds held by script variables ----

HRESULT HoldVariableSound(CTWork_Adventure* adv, DWORD variableIndex, DWORD soundNumber,
                          std::unique_ptr<COV> sound, DWORD* handle) {
    if (handle == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // The handle pointer is checked before this, so a refused call keeps the variable's old sound.
    // Dropping the old one may block while its thread ends.
    DropVariableSound(adv, variableIndex);
    SoundHandleEntry entry;
    entry.variableIndex = variableIndex;
    entry.soundNumber = soundNumber;
    // Handle 0 means no sound, so the counter skips it when it wraps: after 0xFFFFFFFF has been
    // handed out, the next handle is 1.
    entry.handle = adv->nextSoundHandle++;
    if (adv->nextSoundHandle == 0) adv->nextSoundHandle = 1;
    entry.sound = std::move(sound);
    *handle = entry.handle;
    adv->soundHandles[variableIndex] = std::move(entry);
    return S_OK;
}

SoundHandleEntry* FindSoundHandle(CTWork_Adventure* adv, DWORD handle) {
    // The container is keyed by variable index, so a handle needs a search through the entries.
    // Handle 0 is ruled out first because ReadSoundHandleList stores it in entries without a
    // sound, which would otherwise match. The returned pointer must not be kept across a change to
    // soundHandles.
    if (handle != 0)
        for (auto& [index, entry] : adv->soundHandles)
            if (entry.handle == handle) return &entry;
    Report(SOURCE_POS, REPORT_ERROR, "no sound for handle : %u", handle);
    return nullptr;
}

bool DropVariableSound(CTWork_Adventure* adv, DWORD variableIndex) {
    auto it = adv->soundHandles.find(variableIndex);
    if (it == adv->soundHandles.end()) return false;
    // The order is stop, wait for the thread, close, then erase. The wait is limited, so the
    // calling thread can stall here; on a timeout the problem is logged and the close goes ahead.
    // An entry without a sound is just removed, and the result is still true.
    if (it->second.sound != nullptr) {
        it->second.sound->Stop();
        if (it->second.sound->WaitThread(2000) == WAIT_TIMEOUT)
            Report(SOURCE_POS, REPORT_ERROR, "sound thread did not end : variable=%u",
                   variableIndex);
        it->second.sound->Close();
    }
    adv->soundHandles.erase(it);
    return true;
}

}  // namespace AdvPart
