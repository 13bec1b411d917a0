/*
 * Runs a scroll bar as a state machine over its arrows, its thumb and the track on both sides of
 * the thumb. Proc stores what the pointer is on and passes messages to the handlers SetState chose
 * for the current state; these move the bar and tell the parent item by notifications. The
 * position in steps and the thumb offset in pixels describe the same place: whichever is set, the
 * other is derived from it before the track rectangles are rebuilt. Rectangles in rel_ are
 * relative to the item, those in parts_ are absolute, so a change to rel_ counts only after a
 * layout.
 */
#include "ui/scroll_bar_form.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/report.h"
#include "graphics/vfs.h"

namespace DuVUR {

namespace {

constexpr LONG kMaxCount = 30000;
constexpr LONG kDragZoneMargin = 32;

LONG ClampLong(LONG v, LONG lo, LONG hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2, where a plain cast would cut both
// to 2 and -2.
LONG RoundHalfUp(double v) {
    return static_cast<LONG>(std::floor(v + 0.5));
}

// Takes the point in window pixels and the rectangle in virtual-screen pixels; the screen mapping
// joins the two, so callers must not convert x and y first.
bool PointInRect(LONG x, LONG y, const RECT& r) {
    return HitTestScreenRect(&g_ScreenMapping, x, y, r.left, r.top, r.right - r.left,
                             r.bottom - r.top);
}

}  // namespace

CScrollBarForm::CScrollBarForm() {
    SetState(kCreated);
}

// ---- geometry ----

LONG CScrollBarForm::Range() const {
    // With the page limit the last position is the one that shows the final page: count 100 and
    // page 10 give 90. Without it the position may run up to the count.
    return (style_ & kStylePageLimited) != 0 ? count_ - page_ : count_;
}

// Position 45 in a range of 90 with a travel of 200 puts the thumb at 100. A range of 0, as when
// the page equals the count under the page limit, keeps the thumb at the start instead of dividing
// by it.
LONG CScrollBarForm::OffsetFromPosition() const {
    LONG range = Range();
    if (range <= 0) return 0;
    return RoundHalfUp(static_cast<double>(std::min(position_, range)) / range * travel_);
}

// Inverse of OffsetFromPosition, rounded to the nearest step: with range 10 and travel 200, offset
// 29 gives step 1 and offset 30 gives step 2. A thumb that fills the track has no travel and gives
// 0.
LONG CScrollBarForm::PositionFromOffset() const {
    if (travel_ <= 0) return 0;
    return RoundHalfUp(static_cast<double>(thumbOffset_) * Range() / travel_);
}

// A proportional thumb takes the page's share of the track, but not less than minThumb_: page 10
// of 100 on a track of 200 gives 20, which leaves a travel of 180. The travel must be known before
// the offset, because OffsetFromPosition reads it. A thumb longer than the track gives travel 0,
// not a negative one.
void CScrollBarForm::RecomputeThumb() {
    const LONG along = TrackLength();
    if ((style_ & kStyleFixedThumb) == 0)
        thumbLength_ =
            std::max(static_cast<LONG>(static_cast<LONGLONG>(page_) * along / count_), minThumb_);
    travel_ = std::max(along - thumbLength_, 0);
    thumbOffset_ = OffsetFromPosition();
}

// Splits the track into three rectangles that share their edges, so no pixel is left out or
// counted twice: a track starting at 16 with offset 50 and thumb length 20 has its thumb from 66
// to 86. It reads thumbOffset_ and thumbLength_, which must be up to date before the call.
void CScrollBarForm::LayoutTrack() {
    const Rel& track = rel_[kRelTrack];
    const LONG ox = track.x + (item_ != nullptr ? item_->GetX() : 0);
    const LONG oy = track.y + (item_ != nullptr ? item_->GetY() : 0);
    const LONG along = TrackLength();
    const LONG thumbEnd = thumbOffset_ + thumbLength_;
    if (Vertical()) {
        parts_[kTrackBefore] = RECT{ox, oy, ox + track.w, oy + thumbOffset_};
        parts_[kThumb] = RECT{ox, oy + thumbOffset_, ox + track.w, oy + thumbEnd};
        parts_[kTrackAfter] = RECT{ox, oy + thumbEnd, ox + track.w, oy + along};
    } else {
        parts_[kTrackBefore] = RECT{ox, oy, ox + thumbOffset_, oy + track.h};
        parts_[kThumb] = RECT{ox + thumbOffset_, oy, ox + thumbEnd, oy + track.h};
        parts_[kTrackAfter] = RECT{ox + thumbEnd, oy, ox + along, oy + track.h};
    }
}

// Kept apart from LayoutTrack because the arrows do not depend on the thumb; scrolling rebuilds
// only the track rectangles.
void CScrollBarForm::BuildArrowRects() {
    const LONG bx = item_ != nullptr ? item_->GetX() : 0;
    const LONG by = item_ != nullptr ? item_->GetY() : 0;
    auto absolute = [&](const Rel& r) {
        return RECT{bx + r.x, by + r.y, bx + r.x + r.w, by + r.y + r.h};
    };
    parts_[kStartArrow] = absolute(rel_[kRelStartArrow]);
    parts_[kEndArrow] = absolute(rel_[kRelEndArrow]);
}

// The lower bound of 1 keeps the division by count_ in RecomputeThumb valid. Page and position are
// cut to the new count before the thumb is derived from them. Like the other plain setters this
// sends no notification; the input handlers do that themselves.
void CScrollBarForm::SetCount(LONG n) {
    count_ = ClampLong(n, 1, kMaxCount);
    page_ = std::min(page_, count_);
    position_ = std::min(position_, count_);
    RecomputeThumb();
    LayoutTrack();
}

void CScrollBarForm::SetPage(LONG n) {
    page_ = ClampLong(n, 1, count_);
    RecomputeThumb();
    LayoutTrack();
}

// The limit is count_, not Range(), so under the page limit the position can lie past the range;
// OffsetFromPosition then holds the thumb at the end of its travel.
void CScrollBarForm::SetPosition(LONG n) {
    position_ = ClampLong(n, 0, count_);
    thumbOffset_ = OffsetFromPosition();
    LayoutTrack();
}

// Without snap the thumb stays on the given pixel while the position is rounded. With snap it
// jumps from step to step: at range 10 and travel 200, offset 29 gives position 1 and the thumb
// goes back to 20.
void CScrollBarForm::SetThumbOffset(LONG pixels, bool snap) {
    thumbOffset_ = ClampLong(pixels, 0, travel_);
    position_ = PositionFromOffset();
    if (snap) thumbOffset_ = OffsetFromPosition();
    LayoutTrack();
}

// The sum is made in 64 bits and clamped before it is narrowed, so a large delta stops at an end
// instead of wrapping. The page limit is an argument because track clicks apply it whatever the
// style says.
void CScrollBarForm::ScrollSteps(LONG delta, bool pageLimited) {
    const LONG last = count_ - (pageLimited ? page_ : 0);
    const LONGLONG moved = static_cast<LONGLONG>(position_) + delta;
    position_ = static_cast<LONG>(std::clamp<LONGLONG>(moved, 0, std::max(last, 0)));
    thumbOffset_ = OffsetFromPosition();
    LayoutTrack();
}

// Moves by pixels and leaves the thumb between steps if it lands there; only the position is
// rounded.
void CScrollBarForm::ScrollPixels(LONG delta) {
    const LONGLONG moved = static_cast<LONGLONG>(thumbOffset_) + delta;
    thumbOffset_ = static_cast<LONG>(std::clamp<LONGLONG>(moved, 0, travel_));
    position_ = PositionFromOffset();
    LayoutTrack();
}

// The style decides what n means: the exact length of a fixed thumb, which may be 0, or the
// minimum of a proportional one, which stays at least 1. Neither bound lets n exceed the track,
// except that minimum of 1.
void CScrollBarForm::SetThumbLength(LONG n) {
    const LONG along = TrackLength();
    if ((style_ & kStyleFixedThumb) != 0)
        thumbLength_ = std::max(std::min(n, along), 0);
    else
        minThumb_ = std::max(std::min(n, along), 1);
    RecomputeThumb();
    LayoutTrack();
}

// Changes only rel_: parts_ keeps the old rectangle until a layout call, which the named setters
// below make at once. Reversed edges are stored as size 0.
bool CScrollBarForm::SetPartRect(DWORD index, const RECT* rect) {
    if (index > kRelTrack || rect == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    rel_[index] = Rel{rect->left, rect->top, std::max(rect->right - rect->left, 0),
                      std::max(rect->bottom - rect->top, 0)};
    return true;
}

bool CScrollBarForm::GetPartRect(DWORD index, RECT* out) const {
    if (index > kRelTrack || out == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    const Rel& r = rel_[index];
    *out = RECT{r.x, r.y, r.x + r.w, r.y + r.h};
    return true;
}

bool CScrollBarForm::SetTrackRect(const RECT* rect) {
    if (!SetPartRect(kRelTrack, rect)) return false;
    RecomputeThumb();
    LayoutTrack();
    return true;
}

bool CScrollBarForm::SetStartArrowRect(const RECT* rect) {
    if (!SetPartRect(kRelStartArrow, rect)) return false;
    BuildArrowRects();
    return true;
}

bool CScrollBarForm::SetEndArrowRect(const RECT* rect) {
    if (!SetPartRect(kRelEndArrow, rect)) return false;
    BuildArrowRects();
    return true;
}

// Places arrow, track and arrow along the bar. A negative arrowLength keeps the start arrow's
// present length and uses it for both arrows; a negative trackLength takes the space between them.
// A bar of length 200 with arrows of 16 gets a track of 168 at 16 and its end arrow at 184.
bool CScrollBarForm::Layout(LONG x, LONG y, LONG w, LONG h, LONG arrowLength, LONG trackLength) {
    if (w < 0 || h < 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    const LONG along = Vertical() ? h : w;
    if (arrowLength < 0) arrowLength = Vertical() ? rel_[kRelStartArrow].h : rel_[kRelStartArrow].w;
    if (trackLength < 0) trackLength = std::max(along - 2 * arrowLength, 0);
    if (Vertical()) {
        rel_[kRelStartArrow] = Rel{x, y, w, arrowLength};
        rel_[kRelTrack] = Rel{x, y + arrowLength, w, trackLength};
        rel_[kRelEndArrow] = Rel{x, y + along - arrowLength, w, arrowLength};
    } else {
        rel_[kRelStartArrow] = Rel{x, y, arrowLength, h};
        rel_[kRelTrack] = Rel{x + arrowLength, y, trackLength, h};
        rel_[kRelEndArrow] = Rel{x + along - arrowLength, y, arrowLength, h};
    }
    Relayout();
    return true;
}

// The thumb comes first because LayoutTrack reads its length and offset. This is also the way to
// refresh parts_ after the item has moved, since those rectangles are absolute.
void CScrollBarForm::Relayout() {
    RecomputeThumb();
    BuildArrowRects();
    LayoutTrack();
}

// ---- states and notifications ----

void CScrollBarForm::SetState(DWORD state) {
    struct Handlers {
        PointerHandler pointer;
        WheelHandler wheel;
        InputHandler input;
    };
    // The row number is the state's value, so rows must keep the order of the states and the bound
    // of 8 below must match their number. Only rows 1 and 2 take the wheel; WheelNone gives false,
    // which lets Proc pass the message to CItem::DefaultProc.
    static constexpr Handlers kHandlers[] = {
        {&CScrollBarForm::PointerIgnored, &CScrollBarForm::WheelNone,
         &CScrollBarForm::InputIgnored},
        {&CScrollBarForm::PointerHighlight, &CScrollBarForm::WheelStep,
         &CScrollBarForm::InputFocused},
        {&CScrollBarForm::PointerHighlight, &CScrollBarForm::WheelStep,
         &CScrollBarForm::InputPress},
        {&CScrollBarForm::PointerPressedOn, &CScrollBarForm::WheelNone,
         &CScrollBarForm::InputRepeat},
        {&CScrollBarForm::PointerPressedOff, &CScrollBarForm::WheelNone,
         &CScrollBarForm::InputReleaseOff},
        {&CScrollBarForm::PointerDrag, &CScrollBarForm::WheelNone, &CScrollBarForm::InputEndDrag},
        {&CScrollBarForm::PointerDragOut, &CScrollBarForm::WheelNone,
         &CScrollBarForm::InputReleaseDragOut},
        {&CScrollBarForm::PointerIgnored, &CScrollBarForm::WheelNone,
         &CScrollBarForm::InputKeyRepeat},
    };
    // An unknown state leaves the old state and its three handlers in place, so they still belong
    // together.
    if (state >= 8) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    state_ = state;
    pointer_ = kHandlers[state].pointer;
    wheel_ = kHandlers[state].wheel;
    input_ = kHandlers[state].input;
}

// The note lives on this stack frame, so a parent that needs its contents later has to copy them.
// Until an item is bound nothing is sent.
void CScrollBarForm::NotifyPart(DWORD code, DWORD part, bool byPointer) {
    if (item_ == nullptr) return;
    SNotifyPart note{code, item_, part, static_cast<BYTE>(byPointer ? 1 : 0)};
    item_->SendToParent(UIM_NOTIFY, &note);
}

void CScrollBarForm::NotifyPosition() {
    if (item_ == nullptr) return;
    SNotifyPosition note{UIN_POSITION, item_, position_};
    item_->SendToParent(UIM_NOTIFY, &note);
}

void CScrollBarForm::NotifyIfMoved(LONG before) {
    if (position_ != before) NotifyPosition();
}

// Moves the highlight. keepState marks a call for the keys: the notes say so and the caller sets
// the state. again matters when the part is unchanged but the state must still go back to kHot, as
// at the end of a press. silent drops only the highlight note; the part left behind still gets its
// release.
void CScrollBarForm::Highlight(DWORD part, bool again, bool keepState, bool silent) {
    const bool real = part < kNoPart;
    const bool byPointer = !keepState;
    if (part == hotPart_ || (!real && hotPart_ >= kNoPart)) {
        if (real && again && !keepState) {
            if (!silent) NotifyPart(UIN_PART_HIGHLIGHT, part, byPointer);
            SetState(kHot);
        }
        return;
    }
    if (hotPart_ < kNoPart) NotifyPart(UIN_PART_RELEASE, hotPart_, byPointer);
    if (real) {
        if (!silent) NotifyPart(UIN_PART_HIGHLIGHT, part, byPointer);
        hotPart_ = part;
    } else {
        hotPart_ = kNoPart;
    }
    if (!keepState) SetState(real ? kHot : kFocused);
}

// With kStyleTrackGrabs the track on both sides counts as the thumb, so a press anywhere on it
// starts a drag instead of a page step.
DWORD CScrollBarForm::PartAt(LONG x, LONG y) const {
    for (DWORD part = 0; part < kNoPart; ++part) {
        if (!PointInRect(x, y, parts_[part])) continue;
        if ((style_ & kStyleTrackGrabs) != 0 && (part == kTrackAfter || part == kTrackBefore))
            return kThumb;
        return part;
    }
    return kNoPart;
}

bool CScrollBarForm::HitTest(LONG x, LONG y) const {
    // Without this style the item's own test decides, so places between the parts can count as
    // hits too.
    if ((style_ & kStyleHitPartsOnly) == 0) return item_->DefaultHitTest(x, y);
    for (const RECT& r : parts_)
        if (PointInRect(x, y, r)) return true;
    return false;
}

// One step by the direction keys in mask (decide held: a page); false when mask has none of the
// bar's directions.
bool CScrollBarForm::KeyStep(const SInputParam& in, DWORD mask, bool fromState7) {
    LONG delta = 0;
    DWORD part = kNoPart;
    const DWORD back = Vertical() ? kUiUp : kUiLeft;
    const DWORD forward = Vertical() ? kUiDown : kUiRight;
    // Back is tested first, so with both directions in the mask the bar steps back.
    if ((mask & back) != 0) {
        delta = -1;
        part = kStartArrow;
    } else if ((mask & forward) != 0) {
        delta = 1;
        part = kEndArrow;
    } else {
        return false;
    }
    if ((in.hold & kUiDecide) != 0) delta *= page_;
    // The press note goes out for the first step and after a change of direction, not for repeats
    // of the same key. It stands in for the highlight note, which is why the same flag silences
    // Highlight.
    const bool silent = part != hotPart_ || !fromState7;
    Highlight(part, false, true, silent);
    if (silent) NotifyPart(UIN_PART_PRESS, part, false);
    const LONG before = position_;
    ScrollSteps(delta, (style_ & kStylePageLimited) != 0);
    NotifyIfMoved(before);
    SetState(kKeyStepping);
    // InputKeyRepeat gives the capture back once both direction keys are up.
    if (item_ != nullptr) item_->SetCapture();
    return true;
}

// Arrow steps follow the page limit of the style, while track steps always stop at the last full
// page: with count 100 and page 10 that is 90. The thumb itself makes no step.
void CScrollBarForm::StepByPart(DWORD part, bool decideHeld) {
    const LONG before = position_;
    const bool limited = (style_ & kStylePageLimited) != 0;
    const LONG arrowStep = decideHeld ? page_ : 1;
    switch (part) {
        case kEndArrow:
            ScrollSteps(arrowStep, limited);
            break;
        case kStartArrow:
            ScrollSteps(-arrowStep, limited);
            break;
        case kTrackAfter:
            ScrollSteps(page_, true);
            break;
        case kTrackBefore:
            ScrollSteps(-page_, true);
            break;
        default:
            break;
    }
    NotifyIfMoved(before);
}

// Works from the offset at the start of the drag and the whole distance since the anchor, so
// rounding does not add up over many moves. At scale 2, 30 window pixels are 15 virtual ones, and
// a drag begun at offset 40 gives 55.
void CScrollBarForm::DragToPointer() {
    const double scale = Vertical() ? g_ScreenMapping.scaleY : g_ScreenMapping.scaleX;
    const LONG distance = Vertical() ? lastY_ - anchorY_ : lastX_ - anchorX_;
    const LONG pixels = scale > 0.0 ? static_cast<LONG>(distance / scale) : distance;
    const LONG before = thumbOffset_;
    SetThumbOffset(pixels + dragStartOffset_, (style_ & kStyleSnapDrag) != 0);
    // Compares pixels, not steps, so without snapping the parent can hear the same position more
    // than once.
    if (thumbOffset_ != before) NotifyPosition();
}

RECT CScrollBarForm::AbsoluteTrack() const {
    const Rel& t = rel_[kRelTrack];
    const LONG x = t.x + (item_ != nullptr ? item_->GetX() : 0);
    const LONG y = t.y + (item_ != nullptr ? item_->GetY() : 0);
    return RECT{x, y, x + t.w, y + t.h};
}

// The drag zone: the track grown by 32 pixels on every side.
static bool InDragZone(const RECT& track, LONG x, LONG y) {
    RECT zone{track.left - kDragZoneMargin, track.top - kDragZoneMargin,
              track.right + kDragZoneMargin, track.bottom + kDragZoneMargin};
    return PointInRect(x, y, zone);
}

// ---- handlers ----

bool CScrollBarForm::PointerIgnored() {
    // True ends the message in Proc, so CItem::DefaultProc does not see it.
    return true;
}

bool CScrollBarForm::PointerHighlight() {
    Highlight(pointerPart_);
    return true;
}

// hotPart_ stays the pressed part while the button is down. Leaving it changes the state, and
// InputReleaseOff ignores repeats, so stepping pauses until the pointer returns.
bool CScrollBarForm::PointerPressedOn() {
    if (pointerPart_ != hotPart_) {
        NotifyPart(UIN_PART_LEAVE, hotPart_, true);
        SetState(kPressedOff);
    }
    return true;
}

bool CScrollBarForm::PointerPressedOff() {
    // Coming back sends the press note but makes no step; the next repeat does.
    if (pointerPart_ == hotPart_) {
        NotifyPart(UIN_PART_PRESS, hotPart_, true);
        SetState(kPressedOn);
    }
    return true;
}

bool CScrollBarForm::PointerDrag() {
    if (InDragZone(AbsoluteTrack(), lastX_, lastY_)) {
        DragToPointer();
        return true;
    }
    // Outside the zone the thumb returns to where the drag began. The anchor and dragStartOffset_
    // are kept, so PointerDragOut can take up the same drag when the pointer comes back.
    SetThumbOffset(dragStartOffset_, false);
    NotifyPart(UIN_PART_LEAVE, hotPart_, true);
    NotifyPosition();
    SetState(kDraggingOut);
    return true;
}

bool CScrollBarForm::PointerDragOut() {
    if (InDragZone(AbsoluteTrack(), lastX_, lastY_)) {
        NotifyPart(UIN_PART_PRESS, hotPart_, true);
        DragToPointer();
        SetState(kDragging);
    }
    return true;
}

bool CScrollBarForm::WheelNone(const SWheelParam&) {
    return false;
}

// Positive notches scroll back: one notch of 3 lines moves by -3 steps. The message counts as
// handled even when the bar is already at its end.
bool CScrollBarForm::WheelStep(const SWheelParam& wheel) {
    const LONG before = position_;
    ScrollSteps(-(wheel.notches * static_cast<LONG>(wheel.lines)),
                (style_ & kStylePageLimited) != 0);
    NotifyIfMoved(before);
    return true;
}

bool CScrollBarForm::InputIgnored(const SInputParam&) {
    return true;
}

bool CScrollBarForm::InputFocused(const SInputParam& in) {
    return KeyStep(in, in.push, false);
}

// Ends a press or a drag: the parent hears that the hot part lost the pointer, the capture goes
// and the pointer is tested again.
void CScrollBarForm::ReleasePress(bool tellRelease) {
    if (tellRelease) NotifyPart(UIN_PART_RELEASE, hotPart_, true);
    if (item_ != nullptr) {
        item_->ReleaseCapture();
        item_->RequestHitRecheck();
    }
}

bool CScrollBarForm::InputPress(const SInputParam& in) {
    // Direction keys come before the button, so a key step wins when both arrive in one message.
    if (KeyStep(in, in.push, false)) return true;
    switch (hotPart_) {
        case kEndArrow:
        case kStartArrow:
        case kTrackAfter:
        case kTrackBefore:
            if ((in.hold & kUiLeftClick) == 0) return false;
            NotifyPart(UIN_PART_PRESS, hotPart_, true);
            StepByPart(hotPart_, (in.hold & kUiDecide) != 0);
            if (item_ != nullptr) item_->SetCapture();
            SetState(kPressedOn);
            return true;
        case kThumb:
            if ((in.hold & kUiLeftClick) == 0) return false;
            NotifyPart(UIN_PART_PRESS, kThumb, true);
            // Must be stored before DragToPointer, which adds it to the distance, and it is also
            // the offset an abandoned drag returns to.
            dragStartOffset_ = thumbOffset_;
            if ((style_ & kStyleTrackGrabs) != 0) {
                // The anchor is the thumb's centre in window pixels: the pointer positions it is
                // measured against are window pixels, and the distance is turned into
                // virtual-screen pixels only afterwards. The centre taken in virtual-screen
                // pixels would add the screen mapping's offset and scale to the first drag step
                // on any window that is not 1024 x 576 at (0, 0), and the thumb would jump.
                const RECT& thumb = parts_[kThumb];
                anchorX_ = g_ScreenMapping.x + static_cast<LONG>((thumb.left + thumb.right) / 2 *
                                                                 g_ScreenMapping.scaleX);
                anchorY_ = g_ScreenMapping.y + static_cast<LONG>((thumb.top + thumb.bottom) / 2 *
                                                                 g_ScreenMapping.scaleY);
                DragToPointer();
            } else {
                // With the pointer itself as anchor, the thumb does not move on the press. The
                // scroll by 0 derives the position from the pixel offset again, which can change
                // it where steps outnumber pixels: at range 1000 and travel 200, position 3 lies
                // at offset 1 and becomes 5.
                anchorX_ = lastX_;
                anchorY_ = lastY_;
                ScrollPixels(0);
                NotifyPosition();
            }
            if (item_ != nullptr) item_->SetCapture();
            SetState(kDragging);
            return true;
        default:
            SetState(kFocused);
            return false;
    }
}

bool CScrollBarForm::InputRepeat(const SInputParam& in) {
    if ((in.release & kUiLeftClick) != 0) {
        ReleasePress(hotPart_ != pointerPart_);
        // Most often the pointer is still on the pressed part; without the second argument
        // Highlight would return early and the state would stay kPressedOn.
        Highlight(pointerPart_, true);
    } else if ((in.repeat & kUiLeftClick) != 0) {
        StepByPart(hotPart_, (in.hold & kUiDecide) != 0);
    }
    return true;
}

bool CScrollBarForm::InputReleaseOff(const SInputParam& in) {
    if ((in.release & kUiLeftClick) != 0) {
        ReleasePress(true);
        // In kPressedOff the pointer's part differs from the hot one, so Highlight changes the
        // state without being told to repeat.
        Highlight(pointerPart_);
    }
    return true;
}

bool CScrollBarForm::InputEndDrag(const SInputParam& in) {
    if ((in.release & kUiLeftClick) != 0) {
        // A step of 0 keeps the position and derives the offset from it, so a thumb dragged freely
        // settles on its step: at range 10 and travel 200, offset 29 ends at 20.
        ScrollSteps(0, false);
        NotifyPosition();
        ReleasePress(hotPart_ != pointerPart_);
        Highlight(pointerPart_, true);
    }
    return true;
}

// No position note is needed here: PointerDrag already put the thumb back and told the parent when
// the pointer left the zone.
bool CScrollBarForm::InputReleaseDragOut(const SInputParam& in) {
    if ((in.release & kUiLeftClick) != 0) {
        ReleasePress(hotPart_ != pointerPart_);
        Highlight(pointerPart_, true);
    }
    return true;
}

bool CScrollBarForm::InputKeyRepeat(const SInputParam& in) {
    // New presses count as well as repeats, so the user can change direction without letting go
    // first.
    if (KeyStep(in, in.push | in.repeat, true)) return true;
    const DWORD directions = Vertical() ? (kUiUp | kUiDown) : (kUiLeft | kUiRight);
    // Between repeats neither mask has a direction, but a key is still held; the stepping ends
    // only when both directions are up.
    if ((in.hold & directions) == 0) {
        NotifyPart(UIN_PART_RELEASE, hotPart_, false);
        if (item_ != nullptr) item_->ReleaseCapture();
        pointerPart_ = kNoPart;
        SetState(kHot);
    }
    return true;
}

// ---- procedure ----

DWORD CScrollBarForm::Proc(CItem* item, DWORD message, void* param, void* formPtr) {
    auto* form = static_cast<CScrollBarForm*>(formPtr);
    switch (message) {
        case UIM_CREATE: {
            auto* p = static_cast<const SScrollBarParam*>(param);
            if (item == nullptr || p == nullptr || p->arrowLength < 0 || p->thumbLength < 0) {
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                return 0;
            }
            auto* created = new (std::nothrow) CScrollBarForm;
            if (created == nullptr) {
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                return 0;
            }
            item->SetForm(created);
            created->style_ = p->style;
            // Laid out over the item's own rectangle and bound last: the parts lie at the item's
            // origin until the owner sets their rectangles and relays them out.
            if (!created->Layout(0, 0, item->GetWidth(), item->GetHeight(), p->arrowLength, -1)) {
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                return 0;
            }
            // Comes after Layout because SetThumbLength limits the length to the track, which has
            // no size before that.
            if ((p->style & kStyleFixedThumb) != 0) created->SetThumbLength(p->thumbLength);
            created->Bind(item);
            return 1;
        }
        // Handled before the null check below because deleting a null form does nothing; the
        // item's pointer is cleared so that it does not outlive the form.
        case UIM_DESTROY:
            delete form;
            if (item != nullptr) item->SetForm(nullptr);
            return 0;
        default:
            break;
    }
    if (form == nullptr) return CItem::DefaultProc(item, message, param, formPtr);
    switch (message) {
        case UIM_HITTEST:
            if (auto* p = static_cast<const SHitTestParam*>(param))
                return form->HitTest(p->x, p->y) ? 1 : 0;
            return 0;
        case UIM_POINTER:
            if (auto* p = static_cast<const SPointerParam*>(param)) {
                // The pointer handlers take no arguments and read these three members, so they
                // must be stored before OnPointer runs. The input handlers use them later too.
                form->pointerPart_ = form->PartAt(p->x, p->y);
                form->lastX_ = p->x;
                form->lastY_ = p->y;
                if (form->OnPointer()) return 0;
            }
            break;
        case UIM_WHEEL:
            if (param != nullptr && form->OnWheel(*static_cast<const SWheelParam*>(param)))
                return 0;
            break;
        case UIM_INPUT:
            if (param != nullptr && form->OnInput(*static_cast<const SInputParam*>(param)))
                return 0;
            break;
        case UIM_SETFOCUS: {
            auto* p = static_cast<const SFocusParam*>(param);
            form->pointerPart_ = kNoPart;
            form->hotPart_ = kNoPart;
            form->SetState(kFocused);
            SNotify note{p != nullptr && p->byMouse != 0 ? UIN_FOCUS_BY_MOUSE : UIN_FOCUS_BY_KEY,
                         item};
            item->SendToParent(UIM_NOTIFY, &note);
            break;
        }
        case UIM_KILLFOCUS: {
            // Must run before hotPart_ is cleared: it sends the release note for the highlighted
            // part, which would otherwise be lost.
            form->Highlight(kNoPart);
            form->pointerPart_ = kNoPart;
            form->hotPart_ = kNoPart;
            form->SetState(kFocused);
            SNotify note{UIN_FOCUS_LOST, item};
            item->SendToParent(UIM_NOTIFY, &note);
            break;
        }
        default:
            break;
    }
    return CItem::DefaultProc(item, message, param, formPtr);
}

bool SetScrollBarRange(CScrollBarForm* form, const SScrollRange* range) {
    if (form == nullptr || range == nullptr || range->step == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // Counts whole steps and drops a remainder: 0 to 103 by 5 gives 20. The count goes first
    // because SetPage clamps the page, which is in steps, to it.
    form->SetCount((range->maximum - range->minimum) / range->step);
    form->SetPage(range->page);
    return true;
}

bool SetScrollBarValue(CScrollBarForm* form, const SScrollRange* range, LONG value) {
    if (form == nullptr || range == nullptr || range->step == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // The value is brought into the range first, then cut down to a whole step: 47 in 0 to 100 by
    // 5 gives position 9.
    value = ClampLong(value, range->minimum, range->maximum);
    form->SetPosition((value - range->minimum) / range->step);
    return true;
}

LONG GetScrollBarValue(const CScrollBarForm* form, const SScrollRange* range) {
    if (form == nullptr || range == nullptr || range->step == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return 0;
    }
    // SetCount may have cut the count to 30000, so the position is scaled back to the range's real
    // number of steps: for 0 to 60000 by 1, position 15000 gives 30000. When the two numbers agree
    // the scaling changes nothing.
    const LONGLONG steps = (static_cast<LONGLONG>(range->maximum) - range->minimum) / range->step;
    const LONGLONG at = static_cast<LONGLONG>(form->GetPosition()) * steps / form->GetCount();
    return static_cast<LONG>(range->minimum + range->step * at);
}

}  // namespace DuVUR
