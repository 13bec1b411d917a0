/*
 * Runs the modal settings sheet and carries its values between a settings record, a working copy
 * and the global state. RunSheet creates a CSettingListProp and a CSettingWork, passes the
 * callbacks below through Setup and blocks in DialogBoxParamA; the dialog procedure then reaches
 * the work through the user pointer. OnInit fills the working copy, the pages edit it, and
 * StoreSettingValues copies it to the target record when a closing is accepted. After the dialog
 * ends, RunSheet commits or reverts the global record if saving was asked for. Sound differs: its
 * changes reach the global record while the sheet is open, so cancelling has to restore them from
 * saved values.
 */
#include "save/setting_sheet.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/dialog_helpers.h"
#include "core/joystick.h"
#include "core/report.h"
#include "core/task_controller.h"
#include "data/system_inf_file.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/session_end.h"
#include "platform/user/input.h"
#include "platform/user/msgbox.h"
#include "platform/user/window.h"
#include "save/save_boxes.h"
#include "sound/sound_device.h"
#include "sound/sound_manager.h"
#include "sound/voice_ducking.h"

namespace {

// Its pointers are null until SetSettingSheetHost runs, so the sound manager, input, main window,
// title and wheel function are each tested before use.
SettingSheetHost g_host;

// Stands in for callbacks the caller left null. Answering true lets the sheet go on, since false
// from onInit fails the building and false from onOk or onCancel keeps the sheet open.
bool AlwaysTrue(HWND, LPARAM, void*) {
    return true;
}

// No is the default button, so a plain Enter does not confirm. Whatever is not IDYES counts as a
// refusal, including the 0 that MessageBoxA returns when it fails.
bool Ask(HWND owner, const char* text) {
    const char* title = g_host.gameTitle != nullptr ? g_host.gameTitle : "";
    return MessageBoxA(owner, text, title, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// Replaying is for changed sound switches; a change of volume needs just the update. Without a
// sound manager nothing happens, so callers need no test of their own.
void RefreshSound(bool replay) {
    if (g_host.soundManager == nullptr) return;
    if (replay) g_host.soundManager->ReplayAll();
    g_host.soundManager->UpdateAllVolumes();
}

// A null user pointer is reported here once; the callbacks then test the result and return false.
CSettingWork* WorkOf(void* user) {
    if (user == nullptr) Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return static_cast<CSettingWork*>(user);
}

// ---- callbacks ----

void DropTooltip(CSettingWork* work) {
    if (work->tooltip != nullptr) DestroyWindow(work->tooltip);
    // Clearing the handle lets OnPageShow and OnDestroy both call this without destroying the same
    // window twice.
    work->tooltip = nullptr;
}

// Build calls this before it selects the first page, so the working copy is filled when that page
// is shown. The keys come from the global key table, even when the caller gave a record of its
// own.
bool OnInit(HWND, LPARAM, void* user) {
    CSettingWork* work = WorkOf(user);
    if (work == nullptr) return false;
    if (!LoadSettingValues(&work->values, work->target, kGroupAll, true) ||
        !work->values.keys.CopyFrom(GetKeyAssignInfo())) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // Set once the saved switches and volumes hold real values. RestoreLiveSound checks it, as
    // otherwise a sheet that failed early would write the zero defaults into the global record.
    work->liveSaved = true;
    InitSettingMixerLines(work);
    return true;
}

// Runs from Close whichever way the sheet ended. After a cancel, OnCancel has already put the
// global record's sound values back, so the refresh here comes after that restoring.
bool OnDestroy(HWND, LPARAM, void* user) {
    CSettingWork* work = WorkOf(user);
    if (work == nullptr) return false;
    CloseSettingMixerLines(work);
    DropTooltip(work);
    if (SettingSoundAvailable() && !work->standalone) RefreshSound(false);
    return true;
}

// The OnOk callback: asks for the confirmation when it is on, then writes the values back.
bool StoreSettingValues(HWND sheet, LPARAM, void* user) {
    CSettingWork* work = WorkOf(user);
    if (work == nullptr) return false;
    const CGameSystemInf& v = work->values.record;
    // The question is skipped in config mode. The setting is read from the working copy, so
    // switching this confirmation off in the sheet already applies to the OK that stores it.
    // Returning false keeps the sheet open with its values unchanged.
    if (v.IsConfirmEnabled(kConfirmSettingsOk) && !IsConfigMode() &&
        !Ask(sheet, KQ_CP932("設定を確定します。\nよろしいですか？")))
        return false;
    // From here the target record is changed. CopySettingGroups has no branch for the keys, which
    // is why the key table is copied separately below.
    CopySettingGroups(work->target, &v, kGroupAll);
    if (!GetKeyAssignInfo()->CopyFrom(&work->values.keys)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    if (g_host.setWheelNotchSize != nullptr) {
        LONG w = v.GetWheelSensitivity();
        // Limits the sensitivity to 1..10 before scaling: 3 gives 360, 0 is raised to 1 and gives
        // 120, and 15 is lowered to 10 and gives 1200.
        w = w < 1 ? 1 : w > 10 ? 10 : w;
        g_host.setWheelNotchSize(120 * w);
    }
    return true;
}

// Puts the sound page's live changes back as they were at opening (the global record's switches
// and volumes, and the wave-output lines' volumes).
void RestoreLiveSound(CSettingWork* work) {
    if (!work->liveSaved) return;
    CGameSystemInf* g = GetGameSystemInf();
    const SettingValues& s = work->values;
    // Takes one switch at a time out of the saved mask. With 0x23, bits 0, 1 and 5 are switched on
    // and bits 2 and 3 off; bit 4 is not in the list and stays as it is.
    for (DWORD bit : {0u, 1u, 2u, 3u, 5u})
        g->SetSoundBit(bit, (s.savedSoundSwitches >> bit & 1) != 0);
    for (DWORD bank : {0u, 1u, 2u, 3u, 4u, 5u}) g->SetVolume(bank, s.savedVolumes[bank]);
    // InitSettingMixerLines fills both vectors to the same length and CloseSettingMixerLines
    // empties both, so index i fits either one. Lines without a volume control are passed over
    // because their stored volume is just the initial 0.
    for (size_t i = 0; i < work->mixers.size(); ++i)
        if (work->mixers[i]->HasVolumeControl()) work->mixers[i]->SetVolume(work->mixerVolumes[i]);
}

bool OnCancel(HWND sheet, LPARAM, void* user) {
    CSettingWork* work = WorkOf(user);
    if (work == nullptr) return false;
    // When the session ends nobody is there to answer: the sheet is cancelled.
    if (work->values.record.IsConfirmEnabled(kConfirmSettingsCancel) &&
        platform::SessionEndSignal() == 0 &&
        !Ask(sheet, KQ_CP932("設定の変更内容を破棄して設定を終了します。\nよろしいですか？")))
        return false;
    RestoreLiveSound(work);
    return true;
}

// Resets the working copy for one page or for the whole sheet. Apart from sound, nothing outside
// the copy changes, so cancelling still drops the reset. Returning true makes Handle refresh the
// shown page; false leaves it alone.
bool OnReset(HWND sheet, LPARAM arg, void* user) {
    CSettingWork* work = WorkOf(user);
    if (work == nullptr) return false;
    // kSheetResetAll sends -1 and kSheetResetPage sends the current page's id.
    const bool all = static_cast<LONG>(arg) == -1;
    if (!Ask(sheet, all ? KQ_CP932("全ての設定を初期状態に戻します。\nよろしいですか？")
                        : KQ_CP932("現在のページの設定を初期状態に戻します。\nよろしいですか？")))
        return false;
    // A temporary record takes the defaults. It needs its character arrays before it can be filled
    // and copied from.
    CGameSystemInf defaults;
    if (FAILED(defaults.AllocCharacterArrays())) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    const CGameSystemInf& cur = *GetGameSystemInf();
    // The last saved slot and the save screen's page are handed over from the global record, so
    // the defaults are built around the current ones.
    defaults.ResetToDefaults(cur.GetLastSavedSlot(), cur.GetSaveScreenPage());
    // A page's id is also its bit in the group mask: page 8 gives 1 << 8 = 0x100, which is
    // kGroupMouse. The remainder keeps the shift below the 32 bits of the mask.
    const DWORD mask = all ? kGroupAll : 1u << (static_cast<DWORD>(arg) % 32);
    // The false keeps the sound state saved at opening. Saving again here would replace it with
    // the defaults, and cancel could no longer bring the old state back.
    LoadSettingValues(&work->values, &defaults, mask, false);
    // The key table lies outside CGameSystemInf, so copying the record's groups does not reach it.
    if (mask & kGroupKeys) ResetKeyAssign(&work->values.keys);
    if (mask & kGroupSound) {
        // Sound acts live, so its defaults must also go to the global record, and the sound
        // manager is told to replay and update its volumes.
        CGameSystemInf* g = GetGameSystemInf();
        for (DWORD bit : {0u, 1u, 2u, 3u, 5u}) g->SetSoundBit(bit, defaults.IsSoundBit(bit));
        for (DWORD bank : {0u, 1u, 2u, 3u, 5u}) g->SetVolume(bank, defaults.GetVolume(bank));
        CloseSettingMixerLines(work);
        InitSettingMixerLines(work);
        RefreshSound(true);
    }
    return true;
}

// Leaving a page keeps its values in the work: nothing to do.
bool OnPageLeave(HWND, LPARAM, void*) {
    return true;
}

// The shown page's help texts become its tooltips.
bool OnPageShow(HWND sheet, LPARAM arg, void* user) {
    CSettingWork* work = WorkOf(user);
    if (work == nullptr) return false;
    // The old tooltip belongs to the page being left, so it goes first, even when the new page
    // turns out to have no help.
    DropTooltip(work);
    const auto* notice = reinterpret_cast<const PageNotice*>(arg);
    if (notice == nullptr || notice->sheet == nullptr) return true;
    HWND page = notice->sheet->GetPageWindow();
    const SettingHelpRow* help = nullptr;
    for (const SettingPageRow* row = SettingPageTable(); row->id != PROPSHEET_NO_PAGE; ++row)
        if (row->id == notice->newId) help = row->help;
    if (help == nullptr || page == nullptr) return true;
    work->tooltip = CreateTooltipWindow(nullptr, sheet);
    // A row with a null text ends the help list. One text can serve two controls; an id of 0 or
    // less means that place is unused.
    for (; help->text != nullptr; ++help)
        for (int id : {help->control, help->second})
            if (id > 0) AddTooltipTool(work->tooltip, GetDlgItem(page, id), help->text);
    return true;
}

}  // namespace

void SetSettingSheetHost(const SettingSheetHost& host) {
    g_host = host;
}

const SettingSheetHost& GetSettingSheetHost() {
    return g_host;
}

bool SettingSoundAvailable() {
    return IsSoundEnabled();
}

// Collects the lines in local vectors and moves them into the work at the end, so running out of
// memory halfway leaves the work's own lists untouched. That failure is caught here and the sheet
// goes on without mixer lines, where an escaping std::bad_alloc would end it in Proc.
void InitSettingMixerLines(CSettingWork* work) {
    if (work->standalone || !SettingSoundAvailable() || mixerGetNumDevs() == 0) return;
    CMixerHandy device;
    if (!device.Init(0, 0)) {
        Report(SOURCE_POS, REPORT_ERROR, KQ_CP932("ミキサから情報を取得できません"));
        return;
    }
    const size_t count = static_cast<size_t>(CountMixerLines(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT));
    std::vector<std::unique_ptr<CMixerHandy>> mixers;
    std::vector<DWORD> volumes;
    try {
        // Volumes start at 0 and keep that value for a line whose Init fails or that has no volume
        // control.
        volumes.assign(count, 0);
        mixers.reserve(count);
        for (size_t i = 0; i < count; ++i) mixers.push_back(std::make_unique<CMixerHandy>());
    } catch (const std::bad_alloc&) {
        Report(SOURCE_POS, REPORT_ERROR,
               KQ_CP932("Page1OnInitDialog( wave out 用にメモリを確保出来ません )"));
        return;
    }
    // Each takes the next wave-output line; one without a volume control is left alone later.
    for (size_t i = 0; i < count; ++i)
        if (mixers[i]->Init(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 0) &&
            mixers[i]->HasVolumeControl())
            mixers[i]->GetVolume(&volumes[i]);
    work->mixers = std::move(mixers);
    work->mixerVolumes = std::move(volumes);
}

void CloseSettingMixerLines(CSettingWork* work) {
    work->mixers.clear();
    work->mixerVolumes.clear();
}

// Must succeed before values are loaded: the character group is copied into arrays allocated here.
// RunSheet calls it straight after creating the work.
bool CSettingWork::Init() {
    return SUCCEEDED(values.record.AllocCharacterArrays());
}

// ---- values ----

void CopySettingGroups(CGameSystemInf* to, const CGameSystemInf* from, DWORD mask) {
    SystemInfFields& t = to->Fields();
    const SystemInfFields& f = from->Fields();
    if (mask & kGroupSound) {
        t.soundSwitches = f.soundSwitches;
        std::memcpy(t.volumes, f.volumes, sizeof t.volumes);
        t.duckFadeTime = f.duckFadeTime;
        t.voiceWaitsFade = f.voiceWaitsFade;
        t.voiceBleep = f.voiceBleep;
        t.cgVoiceAutoPlay = f.cgVoiceAutoPlay;
        t.voiceContinues = f.voiceContinues;
    }
    if (mask & kGroupText) {
        t.textSpeed = f.textSpeed;
        t.autoPageWait = f.autoPageWait;
        t.autoCharWait = f.autoCharWait;
        t.antiAlias = f.antiAlias;
        t.textDecoration = f.textDecoration;
        t.simpleTextOnSkip = f.simpleTextOnSkip;
        t.skipReleaseOnChoice = f.skipReleaseOnChoice;
        t.autoReleaseOnChoice = f.autoReleaseOnChoice;
        t.skipReleaseOnClick = f.skipReleaseOnClick;
        t.autoReleaseOnClick = f.autoReleaseOnClick;
        t.skipUnreadText = f.skipUnreadText;
    }
    if (mask & kGroupOther) {
        t.saveComment = f.saveComment;
        t.popupMenuPos = f.popupMenuPos;
        t.stopWhenInactive = f.stopWhenInactive;
        t.autoSelectDefault = f.autoSelectDefault;
        t.keepDisplayOn = f.keepDisplayOn;
        t.denySuspend = f.denySuspend;
        t.useGamePad = f.useGamePad;
        t.showBootDialog = f.showBootDialog;
        t.wssDestination = f.wssDestination;
        t.savePreview = f.savePreview;
        t.trayState = f.trayState;
    }
    if (mask & kGroupConfirm) {
        t.confirmBits = f.confirmBits;
        t.chapterOverwrite = f.chapterOverwrite;
    }
    if (mask & kGroupMouse) {
        t.cursorShape = f.cursorShape;
        t.wheelSensitivity = f.wheelSensitivity;
        t.wheelOpensHistory = f.wheelOpensHistory;
        t.wheelClosesHistory = f.wheelClosesHistory;
        t.wheelAdvanceText = f.wheelAdvanceText;
        t.cursorAutoHide = f.cursorAutoHide;
    }
    if (mask & kGroupCharacters) {
        t.characterColorOn = f.characterColorOn;
        // The two records may hold different numbers of characters. The smaller count bounds the
        // loop: with 12 in one and 8 in the other, characters 0 to 7 are copied and the rest keep
        // their values.
        const int n = std::min(to->GetCharacterCount(), from->GetCharacterCount());
        for (int i = 0; i < n; ++i) {
            const DWORD c = static_cast<DWORD>(i);
            to->SetOwnColor(c, from->HasOwnColor(c) != 0);
            to->SetCharacterColor(c, from->GetCharacterColor(c, true));
            to->SetCharacterVoiceOn(c, from->IsCharacterVoiceOn(c));
            to->SetCharacterVoiceVolume(c, from->GetCharacterVoiceVolume(c));
        }
    }
    if (mask & kGroupScreen) {
        t.windowMode = f.windowMode;
        t.windowOpacity = f.windowOpacity;
        t.screenEffects = f.screenEffects;
        t.heavyEffects = f.heavyEffects;
        t.animationBits = f.animationBits;
    }
    if (mask & kGroupHidden1) {
        t.faceDisplay = f.faceDisplay;
        t.faceEffect = f.faceEffect;
    }
    if (mask & kGroupHidden2) {
        t.option64 = f.option64;
        t.option71 = f.option71;
        t.option73 = f.option73;
        // This field is also in the sound group, so either bit is enough to copy it.
        t.cgVoiceAutoPlay = f.cgVoiceAutoPlay;
    }
    if (mask & kGroupHidden3) {
        std::memcpy(t.mapBattleOptions, f.mapBattleOptions, sizeof t.mapBattleOptions);
        t.battlePresentation = f.battlePresentation;
    }
}

// Fills the working copy from record for the groups in mask. OnInit passes withSaved as true to
// note the state that cancel returns to; OnReset passes false so that this state survives a reset.
bool LoadSettingValues(SettingValues* values, const CGameSystemInf* record, DWORD mask,
                       bool withSaved) {
    if (values == nullptr || record == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    CopySettingGroups(&values->record, record, mask);
    if (withSaved) {
        values->savedSoundSwitches = record->Fields().soundSwitches;
        for (DWORD bank = 0; bank < 7; ++bank) values->savedVolumes[bank] = record->GetVolume(bank);
    }
    return true;
}

// ---- the sheet ----

bool CSettingListProp::Setup(const SettingListPropParam& param) {
    // A row may be shorter or longer than SettingPageRow, but it must hold the fields before help,
    // since the sheet reads those through the caller's stride.
    if (param.pages == nullptr || param.stride < offsetof(SettingPageRow, help)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    param_ = param;
    // With the empty places filled, Build, Close and Handle can call the callbacks without testing
    // them. The changes are made in the sheet's own copy of the parameters.
    for (SettingCallback* cb : {&param_.onInit, &param_.onDestroy, &param_.onOk, &param_.onCancel,
                                &param_.onReset, &param_.onPageShow, &param_.onPageLeave})
        if (*cb == nullptr) *cb = AlwaysTrue;
    return true;
}

// Steps through the table by the caller's stride until the row whose id is PROPSHEET_NO_PAGE. That
// end test comes first, so asking for PROPSHEET_NO_PAGE itself gives null. The result points into
// the caller's table, which must outlive the sheet.
const SettingPageRow* CSettingListProp::Row(DWORD id) const {
    const auto* bytes = reinterpret_cast<const BYTE*>(param_.pages);
    for (;; bytes += param_.stride) {
        const auto* row = reinterpret_cast<const SettingPageRow*>(bytes);
        if (row->id == PROPSHEET_NO_PAGE) return nullptr;
        if (row->id == id) return row;
    }
}

// Prepares the dialog in a fixed order: placing, heading font, page frame, page rows, onInit, then
// the first page. A false from one of these steps stops the building.
bool CSettingListProp::Build(HWND dialog) {
    HWND parent = GetParent(dialog);
    RECT area{}, self{};
    if (parent != nullptr) {
        GetWindowRect(parent, &area);
    } else {
        area = {0, 0, GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
    }
    GetWindowRect(dialog, &self);
    const int w = self.right - self.left, h = self.bottom - self.top;
    // Centres the dialog over its parent, or over the largest window area when there is none. A
    // parent with left edge 100 and width 800 and a dialog 500 wide give 100 + (800 - 500) / 2 =
    // 250.
    SetWindowPos(dialog, nullptr, area.left + (area.right - area.left - w) / 2,
                 area.top + (area.bottom - area.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    headingFont_ =
        CreateFontA(16, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH, KQ_CP932("ＭＳ ゴシック"));
    // The control uses the font without owning it, so the handle is kept in headingFont_ until
    // Close deletes it.
    if (headingFont_ != nullptr)
        SendDlgItemMessageA(dialog, kSheetHeading, WM_SETFONT,
                            reinterpret_cast<WPARAM>(headingFont_), TRUE);
    if (!Create(dialog, kSheetTree, kSheetPageArea, kSheetPageFrame, kSheetNotice)) return false;
    const auto* bytes = reinterpret_cast<const BYTE*>(param_.pages);
    for (;; bytes += param_.stride) {
        const auto* row = reinterpret_cast<const SettingPageRow*>(bytes);
        if (row->id == PROPSHEET_NO_PAGE) break;
        // The work passes to the page procedures as the description's user value, which is how the
        // pages reach the same working copy as the callbacks.
        PageDesc desc{row->id,
                      row->parentId,
                      row->title,
                      static_cast<DWORD>(std::strlen(row->title)),
                      row->dialogId,
                      row->proc,
                      reinterpret_cast<LPARAM>(param_.user),
                      0};
        if (!AddPage(&desc)) return false;
    }
    // A close-only sheet has no OK button. Its remaining button is renamed, and Handle makes it
    // store the values.
    if (param_.flags & 1) {
        ShowWindow(GetDlgItem(dialog, IDOK), SW_HIDE);
        SetDlgItemTextA(dialog, IDCANCEL, KQ_CP932("閉じる"));
    }
    if (!param_.onInit(dialog, 0, param_.user)) return false;
    DWORD first = param_.initialPage;
    // The remembered page may be unset or absent from this table; the first row is then shown.
    if (first == PROPSHEET_NO_PAGE || Row(first) == nullptr) first = param_.pages->id;
    if (!SelectPage(first)) return false;
    SetFocus(GetTree());
    return true;
}

void CSettingListProp::OnShown(HWND dialog, const PageNotice* notice) {
    std::string heading;
    // Climbs from the page to its top-level ancestor and puts each title in front. For a page "B"
    // under "A" the text is first "B" and then "A > B".
    for (const SettingPageRow* row = Row(notice->newId); row != nullptr;
         row = row->parentId == PROPSHEET_NO_PAGE ? nullptr : Row(row->parentId))
        heading =
            heading.empty() ? std::string(row->title) : std::string(row->title) + " > " + heading;
    SetDlgItemTextA(dialog, kSheetHeading, heading.c_str());
    const SettingPageRow* row = Row(notice->newId);
    // The page reset is offered just for rows with flag bit 0 set; an unknown page disables it.
    EnableWindow(GetDlgItem(dialog, kSheetResetPage), row != nullptr && (row->flags & 1) != 0);
    param_.onPageShow(dialog, reinterpret_cast<LPARAM>(notice), param_.user);
}

// A C++ exception must not pass through the system's window dispatching, so std::bad_alloc is
// stopped here and turned into the end of the sheet.
INT_PTR CALLBACK CSettingListProp::Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return Handle(dialog, message, wParam, lParam);
    } catch (const std::bad_alloc&) {
        Fail(dialog);
        return FALSE;
    }
}

void CSettingListProp::Fail(HWND window) {
    Report(SOURCE_POS, REPORT_ERROR, kTextError);
    HWND dialog = window;
    // The window may be a page inside the sheet. The sheet is recognised by its dialog procedure,
    // so the climb through the parents stops at the window whose procedure is Proc, or gives up
    // when there is none.
    while (dialog != nullptr &&
           GetWindowLongPtrA(dialog, DWLP_DLGPROC) != reinterpret_cast<LONG_PTR>(&Proc))
        dialog = GetParent(dialog);
    if (dialog == nullptr) return;
    if (auto* self = reinterpret_cast<CSettingListProp*>(GetWindowLongPtrA(dialog, DWLP_USER)))
        self->failed_ = true;
    EndDialog(dialog, -1);
}

// What the sheet holds is let go even when a callback runs out of memory on the way.
void CSettingListProp::Close(HWND dialog) {
    // The page id is read before Release lets the pages go. LastPage() returns this field, and
    // RunSheet asks for it after the dialog is gone.
    param_.initialPage = GetCurrentPageId();
    bool failed = false;
    try {
        param_.onPageLeave(dialog, 0, param_.user);
        param_.onDestroy(dialog, 0, param_.user);
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    try {
        Release();
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    if (headingFont_ != nullptr) DeleteObject(headingFont_);
    headingFont_ = nullptr;
    // Must come before the user pointer is cleared, because Fail finds the sheet object through it
    // to set failed_.
    if (failed) Fail(dialog);
    SetWindowLongPtrA(dialog, DWLP_USER, 0);
}

INT_PTR CSettingListProp::Handle(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG has stored the object and again after Close. Messages that arrive
    // outside that span are left to the default handling.
    auto* self = reinterpret_cast<CSettingListProp*>(GetWindowLongPtrA(dialog, DWLP_USER));
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<CSettingListProp*>(lParam);
        // Stored before Build runs, since Build creates and selects pages and the notices sent
        // meanwhile must find the object.
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        if (self == nullptr || !self->Build(dialog)) Report(SOURCE_POS, REPORT_ERROR, kTextError);
        // FALSE keeps the dialog manager from setting the focus itself; Build has already given it
        // to the tree.
        return FALSE;
    }
    if (self == nullptr) return FALSE;
    LRESULT result = 0;
    if (self->OnParentMessage(dialog, message, wParam, lParam, &result)) {
        // A dialog procedure's return value says just whether the message was handled; the actual
        // result travels through DWLP_MSGRESULT.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, result);
        return TRUE;
    }
    const SettingListPropParam& p = self->param_;
    switch (message) {
        case WM_ACTIVATE:
            self->active_ = LOWORD(wParam) != 0;
            return FALSE;
        case WM_DESTROY:
            self->Close(dialog);
            return FALSE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK:
                    // The dialog ends when the callback agrees. A refused question or a failed
                    // store leaves the sheet open.
                    if (p.onOk(dialog, 0, p.user)) EndDialog(dialog, IDOK);
                    return TRUE;
                case IDCANCEL:
                    // In a close-only sheet this button stores the values through onOk, yet the
                    // answer is still IDCANCEL. The caller's record is therefore updated although
                    // RunSheet returns false.
                    if ((p.flags & 1) ? p.onOk(dialog, 0, p.user) : p.onCancel(dialog, 0, p.user))
                        EndDialog(dialog, IDCANCEL);
                    return TRUE;
                case kSheetResetAll:
                    if (p.onReset(dialog, static_cast<LPARAM>(-1), p.user)) self->Refresh();
                    return TRUE;
                case kSheetResetPage:
                    if (p.onReset(dialog, static_cast<LPARAM>(self->GetCurrentPageId()), p.user))
                        self->Refresh();
                    return TRUE;
            }
            return FALSE;
        case kSheetNotice: {
            const auto* n = reinterpret_cast<const PageNotice*>(lParam);
            if (n->phase == PAGE_NOTICE_CHANGING) {
                // The callback's answer is not looked at, so it cannot hold back the change of
                // page.
                p.onPageLeave(dialog, lParam, p.user);
            } else if (n->phase == PAGE_NOTICE_CHANGED && n->newPage != nullptr) {
                self->OnShown(dialog, n);
            }
            SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 0);
            return TRUE;
        }
    }
    return FALSE;
}

// ---- running it ----

namespace {

// The opening; memory that runs out outside the sheet's procedures leaves it as std::bad_alloc
// once what it made is let go.
bool RunSheet(HINSTANCE instance, HWND parent, CGameSystemInf* record, bool standalone, bool save) {
    RegisterSettingTemplates();
    // The dialog and its callbacks hold plain pointers to these two objects. They live in this
    // function until the modal dialog has ended, and are freed on each way out.
    auto sheet = std::make_unique<CSettingListProp>();
    auto work = std::make_unique<CSettingWork>();
    if (!work->Init()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    work->standalone = standalone;
    work->target = record != nullptr ? record : GetGameSystemInf();
    SettingListPropParam param;
    // A caller that gives its own record without saving gets the close-only sheet: the edited
    // record is the result, and the global one is not committed or reverted here.
    param.flags = (!save && record != nullptr) ? 1 : 0;
    const LONG last = work->target->GetLastSettingsPage();
    // A negative number in the record means no page is remembered. The same mapping is used in
    // reverse after the sheet has closed.
    param.initialPage = last < 0 ? PROPSHEET_NO_PAGE : static_cast<DWORD>(last);
    param.pages = SettingPageTable();
    param.onInit = OnInit;
    param.onDestroy = OnDestroy;
    param.onOk = StoreSettingValues;
    param.onCancel = OnCancel;
    param.onReset = OnReset;
    param.onPageShow = OnPageShow;
    param.onPageLeave = OnPageLeave;
    param.user = work.get();
    if (!sheet->Setup(param)) return false;
    // The game's pads rest while the sheet runs: a button pressed on the key page must not
    // reach the game once the sheet has closed.
    for (CJoyStick& pad : g_JoySticks) pad.Unacquire();
    INT_PTR answer = -1;
    bool failed = false;
    // Caught here so that the pads are acquired again below even when memory ran out.
    try {
        answer = DialogBoxParamA(instance, MAKEINTRESOURCEA(kSheetDialog), parent,
                                 CSettingListProp::Proc, reinterpret_cast<LPARAM>(sheet.get()));
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    for (CJoyStick& pad : g_JoySticks) pad.Acquire();
    if (answer == -1 || failed || sheet->Failed()) {
        // The sheet did not run to its end: told, and the sound page's live changes are put
        // back. When OK had been taken before, its values stand and are saved as after OK.
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        // IDOK can stand beside a failure when Close ran out of memory after OK was accepted.
        // StoreSettingValues had already filled the target by then.
        if (answer != IDOK) {
            RestoreLiveSound(work.get());
            if (save) RevertSettingListProp(work->target);
        } else if (save) {
            CommitSettingListProp(work->target, &work->values.keys);
        }
        return false;
    }
    bool ok = answer == IDOK;
    const DWORD page = sheet->LastPage();
    // Written before the commit or revert, so that when the target is a separate record the page
    // goes with it into the global one, after a cancel as well.
    work->target->SetLastSettingsPage(page == PROPSHEET_NO_PAGE ? -1 : static_cast<LONG>(page));
    if (save) {
        // A commit that fails turns the result into false. After a cancel the result is false
        // whether or not the revert succeeds.
        const bool done = ok ? CommitSettingListProp(work->target, &work->values.keys)
                             : RevertSettingListProp(work->target);
        if (!done) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            ok = false;
        }
    }
    return ok;
}

}  // namespace

// keys serves just to check that both pointers are given or both are null; it is not passed on.
// Memory running out while the sheet is being prepared ends here as a reported false.
bool RunSettingListProp(HINSTANCE instance, HWND parent, CGameSystemInf* record,
                        CKeyAssignInfo* keys, bool standalone, bool save) {
    if ((record == nullptr) != (keys == nullptr)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    try {
        return RunSheet(instance, parent, record, standalone, save);
    } catch (const std::bad_alloc&) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
}

bool ShowSettingListProp(HWND parent, CGameSystemInf* record, CKeyAssignInfo* keys, bool standalone,
                         bool save) {
    auto instance = parent != nullptr ? reinterpret_cast<HINSTANCE>(static_cast<LONG_PTR>(
                                            GetWindowLongA(parent, GWL_HINSTANCE)))
                                      : nullptr;
    return RunSettingListProp(instance, parent, record, keys, standalone, save);
}

// Makes the record the global one first, because the later steps read the global record and key
// table: input, cursor, display power, tasks, fade time and finally the file. A null record, or
// the global one itself, skips the copying and applies what is already there.
bool CommitSettingListProp(CGameSystemInf* record, const CKeyAssignInfo* keys) {
    CGameSystemInf* g = GetGameSystemInf();
    if (record != nullptr && record != g && !g->Assign(*record)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // No table (the configuration screen's apply) keeps the global one.
    if (keys != nullptr && keys != GetKeyAssignInfo() && !GetKeyAssignInfo()->CopyFrom(keys)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    if (g_host.input != nullptr) ApplyKeyAssign(g_host.input, GetKeyAssignInfo());
    if (g_host.mainWindow != nullptr && IsWindow(g_host.mainWindow)) {
        // The mask keeps the index within the two cursors: shape 0 takes the first, shape 1 the
        // second, and 3 would also take the second.
        HCURSOR cursor = g_host.cursors[g->GetCursorShape() & 1];
        SetClassLongA(g_host.mainWindow, GCL_HCURSOR,
                      static_cast<LONG>(reinterpret_cast<LONG_PTR>(cursor)));
    }
    // ES_CONTINUOUS alone withdraws an earlier request, so switching the setting off lets the
    // display sleep again.
    SetThreadExecutionState(g->IsKeepDisplayOn() ? ES_CONTINUOUS | ES_DISPLAY_REQUIRED
                                                 : ES_CONTINUOUS);
    if (CTaskController* tasks = GetTaskController(); tasks != nullptr) {
        if (FAILED(tasks->Broadcast(7, TaskMsgParam{}))) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return false;
        }
    }
    RefreshDuckTime();
    const bool configMode = IsConfigMode();
    // Config mode is lifted just for the write and set again before the result is examined, so a
    // failed write does not leave it cleared.
    if (configMode) ClearConfigMode();
    const HRESULT hr = SaveSystemInf();
    if (configMode) SetConfigMode();
    // The settings are in use whether or not their file was written: a failed write is told
    // and the sheet's choice stands.
    if (FAILED(hr))
        TellSaveFailed(hr);
    else
        NoteSaveSucceeded();
    return true;
}

// Puts record back into the global one and brings the running sound in line. Unlike the commit it
// refuses a null record, and it writes no file.
bool RevertSettingListProp(CGameSystemInf* record) {
    CGameSystemInf* g = GetGameSystemInf();
    if (record == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    const DWORD bits[3] = {0, 1, 5};  // BGM, SE, BGV
    bool was[3], now[3];
    // Both states are read before Assign, which overwrites the global switches. If BGM is off now
    // and on in record, was[0] is false and now[0] true, and the difference leads to a replay.
    // When record is the global one there is no difference, so just the volumes are updated.
    for (int i = 0; i < 3; ++i)
        was[i] = g->IsSoundBit(bits[i]), now[i] = record->IsSoundBit(bits[i]);
    if (record != g && !g->Assign(*record)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    bool changed = false;
    for (int i = 0; i < 3; ++i)
        if (was[i] != now[i]) {
            g->SetSoundBit(bits[i], now[i]);
            changed = true;
        }
    RefreshSound(changed);
    return true;
}

UINT OpenSettingsFromBootLibrary(HWND parent, UINT code, HINSTANCE instance) {
    // With a null record the sheet edits the global one and keeps its OK button, since the
    // close-only flag needs a record from the caller. The sheet's own answer is dropped.
    if (code == 2) RunSettingListProp(instance, parent, nullptr, nullptr, true, true);
    return 0;
}
