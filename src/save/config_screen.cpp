/*
 * Runs the settings screen as a task built on a table of numbered steps. Each move step calls
 * RunStep, which dispatches on step_, and the steps choose their successor by number, while UI
 * notifications reach RootProc and can redirect step_ through HandleDecide. Two copies of the
 * settings are taken at the start: edited_ is what an apply commits, saved_ is what a discard or
 * the end of the program restores. Opacity and sound go to the running game early through
 * ApplyLiveSettings. Animation steps share clock_ and skipAnimation_, and input stays locked from
 * the moment a change or question starts until the step that ends it.
 */
#include "save/config_screen.h"

#include <cmath>

#include "core/frame_timer.h"
#include "core/input.h"
#include "core/report.h"
#include "core/task_utility.h"
#include "data/file_utils.h"
#include "dialogs/dialog_resources.h"
#include "dialogs/query_dialog.h"
#include "graphics/gaf4_texture.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "image/gaf4_format.h"
#include "platform/kernel/cp932_literal.h"
#include "save/setting_sheet.h"
#include "sound/sound_manager.h"
#include "sound/system_se.h"
#include "text/rc_frame_def.h"
#include "ui/radio_button_form.h"
#include "ui/ui_control.h"

namespace {

// Bit masks for g_Input queries; StepMain joins several with | to test them in one call.
constexpr DWORD kInputRightClick = 0x2;
constexpr DWORD kInputCancel = 0x100;
constexpr DWORD kInputSwitchLeft = 0x400;
constexpr DWORD kInputSwitchRight = 0x800;
constexpr DWORD kInputFastForward = 0x1000;
constexpr DWORD kInputSettings = 0x80000;
// Confirmation numbers handed to the query dialog through Ask. The apply and discard numbers also
// index IsConfirmEnabled and SetConfirmEnabled in StepApply and StepDiscard, so the dialog and
// those steps must use the same values.
constexpr DWORD kConfirmApply = 9;
constexpr DWORD kConfirmDiscard = 10;
constexpr DWORD kConfirmReset = 20;
constexpr DWORD kHelpFace = 3;
constexpr WORD kHelpHeight = 18;
constexpr DWORD kHelpDecoration = 0xB0000;
constexpr DWORD kHelpAlign = 56;
// ApplyLiveSettings walks this list for both the sound bit and the volume. The numbers are not
// contiguous: 4 is left out, so a plain loop from 0 to 4 would touch the wrong entry.
constexpr DWORD kLiveSoundBits[5] = {0, 1, 2, 3, 5};  // BGM, effects, voices, system, background

const char* const kAskApply =
    KQ_CP932("設定内容が変更されています。\n変更した内容を適用してコンフィグ画面を閉じますか？");
const char* const kAskDiscard =
    KQ_CP932("設定内容が変更されています。\n変更した内容を破棄してコンフィグ画面を閉じますか？");
const char* const kAskReset = KQ_CP932("設定を初期状態に戻します。よろしいですか？");
const char* const kYes = KQ_CP932("はい");
const char* const kCancel = KQ_CP932("キャンセル");

using PageFactory = HRESULT (*)(CConfigModePgae** out);
// Indexed by pageNumber_, which is also the id of the matching tab, so the order here has to
// follow the tabs made in CreateItems. ChangePage takes ownership of the page a factory returns.
constexpr PageFactory kPageFactories[2] = {CreateBasicPage, CreateVoicePage};

HRESULT ScreenError(HRESULT hr) {
    return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextErrorHr, hr);
}

// trunc(20 * p^e) for p in 0..1.
LONG Eased(double p, double e) {
    // Both exponents used here, 0.8 and 0.3, lie below 1, so as p rises the movement is quickest
    // at the start. Halfway, p = 0.5 gives 11 with 0.8 and 16 with 0.3; p = 0 gives 0 and p = 1
    // gives the full 20.
    return static_cast<LONG>(20.0 * std::pow(p, e));
}

// Reacts to the destroy message alone. A normal close also ends the task, but by then
// ClearConfigMode has run, so OnProgramEnd returns early and does not undo settings that were just
// applied.
TaskMsgResult ConfigModeMessage(CTaskInfo* task, UINT message, TaskMsgParam) {
    if (message != TASKMSG_DESTROY) return 0;
    CTWork_ConfigMode* w = nullptr;
    if (SUCCEEDED(CastTaskWork<CTWork_ConfigMode>(task, &w))) w->OnProgramEnd();
    return 0;
}

// Reports a failed restore and turns it into false, because the task's restore callback returns a
// bool rather than an HRESULT.
bool ConfigModeRestore(CTaskInfo* task) {
    CTWork_ConfigMode* w = nullptr;
    if (FAILED(CastTaskWork<CTWork_ConfigMode>(task, &w))) return false;
    HRESULT hr = w->OnDeviceRestored();
    if (FAILED(hr)) {
        ScreenError(hr);
        return false;
    }
    return true;
}

}  // namespace

// Steps are chosen by literal number throughout, so inserting or moving an entry breaks every
// step_ assignment after it. 1 to 5 open the screen and rest in StepMain, 6 to 10 go to the next
// page, 11 to 15 to the previous one, and both meet at 16. 17 to 20 close, 21 to 23 show the
// sheet, and the pairs 24/25, 26/27 and 28/29 ask about apply, discard and reset and then act on
// the answer. StepIdle stands at both 0 and 20, the second being the rest after closing.
const CTWork_ConfigMode::StepFn CTWork_ConfigMode::kStepTable[kSteps] = {
    &CTWork_ConfigMode::StepIdle,       &CTWork_ConfigMode::StepInit,
    &CTWork_ConfigMode::StepOpen,       &CTWork_ConfigMode::StepOpenSkip,
    &CTWork_ConfigMode::StepOpenEnable, &CTWork_ConfigMode::StepMain,
    &CTWork_ConfigMode::StepNextStart,  &CTWork_ConfigMode::StepNextOut,
    &CTWork_ConfigMode::StepNextChange, &CTWork_ConfigMode::StepNextIn,
    &CTWork_ConfigMode::StepNextSkip,   &CTWork_ConfigMode::StepPrevStart,
    &CTWork_ConfigMode::StepPrevOut,    &CTWork_ConfigMode::StepPrevChange,
    &CTWork_ConfigMode::StepPrevIn,     &CTWork_ConfigMode::StepPrevSkip,
    &CTWork_ConfigMode::StepChangeEnd,  &CTWork_ConfigMode::StepCloseStart,
    &CTWork_ConfigMode::StepClose,      &CTWork_ConfigMode::StepCloseEnd,
    &CTWork_ConfigMode::StepIdle,       &CTWork_ConfigMode::StepSheetStart,
    &CTWork_ConfigMode::StepSheet,      &CTWork_ConfigMode::StepSheetEnd,
    &CTWork_ConfigMode::StepAskApply,   &CTWork_ConfigMode::StepApply,
    &CTWork_ConfigMode::StepAskDiscard, &CTWork_ConfigMode::StepDiscard,
    &CTWork_ConfigMode::StepAskReset,   &CTWork_ConfigMode::StepReset,
};

CTWork_ConfigMode::CTWork_ConfigMode() = default;

// Order matters: the page goes before root_, because its controls were created under that item,
// and the sprites go before the texture they draw from. image_ is released last, since video_ was
// attached to it in LoadImage.
CTWork_ConfigMode::~CTWork_ConfigMode() {
    if (page_ != nullptr) page_->Release();
    page_.reset();
    if (root_ != nullptr) g_UiControl.DeleteItem(root_);
    root_ = nullptr;
    // An open dialog was given pointers to answer_ and byMouse_ in this object, so it must be
    // ended along with it.
    if (dialog_ != nullptr) EndTask(dialog_);
    help_.Release();
    glyphs_.Release();
    sprites_.Release();
    if (video_ != nullptr) g_Graphics.ReleaseTexture(video_);
    video_ = nullptr;
    if (image_ != nullptr) image_->Release();
}

// Only registers the callbacks and picks step 1; loading waits for StepInit, which also shows the
// task hidden here. byMouseFlag may be null. Otherwise it is read now and written again in
// StepCloseEnd, so the caller must keep it valid until the screen has closed.
HRESULT CTWork_ConfigMode::Setup(CTaskInfo* task, BYTE* byMouseFlag) {
    if (task == nullptr) return ScreenError(E_INVALIDARG);
    task->SetStep(ConfigModeMoveStep, nullptr);
    task->SetDrawStep(ConfigModeDrawStep, nullptr);
    task->SetMessageProc(ConfigModeMessage);
    task->SetRestoreProc(ConfigModeRestore);
    task->Hide();
    task_ = task;
    byMouse_ = byMouseFlag != nullptr ? *byMouseFlag : 0;
    callerFlag_ = byMouseFlag;
    pageNumber_ = 0;
    step_ = 1;
    return S_OK;
}

// An index outside the table is refused and step_ keeps its old value.
HRESULT CTWork_ConfigMode::SetStepIndex(DWORD i) {
    if (i >= kSteps) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    step_ = i;
    return S_OK;
}

// Runs exactly one step per call. A step that assigns step_ therefore hands over on the next call,
// not within this one.
HRESULT CTWork_ConfigMode::RunStep(DWORD ms) {
    if (step_ >= kSteps) return ScreenError(E_INVALIDARG);
    // Through a pointer: g++'s bounds sanitizer misreads indexes into arrays of member pointers.
    const StepFn* table = kStepTable;
    HRESULT hr = (this->*table[step_])(ms);
    if (FAILED(hr)) return ScreenError(hr);
    return S_OK;
}

// Sets skipAnimation_ but never clears it, so one press carries through the remaining steps of an
// animation until StepMain or StepChangeEnd resets it. Holding fast-forward, or having interface
// animation turned off, also sets it. With ignorePresses a new press does not count, which keeps
// the press that started a change or a close from skipping its animation.
void CTWork_ConfigMode::CheckSkip(bool ignorePresses) {
    if ((!ignorePresses && g_Input.IsPush(0xFFFFFFFFu) != 0) ||
        g_Input.IsHold(kInputFastForward) != 0 || !GetGameSystemInf()->IsInterfaceAnimation())
        skipAnimation_ = 1;
}

// Adds the frame time and tells whether the animation of length d is over. At the end, or on a
// skip, clock_ is set to exactly d, so callers that compute positions afterwards land on their
// final values. With d = 200, a clock of 190 plus 16 ms makes 206, which becomes 200 and returns
// true.
bool CTWork_ConfigMode::Advance(DWORD ms, DWORD d) {
    clock_ += ms;
    if (clock_ < d && !skipAnimation_) return false;
    clock_ = d;
    return true;
}

// ---- opening ----

HRESULT CTWork_ConfigMode::StepIdle(DWORD) {
    return S_OK;
}

// The order is fixed by what each part needs: the frames use the texture from LoadImage,
// ChangePage links the items made by CreateItems, and PlaceTabFrame reads a tab's rectangle.
HRESULT CTWork_ConfigMode::StepInit(DWORD) {
    CGameSystemInf* system = GetGameSystemInf();
    // saved_ stays as the state to go back to, while edited_ is the working copy. Both must be
    // taken before anything on the screen can change the live settings.
    if (!saved_.Assign(*system) || !edited_.Assign(*system)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    keys_.CopyFrom(GetKeyAssignInfo());
    modified_ = pageControlFocused_ = inputLocked_ = skipAnimation_ = 0;
    focused_ = nullptr;
    HRESULT hr = LoadImage();
    if (FAILED(hr)) return ScreenError(hr);

    const SConfigLayout& layout = GetConfigLayout();
    PolyFrameDef frame{};
    SetFrameDefFromRcForm(&frame, layout.frameA);
    frame.image = video_;
    hr = background_.SetFrame(&frame);
    if (FAILED(hr)) return ScreenError(hr);
    background_.SetAlpha(0);
    background_.SetPosition(0, 0);
    background_.SetSize(1024, 576);
    SetFrameDefFromRcForm(&frame, layout.frameC);
    frame.image = video_;
    hr = tabFrame_.SetFrame(&frame);
    if (FAILED(hr)) return ScreenError(hr);

    hr = CreateItems();
    if (SUCCEEDED(hr)) hr = CreateHelpText();
    if (FAILED(hr)) return ScreenError(hr);
    SetFrameDefFromRcForm(&frame, layout.frameB);
    frame.image = video_;
    hr = cursor_.SetFrame(&frame);
    if (FAILED(hr)) return ScreenError(hr);
    cursor_.SetAlpha(0);
    cursorShown_ = false;

    hr = ChangePage();
    if (FAILED(hr)) return ScreenError(hr);
    page_->SetAlpha(0);
    page_->SetPosition(0, 0);
    PlaceTabFrame();

    hr = sprites_.Create(kSpriteCapacity);
    if (FAILED(hr)) return ScreenError(hr);
    // Set once everything that can fail has succeeded. OnProgramEnd looks at this mode, so from
    // here on an early end of the program puts saved_ back.
    SetConfigMode();

    clock_ = 0;
    screenAlpha_ = 0;
    sampleOpacity_ = system->GetWindowOpacity();
    topOffset_ = -10;
    bottomOffset_ = 10;
    // Drops the time spent loading, which would otherwise count as animation time in the first
    // frame of StepOpen.
    g_FrameTimer.ResetDelta();
    task_->Show();
    step_ = 2;
    return S_OK;
}

// Loads the picture into image_ and then builds video_ from it. image_ is kept as a member because
// the texture remains attached to it.
HRESULT CTWork_ConfigMode::LoadImage() {
    CArchiveReader member;
    HRESULT hr = OpenArchiveMember(&member, "wnd.arc", "Config1.4ag", nullptr);
    if (FAILED(hr)) return ScreenError(hr);
    image_ = std::make_unique<CSTexture>();
    BYTE key[kGaf4KeyBufferSize];
    // The key is derived from the member's name, so this string has to change together with the
    // name opened above.
    const UINT keyLength = Make4agKeyFromPath("Config1.4ag", key);
    SIZE size{};
    hr = Load4agToSTexture(image_.get(), &size, member.GetHandle(), 0, true, 0, 0, D3DFMT_UNKNOWN,
                           "Config1.4ag", key, keyLength);
    // Closed before the result is checked, so the reader is closed whether or not decoding worked.
    member.Close();
    if (FAILED(hr)) return ScreenError(hr);
    D3DSURFACE_DESC desc{};
    hr = image_->GetDesc(&desc);
    if (SUCCEEDED(hr))
        hr = g_Graphics.CreateTexture(&video_, desc.Width, 1, D3DFMT_UNKNOWN, false, "Config1.4ag");
    if (FAILED(hr)) {
        video_ = nullptr;
        return ReportDXError(SOURCE_POS, hr);
    }
    hr = video_->AttachSTexture(image_.get());
    if (SUCCEEDED(hr)) hr = video_->UpdateFromSTexture(true);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return S_OK;
}

// Builds the root item, two tabs and four buttons. The root's user value is this object, while
// each child's is its SConfigControlRecord; RootProc depends on that difference when it reads the
// pointers back.
HRESULT CTWork_ConfigMode::CreateItems() {
    if (root_ != nullptr) g_UiControl.DeleteItem(root_);
    const SConfigLayout& layout = GetConfigLayout();
    DuVUR::SItemDesc rd;
    rd.id = kConfigRootId;
    rd.flags = 16;
    rd.w = 1024;
    rd.h = 576;
    // The root itself leads nowhere; navigation runs over the links of its children.
    rd.linkUp = rd.linkDown = rd.linkLeft = rd.linkRight = DuVUR::kLinkStay;
    rd.user = reinterpret_cast<std::uintptr_t>(this);
    rd.owner = this;
    root_ = g_UiControl.CreateItem(nullptr, DuVUR::kItemKindItem, &rd, nullptr);
    if (root_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    root_->SetProc(&CTWork_ConfigMode::RootProc);
    root_->SetLayer(GetRootDepth());

    LONG x = layout.tabX;
    for (WORD i = 0; i < 2; ++i) {
        const SConfigPage& page = layout.pages[i];
        DuVUR::SItemDesc d;
        // The tab's id is its page number. HandleDecide assigns the id straight to pageNumber_,
        // and ChangePage uses pageNumber_ as a link target.
        d.id = i;
        d.flags = 5;
        d.x = x, d.y = layout.tabY, d.w = page.tabWidth, d.h = layout.tabHeight;
        // With two tabs, 1 - i is the other one. The outer left and right links are replaced
        // below, and ChangePage later overwrites the up and down links.
        d.linkUp = d.linkDown = d.linkLeft = d.linkRight = 1u - i;
        d.user = reinterpret_cast<std::uintptr_t>(&tabs_[i]);
        d.owner = this;
        tabs_[i] = SConfigControlRecord{};
        tabs_[i].help = page.help;
        tabs_[i].parts = page.tab;
        tabs_[i].item = g_UiControl.CreateItem(root_, DuVUR::kItemKindButton, &d, nullptr);
        if (tabs_[i].item == nullptr) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return E_FAIL;
        }
        x += page.tabWidth + layout.tabSpacing;
    }
    // Opens the tabs' own ring at both ends so that left and right pass on into the button row.
    tabs_[0].item->SetLinkLeft(kConfigDiscardButton);
    tabs_[1].item->SetLinkRight(kConfigSheetButton);

    for (WORD i = 0; i < 4; ++i) {
        // The layout runs opposite to the ids, so button 0 takes entry 3 and button 3 takes entry
        // 0.
        const SConfigButton& b = layout.buttons[3 - i];  // the file holds 1013 first
        DuVUR::SItemDesc d;
        d.id = kConfigSheetButton + i;
        d.flags = 5;
        d.x = b.rect.x, d.y = b.rect.y, d.w = b.rect.width, d.h = b.rect.height;
        // Adding 3 modulo 4 is one step back without going below zero: button 0 gets 3 and button
        // 2 gets 1. The next line steps forward, where button 3 wraps to 0.
        d.linkUp = d.linkLeft = kConfigSheetButton + (i + 3u) % 4;
        d.linkDown = d.linkRight = kConfigSheetButton + (i + 1u) % 4;
        d.user = reinterpret_cast<std::uintptr_t>(&buttons_[i]);
        d.owner = this;
        buttons_[i] = SConfigControlRecord{};
        buttons_[i].help = b.help;
        buttons_[i].parts = b.parts;
        buttons_[i].item = g_UiControl.CreateItem(root_, DuVUR::kItemKindButton, &d, nullptr);
        if (buttons_[i].item == nullptr) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return E_FAIL;
        }
    }
    // The counterpart of the tab links above: left from the first button reaches tab 1, and right
    // from the last reaches tab 0.
    buttons_[0].item->SetLinkLeft(1);
    buttons_[3].item->SetLinkRight(0);
    // Stays disabled during the opening animation; StepOpenEnable turns it on.
    root_->Enable(false);
    return S_OK;
}

// Create the glyph store and the text field before joining them with AddField. The field remains
// empty until SetHelpText is called.
HRESULT CTWork_ConfigMode::CreateHelpText() {
    const DWORD pageSize = 256;
    HRESULT hr = glyphs_.Create(&g_Graphics, 1, &pageSize);
    if (SUCCEEDED(hr)) hr = help_.Create(&g_Graphics, nullptr, nullptr, 0);
    if (SUCCEEDED(hr)) hr = glyphs_.AddField(&help_);
    if (FAILED(hr)) return ScreenError(hr);
    const SConfigRect& r = GetConfigLayout().helpRect;
    help_.SetSize(r.width, r.height);
    help_.SetPosition(r.x, r.y);
    help_.SetCharSpace(0);
    help_.SetLineSpace(0);
    return S_OK;
}

// Null empties the help line. The decoration and anti-alias settings are read on each call, so a
// change to them shows with the next text set. A failure is only reported, since a missing help
// line does not stop the screen.
void CTWork_ConfigMode::SetHelpText(const char* text) {
    help_.Clear();
    helpText_ = text;
    if (text == nullptr) return;
    const CGameSystemInf* system = GetGameSystemInf();
    STextDesc d{};
    d.text = text;
    d.faceId = kHelpFace;
    d.height = kHelpHeight;
    d.attrs.bodyColour = 0xFFFFFF;
    d.attrs.flags = system->IsTextDecoration() ? kHelpDecoration : 0;
    d.attrs.quality = static_cast<BYTE>(system->GetAntiAliasFormat());
    d.attrs.shadowX = 1, d.attrs.shadowY = 1, d.attrs.shadowColour = 0, d.attrs.shadowAlpha = 255;
    d.attrs.outlineX = 1, d.attrs.outlineY = 1, d.attrs.outlineColour = 0,
    d.attrs.outlineAlpha = 255;
    d.alignFlags = kHelpAlign;
    if (FAILED(help_.SetText(&d)) || FAILED(help_.UpdateGlyphs(true)))
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
}

// Fades in while the upper group slides from -10 to 0, the lower from 10 to 0 and the page from
// -20 to 0. Halfway the offsets are -5 and 5, the alpha is 127 and the page stands at 11 - 20 =
// -9.
HRESULT CTWork_ConfigMode::StepOpen(DWORD ms) {
    CheckSkip(false);
    const DWORD d = kOpenTime;
    if (Advance(ms, d)) step_ = 3;
    const LONG t = static_cast<LONG>(clock_);
    topOffset_ = -10 + t * 10 / static_cast<LONG>(d);
    bottomOffset_ = 10 - t * 10 / static_cast<LONG>(d);
    screenAlpha_ = clock_ * 255 / d;
    page_->SetAlpha(static_cast<WORD>(screenAlpha_));
    page_->SetPosition(Eased(static_cast<double>(t) / d, 0.8) - 20, 0);
    return S_OK;
}

HRESULT CTWork_ConfigMode::StepOpenSkip(DWORD) {
    CheckSkip(false);
    step_ = 4;
    return S_OK;
}

HRESULT CTWork_ConfigMode::StepOpenEnable(DWORD) {
    CheckSkip(false);
    root_->Enable(true);
    step_ = 5;
    return S_OK;
}

// ---- resting ----

HRESULT CTWork_ConfigMode::StepMain(DWORD) {
    skipAnimation_ = 0;
    if (g_Input.IsPush(kInputRightClick | kInputCancel | kInputSettings) != 0) {
        byMouse_ = g_Input.IsPush(kInputRightClick) != 0 ? 1 : 0;
        SetInputEnabled(false);
        // These inputs follow the discard path. With nothing modified, StepAskDiscard answers yes
        // by itself and the screen closes without a question.
        step_ = 26;
    } else if (g_Input.IsPush(kInputSwitchLeft) != 0 && pageNumber_ == 1) {
        // pageNumber_ changes now, but page_ is still the old page until ChangePage runs. In
        // between, the tab frame already marks the new tab while the old page slides out.
        pageNumber_ = 0;
        byMouse_ = 0;
        SetInputEnabled(false);
        RequestSystemSe(1);
        step_ = 11;
    } else if (g_Input.IsPush(kInputSwitchRight) != 0 && pageNumber_ == 0) {
        pageNumber_ = 1;
        byMouse_ = 0;
        SetInputEnabled(false);
        RequestSystemSe(1);
        step_ = 6;
    }
    return S_OK;
}

// Locks or unlocks the items around a step that must not be disturbed, and brings the focus back
// afterwards if the screen was last used by keys and automatic selection is on.
void CTWork_ConfigMode::SetInputEnabled(bool enable) {
    if (!enable) {
        // The focus is remembered and the lock set before the root is disabled. RootProc ignores
        // focus changes while inputLocked_ is set, so losing the focus through the disable cannot
        // clear focused_ or the cursor.
        focused_ = g_UiControl.GetFocus();
        inputLocked_ = 1;
        root_->Enable(false);
        return;
    }
    root_->Enable(true);
    // Unlocked before SetFocus, so that the resulting notification passes RootProc's check and
    // places the cursor and help text again.
    inputLocked_ = 0;
    if (!byMouse_ && GetGameSystemInf()->IsAutoSelectDefault() && focused_ != nullptr)
        g_UiControl.SetFocus(focused_, false);
}

// ---- page changes ----

HRESULT CTWork_ConfigMode::StartPageChange(bool next) {
    CheckSkip(true);
    if (pageControlFocused_) {
        PlaceCursor(nullptr);
        SetHelpText(nullptr);
    }
    if (!next) inputLocked_ = 1;
    PlaceTabFrame();
    clock_ = 0;
    // A skip jumps over the slide-out straight to the step that swaps the pages, 8 or 13.
    if (next)
        step_ = skipAnimation_ ? 8 : 7;
    else
        step_ = skipAnimation_ ? 13 : 12;
    return S_OK;
}

// Swaps the pages between the two slides. On a skip the new page is put in its final place at full
// alpha at once; the slide-in that follows then ends on its first call.
HRESULT CTWork_ConfigMode::ChangePageStep() {
    CheckSkip(false);
    HRESULT hr = ChangePage();
    if (FAILED(hr)) return ScreenError(hr);
    if (skipAnimation_) {
        page_->SetPosition(0, 0);
        page_->SetAlpha(255);
    } else {
        // Alpha 0 hides the page until the slide-in step first places it. That matters for the
        // previous direction, whose slide starts from -20 and not from 20.
        page_->SetAlpha(0);
        page_->SetPosition(20, 0);
    }
    clock_ = 0;
    // Building a page takes time that must not be counted as part of the slide-in.
    g_FrameTimer.ResetDelta();
    return S_OK;
}

HRESULT CTWork_ConfigMode::StepNextStart(DWORD) {
    return StartPageChange(true);
}

HRESULT CTWork_ConfigMode::StepPrevStart(DWORD) {
    return StartPageChange(false);
}

// Moves the old page out to the left and fades it: halfway it is at -11 with alpha 255 - 127 =
// 128. StepPrevOut does the same to the right.
HRESULT CTWork_ConfigMode::StepNextOut(DWORD ms) {
    CheckSkip(false);
    if (Advance(ms, kSlideTime)) step_ = 8;
    page_->SetPosition(-Eased(static_cast<double>(clock_) / kSlideTime, 0.8), 0);
    page_->SetAlpha(static_cast<WORD>(255 - clock_ * 255 / kSlideTime));
    return S_OK;
}

HRESULT CTWork_ConfigMode::StepPrevOut(DWORD ms) {
    CheckSkip(false);
    if (Advance(ms, kSlideTime)) step_ = 13;
    page_->SetPosition(Eased(static_cast<double>(clock_) / kSlideTime, 0.8), 0);
    page_->SetAlpha(static_cast<WORD>(255 - clock_ * 255 / kSlideTime));
    return S_OK;
}

HRESULT CTWork_ConfigMode::StepNextChange(DWORD) {
    HRESULT hr = ChangePageStep();
    if (SUCCEEDED(hr)) step_ = 9;
    return hr;
}

HRESULT CTWork_ConfigMode::StepPrevChange(DWORD) {
    HRESULT hr = ChangePageStep();
    if (SUCCEEDED(hr)) step_ = 14;
    return hr;
}

// Brings the new page in from the right, from 20 to 0. The exponent 0.3 makes most of the way pass
// early: halfway through, the page is already at 20 - 16 = 4.
HRESULT CTWork_ConfigMode::StepNextIn(DWORD ms) {
    CheckSkip(false);
    if (Advance(ms, kSlideTime)) step_ = 10;
    page_->SetPosition(20 - Eased(static_cast<double>(clock_) / kSlideTime, 0.3), 0);
    page_->SetAlpha(static_cast<WORD>(clock_ * 255 / kSlideTime));
    return S_OK;
}

// The mirror image of StepNextIn, coming from the left: -20 at the start, -4 halfway and 0 at the
// end.
HRESULT CTWork_ConfigMode::StepPrevIn(DWORD ms) {
    CheckSkip(false);
    if (Advance(ms, kSlideTime)) step_ = 15;
    page_->SetPosition(Eased(static_cast<double>(clock_) / kSlideTime, 0.3) - 20, 0);
    page_->SetAlpha(static_cast<WORD>(clock_ * 255 / kSlideTime));
    return S_OK;
}

HRESULT CTWork_ConfigMode::StepNextSkip(DWORD) {
    CheckSkip(false);
    step_ = 16;
    return S_OK;
}

HRESULT CTWork_ConfigMode::StepPrevSkip(DWORD) {
    CheckSkip(false);
    step_ = 16;
    return S_OK;
}

// Both directions end here. If a page control had the focus before the change, the new page's
// first item gets it; otherwise the remembered tab or button does. After mouse use, or without
// automatic selection, nothing is focused.
HRESULT CTWork_ConfigMode::StepChangeEnd(DWORD) {
    skipAnimation_ = 0;
    inputLocked_ = 0;
    root_->Enable(true);
    if (!byMouse_ && GetGameSystemInf()->IsAutoSelectDefault()) {
        if (pageControlFocused_)
            page_->FocusFirstItem();
        else if (focused_ != nullptr)
            g_UiControl.SetFocus(focused_, false);
    }
    step_ = 5;
    return S_OK;
}

// Replaces page_ with a new page for pageNumber_ and ties its controls into the key navigation. It
// needs root_ and the tab and button items to exist already.
HRESULT CTWork_ConfigMode::ChangePage() {
    if (pageNumber_ >= 2) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    // A remembered page control goes with its page.
    if (focused_ != nullptr && focused_->GetId() >= kConfigFirstControlId &&
        focused_->GetId() < kConfigFirstButtonId)
        focused_ = nullptr;
    if (page_ != nullptr) {
        HRESULT hr = page_->Release();
        if (FAILED(hr)) return ScreenError(hr);
        page_.reset();
    }
    CConfigModePgae* page = nullptr;
    HRESULT hr = kPageFactories[pageNumber_](&page);
    if (FAILED(hr)) return ScreenError(hr);
    page_.reset(page);
    hr = page_->Create(&g_UiControl, root_, this);
    if (FAILED(hr)) return ScreenError(hr);

    DuVUR::CItem* first = nullptr;
    DuVUR::CItem* last = nullptr;
    const WORD firstId = page_->GetFirstItem(&first);
    const WORD lastId = page_->GetLastItem(&last);
    DWORD up = DuVUR::kLinkStay, down = DuVUR::kLinkStay;
    // An id below kConfigFirstControlId means there is no control to link to, so up and down on
    // the tabs and buttons then stay where they are.
    if (firstId >= kConfigFirstControlId && lastId >= kConfigFirstControlId) {
        // Up from the first control and down from the last both lead to the current page's tab,
        // whose id equals pageNumber_. From any tab or button, up enters the page at its last
        // control and down at its first, which closes the loop.
        first->SetLinkUp(pageNumber_);
        last->SetLinkDown(pageNumber_);
        up = lastId;
        down = firstId;
    }
    for (SConfigControlRecord* r :
         {&tabs_[0], &tabs_[1], &buttons_[0], &buttons_[1], &buttons_[2], &buttons_[3]}) {
        r->item->SetLinkUp(up);
        r->item->SetLinkDown(down);
    }
    return S_OK;
}

// ---- closing ----

HRESULT CTWork_ConfigMode::StepCloseStart(DWORD) {
    CheckSkip(true);
    clock_ = 0;
    PlaceCursor(nullptr);
    step_ = 18;
    return S_OK;
}

// Runs StepOpen backwards: the groups move out to -10 and 10, the page slides from 0 to -20 and
// the alpha falls from 255 to 0. Halfway the alpha is 128 and the page is at -9.
HRESULT CTWork_ConfigMode::StepClose(DWORD ms) {
    CheckSkip(false);
    const DWORD d = kOpenTime;
    if (Advance(ms, d)) step_ = 19;
    const LONG t = static_cast<LONG>(clock_);
    topOffset_ = -(t * 10 / static_cast<LONG>(d));
    bottomOffset_ = t * 10 / static_cast<LONG>(d);
    screenAlpha_ = 255 - clock_ * 255 / d;
    page_->SetAlpha(static_cast<WORD>(screenAlpha_));
    page_->SetPosition(Eased(1.0 - static_cast<double>(t) / d, 0.8) - 20, 0);
    return S_OK;
}

// Tells the caller whether the last input came from the mouse. step_ is still written after
// EndTask, so the object has to outlive that call; step 20 then does nothing if the task is run
// again.
HRESULT CTWork_ConfigMode::StepCloseEnd(DWORD) {
    CheckSkip(false);
    if (callerFlag_ != nullptr) *callerFlag_ = byMouse_;
    EndTask(task_);
    step_ = 20;
    return S_OK;
}

// ---- the settings sheet ----

HRESULT CTWork_ConfigMode::StepSheetStart(DWORD) {
    step_ = 22;
    return S_OK;
}

// Hands the working copy to the settings sheet. The config mode is off while the sheet is up, so
// OnProgramEnd would not restore saved_ during that time.
HRESULT CTWork_ConfigMode::StepSheet(DWORD) {
    ClearConfigMode();
    if (ShowSettingListProp(GetReportMainWindow(), &edited_, &keys_, false, true)) {
        // A true result makes the sheet's settings the new baseline: they are copied to saved_, so
        // a later discard goes back to them and not to the state at opening.
        modified_ = 0;
        if (!saved_.Assign(edited_)) Report(SOURCE_POS, REPORT_ERROR, kTextError);
    }
    SetConfigMode();
    // Runs whatever the sheet returned, so that the page's controls and the live sound and opacity
    // are brought in line with the settings.
    HRESULT hr = ApplyLiveSettings();
    if (FAILED(hr)) return ScreenError(hr);
    step_ = 23;
    return S_OK;
}

HRESULT CTWork_ConfigMode::StepSheetEnd(DWORD) {
    // Counts as mouse use, so SetInputEnabled does not put the focus back on an item after the
    // sheet.
    byMouse_ = 1;
    SetInputEnabled(true);
    step_ = 5;
    return S_OK;
}

// Passes the window opacity and the listed sound settings from edited_ to the running game before
// they are applied for good. Other settings wait for the commit in StepApply, and a discard undoes
// these through saved_.
HRESULT CTWork_ConfigMode::ApplyLiveSettings() {
    HRESULT hr = page_->LoadValues();
    if (FAILED(hr)) return ScreenError(hr);
    CGameSystemInf* system = GetGameSystemInf();
    system->SetWindowOpacity(edited_.GetWindowOpacity());
    for (DWORD bit : kLiveSoundBits) {
        system->SetSoundBit(bit, edited_.IsSoundBit(bit));
        system->SetVolume(bit, edited_.GetVolume(bit));
    }
    sampleOpacity_ = edited_.GetWindowOpacity();
    if (!g_SndManager.UpdateAllVolumes()) return ScreenError(E_FAIL);
    return S_OK;
}

// ---- questions ----

HRESULT CTWork_ConfigMode::Ask(const char* text, DWORD confirmation) {
    DWORD style = 0x101;
    if (!byMouse_ && GetGameSystemInf()->IsAutoSelectDefault()) style += 32;
    answer_ = 0;
    HRESULT hr = OpenQueryDialogEs(&dialog_, task_, 0, task_->GetDrawPriority() + 10, &answer_,
                                   &byMouse_, text, kYes, kCancel, style, confirmation);
    if (FAILED(hr)) return ScreenError(hr);
    if (hr == 1) answer_ = 1;
    return S_OK;
}

// True also when no dialog was opened, which lets the unmodified case and an immediate yes pass
// through the same waiting steps.
bool CTWork_ConfigMode::AnswerReady() const {
    return dialog_ == nullptr || !IsTaskAlive(dialog_);
}

// With nothing modified the answer is set to yes without asking, and StepApply then goes on to
// commit and close.
HRESULT CTWork_ConfigMode::StepAskApply(DWORD) {
    if (!modified_) {
        answer_ = 1;
    } else {
        HRESULT hr = Ask(kAskApply, kConfirmApply);
        if (FAILED(hr)) return hr;
    }
    step_ = 25;
    return S_OK;
}

HRESULT CTWork_ConfigMode::StepAskDiscard(DWORD) {
    if (!modified_) {
        answer_ = 1;
    } else {
        HRESULT hr = Ask(kAskDiscard, kConfirmDiscard);
        if (FAILED(hr)) return hr;
    }
    step_ = 27;
    return S_OK;
}

// Asks even when nothing has been modified, unlike the apply and discard questions.
HRESULT CTWork_ConfigMode::StepAskReset(DWORD) {
    HRESULT hr = Ask(kAskReset, kConfirmReset);
    if (FAILED(hr)) return hr;
    step_ = 29;
    return S_OK;
}

// Returns without changing step_ until the dialog is gone, so it is called again each time. Any
// answer other than 1 goes back to the resting step with input enabled.
HRESULT CTWork_ConfigMode::StepApply(DWORD) {
    if (!AnswerReady()) return S_OK;
    dialog_ = nullptr;
    if (answer_ != 1) {
        SetInputEnabled(true);
        step_ = 5;
        return S_OK;
    }
    CGameSystemInf* system = GetGameSystemInf();
    // edited_ was copied when the screen opened, so its confirmation flag and window mode may be
    // out of date. The live flag is read before the commit and written back after it, and the live
    // window mode is copied into edited_ first.
    const bool confirm = system->IsConfirmEnabled(kConfirmApply);
    edited_.SetWindowMode(system->IsWindowMode());
    if (!CommitSettingListProp(&edited_, nullptr)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    system->SetConfirmEnabled(kConfirmApply, confirm);
    // Must come before the closing steps end the task; with the mode still on, the destroy message
    // would bring saved_ back over the committed settings.
    ClearConfigMode();
    step_ = 17;
    return S_OK;
}

// Waits as StepApply does and then restores saved_. The confirmation flag and window mode are read
// before the restore and written back after it, so their current values survive.
HRESULT CTWork_ConfigMode::StepDiscard(DWORD) {
    if (!AnswerReady()) return S_OK;
    dialog_ = nullptr;
    if (answer_ != 1) {
        SetInputEnabled(true);
        step_ = 5;
        return S_OK;
    }
    CGameSystemInf* system = GetGameSystemInf();
    const bool confirm = system->IsConfirmEnabled(kConfirmDiscard);
    const bool windowed = system->IsWindowMode();
    if (!RevertSettingListProp(&saved_)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    system->SetConfirmEnabled(kConfirmDiscard, confirm);
    system->SetWindowMode(windowed);
    ClearConfigMode();
    step_ = 17;
    return S_OK;
}

HRESULT CTWork_ConfigMode::StepReset(DWORD) {
    if (!AnswerReady()) return S_OK;
    dialog_ = nullptr;
    if (answer_ == 1) {
        // Only the working copy is reset, and its last save slot and save screen page are passed
        // in to be kept. The screen stays open, so the defaults still need an apply to be
        // committed.
        edited_.ResetToDefaults(edited_.GetLastSavedSlot(), edited_.GetSaveScreenPage());
        HRESULT hr = ApplyLiveSettings();
        if (FAILED(hr)) return ScreenError(hr);
    }
    SetInputEnabled(true);
    step_ = 5;
    return S_OK;
}

// ---- the end of the program and device resets ----

void CTWork_ConfigMode::OnProgramEnd() {
    if (!IsConfigMode()) return;
    if (!RevertSettingListProp(&saved_)) Report(SOURCE_POS, REPORT_ERROR, kTextError);
    ClearConfigMode();
}

// There is nothing to rebuild before the first page exists, so that counts as success.
HRESULT CTWork_ConfigMode::OnDeviceRestored() {
    return page_ != nullptr ? page_->OnDeviceRestored() : S_OK;
}

// ---- items and notifications ----

void CTWork_ConfigMode::PlaceCursor(DuVUR::CItem* item) {
    const auto* r = item != nullptr ? item->GetUserPointer<SConfigControlRecord>() : nullptr;
    if (item == nullptr || item->GetId() < 2 || (r != nullptr && r->kind == kConfigRadio)) {
        cursor_.SetAlpha(0);
        cursorShown_ = false;
        return;
    }
    cursor_.SetSize(item->GetWidth() + 4, item->GetHeight() + 4);
    // The height is read back after SetSize, as the frame may not take the size asked for, and the
    // cursor is centred on it. For an item 20 high and a frame of 24, the offset is (20 - 24) >> 1
    // = -2, matching the 2 pixel margin at the left.
    const LONG frameHeight = cursor_.GetSize().height;
    cursor_.SetPosition(item->GetX() - 2, item->GetY() + ((item->GetHeight() - frameHeight) >> 1));
    cursor_.SetAlpha(static_cast<BYTE>(screenAlpha_));
    cursorShown_ = true;
}

// Fits the frame to the tab of pageNumber_, which during a page change is already the new page. It
// does nothing before that tab exists.
void CTWork_ConfigMode::PlaceTabFrame() {
    const DuVUR::CItem* tab = tabs_[pageNumber_ < 2 ? pageNumber_ : 0].item;
    if (tab == nullptr) return;
    tabRect_ = RECT{tab->GetX(), tab->GetY(), tab->GetX() + tab->GetWidth(),
                    tab->GetY() + tab->GetHeight()};
    tabRectApplied_ = tabRect_;
    tabFrame_.SetPosition(tabRect_.left, tabRect_.top);
    tabFrame_.SetSize(tabRect_.right - tabRect_.left, tabRect_.bottom - tabRect_.top);
}

// Acts on a clicked or key-decided button, tab or check box. The work is not done here: input is
// locked and step_ set, so it happens in the next RunStep call. Choosing the tab of the current
// page only plays the sound.
void CTWork_ConfigMode::HandleDecide(DuVUR::CItem* item) {
    const WORD id = item->GetId();
    switch (id) {
        case kConfigSheetButton:
            SetInputEnabled(false);
            step_ = 21;
            break;
        case kConfigResetButton:
            SetInputEnabled(false);
            step_ = 28;
            break;
        case kConfigApplyButton:
            SetInputEnabled(false);
            step_ = 24;
            break;
        case kConfigDiscardButton:
            SetInputEnabled(false);
            step_ = 26;
            break;
        default:
            if (id < kConfigFirstControlId) {
                if (id != pageNumber_) {
                    const DWORD previous = pageNumber_;
                    pageNumber_ = id;
                    SetInputEnabled(false);
                    // The higher page number goes through the next steps and the lower through the
                    // previous ones, so the slide matches the order of the tabs.
                    step_ = id > previous ? 6 : 11;
                }
            } else if (id < kConfigFirstButtonId && page_ != nullptr) {
                auto* r = item->GetUserPointer<SConfigControlRecord>();
                // The check box is flipped before the page is told, so the page sees the new value
                // in OnDecide.
                if (r != nullptr && r->kind == kConfigCheckBox) r->checked = r->checked ? 0 : 1;
                page_->OnDecide(id);
            }
            break;
    }
    RequestSystemSe(1);
}

// Receives the notifications of the root's children; other messages go to the default procedure.
// The object comes from the root's user value and the control's record from the child's, and a
// child without a record is ignored.
DWORD CTWork_ConfigMode::RootProc(DuVUR::CItem* item, DWORD message, void* param, void* form) {
    if (message != DuVUR::UIM_NOTIFY || param == nullptr)
        return DuVUR::CItem::DefaultProc(item, message, param, form);
    auto* w = item->GetUserPointer<CTWork_ConfigMode>();
    const auto* n = static_cast<const DuVUR::SNotify*>(param);
    if (w == nullptr || n->item == nullptr) return 0;
    auto* r = n->item->GetUserPointer<SConfigControlRecord>();
    if (r == nullptr) return 0;
    const WORD id = n->item->GetId();
    // While input is locked the cursor, help text and focused_ stay as they were. The dispatch by
    // kind below still runs, so a control's drawn state follows its notifications even then.
    if (n->code == DuVUR::UIN_CHILD_FOCUS && !w->inputLocked_) {
        w->PlaceCursor(n->item);
        w->focused_ = n->item;
        w->pageControlFocused_ = id >= kConfigFirstControlId && id < kConfigFirstButtonId ? 1 : 0;
        w->SetHelpText(r->help);
    } else if (n->code == DuVUR::UIN_CHILD_UNFOCUS && !w->inputLocked_) {
        w->PlaceCursor(nullptr);
        w->focused_ = nullptr;
        w->pageControlFocused_ = 0;
        w->SetHelpText(nullptr);
    }
    switch (r->kind) {
        case kConfigButton:
        case kConfigCheckBox:
            w->OnButtonNotify(r, n);
            break;
        case kConfigSlider:
            w->OnSliderNotify(r, n);
            break;
        case kConfigRadio:
            w->OnRadioNotify(r, n);
            break;
        default:
            break;
    }
    return 0;
}

// Turns a button's or check box's notifications into the state that selects its picture. byMouse_
// is set before HandleDecide because SetInputEnabled and the questions depend on it later.
void CTWork_ConfigMode::OnButtonNotify(SConfigControlRecord* r, const DuVUR::SNotify* n) {
    switch (n->code) {
        case DuVUR::UIN_FOCUS_BY_MOUSE:
        case DuVUR::UIN_FOCUS_BY_KEY:
            OnFocusGained(r, n->code == DuVUR::UIN_FOCUS_BY_MOUSE);
            break;
        case DuVUR::UIN_PRESSED:
            r->state = kConfigStatePressed;
            break;
        case DuVUR::UIN_PRESS_LEFT:
        case DuVUR::UIN_FOCUS_LOST:
            r->state = kConfigStateNormal;
            break;
        case DuVUR::UIN_CLICKED:
        case DuVUR::UIN_DECIDED:
            r->state = kConfigStateHighlighted;
            byMouse_ = n->code == DuVUR::UIN_CLICKED ? 1 : 0;
            HandleDecide(n->item);
            break;
        default:
            break;
    }
}

void CTWork_ConfigMode::OnFocusGained(SConfigControlRecord* r, bool byMouse) {
    r->state = kConfigStateHighlighted;
    byMouse_ = byMouse ? 1 : 0;
    RequestSystemSe(0);
}

// A slider's part or a radio group's choice under the cursor; the cursor sound only when it moved.
void CTWork_ConfigMode::OnPartHighlighted(SConfigControlRecord* r, LONG part, BYTE byPointer) {
    r->state = kConfigStateHighlighted;
    byMouse_ = byPointer;
    if (part != r->hot) {
        r->hot = part;
        RequestSystemSe(0);
    }
}

// Plays no sound itself: the slider adds one on the press, while a radio group sounds when the
// choice is made.
void CTWork_ConfigMode::OnPartPressed(SConfigControlRecord* r, LONG part, BYTE byPointer) {
    r->state = kConfigStatePressed;
    r->hot = part;
    byMouse_ = byPointer;
}

void CTWork_ConfigMode::OnSliderNotify(SConfigControlRecord* r, const DuVUR::SNotify* n) {
    // The larger notification type is valid only for the part codes, so its fields are read only
    // in the highlight and press cases.
    const auto* part = static_cast<const DuVUR::SNotifyPart*>(static_cast<const void*>(n));
    switch (n->code) {
        case DuVUR::UIN_FOCUS_BY_MOUSE:
        case DuVUR::UIN_FOCUS_BY_KEY:
            OnFocusGained(r, n->code == DuVUR::UIN_FOCUS_BY_MOUSE);
            break;
        // Leaving a part keeps hot, so coming back to the same part is silent. Losing the focus or
        // releasing the part sets hot to -1, and the next highlight sounds again.
        case DuVUR::UIN_PRESS_LEFT:
        case DuVUR::UIN_PART_LEAVE:
            r->state = kConfigStateNormal;
            break;
        case DuVUR::UIN_FOCUS_LOST:
        case DuVUR::UIN_PART_RELEASE:
            r->state = kConfigStateNormal;
            r->hot = -1;
            break;
        case DuVUR::UIN_PART_HIGHLIGHT:
            OnPartHighlighted(r, static_cast<LONG>(part->part), part->byPointer);
            break;
        case DuVUR::UIN_PART_PRESS:
            OnPartPressed(r, static_cast<LONG>(part->part), part->byPointer);
            RequestSystemSe(1);
            break;
        case DuVUR::UIN_POSITION: {
            const WORD id = n->item->GetId();
            // The range check keeps ids that do not belong to the page, such as tabs and buttons,
            // from reaching it.
            if (id >= kConfigFirstControlId && id < kConfigFirstButtonId && page_ != nullptr)
                page_->OnSliderChanged(id, CConfigModePgae::GetSliderValue(r));
            break;
        }
        default:
            break;
    }
}

void CTWork_ConfigMode::OnRadioNotify(SConfigControlRecord* r, const DuVUR::SNotify* n) {
    // As with the sliders, the choice fields are read only for codes that carry a choice.
    const auto* choice = static_cast<const DuVUR::SNotifyChoice*>(static_cast<const void*>(n));
    switch (n->code) {
        case DuVUR::UIN_FOCUS_BY_MOUSE:
        case DuVUR::UIN_FOCUS_BY_KEY:
            OnFocusGained(r, n->code == DuVUR::UIN_FOCUS_BY_MOUSE);
            break;
        case DuVUR::UIN_PRESSED:
            r->state = kConfigStatePressed;
            break;
        case DuVUR::UIN_PRESS_LEFT:
        case DuVUR::UIN_CHOICE_LEAVE:
            r->state = kConfigStateNormal;
            break;
        case DuVUR::UIN_FOCUS_LOST:
        case DuVUR::UIN_CHOICE_UNHIGHLIGHT:
            r->state = kConfigStateNormal;
            r->hot = -1;
            break;
        case DuVUR::UIN_CHOICE_HIGHLIGHT:
            OnPartHighlighted(r, static_cast<LONG>(choice->choice), choice->byPointer);
            break;
        case DuVUR::UIN_CHOICE_PRESS:
            OnPartPressed(r, static_cast<LONG>(choice->choice), choice->byPointer);
            break;
        case DuVUR::UIN_CHOICE_CLICKED:
        case DuVUR::UIN_CHOICE_DECIDED: {
            r->state = kConfigStateHighlighted;
            // A clicked choice came from the mouse and a decided one from the keys; both then tell
            // the page which choice was taken.
            byMouse_ = n->code == DuVUR::UIN_CHOICE_CLICKED ? 1 : 0;
            RequestSystemSe(1);
            const WORD id = n->item->GetId();
            if (id >= kConfigFirstControlId && id < kConfigFirstButtonId && page_ != nullptr)
                page_->OnRadioChanged(id, static_cast<int>(choice->choice));
            break;
        }
        default:
            break;
    }
}

// ---- drawing ----

HRESULT CTWork_ConfigMode::DrawGroup(const std::vector<SRcCell>& group, LONG dy, bool clear) {
    if (clear) {
        sprites_.Clear();
        sprites_.SetTexture(video_);
        sprites_.SetBlend(0);
    }
    for (const SRcCell& part : group) {
        // x2 and y2 are a width and a height, not a corner: x1 = 100 with x2 = 40 reads the
        // columns from 100 up to 140. x0 and y0 are the position on the screen.
        const RECT src{part.x1, part.y1, part.x1 + part.x2, part.y1 + part.y2};
        sprites_.AddSprite(part.x0, part.y0 + dy, &src, static_cast<WORD>(screenAlpha_));
    }
    return S_OK;
}

// Paints from back to front: background, cursor, the upper and fixed groups, help text, tab frame,
// the lower group with tabs and buttons, and the page on top. sprites_ is reused for each group,
// so every batch has to be drawn before the next DrawGroup clears it.
HRESULT CTWork_ConfigMode::Draw() {
    const BYTE alpha = static_cast<BYTE>(screenAlpha_);
    background_.SetAlpha(alpha);
    background_.Draw(&g_Graphics, nullptr);
    if (screenAlpha_ < 1) return S_OK;
    if (cursorShown_) {
        cursor_.SetAlpha(alpha);
        cursor_.Draw(&g_Graphics, nullptr);
    }
    const SConfigLayout& layout = GetConfigLayout();
    DrawGroup(layout.groups[0], topOffset_, true);
    sprites_.Draw(&g_Graphics, nullptr);
    DrawGroup(layout.groups[2], 0, true);
    sprites_.Draw(&g_Graphics, nullptr);
    help_.Draw(static_cast<WORD>(screenAlpha_));
    tabFrame_.SetAlpha(alpha);
    tabFrame_.Draw(&g_Graphics, nullptr);
    DrawGroup(layout.groups[1], bottomOffset_, true);
    for (const SConfigControlRecord* r :
         {&tabs_[0], &tabs_[1], &buttons_[0], &buttons_[1], &buttons_[2], &buttons_[3]}) {
        // The mask limits the state to the four pictures of a control. Tabs and buttons join the
        // lower group's batch and share its offset, so they slide with it.
        const SRcCell& part = r->parts[r->state & 3];
        const RECT src{part.x1, part.y1, part.x1 + part.x2, part.y1 + part.y2};
        sprites_.AddSprite(r->item->GetX() + part.x0, r->item->GetY() + part.y0 + bottomOffset_,
                           &src, static_cast<WORD>(screenAlpha_));
    }
    sprites_.Draw(&g_Graphics, nullptr);
    sprites_.SetTexture(nullptr);
    if (page_ != nullptr) {
        HRESULT hr = page_->Draw();
        if (FAILED(hr)) return ScreenError(hr);
    }
    return S_OK;
}

// ---- task steps ----

TaskResult* ConfigModeMoveStep(TaskResult* out, CTaskInfo* task) {
    CTWork_ConfigMode* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_ConfigMode>(task, &w);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    hr = w->RunStep(g_FrameTimer.GetFrameTime());
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ConfigModeDrawStep(TaskResult* out, CTaskInfo* task) {
    return DialogDrawStep<CTWork_ConfigMode>(out, task);
}
