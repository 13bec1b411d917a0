/*
 * Shows one gallery entry full screen over the gallery, with a small panel of buttons and
 * variation dots. A state machine like the gallery's fades in, pans once across a two-part
 * picture, then waits in Input for keys, panel clicks or drags. Variation changes from keys,
 * buttons, dots and plain clicks meet in state 17, and state 18 loads the pictures and returns to
 * Input. Scroll offsets run from a negative minimum to 0 and are shared by the pan, the drag and
 * the direction keys. On leaving, the gallery's thumbnails are rebuilt before the fade-out, and
 * the gallery waits until this task has ended.
 */
#include "frontend/appendix/appendix_cg_viewer.h"
#include "frontend/appendix/appendix_screen.h"

#include <algorithm>
#include <cmath>

#include "core/frame_timer.h"
#include "core/input.h"
#include "core/report.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "graphics/draw_sprite.h"
#include "graphics/gaf4_texture.h"
#include "graphics/graphics.h"
#include "graphics/pointer_on_screen.h"
#include "platform/user/window.h"
#include "sound/sound_command.h"
#include "sound/sound_kinds.h"
#include "ui/ui_control.h"

using DuVUR::CItem;

namespace {

// The texture is square, but only its upper 1024 x 576 part is drawn; see kViewerPictureSrc.
constexpr DWORD kViewerPictureSide = 1024;
constexpr DWORD kViewerFadeMs = 200;
// At this speed the 576 pixels of a tall pair take 5760 ms one way, and the 1024 pixels of a wide
// pair 10240 ms.
constexpr float kViewerPanPerMs = 0.1f;
// The sum of the push masks 0x102, 0x400, 0x800, 0x80 and 0x1 that Input reacts to. A new key in
// Input that should also cut short fades and pans has to be added here.
constexpr DWORD kViewerSkipMask = 0xD83;
constexpr DWORD kViewerFastForward = 0x1000;

// Cells of a button are listed by state: normal, focused, pressed, and last the cell Draw uses for
// a disabled button at rest.
constexpr ApxSpritePart ViewerCell(LONG x, LONG y, LONG w, LONG h) {
    return ApxSpritePart{0, 0, x, y, w, h, 0};
}
const ApxButtonCells kViewerCloseCells = {ViewerCell(3, 79, 59, 22), ViewerCell(3, 101, 59, 22),
                                          ViewerCell(3, 123, 59, 22), ViewerCell(3, 145, 59, 22)};
const ApxButtonCells kViewerPrevCells = {ViewerCell(104, 79, 19, 19), ViewerCell(104, 98, 19, 19),
                                         ViewerCell(104, 117, 19, 19),
                                         ViewerCell(104, 136, 19, 19)};
const ApxButtonCells kViewerNextCells = {ViewerCell(85, 79, 19, 19), ViewerCell(85, 98, 19, 19),
                                         ViewerCell(85, 117, 19, 19), ViewerCell(85, 136, 19, 19)};
const ApxButtonCells kViewerHideCells = {ViewerCell(66, 79, 19, 19), ViewerCell(66, 98, 19, 19),
                                         ViewerCell(66, 117, 19, 19), ViewerCell(66, 136, 19, 19)};
const ApxButtonCells kViewerDotCells = {ViewerCell(124, 79, 13, 14), ViewerCell(124, 93, 13, 14),
                                        ViewerCell(124, 107, 13, 14), ViewerCell(124, 121, 13, 14)};

// Place on screen, item flags and cells of one panel button.
struct ViewerButtonPlace {
    LONG x, y, w, h;
    DWORD flags;
    const ApxSpritePart* cells;
};
// The index becomes the item id and is what Decide switches on: 0 closes, 1 goes to the previous
// variation, 2 to the next, 3 hides the panel. Reordering the rows means changing Decide and the
// disabled flags in ViewerBuildItems too.
const ViewerButtonPlace kViewerButtons[4] = {
    {729, 568, 59, 22, 5, kViewerCloseCells},
    {727, 546, 19, 19, 1, kViewerPrevCells},
    {749, 546, 19, 19, 1, kViewerNextCells},
    {769, 546, 19, 19, 1, kViewerHideCells},
};

const RECT kViewerPanelSrc{3, 4, 251, 77};
constexpr LONG kViewerPanelX = 544;
constexpr LONG kViewerPanelY = 522;
// The panel is hit and the picture dragged in pixels of the 1024 x 576 screen, so both follow
// the pointer at any window size. The pointer is read not clamped to the screen, where the
// battle's cursor is: a drag goes on past the picture's edge, over the bars and past the
// window's, while the button is held.
const RECT kViewerPanelHit{544, 522, 787, 595};

// The same rectangle as the pressed cell of a dot, so the current variation's dot looks pressed
// down.
const RECT kViewerCurrentMark{124, 107, 137, 121};
const RECT kViewerPictureSrc{0, 0, 1024, 576};

CTaskWorkAlloc<CTWork_AppendixCgViewer> g_viewerAlloc;

// The skip keys count only in the step they are pressed, while fast-forward counts for as long as
// it is held.
bool ViewerSkipPressed() {
    return g_Input.IsPush(kViewerSkipMask) != 0 || g_Input.IsHold(kViewerFastForward) != 0;
}

// Pixels per second of one direction: its analog strength (255 held without one), doubled with
// fast-forward, over 127, times 200.
float ViewerScrollSpeed(DWORD mask) {
    // At full strength this gives 255 / 127 * 200, about 402 pixels per second, or about 803 with
    // fast-forward.
    if (g_Input.IsHold(mask) == 0) return 0.0f;
    float strength = g_Input.GetButtonAnalog(mask);
    if (strength == 0.0f) strength = 255.0f;
    if (g_Input.IsHold(kViewerFastForward) != 0) strength *= 2.0f;
    return strength * (1.0f / 127.0f) * 200.0f;
}

LONG RoundToLong(float v) {
    return static_cast<LONG>(std::lround(v));
}

// A RECT's right and bottom lie just outside the cell: the first close cell becomes {3, 79, 62,
// 101}.
RECT CellRect(const ApxSpritePart& c) {
    return RECT{c.srcX, c.srcY, c.srcX + c.width, c.srcY + c.height};
}

}  // namespace

const CTWork_AppendixCgViewer::StateFn CTWork_AppendixCgViewer::kStates[kStateCount] = {
    &CTWork_AppendixCgViewer::StateIdle,      &CTWork_AppendixCgViewer::StateStart,
    &CTWork_AppendixCgViewer::StateFadeIn,    &CTWork_AppendixCgViewer::StateShown,
    &CTWork_AppendixCgViewer::StateInput,     &CTWork_AppendixCgViewer::StateTallStart,
    &CTWork_AppendixCgViewer::StateTallDown,  &CTWork_AppendixCgViewer::StateTallUp,
    &CTWork_AppendixCgViewer::StateTallEnd,   &CTWork_AppendixCgViewer::StateWideStart,
    &CTWork_AppendixCgViewer::StateWideRight, &CTWork_AppendixCgViewer::StateWideLeft,
    &CTWork_AppendixCgViewer::StateWideEnd,   &CTWork_AppendixCgViewer::StatePressed,
    &CTWork_AppendixCgViewer::StateDrag,      &CTWork_AppendixCgViewer::StateNext,
    &CTWork_AppendixCgViewer::StatePrevious,  &CTWork_AppendixCgViewer::StatePass17,
    &CTWork_AppendixCgViewer::StateLoad,      &CTWork_AppendixCgViewer::StateLeave,
    &CTWork_AppendixCgViewer::StateFadeOut,   &CTWork_AppendixCgViewer::StateStop,
};

// Buttons and dots go before the root item they were created under, and the video textures before
// the system textures attached to them.
CTWork_AppendixCgViewer::~CTWork_AppendixCgViewer() {
    DeleteItems();
    if (rootItem != nullptr && control != nullptr) control->DeleteItem(rootItem);
    rootItem = nullptr;
    for (CVTexture*& video : pictures) {
        if (video != nullptr) g_Graphics.ReleaseTexture(video);
        video = nullptr;
    }
    for (CSTexture& system : pictureSystem) system.Release();
}

HRESULT CTWork_AppendixCgViewer::ViewerSetState(DWORD n) {
    return AppendixSetState(&state, n, kStateCount);
}

// No check on the index: state has to stay below kStateCount. The numbers given to ViewerSetState
// are positions in kStates, so the two have to be kept in step.
HRESULT CTWork_AppendixCgViewer::RunState(DWORD frameMs) {
    return (this->*kStates[state])(frameMs);
}

// Clamps both axes to the range from the minimum to 0. For a tall pair with minScrollY = -576, a
// request of (30, -700) becomes (0, -576). The inner min keeps the lower bound from exceeding the
// upper, which std::clamp requires.
void CTWork_AppendixCgViewer::ViewerSetScroll(LONG x, LONG y) {
    x = std::clamp<LONG>(x, std::min<LONG>(minScrollX, 0), 0);
    y = std::clamp<LONG>(y, std::min<LONG>(minScrollY, 0), 0);
    scrollX = static_cast<float>(x);
    scrollY = static_cast<float>(y);
}

DWORD CTWork_AppendixCgViewer::VariationCount() const {
    return entry != nullptr ? ApxCgVariationCount(*entry) : 0;
}

// Looks forward from the current variation and wraps at the end: with four variations and 3
// current, it tries 0, 1 and 2. Returns the current one if no other is unlocked, or if there is no
// entry.
DWORD CTWork_AppendixCgViewer::NextUnlockedVariation() const {
    const DWORD n = VariationCount();
    for (DWORD k = 1; k < n; ++k) {
        const DWORD v = (currentVariation + k) % n;
        if (ApxCgVariationUnlocked(*entry, v)) return v;
    }
    return currentVariation;
}

DWORD CTWork_AppendixCgViewer::PreviousUnlockedVariation() const {
    const DWORD n = VariationCount();
    for (DWORD k = 1; k < n; ++k) {
        // n is added before subtracting because the values are unsigned: from variation 0 of four,
        // the first try is (0 + 4 - 1) % 4 = 3.
        const DWORD v = (currentVariation + n - k) % n;
        if (ApxCgVariationUnlocked(*entry, v)) return v;
    }
    return currentVariation;
}

// Prepares textures, items and the first picture, and leaves the viewer in state 1. A failure
// returns early with whatever was made still in the members, for the destructor to release.
HRESULT CTWork_AppendixCgViewer::ViewerInit(CTaskInfo* owner, CTWork_AppendixCg* from,
                                            DWORD thumb) {
    if (owner == nullptr || from == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    owner->SetStep(AppendixScreenMove<CTWork_AppendixCgViewer, &CTWork_AppendixCgViewer::RunState>,
                   nullptr);
    owner->SetDrawStep(AppendixScreenDraw<CTWork_AppendixCgViewer, &CTWork_AppendixCgViewer::Draw>,
                       nullptr);
    owner->SetMessageProc(AppendixNullMessageProc);
    task = owner;
    gallery = from;
    thumbIndex = thumb;

    // Both textures are made up front even for a single picture, because other variations reuse
    // them and only new contents are loaded.
    for (DWORD i = 0; i < 2; ++i) {
        HRESULT hr = pictureSystem[i].Create(&g_Graphics, kViewerPictureSide, D3DFMT_UNKNOWN);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        hr = g_Graphics.CreateTexture(&pictures[i], kViewerPictureSide, 0, D3DFMT_UNKNOWN, false,
                                      "AppendixCgViewer");
        if (FAILED(hr)) {
            // The destructor releases pointers that are not null, so a failed creation must leave
            // null.
            pictures[i] = nullptr;
            return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        hr = pictures[i]->AttachSTexture(&pictureSystem[i]);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }

    control = &g_UiControl;
    DuVUR::SItemDesc desc;
    desc.id = kRootId;
    desc.flags = 4;
    desc.w = 1024;
    desc.h = 576;
    desc.linkUp = DuVUR::kLinkStay;
    desc.linkDown = DuVUR::kLinkStay;
    desc.linkLeft = DuVUR::kLinkStay;
    desc.linkRight = DuVUR::kLinkStay;
    desc.user = reinterpret_cast<std::uintptr_t>(this);
    // Placed under the control's own root and not under the gallery's root item, which is disabled
    // while the viewer is open.
    rootItem = control->CreateItem(control->GetRootItem(), DuVUR::kItemKindItem, &desc, nullptr);
    if (rootItem == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    rootItem->SetProc(AppendixScreenItemProc<CTWork_AppendixCgViewer>);
    rootItem->SetForm(this);
    // The gallery pushed a layer just before starting the viewer; taking the current one puts
    // these items on it.
    rootItem->SetLayer(control->GetLayer());
    // Stays off until StateShown, so the panel does not respond during the fade-in.
    rootItem->Enable(false);

    const ApxCgSubPage* subPage = gallery->GetSubPage();
    if (subPage == nullptr || thumbIndex >= subPage->entryCount)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // Points into the page provider's record and not into the gallery's thumbnails, so it survives
    // the rebuild in StateLeave. The provider has to keep its records as long as the viewer runs.
    entry = &subPage->entries[thumbIndex];
    currentVariation = 0;
    const DWORD n = VariationCount();
    // Starts with the first unlocked variation. If 0 is locked and 1 is unlocked, the viewer opens
    // on 1.
    for (DWORD v = 0; v < n; ++v)
        if (ApxCgVariationUnlocked(*entry, v)) {
            currentVariation = v;
            break;
        }
    HRESULT hr = ViewerBuildItems();
    // Loads only the first picture, which is all the fade-in shows. The second one of a pair
    // follows in StateShown.
    if (SUCCEEDED(hr)) hr = ViewerLoadVariation();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    panelHidden = 0;
    return ViewerSetState(1);
}

// Resets dotCount with the records, so ItemProc and Draw no longer accept ids or indexes of the
// removed dots.
void CTWork_AppendixCgViewer::DeleteItems() {
    for (ApxViewerButton& b : panelButtons) {
        if (b.item != nullptr && control != nullptr) control->DeleteItem(b.item);
        b = ApxViewerButton{};
    }
    for (ApxViewerDot& d : dots) {
        if (d.item != nullptr && control != nullptr) control->DeleteItem(d.item);
        d = ApxViewerDot{};
    }
    dotCount = 0;
}

// Creates the four panel buttons and a dot for each variation up to kMaxDots, and works out
// whether previous and next have anything to do.
HRESULT CTWork_AppendixCgViewer::ViewerBuildItems() {
    if (rootItem == nullptr || entry == nullptr)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    DeleteItems();
    for (DWORD i = 0; i < 4; ++i) {
        const ViewerButtonPlace& p = kViewerButtons[i];
        panelButtons[i].cells = p.cells;
        DuVUR::SItemDesc desc;
        desc.id = i;
        desc.flags = p.flags;
        desc.x = p.x;
        desc.y = p.y;
        desc.w = p.w;
        desc.h = p.h;
        desc.linkUp = DuVUR::kLinkPrev;
        desc.linkLeft = DuVUR::kLinkPrev;
        desc.linkDown = DuVUR::kLinkNext;
        desc.linkRight = DuVUR::kLinkNext;
        // The address stays valid because panelButtons is a member array, but ItemProc here finds
        // the record by item id instead.
        desc.user = reinterpret_cast<std::uintptr_t>(&panelButtons[i]);
        desc.owner = this;
        panelButtons[i].item =
            control->CreateItem(rootItem, DuVUR::kItemKindButton, &desc, nullptr);
        if (panelButtons[i].item == nullptr)
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // Entries with more than ten variations get dots for the first ten only.
    const DWORD n = std::min(VariationCount(), kMaxDots);
    DWORD unlockedCount = 0;
    // Counts all variations and not just those with a dot, so an unlocked eleventh one still
    // enables the previous and next buttons.
    for (DWORD v = 0; v < VariationCount(); ++v)
        if (ApxCgVariationUnlocked(*entry, v)) ++unlockedCount;
    for (DWORD v = 0; v < n; ++v) {
        dots[v].unlocked = ApxCgVariationUnlocked(*entry, v) ? 1 : 0;
        DuVUR::SItemDesc desc;
        desc.id = kFirstDotId + v;
        desc.flags = v == 0 ? 5 : 1;
        // The dots are aligned to the right, the last one at 712: three of them lie at 686, 699
        // and 712.
        desc.x = 712 - 13 * static_cast<LONG>(n - v - 1);
        desc.y = 573;
        desc.w = 13;
        desc.h = 14;
        desc.linkUp = DuVUR::kLinkPrev;
        desc.linkLeft = DuVUR::kLinkPrev;
        desc.linkDown = DuVUR::kLinkNext;
        desc.linkRight = DuVUR::kLinkNext;
        desc.user = reinterpret_cast<std::uintptr_t>(&dots[v]);
        desc.owner = this;
        dots[v].item = control->CreateItem(rootItem, DuVUR::kItemKindButton, &desc, nullptr);
        if (dots[v].item == nullptr)
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    dotCount = n;
    // With a single unlocked variation there is nothing to switch to. The flag disables buttons 1
    // and 2 and also decides in StatePressed whether a click on the picture moves on.
    multiVariation = unlockedCount >= 2 ? 1 : 0;
    panelButtons[1].disabled = multiVariation != 0 ? 0 : 1;
    panelButtons[2].disabled = multiVariation != 0 ? 0 : 1;
    return S_OK;
}

// Loads into the system texture and then uploads it. The texture at this index keeps its size and
// is reused for each variation.
HRESULT CTWork_AppendixCgViewer::LoadPicture(DWORD index, DWORD cgNumber) {
    SIZE size{};
    HRESULT hr =
        LoadBgImageToSTexture(&pictureSystem[index], cgNumber, false, &size, nullptr, nullptr);
    if (SUCCEEDED(hr)) hr = pictures[index]->UpdateFromSTexture(true);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT CTWork_AppendixCgViewer::ViewerLoadVariation() {
    const DWORD n = VariationCount();
    const DWORD per = entry != nullptr ? ApxCgIdsPerVariation(*entry) : 0;
    if (entry == nullptr || n == 0 || per == 0)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    // The multiplication by per turns a variation into an index: variation 2 of a paired kind
    // begins at cgIds[4]. The clamp keeps that index within the list.
    currentVariation = std::min(currentVariation, n - 1);
    const HRESULT hr = LoadPicture(0, entry->cgIds[currentVariation * per]);
    if (FAILED(hr)) return hr;
    imageCount = per;
    // Done only after the picture has loaded, so a failed load does not lose the "new" mark.
    ApxCgMarkViewed(*entry, currentVariation);
    return S_OK;
}

HRESULT CTWork_AppendixCgViewer::ViewerLoadRest() {
    // A single picture has no rest, and that is a success.
    if (imageCount != 2 || entry == nullptr) return S_OK;
    return LoadPicture(1, entry->cgIds[currentVariation * 2 + 1]);
}

// Switching the root item off matters as much as not drawing the panel: the invisible buttons
// would otherwise still react.
void CTWork_AppendixCgViewer::HidePanel(LONG sound) {
    panelHidden = 1;
    rootItem->Enable(false);
    PlayAppendixSound(sound);
}

void CTWork_AppendixCgViewer::ShowPanel() {
    rootItem->Enable(true);
    panelHidden = 0;
    PlayAppendixSound(2);
}

// ---- states ----

HRESULT CTWork_AppendixCgViewer::StateIdle(DWORD) {
    return S_OK;
}

HRESULT CTWork_AppendixCgViewer::StateStart(DWORD) {
    task->Show();
    timerMs = 0;
    // The fade is skipped when interface animation is off or a skip key is down; the picture then
    // starts at full alpha.
    if (!ViewerSkipPressed() && GetGameSystemInf()->IsInterfaceAnimation()) {
        alpha = 0;
        return ViewerSetState(2);
    }
    alpha = 255;
    return ViewerSetState(3);
}

HRESULT CTWork_AppendixCgViewer::StateFadeIn(DWORD frameMs) {
    // A skip sets the timer to its end, so the last step of the fade handles both cases.
    timerMs = ViewerSkipPressed() ? kViewerFadeMs : timerMs + frameMs;
    if (timerMs >= kViewerFadeMs) {
        timerMs = kViewerFadeMs;
        ViewerSetState(3);
    }
    // Integer arithmetic: after 100 ms this gives 100 * 255 / 200 = 127, and exactly 255 at the
    // end. It runs after the state change too, so the last frame gets full alpha.
    alpha = timerMs * 255 / kViewerFadeMs;
    return S_OK;
}

HRESULT CTWork_AppendixCgViewer::StateShown(DWORD) {
    alpha = 255;
    // The second half of a pair is loaded here, after the fade and before the pan brings it into
    // view.
    const HRESULT hr = ViewerLoadRest();
    if (FAILED(hr)) return hr;
    minScrollX = 0;
    minScrollY = 0;
    // The load above may take a while. Without the reset that time could count as one long frame
    // and make the pan jump at its start.
    g_FrameTimer.ResetDelta();
    // Kinds without a layout of their own are shown as one picture.
    const DWORD next = entry->kind == 1 ? 5 : entry->kind == 2 ? 9 : 4;
    rootItem->Enable(true);
    return ViewerSetState(next);
}

HRESULT CTWork_AppendixCgViewer::StateInput(DWORD frameMs) {
    return Input(frameMs);
}

HRESULT CTWork_AppendixCgViewer::StateTallStart(DWORD) {
    ViewerSetScroll(0, 0);
    minScrollX = 0;
    // Two pictures give -(2 - 1) * 576 = -576, the offset at which the lower one fills the screen.
    // The limit stays after the pan, for drags and direction keys.
    minScrollY = -static_cast<LONG>(imageCount - 1) * 576;
    return ViewerSetState(6);
}

HRESULT CTWork_AppendixCgViewer::StateTallDown(DWORD frameMs) {
    if (ViewerSkipPressed()) {
        PlayAppendixSound(2);
        return ViewerSetState(8);
    }
    scrollY -= static_cast<float>(frameMs) * kViewerPanPerMs;
    if (scrollY <= static_cast<float>(minScrollY)) {
        // The step may overshoot the end, so it is set to the exact limit before the way back
        // begins in state 7.
        scrollY = static_cast<float>(minScrollY);
        return ViewerSetState(7);
    }
    return S_OK;
}

HRESULT CTWork_AppendixCgViewer::StateTallUp(DWORD frameMs) {
    if (ViewerSkipPressed()) {
        PlayAppendixSound(2);
        return ViewerSetState(8);
    }
    scrollY += static_cast<float>(frameMs) * kViewerPanPerMs;
    if (scrollY >= 0.0f) {
        scrollY = 0.0f;
        return ViewerSetState(8);
    }
    return S_OK;
}

// Reached after the full way back and also from a skip in mid-pan; the view then jumps straight to
// the top before input starts.
HRESULT CTWork_AppendixCgViewer::StateTallEnd(DWORD) {
    scrollY = 0.0f;
    return ViewerSetState(4);
}

HRESULT CTWork_AppendixCgViewer::StateWideStart(DWORD) {
    ViewerSetScroll(0, 0);
    // Two pictures side by side give -1024 as the left limit. The wide states mirror the tall ones
    // with x in place of y.
    minScrollX = -static_cast<LONG>(imageCount - 1) * 1024;
    minScrollY = 0;
    return ViewerSetState(10);
}

HRESULT CTWork_AppendixCgViewer::StateWideRight(DWORD frameMs) {
    if (ViewerSkipPressed()) {
        PlayAppendixSound(2);
        return ViewerSetState(12);
    }
    scrollX -= static_cast<float>(frameMs) * kViewerPanPerMs;
    if (scrollX <= static_cast<float>(minScrollX)) {
        scrollX = static_cast<float>(minScrollX);
        return ViewerSetState(11);
    }
    return S_OK;
}

HRESULT CTWork_AppendixCgViewer::StateWideLeft(DWORD frameMs) {
    if (ViewerSkipPressed()) {
        PlayAppendixSound(2);
        return ViewerSetState(12);
    }
    scrollX += static_cast<float>(frameMs) * kViewerPanPerMs;
    if (scrollX >= 0.0f) {
        scrollX = 0.0f;
        return ViewerSetState(12);
    }
    return S_OK;
}

// Puts the view back to the left edge, whether the pan finished or was skipped.
HRESULT CTWork_AppendixCgViewer::StateWideEnd(DWORD) {
    scrollX = 0.0f;
    return ViewerSetState(4);
}

// Decides whether a press on the picture is a click or a drag. Released before the pointer has
// moved far enough it is a click and goes to the next variation; once either axis reaches the
// system's drag distance it becomes a drag.
HRESULT CTWork_AppendixCgViewer::StatePressed(DWORD) {
    if (g_Input.IsHold(0x1) == 0) {
        if (multiVariation != 0) {
            PlayAppendixSound(1);
            return ViewerSetState(15);
        }
        return ViewerSetState(4);
    }
    const POINT at = PointerOnScreen().at;
    const LONG dx = std::abs(at.x - dragStartMouseX);
    const LONG dy = std::abs(at.y - dragStartMouseY);
    if (dx >= GetSystemMetrics(SM_CXDRAG) || dy >= GetSystemMetrics(SM_CYDRAG)) {
        ViewerSetState(14);
        // Called at once so the picture follows in this same step, covering the distance already
        // moved.
        return StateDrag(0);
    }
    return S_OK;
}

HRESULT CTWork_AppendixCgViewer::StateDrag(DWORD) {
    const POINT at = PointerOnScreen().at;
    // Measured from where the drag began and not from the last frame, so clamping adds no drift.
    // On a wide pair, a drag begun at pointer 600 with scroll -100 gives 450 - 600 - 100 = -250
    // when the pointer is at 450.
    ViewerSetScroll(at.x - dragStartMouseX + dragStartScrollX,
                    at.y - dragStartMouseY + dragStartScrollY);
    // Tested after the scroll is set, so the position at release still counts.
    if (g_Input.IsHold(0x1) == 0) return ViewerSetState(4);
    return S_OK;
}

// Only chooses the variation; loading follows in state 18. The scroll position is not touched, so
// a part looked at in one variation can be compared in the next.
HRESULT CTWork_AppendixCgViewer::StateNext(DWORD) {
    currentVariation = NextUnlockedVariation();
    return ViewerSetState(17);
}

HRESULT CTWork_AppendixCgViewer::StatePrevious(DWORD) {
    currentVariation = PreviousUnlockedVariation();
    return ViewerSetState(17);
}

// The common way to a load for next, previous and the dots. It passes one step before StateLoad
// runs.
HRESULT CTWork_AppendixCgViewer::StatePass17(DWORD) {
    return ViewerSetState(18);
}

HRESULT CTWork_AppendixCgViewer::StateLoad(DWORD) {
    HRESULT hr = ViewerLoadVariation();
    if (SUCCEEDED(hr)) hr = ViewerLoadRest();
    // A failed load is reported but does not close the viewer: it returns to Input, where another
    // variation can be chosen.
    if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return ViewerSetState(4);
}

HRESULT CTWork_AppendixCgViewer::StateLeave(DWORD) {
    SoundCommand(0, 0, 0, false, 200, 0, AdvSound::kKindCgVoice);
    // Done before the fade-out, so the gallery that appears behind the fading picture already has
    // its "new" marks updated.
    const HRESULT hr = gallery->RebuildSubPage();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    timerMs = 0;
    if (!ViewerSkipPressed() && GetGameSystemInf()->IsInterfaceAnimation()) {
        alpha = 255;
        return ViewerSetState(20);
    }
    alpha = 0;
    return ViewerSetState(21);
}

HRESULT CTWork_AppendixCgViewer::StateFadeOut(DWORD frameMs) {
    timerMs = ViewerSkipPressed() ? kViewerFadeMs : timerMs + frameMs;
    if (timerMs >= kViewerFadeMs) {
        timerMs = kViewerFadeMs;
        ViewerSetState(21);
    }
    // The fade-in in reverse: after 50 ms it gives 150 * 255 / 200 = 191, and 0 at the end.
    alpha = (kViewerFadeMs - timerMs) * 255 / kViewerFadeMs;
    return S_OK;
}

HRESULT CTWork_AppendixCgViewer::StateStop(DWORD) {
    task->Stop();
    // State 0 does nothing, so stopping is not repeated if the step runs again. The gallery
    // notices the ended task in StateWaitViewer.
    return ViewerSetState(0);
}

// Handles one step of input. The tests are in order of priority and the first key found ends the
// step, so two keys pressed together do not both act.
HRESULT CTWork_AppendixCgViewer::Input(DWORD frameMs) {
    if (g_Input.IsPush(0x102) != 0) {
        if (panelHidden == 0) {
            PlayAppendixSound(4);
            return ViewerSetState(19);
        }
        // With the panel hidden, the back key only brings it back; a second press then leaves the
        // viewer.
        ShowPanel();
        return S_OK;
    }
    if (g_Input.IsPush(0x400) != 0) {
        if (OtherVariationUnlocked()) {
            PlayAppendixSound(1);
            return ViewerSetState(16);
        }
        return S_OK;
    }
    if (g_Input.IsPush(0x800) != 0) {
        if (OtherVariationUnlocked()) {
            PlayAppendixSound(1);
            return ViewerSetState(15);
        }
        return S_OK;
    }
    // Returning here is needed because the same key shows the panel again further down; falling
    // through would undo the hiding in the same step.
    if (panelHidden == 0 && g_Input.IsPush(0x10004) != 0) {
        HidePanel(4);
        return S_OK;
    }
    if (g_Input.IsPush(0x1) != 0) {
        const POINT at = PointerOnScreen().at;
        const bool onPanel = at.x >= kViewerPanelHit.left && at.x < kViewerPanelHit.right &&
                             at.y >= kViewerPanelHit.top && at.y < kViewerPanelHit.bottom;
        // A press on the visible panel is left to its items. Anywhere else, or with the panel
        // hidden, it starts a possible drag from the pointer and scroll position of this moment.
        if (!onPanel || panelHidden != 0) {
            dragStartMouseX = at.x;
            dragStartMouseY = at.y;
            dragStartScrollX = RoundToLong(scrollX);
            dragStartScrollY = RoundToLong(scrollY);
            return ViewerSetState(13);
        }
    }
    // Keys from here on work only while the panel is hidden.
    if (panelHidden == 0) return S_OK;
    if (g_Input.IsPush(0x80) != 0) {
        if (OtherVariationUnlocked()) {
            PlayAppendixSound(1);
            return ViewerSetState(15);
        }
        return S_OK;
    }
    if (g_Input.IsPush(0x10004) != 0) {
        ShowPanel();
        return S_OK;
    }
    const float seconds = static_cast<float>(frameMs) * 0.001f;
    // Opposite directions held with equal strength cancel out. Holding 0x40 at full strength for
    // 16 ms gives about -6.4, so from 0 the picture moves to -6 and shows more of its right side.
    const float dx = (ViewerScrollSpeed(0x20) - ViewerScrollSpeed(0x40)) * seconds;
    const float dy = (ViewerScrollSpeed(0x8) - ViewerScrollSpeed(0x10)) * seconds;
    if (dx != 0.0f || dy != 0.0f)
        ViewerSetScroll(RoundToLong(scrollX + dx), RoundToLong(scrollY + dy));
    return S_OK;
}

// Acts on a clicked or decided panel item by setting a state, apart from the hide button, which
// works at once. Disabled buttons, locked dots and the dot of the current variation do nothing and
// make no sound.
void CTWork_AppendixCgViewer::Decide(CItem* item) {
    const DWORD id = item->GetId();
    switch (id) {
        case 0:
            PlayAppendixSound(1);
            ViewerSetState(19);
            return;
        case 1:
            if (panelButtons[1].disabled == 0) {
                PlayAppendixSound(1);
                ViewerSetState(16);
            }
            return;
        case 2:
            if (panelButtons[2].disabled == 0) {
                PlayAppendixSound(1);
                ViewerSetState(15);
            }
            return;
        case 3:
            HidePanel(1);
            return;
        default:
            break;
    }
    if (id >= kFirstDotId && id < kFirstDotId + dotCount) {
        const DWORD v = id - kFirstDotId;
        if (dots[v].unlocked != 0 && v != currentVariation) {
            // The dot names the variation directly, so this goes to state 17 and skips the search
            // done by states 15 and 16.
            currentVariation = v;
            PlayAppendixSound(1);
            ViewerSetState(17);
        }
    }
}

// Turns notifications from the panel's items into the state that Draw uses as cell index, 0 to 2,
// and passes decisions to Decide. Ids that are neither a button nor a present dot are ignored.
DWORD CTWork_AppendixCgViewer::ItemProc(CItem* item, DWORD message, void* param) {
    if (message == DuVUR::UIM_NOTIFY && param != nullptr) {
        const auto* notify = static_cast<const DuVUR::SNotify*>(param);
        CItem* child = notify->item;
        if (child == nullptr) return 0;
        const DWORD id = child->GetId();
        DWORD* childState = nullptr;
        if (id < 4)
            childState = &panelButtons[id].state;
        else if (id >= kFirstDotId && id < kFirstDotId + dotCount)
            childState = &dots[id - kFirstDotId].state;
        if (childState == nullptr) return 0;
        switch (notify->code) {
            case 1:
            case DuVUR::UIN_PRESS_LEFT:
            case DuVUR::UIN_FOCUS_LOST:
                *childState = 0;
                break;
            case DuVUR::UIN_FOCUS_BY_MOUSE:
            case DuVUR::UIN_FOCUS_BY_KEY:
                *childState = 1;
                PlayAppendixSound(0);
                break;
            case DuVUR::UIN_PRESSED:
                *childState = 2;
                break;
            case DuVUR::UIN_CLICKED:
            case DuVUR::UIN_DECIDED:
                *childState = 1;
                Decide(child);
                break;
            default:
                break;
        }
        return 0;
    }
    if (message == DuVUR::UIM_NAVIGATED_INTO && param != nullptr)
        static_cast<DuVUR::SNavigatedInto*>(param)->target = dots[0].item;
    return CItem::DefaultProc(item, message, param, nullptr);
}

HRESULT CTWork_AppendixCgViewer::Draw() {
    const WORD a = static_cast<WORD>(alpha);
    const LONG x = RoundToLong(scrollX);
    const LONG y = RoundToLong(scrollY);
    // imageCount is already 2 before a pair's second picture is loaded. During the fade-in this
    // does not show, since at scroll 0 the second one lies just past the edge of the screen.
    for (DWORD i = 0; i < imageCount && i < 2; ++i) {
        // Kind 2 puts the second picture to the right and kind 1 puts it below, in line with the
        // scroll limits of the wide and tall states.
        const LONG px = x + (i == 1 && entry->kind == 2 ? 1024 : 0);
        const LONG py = y + (i == 1 && entry->kind == 1 ? 576 : 0);
        const HRESULT hr = DrawSprite(&g_Graphics, nullptr, px, py, pictures[i], &kViewerPictureSrc,
                                      0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, a, 0);
        if (FAILED(hr)) return hr;
    }
    g_Graphics.ApplyStateBlock();
    if (panelHidden != 0) return S_OK;
    // The panel picture belongs to the gallery, which therefore has to outlive the viewer; the
    // gallery's destructor ends the viewer task first.
    CVTexture* panel = gallery->GetTexture(1);
    if (panel == nullptr) return S_OK;
    auto cell = [&](LONG cx, LONG cy, const RECT& src, WORD cellAlpha) {
        return DrawSprite(&g_Graphics, nullptr, cx, cy, panel, &src, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f,
                          0xFFFFFF, cellAlpha, 0);
    };
    HRESULT hr = cell(kViewerPanelX, kViewerPanelY, kViewerPanelSrc, a);
    // A disabled button or locked dot shows cell 3 when idle and is dimmed otherwise.
    auto button = [&](CItem* item, DWORD s, const ApxSpritePart* cells, bool off) {
        if (item == nullptr || cells == nullptr || s >= 4) return S_OK;
        const DWORD use = off && s == 0 ? 3 : s;
        // Halves the current alpha, so dimming also follows a fade: 255 becomes 127.
        const WORD cellAlpha = off && s != 0 ? static_cast<WORD>(a / 2) : a;
        return cell(item->GetX(), item->GetY(), CellRect(cells[use]), cellAlpha);
    };
    for (DWORD i = 0; i < 4 && SUCCEEDED(hr); ++i)
        hr = button(panelButtons[i].item, panelButtons[i].state, panelButtons[i].cells,
                    panelButtons[i].disabled != 0);
    for (DWORD v = 0; v < dotCount && SUCCEEDED(hr); ++v) {
        hr = button(dots[v].item, dots[v].state, kViewerDotCells, dots[v].unlocked == 0);
        // Drawn over the dot's own cell, so the current variation stays marked whatever state its
        // item is in.
        if (SUCCEEDED(hr) && v == currentVariation && dots[v].item != nullptr)
            hr = cell(dots[v].item->GetX(), dots[v].item->GetY(), kViewerCurrentMark, a);
    }
    return hr;
}

// ---- task ----

HRESULT AppendixCgViewerEntry(CTaskInfo** slot, CTaskInfo* galleryTask, CTWork_AppendixCg* gallery,
                              DWORD thumbIndex) {
    if (gallery == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // Above the gallery, moved and drawn after it.
    const DWORD priority = galleryTask != nullptr ? galleryTask->GetPriority() + 10 : 10;
    const DWORD drawPriority = galleryTask != nullptr ? galleryTask->GetDrawPriority() + 10 : 10;
    // The callback captures this function's parameters by reference, so it has to run before the
    // function returns.
    return CreateAppendixTask(slot, galleryTask, "AppendixCgViewer", &g_viewerAlloc,
                              "CTWork_AppendixCgViewer", priority, drawPriority,
                              [&](CTaskInfo* task, CTWork_AppendixCgViewer* w) {
                                  return w->ViewerInit(task, gallery, thumbIndex);
                              });
}
