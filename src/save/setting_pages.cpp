// The sheet's templates and its page procedures.
#include <cstdio>
#include <string>

#include "core/game_res.h"
#include "core/joystick.h"
#include "core/report.h"
#include "platform/kernel/cp932_literal.h"
#include "save/setting_sheet.h"
#include "sound/sound_manager.h"
#include "sound/system_se.h"

using platform::dialogs::DialogBuilder;

namespace {

CSettingWork* PageWork(HWND page) {
    return reinterpret_cast<CSettingWork*>(GetWindowLongPtrA(page, DWLP_USER));
}

// ---- サウンド ----

struct VolumeSlider {
    int slider;
    int text;
    DWORD bank;
    bool live;
};
constexpr VolumeSlider kVolumeSliders[] = {
    {1026, 1164, 0, true}, {1027, 1165, 1, true}, {1028, 1166, 2, true},
    {1029, 1167, 3, true}, {1030, 1163, 4, false}, {1032, 1169, 5, true},
};
struct SoundCheck {
    int id;
    DWORD bit;
    bool live;
};
constexpr SoundCheck kSoundChecks[] = {
    {1059, 0, true}, {1060, 1, true}, {1061, 2, false}, {1063, 3, false},
    {1160, 4, false}, {1188, 5, true}, {1189, 6, false},
};
constexpr int kSoundControls[] = {1049, 1052, 1055, 1062, 1026, 1027, 1028, 1029, 1032, 1164,
                                  1165, 1166, 1167, 1059, 1060, 1061, 1063, 1160, 1189};

void ShowVolume(HWND page, const VolumeSlider& s, LONG volume) {
    char text[32];
    if (s.bank == 4)
        std::snprintf(text, sizeof text, "%.1f%%", volume * 100.0 / 255.0);
    else
        std::snprintf(text, sizeof text, "%d", static_cast<int>(volume));
    SetDlgItemTextA(page, s.text, text);
}

INT_PTR CALLBACK SoundPageProc(HWND page, UINT message, WPARAM wParam, LPARAM) {
    CSettingWork* work = PageWork(page);
    if (work == nullptr) return FALSE;
    CGameSystemInf& v = work->values.record;
    switch (message) {
    case WM_INITDIALOG: {
        for (const SoundCheck& c : kSoundChecks)
            CheckDlgButton(page, c.id, v.IsSoundBit(c.bit) ? BST_CHECKED : BST_UNCHECKED);
        if (!SettingSoundAvailable() && !work->standalone) {
            for (int id : kSoundControls) EnableWindow(GetDlgItem(page, id), FALSE);
            return TRUE;
        }
        for (const VolumeSlider& s : kVolumeSliders) {
            HWND bar = GetDlgItem(page, s.slider);
            InitVolumeTrackbar(bar);
            SendMessageA(bar, TBM_SETPOS, TRUE, v.GetVolume(s.bank));
            ShowVolume(page, s, v.GetVolume(s.bank));
        }
        return TRUE;
    }
    case WM_COMMAND:
        if (HIWORD(wParam) != BN_CLICKED) return FALSE;
        for (const SoundCheck& c : kSoundChecks) {
            if (LOWORD(wParam) != c.id) continue;
            const bool on = IsDlgButtonChecked(page, c.id) == BST_CHECKED;
            v.SetSoundBit(c.bit, on);
            if (c.live) {
                GetGameSystemInf()->SetSoundBit(c.bit, on);
                if (auto* m = GetSettingSheetHost().soundManager) m->ReplayAll();
            }
            return TRUE;
        }
        return FALSE;
    case WM_HSCROLL:
    case WM_VSCROLL: {
        for (const VolumeSlider& s : kVolumeSliders) {
            HWND bar = GetDlgItem(page, s.slider);
            const LONG pos = static_cast<LONG>(SendMessageA(bar, TBM_GETPOS, 0, 0));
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

const char* InstructionsText() {
    return KQ_CP932(
        "１．上記一覧から割り当て先のキー設定を選択。\n２．「キー」エディットボックスをクリックして、"
        "割り当てたいキーを直接押す。\n３．「割り当て」ボタンをクリック。");
}

const char* CommandName(DWORD command) {
    return command == KEY_UNASSIGNED ? KQ_CP932("なし") : GetKeyCommandName(command);
}

void FillKeyList(HWND page, CKeyAssignInfo* keys) {
    HWND list = GetDlgItem(page, kKeyList);
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    int row = 0;
    DWORD previous = KEY_UNASSIGNED;
    for (const KeyAssignEntry* e = keys->FindFirst(KEY_UNASSIGNED); e != nullptr;
         e = keys->FindNext(), ++row) {
        std::string name = e->command != previous ? CommandName(e->command) : "";
        previous = e->command;
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = row;
        item.pszText = name.data();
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

int SelectedRow(HWND page) {
    return static_cast<int>(SendDlgItemMessageA(page, kKeyList, LVM_GETNEXTITEM,
                                                static_cast<WPARAM>(-1), LVNI_SELECTED));
}

const KeyAssignEntry* RowEntry(HWND page, int row) {
    if (row < 0) return nullptr;
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendDlgItemMessageA(page, kKeyList, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)))
        return nullptr;
    return reinterpret_cast<const KeyAssignEntry*>(item.lParam);
}

void SelectRow(HWND page, int row) {
    LVITEMA item{};
    item.stateMask = LVIS_SELECTED;
    item.state = LVIS_SELECTED;
    SendDlgItemMessageA(page, kKeyList, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                        reinterpret_cast<LPARAM>(&item));
}

void NoKeySelection(HWND page) {
    SetDlgItemTextA(page, kKeyHelp, InstructionsText());
    for (int id : {kKeyEdit, kKeyLabel, kKeyAssign, kKeyDelete}) EnableWindow(GetDlgItem(page, id), FALSE);
}

void ShowOwner(HWND page, CSettingWork* work) {
    const KeyAssignKey& key = work->keyEdit.Key();
    const DWORD owner = key.key == KEY_UNASSIGNED ? KEY_UNASSIGNED
                                                  : work->values.keys.FindCommand(&key);
    SetDlgItemTextA(page, kKeyOwner, CommandName(owner));
    char text[8];
    const bool hasText = GetDlgItemTextA(page, kKeyEdit, text, sizeof text) > 0;
    EnableWindow(GetDlgItem(page, kKeyAssign),
                 hasText && key.key != KEY_UNASSIGNED && owner == KEY_UNASSIGNED);
}

void KeyRowSelected(HWND page, CSettingWork* work, const KeyAssignEntry* e) {
    EnableWindow(GetDlgItem(page, kKeyEdit), TRUE);
    EnableWindow(GetDlgItem(page, kKeyLabel), TRUE);
    SendDlgItemMessageA(page, kKeyEdit, KEYEDIT_SETKEY, 0, reinterpret_cast<LPARAM>(&e->key));
    const char* help = GetKeyCommandDescription(e->command);
    SetDlgItemTextA(page, kKeyHelp, help != nullptr ? help : "");
    EnableWindow(GetDlgItem(page, kKeyDelete), e->key.key != KEY_UNASSIGNED);
    ShowOwner(page, work);
}

void AssignKey(HWND page, CSettingWork* work) {
    CKeyAssignInfo& keys = work->values.keys;
    const KeyAssignEntry* e = RowEntry(page, SelectedRow(page));
    if (e == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    const DWORD command = e->command;
    if (e->key.key == KEY_UNASSIGNED) {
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
        if (keys.FindFirst(command) == nullptr) {
            KeyAssignKey marker;
            keys.Add(command, &marker);
        }
        FillKeyList(page, &keys);
        return;
    }
    FillKeyList(page, &keys);
    SelectRow(page, keys.IndexOf(added));
    EnableWindow(GetDlgItem(page, kKeyAssign), FALSE);
    EnableWindow(GetDlgItem(page, kKeyDelete), TRUE);
    SetDlgItemTextA(page, kKeyOwner, CommandName(command));
}

void DeleteKey(HWND page, CSettingWork* work) {
    CKeyAssignInfo& keys = work->values.keys;
    int row = SelectedRow(page);
    const KeyAssignEntry* e = RowEntry(page, row);
    if (e == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    const DWORD command = e->command;
    const KeyAssignKey key = e->key;
    if (!keys.RemoveKey(&key)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    if (keys.FindFirst(command) == nullptr) {
        KeyAssignKey marker;
        keys.Add(command, &marker);
    }
    FillKeyList(page, &keys);
    const int count = static_cast<int>(SendDlgItemMessageA(page, kKeyList, LVM_GETITEMCOUNT, 0, 0));
    if (row >= count) row = count - 1;
    if (row >= 0) {
        SelectRow(page, row);
        if (const KeyAssignEntry* now = RowEntry(page, row)) KeyRowSelected(page, work, now);
    }
}

INT_PTR CALLBACK KeyPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    CSettingWork* work = PageWork(page);
    if (work == nullptr) return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        HWND list = GetDlgItem(page, kKeyList);
        SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT,
                     LVS_EX_FULLROWSELECT);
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
        // Game pads are captured when the game runs with them.
        bool pads = false;
        if (GetGameSystemInf()->IsUseGamePad() && g_DI.GetDirectInput() != nullptr) {
            for (int i = 0; i < 16; ++i) work->pads[i] = &g_JoySticks[i];
            pads = true;
        }
        work->keyEdit.Attach(GetDlgItem(page, kKeyEdit), 0, pads ? work->pads : nullptr);
        FillKeyList(page, &work->values.keys);
        NoKeySelection(page);
        SetDlgItemTextA(page, kKeyOwner, CommandName(KEY_UNASSIGNED));
        return TRUE;
    }
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr->idFrom != static_cast<UINT_PTR>(kKeyList)) return FALSE;
        if (hdr->code == LVN_ITEMCHANGED) {
            const auto* lv = reinterpret_cast<const NMLISTVIEW*>(lParam);
            if ((lv->uNewState & LVIS_SELECTED) && !(lv->uOldState & LVIS_SELECTED))
                if (const KeyAssignEntry* e = RowEntry(page, lv->iItem))
                    KeyRowSelected(page, work, e);
        } else if (hdr->code == NM_CLICK &&
                   reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem == -1) {
            NoKeySelection(page);
        }
        return FALSE;
    }
    case WM_COMMAND:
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
        work->keyEdit.Detach();
        return FALSE;
    }
    return FALSE;
}

INT_PTR CALLBACK PlainPageProc(HWND page, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG && PageWork(page) != nullptr ? TRUE : FALSE;
}

const SettingPageRow kPages[] = {
    {1, PROPSHEET_NO_PAGE, KQ_CP932("サウンド"), 138, SoundPageProc, 1, nullptr},
    {13, PROPSHEET_NO_PAGE, KQ_CP932("キャラクター"), 197, PlainPageProc, 1, nullptr},
    {2, PROPSHEET_NO_PAGE, KQ_CP932("テキスト"), 141, PlainPageProc, 1, nullptr},
    {5, PROPSHEET_NO_PAGE, KQ_CP932("キー"), 165, KeyPageProc, 1, nullptr},
    {8, PROPSHEET_NO_PAGE, KQ_CP932("マウス"), 174, PlainPageProc, 1, nullptr},
    {14, PROPSHEET_NO_PAGE, KQ_CP932("画面"), 206, PlainPageProc, 1, nullptr},
    {6, PROPSHEET_NO_PAGE, KQ_CP932("確認メッセージ"), 172, PlainPageProc, 1, nullptr},
    {3, PROPSHEET_NO_PAGE, KQ_CP932("その他"), 151, PlainPageProc, 1, nullptr},
    {PROPSHEET_NO_PAGE, 0, nullptr, 0, nullptr, 0, nullptr},
};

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
        .Control(TRACKBAR_CLASSA, 1030, "", 190, y - 2, 64, 16,
                 TBS_HORZ | WS_TABSTOP | WS_VISIBLE)
        .Label(1163, "", 260, y + 1, 36, 10);
    y += 16;
    b.CheckBox(1189, KQ_CP932("音声再生時に BGV を消音にする"), 8, y, 180, 12);
    return b.Build();
}

platform::dialogs::DialogTemplate KeyPage() {
    return Page(201)
        .Control(WC_LISTVIEWA, kKeyList, "", 7, 7, 286, 110,
                 LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP |
                     WS_VISIBLE)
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

void RegisterSettingTemplates() {
    static bool done = false;
    if (done) return;
    done = true;
    using platform::dialogs::RegisterDialogTemplate;
    RegisterDialogTemplate(
        kSheetDialog,
        DialogBuilder(420, 250)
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
            .Button(kSheetResetPage, KQ_CP932("現在のページを初期化(&U)"), 80, 229, 100, 14,
                    BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED)
            .Build());
    RegisterDialogTemplate(kSheetPageFrame, EmptyPage(201));
    RegisterDialogTemplate(138, SoundPage());
    RegisterDialogTemplate(165, KeyPage());
    for (int id : {197, 174, 206, 172, 151}) RegisterDialogTemplate(id, EmptyPage(201));
    RegisterDialogTemplate(141, EmptyPage(283));
}
