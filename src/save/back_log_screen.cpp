/*
 * Shows the text history as a scrolling list whose entries can be focused, highlighted and clicked
 * to replay a voice. OpenBackLog pushes a root task; its first step creates the background task,
 * loads the picture and creates the screen task, and its later step stops the root once the screen
 * task has ended. On the screen task, Move drives a step machine (show, fade in, interact, fade
 * out, stop) and Draw paints from the same members. The shared pivot is top_, the first visible
 * line: a change to it is followed by RefreshRows, which lays out text, and then ArrangeEntries,
 * which groups lines into items. Input comes in two ways, polled in MainStep and as item messages
 * through LineProc, ScreenProc and OnNotify.
 */
#include "save/back_log_screen.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/frame_timer.h"
#include "core/input.h"
#include "core/report.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "dialogs/dialog_resources.h"
#include "dialogs/interrupt_bg.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "save/back_log.h"
#include "save/back_log_layout.h"
#include "save/text_record.h"
#include "sound/character_voice.h"
#include "sound/sound_command.h"
#include "sound/sound_device.h"
#include "sound/system_se.h"
#include "text/rc_frame_def.h"
#include "ui/ui_control.h"

namespace {

constexpr WORD kRootId = 1100;
constexpr DWORD kLineFlags = 0x5;
constexpr DWORD kBarFlags = 0x1;
constexpr DWORD kBarStyle =
    DuVUR::CScrollBarForm::kStyleVertical | DuVUR::CScrollBarForm::kStylePageLimited;
constexpr DWORD kPageLeftButton = 0x400;
constexpr DWORD kPageRightButton = 0x800;
constexpr DWORD kCloseButtons = 0x8102;  // the history command, cancel, the right button
// One less than the row buffer in RefreshRows, which keeps a byte for the terminator.
constexpr DWORD kLineMaxBytes = 1023;
constexpr DWORD kCloseSe = 4;

CTaskWorkAlloc<CTWork_Record> g_recordAlloc;
CTaskWorkAlloc<CTWork_RecordInter> g_recordInterAlloc;

// Feeds the frame time to the step machine. A failed cast or a failed Move ends up in the same
// place, as a failed task step.
TaskResult* RecordMove(TaskResult* out, CTaskInfo* task) {
    CTWork_Record* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_Record>(task, &w);
    if (SUCCEEDED(hr)) hr = w->Move(g_FrameTimer.GetFrameTime());
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* RecordDraw(TaskResult* out, CTaskInfo* task) {
    CTWork_Record* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_Record>(task, &w);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    // A scene that cannot begin is reported and the task still counts as done, so one frame is
    // lost but the screen goes on.
    if (FAILED(g_Graphics.BeginScene())) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_DONE);
    }
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    hr = w->Draw();
    // The scene is closed before the result of Draw is looked at, so a drawing error does not
    // leave it open.
    g_Graphics.EndScene();
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    return SetTaskResult(out, TASK_DONE);
}

// Builds a frame definition from a resource form and adds the picture and the optional per-status
// source shifts. Windows with a single look pass null and 0 for the last two.
HRESULT SetFrameFromForm(CPolyWindow* window, const SRcInfoItemForm& form, CVTexture* image,
                         const SkinOffset* status, DWORD statusCount) {
    PolyFrameDef def{};
    SetFrameDefFromRcForm(&def, form);
    def.image = image;
    def.statusOffsets = status;
    def.statusCount = statusCount;
    return window->SetFrame(&def);
}

}  // namespace

// ---- the screen ----

CTWork_Record::~CTWork_Record() {
    // The control may have dropped the root item already, so it is deleted only if the control
    // still contains it.
    if (root_ != nullptr && g_UiControl.Contains(root_)) g_UiControl.DeleteItem(root_);
    root_ = nullptr;
    // Fields go first, while the page buffers they were added to still exist.
    for (CTextField& f : fields_) f.Release();
    for (CTextFieldCharTextureBuffer& p : pages_) p.Release();
    if (image_ != nullptr) g_Graphics.ReleaseTexture(image_);
    image_ = nullptr;
}

// Voice ids from 1 up mark an entry with a voice. Other entries have one colour whether
// highlighted or not, so on them the highlight shows through the fill in Draw alone.
DWORD CTWork_Record::GetEntryColour(LONG voiceId, bool highlighted) const {
    const SBackLogLayout& l = GetBackLogLayout();
    if (voiceId >= 1) return l.values[highlighted ? BL_VOICE_HIGHLIGHT_COLOUR : BL_VOICE_COLOUR];
    return l.values[BL_PLAIN_COLOUR];
}

// Index one past the last visible line. It stops at the end of the history, so a short history
// leaves the lower rows empty.
DWORD CTWork_Record::VisibleEnd() const {
    return std::min<DWORD>(top_ + BACK_LOG_ROWS, history_->GetCount());
}

// Largest allowed top_, at which the last line sits on the last row. A history 3 lines longer than
// BACK_LOG_ROWS gives 3. The comparison comes first because the unsigned subtraction would wrap
// for a shorter history.
DWORD CTWork_Record::MaxTop() const {
    const DWORD count = history_->GetCount();
    return count > BACK_LOG_ROWS ? count - BACK_LOG_ROWS : 0;
}

// Serial of the entry that a line belongs to. A negative index or a missing line gives 0xFFFFFFFF,
// so callers can pass an unused entry's first value of -1.
DWORD CTWork_Record::LineSerial(LONG index) const {
    const CTextLine* line = index >= 0 ? history_->GetLine(static_cast<DWORD>(index)) : nullptr;
    return line != nullptr ? line->GetSerial() : 0xFFFFFFFFu;
}

// Resets the state, then builds the picture, the text rows, the items and the frames, in that
// order, because later parts use earlier ones. An error returns at once with the work half built;
// CreateBackLogTask then releases the task.
HRESULT CTWork_Record::Init(CTaskInfo* task, CTextRecord* history, BYTE noAutoFocus) {
    if (history == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    const SBackLogLayout& l = GetBackLogLayout();
    history_ = history;
    noAutoFocus_ = noAutoFocus;
    textX_ = l.V(BL_TEXT_X);
    textY_ = l.V(BL_TEXT_Y);
    focusedLine_ = -1;
    highlightSerial_ = -1;
    highlightVoice_ = 0;
    replayedSerial_ = -1;
    pendingVoice_ = 0;
    for (SIconAnimation& a : icons_) a = SIconAnimation{};
    hoveredPart_ = -1;
    fade_ = 0;
    // -1 means that a slot holds no line, so the first RefreshRows lays out each visible row.
    for (LONG& c : rowCache_) c = -1;

    // The picture has to be loaded by now. RecordInterFirst calls LoadBackLogImage before it
    // creates this screen.
    CSTexture* picture = GetBackLogImage();
    if (picture == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    HRESULT hr = g_Graphics.CreateTexture(&image_, l.values[BL_IMAGE_SIDE], 1, D3DFMT_UNKNOWN,
                                          false, "Log.4ag");
    // Keeps the destructor from releasing a texture that was not created.
    if (FAILED(hr)) image_ = nullptr;
    if (SUCCEEDED(hr)) hr = image_->AttachSTexture(picture);
    if (SUCCEEDED(hr)) hr = image_->UpdateFromSTexture(true);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);

    const DWORD pageSize = l.values[BL_GLYPH_PAGE];
    // Each row has its own page buffer and field, so one row can be laid out again without
    // touching the others.
    for (DWORD k = 0; k < BACK_LOG_ROWS; ++k) {
        hr = pages_[k].Create(&g_Graphics, 1, &pageSize);
        if (SUCCEEDED(hr)) hr = fields_[k].Create(&g_Graphics, nullptr, nullptr, 0);
        if (SUCCEEDED(hr)) hr = pages_[k].AddField(&fields_[k]);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    fieldsCreated_ = true;

    hr = CreateItems();
    if (FAILED(hr)) return hr;

    // The screen opens at the newest lines. openTop_ remembers this position, because MainStep
    // lets the wheel close the screen from here downwards.
    top_ = MaxTop();
    openTop_ = top_;
    // The text is laid out before the items are placed, since a focus change can lead to
    // SetHighlight, which recolours the visible fields.
    hr = RefreshRows();
    if (FAILED(hr)) return hr;
    ArrangeEntries();
    UpdateScrollBar();

    hr = SetFrameFromForm(&outer_, l.outer, image_, nullptr, 0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    outer_.SetPosition(l.V(BL_OUTER_X), l.V(BL_OUTER_Y));
    outer_.SetSize(l.V(BL_OUTER_W), l.V(BL_OUTER_H));
    hr = SetFrameFromForm(&inner_, l.inner, image_, nullptr, 0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    inner_.SetPosition(l.V(BL_INNER_X), l.V(BL_INNER_Y));
    inner_.SetSize(l.V(BL_INNER_W), l.V(BL_INNER_H));
    inner_.SetAlpha(255);
    // The thumb window's source shift by status (the window keeps its own copy); statuses 4 to 7
    // repeat 0 to 3.
    SkinOffset thumbStatus[8];
    for (DWORD s = 0; s < 8; ++s)
        thumbStatus[s] = SkinOffset{l.thumbOffsets[s % 4].x, l.thumbOffsets[s % 4].y};
    hr = SetFrameFromForm(&thumb_, l.thumb, image_, thumbStatus, 8);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);

    task_ = task;
    // The task stays hidden until step 1 of Move shows it with the fade at 0.
    if (task_ != nullptr) task_->Hide();
    step_ = 1;
    return S_OK;
}

// Builds the item tree: a root, and under it one button per row, the scroll bar and the close
// button. The root's form is this object, which is how ScreenProc finds its way back to it.
HRESULT CTWork_Record::CreateItems() {
    const SBackLogLayout& l = GetBackLogLayout();
    DuVUR::SItemDesc rd;
    rd.id = kRootId;
    rd.w = 1024;
    rd.h = 576;
    rd.linkUp = DuVUR::kLinkPrev;
    rd.linkDown = DuVUR::kLinkNext;
    rd.linkLeft = DuVUR::kLinkPrev;
    rd.linkRight = DuVUR::kLinkNext;
    rd.user = reinterpret_cast<std::uintptr_t>(this);
    rd.owner = this;
    root_ = g_UiControl.CreateItem(nullptr, DuVUR::kItemKindItem, &rd, nullptr);
    if (root_ == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    root_->SetProc(&CTWork_Record::ScreenProc);
    root_->SetForm(this);
    root_->SetLayer(g_UiControl.GetLayer());

    for (DWORD k = 0; k < BACK_LOG_ROWS; ++k) {
        SEntry& e = entries_[k];
        DuVUR::SItemDesc d;
        // The id doubles as the index into entries_; OnNotify relies on that when it looks up the
        // entry of a notification.
        d.id = k;
        d.flags = kLineFlags;
        d.x = l.V(BL_ROWS_X);
        d.y = l.V(BL_ROWS_Y) + static_cast<LONG>(k) * l.V(BL_ROW_PITCH);
        d.w = l.V(BL_ROW_W);
        d.h = l.V(BL_ROW_H);
        // The links lead nowhere because up and down are handled by LineProc, which moves by entry
        // and can scroll.
        d.linkUp = d.linkDown = d.linkLeft = d.linkRight = DuVUR::kLinkStay;
        d.user = reinterpret_cast<std::uintptr_t>(&e);
        d.owner = this;
        e = SEntry{};
        e.owner = this;
        e.item = g_UiControl.CreateItem(root_, DuVUR::kItemKindButton, &d, nullptr);
        if (e.item == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        // The button's own procedure and form are saved before both are replaced. LineProc passes
        // the messages it does not handle to ownProc, together with ownForm.
        e.ownProc = e.item->GetProc();
        e.ownForm = e.item->GetForm();
        e.item->SetForm(&e);
        e.item->SetProc(&CTWork_Record::LineProc);
    }

    DuVUR::SItemDesc bd;
    bd.id = kScrollBarId;
    bd.flags = kBarFlags;
    bd.x = l.V(BL_BAR_X);
    bd.y = l.V(BL_BAR_Y);
    bd.w = l.V(BL_BAR_W);
    bd.h = l.V(BL_BAR_H);
    bd.linkUp = bd.linkDown = bd.linkLeft = bd.linkRight = DuVUR::kLinkStay;
    bd.user = reinterpret_cast<std::uintptr_t>(this);
    bd.owner = this;
    DuVUR::SScrollBarParam param{kBarStyle, l.V(BL_ARROW_H), 0};
    scrollBar_ = g_UiControl.CreateItem(root_, DuVUR::kItemKindScrollBar, &bd, &param);
    if (scrollBar_ == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    auto* bar = static_cast<DuVUR::CScrollBarForm*>(scrollBar_->GetForm());
    const LONG partW = l.V(BL_BAR_PART_W), arrowH = l.V(BL_ARROW_H), gap = l.V(BL_ARROW_GAP);
    const LONG trackH = l.V(BL_TRACK_H);
    // Parts are stacked from the top: arrow, gap, track, gap, arrow. With an arrow height of 20, a
    // gap of 2 and a track of 100, the track spans 22 to 122 and the lower arrow 124 to 144.
    const RECT up{0, 0, partW, arrowH};
    const RECT track{0, arrowH + gap, partW, arrowH + gap + trackH};
    const RECT down{0, arrowH + gap + trackH + gap, partW, arrowH + gap + trackH + gap + arrowH};
    bar->SetPartRect(DuVUR::CScrollBarForm::kRelStartArrow, &up);
    bar->SetPartRect(DuVUR::CScrollBarForm::kRelEndArrow, &down);
    bar->SetPartRect(DuVUR::CScrollBarForm::kRelTrack, &track);
    bar->Relayout();
    // The range is kept as a member because UpdateScrollBar passes it again with each new
    // position. The line count in it is taken here, when the screen is built.
    range_ = DuVUR::SScrollRange{0, static_cast<LONG>(history_->GetCount()), 1, BACK_LOG_ROWS};
    DuVUR::SetScrollBarRange(bar, &range_);
    // A history that fits on the rows has nowhere to scroll; Draw then shows the bar's parts in
    // their disabled look.
    scrollBar_->Enable(history_->GetCount() > BACK_LOG_ROWS);

    DuVUR::SItemDesc cd;
    cd.id = kCloseId;
    cd.flags = kLineFlags;
    cd.x = l.V(BL_CLOSE_X);
    cd.y = l.V(BL_CLOSE_Y);
    cd.w = l.V(BL_CLOSE_W);
    cd.h = l.V(BL_CLOSE_H);
    cd.linkUp = cd.linkDown = cd.linkLeft = cd.linkRight = DuVUR::kLinkStay;
    cd.user = reinterpret_cast<std::uintptr_t>(this);
    cd.owner = this;
    close_ = g_UiControl.CreateItem(root_, DuVUR::kItemKindButton, &cd, nullptr);
    if (close_ == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT CTWork_Record::RefreshRows() {
    const SBackLogLayout& l = GetBackLogLayout();
    const DWORD end = VisibleEnd();
    for (DWORD i = top_; i < end; ++i) {
        const DWORD k = i % BACK_LOG_ROWS;
        // The cache compares line indexes, not text: a row that is already laid out does not pick
        // up a later change to its line.
        if (rowCache_[k] == static_cast<LONG>(i)) continue;
        const CTextLine* line = history_->GetLine(i);
        if (line == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        char text[kLineMaxBytes + 1];
        // A negative length counts as 0, and bytes beyond 1023 are cut off so that the terminator
        // fits.
        const DWORD n =
            std::min<DWORD>(static_cast<DWORD>(std::max(line->GetTextLength(), 0)), kLineMaxBytes);
        std::memcpy(text, line->GetText(), n);
        text[n] = 0;
        CTextField& f = fields_[k];
        f.Clear();
        f.SetSize(l.V(BL_ROW_W), l.V(BL_ROW_H));
        f.SetPosition(0, 0);
        f.SetStyle(0);
        STextDesc d{};
        d.text = text;
        d.faceId = line->GetFace();
        d.height = l.Low(BL_FONT_HEIGHT);
        d.weight = l.Low(BL_FONT_WEIGHT);
        // The row starts in its normal colour; the highlight, if it applies, is laid over it
        // further down.
        d.attrs.bodyColour = GetEntryColour(line->GetVoiceId(), false);
        d.attrs.flags = 0x10000;
        d.attrs.quality = quality_;
        d.attrs.shadowX = static_cast<SHORT>(l.Low(BL_SHADOW_X));
        d.attrs.shadowY = static_cast<SHORT>(l.Low(BL_SHADOW_Y));
        d.attrs.shadowColour = l.values[BL_SHADOW_COLOUR];
        d.attrs.shadowAlpha = 256;
        // A separator's empty line has nothing to lay out (nor a face of its own).
        HRESULT hr = n != 0 ? f.SetText(&d) : S_OK;
        // Ruby goes on after the base text and gets the same attributes, so its colour and shadow
        // match the line.
        if (SUCCEEDED(hr) && n != 0)
            hr = line->GetRuby()->Apply(&f, 0, 0, l.values[BL_RUBY_FACE], l.Low(BL_RUBY_HEIGHT),
                                        l.Low(BL_RUBY_WEIGHT), &d.attrs);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        // The slot is marked as holding line i only after its text and ruby have gone in without
        // error.
        rowCache_[k] = static_cast<LONG>(i);
        // A row laid out while its entry is highlighted takes the highlight colour at once.
        if (highlightSerial_ >= 0 && !line->IsSeparator() &&
            line->GetSerial() == static_cast<DWORD>(highlightSerial_)) {
            SCharAttrChange c{};
            c.count = 0xFFFFFFFFu;
            c.attrs.bodyColour = GetEntryColour(line->GetVoiceId(), true);
            // The mask limits the change to the body colour, so the zeroed shadow values in c are
            // not applied.
            c.mask = kChangeBodyColour;
            hr = f.ChangeCharAttributes(&c);
            if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        // Glyphs are updated once, after the possible colour change, so one update covers both the
        // layout and the highlight.
        hr = f.UpdateGlyphs(true);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

// Returns the topmost usable entry, or null when there is none. It depends on ArrangeEntries
// filling entries_ from the top of the window downwards and marking unused ones with -1.
DuVUR::CItem* CTWork_Record::FirstSelectableLine() const {
    for (const SEntry& e : entries_)
        if (e.first >= 0 && e.item->IsSelectable()) return e.item;
    return nullptr;
}

DuVUR::CItem* CTWork_Record::LastSelectableLine() const {
    // Counts down with the test before the decrement, so the unsigned index reaches 0 without
    // wrapping.
    for (DWORD k = BACK_LOG_ROWS; k-- > 0;)
        if (entries_[k].first >= 0 && entries_[k].item->IsSelectable()) return entries_[k].item;
    return nullptr;
}

// Groups the visible lines into entries: consecutive lines with the same serial share one item,
// and separators belong to none. Lines with serials 7, 7, separator, 8 give entry 0 at top_ with
// two lines and entry 1 at top_ + 3 with one. An entry cut off by the top of the window starts at
// its first visible line.
void CTWork_Record::ArrangeEntries() {
    const SBackLogLayout& l = GetBackLogLayout();
    // The focus is remembered by line index, because after a scroll the same entry may be served
    // by a different item.
    LONG focusedFirst = -1;
    for (const SEntry& e : entries_)
        if (e.item == g_UiControl.GetFocus()) focusedFirst = e.first;

    const DWORD end = VisibleEnd();
    const LONG margin = l.V(BL_ITEM_MARGIN);
    DWORD g = 0;
    for (DWORD i = top_; i < end && g < BACK_LOG_ROWS;) {
        const CTextLine* line = history_->GetLine(i);
        if (line == nullptr || line->IsSeparator()) {
            ++i;
            continue;
        }
        const DWORD first = i;
        const WORD serial = line->GetSerial();
        for (++i; i < end; ++i) {
            const CTextLine* next = history_->GetLine(i);
            if (next == nullptr || next->IsSeparator() || next->GetSerial() != serial) break;
        }
        const LONG lines = static_cast<LONG>(i - first);
        // Since g grows by one per group, entries_ ends up in screen order, with the unused items
        // at its end.
        SEntry& e = entries_[g++];
        e.item->SetPosition(
            l.V(BL_ROWS_X) - margin,
            l.V(BL_ROWS_Y) + static_cast<LONG>(first - top_) * l.V(BL_ROW_PITCH) - margin);
        // The item covers its rows plus a margin on each side. Two lines make one row height, one
        // pitch and twice the margin.
        e.item->SetSize(l.V(BL_ITEM_W) + 2 * margin,
                        l.V(BL_ROW_H) + (lines - 1) * l.V(BL_ROW_PITCH) + 2 * margin);
        e.item->Enable(true);
        e.first = static_cast<LONG>(first);
    }
    // Items left over are parked: small, disabled and with first at -1, which the other methods
    // read as unused. The focus is taken away first so that it does not stay on a disabled item.
    for (DWORD k = g; k < BACK_LOG_ROWS; ++k) {
        SEntry& e = entries_[k];
        if (e.item == g_UiControl.GetFocus()) g_UiControl.SetFocus(nullptr, false);
        e.item->SetPosition(0, 0);
        e.item->SetSize(10, 10);
        e.item->Enable(false);
        e.first = -1;
        e.state = 0;
    }
    DuVUR::CItem* last = LastSelectableLine();
    // The last entry changes with each arrangement, so the way up from the close button is set
    // anew. This has to follow the loops above, because the search reads the enabled state and
    // first of each item.
    close_->SetLinkUp(last != nullptr ? last->GetId() : DuVUR::kLinkStay);
    // Gives the focus back to the entry that starts at the remembered line. If no entry starts
    // there now, this loop leaves the focus as it is.
    if (focusedFirst >= 0) {
        for (const SEntry& e : entries_)
            if (e.first == focusedFirst) g_UiControl.SetFocus(e.item, false);
    }
}

// Brings the bar to top_ after a scroll that did not come from the bar itself.
void CTWork_Record::UpdateScrollBar() {
    auto* bar = static_cast<DuVUR::CScrollBarForm*>(scrollBar_->GetForm());
    DuVUR::SetScrollBarValue(bar, &range_, static_cast<LONG>(top_));
}

// Moves the window by delta lines, negative towards older ones, and stops at both ends. With top_
// at 3 and MaxTop() at 8, a delta of -10 leads to 0 and a delta of 10 to 8. The wheel drops the
// focus, while paging puts it on an entry.
HRESULT CTWork_Record::Scroll(LONG delta, bool byWheel) {
    if (delta < 0) delta = std::max(delta, -static_cast<LONG>(top_));
    const LONG wanted = static_cast<LONG>(top_) + delta;
    const DWORD next = std::min<DWORD>(static_cast<DWORD>(std::max<LONG>(wanted, 0)), MaxTop());
    // At either end nothing moves, so there is no new layout and no sound.
    if (next == top_) return S_OK;
    const bool closeFocused = g_UiControl.GetFocus() == close_;
    // The focus goes before the rows change, so ArrangeEntries has no focused entry to carry
    // along. A focused close button keeps it.
    if (byWheel && !closeFocused) g_UiControl.SetFocus(nullptr, false);
    top_ = next;
    HRESULT hr = RefreshRows();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    ArrangeEntries();
    UpdateScrollBar();
    // After paging, the focus lands on the side scrolled towards: the first entry when going up,
    // the last when going down.
    if (!byWheel && !closeFocused) {
        g_UiControl.SetFocus(nullptr, false);
        DuVUR::CItem* target = delta < 1 ? FirstSelectableLine() : LastSelectableLine();
        if (target != nullptr) g_UiControl.SetFocus(target, false);
    }
    RequestSystemSe(0);
    return S_OK;
}

// Moves the focus from entry k to the one below it. If none is visible, it goes to the close
// button at the end of the history, and otherwise the window scrolls down one line.
HRESULT CTWork_Record::FocusNextEntry(DWORD k) {
    if (k >= BACK_LOG_ROWS)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    const SEntry& e = entries_[k];
    if (e.first < 0) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    const DWORD serial = LineSerial(e.first);
    const DWORD end = VisibleEnd();
    for (DWORD step = 1; step < BACK_LOG_ROWS; ++step) {
        const SEntry& c = entries_[(k + step) % BACK_LOG_ROWS];
        // The search wraps around entries_, so entries at or above the current one are skipped;
        // unused ones, with first at -1, fail the same test.
        if (c.first <= e.first || static_cast<DWORD>(c.first) >= end) continue;
        if (c.item->IsSelectable() && LineSerial(c.first) != serial) {
            g_UiControl.SetFocus(c.item, false);
            return S_OK;
        }
    }
    if (end >= history_->GetCount()) {
        g_UiControl.SetFocus(close_, false);
        return S_OK;
    }
    // One line is scrolled per key press, however long the next entry is. If the line that appears
    // is a separator, the last selectable entry is still the same one, and the next press goes on
    // from there.
    top_ = std::min(top_ + 1, MaxTop());
    HRESULT hr = RefreshRows();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    ArrangeEntries();
    if (DuVUR::CItem* last = LastSelectableLine()) g_UiControl.SetFocus(last, false);
    UpdateScrollBar();
    RequestSystemSe(0);
    return S_OK;
}

// The upward counterpart of FocusNextEntry. With no other entry visible above, it scrolls up one
// line; at the top of the history it does nothing and the focus stays.
HRESULT CTWork_Record::FocusPreviousEntry(DWORD k) {
    if (k >= BACK_LOG_ROWS)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    const SEntry& e = entries_[k];
    if (e.first < 0) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    const DWORD serial = LineSerial(e.first);
    // Number of visible lines above the entry, which also limits how many entries can lie there.
    // An entry starting at top_ gives 0, so the search is skipped and the window scrolls at once.
    const DWORD rows = static_cast<DWORD>(e.first) - top_;
    for (DWORD step = 1; step <= rows && step < BACK_LOG_ROWS; ++step) {
        // BACK_LOG_ROWS is added before the subtraction so that the unsigned index does not wrap
        // when step is larger than k.
        const SEntry& c = entries_[(k + BACK_LOG_ROWS - step) % BACK_LOG_ROWS];
        if (c.first < 0 || c.first >= e.first || static_cast<DWORD>(c.first) < top_) continue;
        if (c.item->IsSelectable() && LineSerial(c.first) != serial) {
            g_UiControl.SetFocus(c.item, false);
            return S_OK;
        }
    }
    if (top_ == 0) return S_OK;
    --top_;
    HRESULT hr = RefreshRows();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    ArrangeEntries();
    if (DuVUR::CItem* first = FirstSelectableLine()) g_UiControl.SetFocus(first, false);
    UpdateScrollBar();
    RequestSystemSe(0);
    return S_OK;
}

// Recolours the visible lines of one entry; a negative serial means no entry and succeeds. Lines
// outside the window can be left out, because their slots are taken by others and they are laid
// out afresh on their return, when RefreshRows applies the current highlight.
HRESULT CTWork_Record::Recolour(LONG serial, DWORD colour) {
    if (serial < 0) return S_OK;
    const DWORD end = VisibleEnd();
    for (DWORD i = top_; i < end; ++i) {
        const CTextLine* line = history_->GetLine(i);
        if (line == nullptr || line->IsSeparator() ||
            line->GetSerial() != static_cast<DWORD>(serial))
            continue;
        SCharAttrChange c{};
        c.count = 0xFFFFFFFFu;
        c.attrs.bodyColour = colour;
        c.mask = kChangeBodyColour;
        // The slot is computed as in RefreshRows, so the rows must already be laid out for the
        // current top_.
        HRESULT hr = fields_[i % BACK_LOG_ROWS].ChangeCharAttributes(&c);
        if (SUCCEEDED(hr)) hr = fields_[i % BACK_LOG_ROWS].UpdateGlyphs(true);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

// Puts the old entry back to its normal colour and then colours the new one. A serial of -1 just
// removes the highlight. highlightVoice_ is kept so that the old entry's normal colour can be
// chosen without looking up its line.
HRESULT CTWork_Record::SetHighlight(LONG serial, LONG voiceId) {
    if (serial == highlightSerial_) return S_OK;
    HRESULT hr = Recolour(highlightSerial_, GetEntryColour(highlightVoice_, false));
    if (SUCCEEDED(hr)) hr = Recolour(serial, GetEntryColour(voiceId, true));
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // The members change only after both recolourings succeed.
    highlightSerial_ = serial;
    highlightVoice_ = voiceId;
    return S_OK;
}

void CTWork_Record::StopVoices() {
    if (IsVoicePlaying()) StopVoicesExcept(0, GetBackLogLayout().values[BL_VOICE_FADE_MS]);
}

// Starts the way out: the root item is disabled, playing voices are stopped and Move goes on with
// step 5. A voice still waiting in pendingVoice_ is not started, because MainStep no longer runs.
void CTWork_Record::Close() {
    closing_ = 1;
    root_->Enable(false);
    StopVoices();
    step_ = 5;
}

HRESULT CTWork_Record::SetStep(DWORD index) {
    if (index >= kSteps) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    step_ = index;
    return S_OK;
}

// Advances a fade and goes to step next when the time is up or animations are skipped. Until then
// fade_ runs between 0 and 256 in proportion to the elapsed time.
HRESULT CTWork_Record::Fade(DWORD ms, bool out, DWORD next) {
    const DWORD total = GetBackLogLayout().values[BL_FADE_MS];
    stepElapsed_ += ms;
    // A fade time of 0 means no fade.
    if (stepElapsed_ < total && !IsDialogAnimationSkipped()) {
        // With a total of 500, 125 ms gives 125 * 256 / 500 = 64, or 192 when fading out. The
        // product is 64 bits wide to avoid overflow, and a total of 0 does not get as far as this
        // division.
        const DWORD in = static_cast<DWORD>(static_cast<ULONGLONG>(stepElapsed_) * 256 / total);
        fade_ = out ? 256 - in : in;
        return S_OK;
    }
    // Ends on the exact limit, whatever the length of the last frame.
    stepElapsed_ = total;
    fade_ = out ? 0 : 256;
    return SetStep(next);
}

// Runs one step per call. Steps 1 to 4 open the screen, kMainStep handles input until Close sets
// step 5, and steps 5 to 8 close it. Step 0 falls to the default case and does nothing.
HRESULT CTWork_Record::Move(DWORD ms) {
    switch (step_) {
        case 1:
            if (task_ != nullptr) task_->Show();
            fade_ = 0;
            stepElapsed_ = 0;
            return SetStep(2);
        case 2:
            return Fade(ms, false, 3);
        case 3:
            return SetStep(4);
        case 4:
            // Items accept input only from here on, after the fade-in has finished.
            root_->Enable(true);
            if (GetGameSystemInf()->IsAutoSelectDefault() && noAutoFocus_ == 0) {
                DuVUR::CItem* target = LastSelectableLine();
                // With no selectable entry, as in an empty history, the close button takes the
                // focus.
                g_UiControl.SetFocus(target != nullptr ? target : close_, false);
            } else {
                g_UiControl.RequestHitRecheck();
            }
            return SetStep(kMainStep);
        case 5:
            // Restarts the fade clock from full opacity, as the time left from the fade-in would
            // otherwise end the fade-out at once.
            fade_ = 256;
            stepElapsed_ = 0;
            RequestSystemSe(kCloseSe);
            return SetStep(6);
        case 6:
            return Fade(ms, true, 7);
        case 7:
            return SetStep(8);
        case 8:
            // Stopping this task is what RecordInterWait watches for before it stops the root
            // task.
            if (task_ != nullptr) task_->Stop();
            return SetStep(0);
        case kMainStep:
            return MainStep(ms);
        default:
            return S_OK;
    }
}

// One frame of interaction: icon animation, then a waiting voice, the wheel, the page buttons and
// the close buttons. The first input that applies ends the frame, so a page button wins over a
// close button pressed with it.
HRESULT CTWork_Record::MainStep(DWORD ms) {
    const SBackLogLayout& l = GetBackLogLayout();
    for (DWORD i = 0; i < 3; ++i) {
        SIconAnimation& a = icons_[i];
        a.elapsed += ms;
        if (a.elapsed >= l.icons[i].frameMs) {
            // Time left over is dropped and one call advances a single frame at most. With frameMs
            // at 100 and calls of 40 ms, the frame changes on the third call, at 120. An icon
            // without frames stays at 0, which avoids a division by zero.
            a.elapsed = 0;
            a.frame = l.icons[i].frames != 0 ? (a.frame + 1) % l.icons[i].frames : 0;
        }
    }
    if (pendingVoice_ != 0) {
        // The new voice waits until the old one has stopped. The wheel and the buttons below are
        // not polled during that time.
        if (IsVoicePlaying()) return S_OK;
        PlayCharacterVoice(pendingVoice_);
        pendingVoice_ = 0;
    }
    const DuVUR::SWheelParam wheel = g_UiControlHook.GetWheel();
    if (wheel.notches != 0 && g_UiControl.GetFocus() != scrollBar_ && !g_UiControl.HasCapture()) {
        // Positive notches scroll towards older lines: one notch of 3 lines gives -3, two notches
        // the other way give 6. The cast comes before the minus sign so that the sign is kept.
        const LONG lines = -static_cast<LONG>(wheel.lines) * wheel.notches;
        // Turning the wheel further down at the opening position closes the screen, if the setting
        // allows it. Anywhere above that position it scrolls as usual.
        if (top_ >= openTop_ && lines >= 1 && GetGameSystemInf()->IsWheelClosesHistory()) {
            Close();
            return S_OK;
        }
        return Scroll(lines, true);
    }
    if (g_Input.IsRepeat(kPageLeftButton)) return Scroll(-static_cast<LONG>(BACK_LOG_ROWS), false);
    if (g_Input.IsRepeat(kPageRightButton)) return Scroll(BACK_LOG_ROWS, false);
    if (g_Input.IsPush(kCloseButtons)) Close();
    return S_OK;
}

// Draws one cell of the picture. x0 and y0 shift the target, x1 and y1 are the source corner, and
// x2 and y2 are a size, not a second corner. A cell of 2, 3, 100, 50, 16, 8 drawn at 10, 20 takes
// the source from 100, 50 to 116, 58 and lands at 12, 23.
void CTWork_Record::DrawPart(const SRcCell& cell, LONG x, LONG y, WORD alpha) {
    const RECT src{cell.x1, cell.y1, cell.x1 + cell.x2, cell.y1 + cell.y2};
    DrawSprite(&g_Graphics, nullptr, x + cell.x0, y + cell.y0, image_, &src, 0.0f, 0.0f, 1.0f, 1.0f,
               0.0f, 0xFFFFFF, alpha, 0);
}

// Paints from back to front: frames, pictures, close button, scroll bar, highlights and icons,
// then the text on top. The two frames and list a are opaque from the start; the rest follows the
// fade.
HRESULT CTWork_Record::Draw() {
    const SBackLogLayout& l = GetBackLogLayout();
    const SBackLogLists& lists = GetBackLogLists();
    // Maps the fade range of 0 to 256 onto an alpha of 0 to 255: 256 gives 255 and 128 gives 127.
    const WORD a = static_cast<WORD>((fade_ * 255) >> 8);

    outer_.SetAlpha(255);
    outer_.Draw(&g_Graphics, nullptr);
    for (const SRcCell& s : lists.a)
        DrawPart(SRcCell{0, 0, s.x1, s.y1, s.x2, s.y2, 0}, s.x0, s.y0, 255);
    inner_.Draw(&g_Graphics, nullptr);
    // Positions in this list are relative to the inner window, unlike those in list a, which are
    // used as they are.
    for (const SRcCell& s : lists.b)
        DrawPart(SRcCell{0, 0, s.x1, s.y1, s.x2, s.y2, 0}, l.V(BL_INNER_X) + s.x0,
                 l.V(BL_INNER_Y) + s.y0, a);
    DrawPart(l.close[std::min<DWORD>(closeState_, 3)], close_->GetX(), close_->GetY(), a);

    // The scroll bar: its state on the hovered part, the others plain; all disabled while it is.
    auto* bar = static_cast<DuVUR::CScrollBarForm*>(scrollBar_->GetForm());
    const bool disabled = scrollBar_->IsDisabled();
    // Part numbers are those that UIN_PART_HIGHLIGHT stores in hoveredPart_. The calls below use 1
    // for the start arrow, 2 for the thumb and 0 for the end arrow.
    auto partState = [&](LONG part) -> DWORD {
        if (disabled) return 3;
        return hoveredPart_ == part ? std::min<DWORD>(barState_, 2) : 0;
    };
    RECT upRel{}, downRel{}, trackRel{};
    bar->GetPartRect(DuVUR::CScrollBarForm::kRelStartArrow, &upRel);
    bar->GetPartRect(DuVUR::CScrollBarForm::kRelEndArrow, &downRel);
    bar->GetPartRect(DuVUR::CScrollBarForm::kRelTrack, &trackRel);
    const LONG bx = scrollBar_->GetX(), by = scrollBar_->GetY();
    DrawPart(l.upArrow[partState(1)], bx + upRel.left, by + upRel.top, a);
    const LONG thumbPos = bar->GetThumbOffset(), thumbLen = bar->GetThumbLength();
    // The thumb's frame reaches beyond the thumb proper by a margin on each side. With top and
    // bottom margins of 4 and a length of 40, it is drawn 48 high and starts 4 higher.
    thumb_.SetPosition(bx + trackRel.left - l.V(BL_THUMB_LEFT),
                       by + trackRel.top + thumbPos - l.V(BL_THUMB_TOP));
    thumb_.SetSize(trackRel.right - trackRel.left + l.V(BL_THUMB_LEFT) + l.V(BL_THUMB_RIGHT),
                   l.V(BL_THUMB_TOP) + l.V(BL_THUMB_BOTTOM) + thumbLen);
    thumb_.SetAlpha(static_cast<BYTE>(a));
    thumb_.SetStatus(partState(2));
    thumb_.Draw(&g_Graphics, nullptr);
    DrawPart(l.downArrow[partState(0)], bx + downRel.left, by + downRel.top, a);

    // Entries: the highlight fill and the voice icon.
    const DWORD count = history_->GetCount();
    // An entry takes up at least one line, so there are no used entries past this count. The
    // comparison keeps the subtraction from wrapping.
    const DWORD shown = count > top_ ? std::min<DWORD>(BACK_LOG_ROWS, count - top_) : 0;
    const bool voicesOn = IsSoundEnabled() && GetGameSystemInf()->IsVoiceOn();
    for (DWORD k = 0; k < shown; ++k) {
        const SEntry& e = entries_[k];
        const CTextLine* line =
            e.first >= 0 ? history_->GetLine(static_cast<DWORD>(e.first)) : nullptr;
        if (line == nullptr) continue;
        const bool highlighted = !line->IsSeparator() && !e.item->IsDisabled() &&
                                 static_cast<LONG>(line->GetSerial()) == highlightSerial_;
        if (highlighted) {
            const RECT r{e.item->GetX(), e.item->GetY(), e.item->GetX() + e.item->GetWidth(),
                         e.item->GetY() + e.item->GetHeight()};
            DrawFillRect(&g_Graphics, &r, 0, 0, 1.0f, 1.0f, 0.0f,
                         l.highlight[std::min<DWORD>(e.state, 3)], a, l.values[BL_HIGHLIGHT_BLEND]);
        }
        // The icon belongs to the real first line of an entry. When that line has scrolled off the
        // top, the visible rest is drawn without one.
        if (!line->IsEntryStart() || line->GetVoiceId() < 1) continue;
        // State 0 is the normal icon, 1 is for voices turned off and 2 is for the entry being
        // replayed. In states 0 and 1 the icon moves only on the highlighted entry; in state 2 it
        // moves regardless.
        DWORD state = voicesOn ? 0 : 1;
        DWORD frame = highlighted ? icons_[state].frame : 0;
        if (voicesOn && static_cast<LONG>(line->GetSerial()) == replayedSerial_ &&
            IsVoicePlaying()) {
            state = 2;
            frame = icons_[2].frame;
        }
        const SBackLogIcon& icon = l.icons[state];
        // Animation frames lie at a fixed distance in the picture: a srcX of 0 and a stepX of 24
        // put frame 2 at 48.
        const LONG sx = icon.srcX + icon.stepX * static_cast<LONG>(frame);
        const LONG sy = icon.srcY + icon.stepY * static_cast<LONG>(frame);
        DrawPart(SRcCell{icon.x, icon.y, sx, sy, icon.width, icon.height, 0}, e.item->GetX(),
                 e.item->GetY(), a);
    }

    const DWORD end = VisibleEnd();
    for (DWORD i = top_; i < end; ++i) {
        CTextField& f = fields_[i % BACK_LOG_ROWS];
        // A field's place is set on each draw, because its slot depends on the line index and not
        // on the screen row. Line top_ goes on the first row whichever slot it occupies.
        f.SetPosition(l.V(BL_ROWS_X) + textX_,
                      l.V(BL_ROWS_Y) + textY_ + static_cast<LONG>(i - top_) * l.V(BL_ROW_PITCH));
        f.Draw(a);
    }
    return S_OK;
}

// ---- item procedures ----

DWORD CTWork_Record::LineProc(DuVUR::CItem* item, DWORD message, void* param, void* form) {
    // Takes up and down keys away from the row buttons and passes other messages to the button's
    // own procedure. The form is the SEntry that CreateItems set.
    auto* e = static_cast<SEntry*>(form);
    if (e == nullptr || e->ownProc == nullptr)
        return DuVUR::CItem::DefaultProc(item, message, param, form);
    if (message == DuVUR::UIM_INPUT && param != nullptr) {
        const auto* in = static_cast<const DuVUR::SInputParam*>(param);
        const DWORD keys = in->repeat;
        // The entry's position in entries_ is its slot number, found by pointer difference.
        const DWORD k = static_cast<DWORD>(e - e->owner->entries_);
        // Up is tested first and wins if both keys are set. Returning 1 without calling ownProc
        // keeps the button from acting on the key as well.
        if (keys & DuVUR::kUiUp) {
            e->owner->FocusPreviousEntry(k);
            return 1;
        }
        if (keys & DuVUR::kUiDown) {
            e->owner->FocusNextEntry(k);
            return 1;
        }
    }
    return e->ownProc(item, message, param, e->ownForm);
}

DWORD CTWork_Record::ScreenProc(DuVUR::CItem* item, DWORD message, void* param, void* form) {
    auto* w = static_cast<CTWork_Record*>(form);
    switch (message) {
        // Focus messages for the root itself are swallowed instead of going to the default
        // procedure.
        case DuVUR::UIM_KILLFOCUS:
        case DuVUR::UIM_SETFOCUS:
            return 0;
        // When navigation enters the screen, it is sent on to a child: the last entry when moving
        // backwards, otherwise the first, or the close button if no entry can be selected.
        case DuVUR::UIM_NAVIGATED_INTO: {
            auto* nav = static_cast<DuVUR::SNavigatedInto*>(param);
            if (w == nullptr || nav == nullptr) return 0;
            DuVUR::CItem* target =
                (nav->backwards & 0xFF) != 0 ? w->LastSelectableLine() : w->FirstSelectableLine();
            nav->target = target != nullptr ? target : w->close_;
            return 0;
        }
        case DuVUR::UIM_NOTIFY:
            if (w == nullptr || param == nullptr) return 0;
            return w->OnNotify(static_cast<const DuVUR::SNotify*>(param), param);
        default:
            return DuVUR::CItem::DefaultProc(item, message, param, form);
    }
}

// Sorts notifications by the sender's id: the close button, the scroll bar, then the rows, whose
// ids index entries_. It updates the look states that Draw reads and starts closing, scrolling or
// replaying.
DWORD CTWork_Record::OnNotify(const DuVUR::SNotify* n, void* param) {
    if (n->item == nullptr) return 0;
    const WORD id = n->item->GetId();
    const DWORD code = n->code;
    if (id == kCloseId) {
        switch (code) {
            case DuVUR::UIN_FOCUS_BY_MOUSE:
            case DuVUR::UIN_FOCUS_BY_KEY:
                closeState_ = 1;
                RequestSystemSe(0);
                break;
            case DuVUR::UIN_PRESSED:
                closeState_ = 2;
                break;
            case DuVUR::UIN_PRESS_LEFT:
            case DuVUR::UIN_FOCUS_LOST:
                closeState_ = 0;
                break;
            case DuVUR::UIN_CLICKED:
            case DuVUR::UIN_DECIDED:
                Close();
                break;
            default:
                break;
        }
        return 0;
    }
    if (id == kScrollBarId) {
        switch (code) {
            case DuVUR::UIN_FOCUS_BY_MOUSE:
            case DuVUR::UIN_FOCUS_BY_KEY:
                barState_ = 1;
                break;
            case DuVUR::UIN_PRESS_LEFT:
            case DuVUR::UIN_FOCUS_LOST:
                barState_ = 0;
                break;
            case DuVUR::UIN_CHILD_UNFOCUS:
                hoveredPart_ = -1;
                break;
            case DuVUR::UIN_PART_HIGHLIGHT: {
                const LONG part =
                    static_cast<LONG>(static_cast<const DuVUR::SNotifyPart*>(param)->part);
                // The sound plays when the highlight reaches another part with a number below 3,
                // which covers the arrows and the thumb as Draw numbers them.
                if (part != hoveredPart_ && part < 3) RequestSystemSe(0);
                hoveredPart_ = part;
                barState_ = 1;
                break;
            }
            case DuVUR::UIN_PART_PRESS:
                barState_ = 2;
                break;
            case DuVUR::UIN_PART_LEAVE:
            case DuVUR::UIN_PART_RELEASE:
                hoveredPart_ = -1;
                barState_ = 0;
                break;
            // The bar was moved directly. It already stands at the new position, so
            // UpdateScrollBar is not called here, unlike in Scroll.
            case DuVUR::UIN_POSITION: {
                const LONG value = static_cast<const DuVUR::SNotifyPosition*>(param)->position;
                const DWORD next =
                    std::min<DWORD>(static_cast<DWORD>(std::max<LONG>(value, 0)), MaxTop());
                if (next != top_) {
                    top_ = next;
                    HRESULT hr = RefreshRows();
                    if (FAILED(hr)) Report(SOURCE_POS, REPORT_ERROR, kTextError);
                    ArrangeEntries();
                    RequestSystemSe(0);
                }
                break;
            }
            default:
                break;
        }
        return 0;
    }
    // Other ids have no entry, and this keeps the index below within entries_.
    if (id >= BACK_LOG_ROWS) return 0;
    SEntry& e = entries_[id];
    const CTextLine* line = e.first >= 0 ? history_->GetLine(static_cast<DWORD>(e.first)) : nullptr;
    switch (code) {
        case DuVUR::UIN_FOCUS_BY_MOUSE:
        case DuVUR::UIN_FOCUS_BY_KEY:
        case DuVUR::UIN_PRESSED:
            focusedLine_ = e.first;
            // Pressing changes the look to state 2 without a sound; gaining the focus plays one.
            // Both highlight the entry.
            if (code == DuVUR::UIN_PRESSED) {
                e.state = 2;
            } else {
                e.state = 1;
                RequestSystemSe(0);
            }
            if (line != nullptr)
                SetHighlight(line->GetSerial(), line->GetVoiceId());
            else
                SetHighlight(-1, 0);
            break;
        case DuVUR::UIN_PRESS_LEFT:
        case DuVUR::UIN_FOCUS_LOST:
            e.state = 0;
            focusedLine_ = -1;
            SetHighlight(-1, 0);
            break;
        case DuVUR::UIN_CLICKED:
        case DuVUR::UIN_DECIDED:
            e.state = 1;
            if (line != nullptr) {
                // The voice is not started here. StopVoices ends the current one, and MainStep
                // plays pendingVoice_ once nothing is playing. An id of 0 therefore just stops the
                // current voice, and replayedSerial_ tells Draw whose icon to animate.
                pendingVoice_ = line->GetVoiceId();
                replayedSerial_ = line->GetSerial();
            }
            StopVoices();
            break;
        default:
            break;
    }
    return 0;
}

// ---- the root work and the entry points ----

CTWork_RecordInter::~CTWork_RecordInter() {
    // Both child tasks end before the background texture is released, because the background task
    // was given that texture.
    if (screen != nullptr) EndTask(screen);
    if (backgroundTask != nullptr) EndTask(backgroundTask);
    if (background != nullptr) {
        // A capture into this texture may still be outstanding, so it is cancelled before the
        // texture goes.
        CancelScreenCapture(background);
        g_Graphics.ReleaseTexture(background);
    }
    background = nullptr;
}

namespace {

// Keeps the root task in place until the screen task has ended, then stops it.
TaskResult* RecordInterWait(TaskResult* out, CTaskInfo* task) {
    CTWork_RecordInter* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_RecordInter>(task, &w);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    if (!IsTaskAlive(w->screen)) task->Stop();
    return SetTaskResult(out, TASK_DONE);
}

// Runs as the root's first step and then hands over to RecordInterWait. The picture is loaded
// before the screen task is created, because Init fails without it.
TaskResult* RecordInterFirst(TaskResult* out, CTaskInfo* task) {
    CTWork_RecordInter* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_RecordInter>(task, &w);
    if (SUCCEEDED(hr)) hr = CreateInterruptBgTask(&w->backgroundTask, task, w->background);
    if (SUCCEEDED(hr)) hr = LoadBackLogImage();
    if (SUCCEEDED(hr)) hr = CreateBackLogTask(&w->screen, task, w->noAutoFocus);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(RecordInterWait, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

// Looks at voice number 0 alone; other voice numbers do not count as playing here.
bool IsVoicePlaying() {
    return IsVoiceNumberPlaying(0);
}

// Creates the screen task and links it under parent only after Init has succeeded. Each failure
// after creation releases the task and clears the slot, so that the destructor of
// CTWork_RecordInter does not end a task that is already gone.
HRESULT CreateBackLogTask(CTaskInfo** slot, CTaskInfo* parent, BYTE noAutoFocus) {
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    if (task == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (AttachTaskWork(task, DeleteWorkRelease, &g_recordAlloc, "CTWork_Record") == nullptr) {
        ReleaseTask(task, __FILE__, __LINE__);
        if (slot != nullptr) *slot = nullptr;
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    CTWork_Record* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_Record>(task, &w);
    if (SUCCEEDED(hr)) hr = w->Init(task, GetTextRecord(), noAutoFocus);
    if (FAILED(hr)) {
        ReleaseTask(task, __FILE__, __LINE__);
        if (slot != nullptr) *slot = nullptr;
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    task->SetPriority(10);
    task->SetDrawPriority(0x200000A);
    task->SetStep(RecordMove, nullptr);
    task->SetDrawStep(RecordDraw, nullptr);
    LinkTask(parent, task, 1);
    // A voice still playing when the history opens is stopped, but only once the screen has been
    // set up without error.
    if (IsVoicePlaying()) StopVoicesExcept(0, GetBackLogLayout().values[BL_VOICE_FADE_MS]);
    return S_OK;
}

// Entry point: pushes a new root task and requests the background capture. The screen itself is
// built later, in RecordInterFirst, from the values stored in the work here.
HRESULT OpenBackLog(CTaskInfo* parent, BYTE noAutoFocus) {
    CTaskController* controller = GetTaskController();
    if (controller == nullptr || controller->GetPendingRoot() != nullptr) {
        // Nothing opens; the caller goes on as if it had.
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return S_OK;
    }
    CTaskInfo* task = CreateTask(SOURCE_POS, nullptr, "");
    if (task == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (AttachTaskWork(task, DeleteWorkRelease, &g_recordInterAlloc, "CTWork_RecordInter") ==
        nullptr) {
        ReleaseTask(task, __FILE__, __LINE__);
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    (void)parent;
    CTWork_RecordInter* w = nullptr;
    CastTaskWork<CTWork_RecordInter>(task, &w);
    task->SetPriority(0);
    task->SetDrawPriority(0);
    task->SetStep(RecordInterFirst, nullptr);
    // The former pending root is kept so that it can be put back if the capture request fails.
    CTaskInfo* previous = PushRootTask(task);
    w->noAutoFocus = noAutoFocus;
    const HRESULT hr = RequestInterruptBgCapture(&w->background, &w->capture);
    if (FAILED(hr)) {
        // The pending root is restored before the task is released, so the controller is not left
        // pointing at a released task.
        controller->SetPendingRoot(previous);
        ReleaseTask(task, __FILE__, __LINE__);
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}
