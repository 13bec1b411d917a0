/*
 * Builds, fills, draws and answers the controls of the basic and the voice page. A page's Create
 * lays out one record and one UI item per control from GetConfigLayout and then loads the current
 * values; the item's callbacks arrive by id at OnDecide, OnSliderChanged or OnRadioChanged, which
 * write to the edit settings and, for opacity and sound on the basic page, also to the running
 * ones. Control ids map by arithmetic to records, sound banks and list rows, so the order of the
 * tables is part of the logic. The voice page needs Prepare before Create, and Release detaches
 * either page from its control.
 */
#include "save/config_pages.h"

#include <new>

#include "core/game_res.h"
#include "core/report.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "platform/user/message.h"
#include "save/config_screen.h"
#include "save/config_voice_plates.h"
#include "sound/sound_manager.h"
#include "text/rc_frame_def.h"
#include "ui/radio_button_form.h"
#include "ui/ui_control.h"

namespace {

constexpr DWORD kSliderStyle = 0x111;  // fixed thumb, snapping drag, hit on the parts only
constexpr LONG kSliderArrowLength = 10;
constexpr LONG kSliderThumbLength = 7;
constexpr DWORD kRadioStyle = 0x12;  // left and right keys, hit on the options only

bool (*g_windowedQuery)() = nullptr;

HRESULT PageError(HRESULT hr) {
    return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
}

// A cell stores a position and a size, while RECT wants edges: x1 = 40 with x2 = 16 gives left 40
// and right 56.
RECT SourceOf(const SRcCell& part) {
    return RECT{part.x1, part.y1, part.x1 + part.x2, part.y1 + part.y2};
}

RECT Bounds(const SConfigRect& r) {
    return RECT{r.x, r.y, r.x + r.width, r.y + r.height};
}

// The kind test is what makes the downcast valid. A record without an item, or of another kind,
// gives null, which callers treat as a wrong argument.
DuVUR::CScrollBarForm* SliderForm(const SConfigControlRecord* r) {
    if (r == nullptr || r->item == nullptr || r->kind != kConfigSlider) return nullptr;
    return static_cast<DuVUR::CScrollBarForm*>(r->item->GetForm());
}

// Works like SliderForm, for radio records.
DuVUR::CRadioButtonForm* RadioForm(const SConfigControlRecord* r) {
    if (r == nullptr || r->item == nullptr || r->kind != kConfigRadio) return nullptr;
    return static_cast<DuVUR::CRadioButtonForm*>(r->item->GetForm());
}

// The basic page's controls: kind and layout by id 10 .. 24, and the slider ranges.
struct SBasicControl {
    DWORD kind;
    int layout;  // slider layout, or 0
    LONG min, max, step, page;
};
// Row i belongs to id 10 + i: row 3 is id 13, with slider layout 2 and a range of 0 to 5000 in
// steps of 500. From row 5 on, switch and volume alternate; LoadValues, OnDecide and
// OnSliderChanged compute with that pattern, so a row put in between would break them.
constexpr SBasicControl kBasicControls[CConfigModePgae_Basic::kControls] = {
    {kConfigRadio, 0, 0, 0, 0, 0},     {kConfigSlider, 0, 0, 256, 1, 10},
    {kConfigSlider, 1, 0, 100, 10, 3}, {kConfigSlider, 2, 0, 5000, 500, 3},
    {kConfigSlider, 2, 0, 200, 20, 3}, {kConfigCheckBox, 0, 0, 0, 0, 0},
    {kConfigSlider, 3, 0, 255, 1, 10}, {kConfigCheckBox, 0, 0, 0, 0, 0},
    {kConfigSlider, 3, 0, 255, 1, 10}, {kConfigCheckBox, 0, 0, 0, 0, 0},
    {kConfigSlider, 3, 0, 255, 1, 10}, {kConfigCheckBox, 0, 0, 0, 0, 0},
    {kConfigSlider, 3, 0, 255, 1, 10}, {kConfigCheckBox, 0, 0, 0, 0, 0},
    {kConfigSlider, 3, 0, 255, 1, 10},
};
constexpr WORD kWindowModeId = 10;
constexpr WORD kOpacityId = 11;
constexpr WORD kTextSpeedId = 12;
constexpr WORD kPageWaitId = 13;
constexpr WORD kCharWaitId = 14;
// Switch ids 15, 17, .. 23 and volume ids 16, 18, .. 24 by sound bank: BGM, effects, voices,
// system sounds, background voices.
constexpr DWORD kSoundBanks[5] = {0, 1, 2, 3, 5};

}  // namespace

void SetWindowedModeQuery(bool (*query)()) {
    g_windowedQuery = query;
}

bool IsWindowedModeAvailable() {
    // With no query installed window mode counts as available.
    return g_windowedQuery == nullptr || g_windowedQuery();
}

// ---- the control kit ----

HRESULT CConfigModePgae::CreateControl(SConfigControlRecord* record, const DuVUR::SItemDesc* desc,
                                       const SConfigControlDef* def) {
    if (record == nullptr || desc == nullptr || def == nullptr || def->layout == nullptr ||
        control_ == nullptr)
        return PageError(E_INVALIDARG);
    // A copy, because the caller's description is const and the user value has to be added.
    DuVUR::SItemDesc d = *desc;
    // The item carries the record's address, so the record must not move while the item exists.
    // The basic page has a fixed array, and the voice page sizes its vector in Prepare only.
    d.user = reinterpret_cast<std::uintptr_t>(record);
    record->help = def->help;
    // No radio option is highlighted yet; -1 matches no index in DrawControl.
    record->hot = -1;
    switch (def->kind) {
        case kConfigCheckBox: {
            const auto* box = static_cast<const SConfigCheckBox*>(def->layout);
            record->kind = kConfigCheckBox;
            record->base = box->base;
            record->mark = box->mark;
            record->hasBase = box->hasBase ? 1 : 0;
            record->item = control_->CreateItem(parent_, DuVUR::kItemKindButton, &d, nullptr);
            if (record->item == nullptr) return PageError(E_FAIL);
            return S_OK;
        }
        case kConfigSlider: {
            const auto* slider = static_cast<const SConfigSlider*>(def->layout);
            record->kind = kConfigSlider;
            record->slider = slider;
            DuVUR::SScrollBarParam param{kSliderStyle, kSliderArrowLength, kSliderThumbLength};
            record->item = control_->CreateItem(parent_, DuVUR::kItemKindScrollBar, &d, &param);
            if (record->item == nullptr) return PageError(E_FAIL);
            // A working range before the caller sets its own. It has to precede the value, which
            // is converted with the record's range.
            HRESULT hr = SetSliderRange(record, 0, 255, 1, 10);
            if (FAILED(hr)) return PageError(E_FAIL);
            SetSliderValue(record, 0);
            DuVUR::CScrollBarForm* form = SliderForm(record);
            const RECT second = Bounds(slider->second.rect), first = Bounds(slider->first.rect),
                       track = Bounds(slider->track);
            // The names cross over here: the layout's second area is the start arrow and its first
            // area the end arrow. DrawControl pairs them the same way, so both places must change
            // together.
            form->SetPartRect(DuVUR::CScrollBarForm::kRelStartArrow, &second);
            form->SetPartRect(DuVUR::CScrollBarForm::kRelEndArrow, &first);
            form->SetPartRect(DuVUR::CScrollBarForm::kRelTrack, &track);
            // Comes after all three rectangles are set, so that the parts are arranged from the
            // new ones.
            form->Relayout();
            return S_OK;
        }
        case kConfigRadio: {
            const auto* radio = static_cast<const SConfigRadio*>(def->layout);
            // choices below has room for three options.
            if (radio->count >= 4) return PageError(E_INVALIDARG);
            record->kind = kConfigRadio;
            record->radio = radio;
            DuVUR::SRadioChoiceDesc choices[3] = {};
            for (WORD i = 0; i < radio->count; ++i) {
                const SConfigRect& r = radio->options[i].rect;
                // Option rectangles are relative to the item; DrawControl adds the item's position
                // to the same values.
                choices[i] = {0, static_cast<SHORT>(r.x), static_cast<SHORT>(r.y),
                              static_cast<SHORT>(r.width), static_cast<SHORT>(r.height)};
            }
            DuVUR::SRadioParam param{kRadioStyle, radio->count, choices};
            record->item = control_->CreateItem(parent_, DuVUR::kItemKindRadio, &d, &param);
            if (record->item == nullptr) return PageError(E_FAIL);
            return S_OK;
        }
        default:
            return PageError(E_INVALIDARG);
    }
}

// Only adds sprites to the shared batch; the page's Draw sends the batch out once all controls are
// in it. Every position is the page offset plus the item's position plus the cell's own offset.
HRESULT CConfigModePgae::DrawControl(const SConfigControlRecord* r) {
    if (r == nullptr || r->item == nullptr || work_ == nullptr) return PageError(E_INVALIDARG);
    CGsSprite* sprites = work_->GetSprites();
    const LONG ox = x_ + r->item->GetX(), oy = y_ + r->item->GetY();
    // Each picture set has four states, so the mask keeps the index inside the array.
    const DWORD state = r->state & 3;
    auto add = [&](const SRcCell& part, LONG x, LONG y) {
        const RECT src = SourceOf(part);
        return sprites->AddSprite(x + part.x0, y + part.y0, &src, alpha_);
    };
    switch (r->kind) {
        case kConfigButton:
            // A button without pictures is drawn as nothing and is no error.
            if (r->parts == nullptr) return S_OK;
            return add(r->parts[state], ox, oy);
        case kConfigCheckBox: {
            HRESULT hr = S_OK;
            // The mark is added after the base so that it lies on top.
            if (r->hasBase) hr = add(r->base[state], ox, oy);
            if (SUCCEEDED(hr) && r->checked) hr = add(r->mark[state], ox, oy);
            return hr;
        }
        case kConfigSlider: {
            DuVUR::CScrollBarForm* form = SliderForm(r);
            if (form == nullptr || r->slider == nullptr) return PageError(E_POINTER);
            const SConfigLayout& layout = GetConfigLayout();
            const SConfigSlider& s = *r->slider;
            const DWORD hot = form->GetHotPart();
            // Only the part that is hot shows the record's state; the others use picture 0.
            auto stateOf = [&](bool isHot) { return isHot ? state : 0; };
            // The track before and after the thumb is one picture, so either half being hot
            // highlights all of it.
            const DWORD track = stateOf(hot == DuVUR::CScrollBarForm::kTrackAfter ||
                                        hot == DuVUR::CScrollBarForm::kTrackBefore);
            HRESULT hr = add(layout.sliderTrack[track], ox + s.track.x, oy + s.track.y);
            if (SUCCEEDED(hr))
                hr = add(s.first.parts[stateOf(hot == DuVUR::CScrollBarForm::kEndArrow)],
                         ox + s.first.rect.x, oy + s.first.rect.y);
            // The thumb starts at the track's left edge and moves by its offset in x only. It is
            // added after the track, which it covers.
            if (SUCCEEDED(hr))
                hr = add(layout.sliderThumb[stateOf(hot == DuVUR::CScrollBarForm::kThumb)],
                         ox + s.track.x + form->GetThumbOffset(), oy + s.track.y);
            if (SUCCEEDED(hr))
                hr = add(s.second.parts[stateOf(hot == DuVUR::CScrollBarForm::kStartArrow)],
                         ox + s.second.rect.x, oy + s.second.rect.y);
            return hr;
        }
        case kConfigRadio: {
            DuVUR::CRadioButtonForm* form = RadioForm(r);
            if (form == nullptr || r->radio == nullptr) return PageError(E_POINTER);
            const DWORD selected = form->GetSelected();
            for (DWORD i = 0; i < r->radio->count; ++i) {
                // A disabled radio shows the disabled picture for every option, selected or not.
                // Otherwise a highlighted option (state 1) that is also selected uses 1 + 4 = 5,
                // and a selected one that is not hot uses 4.
                DWORD index = kConfigStateDisabled;
                if (state != kConfigStateDisabled)
                    index = (static_cast<LONG>(i) == r->hot ? state : 0) + (i == selected ? 4 : 0);
                const SConfigRadioOption& o = r->radio->options[i];
                HRESULT hr = add(o.parts[index], ox + o.rect.x, oy + o.rect.y);
                if (FAILED(hr)) return hr;
            }
            return S_OK;
        }
        default:
            return PageError(E_INVALIDARG);
    }
}

HRESULT CConfigModePgae::SetSliderRange(SConfigControlRecord* r, LONG min, LONG max, LONG step,
                                        LONG page) {
    DuVUR::CScrollBarForm* form = SliderForm(r);
    if (form == nullptr) return PageError(E_INVALIDARG);
    // Kept in the record because SetSliderValue and GetSliderValue convert between value and thumb
    // position with it.
    r->range = DuVUR::SScrollRange{min, max, step, page};
    if (!DuVUR::SetScrollBarRange(form, &r->range)) return PageError(E_FAIL);
    return S_OK;
}

HRESULT CConfigModePgae::SetSliderValue(SConfigControlRecord* r, LONG value) {
    DuVUR::CScrollBarForm* form = SliderForm(r);
    if (form == nullptr) return PageError(E_INVALIDARG);
    // The value is interpreted by the stored range, so a range change has to come before it.
    DuVUR::SetScrollBarValue(form, &r->range, value);
    return S_OK;
}

int CConfigModePgae::GetSliderValue(const SConfigControlRecord* r) {
    DuVUR::CScrollBarForm* form = SliderForm(r);
    if (form == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        // 0 can also be a real setting, so the log entry is the only sign of a wrong record.
        return 0;
    }
    return DuVUR::GetScrollBarValue(form, &r->range);
}

void CConfigModePgae::SetRadioSelection(SConfigControlRecord* r, DWORD option) {
    DuVUR::CRadioButtonForm* form = RadioForm(r);
    if (form == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    form->SetSelected(option);
}

// Clears every item pointer along with the page's links, so a second call deletes nothing and a
// page that is drawn afterwards fails its null check instead of using an old work object.
void CConfigModePgae::DeleteItems(SConfigControlRecord* records, DWORD count) {
    for (DWORD i = 0; i < count; ++i) {
        if (records[i].item != nullptr && control_ != nullptr)
            control_->DeleteItem(records[i].item);
        records[i].item = nullptr;
    }
    work_ = nullptr;
    control_ = nullptr;
    parent_ = nullptr;
}

// ---- the basic page ----

HRESULT CConfigModePgae_Basic::Create(DuVUR::CControl* control, DuVUR::CItem* parent,
                                      CTWork_ConfigMode* work) {
    if (control == nullptr || parent == nullptr || work == nullptr) return PageError(E_INVALIDARG);
    // Set first because CreateControl and LoadValues work through these members.
    control_ = control, parent_ = parent, work_ = work;
    const SConfigLayout& layout = GetConfigLayout();
    for (DWORD i = 0; i < kControls; ++i) {
        const SBasicControl& c = kBasicControls[i];
        const SConfigControl& entry = layout.basicControls[i];
        // The kind decides which layout type the untyped pointer refers to; CreateControl casts it
        // back by the same kind, so the two must agree.
        const void* form = c.kind == kConfigRadio ? static_cast<const void*>(&layout.radios[0])
                           : c.kind == kConfigCheckBox
                               ? static_cast<const void*>(&layout.checkBox)
                               : static_cast<const void*>(&layout.sliders[c.layout]);
        const SConfigControlDef s{entry.rect, c.kind, form, entry.help};
        DuVUR::SItemDesc d;
        d.id = kConfigFirstControlId + i;
        d.flags = 5;
        d.x = entry.rect.x, d.y = entry.rect.y, d.w = entry.rect.width, d.h = entry.rect.height;
        // Up and down move to the neighbouring control, while left and right keep the focus where
        // it is, which leaves them to the slider or radio.
        d.linkUp = DuVUR::kLinkPrev;
        d.linkDown = DuVUR::kLinkNext;
        d.linkLeft = d.linkRight = DuVUR::kLinkStay;
        d.owner = this;
        records_[i].state = kConfigStateNormal;
        HRESULT hr = CreateControl(&records_[i], &d, &s);
        if (FAILED(hr)) return PageError(hr);
    }
    // Both halves are needed: the disabled item refuses input, and the record's state selects the
    // greyed pictures. GetFirstItem skips this control under the same condition.
    if (!IsWindowedModeAvailable()) {
        records_[0].item->Enable(false);
        records_[0].state = kConfigStateDisabled;
    }
    // CreateControl gave every slider 0 to 255. The real ranges must be in place before
    // LoadValues, or a page wait of 3000 would be set against a maximum of 255.
    for (DWORD i = 0; i < kControls; ++i) {
        const SBasicControl& c = kBasicControls[i];
        if (c.kind != kConfigSlider) continue;
        HRESULT hr = SetSliderRange(&records_[i], c.min, c.max, c.step, c.page);
        if (FAILED(hr)) return PageError(hr);
    }
    HRESULT hr = LoadValues();
    if (FAILED(hr)) return PageError(hr);
    PolyFrameDef frame{};
    SetFrameDefFromRcForm(&frame, layout.frameC);
    // The frame is cut from the same texture as the page's sprites.
    frame.image = work->GetLayoutTexture();
    hr = radioFrame_.SetFrame(&frame);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextErrorHr, hr);
    // Needs the selection made by LoadValues.
    PlaceRadioFrame();
    return S_OK;
}

HRESULT CConfigModePgae_Basic::Release() {
    DeleteItems(records_, kControls);
    return S_OK;
}

// Fits the frame to the selected option. Leaves it unchanged when there is no radio form or no
// such choice.
void CConfigModePgae_Basic::PlaceRadioFrame() {
    DuVUR::CRadioButtonForm* form = RadioForm(&records_[0]);
    if (form == nullptr) return;
    const DuVUR::CRadioButtonForm::Choice* choice = form->GetChoice(form->GetSelected());
    if (choice == nullptr) return;
    // The option's absolute rectangle; the page offset is added when drawn.
    radioFrame_.SetPosition(choice->rect.left, choice->rect.top);
    radioFrame_.SetSize(choice->rect.right - choice->rect.left,
                        choice->rect.bottom - choice->rect.top);
}

HRESULT CConfigModePgae_Basic::LoadValues() {
    const CGameSystemInf* running = GetGameSystemInf();
    // The window mode is read from the running settings, since a change takes effect through the
    // mode switch and not through the edit copy. Option 0 is window, 1 full screen.
    SetRadioSelection(&records_[0], running->IsWindowMode() ? 0 : 1);
    const CGameSystemInf* e = work_ != nullptr ? work_->GetEditSettings() : running;
    HRESULT hr = SetSliderValue(&records_[1], e->GetWindowOpacity());
    if (SUCCEEDED(hr)) hr = SetSliderValue(&records_[2], static_cast<LONG>(e->GetTextSpeed()));
    if (SUCCEEDED(hr)) hr = SetSliderValue(&records_[3], static_cast<LONG>(e->GetAutoPageWait()));
    if (SUCCEEDED(hr)) hr = SetSliderValue(&records_[4], static_cast<LONG>(e->GetAutoCharWait()));
    // Pairs start at record 5: k = 2 fills record 9 (id 19, the switch) and record 10 (id 20, the
    // volume) from bank 2. The first failure ends the loop.
    for (DWORD k = 0; SUCCEEDED(hr) && k < 5; ++k) {
        records_[5 + 2 * k].checked = e->IsSoundBit(kSoundBanks[k]) ? 1 : 0;
        hr = SetSliderValue(&records_[6 + 2 * k], e->GetVolume(kSoundBanks[k]));
    }
    if (FAILED(hr)) return PageError(hr);
    return S_OK;
}

// The range is checked before the subtraction is used as an index; an id outside 10 to 24 is
// reported and gives null.
SConfigControlRecord* CConfigModePgae_Basic::FindRecord(WORD id) {
    if (id < kConfigFirstControlId || id >= kConfigFirstControlId + kControls) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    return &records_[id - kConfigFirstControlId];
}

// Gives id 10, or 11 when the window-mode radio is disabled, so that the focus never starts on a
// control that refuses it.
WORD CConfigModePgae_Basic::GetFirstItem(DuVUR::CItem** out) {
    const DWORD i = IsWindowedModeAvailable() ? 0 : 1;
    if (out != nullptr) *out = records_[i].item;
    return static_cast<WORD>(kConfigFirstControlId + i);
}

WORD CConfigModePgae_Basic::GetLastItem(DuVUR::CItem** out) {
    if (out != nullptr) *out = records_[kControls - 1].item;
    return static_cast<WORD>(kConfigFirstControlId + kControls - 1);
}

void CConfigModePgae_Basic::FocusFirstItem() {
    DuVUR::CItem* item = nullptr;
    GetFirstItem(&item);
    if (item != nullptr && control_ != nullptr) control_->SetFocus(item, false);
}

void CConfigModePgae_Basic::OnDecide(WORD id) {
    SConfigControlRecord* r = FindRecord(id);
    if (r == nullptr || work_ == nullptr) return;
    // Set before the kind is looked at, so a decision on any control of the page counts as a
    // change.
    work_->SetModified();
    if (r->kind != kConfigCheckBox) return;
    // Switch ids are odd: 15 gives index 0, 17 gives 1, and 23 gives 4, which is bank 5.
    const DWORD bank = kSoundBanks[(id - 15) / 2];
    // The box's checked value is only read here, not toggled. It goes to the running settings so
    // that the sound follows at once, and to the edit copy so that both agree.
    GetGameSystemInf()->SetSoundBit(bank, r->checked != 0);
    work_->GetEditSettings()->SetSoundBit(bank, r->checked != 0);
    if (!g_SndManager.ReplayAll()) Report(SOURCE_POS, REPORT_ERROR, kTextError);
}

void CConfigModePgae_Basic::OnSliderChanged(WORD id, int v) {
    SConfigControlRecord* r = FindRecord(id);
    if (r == nullptr || work_ == nullptr) return;
    work_->SetModified();
    CGameSystemInf* e = work_->GetEditSettings();
    switch (id) {
        case kOpacityId:
            // Opacity is applied to the running settings, the edit copy and the sample, so the
            // player sees it while dragging. Text speed and the two waits below change the edit
            // copy only.
            GetGameSystemInf()->SetWindowOpacity(static_cast<DWORD>(v));
            e->SetWindowOpacity(static_cast<DWORD>(v));
            work_->SetSampleOpacity(v);
            return;
        case kTextSpeedId:
            e->SetTextSpeed(static_cast<DWORD>(v));
            return;
        case kPageWaitId:
            e->SetAutoPageWait(static_cast<DWORD>(v));
            return;
        case kCharWaitId:
            e->SetAutoCharWait(static_cast<DWORD>(v));
            return;
        default:
            break;
    }
    // The default branch also receives ids of switches and of the radio; they must not reach the
    // bank arithmetic.
    if (r->kind != kConfigSlider) return;
    // Volume ids are even: 16 gives index 0, 18 gives 1 and 24 gives 4.
    const DWORD bank = kSoundBanks[(id - 16) / 2];
    GetGameSystemInf()->SetVolume(bank, v);
    e->SetVolume(bank, v);
    if (!g_SndManager.UpdateAllVolumes()) Report(SOURCE_POS, REPORT_ERROR, kTextError);
}

void CConfigModePgae_Basic::OnRadioChanged(WORD id, int option) {
    (void)option;
    // The option is not passed on: the message carries no target mode. It is posted, not sent, so
    // the switch is handled after this callback has returned; OnDeviceRestored then sets the radio
    // to the mode really in force.
    if (id != kWindowModeId) return;
    PlaceRadioFrame();
    PostMessageA(GetReportMainWindow(), WM_APP_MODE_SWITCH, 0, 0);
}

HRESULT CConfigModePgae_Basic::OnDeviceRestored() {
    // Follows the running mode, so a radio that shows something else is put right, and the frame
    // moves with it.
    SetRadioSelection(&records_[0], GetGameSystemInf()->IsWindowMode() ? 0 : 1);
    PlaceRadioFrame();
    return S_OK;
}

HRESULT CConfigModePgae_Basic::Draw() {
    if (work_ == nullptr) return PageError(E_POINTER);
    CGsSprite* sprites = work_->GetSprites();
    // The batch is shared, so whatever was added to it before is dropped first.
    sprites->Clear();
    sprites->SetTexture(work_->GetLayoutTexture());
    sprites->SetBlend(0);
    // The page's decorations go in first and lie under the controls.
    for (const SRcCell& part : GetConfigLayout().groups[3]) {
        const RECT src = SourceOf(part);
        sprites->AddSprite(x_ + part.x0, y_ + part.y0, &src, alpha_);
    }
    for (const SConfigControlRecord& r : records_) {
        HRESULT hr = DrawControl(&r);
        if (FAILED(hr)) return PageError(hr);
    }
    // The batch has to be drawn before the frame, or the frame would be covered by the options.
    HRESULT hr = sprites->Draw(&g_Graphics, nullptr);
    // The frame marks the selected window mode (its rectangle is absolute, the page moves it).
    DuVUR::CRadioButtonForm* form = RadioForm(&records_[0]);
    const DuVUR::CRadioButtonForm::Choice* choice =
        form != nullptr ? form->GetChoice(form->GetSelected()) : nullptr;
    if (SUCCEEDED(hr) && choice != nullptr) {
        // The position is computed afresh from the choice each time, so the page offset does not
        // add up from frame to frame.
        radioFrame_.SetPosition(x_ + choice->rect.left, y_ + choice->rect.top);
        radioFrame_.SetAlpha(static_cast<BYTE>(alpha_));
        hr = radioFrame_.Draw(&g_Graphics, nullptr);
    }
    sprites->SetTexture(nullptr);
    return hr;
}

// ---- the voice page ----

HRESULT CConfigModePgae_Voice::Prepare() {
    const SConfigVoicePlates& plates = GetConfigVoicePlates();
    const int count = GetCharacterCount();
    try {
        // Two records per row, switch and slider. This may move the records, so Prepare must not
        // run while items made by Create still point at them.
        records_.assign(2 * static_cast<size_t>(plates.rowsPerPage), SConfigControlRecord{});
        list_.clear();
        list_.reserve(count > 0 ? static_cast<size_t>(count) : 0);
    } catch (const std::bad_alloc&) {
        return PageError(E_OUTOFMEMORY);
    }
    // Characters from 3 on are listed first and 0 to 2 last: six characters, all listed, give 3,
    // 4, 5, 0, 1, 2. List positions are therefore not character numbers, and rows must be
    // translated through list_.
    for (int i = 3; i < count; ++i)
        if (IsListedOnVoicePage(static_cast<DWORD>(i))) list_.push_back(static_cast<DWORD>(i));
    for (int i = 0; i < 3 && i < count; ++i)
        if (IsListedOnVoicePage(static_cast<DWORD>(i))) list_.push_back(static_cast<DWORD>(i));
    SetListTop(0);
    return S_OK;
}

// Chooses the visible part of the list: 14 entries, 6 rows per page and start 12 give 2 rows. A
// start at or past the end gives an empty page. Only the numbers change here; items and values
// follow with Create.
void CConfigModePgae_Voice::SetListTop(DWORD start) {
    const DWORD length = static_cast<DWORD>(list_.size());
    const DWORD perPage = static_cast<DWORD>(records_.size() / 2);
    if (start < length) {
        top_ = start;
        rows_ = std::min(length - start, perPage);
    } else {
        top_ = 0;
        rows_ = 0;
    }
}

HRESULT CConfigModePgae_Voice::Create(DuVUR::CControl* control, DuVUR::CItem* parent,
                                      CTWork_ConfigMode* work) {
    if (control == nullptr || parent == nullptr || work == nullptr) return PageError(E_INVALIDARG);
    control_ = control, parent_ = parent, work_ = work;
    const SConfigLayout& layout = GetConfigLayout();
    // Only rows that show a character get controls; the records of the others stay without an
    // item.
    for (DWORD r = 0; r < rows_; ++r)
        for (DWORD c = 0; c < 2; ++c) {
            const SConfigControl& entry = layout.voiceControls[c];
            const DWORD kind = c == 0 ? kConfigCheckBox : kConfigSlider;
            const void* form = c == 0 ? static_cast<const void*>(&layout.checkBox)
                                      : static_cast<const void*>(&layout.sliders[3]);
            const SConfigControlDef s{entry.rect, kind, form, entry.help};
            DuVUR::SItemDesc d;
            // The switch of row r has id 10 + 2r and its slider the next one, so row 2 has 14 and
            // 15. CharacterOf reverses this.
            d.id = kConfigFirstControlId + 2 * r + c;
            d.flags = 5;
            d.x = layout.voiceListX + entry.rect.x;
            // One layout entry per column serves every row; the row pitch moves it down.
            d.y = layout.voiceListY + static_cast<LONG>(r) * layout.voiceRowPitch + entry.rect.y;
            d.w = entry.rect.width, d.h = entry.rect.height;
            d.linkUp = DuVUR::kLinkPrev;
            d.linkDown = DuVUR::kLinkNext;
            d.linkLeft = d.linkRight = DuVUR::kLinkStay;
            d.owner = this;
            SConfigControlRecord& record = records_[2 * r + c];
            record.state = kConfigStateNormal;
            HRESULT hr = CreateControl(&record, &d, &s);
            if (SUCCEEDED(hr) && c == 1) hr = SetSliderRange(&record, 0, 255, 1, 10);
            if (FAILED(hr)) return PageError(hr);
        }
    HRESULT hr = LoadValues();
    if (FAILED(hr)) return PageError(hr);
    return S_OK;
}

HRESULT CConfigModePgae_Voice::Release() {
    // Goes over all records and not just 2 * rows_, since SetListTop may have changed rows_ after
    // the items were made. Records without an item are passed over.
    DeleteItems(records_.data(), static_cast<DWORD>(records_.size()));
    return S_OK;
}

HRESULT CConfigModePgae_Voice::LoadValues() {
    if (work_ == nullptr) return PageError(E_POINTER);
    const CGameSystemInf* e = work_->GetEditSettings();
    for (DWORD r = 0; r < rows_; ++r) {
        // Creation, loading and drawing all use list_[top_ + r], which keeps a row's controls and
        // its plate on the same character.
        const DWORD character = list_[top_ + r];
        records_[2 * r].checked = e->IsCharacterVoiceOn(character) ? 1 : 0;
        HRESULT hr = SetSliderValue(&records_[2 * r + 1], e->GetCharacterVoiceVolume(character));
        if (FAILED(hr)) return PageError(hr);
    }
    return S_OK;
}

WORD CConfigModePgae_Voice::GetFirstItem(DuVUR::CItem** out) {
    // An empty list gives id 0, which no control has, and leaves *out as it was.
    if (rows_ == 0) return 0;
    if (out != nullptr) *out = records_[0].item;
    return kConfigFirstControlId;
}

WORD CConfigModePgae_Voice::GetLastItem(DuVUR::CItem** out) {
    if (rows_ == 0) return 0;
    // The last visible row's slider: with 3 rows it is record 5, id 15.
    if (out != nullptr) *out = records_[2 * rows_ - 1].item;
    return static_cast<WORD>(kConfigFirstControlId + 2 * rows_ - 1);
}

void CConfigModePgae_Voice::FocusFirstItem() {
    if (rows_ != 0 && records_[0].item != nullptr && control_ != nullptr)
        control_->SetFocus(records_[0].item, false);
}

// Turns a control id into a character number, or -1 with a report. Id 13 is offset 3: odd, so a
// slider, and in row 1, so list_[top_ + 1]. A switch id asked for as a slider is refused, which
// keeps volume and on/off apart.
LONG CConfigModePgae_Voice::CharacterOf(WORD id, bool slider) const {
    const DWORD offset = static_cast<DWORD>(id) - kConfigFirstControlId;
    // An id below the first wraps to a huge offset; the first test refuses it by itself.
    if (id < kConfigFirstControlId || offset >= 2 * rows_ || (offset % 2 == 1) != slider) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return -1;
    }
    return static_cast<LONG>(list_[offset / 2 + top_]);
}

void CConfigModePgae_Voice::OnDecide(WORD id) {
    if (work_ == nullptr) return;
    work_->SetModified();
    const LONG character = CharacterOf(id, false);
    if (character < 0) return;
    // Voice settings go to the edit copy only; unlike the basic page's sound controls, the running
    // settings are not touched here.
    work_->GetEditSettings()->SetCharacterVoiceOn(
        static_cast<DWORD>(character), records_[id - kConfigFirstControlId].checked != 0);
}

void CConfigModePgae_Voice::OnSliderChanged(WORD id, int v) {
    if (work_ == nullptr) return;
    work_->SetModified();
    const LONG character = CharacterOf(id, true);
    if (character < 0) return;
    work_->GetEditSettings()->SetCharacterVoiceVolume(static_cast<DWORD>(character), v);
}

HRESULT CConfigModePgae_Voice::Draw() {
    if (work_ == nullptr) return PageError(E_POINTER);
    CGsSprite* sprites = work_->GetSprites();
    sprites->Clear();
    sprites->SetTexture(work_->GetLayoutTexture());
    sprites->SetBlend(0);
    const SConfigLayout& layout = GetConfigLayout();
    const SConfigVoicePlates& plates = GetConfigVoicePlates();
    const CGlobalSaveData* global = GetGlobalSaveData();
    for (DWORD r = 0; r < rows_; ++r) {
        const DWORD character = list_[top_ + r];
        // The character's own plate is shown only when it has been heard and both numbers are
        // within range; otherwise the default plate stands in. Each character has two cells:
        // number 4 uses 8 and 9, so the table needs at least 10 entries.
        const bool own = global != nullptr &&
                         static_cast<int>(character) < global->GetCharacterCount() &&
                         global->IsCharacterHeard(character) &&
                         2 * static_cast<size_t>(character) + 1 < plates.plates.size();
        const SRcCell* parts = own ? &plates.plates[2 * character] : plates.defaultPlates;
        const LONG x = x_ + layout.voiceListX;
        const LONG y = y_ + layout.voiceListY + static_cast<LONG>(r) * layout.voiceRowPitch;
        for (int k = 0; k < 2; ++k) {
            const RECT src = SourceOf(parts[k]);
            sprites->AddSprite(x + parts[k].x0, y + parts[k].y0, &src, alpha_);
        }
    }
    // Added after the plates in the same batch, so the controls lie on top of them.
    for (DWORD i = 0; i < 2 * rows_; ++i) {
        HRESULT hr = DrawControl(&records_[i]);
        if (FAILED(hr)) return PageError(hr);
    }
    HRESULT hr = sprites->Draw(&g_Graphics, nullptr);
    sprites->SetTexture(nullptr);
    return hr;
}

// ---- factories ----

HRESULT CreateBasicPage(CConfigModePgae** out) {
    if (out == nullptr) return PageError(E_INVALIDARG);
    *out = new (std::nothrow) CConfigModePgae_Basic;
    // The caller owns the page. When memory runs out *out is null.
    return *out != nullptr ? S_OK : PageError(E_OUTOFMEMORY);
}

HRESULT CreateVoicePage(CConfigModePgae** out) {
    if (out == nullptr) return PageError(E_INVALIDARG);
    auto* page = new (std::nothrow) CConfigModePgae_Voice;
    if (page == nullptr) return PageError(E_OUTOFMEMORY);
    // Done before the page is handed out because Create takes its row count from here. On failure
    // the page is deleted and *out is left unchanged.
    HRESULT hr = page->Prepare();
    if (FAILED(hr)) {
        delete page;
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextErrorHr, hr);
    }
    *out = page;
    return S_OK;
}
