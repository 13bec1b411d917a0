// The settings property sheet "環境設定": a tree of pages beside the current page, edited on a
// working copy of the settings (SettingValues) that reaches the settings record only on OK. The
// sound page is the exception: its switches and volumes act live on the global record and the
// sound manager, and cancel puts them back.
#pragma once

#include <memory>
#include <new>

#include "core/joystick.h"
#include "core/list_prop_sheet.h"
#include "data/game_system_inf.h"
#include "data/key_assign_info.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/win_types.h"
#include "save/key_edit_box.h"
#include "save/mixer_handy.h"

namespace AdvSound {
class CSndManager;
}
class CInputPlus;

// What the sheet needs of the running program, installed by the start-up (all may stay null
// before the game runs).
struct SettingSheetHost {
    AdvSound::CSndManager* soundManager = nullptr;
    CInputPlus* input = nullptr;
    HWND mainWindow = nullptr;
    const char* gameTitle = nullptr;  // caption of the questions
    HCURSOR cursors[2] = {};          // by cursor shape
    bool (*setWheelNotchSize)(LONG delta) = nullptr;
};
void SetSettingSheetHost(const SettingSheetHost& host);
const SettingSheetHost& GetSettingSheetHost();

// Dialog resources.
constexpr int kSheetDialog = 170;
constexpr int kSheetPageFrame = 171;
constexpr int kSheetTree = 1142;
constexpr int kSheetPageArea = 1143;
constexpr int kSheetHeading = 1144;
constexpr int kSheetResetAll = 1118;
constexpr int kSheetResetPage = 1119;
constexpr UINT kSheetNotice = 0x8000;

// Values groups by page mask (1 << page id).
constexpr DWORD kGroupSound = 0x2;
constexpr DWORD kGroupText = 0x4;
constexpr DWORD kGroupOther = 0x8;
constexpr DWORD kGroupKeys = 0x20;
constexpr DWORD kGroupConfirm = 0x40;
constexpr DWORD kGroupMouse = 0x100;
constexpr DWORD kGroupHidden1 = 0x1000;
constexpr DWORD kGroupCharacters = 0x2000;
constexpr DWORD kGroupScreen = 0x4000;
constexpr DWORD kGroupHidden2 = 0x8000;
constexpr DWORD kGroupHidden3 = 0x10000;
constexpr DWORD kGroupAll = 0xFFFFFFFFu;

// Confirmation bits the sheet asks itself.
constexpr DWORD kConfirmSettingsOk = 9;
constexpr DWORD kConfirmSettingsCancel = 10;

struct SettingHelpRow {
    int control;
    int second;
    const char* text;
};

struct SettingPageRow {
    DWORD id;
    DWORD parentId;  // PROPSHEET_NO_PAGE: top level
    const char* title;
    DWORD dialogId;
    DLGPROC proc;
    DWORD flags;  // bit 0: 現在のページを初期化 resets it
    const SettingHelpRow* help;
};

class CSettingWork;
using SettingCallback = bool (*)(HWND sheet, LPARAM arg, void* user);

struct SettingListPropParam {
    DWORD flags = 0;  // bit 0: close-only
    DWORD initialPage = PROPSHEET_NO_PAGE;
    const SettingPageRow* pages = nullptr;
    DWORD stride = sizeof(SettingPageRow);
    SettingCallback onInit = nullptr, onDestroy = nullptr, onOk = nullptr, onCancel = nullptr,
                    onReset = nullptr, onPageShow = nullptr, onPageLeave = nullptr;
    void* user = nullptr;
};

// The working copy. The fields live in a record of their own; the groups of a page mask are
// copied between it and a settings record through the record's accessors.
struct SettingValues {
    CKeyAssignInfo keys;
    CGameSystemInf record;
    // The live sound state at opening, put back by cancel.
    DWORD savedSoundSwitches = 0;
    LONG savedVolumes[7] = {};
};

class CSettingWork {
public:
    virtual ~CSettingWork() = default;
    bool Init();

    SettingValues values;
    CKeyEditBox keyEdit;
    // The key page's own game pads, opened on the devices of the game's joysticks; ownInput is
    // the DirectInput object the page made when the game had none.
    IJoyStick* pads[16] = {};
    CJoyStick ownPads[16];
    std::unique_ptr<CDI> ownInput;
    bool standalone = false;
    CGameSystemInf* target = nullptr;
    // Wave-output mixer lines and their volumes at opening (none without a mixer device).
    std::vector<std::unique_ptr<CMixerHandy>> mixers;
    std::vector<DWORD> mixerVolumes;
    HWND tooltip = nullptr;  // the shown page's help
    bool liveSaved = false;  // the live sound state at opening is in values
    // The text page's preview.
    DWORD previewState = 0;
    DWORD previewElapsed = 0;  // ms
    DWORD previewChars = 0;
};

class CSettingListProp : public CListPropSheet {
public:
    bool Setup(const SettingListPropParam& param);
    static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    const SettingListPropParam& Param() const { return param_; }
    DWORD LastPage() const { return param_.initialPage; }
    bool IsActive() const { return active_; }
    // Memory ran out in one of its procedures: reported, and the opening answers false.
    bool Failed() const { return failed_; }
    // Reports the failure of a procedure of the sheet or of one of its pages and ends the sheet
    // (dialog is the sheet or a window inside it).
    static void Fail(HWND dialog);

private:
    static INT_PTR Handle(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    bool Build(HWND dialog);
    void Close(HWND dialog);
    const SettingPageRow* Row(DWORD id) const;
    void OnShown(HWND dialog, const PageNotice* notice);

    SettingListPropParam param_;
    HFONT headingFont_ = nullptr;
    bool active_ = false;
    bool failed_ = false;
};

// A page's procedure as the sheet runs it: memory that runs out inside it ends the sheet with a
// report instead of leaving the window procedure.
template <DLGPROC Page>
INT_PTR CALLBACK SettingPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return Page(page, message, wParam, lParam);
    } catch (const std::bad_alloc&) {
        CSettingListProp::Fail(page);
        return FALSE;
    }
}

// The eight pages in tree order.
const SettingPageRow* SettingPageTable();
// Registers the sheet's and its pages' templates (idempotent).
void RegisterSettingTemplates();

bool LoadSettingValues(SettingValues* values, const CGameSystemInf* record, DWORD mask,
                       bool withSaved);
// Copies the groups of mask from one record to another through the accessors.
void CopySettingGroups(CGameSystemInf* to, const CGameSystemInf* from, DWORD mask);

// The record and the key table are given together or not at all; the sheet edits the record (or
// the global one) but always a copy of the global key table, so the caller's table is not read.
bool RunSettingListProp(HINSTANCE instance, HWND parent, CGameSystemInf* record,
                        CKeyAssignInfo* keys, bool standalone, bool save);
bool ShowSettingListProp(HWND parent, CGameSystemInf* record, CKeyAssignInfo* keys, bool standalone,
                         bool save);
bool CommitSettingListProp(CGameSystemInf* record, const CKeyAssignInfo* keys);
bool RevertSettingListProp(CGameSystemInf* record);

// The wave-output lines of mixer device 0 with their volumes now (only when the game runs with
// sound and the system has a mixer); CloseSettingMixerLines forgets them.
void InitSettingMixerLines(CSettingWork* work);
void CloseSettingMixerLines(CSettingWork* work);

// Whether sound plays (a device exists); the sheet disables the sound page without it.
bool SettingSoundAvailable();

// The settings callback handed to the outside boot-configuration library: code 2 opens the sheet
// before the game runs (standalone, saved on OK); other codes do nothing. Always 0.
UINT OpenSettingsFromBootLibrary(HWND parent, UINT code, HINSTANCE instance);
