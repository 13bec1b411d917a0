// The sheet's templates and its page procedures.
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "core/dialog_helpers.h"
#include "core/game_res.h"
#include "core/joystick.h"
#include "core/report.h"
#include "data/global_save.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/module.h"
#include "save/setting_sheet.h"
#include "sound/sound_manager.h"
#include "sound/system_se.h"

using platform::dialogs::DialogBuilder;

namespace {

// Declared ahead because CharacterPage calls it before its definition near the end of the
// namespace.
DialogBuilder Page(int height);

// The page's working values, or null. The sheet hands its own activation to the current page with
// the sheet's window, whose user value is the sheet itself, not a page's values: no page answers
// it, so it is turned away before that value is taken for one.
CSettingWork* PageWork(HWND page, UINT message) {
    if (message == WM_ACTIVATE) return nullptr;
    // A dialog's user value starts as zero, so messages that come before it is set, such as the
    // WM_SETFONT sent ahead of WM_INITDIALOG, also give null. The page procedures answer null with
    // FALSE and touch nothing.
    return reinterpret_cast<CSettingWork*>(GetWindowLongPtrA(page, DWLP_USER));
}

// ---- slider helpers ----

void SetSliderPos(HWND page, int id, LONG min, LONG max, LONG value, LONG steps) {
    // Equal bounds would divide by zero below; the slider then stays where it was.
    if (max == min) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    // Maps the value to the nearest slider step; the 0.5 turns the truncating cast into rounding.
    // With bounds 500 and 5000 and 45 steps, 1500 gives 45 * 1000 / 4500 = 10, and 1549 gives
    // 10.49, which also ends at 10. The arithmetic is done in double, so nothing is lost before
    // the cast.
    const LONG pos =
        static_cast<LONG>(static_cast<double>(steps) * (value - min) / (max - min) + 0.5);
    SendDlgItemMessageA(page, id, TBM_SETPOS, TRUE, pos);
}

// The range has to be set before the position, because a trackbar clips a position to the range it
// has at that moment. The range messages pass FALSE to skip a redraw, since TBM_SETPOS redraws
// anyway.
void SetupSlider(HWND page, int id, LONG min, LONG max, LONG value, LONG steps) {
    SendDlgItemMessageA(page, id, TBM_SETRANGEMAX, FALSE, steps);
    SendDlgItemMessageA(page, id, TBM_SETRANGEMIN, FALSE, 0);
    SetSliderPos(page, id, min, max, value, steps);
}

// The inverse of SetSliderPos, in whole numbers: position 10 of 45 between 500 and 5000 gives 500
// + 4500 * 10 / 45 = 1500. The division truncates, so a value survives the round trip only if the
// range is a multiple of the steps, which holds for the sliders in this file. Keep that when
// changing bounds or step counts.
LONG SliderToValue(HWND trackbar, LONG min, LONG max, LONG steps) {
    if (steps < 1) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return 0;
    }
    const LONG pos = static_cast<LONG>(SendMessageA(trackbar, TBM_GETPOS, 0, 0));
    return min + (max - min) * pos / steps;
}

// ---- サウンド ----

struct VolumeSlider {
    // slider and text are control ids: the trackbar and the label that shows its value. bank is
    // the index passed to GetVolume and SetVolume.
    int slider;
    int text;
    DWORD bank;
    // When set, a move of the slider is also written to the running game's settings and heard at
    // once; otherwise it changes only the page's working record.
    bool live;
};
// Bank 4 differs from the others in two ways: it is not live, and ShowVolume prints it as a
// percentage.
constexpr VolumeSlider kVolumeSliders[] = {
    {1026, 1164, 0, true}, {1027, 1165, 1, true},  {1028, 1166, 2, true},
    {1029, 1167, 3, true}, {1030, 1163, 4, false}, {1032, 1169, 5, true},
};
// A check box of the sound page and the number of the sound bit it switches; live has the same
// meaning as in VolumeSlider.
struct SoundCheck {
    int id;
    DWORD bit;
    bool live;
};
// Bits 0, 1 and 5 take effect while the sheet is open. The other four are only stored in the
// working record.
constexpr SoundCheck kSoundChecks[] = {
    {1059, 0, true},  {1060, 1, true}, {1061, 2, false}, {1063, 3, false},
    {1160, 4, false}, {1188, 5, true}, {1189, 6, false},
};
constexpr int kFadeSlider = 1031, kFadeText = 1170, kStopVoiceCheck = 1273, kWaitFadeCheck = 1161,
              kCgVoiceCheck = 1051, kBleepCheck = 1053;
// The 45 steps cover 4500 ms, so one step is 100 ms, just what the one decimal of ShowFadeTime can
// show.
constexpr LONG kFadeMin = 500, kFadeMax = 5000, kFadeSteps = 45;

void ShowFadeTime(HWND page, DWORD ms) {
    char text[32];
    std::snprintf(text, sizeof text, KQ_CP932("%.1f 秒"), ms / 1000.0);
    SetDlgItemTextA(page, kFadeText, text);
}

// The sound page's switches that act only through the values, not live.
bool ReadSoundOptions(HWND page, CGameSystemInf& v, int id) {
    // Read before the id is known to be one of the four; the value is used only where a case
    // matches, so any clicked control may be passed in.
    const bool on = IsDlgItemChecked(page, id);
    switch (id) {
        case kStopVoiceCheck:
            // Inverted: the box says that the voice stops, while the record keeps whether it
            // continues. WM_INITDIALOG inverts it in the same way, so the two places must change
            // together.
            v.SetVoiceContinues(!on);
            return true;
        case kWaitFadeCheck:
            v.SetVoiceWaitsFade(on);
            return true;
        case kCgVoiceCheck:
            v.SetCgVoiceAutoPlay(on);
            return true;
        case kBleepCheck:
            v.SetVoiceBleep(on);
            return true;
    }
    // False tells SoundPageProc that the click belongs to something else, and it goes on to search
    // kSoundChecks.
    return false;
}

// Controls that WM_INITDIALOG greys out when a running game has no sound available. Ids that are
// not in this list stay usable in that case.
constexpr int kSoundControls[] = {1049, 1052, 1055, 1062, 1026, 1027, 1028, 1029, 1032, 1164,
                                  1165, 1166, 1167, 1059, 1060, 1061, 1063, 1160, 1189};

// Bank 4 is shown as a share of 255: a volume of 128 gives 128 * 100 / 255, printed as "50.2%".
// The other banks show the plain number.
void ShowVolume(HWND page, const VolumeSlider& s, LONG volume) {
    char text[32];
    if (s.bank == 4)
        std::snprintf(text, sizeof text, "%.1f%%", volume * 100.0 / 255.0);
    else
        std::snprintf(text, sizeof text, "%d", static_cast<int>(volume));
    SetDlgItemTextA(page, s.text, text);
}

// Edits go into the page's working record. Those marked live are also copied into the running
// game's settings, followed by a call to the sound manager, so that the player hears the change
// while the sheet is still open.
INT_PTR CALLBACK SoundPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    CSettingWork* work = PageWork(page, message);
    if (work == nullptr) return FALSE;
    CGameSystemInf& v = work->values.record;
    switch (message) {
        case WM_INITDIALOG: {
            for (const SoundCheck& c : kSoundChecks) SetDlgCheck(page, c.id, v.IsSoundBit(c.bit));
            SetDlgCheck(page, kStopVoiceCheck, !v.GetVoiceContinues());
            SetDlgCheck(page, kWaitFadeCheck, v.IsVoiceWaitsFade());
            SetDlgCheck(page, kCgVoiceCheck, v.IsCgVoiceAutoPlay());
            SetDlgCheck(page, kBleepCheck, v.IsVoiceBleep());
            SetupSlider(page, kFadeSlider, kFadeMin, kFadeMax,
                        static_cast<LONG>(v.GetDuckFadeTime()), kFadeSteps);
            // The check boxes and the fade controls are filled before the test for sound below, so
            // they show the record even when that test ends the setup early.
            ShowFadeTime(page, v.GetDuckFadeTime());
            // A standalone sheet has no running game to ask for sound, so its volume rows are
            // filled and left enabled whatever SettingSoundAvailable says.
            if (!SettingSoundAvailable() && !work->standalone) {
                for (int id : kSoundControls) EnableWindow(GetDlgItem(page, id), FALSE);
                return TRUE;
            }
            for (const VolumeSlider& s : kVolumeSliders) {
                HWND bar = GetDlgItem(page, s.slider);
                // Comes before TBM_SETPOS, because a trackbar clips a position to its present
                // range.
                InitVolumeTrackbar(bar);
                SendMessageA(bar, TBM_SETPOS, TRUE, v.GetVolume(s.bank));
                ShowVolume(page, s, v.GetVolume(s.bank));
            }
            return TRUE;
        }
        case WM_COMMAND:
            if (HIWORD(wParam) != BN_CLICKED) return FALSE;
            // The switches that act only through the record are tried first; a click they do not
            // know falls through to the table of sound bits.
            if (ReadSoundOptions(page, v, LOWORD(wParam))) return TRUE;
            for (const SoundCheck& c : kSoundChecks) {
                if (LOWORD(wParam) != c.id) continue;
                const bool on = IsDlgItemChecked(page, c.id);
                v.SetSoundBit(c.bit, on);
                if (c.live) {
                    GetGameSystemInf()->SetSoundBit(c.bit, on);
                    // The host's sound manager may be null, so it is tested at both places that
                    // use it; the settings are written either way.
                    if (auto* m = GetSettingSheetHost().soundManager) m->ReplayAll();
                }
                return TRUE;
            }
            return FALSE;
        case WM_HSCROLL:
        case WM_VSCROLL: {
            // A trackbar passes its own window handle in lParam. The fade slider is told apart by
            // it, because its positions are steps of 100 ms and must go through SliderToValue,
            // while the volume sliders use the position itself as the volume.
            if (reinterpret_cast<HWND>(lParam) == GetDlgItem(page, kFadeSlider)) {
                const LONG ms =
                    SliderToValue(reinterpret_cast<HWND>(lParam), kFadeMin, kFadeMax, kFadeSteps);
                v.SetDuckFadeTime(static_cast<DWORD>(ms));
                ShowFadeTime(page, v.GetDuckFadeTime());
                return TRUE;
            }
            for (const VolumeSlider& s : kVolumeSliders) {
                HWND bar = GetDlgItem(page, s.slider);
                const LONG pos = static_cast<LONG>(SendMessageA(bar, TBM_GETPOS, 0, 0));
                // A slider whose position already equals the record has not been moved. Skipping
                // it avoids rewriting its label and updating the volumes of the running sound for
                // nothing.
                if (pos == v.GetVolume(s.bank)) continue;
                v.SetVolume(s.bank, pos);
                ShowVolume(page, s, pos);
                if (s.live) {
                    GetGameSystemInf()->SetVolume(s.bank, pos);
                    if (auto* m = GetSettingSheetHost().soundManager) m->UpdateAllVolumes();
                }
            }
            return TRUE;
        }
    }
    return FALSE;
}

// ---- キー ----

constexpr int kKeyList = 1117, kKeyHelp = 1119, kKeyEdit = 1153, kKeyLabel = 1158,
              kKeyAssign = 1120, kKeyOwner = 1157, kKeyDelete = 1154;

// The general instructions that NoKeySelection puts in the help label while no row is chosen;
// KeyRowSelected replaces them with the description of the command.
const char* InstructionsText() {
    return KQ_CP932(
        "１．上記一覧から割り当て先のキー設定を選択。\n２．「キー」エディットボックスをクリックして"
        "、"
        "割り当てたいキーを直接押す。\n３．「割り当て」ボタンをクリック。");
}

// KEY_UNASSIGNED also serves as the command value for "nobody owns this key", so it is caught here
// before the name lookup.
const char* CommandName(DWORD command) {
    return command == KEY_UNASSIGNED ? KQ_CP932("なし") : GetKeyCommandName(command);
}

// Rebuilds the whole list from the assignments. Passing KEY_UNASSIGNED to FindFirst starts a walk
// that is not tied to one command, and the rows are numbered in the order of that walk. AssignKey
// relies on this order when it uses IndexOf as a row number.
void FillKeyList(HWND page, CKeyAssignInfo* keys) {
    HWND list = GetDlgItem(page, kKeyList);
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    int row = 0;
    DWORD previous = KEY_UNASSIGNED;
    for (const KeyAssignEntry* e = keys->FindFirst(KEY_UNASSIGNED); e != nullptr;
         e = keys->FindNext(), ++row) {
        // The name is written only in the first row of a run with the same command. A command with
        // two keys takes two rows, the second with an empty name cell. This needs the entries of
        // one command to follow each other.
        std::string name = e->command != previous ? CommandName(e->command) : "";
        previous = e->command;
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = row;
        item.pszText = name.data();
        // The row keeps a pointer to the entry itself, not a copy. After an entry has been added
        // or removed the list has to be refilled before a row is read again, as AssignKey and
        // DeleteKey do.
        item.lParam = reinterpret_cast<LPARAM>(e);
        SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
        char text[100] = "";
        CKeyAssignInfo::GetKeyText(text, sizeof text, &e->key);
        LVITEMA sub{};
        sub.iSubItem = 1;
        sub.pszText = text;
        SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&sub));
    }
}

// Starting from -1 searches the list from its first row. The result is -1 when nothing is
// selected, and RowEntry accepts that value.
int SelectedRow(HWND page) {
    return static_cast<int>(SendDlgItemMessageA(page, kKeyList, LVM_GETNEXTITEM,
                                                static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// Null for a negative row or when the list has no such item, so the result of SelectedRow can be
// passed on unchecked and the caller tests just the pointer.
const KeyAssignEntry* RowEntry(HWND page, int row) {
    if (row < 0) return nullptr;
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendDlgItemMessageA(page, kKeyList, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)))
        return nullptr;
    return reinterpret_cast<const KeyAssignEntry*>(item.lParam);
}

// Selecting a row this way makes the list send LVN_ITEMCHANGED like a click does, so KeyPageProc
// runs KeyRowSelected for it before the call returns.
void SelectRow(HWND page, int row) {
    LVITEMA item{};
    item.stateMask = LVIS_SELECTED;
    item.state = LVIS_SELECTED;
    SendDlgItemMessageA(page, kKeyList, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                        reinterpret_cast<LPARAM>(&item));
}

// Assign and delete work on the selected row, so without one they are disabled together with the
// key field and its label. The owner text is left as it is.
void NoKeySelection(HWND page) {
    SetDlgItemTextA(page, kKeyHelp, InstructionsText());
    for (int id : {kKeyEdit, kKeyLabel, kKeyAssign, kKeyDelete})
        EnableWindow(GetDlgItem(page, id), FALSE);
}

// Shows which command holds the key now in the edit field and allows assigning only if the field
// has text, the key is a real one and nobody owns it. A key that is already taken must first be
// deleted from its command.
void ShowOwner(HWND page, CSettingWork* work) {
    const KeyAssignKey& key = work->keyEdit.Key();
    // The unassigned key is not looked up: commands without a key are kept in the set with just
    // that value, and one of them could be reported as the owner.
    const DWORD owner =
        key.key == KEY_UNASSIGNED ? KEY_UNASSIGNED : work->values.keys.FindCommand(&key);
    SetDlgItemTextA(page, kKeyOwner, CommandName(owner));
    // Eight bytes are enough, since only empty or not empty matters; a longer text is cut off
    // without harm.
    char text[8];
    const bool hasText = GetDlgItemTextA(page, kKeyEdit, text, sizeof text) > 0;
    EnableWindow(GetDlgItem(page, kKeyAssign),
                 hasText && key.key != KEY_UNASSIGNED && owner == KEY_UNASSIGNED);
}

// Loads the selected row into the controls. The key must reach the edit field before ShowOwner
// runs, because ShowOwner reads it back from keyEdit. For a row with a key the owner is then the
// row's own command, so assigning stays disabled until another key is pressed.
void KeyRowSelected(HWND page, CSettingWork* work, const KeyAssignEntry* e) {
    EnableWindow(GetDlgItem(page, kKeyEdit), TRUE);
    EnableWindow(GetDlgItem(page, kKeyLabel), TRUE);
    SendDlgItemMessageA(page, kKeyEdit, KEYEDIT_SETKEY, 0, reinterpret_cast<LPARAM>(&e->key));
    // A command may have no description; the help label is then emptied, so that the text of the
    // row before does not stay.
    const char* help = GetKeyCommandDescription(e->command);
    SetDlgItemTextA(page, kKeyHelp, help != nullptr ? help : "");
    // A placeholder row has no key to delete.
    EnableWindow(GetDlgItem(page, kKeyDelete), e->key.key != KEY_UNASSIGNED);
    ShowOwner(page, work);
}

// Adds the key in the edit field to the command of the selected row. A command without keys is
// represented by one placeholder entry whose key is KEY_UNASSIGNED; this method swaps it for the
// real key, and DeleteKey puts one back when the last key goes. That keeps the command visible in
// the list.
void AssignKey(HWND page, CSettingWork* work) {
    CKeyAssignInfo& keys = work->values.keys;
    const KeyAssignEntry* e = RowEntry(page, SelectedRow(page));
    if (e == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    // Copied now, because e points into the set and RemoveCommand below may take away the very
    // entry it refers to.
    const DWORD command = e->command;
    if (e->key.key == KEY_UNASSIGNED) {
        // Removing by command is right here, as a placeholder means that the command has no other
        // entry. Removing by key would not do: the placeholders of different commands share the
        // same key value.
        keys.RemoveCommand(command);
        if (keys.FindFirst(command) != nullptr) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return;
        }
    }
    const KeyAssignKey key = work->keyEdit.Key();
    const KeyAssignEntry* added = keys.Add(command, &key);
    if (added == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        // The placeholder may already have been removed above. Without this the command would have
        // no entry left and would drop out of the list, and the player could no longer select it
        // to give it a key.
        if (keys.FindFirst(command) == nullptr) {
            KeyAssignKey marker;
            keys.Add(command, &marker);
        }
        FillKeyList(page, &keys);
        return;
    }
    FillKeyList(page, &keys);
    // IndexOf serves as the row number because FillKeyList inserts the rows in the order of the
    // set. The selection was lost when the list was rebuilt, so it is made again on the new entry.
    SelectRow(page, keys.IndexOf(added));
    // The key now has an owner, so it cannot be assigned a second time, but it can be deleted.
    EnableWindow(GetDlgItem(page, kKeyAssign), FALSE);
    EnableWindow(GetDlgItem(page, kKeyDelete), TRUE);
    SetDlgItemTextA(page, kKeyOwner, CommandName(command));
}

// Removes the key of the selected row and keeps the selection near the same place, so that several
// keys can be deleted one after the other.
void DeleteKey(HWND page, CSettingWork* work) {
    CKeyAssignInfo& keys = work->values.keys;
    int row = SelectedRow(page);
    const KeyAssignEntry* e = RowEntry(page, row);
    if (e == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    // Both values are copied before RemoveKey, since e points to the entry that is about to go.
    const DWORD command = e->command;
    const KeyAssignKey key = e->key;
    if (!keys.RemoveKey(&key)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    // That was the command's last key: a placeholder with the default, unassigned key takes its
    // place so that the command keeps a row.
    if (keys.FindFirst(command) == nullptr) {
        KeyAssignKey marker;
        keys.Add(command, &marker);
    }
    FillKeyList(page, &keys);
    const int count = static_cast<int>(SendDlgItemMessageA(page, kKeyList, LVM_GETITEMCOUNT, 0, 0));
    // The list may have become shorter. If row 11 was the last of 12 and 11 rows remain, the
    // selection moves to row 10; an empty list gives -1 and nothing is selected.
    if (row >= count) row = count - 1;
    if (row >= 0) {
        SelectRow(page, row);
        if (const KeyAssignEntry* now = RowEntry(page, row)) KeyRowSelected(page, work, now);
    }
}

// The sheet a page sits in: its nearest ancestor that is not a child window.
HWND SheetOf(HWND page) {
    // The style is tested before each step up, because GetParent of a popup window returns its
    // owner. Without that test the walk could pass the sheet and end at the window that owns it.
    HWND top = page;
    while ((GetWindowLongPtrA(top, GWL_STYLE) & WS_CHILD) != 0 && GetParent(top) != nullptr)
        top = GetParent(top);
    return top;
}

// Game pads are captured when the game started with them: the page opens its own joystick on
// the device of each of the game's joysticks, making the DirectInput object and the game's
// joysticks itself when the sheet runs before the game. In the game, the setting may have
// been changed since the start (it takes effect after a restart); the pads are there exactly
// when the game opened DirectInput.
bool OpenKeyPagePads(HWND page, CSettingWork* work) {
    const bool padsAtStart =
        work->standalone ? GetGameSystemInf()->IsUseGamePad() : g_DI.GetDirectInput() != nullptr;
    if (!padsAtStart) return false;
    HWND sheet = SheetOf(page);
    IDirectInput8A* input = g_DI.GetDirectInput();
    // Reached only by a standalone sheet: in the game the test above has already returned when
    // there is no DirectInput object.
    if (input == nullptr) {
        // ownInput is also the sign that this page attached the global joysticks itself.
        // CloseKeyPagePads releases them only when it is set, so the failure path below resets it.
        work->ownInput = std::make_unique<CDI>();
        if (FAILED(work->ownInput->Create(GetModuleHandleA(nullptr)))) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            work->ownInput.reset();
            return false;
        }
        // Bounded twice, by the devices found and by the 16 entries of g_JoySticks; further
        // devices are ignored.
        for (DWORD i = 0; i < work->ownInput->GetCount() && i < 16; ++i)
            g_JoySticks[i].Attach(work->ownInput->GetDevice(i), sheet, false);
        input = work->ownInput->GetDirectInput();
    }
    for (int i = 0; i < 16; ++i) {
        // Set before the device is looked at, so the 16 pointers handed to the key field are all
        // valid, including those whose pad was never created.
        work->pads[i] = &work->ownPads[i];
        IDirectInputDevice8A* device = g_JoySticks[i].GetDevice();
        if (device == nullptr) continue;
        DIDEVICEINSTANCEA instance{};
        // DirectInput requires the size to be filled in before the call and refuses the structure
        // otherwise.
        instance.dwSize = sizeof instance;
        if (FAILED(device->GetDeviceInfo(&instance))) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            // A pad that cannot be queried is left out, and the others are still opened.
            continue;
        }
        work->ownPads[i].Create(input, instance.guidInstance, sheet);
    }
    return true;
}

// The order matters: the page's own pads go first, then the global joysticks, and the DirectInput
// object they were made from goes last. When ownInput is null the global joysticks belong to the
// running game and must be left alone.
void CloseKeyPagePads(CSettingWork* work) {
    for (CJoyStick& pad : work->ownPads) pad.Release();
    for (IJoyStick*& pad : work->pads) pad = nullptr;
    if (work->ownInput == nullptr) return;
    for (CJoyStick& pad : g_JoySticks) pad.Release();
    work->ownInput.reset();
}

// Selecting a row fills the key field, and a change in the field rechecks the owner, which in turn
// decides whether the assign button is enabled. The changes are made in the working set of keys,
// not in the game's own.
INT_PTR CALLBACK KeyPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    CSettingWork* work = PageWork(page, message);
    if (work == nullptr) return FALSE;
    switch (message) {
        case WM_INITDIALOG: {
            HWND list = GetDlgItem(page, kKeyList);
            SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT,
                         LVS_EX_FULLROWSELECT);
            // Held in strings because the list view structure wants a writable char pointer.
            std::string titles[2] = {KQ_CP932("コマンド"), KQ_CP932("キー")};
            const int widths[2] = {150, 200};
            for (int i = 0; i < 2; ++i) {
                LVCOLUMNA c{};
                c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
                c.cx = widths[i];
                c.pszText = titles[i].data();
                c.iSubItem = i;
                SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(i),
                             reinterpret_cast<LPARAM>(&c));
            }
            const bool pads = OpenKeyPagePads(page, work);
            // The pads must be open before the field is attached, as it is given their pointers.
            // Null makes it work without pads.
            work->keyEdit.Attach(GetDlgItem(page, kKeyEdit), 0, pads ? work->pads : nullptr);
            FillKeyList(page, &work->values.keys);
            NoKeySelection(page);
            // NoKeySelection does not touch the owner text, so the template's placeholder is
            // replaced here.
            SetDlgItemTextA(page, kKeyOwner, CommandName(KEY_UNASSIGNED));
            return TRUE;
        }
        case WM_NOTIFY: {
            const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
            if (hdr->idFrom != static_cast<UINT_PTR>(kKeyList)) return FALSE;
            if (hdr->code == LVN_ITEMCHANGED) {
                const auto* lv = reinterpret_cast<const NMLISTVIEW*>(lParam);
                // The notification also comes for focus changes and for the row that loses the
                // selection. Only the step from not selected to selected loads a row.
                if ((lv->uNewState & LVIS_SELECTED) && !(lv->uOldState & LVIS_SELECTED))
                    if (const KeyAssignEntry* e = RowEntry(page, lv->iItem))
                        KeyRowSelected(page, work, e);
            } else if (hdr->code == NM_CLICK &&
                       reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem == -1) {
                // A click beside the rows clears the selection. The branch above ignores that
                // change, so the controls are disabled here.
                NoKeySelection(page);
            }
            return FALSE;
        }
        case WM_COMMAND:
            // Sent when the key field gets another key, by the player or through KEYEDIT_SETKEY.
            // The owner and the assign button are worked out again each time.
            if (LOWORD(wParam) == kKeyEdit &&
                (HIWORD(wParam) == EN_UPDATE || HIWORD(wParam) == EN_CHANGE)) {
                ShowOwner(page, work);
                return TRUE;
            }
            if (HIWORD(wParam) != BN_CLICKED) return FALSE;
            if (LOWORD(wParam) == kKeyAssign) AssignKey(page, work);
            if (LOWORD(wParam) == kKeyDelete) DeleteKey(page, work);
            return TRUE;
        case WM_DESTROY:
            // The field is detached before the pads are closed, because it holds pointers to them.
            work->keyEdit.Detach();
            CloseKeyPagePads(work);
            return FALSE;
    }
    return FALSE;
}

// ---- キャラクター ----

constexpr int kCharList = 1266, kCharOwnColor = 1268, kCharColor = 1267, kCharVoice = 1269,
              kCharVolume = 1028;

// The characters in list order: 3 .. last, then 0, 1, 2, each only when listed.
std::vector<DWORD> ListedCharacters() {
    std::vector<DWORD> order;
    // With five characters the order is 3, 4, 0, 1, 2. The bound in the second loop covers a count
    // below three.
    const int count = GetCharacterCount();
    for (int i = 3; i < count; ++i) order.push_back(static_cast<DWORD>(i));
    for (int i = 0; i < 3 && i < count; ++i) order.push_back(static_cast<DWORD>(i));
    std::vector<DWORD> listed;
    for (DWORD i : order)
        if (IsListedOnSettingsSheet(i)) listed.push_back(i);
    return listed;
}

bool HasVoice(DWORD i) {
    return IsListedOnVoicePage(i) != 0;
}

// Writes the three cells of an existing row: name, colour and voice. LVM_SETITEMTEXTA does not
// create rows, so the item must have been inserted before.
void SetCharacterRow(HWND page, int row, DWORD i, const CGameSystemInf& v) {
    const CGlobalSaveData* global = GetGlobalSaveData();
    // The first three characters are named in any case. The others show "？？？" until the global
    // save data says they have been heard, and also when there is no such data.
    const bool heard = i < 3 || (global != nullptr && global->IsCharacterHeard(i));
    std::string cells[3] = {heard ? GetCharacterName(i) : KQ_CP932("？？？"),
                            v.HasOwnColor(i) ? "" : KQ_CP932("×"), KQ_CP932("×")};
    if (HasVoice(i) && v.IsCharacterVoiceOn(i))
        cells[2] = std::to_string(v.GetCharacterVoiceVolume(i));
    for (int c = 0; c < 3; ++c) {
        LVITEMA item{};
        item.iSubItem = c;
        item.pszText = cells[c].data();
        SendDlgItemMessageA(page, kCharList, LVM_SETITEMTEXTA, static_cast<WPARAM>(row),
                            reinterpret_cast<LPARAM>(&item));
    }
}

// Returns the number of the character, not the row: the list has its own order and may leave
// characters out, so the number travels in the item's lParam. It is -1 when no row is selected.
LONG SelectedCharacter(HWND page) {
    const int row = static_cast<int>(SendDlgItemMessageA(page, kCharList, LVM_GETNEXTITEM,
                                                         static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (row < 0) return -1;
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendDlgItemMessageA(page, kCharList, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)))
        return -1;
    return static_cast<LONG>(item.lParam);
}

// Brings the controls beside the list in line with the selected character. A colour can be chosen
// only while the character's own colour is on, and a volume only while its voice is on.
void ShowCharacter(HWND page, const CGameSystemInf& v) {
    const LONG sel = SelectedCharacter(page);
    // Without a selection this is -1 turned into a huge number; the uses below are guarded by any
    // or voice, which are tested first.
    const DWORD i = static_cast<DWORD>(sel);
    const bool any = sel >= 0, voice = any && HasVoice(i);
    EnableWindow(GetDlgItem(page, kCharOwnColor), any);
    EnableWindow(GetDlgItem(page, kCharVoice), voice);
    SetDlgCheck(page, kCharOwnColor, any && v.HasOwnColor(i));
    SetDlgCheck(page, kCharVoice, voice && v.IsCharacterVoiceOn(i));
    EnableWindow(GetDlgItem(page, kCharColor), any && v.HasOwnColor(i));
    EnableWindow(GetDlgItem(page, kCharVolume), voice && v.IsCharacterVoiceOn(i));
    if (voice)
        SendDlgItemMessageA(page, kCharVolume, TBM_SETPOS, TRUE, v.GetCharacterVoiceVolume(i));
}

// Works out the row again from the same order that WM_INITDIALOG used to fill the list. If the
// list were ever sorted or filled in another way, this would point at the wrong row.
int RowOfCharacter(DWORD i) {
    const std::vector<DWORD> listed = ListedCharacters();
    for (size_t r = 0; r < listed.size(); ++r)
        if (listed[r] == i) return static_cast<int>(r);
    return -1;
}

// The 色 cell shows the character's colour when it uses its own, the window colour otherwise.
LRESULT ColourCell(const CGameSystemInf& v, NMLVCUSTOMDRAW* draw) {
    // The list first announces the whole control, then each item, then each cell. The first two
    // answers ask for the next finer stage; without them the cell stage would not come and the
    // colour would not be drawn.
    switch (draw->nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
            return CDRF_NOTIFYITEMDRAW;
        case CDDS_ITEMPREPAINT:
            return CDRF_NOTIFYSUBITEMDRAW;
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
            const DWORD i = static_cast<DWORD>(draw->nmcd.lItemlParam);
            // Set for the other cells too, because the structure may still hold the colour of the
            // cell before. The mask removes the top byte, which is not part of an RGB colour.
            // CDRF_NEWFONT makes the list use the changed colours.
            draw->clrTextBk = draw->iSubItem == 1 && v.HasOwnColor(i)
                                  ? v.GetCharacterColor(i, true) & 0xFFFFFF
                                  : GetSysColor(COLOR_WINDOW);
            return CDRF_NEWFONT;
        }
    }
    return CDRF_DODEFAULT;
}

// The colour button shows the selected character's colour (the button face without a selection)
// and "標準色" for a character on the default colour (-1).
void DrawColorButton(HWND page, const CGameSystemInf& v, const DRAWITEMSTRUCT* item) {
    const LONG sel = SelectedCharacter(page);
    // Zero stands in when nothing is selected; sel is tested again below, so it is not taken for
    // black.
    const DWORD raw = sel >= 0 ? v.GetCharacterColor(static_cast<DWORD>(sel), true) : 0;
    const bool standard = sel >= 0 && raw == 0xFFFFFFFFu;
    // The condition reads as (no selection or default colour); both use the button face, and only
    // a real colour is drawn from raw.
    const COLORREF fill = sel < 0 || standard ? GetSysColor(COLOR_BTNFACE) : raw & 0xFFFFFF;
    HDC dc = item->hDC;
    RECT r = item->rcItem;
    HBRUSH brush = CreateSolidBrush(fill);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    const bool enabled = (item->itemState & ODS_DISABLED) == 0;
    if (item->itemState & ODS_SELECTED) {
        // BF_ADJUST shrinks the rectangle it is given. The copy keeps r at full size for the focus
        // frame and the text.
        RECT inner = r;
        DrawEdge(dc, &inner, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
        HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
        FrameRect(dc, &inner, black);
        DeleteObject(black);
    } else {
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
    }
    if (!enabled) {
        HBRUSH shadow = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
        FrameRect(dc, &r, shadow);
        DeleteObject(shadow);
    }
    if (item->itemState & ODS_FOCUS) {
        RECT focus{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
        DrawFocusRect(dc, &focus);
    }
    if (enabled && standard) {
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        DrawTextA(dc, KQ_CP932("標準色"), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
}

// A change is stored in the working record first, then the row and the controls are refreshed from
// the record. List, check boxes and slider therefore show one state.
INT_PTR CALLBACK CharacterPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    CSettingWork* work = PageWork(page, message);
    if (work == nullptr) return FALSE;
    CGameSystemInf& v = work->values.record;
    switch (message) {
        case WM_INITDIALOG: {
            HWND list = GetDlgItem(page, kCharList);
            SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT,
                         LVS_EX_FULLROWSELECT);
            std::string titles[3] = {KQ_CP932("名前"), KQ_CP932("色"), KQ_CP932("声")};
            const int widths[3] = {140, 40, 40};
            const int formats[3] = {LVCFMT_LEFT, LVCFMT_CENTER, LVCFMT_RIGHT};
            for (int c = 0; c < 3; ++c) {
                LVCOLUMNA col{};
                col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM | LVCF_FMT;
                col.fmt = formats[c];
                col.cx = widths[c];
                col.pszText = titles[c].data();
                col.iSubItem = c;
                SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(c),
                             reinterpret_cast<LPARAM>(&col));
            }
            InitVolumeTrackbar(GetDlgItem(page, kCharVolume));
            int row = 0;
            for (DWORD i : ListedCharacters()) {
                LVITEMA item{};
                item.mask = LVIF_PARAM;
                item.iItem = row;
                item.lParam = static_cast<LPARAM>(i);
                SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
                // The item is inserted with just its number; SetCharacterRow then fills the cells,
                // using the row that now exists.
                SetCharacterRow(page, row++, i, v);
            }
            if (row > 0) {
                LVITEMA state{};
                state.stateMask = LVIS_SELECTED;
                state.state = LVIS_SELECTED;
                SendMessageA(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
            }
            // Also needed when the list is empty: no selection message comes then, and the
            // controls have to be disabled.
            ShowCharacter(page, v);
            return TRUE;
        }
        case WM_NOTIFY: {
            const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
            if (hdr->idFrom == static_cast<UINT_PTR>(kCharList) && hdr->code == NM_CUSTOMDRAW) {
                // A dialog procedure cannot return a notification's result directly. It stores the
                // value in DWLP_MSGRESULT and returns TRUE; otherwise the list would not see the
                // answer of ColourCell.
                SetWindowLongPtrA(page, DWLP_MSGRESULT,
                                  ColourCell(v, reinterpret_cast<NMLVCUSTOMDRAW*>(lParam)));
                return TRUE;
            }
            if (hdr->idFrom == static_cast<UINT_PTR>(kCharList) && hdr->code == LVN_ITEMCHANGED) {
                ShowCharacter(page, v);
                // The button is drawn by DrawColorButton from the selected character, so a new
                // selection needs a repaint.
                InvalidateRect(GetDlgItem(page, kCharColor), nullptr, TRUE);
            }
            return FALSE;
        }
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (item->CtlID != static_cast<UINT>(kCharColor)) return FALSE;
            DrawColorButton(page, v, item);
            return TRUE;
        }
        case WM_COMMAND: {
            if (HIWORD(wParam) != BN_CLICKED) return FALSE;
            const LONG sel = SelectedCharacter(page);
            if (sel < 0) return FALSE;
            const DWORD i = static_cast<DWORD>(sel);
            const int id = LOWORD(wParam);
            if (id == kCharOwnColor) {
                v.SetOwnColor(i, IsDlgItemChecked(page, id));
            } else if (id == kCharVoice) {
                v.SetCharacterVoiceOn(i, IsDlgItemChecked(page, id));
            } else if (id == kCharColor) {
                // Static, so the player's custom colours last from one opening of the colour
                // dialog to the next while the program runs.
                static COLORREF custom[16] = {};
                CHOOSECOLORA choose{};
                choose.lStructSize = sizeof choose;
                choose.hwndOwner = page;
                // The default value -1 becomes 0xFFFFFF under the mask, so a character without a
                // colour of its own choice starts at white.
                choose.rgbResult = v.GetCharacterColor(i, true) & 0xFFFFFF;
                choose.lpCustColors = custom;
                choose.Flags = CC_RGBINIT | CC_FULLOPEN;
                // The player cancelled: the record stays as it was, and the click still counts as
                // handled.
                if (!ChooseColorA(&choose)) return TRUE;
                v.SetCharacterColor(i, choose.rgbResult);
                InvalidateRect(GetDlgItem(page, kCharColor), nullptr, TRUE);
            } else {
                return FALSE;
            }
            SetCharacterRow(page, RowOfCharacter(i), i, v);
            ShowCharacter(page, v);
            return TRUE;
        }
        case WM_HSCROLL:
        case WM_VSCROLL: {
            const LONG sel = SelectedCharacter(page);
            if (sel < 0) return TRUE;
            const DWORD i = static_cast<DWORD>(sel);
            // The sender is not checked because this page has one trackbar. Only the row is
            // refreshed: the slider already stands where the player put it.
            v.SetCharacterVoiceVolume(
                i, static_cast<LONG>(SendDlgItemMessageA(page, kCharVolume, TBM_GETPOS, 0, 0)));
            SetCharacterRow(page, RowOfCharacter(i), i, v);
            return TRUE;
        }
    }
    return FALSE;
}

// Control ids need to be unique only within a page: 1028 is the volume slider here and one of the
// sliders of the sound page as well. Look them up through the page, not through the sheet.
platform::dialogs::DialogTemplate CharacterPage() {
    return Page(201)
        .Control(
            WC_LISTVIEWA, kCharList, "", 7, 7, 150, 187,
            LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP | WS_VISIBLE)
        .CheckBox(kCharOwnColor, KQ_CP932("キャラクター別の文字色を使用(&B)"), 165, 7, 130, 12)
        .Button(kCharColor, "color(&F)", 175, 22, 60, 16, BS_OWNERDRAW | WS_TABSTOP)
        .CheckBox(kCharVoice, KQ_CP932("音声を再生する(&P)"), 165, 50, 130, 12)
        .Control(TRACKBAR_CLASSA, kCharVolume, "", 175, 66, 118, 16,
                 TBS_HORZ | WS_TABSTOP | WS_VISIBLE)
        .Build();
}

// ---- pages of check boxes, radios and sliders ----

using Getter = bool (*)(const CGameSystemInf&);
using Setter = void (*)(CGameSystemInf&, bool);

// One row describes a whole check box: its id and caption, whether it is shown, and how to read
// and write its setting. The page layout, the loading and the storing all run over the same table,
// so a new setting needs just a new row.
struct Check {
    int id;
    const char* text;
    bool hidden;
    Getter get;
    Setter set;
};

// The text given as "is" is pasted behind "r.", so it can be a longer expression:
// GetAntiAliasFormat() != 0 becomes r.GetAntiAliasFormat() != 0. The lambdas capture nothing,
// which lets them convert to the plain function pointers of Check.
#define KQ_CHECK(id, text, hidden, is, setter)                                            \
    Check {                                                                               \
        id, KQ_CP932(text), hidden, [](const CGameSystemInf& r) -> bool { return r.is; }, \
            [](CGameSystemInf& r, bool on) { r.setter(on); }                              \
    }

// A confirmation check box and its bit.
struct ConfirmCheck {
    // bit is the number passed to IsConfirmEnabled and SetConfirmEnabled. It is independent of the
    // place in the table.
    int id;
    const char* text;
    bool hidden;
    DWORD bit;
};

// The order is that of the rows on the page, so rows may be moved freely, but each must keep its
// bit. Bits 11 and 12 have no row. Bit 13 also governs the controls in ConfirmDependents.
const ConfirmCheck kConfirmChecks[] = {
    {1145, KQ_CP932("未読テキストを「早送」する際の確認(&7)"), false, 0},
    {1146, KQ_CP932("セーブ確認(&1)"), false, 1},
    {1050, KQ_CP932("ロード確認(&2)"), false, 2},
    {1051, KQ_CP932("クイックセーブ確認(&4)"), true, 3},
    {1054, KQ_CP932("クイックロード確認(&5)"), true, 4},
    {1055, KQ_CP932("オートセーブのロード確認(&4)"), false, 5},
    {1060, KQ_CP932("セーブデータの削除確認(&3)"), false, 6},
    {1061, KQ_CP932("チャプタ履歴の上書き確認(&5)"), true, 13},
    {1062, KQ_CP932("通知を表示(&7)"), true, 14},
    {1056, KQ_CP932("設定の確定確認(&5)"), false, 9},
    {1057, KQ_CP932("設定のキャンセル確認(&6)"), false, 10},
    {1058, KQ_CP932("タイトルに戻る確認(&8)"), false, 7},
    {1059, KQ_CP932("ゲーム終了確認(&9)"), false, 8},
    {1052, KQ_CP932("アーティファクト召喚の確認(&Q)"), true, 15},
    {1063, KQ_CP932("神性強化の確認(&W)"), true, 16},
    {1064, KQ_CP932("途中経過のセーブを行う(&E)"), true, 17},
};

// The SKIP rows, then the AUTO rows, then the hidden ones.
constexpr size_t kTextSkipRows = 3, kTextAutoRows = 2;
// The layout cuts this table by position: rows 0 to 2 go into the SKIP box, rows 3 and 4 into the
// AUTO box, the rest are hidden. Adding a row to a group means raising kTextSkipRows or
// kTextAutoRows as well.
const Check kTextChecks[] = {
    KQ_CHECK(1046, "選択で解除(&K)", false, IsSkipReleaseOnChoice(), SetSkipReleaseOnChoice),
    KQ_CHECK(1048, "「SKIP」ボタン以外をクリック（または [Enter] キー等の押下）で解除(&L)", false,
             IsSkipReleaseOnClick(), SetSkipReleaseOnClick),
    KQ_CHECK(1095, "未読テキストを「SKIP」の対象にする(&S)", false, IsSkipUnreadText(),
             SetSkipUnreadText),
    KQ_CHECK(1047, "選択で解除(&G)", false, IsAutoReleaseOnChoice(), SetAutoReleaseOnChoice),
    KQ_CHECK(1049, "「AUTO」ボタン以外をクリック（または [Enter] キー等の押下）で解除(&H)", false,
             IsAutoReleaseOnClick(), SetAutoReleaseOnClick),
    KQ_CHECK(1043, "アンチエイリアス(&A)", true, GetAntiAliasFormat() != 0, SetAntiAlias),
    KQ_CHECK(1045, "文字装飾(&S)", true, IsTextDecoration(), SetTextDecoration),
    KQ_CHECK(1050, "キャラクター文字色(&R)", true, IsCharacterColorOn(), SetCharacterColorOn),
    KQ_CHECK(1051, "「FAST」「SKIP」時は文字を簡易表示する(&U)", true, IsSimpleTextOnSkip(),
             SetSimpleTextOnSkip),
};

const Check kMouseChecks[] = {
    KQ_CHECK(1099, "マウスホイールでテキストを進める(&B)", false, IsWheelAdvanceText(),
             SetWheelAdvanceText),
    KQ_CHECK(1056, "マウスホイールで履歴を開く(&O)", false, IsWheelOpensHistory(),
             SetWheelOpensHistory),
    KQ_CHECK(1053, "マウスホイールで履歴を閉じる(&D)", false, IsWheelClosesHistory(),
             SetWheelClosesHistory),
    KQ_CHECK(1058, "マウスカーソルを自動的に隠す(&A)", false, IsCursorAutoHide(),
             SetCursorAutoHide),
};

// For the two effect settings only the lowest bit of the flags decides whether the box is checked.
const Check kScreenChecks[] = {
    KQ_CHECK(1044, "画面エフェクトを使用する(&E)", false, GetScreenEffectFlags(false) & 1,
             SetScreenEffects),
    KQ_CHECK(1045, "負荷の高い画面エフェクトを使用する(&I)", false, GetHeavyEffectFlags(false) & 1,
             SetHeavyEffects),
    KQ_CHECK(1053, "ゲームインターフェースのアニメーションを行う(&G)", false,
             IsInterfaceAnimation(), SetInterfaceAnimation),
};

const Check kOtherChecks[] = {
    KQ_CHECK(1117, "起動設定ダイアログを表示(&B)", false, IsShowBootDialog(), SetShowBootDialog),
    KQ_CHECK(1116, "セーブファイルのプレビューを表示(&M)", false, IsSavePreviewOn(),
             SetSavePreviewOn),
    KQ_CHECK(1123, "セーブファイルのコメントを入力する(&N)", false, IsSaveCommentOn(),
             SetSaveCommentOn),
    KQ_CHECK(1122, "非アクティブ時は動作を停止する(&I)", false, IsStopWhenInactive(),
             SetStopWhenInactive),
    KQ_CHECK(1289, "ゲームパッドを使用する（※再起動後に有効）(&J)", false, IsUseGamePad(),
             SetUseGamePad),
    KQ_CHECK(1052, "自動的にデフォルトの選択肢・ボタンを選択する(&R)", true, IsAutoSelectDefault(),
             SetAutoSelectDefault),
    KQ_CHECK(1051, "W.S.S 設定時の保存先を指定できるようにする(&S)", true, IsWssDestinationOn(),
             SetWssDestinationOn),
};

// Taking the table by reference keeps its length in the type, so a table and its row count cannot
// drift apart.
template <size_t N>
void LoadChecks(HWND page, const Check (&checks)[N], const CGameSystemInf& v) {
    for (const Check& c : checks) SetDlgCheck(page, c.id, c.get(v));
}

// False means that the message was no click or that the id is not in the table, so the caller can
// try its other controls.
template <size_t N>
bool ReadChecks(HWND page, const Check (&checks)[N], CGameSystemInf& v, WPARAM wParam) {
    if (HIWORD(wParam) != BN_CLICKED) return false;
    for (const Check& c : checks)
        if (LOWORD(wParam) == c.id) {
            // An automatic check box has already toggled when BN_CLICKED arrives, so the state
            // read here is the new one.
            c.set(v, IsDlgItemChecked(page, c.id));
            return true;
        }
    return false;
}

// The checks one under the other from y (x at `left`, `step` apart); hidden ones below the page.
// Returns the y after the last shown one.
int AddChecks(DialogBuilder& b, const Check* begin, const Check* end, int y, int left = 8,
              int step = 14) {
    for (const Check* c = begin; c != end; ++c) {
        // A hidden row is put at y 300, below the tallest page of 283 units, and takes no space in
        // the column. The width is chosen so that the box ends at 288 whatever its left edge.
        b.CheckBox(c->id, c->text, left, c->hidden ? 300 : y, 288 - left, 12,
                   BS_AUTOCHECKBOX | WS_TABSTOP | (c->hidden ? 0 : WS_VISIBLE));
        if (!c->hidden) y += step;
    }
    return y;
}

template <size_t N>
void AddChecks(DialogBuilder& b, const Check (&checks)[N], int y) {
    AddChecks(b, checks, checks + N, y);
}

// The checks inside a group box captioned `caption` whose top is at y; returns the y below it.
int AddCheckGroup(DialogBuilder& b, const char* caption, const Check* begin, const Check* end,
                  int y) {
    constexpr int kStep = 13;
    // Three rows in a box at y 104 start at 114 and end at 153. The bottom edge is then 156, and
    // the next box may start at 158.
    const int bottom = AddChecks(b, begin, end, y + 10, 14, kStep) + 3;
    // The id -1 marks a control that nobody looks up later.
    b.Control("Button", -1, caption, 8, y, 284, bottom - y, BS_GROUPBOX | WS_VISIBLE);
    return bottom + 2;
}

// Checks without WS_VISIBLE: the builder's helpers add it, so hidden rows are hidden at start.
void HideHidden(HWND page, const Check* begin, const Check* end) {
    // Hiding is more than a matter of looks: the Tab key passes over invisible controls, but would
    // stop at one that merely lies below the page.
    for (const Check* c = begin; c != end; ++c)
        if (c->hidden) ShowWindow(GetDlgItem(page, c->id), SW_HIDE);
}

// The common behaviour of a page of check boxes. Pages with further controls handle those first
// and call this for the rest, also for WM_INITDIALOG, since the boxes are filled here.
template <size_t N>
INT_PTR ChecksPage(HWND page, UINT message, WPARAM wParam, const Check (&checks)[N]) {
    CSettingWork* work = PageWork(page, message);
    if (work == nullptr) return FALSE;
    if (message == WM_INITDIALOG) {
        LoadChecks(page, checks, work->values.record);
        HideHidden(page, checks, checks + N);
        return TRUE;
    }
    if (message == WM_COMMAND) return ReadChecks(page, checks, work->values.record, wParam);
    return FALSE;
}

// ---- テキスト ----

struct TextSlider {
    // A slider of the text page with everything needed to lay it out, fill it and store it. min
    // and max are in the unit of the setting, steps is the number of slider steps between them.
    int id;
    LONG min, max, steps;
    DWORD (*get)(const CGameSystemInf&);
    void (*set)(CGameSystemInf&, DWORD);
    int caption;  // the caption's id (its help text is the slider's)
    const char* captionText;
    const char* low;  // the words at the slider's two ends
    const char* high;
};

// One step is worth 1 for the opacity, 10 ms for the text speed, 500 ms for the basic AUTO wait
// and 20 ms for the wait per character. Each divides its range evenly, as SliderToValue needs.
const TextSlider kTextSliders[] = {
    {1032, 0, 256, 256, [](const CGameSystemInf& r) -> DWORD { return r.GetWindowOpacity(); },
     [](CGameSystemInf& r, DWORD v) { r.SetWindowOpacity(v); }, 1149,
     KQ_CP932("ウインドウの不透明度"), KQ_CP932("透明"), KQ_CP932("不透明")},
    {1034, 0, 100, 10, [](const CGameSystemInf& r) { return r.GetTextSpeed(); },
     [](CGameSystemInf& r, DWORD v) { r.SetTextSpeed(v); }, 1150, KQ_CP932("文字の表示速度"),
     KQ_CP932("速い"), KQ_CP932("遅い")},
    {1061, 0, 5000, 10, [](const CGameSystemInf& r) { return r.GetAutoPageWait(); },
     [](CGameSystemInf& r, DWORD v) { r.SetAutoPageWait(v); }, 1152,
     KQ_CP932("オート 待ち時間（基本）"), KQ_CP932("短い"), KQ_CP932("長い")},
    {1060, 0, 200, 10, [](const CGameSystemInf& r) { return r.GetAutoCharWait(); },
     [](CGameSystemInf& r, DWORD v) { r.SetAutoCharWait(v); }, 1151,
     KQ_CP932("オート 待ち時間（文字単位）"), KQ_CP932("短い"), KQ_CP932("長い")},
};

// The preview line: a 16 ms timer shows the line one "■" per text-speed interval, holds it
// for the AUTO wait of a 30-character page, then starts again. The time of the hold runs on
// through the pause after it and the pause before the next line.
constexpr int kPreview = 1121;
// The id that tells this timer from others in WM_TIMER.
constexpr UINT_PTR kPreviewTimer = 100;
// This amount is added per WM_TIMER message, not measured. Timer messages can come late or be
// merged, and the preview then runs slower than the settings say.
constexpr DWORD kPreviewTick = 16;
constexpr DWORD kPreviewLength = 30;

void ShowPreview(HWND page, CSettingWork* work, DWORD chars) {
    // The timer calls this on many ticks without a new character; returning early avoids rewriting
    // the label and making it flicker.
    if (chars == work->previewChars) return;
    work->previewChars = chars;
    std::string line;
    for (DWORD i = 0; i < chars; ++i) line += KQ_CP932("■");
    SetDlgItemTextA(page, kPreview, line.c_str());
}

// Goes back to the pause before the line, with the time cleared, so a changed setting is shown
// from the beginning.
void RestartPreview(HWND page, CSettingWork* work) {
    work->previewState = 0;
    work->previewElapsed = 0;
    ShowPreview(page, work, 0);
}

// Runs one tick through four states: 0 is the pause before the line, 1 shows characters, 2 holds
// the full line, and 3, the default case, is the pause after it. The settings are read from the
// working record at each tick, so the preview follows the sliders before anything is confirmed.
void StepPreview(HWND page, CSettingWork* work) {
    const CGameSystemInf& v = work->values.record;
    DWORD& elapsed = work->previewElapsed;
    elapsed += kPreviewTick;
    switch (work->previewState) {
        case 0:
            // Reached at the second tick from zero, as 16 is too little and 32 is enough.
            if (elapsed > 29) {
                elapsed = 0;
                work->previewState = 1;
            }
            break;
        case 1: {
            const DWORD speed = v.GetTextSpeed();
            DWORD chars = work->previewChars;
            if (speed == 0) {
                chars = kPreviewLength;  // no interval: the whole line at once
            } else {
                // Time that is left over is kept for the next tick. At 10 ms per character the
                // first tick of 16 ms shows one and leaves 6; the next has 22, shows two more and
                // leaves 2. Clearing elapsed instead would limit the preview to whole ticks.
                for (; chars < kPreviewLength && elapsed >= speed; ++chars) elapsed -= speed;
            }
            ShowPreview(page, work, chars);
            if (chars >= kPreviewLength) {
                elapsed = 0;
                work->previewState = 2;
            }
            break;
        }
        case 2:
            // With a basic wait of 1000 ms and 20 ms per character the line is held for 1000 + 30
            // * 20 = 1600 ms, which is 100 ticks.
            if (elapsed >= v.GetAutoPageWait() + kPreviewLength * v.GetAutoCharWait())
                work->previewState = 3;
            break;
        default:
            // elapsed still contains the hold. After 1600 ms it is already far above 29, so this
            // pause and the one in state 0 last one tick each.
            if (elapsed > 29) {
                work->previewState = 0;
                ShowPreview(page, work, 0);
            }
            break;
    }
}

// The sliders and the preview are handled here; WM_INITDIALOG and the commands go on to ChecksPage
// for the check boxes.
INT_PTR CALLBACK TextPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    CSettingWork* work = PageWork(page, message);
    if (work == nullptr) return FALSE;
    CGameSystemInf& v = work->values.record;
    switch (message) {
        case WM_INITDIALOG:
            for (const TextSlider& t : kTextSliders)
                SetupSlider(page, t.id, t.min, t.max, static_cast<LONG>(t.get(v)), t.steps);
            work->previewChars = kPreviewLength;  // forces the empty line to be written
            RestartPreview(page, work);
            // Started last, when the preview's state has been set up.
            SetTimer(page, kPreviewTimer, kPreviewTick, nullptr);
            break;
        case WM_TIMER:
            if (wParam != kPreviewTimer) return FALSE;
            StepPreview(page, work);
            return TRUE;
        case WM_DESTROY:
            KillTimer(page, kPreviewTimer);
            return FALSE;
        case WM_HSCROLL:
        case WM_VSCROLL: {
            HWND bar = reinterpret_cast<HWND>(lParam);
            for (const TextSlider& t : kTextSliders) {
                if (bar != GetDlgItem(page, t.id)) continue;
                t.set(v, static_cast<DWORD>(SliderToValue(bar, t.min, t.max, t.steps)));
                // The opacity, id 1032, does not change the timing, so the preview is left running
                // for it.
                if (t.id != 1032) RestartPreview(page, work);
            }
            return TRUE;
        }
    }
    return ChecksPage(page, message, wParam, kTextChecks);
}

constexpr int kWheelSlider = 1091, kHideDelaySlider = 1093, kHideDelayLabel = 1092,
              kHideDelayText = 1159, kAutoHideCheck = 1058;
// The index in this array is the cursor shape that the picture shows.
constexpr int kCursorPictures[] = {1279, 1280};
// Nine steps over 9000 ms: one step is a whole second.
constexpr LONG kHideDelayMin = 1000, kHideDelayMax = 10000, kHideDelaySteps = 9;

// Shows the delay and enables its label, slider and text only while the cursor is hidden
// automatically. It has to run after a change of either setting.
void ShowHideDelay(HWND page, const CGameSystemInf& v) {
    char text[32];
    std::snprintf(text, sizeof text, KQ_CP932("%.1f 秒"), v.GetCursorHideDelay(true) / 1000.0);
    SetDlgItemTextA(page, kHideDelayText, text);
    const BOOL on = v.IsCursorAutoHide() ? TRUE : FALSE;
    for (int id : {kHideDelayLabel, kHideDelaySlider, kHideDelayText})
        EnableWindow(GetDlgItem(page, id), on);
}

// A cursor of the program's table inside a 32 x 32 outline in the shadow colour.
void DrawCursorPicture(const DRAWITEMSTRUCT* item) {
    // MousePageProc has already made sure that the control is one of the two pictures, so
    // everything but the second is shape 0.
    const int shape = item->CtlID == static_cast<UINT>(kCursorPictures[1]) ? 1 : 0;
    // The box is 34 wide and high: 32 for the cursor and one pixel of outline on each side, which
    // is why the cursor is drawn one pixel in.
    const RECT box{item->rcItem.left, item->rcItem.top, item->rcItem.left + 34,
                   item->rcItem.top + 34};
    HBRUSH shadow = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
    FrameRect(item->hDC, &box, shadow);
    DeleteObject(shadow);
    // Without a cursor for this shape only the outline is drawn.
    if (HCURSOR cursor = GetSettingSheetHost().cursors[shape])
        DrawIcon(item->hDC, box.left + 1, box.top + 1, cursor);
}

INT_PTR CALLBACK MousePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    CSettingWork* work = PageWork(page, message);
    if (work == nullptr) return FALSE;
    CGameSystemInf& v = work->values.record;
    switch (message) {
        case WM_INITDIALOG:
            CheckRadioButton(page, 1276, 1277, v.GetCursorShape() == 1 ? 1277 : 1276);
            SendDlgItemMessageA(page, kWheelSlider, TBM_SETRANGE, FALSE, MAKELPARAM(0, 9));
            // The record counts the other way round from the slider: a stored 3 gives 11 - 3 - 1 =
            // 7. Reading position 7 back in the scroll branch gives shown value 8 and 11 - 8 = 3
            // again.
            SendDlgItemMessageA(page, kWheelSlider, TBM_SETPOS, TRUE,
                                11 - v.GetWheelSensitivity() - 1);
            SetupSlider(page, kHideDelaySlider, kHideDelayMin, kHideDelayMax,
                        static_cast<LONG>(v.GetCursorHideDelay(true)), kHideDelaySteps);
            ChecksPage(page, message, wParam, kMouseChecks);
            ShowHideDelay(page, v);
            for (int id : kCursorPictures) InvalidateRect(GetDlgItem(page, id), nullptr, TRUE);
            return TRUE;
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (item->CtlID != static_cast<UINT>(kCursorPictures[0]) &&
                item->CtlID != static_cast<UINT>(kCursorPictures[1]))
                return FALSE;
            DrawCursorPicture(item);
            return TRUE;
        }
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED &&
                (LOWORD(wParam) == 1276 || LOWORD(wParam) == 1277)) {
                v.SetCursorShape(LOWORD(wParam) == 1277 ? 1 : 0);
                return TRUE;
            }
            if (ChecksPage(page, message, wParam, kMouseChecks)) {
                // ChecksPage has stored the new state by now, so the delay controls can be enabled
                // or disabled from the record.
                if (LOWORD(wParam) == kAutoHideCheck) ShowHideDelay(page, v);
                return TRUE;
            }
            return FALSE;
        case WM_HSCROLL:
        case WM_VSCROLL: {
            HWND bar = reinterpret_cast<HWND>(lParam);
            if (bar == GetDlgItem(page, kHideDelaySlider)) {
                v.SetCursorHideDelay(static_cast<DWORD>(
                    SliderToValue(bar, kHideDelayMin, kHideDelayMax, kHideDelaySteps)));
                ShowHideDelay(page, v);
                return TRUE;
            }
            // Slider position 0..9 is the shown value 1..10; the record keeps 11 - shown.
            const LONG shown =
                1 + static_cast<LONG>(SendDlgItemMessageA(page, kWheelSlider, TBM_GETPOS, 0, 0));
            v.SetWheelSensitivity(static_cast<DWORD>(11 - shown));
            return TRUE;
        }
    }
    return FALSE;
}

constexpr int kEffectAnimation = 1094, kFrameRateGroup = 1304;
// The index of a radio is the value stored as the frame-rate limit, so the order must not change.
constexpr int kFrameRateRadios[] = {1117, 1118, 1119, 1120};

INT_PTR CALLBACK ScreenPageProc(HWND page, UINT message, WPARAM wParam, LPARAM) {
    CSettingWork* work = PageWork(page, message);
    if (work == nullptr) return FALSE;
    CGameSystemInf& v = work->values.record;
    switch (message) {
        case WM_INITDIALOG: {
            SetDlgCheck(page, kEffectAnimation, v.IsAnimationBit(2, true));
            // The animation box depends on the first effect setting and is disabled while that is
            // off. The same test is repeated after a click on the page's check boxes.
            EnableWindow(GetDlgItem(page, kEffectAnimation),
                         (v.GetScreenEffectFlags(false) & 1) != 0);
            // The frame-rate limit is carried but not offered: its radio is checked, then all hide.
            const DWORD limit = v.GetFrameRateLimit();
            // A stored limit of 4 or more has no radio, and then none is checked; the test also
            // keeps the array index in range.
            if (limit < 4) CheckRadioButton(page, 1117, 1120, kFrameRateRadios[limit]);
            for (int id : kFrameRateRadios) ShowWindow(GetDlgItem(page, id), SW_HIDE);
            ShowWindow(GetDlgItem(page, kFrameRateGroup), SW_HIDE);
            // Leaves the switch so that ChecksPage below fills the remaining boxes.
            break;
        }
        case WM_COMMAND:
            if (HIWORD(wParam) != BN_CLICKED) return FALSE;
            for (size_t i = 0; i < 4; ++i)
                if (LOWORD(wParam) == kFrameRateRadios[i]) {
                    v.SetFrameRateLimit(static_cast<DWORD>(i));
                    return TRUE;
                }
            if (LOWORD(wParam) == kEffectAnimation) {
                v.SetAnimationBit(2, IsDlgItemChecked(page, kEffectAnimation));
                return TRUE;
            }
            if (ReadChecks(page, kScreenChecks, v, wParam)) {
                EnableWindow(GetDlgItem(page, kEffectAnimation),
                             (v.GetScreenEffectFlags(false) & 1) != 0);
                return TRUE;
            }
            return FALSE;
    }
    return ChecksPage(page, message, wParam, kScreenChecks);
}

// The two radios for what happens without a question, and the check box for the notice.
constexpr int kChapterRadios[] = {1152, 1153, 1062};

// While bit 13 is set the player is asked before chapter history is overwritten, so the settings
// for doing it automatically have no use and are disabled.
void ConfirmDependents(HWND page, const CGameSystemInf& v) {
    const BOOL on = v.IsConfirmEnabled(13) ? FALSE : TRUE;
    for (int id : kChapterRadios) EnableWindow(GetDlgItem(page, id), on);
}

INT_PTR CALLBACK ConfirmPageProc(HWND page, UINT message, WPARAM wParam, LPARAM) {
    CSettingWork* work = PageWork(page, message);
    if (work == nullptr) return FALSE;
    CGameSystemInf& v = work->values.record;
    if (message == WM_INITDIALOG) {
        for (const ConfirmCheck& c : kConfirmChecks) {
            SetDlgCheck(page, c.id, v.IsConfirmEnabled(c.bit));
            if (c.hidden) ShowWindow(GetDlgItem(page, c.id), SW_HIDE);
        }
        CheckRadioButton(page, 1152, 1153, v.IsChapterOverwrite() ? 1152 : 1153);
        ConfirmDependents(page, v);
        return TRUE;
    }
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
    const int id = LOWORD(wParam);
    if (id == 1152 || id == 1153) {
        v.SetChapterOverwrite(id == 1152);
        return TRUE;
    }
    for (const ConfirmCheck& c : kConfirmChecks)
        if (c.id == id) {
            v.SetConfirmEnabled(c.bit, IsDlgItemChecked(page, id));
            // Called after any of the boxes, though only bit 13 matters: the result depends on the
            // record alone, so an extra call changes nothing.
            ConfirmDependents(page, v);
            return TRUE;
        }
    return FALSE;
}

INT_PTR CALLBACK OtherPageProc(HWND page, UINT message, WPARAM wParam, LPARAM) {
    CSettingWork* work = PageWork(page, message);
    if (work == nullptr) return FALSE;
    CGameSystemInf& v = work->values.record;
    if (message == WM_INITDIALOG) {
        const BYTE pos = v.GetPopupMenuPos();
        // The three radios have consecutive ids, so the position is the distance from 1029. A
        // stored value above 2 falls back to the first radio.
        CheckRadioButton(page, 1029, 1031, 1029 + (pos < 3 ? pos : 0));
    } else if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) >= 1029 &&
               LOWORD(wParam) <= 1031) {
        // The range test above limits the difference to 0, 1 or 2.
        v.SetPopupMenuPos(static_cast<BYTE>(LOWORD(wParam) - 1029));
        return TRUE;
    }
    return ChecksPage(page, message, wParam, kOtherChecks);
}

// ---- help texts, shown as tooltips (control, second control or 0, text) ----

#define KQ_HELP(a, b, text)  \
    SettingHelpRow {         \
        a, b, KQ_CP932(text) \
    }
// The tables are passed on as plain pointers without a length, so each must finish with this row.
constexpr SettingHelpRow kHelpEnd{-1, 0, nullptr};

// Where a row has two ids, a control and its label share one text. The ids overlap between pages
// (1051 is a different setting on the sound, text, confirmation and last pages), so each page
// needs a table of its own.
const SettingHelpRow kSoundHelp[] = {
    KQ_HELP(1026, 1049, "ＢＧＭの音量を設定します。"),
    KQ_HELP(1030, 1050,
            "音声再生時のＢＧＭフェード後の音量を、フェード前の音量に対する割合で設定します。"),
    KQ_HELP(1027, 1052, "効果音の音量を設定します。"),
    KQ_HELP(1028, 1055, "音声の音量を設定します。"),
    KQ_HELP(1029, 1062, "操作や通知等のシステム関係の効果音の音量を設定します。"),
    KQ_HELP(1059, 0, "ＢＧＭを再生します。"),
    KQ_HELP(1060, 0, "効果音を再生します。"),
    KQ_HELP(1061, 0, "音声を再生します。"),
    KQ_HELP(1063, 0, "システム関係の効果音を再生します。"),
    KQ_HELP(1068, 1031, "フェードにかける時間を設定します。"),
    KQ_HELP(1161, 0, "フェードが終了するまで音声を再生しないようにします。"),
    KQ_HELP(1273, 0, "ページ送りの時に再生中の音声を停止します。"),
    KQ_HELP(1051, 0, "ＣＧ鑑賞でキャラクターのモノローグを自動的に再生するかどうかを設定します。"),
    KQ_HELP(1053, 0, "一部の音声にピー音を付けます。"),
    kHelpEnd,
};

const SettingHelpRow kCharacterHelp[] = {
    KQ_HELP(1266, 0, "設定の一覧です。\n設定を変更するキャラクターをこの一覧から選んでください。"),
    KQ_HELP(1268, 0,
            "キャラクターの文字色で表示するようにします。\n※「テキスト」ページの「キャラクター文字"
            "色」が OFF になっている場合、\n　この設定は無視されます。"),
    KQ_HELP(1267, 1270, "キャラクターの文字色を設定します。"),
    KQ_HELP(1269, 0,
            "キャラクターの音声を再生するようにします。\n※「サウンド」ページの音声設定で音声を再生"
            "しない設定になっている場合、\n　この設定は無視されます。"),
    KQ_HELP(1271, 1028,
            "キャラクターの音声のボリュームを設定します。\n※「サウンド」ページの音声設定からの相対"
            "的なボリュームです。"),
    kHelpEnd,
};

const SettingHelpRow kTextHelp[] = {
    KQ_HELP(1032, 1149, "ウインドウの内部の不透明度を設定します。"),
    KQ_HELP(1034, 1150, "次の文字を表示するまでの時間を設定します。"),
    KQ_HELP(1061, 1152,
            "オートモードが有効になっている時に、改ページを行うまでの基本待ち時間を設定します。\n※"
            "改頁待ち時間 ＝ 基本 ＋ 文字数 × 文字単位"),
    KQ_HELP(1060, 1151,
            "オートモードが有効になっている時に、改ページを行うまでの文字単位での待ち時間を設定しま"
            "す。\n※改頁待ち時間 ＝ 基本 ＋ 文字数 × 文字単位"),
    KQ_HELP(1121, 0, "文字送りと改ページの速度のプレビューです。"),
    KQ_HELP(
        1051, 0,
        "スキップモードや早送りの際に、アンチエイリアス無し、文字装飾無しで\nテキストを表示すること"
        "で早送りを高速化します。\n※アンチエイリアスと文字装飾が無効な場合は効果がありません。"),
    KQ_HELP(1043, 0, "文字にアンチエイリアスを付けて表示します。"),
    KQ_HELP(1045, 0, "文字装飾を付けて表示します。"),
    KQ_HELP(1050, 0, "主要キャラクターの文字をキャラクター別の色で表示します。"),
    KQ_HELP(1050, 0, "主要キャラクターの文字をキャラクター別の色で表示します。"),
    KQ_HELP(1046, 0, "選択肢が表示された時に、スキップモードを解除します。"),
    KQ_HELP(1047, 0, "選択肢が表示された時に、オートモードを解除します。"),
    KQ_HELP(1048, 0, "スキップモードを skip ボタン以外をクリックしても解除できるようにします。"),
    KQ_HELP(1049, 0, "オートモードを auto ボタン以外をクリックしても解除できるようにします。"),
    KQ_HELP(1095, 0, "未読テキストもスキップするようにします。"),
    kHelpEnd,
};

const SettingHelpRow kKeyHelpRows[] = {
    KQ_HELP(1117, 0, "キー操作設定の一覧です。"),
    KQ_HELP(1153, 0,
            "一覧で選択したコマンドに割り当てるキーをここに入力してください。\n直接割り当てたいキー"
            "を押すことで入力されます。"),
    KQ_HELP(1120, 0, "指定されたキーを割り当てます。"),
    KQ_HELP(1157, 0, "指定されたキーに割り当てられているコマンドの名前です。"),
    KQ_HELP(1154, 0, "一覧で選択したキー設定を削除します。"),
    kHelpEnd,
};

const SettingHelpRow kMouseHelp[] = {
    KQ_HELP(1099, 0,
            "マウスホイールを下回転（手前に回転）させることでテキストを進められるようにします。"),
    KQ_HELP(1091, 1090, "マウスホイールの１目盛りを感知するまでに回転させる量を設定します。"),
    KQ_HELP(1056, 0,
            "テキスト表示中にマウスホイールを上（奥）に回転させることで履歴を開くようにします。"),
    KQ_HELP(1053, 0,
            "履歴表示中、スクロールバーが下端にあるときに\n更にマウスホイールを下（手前）に回転させ"
            "ることで履歴を閉じられるようにします。"),
    KQ_HELP(1092, 1093, "マウスカーソルを隠すまでの待ち時間を設定します。"),
    KQ_HELP(1159, 0, "マウスカーソルを隠すまでの時間です。"),
    KQ_HELP(1058, 0,
            "一定時間マウスを動かさなかった際にマウスカーソルを自動的に隠すようにします。"),
    KQ_HELP(1276, 1279, "OS で設定した標準のカーソルを使用します。"),
    KQ_HELP(1277, 1280, "モノクロカーソルを使用します。"),
    kHelpEnd,
};

// The rows for the frame-rate radios remain although ScreenPageProc hides those controls.
const SettingHelpRow kScreenHelp[] = {
    KQ_HELP(1044, 0,
            "トランジションやフラッシュ等の画面エフェクトを使用するかどうかを設定します。\n※一部対"
            "応していないものがあります。"),
    KQ_HELP(1045, 0,
            "ボカシ等の処理の負荷が高い画像エフェクトを使用するかどうかを設定します。\n※一部対応し"
            "ていないものがあります。"),
    KQ_HELP(
        1094, 0,
        "効果アニメーションを使用するかどうかを設定します。\n※一部対応していないものがあります。"),
    KQ_HELP(1053, 0, "ゲームのインターフェースをアニメーションさせます。"),
    KQ_HELP(1117, 0,
            "フレームレートを 15 fps に制限します。\nCPU "
            "の負荷を軽減したい場合に有効です。\n※垂直同期が有効になっている場合は無視されます。"),
    KQ_HELP(1118, 0,
            "フレームレートを 30 fps "
            "に制限します。（推奨）\n※垂直同期が有効になっている場合は無視されます。"),
    KQ_HELP(
        1119, 0,
        "フレームレートを 60 fps に制限します。\n※垂直同期が有効になっている場合は無視されます。"),
    KQ_HELP(1120, 0,
            "フレームレートを制限せず、フルパワーで動作します。\n※垂直同期が有効になっている場合は"
            "無視されます。"),
    kHelpEnd,
};

const SettingHelpRow kConfirmHelp[] = {
    KQ_HELP(1145, 0, "未読状態のテキストをスキップしようとした際に警告を表示します。"),
    KQ_HELP(1146, 0, "セーブデータを上書きする際に確認をとります。"),
    KQ_HELP(1050, 0, "セーブデータをロードする際に確認をとります。"),
    KQ_HELP(1051, 0, "クイックセーブする際に確認をとります。"),
    KQ_HELP(1054, 0, "クリックロードする際に確認をとります。"),
    KQ_HELP(1055, 0, "オートセーブデータをロードする際に確認をとります。"),
    KQ_HELP(1060, 0, "セーブデータを削除する際に確認をとります。"),
    KQ_HELP(1061, 0, "チャプタ履歴に上書きが発生した際に、上書きするかどうかの確認をとります。"),
    KQ_HELP(1152, 0, "常に上書きします。"),
    KQ_HELP(1153, 0, "常にチャプタ移動を行います。"),
    KQ_HELP(1062, 0, "自動的に上書き、またはチャプタ移動をする前に通知を表示します。"),
    KQ_HELP(1056, 0, "設定を確定する際に確認をとります。"),
    KQ_HELP(1057, 0, "設定を確定せずにダイアログを閉じる際に確認をとります。"),
    KQ_HELP(1058, 0, "タイトルに戻る際に確認をとります。"),
    KQ_HELP(1059, 0, "ゲームを終了させる際に確認をとります。"),
    KQ_HELP(1052, 0, "アーティファクトを召喚する際に召喚内容の確認をとります。"),
    KQ_HELP(1063, 0, "神性強化を行う際に強化内容の確認をとります。"),
    KQ_HELP(1064, 0,
            "ゲーム途中で、セーブを行うかの確認をとります。\n確認をしない場合は、セーブも行われませ"
            "ん。"),
    kHelpEnd,
};

const SettingHelpRow kOtherHelp[] = {
    KQ_HELP(1029, 0, "常に画面右下に表示します。"),
    KQ_HELP(1030, 0, "常に画面左上に表示します。"),
    KQ_HELP(1031, 0, "windows 標準です。"),
    KQ_HELP(1051, 0, "W.S.S で音声を設定する際、\n音声ファイルの保存先を指定できるようにします。"),
    KQ_HELP(1116, 0,
            "セーブデータのプレビュー画像を表示します。\nセーブ・ロード画面の表示開始・終了が遅い場"
            "合や、\n使用メモリを節約したい場合はチェックを外してください。"),
    KQ_HELP(1123, 0, "セーブ時にコメントを入力できるようにします。"),
    KQ_HELP(1052, 0,
            "選択肢が表示されたり、別の画面に切り替わった際に\n自動的にデフォルトの選択肢やボタンを"
            "選択します。\n※ゲームパッドを使用してプレイする際に使用することを推奨"),
    KQ_HELP(1122, 0,
            "ゲームのウインドウが非アクティブになったら動作を停止させます。※ＢＧＭや効果音は停止し"
            "ません。"),
    KQ_HELP(
        1289, 0,
        "ゲームパッドを使用できるようにします。\nゲームパッドを接続している時に正常にゲームが動作し"
        "ない場合は\nこのチェックマークをはずしてください。\n※再起動後に変更内容が適用されます。"),
    KQ_HELP(1117, 0,
            "ゲーム起動時に起動設定ダイアログを表示するようにします。\n起動設定ダイアログではゲーム"
            "の Direct3D に関係する詳細な設定を行えます。"),
    kHelpEnd,
};

#undef KQ_HELP

// The pages of the sheet. The fourth value is the id of the page's template and must match a
// registration in RegisterSettingTemplates; the last is the help table. The row with
// PROPSHEET_NO_PAGE in front ends the table, so new pages go before it.
const SettingPageRow kPages[] = {
    {1, PROPSHEET_NO_PAGE, KQ_CP932("サウンド"), 138, SettingPageProc<SoundPageProc>, 1,
     kSoundHelp},
    {13, PROPSHEET_NO_PAGE, KQ_CP932("キャラクター"), 197, SettingPageProc<CharacterPageProc>, 1,
     kCharacterHelp},
    {2, PROPSHEET_NO_PAGE, KQ_CP932("テキスト"), 141, SettingPageProc<TextPageProc>, 1, kTextHelp},
    {5, PROPSHEET_NO_PAGE, KQ_CP932("キー"), 165, SettingPageProc<KeyPageProc>, 1, kKeyHelpRows},
    {8, PROPSHEET_NO_PAGE, KQ_CP932("マウス"), 174, SettingPageProc<MousePageProc>, 1, kMouseHelp},
    {14, PROPSHEET_NO_PAGE, KQ_CP932("画面"), 206, SettingPageProc<ScreenPageProc>, 1, kScreenHelp},
    {6, PROPSHEET_NO_PAGE, KQ_CP932("確認メッセージ"), 172, SettingPageProc<ConfirmPageProc>, 1,
     kConfirmHelp},
    {3, PROPSHEET_NO_PAGE, KQ_CP932("その他"), 151, SettingPageProc<OtherPageProc>, 1, kOtherHelp},
    {PROPSHEET_NO_PAGE, 0, nullptr, 0, nullptr, 0, nullptr},
};

// The common base of the pages: a child dialog, so that it can sit inside the sheet, 300 units
// wide like the page area of the sheet's template.
DialogBuilder Page(int height) {
    DialogBuilder b(300, height);
    b.Style(WS_CHILD | DS_CONTROL | DS_SETFONT).Font(KQ_CP932("ＭＳ Ｐゴシック"), 9);
    return b;
}

platform::dialogs::DialogTemplate SoundPage() {
    DialogBuilder b = Page(201);
    const char* play = KQ_CP932("再生");
    struct Row {
        const char* label;
        int labelId, check, slider, text;
    };
    // One line per sound kind, 24 units apart from y 8. The five of them end at 128, where the
    // rows below continue.
    const Row rows[] = {
        {"BGM", 1049, 1059, 1026, 1164},
        {KQ_CP932("効果音"), 1052, 1060, 1027, 1165},
        {KQ_CP932("音声"), 1055, 1061, 1028, 1166},
        {KQ_CP932("システム音"), 1062, 1063, 1029, 1167},
        {"BGV", 1056, 1188, 1032, 1169},
    };
    int y = 8;
    for (const Row& r : rows) {
        b.Label(r.labelId, r.label, 8, y + 3, 50, 10)
            .CheckBox(r.check, play, 60, y + 2, 40, 12)
            .Control(TRACKBAR_CLASSA, r.slider, "", 104, y, 150, 16,
                     TBS_HORZ | TBS_AUTOTICKS | WS_TABSTOP | WS_VISIBLE)
            .Label(r.text, "0", 260, y + 3, 30, 10);
        y += 24;
    }
    b.CheckBox(1160, KQ_CP932("音声再生時に BGM の音量を抑える(&F)"), 8, y, 180, 12)
        .Control(TRACKBAR_CLASSA, 1030, "", 190, y - 2, 64, 16, TBS_HORZ | WS_TABSTOP | WS_VISIBLE)
        .Label(1163, "", 260, y + 1, 36, 10);
    y += 16;
    b.CheckBox(1189, KQ_CP932("音声再生時に BGV を消音にする"), 8, y, 180, 12);
    y += 14;
    b.CheckBox(kStopVoiceCheck, KQ_CP932("次のテキストへ進めるとき音声を停止(&A)"), 8, y, 180, 12);
    // Carried but not shown.
    const DWORD hiddenCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
    b.Control("Static", 1068, "", 8, 300, 50, 10, SS_LEFT)
        .Control(TRACKBAR_CLASSA, kFadeSlider, "", 60, 300, 150, 16, TBS_HORZ | WS_TABSTOP)
        .Control("Static", kFadeText, "", 212, 300, 40, 10, SS_LEFT)
        .Control("Button", kWaitFadeCheck, KQ_CP932("フェードが終わるまで音声を再生しない(&G)"), 8,
                 210, 180, 12, BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE)
        .Control("Button", kCgVoiceCheck, KQ_CP932("ＣＧ鑑賞で音声を自動再生(&C)"), 8, 320, 180, 12,
                 hiddenCheck)
        .Control("Button", kBleepCheck, KQ_CP932("一部の音声にピー音を入れる(&P)"), 8, 334, 180, 12,
                 hiddenCheck);
    return b.Build();
}

platform::dialogs::DialogTemplate KeyPage() {
    return Page(201)
        .Control(
            WC_LISTVIEWA, kKeyList, "", 7, 7, 286, 110,
            LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP | WS_VISIBLE)
        .Label(kKeyHelp, KQ_CP932("説明"), 7, 121, 286, 34)
        .Label(kKeyLabel, KQ_CP932("キー(&K) :"), 7, 162, 36, 10)
        .Edit(kKeyEdit, 45, 160, 110, 14)
        .Button(kKeyAssign, KQ_CP932("割り当て(&A)"), 160, 160, 60, 14)
        .Button(kKeyDelete, KQ_CP932("削除(&D)"), 233, 160, 60, 14)
        .Label(kKeyOwner, "xxx", 45, 180, 200, 10)
        .Build();
}

platform::dialogs::DialogTemplate EmptyPage(int height) {
    return Page(height).Build();
}

}  // namespace

const SettingPageRow* SettingPageTable() {
    return kPages;
}

// Builds the sheet's own template and those of its pages and registers them under the ids that
// kPages names.
void RegisterSettingTemplates() {
    // Done once all are registered: a registration that runs out of memory is tried again by
    // the next opening.
    static bool done = false;
    if (done) return;
    using platform::dialogs::RegisterDialogTemplate;
    // The page area is 300 by 201 units, the size of most pages; a control added to the sheet has
    // to stay clear of it.
    RegisterDialogTemplate(
        kSheetDialog, DialogBuilder(420, 250)
                          .Caption(KQ_CP932("環境設定"))
                          .Style(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT)
                          .Font(KQ_CP932("ＭＳ Ｐゴシック"), 9)
                          .Control(WC_TREEVIEWA, kSheetTree, "", 7, 7, 100, 210,
                                   WS_BORDER | WS_TABSTOP | WS_VISIBLE)
                          .Label(kSheetHeading, "", 113, 7, 300, 12)
                          .Label(kSheetPageArea, "", 113, 22, 300, 201)
                          .Button(IDOK, "OK", 250, 229, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP)
                          .Button(IDCANCEL, KQ_CP932("キャンセル"), 305, 229, 50, 14)
                          .Button(kSheetResetAll, KQ_CP932("全て初期化(&X)"), 7, 229, 70, 14)
                          .Button(kSheetResetPage, KQ_CP932("現在のページを初期化(&U)"), 80, 229,
                                  100, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED)
                          .Build());
    RegisterDialogTemplate(kSheetPageFrame, EmptyPage(201));
    RegisterDialogTemplate(138, SoundPage());
    RegisterDialogTemplate(165, KeyPage());
    RegisterDialogTemplate(197, CharacterPage());
    {
        // Taller than the page area of 201 units, but the shown rows fit into it: four sliders end
        // at 88, the preview sits at 90, the SKIP box starts at 104 and the AUTO box ends at 197.
        DialogBuilder b = Page(283);
        int y = 8;
        // Each slider: its caption, then the slider between the words of its two ends.
        for (const TextSlider& t : kTextSliders) {
            b.Label(t.caption, t.captionText, 8, y + 3, 100, 10)
                .Label(-1, t.low, 110, y + 3, 26, 10, SS_RIGHT)
                .Control(TRACKBAR_CLASSA, t.id, "Slider1", 138, y, 120, 16,
                         TBS_HORZ | WS_TABSTOP | WS_VISIBLE)
                .Label(-1, t.high, 260, y + 3, 34, 10);
            y += 20;
        }
        b.Label(1121, "", 8, y + 2, 280, 12);
        // Both SKIP and AUTO have a "選択で解除" row: each group box names whose rows it holds.
        const Check* const skip = kTextChecks;
        const Check* const autoRows = kTextChecks + kTextSkipRows;
        const Check* const hidden = autoRows + kTextAutoRows;
        y = AddCheckGroup(b, "SKIP", skip, autoRows, y + 16);
        y = AddCheckGroup(b, "AUTO", autoRows, hidden, y);
        AddChecks(b, hidden, std::end(kTextChecks), y);
        RegisterDialogTemplate(141, b.Build());
    }
    {
        DialogBuilder b = Page(201);
        // WS_GROUP starts a new radio group here, so choosing one shape clears the others and the
        // arrow keys stay among them.
        b.Radio(1276, "(&1)", 8, 14, 24, 12, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP)
            .Control("Static", kCursorPictures[0], "", 34, 8, 24, 24, SS_OWNERDRAW | WS_VISIBLE)
            .Radio(1277, "(&2)", 70, 14, 24, 12)
            .Control("Static", kCursorPictures[1], "", 96, 8, 24, 24, SS_OWNERDRAW | WS_VISIBLE);
        // Further shapes the page does not offer.
        const char* const more[] = {"(&3)", "(&4)", "(&5)"};
        const int moreRadios[] = {1278, 1283, 1285}, moreStatics[] = {1281, 1282, 1284};
        for (int i = 0; i < 3; ++i)
            b.Control("Button", moreRadios[i], more[i], 132 + 50 * i, 300, 24, 12,
                      BS_AUTORADIOBUTTON)
                .Control("Static", moreStatics[i], "", 158 + 50 * i, 300, 24, 24, SS_LEFT);
        b.Label(1090, KQ_CP932("最小"), 8, 40, 20, 10)
            .Control(TRACKBAR_CLASSA, kWheelSlider, "", 30, 38, 150, 16,
                     TBS_HORZ | WS_TABSTOP | WS_VISIBLE)
            .Label(-1, KQ_CP932("最大"), 182, 40, 20, 10);
        // The four rows lie at 60, 74, 88 and 102. The delay controls follow at 116, set in to the
        // right under the automatic hiding they depend on.
        AddChecks(b, kMouseChecks, 60);
        b.Label(kHideDelayLabel, KQ_CP932("待ち時間"), 20, 118, 40, 10)
            .Control(TRACKBAR_CLASSA, kHideDelaySlider, "", 60, 116, 150, 16,
                     TBS_HORZ | WS_TABSTOP | WS_VISIBLE)
            .Label(kHideDelayText, "", 214, 118, 40, 10);
        RegisterDialogTemplate(174, b.Build());
    }
    {
        DialogBuilder b = Page(201);
        AddChecks(b, kScreenChecks, 8);
        b.Control("Button", kEffectAnimation, KQ_CP932("効果アニメーションを使用(&A)"), 20, 60, 200,
                  12, BS_AUTOCHECKBOX | WS_TABSTOP)
            .Control("Button", kFrameRateGroup, KQ_CP932("フレームレート制限"), 8, 80, 280, 30,
                     BS_GROUPBOX | WS_VISIBLE);
        const char* const rates[] = {"15 fps(&4)", "30 fps(&5)", "60 fps(&6)",
                                     KQ_CP932("制限無し(&7)")};
        // WS_GROUP on the first radio only, so that the four exclude each other.
        for (int i = 0; i < 4; ++i)
            b.Radio(kFrameRateRadios[i], rates[i], 16 + 68 * i, 92, 64, 12,
                    BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0));
        RegisterDialogTemplate(206, b.Build());
    }
    {
        DialogBuilder b = Page(201);
        int y = 8;
        // Only shown rows move y on. Hidden ones are put below the page, and ConfirmPageProc hides
        // them at the start.
        for (const ConfirmCheck& c : kConfirmChecks) {
            b.CheckBox(c.id, c.text, c.hidden ? 150 : 8, c.hidden ? 300 : y, 140, 12);
            if (!c.hidden) y += 13;
        }
        b.Radio(1152, KQ_CP932("自動的に上書き(&6)"), 150, 300, 100, 12,
                BS_AUTORADIOBUTTON | WS_GROUP)
            .Radio(1153, KQ_CP932("自動的にチャプタ移動(&6)"), 150, 300, 100, 12);
        RegisterDialogTemplate(172, b.Build());
    }
    {
        DialogBuilder b = Page(201);
        b.Control("Button", -1, KQ_CP932("ショートカットメニューの表示位置"), 4, 0, 292, 26,
                  BS_GROUPBOX | WS_VISIBLE)
            .Radio(1029, KQ_CP932("画面右下(&1)"), 8, 11, 80, 12,
                   BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP)
            .Radio(1030, KQ_CP932("画面左上(&2)"), 90, 11, 80, 12)
            .Radio(1031, KQ_CP932("マウスカーソルの位置(&3)"), 172, 11, 120, 12);
        // Starts at 30, just under the group box, which ends at 26.
        AddChecks(b, kOtherChecks, 30);
        RegisterDialogTemplate(151, b.Build());
    }
    done = true;
}
