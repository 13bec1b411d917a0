// The "ScrollBar" item's form: an integer position over a count of steps, the thumb placed in
// pixels along a track between two arrows, driven by pointer, wheel and keys; changes are told to
// the parent item as notifications. The owner draws the five part rectangles.
#pragma once

#include "platform/kernel/win_types.h"
#include "ui/ui_item.h"

namespace DuVUR {

// Creation parameter of a "ScrollBar" item.
struct SScrollBarParam {
    DWORD style;  // CScrollBarForm::kStyle*
    LONG arrowLength;
    LONG thumbLength;  // the fixed thumb length under kStyleFixedThumb
};

// Range of the value functions: value = minimum + step * position.
struct SScrollRange {
    LONG minimum;
    LONG maximum;
    LONG step;  // non-zero
    LONG page;
};

class CScrollBarForm {
public:
    static constexpr DWORD kStyleFixedThumb = 0x1;
    static constexpr DWORD kStyleVertical = 0x2;
    static constexpr DWORD kStylePageLimited = 0x4;  // the position stops at count - page
    static constexpr DWORD kStyleTrackGrabs = 0x8;   // pressing the track grabs the thumb
    static constexpr DWORD kStyleSnapDrag = 0x10;    // the dragged thumb snaps to whole steps
    static constexpr DWORD kStyleHitPartsOnly = 0x100;

    // Parts: absolute rectangles.
    enum Part : DWORD {
        kEndArrow = 0,
        kStartArrow = 1,
        kThumb = 2,
        kTrackAfter = 3,
        kTrackBefore = 4,
        kNoPart = 5,
    };
    // Relative rectangles (SetPartRect / GetPartRect).
    enum RelativeRect : DWORD { kRelStartArrow = 0, kRelEndArrow = 1, kRelTrack = 2 };

    enum State : DWORD {
        kCreated = 0,
        kFocused = 1,
        kHot = 2,
        kPressedOn = 3,
        kPressedOff = 4,
        kDragging = 5,
        kDraggingOut = 6,
        kKeyStepping = 7,
    };

    CScrollBarForm();
    virtual ~CScrollBarForm() = default;

    LONG GetCount() const { return count_; }
    LONG GetPage() const { return page_; }
    LONG GetPosition() const { return position_; }
    LONG GetThumbLength() const { return thumbLength_; }
    LONG GetThumbOffset() const { return thumbOffset_; }
    LONG GetTravel() const { return travel_; }
    DWORD GetStyle() const { return style_; }
    DWORD GetState() const { return state_; }
    DWORD GetHotPart() const { return hotPart_; }
    DWORD GetPointerPart() const { return pointerPart_; }
    // Absolute rectangle of a part (0-4), or null.
    const RECT* GetPart(DWORD part) const { return part < 5 ? &parts_[part] : nullptr; }

    void SetCount(LONG n);
    void SetPage(LONG n);
    void SetPosition(LONG n);
    void SetThumbOffset(LONG pixels, bool snap);
    void ScrollSteps(LONG delta, bool pageLimited);
    void ScrollPixels(LONG delta);
    void SetThumbLength(LONG n);
    bool SetPartRect(DWORD index, const RECT* rect);
    bool GetPartRect(DWORD index, RECT* out) const;
    bool SetTrackRect(const RECT* rect);
    bool SetStartArrowRect(const RECT* rect);
    bool SetEndArrowRect(const RECT* rect);
    bool Layout(LONG x, LONG y, LONG w, LONG h, LONG arrowLength, LONG trackLength);
    void Relayout();

    static DWORD Proc(CItem* item, DWORD message, void* param, void* form);

private:
    using PointerHandler = bool (CScrollBarForm::*)();
    using WheelHandler = bool (CScrollBarForm::*)(const SWheelParam& wheel);
    using InputHandler = bool (CScrollBarForm::*)(const SInputParam& in);

    bool OnInput(const SInputParam& in) { return (this->*input_)(in); }
    bool OnPointer() { return (this->*pointer_)(); }
    bool OnWheel(const SWheelParam& wheel) { return (this->*wheel_)(wheel); }

    struct Rel {
        LONG x, y, w, h;
    };

    bool Vertical() const { return (style_ & kStyleVertical) != 0; }
    LONG TrackLength() const { return Vertical() ? rel_[kRelTrack].h : rel_[kRelTrack].w; }
    LONG Range() const;
    LONG OffsetFromPosition() const;
    LONG PositionFromOffset() const;
    void RecomputeThumb();
    void LayoutTrack();
    RECT AbsoluteTrack() const;
    void BuildArrowRects();
    void SetState(DWORD state);
    void Bind(CItem* item) { item_ = item; }

    void NotifyPart(DWORD code, DWORD part, bool byPointer);
    void NotifyPosition();
    void NotifyIfMoved(LONG before);
    void Highlight(DWORD part, bool again = false, bool keepState = false, bool silent = false);
    DWORD PartAt(LONG x, LONG y) const;
    bool HitTest(LONG x, LONG y) const;
    bool KeyStep(const SInputParam& in, DWORD mask, bool fromState7);
    void StepByPart(DWORD part, bool decideHeld);
    void DragToPointer();
    void ReleasePress(bool tellRelease);

    bool PointerIgnored();
    bool PointerHighlight();
    bool PointerPressedOn();
    bool PointerPressedOff();
    bool PointerDrag();
    bool PointerDragOut();
    bool WheelNone(const SWheelParam& wheel);
    bool WheelStep(const SWheelParam& wheel);
    bool InputIgnored(const SInputParam& in);
    bool InputFocused(const SInputParam& in);
    bool InputPress(const SInputParam& in);
    bool InputRepeat(const SInputParam& in);
    bool InputReleaseOff(const SInputParam& in);
    bool InputEndDrag(const SInputParam& in);
    bool InputReleaseDragOut(const SInputParam& in);
    bool InputKeyRepeat(const SInputParam& in);

    CItem* item_ = nullptr;
    DWORD style_ = 0;
    DWORD pointerPart_ = kNoPart;
    DWORD hotPart_ = kNoPart;
    LONG count_ = 1;
    LONG page_ = 1;
    LONG position_ = 0;
    LONG travel_ = 0;
    LONG thumbLength_ = 0;
    LONG thumbOffset_ = 0;
    LONG minThumb_ = 1;
    Rel rel_[3] = {{0, 0, 10, 10}, {0, 0, 10, 10}, {0, 0, 10, 10}};
    DWORD state_ = kCreated;
    PointerHandler pointer_ = &CScrollBarForm::PointerIgnored;
    WheelHandler wheel_ = &CScrollBarForm::WheelNone;
    InputHandler input_ = &CScrollBarForm::InputIgnored;
    RECT parts_[5] = {};
    LONG lastX_ = 0;
    LONG lastY_ = 0;
    LONG anchorX_ = 0;
    LONG anchorY_ = 0;
    LONG dragStartOffset_ = 0;
};

// The value functions over a range; null arguments are reported and refused (0).
bool SetScrollBarRange(CScrollBarForm* form, const SScrollRange* range);
bool SetScrollBarValue(CScrollBarForm* form, const SScrollRange* range, LONG value);
LONG GetScrollBarValue(const CScrollBarForm* form, const SScrollRange* range);

}  // namespace DuVUR
