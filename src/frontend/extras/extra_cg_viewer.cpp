// The viewer of the CG gallery: runs in the gallery's task, replacing its steps while open.
#include "core/frame_timer.h"
#include "core/input.h"
#include "core/report.h"
#include "core/task_utility.h"
#include "frontend/extras/extra_cg.h"
#include "graphics/draw_sprite.h"
#include "graphics/gaf4_texture.h"
#include "graphics/graphics.h"
#include "graphics/kit_texture_loader.h"
#include "graphics/vertex2d.h"
#include "sound/character_voice.h"
#include "sound/sound_command.h"

namespace {

// Focus groups of the viewer.
constexpr DWORD kViewerGroupPrev = 5;
// ExtraCGViewerProc steps from one group to the next with group + 1, so the values must stay
// consecutive and in this order. The picture comes last in that walk, and its hit test accepts any
// position.
constexpr DWORD kViewerGroupNext = 6;
constexpr DWORD kViewerGroupMarkers = 7;
constexpr DWORD kViewerGroupHide = 8;
constexpr DWORD kViewerGroupClose = 9;
constexpr DWORD kViewerGroupPicture = 10;

constexpr DWORD kPictureFadeMs = 400;
constexpr DWORD kScrollMs = 4000;
// The x where the right end piece begins, not the bar's outer edge: that piece is 25 wide, so the
// bar really ends at 1018.
constexpr LONG kBarRight = 993;
constexpr LONG kBarY = 530;

constexpr auto ViewerWork = &ExtraWorkOf<TWork_CExtraCG>;

// A missing entry counts as zero variations, which lets the marker loop and the searches below run
// without a null check of their own.
DWORD VariationCountOf(const TWork_CExtraCG* w) {
    const CgEntry* e = ExtraCGFocusedEntry(w);
    return e != nullptr ? e->variationCount : 0;
}

// Takes a signed index because focusedVariation is -1 while no marker has the focus. The range
// test must come before Variation() is called, since the cast would turn -1 into a huge index.
bool VariationUnlocked(const TWork_CExtraCG* w, LONG i) {
    const CgEntry* e = ExtraCGFocusedEntry(w);
    return e != nullptr && i >= 0 && static_cast<DWORD>(i) < e->variationCount &&
           IsCgVariationUnlocked(e->Variation(static_cast<DWORD>(i)));
}

// Covers only the missing entry, with a default CgVariation. currentVariation itself must already
// be an index within the entry's variations.
CgVariation CurrentVariationOf(const TWork_CExtraCG* w) {
    const CgEntry* e = ExtraCGFocusedEntry(w);
    return e != nullptr ? e->Variation(static_cast<DWORD>(w->currentVariation)) : CgVariation{};
}

// Draws one picture slot by its kind.
void DrawPicture(const TWork_CExtraCG* w, DWORD slot, DWORD alpha) {
    // Slot 0 holds the newest picture and slot 1 the one it replaced. A slot without a texture
    // draws nothing.
    CVTexture* texture = w->pictureImages[slot];
    if (texture == nullptr) return;
    const int size = static_cast<int>(texture->GetWidth());
    // Kind 0 is a still picture: the top left 1024 by 576 of the texture at its natural size. The
    // other kinds go through the split drawing below, which takes the scroll position cut to a
    // whole number.
    if (w->pictures[slot].kind == 0) {
        CVertex2D quad;
        const int src[4] = {0, 0, 1024, 576};
        quad.SetSprite(size, size, src, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
        quad.SetAlpha(static_cast<BYTE>(alpha));
        quad.SetRenderState(texture);
        quad.Draw(texture);
        return;
    }
    DrawSplitPictureVDevice(g_Graphics.GetDevice(), nullptr, 0, static_cast<int>(w->scrollPos),
                            texture->GetD3DTexture(), nullptr, static_cast<UINT>(size), 0.0f, 0.0f,
                            1.0f, 1.0f, 0.0f, 0xFFFFFF, static_cast<WORD>(alpha), 0);
}

void BarPiece(CVTexture* texture, LONG sx, LONG sy, LONG w, LONG h, LONG x, LONG y, float scaleX,
              WORD alpha) {
    // Turns a position and size into the edges a RECT needs: 676, 816, 25, 38 becomes 676, 816,
    // 701, 854. Only the width can be scaled, which is how the bar's middle gets its length.
    const RECT src{sx, sy, sx + w, sy + h};
    DrawSprite(&g_Graphics, nullptr, x, y, texture, &src, 0.0f, 0.0f, scaleX, 1.0f, 0.0f, 0xFFFFFF,
               alpha, BLEND_NORMAL);
}

// The states of a button lie below each other in the sheet with a gap of 2. A button 22 high with
// sy 699 is read from 723 in state 1 (normal) and from 747 in state 2 (focused).
void DrawButton(CVTexture* texture, LONG sx, LONG sy, LONG w, LONG h, DWORD state, LONG x, LONG y) {
    BarPiece(texture, sx, sy + (h + 2) * static_cast<LONG>(state), w, h, x, y, 1.0f, 255);
}

void DrawControlBar(const TWork_CExtraCG* w) {
    CVTexture* texture = w->screenImage != nullptr ? w->screenImage->video : nullptr;
    if (texture == nullptr) return;
    // The count fixes the bar's left edge, and with it the place of the markers and of the
    // previous and next buttons. HitViewerItem works out the same places on its own, so a change
    // of layout has to be made in both.
    const DWORD n = VariationCountOf(w);
    const LONG left = ExtraCGBarLeft(n);
    // The bar: its two ends and the stretch between them, at half the image's own alpha.
    BarPiece(texture, 676, 816, 25, 38, left, kBarY, 1.0f, 0x80);
    // The middle is a strip 4 wide, scaled to fill the space between the ends. With 3 variations
    // left is 827, so the stretch is 993 - 852 = 141 and the scale 35.25.
    const LONG stretch = kBarRight - (left + 25);
    if (stretch > 0)
        BarPiece(texture, 701, 816, 4, 38, left + 25, kBarY, static_cast<float>(stretch) / 4.0f,
                 0x80);
    BarPiece(texture, 705, 816, 25, 38, kBarRight, kBarY, 1.0f, 0x80);
    for (DWORD i = 0; i < n; ++i) {
        const LONG index = static_cast<LONG>(i);
        // The order of the tests decides which look wins: a locked marker stays locked even under
        // the focus, and the current one keeps its own look when focused. Only a plain unlocked
        // marker shows the focus.
        LONG sx = 698;
        if (!VariationUnlocked(w, index))
            sx = 676;
        else if (index == w->currentVariation)
            sx = 742;
        else if (index == w->focusedVariation)
            sx = 720;
        BarPiece(texture, sx, 795, 20, 19, left + 53 + 20 * index, kBarY + 9, 1.0f, 255);
    }
    // Hide and close stand at fixed places near the right end, while previous and next are placed
    // from left and so move out as the entry has more variations.
    DrawButton(texture, 782, 699, 18, 22, w->hideButton, 945, 538);
    DrawButton(texture, 747, 699, 33, 22, w->closeButton, 968, 538);
    DrawButton(texture, 703, 699, 20, 22, w->prevButton, left + 13, kBarY + 8);
    DrawButton(texture, 725, 699, 20, 22, w->nextButton, left + 33, kBarY + 8);
}

void CloseViewer(TWork_CExtraCG* w) {
    // While the viewer is open this alpha belongs to slot 1 and normally rests at 0. The draw step
    // set below applies it to slot 0, so it must be full again or the picture could vanish before
    // the fade begins.
    w->pictureAlpha = 255;
    w->pictureFadeStart = g_FrameTimer.GetTotalTime();
    w->pictureFadeDuration = ExtraFadeMs(kPictureFadeMs);
    StopAllVoice();
    w->task->SetDrawStep(&ExtraCGDrawGalleryAndPicture, nullptr);
    // The second step waits behind the first: ExtraCGFadeOutStep moves on to it with
    // SetStep(nullptr, nullptr) when the fade is over.
    w->task->SetStep(&ExtraCGFadeOutStep, &ExtraCGBackToGalleryStep);
}

// Markers and the picture have no button state and give nullptr, so callers must test the result
// before writing. Markers show their focus through focusedVariation instead.
DWORD* ButtonState(TWork_CExtraCG* w, DWORD group) {
    switch (group) {
        case kViewerGroupPrev:
            return &w->prevButton;
        case kViewerGroupNext:
            return &w->nextButton;
        case kViewerGroupHide:
            return &w->hideButton;
        case kViewerGroupClose:
            return &w->closeButton;
        default:
            return nullptr;
    }
}

// Tests the mouse against the rectangles DrawControlBar draws, written here with left already
// worked in: left + 13 becomes 900 - 20 * n.
bool HitViewerItem(const TWork_CExtraCG* w, DWORD item) {
    const LONG n = static_cast<LONG>(VariationCountOf(w));
    const LONG i = static_cast<LONG>(ExtraItemIndex(item));
    switch (ExtraItemGroup(item)) {
        case kViewerGroupPrev:
            return ExtraMouseIn(900 - 20 * n, 538, 20, 22);
        case kViewerGroupNext:
            return ExtraMouseIn(920 - 20 * n, 538, 20, 22);
        case kViewerGroupMarkers:
            // Item indices start at 1, hence i - 1. With 3 variations marker 1 is at 880, the same
            // as left + 53 = 827 + 53 when drawing.
            return ExtraMouseIn(940 - 20 * n + 20 * (i - 1), 539, 20, 19);
        case kViewerGroupHide:
            return ExtraMouseIn(945, 538, 18, 22);
        case kViewerGroupClose:
            return ExtraMouseIn(968, 538, 33, 22);
        case kViewerGroupPicture:
            return true;
        default:
            return false;
    }
}

DWORD MarkerOfCurrent(const TWork_CExtraCG* w) {
    // currentVariation counts from 0 but items from 1, because index 0 stands for the group itself
    // in ExtraCGViewerProc.
    return ExtraItem(kViewerGroupMarkers, static_cast<DWORD>(w->currentVariation) + 1);
}

// Chooses where key control enters the bar: up gives previous, down gives next, left or right the
// marker of the current picture, and the remaining keys of the mask give hide. No repeating key
// gives 0.
DWORD FirstViewerItem(const TWork_CExtraCG* w) {
    if (g_Input.IsRepeat(EXTRA_KEYS_ALL) == 0) return 0;
    if (g_Input.IsRepeat(EXTRA_KEY_UP)) return ExtraItem(kViewerGroupPrev, 1);
    if (g_Input.IsRepeat(EXTRA_KEY_DOWN)) return ExtraItem(kViewerGroupNext, 1);
    if (g_Input.IsRepeat(EXTRA_KEY_LEFT | EXTRA_KEY_RIGHT)) return MarkerOfCurrent(w);
    return ExtraItem(kViewerGroupHide, 1);
}

DWORD MoveViewerItem(const TWork_CExtraCG* w, DWORD item) {
    if (g_Input.IsRepeat(EXTRA_KEYS_ALL) == 0) return 0;
    // The flags exclude each other, back before forward before previous group. When all three are
    // false, the key left over is the one for the next group, which is the last branch of the
    // choices below.
    const bool back = g_Input.IsRepeat(EXTRA_KEY_UP | EXTRA_KEY_LEFT) != 0;
    const bool forward = !back && g_Input.IsRepeat(EXTRA_KEY_DOWN | EXTRA_KEY_RIGHT) != 0;
    const bool prevGroup = !back && !forward && g_Input.IsRepeat(EXTRA_KEY_PREV_GROUP) != 0;
    const DWORD n = VariationCountOf(w);
    const DWORD i = ExtraItemIndex(item);
    const DWORD prev = ExtraItem(kViewerGroupPrev, 1), next = ExtraItem(kViewerGroupNext, 1);
    const DWORD hide = ExtraItem(kViewerGroupHide, 1), close = ExtraItem(kViewerGroupClose, 1);
    switch (ExtraItemGroup(item)) {
        // The items form a ring: previous, next, the markers, hide, close. Going back from
        // previous therefore lands on close, and going forward from close lands on previous.
        case kViewerGroupPrev:
            return back ? close : forward ? next : prevGroup ? close : MarkerOfCurrent(w);
        case kViewerGroupNext:
            return back        ? prev
                   : forward   ? ExtraItem(kViewerGroupMarkers, 1)
                   : prevGroup ? prev
                               : MarkerOfCurrent(w);
        case kViewerGroupMarkers:
            // Single steps walk the markers and leave at their ends. With 3 variations, forward
            // from marker 2 gives marker 3 and from marker 3 gives hide, while back from marker 1
            // gives the next button. Group keys leave at once.
            if (back) return i < 2 ? next : ExtraItem(kViewerGroupMarkers, i - 1);
            if (forward) return i < n ? ExtraItem(kViewerGroupMarkers, i + 1) : hide;
            return prevGroup ? next : hide;
        case kViewerGroupHide:
            // Stepping back enters the markers at the last one, because it is the direct
            // neighbour. The group key enters at the marker of the picture being shown.
            return back        ? ExtraItem(kViewerGroupMarkers, n)
                   : forward   ? close
                   : prevGroup ? MarkerOfCurrent(w)
                               : close;
        case kViewerGroupClose:
            return back ? hide : forward ? prev : prevGroup ? hide : prev;
        default:
            // The picture is not part of the key ring, so it has no neighbour.
            return 0;
    }
}

void ActivateViewerItem(TWork_CExtraCG* w, DWORD item) {
    switch (ExtraItemGroup(item)) {
        case kViewerGroupPrev:
        case kViewerGroupNext:
            ExtraPlaySe(1);
            // Only the step changes here. SwitchPicture later reads the direction from w->focus,
            // so the focus must still be on the item that was activated.
            w->task->SetStep(&ExtraCGSwitchPictureStep, nullptr);
            return;
        case kViewerGroupMarkers:
            // A locked marker does nothing at all, not even a sound. The previous and next buttons
            // need no such test, since their searches pass over locked variations.
            if (!VariationUnlocked(w, static_cast<LONG>(ExtraItemIndex(item)) - 1)) return;
            ExtraPlaySe(1);
            w->task->SetStep(&ExtraCGSwitchPictureStep, nullptr);
            return;
        case kViewerGroupHide:
            // The steps now in force are handed over as the ones to follow, so that
            // ExtraCGHideWaitStep can bring both back with SetStep and SetDrawStep on nullptr.
            // They are read before the call replaces them.
            w->task->SetDrawStep(&ExtraCGDrawPictureOnly, w->task->GetDrawNode()->GetStep());
            w->task->SetStep(&ExtraCGHideWaitStep, w->task->GetStep());
            return;
        case kViewerGroupClose:
            ExtraPlaySe(1);
            CloseViewer(w);
            return;
        case kViewerGroupPicture:
            ExtraPlaySe(1);
            w->task->SetStep(&ExtraCGPictureActivateStep, nullptr);
            return;
        default:
            return;
    }
}

// The picture change of the switch step and of an activated picture.
HRESULT SwitchPicture(TWork_CExtraCG* w) {
    CgVariation selected;
    // Each of the three calls also moves currentVariation to the variation it returns. The default
    // branch serves both the next button and a click on the picture, so activating the picture
    // advances.
    switch (ExtraItemGroup(w->focus)) {
        case kViewerGroupPrev:
            selected = ExtraCGPrevUnlocked(w);
            break;
        case kViewerGroupMarkers:
            selected = ExtraCGFocusedVariation(w);
            break;
        default:
            selected = ExtraCGNextUnlocked(w);
            break;
    }
    // The picture on screen moves to slot 1 and the new one is loaded into slot 0. All three
    // arrays must swap together, because ExtraCGLoadPicture fills pictureSystem[0] and then
    // updates pictureImages[0], and pictures[] says how that image is drawn.
    std::swap(w->pictures[0], w->pictures[1]);
    std::swap(w->pictureImages[0], w->pictureImages[1]);
    std::swap(w->pictureSystem[0], w->pictureSystem[1]);
    // Full alpha here belongs to the old picture, now in slot 1: it starts opaque over the new one
    // and fades away.
    HRESULT hr = ExtraCGLoadPicture(w, selected, 255);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextErrorParam, w->focus, w->focus);
        return hr;
    }
    // ExtraCGViewerStep does not run during the fade, so focus input cannot start a second change
    // before this one is over.
    w->task->SetStep(&ExtraCGFadeOutStep, &ExtraCGViewerStep);
    return S_OK;
}

// Runs the draw step body between the scene calls.
template <void (*Body)(TWork_CExtraCG*)>
TaskResult* ViewerDraw(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraCG* work = ViewerWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    // A scene that cannot begin costs only this frame: the step ends like a drawn one and the task
    // does not fail.
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    g_Graphics.ResetViewport();
    g_Graphics.ApplyStateBlock();
    Body(work);
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

// During opening and closing pictureAlpha applies to slot 0, which blends over the gallery.
void BodyGalleryAndPicture(TWork_CExtraCG* w) {
    ExtraCGDrawGallery(w);
    DrawPicture(w, 0, w->pictureAlpha);
}

void BodyPictureOnly(TWork_CExtraCG* w) {
    DrawPicture(w, 0, 255);
}

// Slot 0 lies opaque underneath and slot 1 fades out above it. At alpha 0 the old picture is
// skipped, which is the normal case between changes.
void BodyViewer(TWork_CExtraCG* w) {
    DrawPicture(w, 0, 255);
    if (w->pictureAlpha > 0) DrawPicture(w, 1, w->pictureAlpha);
    DrawControlBar(w);
}

// Caps the elapsed time at the duration, so the alpha formulas end at exactly 255 or 0 however
// late the last frame comes. The callers divide by the duration, so it must not be zero.
DWORD FadeElapsed(const TWork_CExtraCG* w, bool* done) {
    DWORD elapsed = g_FrameTimer.GetTotalTime() - w->pictureFadeStart;
    *done = elapsed >= w->pictureFadeDuration;
    return *done ? w->pictureFadeDuration : elapsed;
}

}  // namespace

// Each variation widens the bar by 20, and the 106 leaves 53 on either side of the markers. For 3
// variations the left edge is 993 - 166 = 827.
LONG ExtraCGBarLeft(DWORD n) {
    return kBarRight - (20 * static_cast<LONG>(n) + 106);
}

TaskResult* ExtraCGCreatePictureTextures(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraCG* work = ViewerWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    // Makes a system texture and a video texture for both slots and attaches them. The code passed
    // on failure tells where it stopped: 0 and 1 for the first slot, 2 and 3 for the second.
    for (int i = 0; i < 2; ++i) {
        hr = work->pictureTextures[i].Create(&g_Graphics, 1024, D3DFMT_UNKNOWN);
        if (FAILED(hr)) return ExtraImageFailed(out, SOURCE_POS, 2 * i);
        hr = CreateSquareVideoTexture(&work->pictureImages[i], 1024, 1024, D3DFMT_UNKNOWN,
                                      "UnKnown");
        if (SUCCEEDED(hr)) hr = work->pictureImages[i]->AttachSTexture(&work->pictureTextures[i]);
        if (FAILED(hr)) return ExtraImageFailed(out, SOURCE_POS, 2 * i + 1);
    }
    task->SetStep(&ExtraCGBeginStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

HRESULT ExtraCGLoadPicture(TWork_CExtraCG* w, const CgVariation& variation, DWORD alpha) {
    SIZE size{};
    // Picture numbers in the variation start at 1, while the loader is given one less.
    HRESULT hr = LoadBgImageToSTexture(w->pictureSystem[0], variation.picture - 1, false, &size,
                                       nullptr, nullptr);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = w->pictureImages[0]->UpdateFromSTexture(false);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    w->pictures[0] = variation;
    // Kind 1 scrolls from -576 to 0 and kind 2 the opposite way. The picture rests at its starting
    // end until ExtraCGPictureActivateStep starts the scroll; kind 0 leaves the scroll values as
    // they were.
    if (variation.kind == 1) {
        w->scrollFrom = -576;
        w->scrollTo = 0;
    } else if (variation.kind == 2) {
        w->scrollFrom = 0;
        w->scrollTo = -576;
    }
    if (variation.kind != 0) w->scrollPos = static_cast<float>(w->scrollFrom);
    // What the alpha applies to depends on the caller: 0 on opening, where slot 0 fades in, and
    // 255 on a change, where slot 1 fades out. The clock is read after loading, so a slow load
    // does not eat into the fade.
    w->pictureAlpha = alpha;
    w->pictureFadeStart = g_FrameTimer.GetTotalTime();
    w->pictureFadeDuration = ExtraFadeMs(kPictureFadeMs);
    return S_OK;
}

// Scans from 0 and makes the first unlocked variation current: with 0 and 1 locked, 2 is chosen.
// Also clears the marker focus left by an earlier visit.
CgVariation ExtraCGFirstUnlocked(TWork_CExtraCG* w) {
    w->focusedVariation = -1;
    const LONG n = static_cast<LONG>(VariationCountOf(w));
    LONG i = 0;
    while (i < n && !VariationUnlocked(w, i)) ++i;
    w->currentVariation = i;
    return CurrentVariationOf(w);
}

CgVariation ExtraCGNextUnlocked(TWork_CExtraCG* w) {
    const LONG n = static_cast<LONG>(VariationCountOf(w));
    if (n == 0) return CgVariation{};
    const LONG start = w->currentVariation;
    LONG i = start;
    // Moves before it tests, so the current variation is considered last. With 4 variations, 2
    // current and 3 locked, the search wraps to 0. If no other is unlocked it comes back to the
    // start and the same picture is loaded again.
    do i = i + 1 >= n ? 0 : i + 1;
    while (i != start && !VariationUnlocked(w, i));
    w->currentVariation = i;
    return CurrentVariationOf(w);
}

CgVariation ExtraCGPrevUnlocked(TWork_CExtraCG* w) {
    const LONG n = static_cast<LONG>(VariationCountOf(w));
    if (n == 0) return CgVariation{};
    const LONG start = w->currentVariation;
    LONG i = start;
    // The mirror of ExtraCGNextUnlocked: from 0 it wraps to n - 1. The early return for n == 0
    // keeps that from becoming -1.
    do i = i <= 0 ? n - 1 : i - 1;
    while (i != start && !VariationUnlocked(w, i));
    w->currentVariation = i;
    return CurrentVariationOf(w);
}

CgVariation ExtraCGFocusedVariation(TWork_CExtraCG* w) {
    // Needs a marker to have the focus: kFocusEnter sets focusedVariation and kFocusLeave puts it
    // back to -1. ActivateViewerItem has already turned away locked markers.
    w->currentVariation = w->focusedVariation;
    return CurrentVariationOf(w);
}

TaskResult* ExtraCGOpenViewerStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraCG* work = ViewerWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    // Loading with alpha 0 means the first frames still show the gallery alone; the fade then
    // brings the picture up over it.
    hr = ExtraCGLoadPicture(work, ExtraCGFirstUnlocked(work), 0);
    if (FAILED(hr)) return ExtraStepFail(out, SOURCE_POS, hr);
    task->SetDrawStep(&ExtraCGDrawGalleryAndPicture, nullptr);
    task->SetStep(&ExtraCGFadeInStep, &ExtraCGViewerReadyStep);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ExtraCGFadeInStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraCG* work = ViewerWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    bool done = false;
    const DWORD elapsed = FadeElapsed(work, &done);
    // Multiplies before dividing to keep the precision: 100 ms into a fade of 400 gives 25500 /
    // 400 = 63.
    work->pictureAlpha = elapsed * 255 / work->pictureFadeDuration;
    if (done) task->SetStep(nullptr, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ExtraCGFadeOutStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraCG* work = ViewerWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    bool done = false;
    const DWORD elapsed = FadeElapsed(work, &done);
    // Serves both closing and changing pictures. The draw step decides which slot this alpha
    // reaches: slot 0 over the gallery when closing, slot 1 over the new picture on a change.
    // After 100 of 400 ms it is 255 - 63 = 192.
    work->pictureAlpha = 255 - elapsed * 255 / work->pictureFadeDuration;
    if (done) task->SetStep(nullptr, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ExtraCGViewerReadyStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraCG* work = ViewerWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    const CgEntry* e = ExtraCGFocusedEntry(work);
    if (e != nullptr && e->voiceId > 0) PlayCharacterVoice(e->voiceId);
    // The fade in leaves the alpha at 255 for slot 0. Under the viewer's draw step it means slot
    // 1, so it has to be 0 before the switch or an older picture would cover the new one.
    work->pictureAlpha = 0;
    work->focus = 0;
    work->focusedVariation = -1;
    work->prevButton = work->nextButton = work->closeButton = work->hideButton = 1;
    task->SetDrawStep(&ExtraCGDrawViewer, nullptr);
    task->SetStep(&ExtraCGViewerStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ExtraCGViewerStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraCG* work = ViewerWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    // The work goes along as the context pointer that ExtraCGViewerProc casts back. The updater
    // writes the focus, and a chosen item replaces this step through ActivateViewerItem.
    const SFocusClient client{work, &ExtraCGViewerProc};
    UpdateFocusItem(&work->updater, &client, &work->focus);
    return SetTaskResult(out, TASK_DONE);
}

DWORD ExtraCGViewerProc(DWORD op, DWORD item, void* context) {
    auto* w = static_cast<TWork_CExtraCG*>(context);
    const DWORD group = ExtraItemGroup(item);
    const DWORD index = ExtraItemIndex(item);
    switch (op) {
        case kFocusHasHitArea:
            // Item 0 is the root and an index of 0 names a group, neither of which can be hit. The
            // picture is the exception: its group item is itself the target.
            if (item == 0) return 0;
            if (group == kViewerGroupPicture) return 1;
            return index != 0 ? 1 : 0;
        case kFocusPointerInside:
            return HitViewerItem(w, item) ? 1 : 0;
        case kFocusFirstChild:
            // Items form a tree: the root leads to the previous group, and each bar group to its
            // item 1. The picture group has no children.
            if (item == 0) return ExtraItem(kViewerGroupPrev, 0);
            if (index == 0 && group >= kViewerGroupPrev && group <= kViewerGroupClose)
                return ExtraItem(group, 1);
            return 0;
        case kFocusNextSibling:
            // Groups chain from previous up to the picture. Within a group only the markers have
            // further items, up to the variation count.
            if (index == 0)
                return group >= kViewerGroupPrev && group < kViewerGroupPicture
                           ? ExtraItem(group + 1, 0)
                           : 0;
            if (group == kViewerGroupMarkers && index < VariationCountOf(w))
                return ExtraItem(group, index + 1);
            return 0;
        case kFocusPointerMode:
            return ExtraPointerMode() || ExtraWheelDelta() != 0 ? 1 : 0;
        case kFocusChooseInput:
            return ExtraDecidePushed() ? 1 : 0;
        case kFocusIsBlocked:
            // Works together with kFocusBlocked below: a press in this mask closes the viewer from
            // any item, with sound 2 instead of the close button's 1.
            return g_Input.IsPush(0x102) != 0 ? 1 : 0;
        case kFocusBlocked:
            ExtraPlaySe(2);
            CloseViewer(w);
            return 0;
        case kFocusMayDropInPlace:
            return ExtraWheelDelta() != 0 ? 1 : 0;
        case kFocusEnter:
            ExtraPlaySe(0);
            // Focus is stored as state 2 for buttons and as a zero-based index for markers;
            // kFocusLeave undoes both. DrawControlBar reads these values, not the focus itself.
            if (DWORD* state = ButtonState(w, group); state != nullptr) *state = 2;
            if (group == kViewerGroupMarkers) w->focusedVariation = static_cast<LONG>(index) - 1;
            return 0;
        case kFocusLeave:
            if (DWORD* state = ButtonState(w, group); state != nullptr) *state = 1;
            if (group == kViewerGroupMarkers) w->focusedVariation = -1;
            return 0;
        case kFocusChosen:
            ActivateViewerItem(w, item);
            return 0;
        case kFocusFirstItem:
            return FirstViewerItem(w);
        case kFocusNextItem:
            return MoveViewerItem(w, item);
        default:
            return 0;
    }
}

TaskResult* ExtraCGSwitchPictureStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraCG* work = ViewerWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    // SwitchPicture sets the following step itself, so on success nothing is left to do here.
    hr = SwitchPicture(work);
    if (FAILED(hr)) return ExtraStepFail(out, SOURCE_POS, hr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ExtraCGPictureActivateStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraCG* work = ViewerWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    // Activating a scrolling picture alternates between two actions. When armed it scrolls once
    // and disarms; the next activation goes on to the next variation and arms again. A still
    // picture has nothing to scroll, so it always advances.
    if (work->scrollArmed == 0 || work->pictures[0].kind == 0) {
        work->scrollArmed = 1;
        hr = SwitchPicture(work);
        if (FAILED(hr)) return ExtraStepFail(out, SOURCE_POS, hr);
        return SetTaskResult(out, TASK_DONE);
    }
    work->scrollArmed = 0;
    work->scrollDuration = kScrollMs;
    work->scrollStart = g_FrameTimer.GetTotalTime();
    task->SetStep(&ExtraCGScrollStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ExtraCGScrollStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraCG* work = ViewerWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    DWORD elapsed = g_FrameTimer.GetTotalTime() - work->scrollStart;
    const bool done = elapsed >= work->scrollDuration;
    if (done) elapsed = work->scrollDuration;
    // Moves in a straight line between the two ends. For kind 1, 1000 of 4000 ms gives 576 * 1000
    // / 4000 - 576 = -432. The elapsed time is cast to signed because kind 2 has a negative
    // distance, which an unsigned product would wrap.
    work->scrollPos =
        static_cast<float>((work->scrollTo - work->scrollFrom) * static_cast<LONG>(elapsed)) /
            static_cast<float>(work->scrollDuration) +
        static_cast<float>(work->scrollFrom);
    if (done) task->SetStep(&ExtraCGViewerStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ExtraCGHideWaitStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraCG* work = ViewerWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    if (g_Input.IsPush(0x183) == 0) return SetTaskResult(out, TASK_DONE);
    // The focus was on the hide button when it was activated, so its state is set back to normal
    // before the bar reappears. The two calls below then return to the steps ActivateViewerItem
    // stored.
    work->hideButton = 1;
    task->SetDrawStep(nullptr, nullptr);
    task->SetStep(nullptr, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ExtraCGBackToGalleryStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraCG* work = ViewerWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    // The gallery and the viewer share this focus field, so the viewer's item must not be left in
    // it for the gallery's step.
    work->focus = 0;
    work->focusedCell = 0;
    task->SetDrawStep(&ExtraCGDraw, nullptr);
    task->SetStep(&ExtraCGGalleryStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ExtraCGDrawGalleryAndPicture(TaskResult* out, CTaskInfo* task) {
    return ViewerDraw<&BodyGalleryAndPicture>(out, task);
}

TaskResult* ExtraCGDrawPictureOnly(TaskResult* out, CTaskInfo* task) {
    return ViewerDraw<&BodyPictureOnly>(out, task);
}

TaskResult* ExtraCGDrawViewer(TaskResult* out, CTaskInfo* task) {
    return ViewerDraw<&BodyViewer>(out, task);
}
