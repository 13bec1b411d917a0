#include "app/scenario_jump_dialog.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/scenario_list.h"
#include "data/file_utils.h"
#include "platform/user/msgbox.h"

namespace {

const char kCaption[] = "ScenarioJumbDialog";
// 引数が無効です。
const char kTextInvalidArgument[] =
    "\x88\xF8\x90\x94\x82\xAA\x96\xB3\x8C\xF8\x82\xC5\x82\xB7\x81"
    "B";
// CDFiles フォルダ、または CDFiles.arc 内に .cd3 ファイルがありません。
const char kTextNoScenario[] =
    "CDFiles \x83t\x83H\x83\x8B\x83_\x81"
    "A\x82\xDC\x82\xBD\x82\xCD CDFiles.arc \x93\xE0\x82\xC9 .cd3 \x83t\x83@\x83"
    "C\x83\x8B\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81"
    "B";
// scene が存在していません
const char kTextNoScene[] =
    "scene \x82\xAA\x91\xB6\x8D\xDD\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1";
// ラベル情報が無いのでジャンプできません。
const char kTextNoLabel[] =
    "\x83\x89\x83x\x83\x8B\x8F\xEE\x95\xF1\x82\xAA\x96\xB3\x82\xA2\x82\xCC\x82\xC5\x83W\x83\x83"
    "\x83\x93\x83v\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81"
    "B";

struct Option {
    const char* text;
    DWORD bit;
};
struct OptionGroup {
    const char* text;
    DWORD value;
    std::vector<Option> options;
};

const std::vector<OptionGroup>& Options() {
    static const std::vector<OptionGroup> groups = {
        {"\x95\x5C\x8E\xA6",  // 表示
         0x80000001,
         {{"\x83o\x83X\x83g\x83"
           "A\x83"
           "b\x83v\x82\xF0\x8F\xC1\x8B\x8E",
           0x1},
          {"\x8A\xC2\x8B\xAB\x8C\xF8\x89\xCA\x82\xF0\x8F\xC1\x8B\x8E", 0x2},
          {"\x82\xBB\x82\xCC\x91\xBC\x83I\x83u\x83W\x83"
           "F\x83N\x83g\x82\xF0\x8F\xC1\x8B\x8E",
           0x4},
          {"\x83t\x83"
           "B\x83\x8B\x83^\x82\xF0\x8F\xC1\x8B\x8E",
           0x8},
          {"\x83v\x83\x8A\x83Z\x83"
           "b\x83g\x83t\x83"
           "B\x83\x8B\x83^\x82\xF0\x8F\xC1\x8B\x8E",
           0x10},
          {"\x94w\x8Ci\x82\xF0\x8F\xC1\x8B\x8E", 0x20},
          {"\x83t\x83"
           "F\x83"
           "C\x83X\x82\xF0\x89\xF0\x8F\x9C",
           0x40}}},
        {"\x83T\x83"
         "E\x83\x93\x83h",  // サウンド
         0x80000002,
         {{"\x82"
           "a\x82"
           "f\x82l\x82\xF0\x92\xE2\x8E~",
           0x80},
          {"\x8C\xF8\x89\xCA\x89\xB9\x82\xF0\x92\xE2\x8E~", 0x100}}},
        {"\x82\xBB\x82\xCC\x91\xBC",  // その他
         0x80000003,
         {{"\x83R\x81[\x83\x8B\x83X\x83^\x83"
           "b\x83N\x82\xF0\x83N\x83\x8A\x83"
           "A",
           0x200},
          {"\x83Z\x81[\x83u\x83^\x83"
           "C\x83g\x83\x8B\x83X\x83^\x83"
           "b\x83N\x82\xF0\x83N\x83\x8A\x83"
           "A",
           0x400},
          {"\x83V\x81[\x83\x93\x83X\x83^\x83"
           "b\x83N\x82\xF0\x83N\x83\x8A\x83"
           "A",
           0x800},
          {"\x83\x8B\x83r\x8F\xEE\x95\xF1\x82\xF0\x83N\x83\x8A\x83"
           "A",
           0x1000},
          {"\x83n\x83"
           "C\x83p\x81[\x83\x8A\x83\x93\x83N\x8F\xEE\x95\xF1\x82\xF0\x83N\x83\x8A\x83"
           "A",
           0x2000}}},
    };
    return groups;
}

HTREEITEM InsertItem(HWND tree, HTREEITEM parent, const char* text, LPARAM data) {
    TVINSERTSTRUCTA insert = {};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
    insert.item.pszText = const_cast<char*>(text);
    insert.item.lParam = data;
    insert.item.state = JUMP_UNCHECKED;
    insert.item.stateMask = JUMP_CHECK_MASK;
    return reinterpret_cast<HTREEITEM>(
        SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
}

HTREEITEM Next(HWND tree, UINT how, HTREEITEM item) {
    return reinterpret_cast<HTREEITEM>(
        SendMessageA(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
}

void SetState(HWND tree, HTREEITEM item, bool checked) {
    TVITEMA tv = {};
    tv.mask = TVIF_STATE | TVIF_HANDLE;
    tv.hItem = item;
    tv.state = checked ? JUMP_CHECKED : JUMP_UNCHECKED;
    tv.stateMask = JUMP_CHECK_MASK;
    SendMessageA(tree, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
}

void SetBelow(HWND tree, HTREEITEM item, bool checked) {
    SetState(tree, item, checked);
    for (HTREEITEM c = Next(tree, TVGN_CHILD, item); c != nullptr; c = Next(tree, TVGN_NEXT, c))
        SetBelow(tree, c, checked);
}

ScenarioJumpResult* ResultOf(HWND dialog) {
    return reinterpret_cast<ScenarioJumpResult*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

void CopyName(char* out, const std::string& text) {
    std::size_t n = text.size() < JUMP_NAME_SIZE - 1 ? text.size() : JUMP_NAME_SIZE - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The fields and OK follow the result.
void ShowResult(HWND dialog) {
    ScenarioJumpResult* result = ResultOf(dialog);
    SetDlgItemTextA(dialog, IDC_JUMP_FILE, result->scenario);
    SetDlgItemTextA(dialog, IDC_JUMP_TARGET, result->label);
    EnableWindow(GetDlgItem(dialog, IDOK), result->scenario[0] != '\0' && result->label[0] != '\0');
}

std::string SelectedText(HWND dialog, int id) {
    LRESULT index = SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0);
    if (index < 0) return "";
    LRESULT length = SendDlgItemMessageA(dialog, id, CB_GETLBTEXTLEN, index, 0);
    if (length < 0) return "";
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    SendDlgItemMessageA(dialog, id, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    text.resize(std::strlen(text.c_str()));
    return text;
}

void ChooseScenario(HWND dialog) {
    ScenarioJumpResult* result = ResultOf(dialog);
    CopyName(result->scenario, SelectedText(dialog, IDC_JUMP_SCENARIO));
    result->label[0] = '\0';
    std::vector<std::string> labels;
    HRESULT hr = ListScenarioLabels(result->scenario, &labels);
    HWND list = GetDlgItem(dialog, IDC_JUMP_LABEL);
    SendMessageA(list, CB_RESETCONTENT, 0, 0);
    if (FAILED(hr) || labels.empty()) {
        SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kTextNoScene));
        SendMessageA(list, CB_SETCURSEL, 0, 0);
        EnableWindow(list, FALSE);
    } else {
        for (const std::string& label : labels)
            SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
        EnableWindow(list, TRUE);
    }
    ShowResult(dialog);
}

}  // namespace

void SetJumpOptionCheck(HWND tree, HTREEITEM item, bool checked) {
    SetBelow(tree, item, checked);
    // Each group is checked exactly when all its items are.
    for (HTREEITEM g = Next(tree, TVGN_ROOT, nullptr); g != nullptr; g = Next(tree, TVGN_NEXT, g)) {
        bool all = true;
        for (HTREEITEM c = Next(tree, TVGN_CHILD, g); c != nullptr; c = Next(tree, TVGN_NEXT, c))
            all = all && GetJumpOptionCheck(tree, c);
        SetState(tree, g, all);
    }
}

bool GetJumpOptionCheck(HWND tree, HTREEITEM item) {
    TVITEMA tv = {};
    tv.mask = TVIF_STATE | TVIF_HANDLE;
    tv.hItem = item;
    tv.stateMask = JUMP_CHECK_MASK;
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
    return (tv.state & JUMP_CHECK_MASK) == JUMP_CHECKED;
}

void RegisterScenarioJumpDialog(int templateId) {
    using platform::dialogs::DialogBuilder;
    platform::dialogs::RegisterDialogTemplate(
        templateId,
        DialogBuilder(260, 200)
            .Caption(kCaption)
            .Style(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME)
            .Combo(IDC_JUMP_SCENARIO, 7, 7, 120, 150,
                   CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP)
            .Combo(IDC_JUMP_LABEL, 133, 7, 120, 150, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP)
            .Control(WC_TREEVIEWA, IDC_JUMP_OPTIONS, "", 7, 26, 246, 110,
                     TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_CHECKBOXES | WS_BORDER |
                         WS_TABSTOP)
            .Edit(IDC_JUMP_FILE, 7, 142, 120, 14, ES_AUTOHSCROLL | ES_READONLY | WS_BORDER)
            .Edit(IDC_JUMP_TARGET, 133, 142, 120, 14, ES_AUTOHSCROLL | ES_READONLY | WS_BORDER)
            .Button(IDOK, "OK", 149, 176, 50, 16, BS_DEFPUSHBUTTON | WS_TABSTOP)
            .Button(IDCANCEL, "Cancel", 203, 176, 50, 16)
            .Build());
}

INT_PTR ScenarioJumpDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            auto* result = reinterpret_cast<ScenarioJumpResult*>(lParam);
            if (result == nullptr) {
                MessageBoxA(dialog, kTextInvalidArgument, kCaption, MB_OK | MB_ICONSTOP);
                EndDialog(dialog, 2);
                return TRUE;
            }
            SetWindowLongPtrA(dialog, DWLP_USER, lParam);
            result->scenario[0] = '\0';
            result->label[0] = '\0';
            std::vector<std::string> names;
            ListScenarioNames(GetDataFolder(), &names);
            if (names.empty()) {
                MessageBoxA(dialog, kTextNoScenario, kCaption, MB_OK | MB_ICONSTOP);
                EndDialog(dialog, 2);
                return TRUE;
            }
            for (const std::string& name : names)
                SendDlgItemMessageA(dialog, IDC_JUMP_SCENARIO, CB_ADDSTRING, 0,
                                    reinterpret_cast<LPARAM>(name.c_str()));
            HWND tree = GetDlgItem(dialog, IDC_JUMP_OPTIONS);
            for (const OptionGroup& group : Options()) {
                HTREEITEM g = InsertItem(tree, TVI_ROOT, group.text, group.value);
                for (const Option& option : group.options)
                    InsertItem(tree, g, option.text, option.bit);
                SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(g));
            }
            EnableWindow(GetDlgItem(dialog, IDC_JUMP_LABEL), FALSE);
            ShowResult(dialog);
            return TRUE;
        }
        case WM_COMMAND: {
            ScenarioJumpResult* result = ResultOf(dialog);
            if (result == nullptr) return FALSE;
            WORD id = LOWORD(wParam);
            WORD code = HIWORD(wParam);
            if (id == IDC_JUMP_SCENARIO && code == CBN_SELCHANGE) {
                ChooseScenario(dialog);
                return TRUE;
            }
            if (id == IDC_JUMP_LABEL && code == CBN_SELCHANGE) {
                if (IsWindowEnabled(GetDlgItem(dialog, IDC_JUMP_LABEL)))
                    CopyName(result->label, SelectedText(dialog, IDC_JUMP_LABEL));
                ShowResult(dialog);
                return TRUE;
            }
            if (id == IDOK) {
                HWND tree = GetDlgItem(dialog, IDC_JUMP_OPTIONS);
                if (GetFocus() == tree) {  // Enter in the tree toggles the selected item
                    HTREEITEM item = Next(tree, TVGN_CARET, nullptr);
                    if (item != nullptr)
                        SetJumpOptionCheck(tree, item, !GetJumpOptionCheck(tree, item));
                    return TRUE;
                }
                // A jump needs both names.
                if (result->scenario[0] == '\0' || result->label[0] == '\0') {
                    MessageBoxA(dialog, kTextNoLabel, kCaption, MB_OK | MB_ICONSTOP);
                    return TRUE;
                }
                EndDialog(dialog, 1);
                return TRUE;
            }
            if (id == IDCANCEL) {
                EndDialog(dialog, 2);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}
