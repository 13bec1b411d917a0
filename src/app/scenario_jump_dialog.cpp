/*
 * Lets the user pick a scenario and one of its labels and hands both names back in the
 * ScenarioJumpResult that the caller passes as creation parameter. WM_INITDIALOG keeps that
 * pointer in DWLP_USER, where the helpers fetch it again, then fills the scenario list and the
 * option tree. Choosing a scenario clears the label and reloads the label list; choosing a label
 * completes the pair. ShowResult must follow each change of the result so that the read-only
 * fields and OK stay in step. The check marks are held by the tree control itself, not by the
 * result.
 */
#include "app/scenario_jump_dialog.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/scenario_list.h"
#include "data/file_utils.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/user/msgbox.h"

namespace {

const char kCaption[] = "ScenarioJumbDialog";
const char* const kTextInvalidArgument = KQ_CP932("引数が無効です。");
const char* const kTextNoScenario =
    KQ_CP932("CDFiles フォルダ、または CDFiles.arc 内に .cd3 ファイルがありません。");
const char* const kTextNoScene = KQ_CP932("scene が存在していません");
const char* const kTextNoLabel = KQ_CP932("ラベル情報が無いのでジャンプできません。");

// The bits are distinct powers of two that run on across the groups, 0x1 to 0x2000, so a set of
// options fits in one DWORD.
struct Option {
    const char* text;
    DWORD bit;
};
struct OptionGroup {
    const char* text;
    // Has the top bit set, which no option bit uses, so an item's lParam tells a group from an
    // option.
    DWORD value;
    std::vector<Option> options;
};

const std::vector<OptionGroup>& Options() {
    static const std::vector<OptionGroup> groups = {
        {KQ_CP932("表示"),
         0x80000001,
         {{KQ_CP932("バストアップを消去"), 0x1},
          {KQ_CP932("環境効果を消去"), 0x2},
          {KQ_CP932("その他オブジェクトを消去"), 0x4},
          {KQ_CP932("フィルタを消去"), 0x8},
          {KQ_CP932("プリセットフィルタを消去"), 0x10},
          {KQ_CP932("背景を消去"), 0x20},
          {KQ_CP932("フェイスを解除"), 0x40}}},
        {KQ_CP932("サウンド"),
         0x80000002,
         {{KQ_CP932("ＢＧＭを停止"), 0x80}, {KQ_CP932("効果音を停止"), 0x100}}},
        {KQ_CP932("その他"),
         0x80000003,
         {{KQ_CP932("コールスタックをクリア"), 0x200},
          {KQ_CP932("セーブタイトルスタックをクリア"), 0x400},
          {KQ_CP932("シーンスタックをクリア"), 0x800},
          {KQ_CP932("ルビ情報をクリア"), 0x1000},
          {KQ_CP932("ハイパーリンク情報をクリア"), 0x2000}}},
    };
    return groups;
}

// TVI_LAST keeps the items in table order. The returned handle serves as parent for the next
// level; TVI_ROOT as parent makes a group.
HTREEITEM InsertItem(HWND tree, HTREEITEM parent, const char* text, LPARAM data) {
    TVINSERTSTRUCTA insert = {};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
    insert.item.pszText = const_cast<char*>(text);
    insert.item.lParam = data;
    // Image index 1 in bits 12 to 15 is the clear box; index 0 would show no box at all.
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

// Sets the item first, then recurses through its children, so one call covers a whole group, or
// just the item when it has no children.
void SetBelow(HWND tree, HTREEITEM item, bool checked) {
    SetState(tree, item, checked);
    for (HTREEITEM c = Next(tree, TVGN_CHILD, item); c != nullptr; c = Next(tree, TVGN_NEXT, c))
        SetBelow(tree, c, checked);
}

ScenarioJumpResult* ResultOf(HWND dialog) {
    return reinterpret_cast<ScenarioJumpResult*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// Cuts the text to 128 bytes so that the terminator still fits: a 200-byte name keeps its first
// 128 bytes, and out[128] is the zero.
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

// Reads the choice as text instead of mapping its index to a vector, because CBS_SORT may order
// the scenario list differently from the names added. No selection or a failed query gives an
// empty string.
std::string SelectedText(HWND dialog, int id) {
    LRESULT index = SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0);
    if (index < 0) return "";
    LRESULT length = SendDlgItemMessageA(dialog, id, CB_GETLBTEXTLEN, index, 0);
    if (length < 0) return "";
    // CB_GETLBTEXTLEN does not count the terminator, which CB_GETLBTEXT writes too, hence the
    // extra byte; the resize below drops it again.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    SendDlgItemMessageA(dialog, id, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    text.resize(std::strlen(text.c_str()));
    return text;
}

void ChooseScenario(HWND dialog) {
    ScenarioJumpResult* result = ResultOf(dialog);
    CopyName(result->scenario, SelectedText(dialog, IDC_JUMP_SCENARIO));
    // The old label belongs to the previous scenario. Emptying it here makes ShowResult disable OK
    // until a label of the new one is chosen.
    result->label[0] = '\0';
    std::vector<std::string> labels;
    HRESULT hr = ListScenarioLabels(result->scenario, &labels);
    HWND list = GetDlgItem(dialog, IDC_JUMP_LABEL);
    SendMessageA(list, CB_RESETCONTENT, 0, 0);
    // A scenario that can't be read and one without labels look the same to the user: the message
    // becomes the only entry and the list is disabled, so it can't be taken for a label.
    if (FAILED(hr) || labels.empty()) {
        SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kTextNoScene));
        SendMessageA(list, CB_SETCURSEL, 0, 0);
        EnableWindow(list, FALSE);
    } else {
        for (const std::string& label : labels)
            SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
        // Needed because the list starts disabled and an earlier scenario without labels may have
        // disabled it again. Nothing is selected yet, so the user has to choose.
        EnableWindow(list, TRUE);
    }
    ShowResult(dialog);
}

}  // namespace

void SetJumpOptionCheck(HWND tree, HTREEITEM item, bool checked) {
    SetBelow(tree, item, checked);
    // Each group is checked exactly when all its items are.
    for (HTREEITEM g = Next(tree, TVGN_ROOT, nullptr); g != nullptr; g = Next(tree, TVGN_NEXT, g)) {
        // Starts true and falls at the first clear item. Clearing one of the two sound options
        // therefore clears the sound group, and checking it again restores the group's mark.
        bool all = true;
        for (HTREEITEM c = Next(tree, TVGN_CHILD, g); c != nullptr; c = Next(tree, TVGN_NEXT, c))
            all = all && GetJumpOptionCheck(tree, c);
        SetState(tree, g, all);
    }
}

bool GetJumpOptionCheck(HWND tree, HTREEITEM item) {
    // Zeroed, so if the query fills in nothing, the state stays 0 and the item counts as clear.
    TVITEMA tv = {};
    tv.mask = TVIF_STATE | TVIF_HANDLE;
    tv.hItem = item;
    tv.stateMask = JUMP_CHECK_MASK;
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
    return (tv.state & JUMP_CHECK_MASK) == JUMP_CHECKED;
}

void RegisterScenarioJumpDialog(int templateId) {
    using platform::dialogs::DialogBuilder;
    // Two columns of 120 units start at 7 and 133, and the tree spans both: 7 + 246 = 253 = 133 +
    // 120, leaving a margin of 7 in the width of 260. TVS_CHECKBOXES supplies the state images
    // that the JUMP_ constants select. The label list has no CBS_SORT, so labels keep the order in
    // which they were added.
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
            // Must come before ShowResult below, which reads the result through DWLP_USER.
            SetWindowLongPtrA(dialog, DWLP_USER, lParam);
            // Both names are emptied before the dialog can end for lack of scenarios, so the
            // caller then finds empty strings, not old contents.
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
                // Expanding works only once the group has children, so it follows the inner loop.
                SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(g));
            }
            EnableWindow(GetDlgItem(dialog, IDC_JUMP_LABEL), FALSE);
            ShowResult(dialog);
            return TRUE;
        }
        case WM_COMMAND: {
            ScenarioJumpResult* result = ResultOf(dialog);
            // DWLP_USER is null until WM_INITDIALOG has stored the pointer, and stays so when the
            // parameter was null; commands arriving then are left unhandled.
            if (result == nullptr) return FALSE;
            WORD id = LOWORD(wParam);
            WORD code = HIWORD(wParam);
            if (id == IDC_JUMP_SCENARIO && code == CBN_SELCHANGE) {
                ChooseScenario(dialog);
                return TRUE;
            }
            if (id == IDC_JUMP_LABEL && code == CBN_SELCHANGE) {
                // The disabled list holds only the "no scene" message, which must not be copied as
                // a label.
                if (IsWindowEnabled(GetDlgItem(dialog, IDC_JUMP_LABEL)))
                    CopyName(result->label, SelectedText(dialog, IDC_JUMP_LABEL));
                ShowResult(dialog);
                return TRUE;
            }
            if (id == IDOK) {
                HWND tree = GetDlgItem(dialog, IDC_JUMP_OPTIONS);
                // The dialog manager turns Enter into IDOK even when the tree has the focus, so
                // this test must come before the one that closes the dialog.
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
                // The result keeps whatever was chosen so far; only the return value 1 tells the
                // caller that the names are meant to be used.
                EndDialog(dialog, 2);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}
