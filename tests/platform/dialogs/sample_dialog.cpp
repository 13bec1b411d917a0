/*
 * Builds a dialog template in memory, registers it under an id, and runs a dialog procedure that
 * fills its controls and logs the messages it handles. The caller passes a State pointer as the
 * dialog's init parameter; the procedure keeps it in DWLP_USER and appends an Event to it for
 * commands, notifications, scrolling and destruction. The caller can therefore read back what the
 * controls sent, and in which order. The State has to outlive the window, since the last entry is
 * written on WM_DESTROY.
 */
#include "sample_dialog.h"

#include "platform/dialogs/controls.h"
#include "platform/kernel/cp932.h"

namespace sample {
namespace {

// Japanese text is written as UTF-8 in the source but goes to the ANSI (A) window functions, so it
// is converted to code page 932 first.
std::string J(const char* utf8) {
    std::string out;
    platform::Utf8ToCp932(utf8, &out);
    return out;
}

// Null until WM_INITDIALOG has stored the pointer, which is why the other message handlers test
// the result before logging.
State* StateOf(HWND dialog) {
    return reinterpret_cast<State*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

void AddColumn(HWND list, int index, const std::string& text, int width) {
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    col.fmt = LVCFMT_LEFT;
    col.cx = width;
    col.pszText = const_cast<char*>(text.c_str());
    SendMessageA(list, LVM_INSERTCOLUMNA, index, reinterpret_cast<LPARAM>(&col));
}

// Fills a row in two steps, because an insert sets the text of column 0 alone: the row must exist
// before its second column can be set. The second step uses the index the list returned, which is
// where the row really landed.
void AddRow(HWND list, int index, const std::string& name, const std::string& key, LPARAM data) {
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = index;
    item.pszText = const_cast<char*>(name.c_str());
    item.lParam = data;
    int at =
        static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    LVITEMA sub{};
    sub.iSubItem = 1;
    sub.pszText = const_cast<char*>(key.c_str());
    SendMessageA(list, LVM_SETITEMTEXTA, at, reinterpret_cast<LPARAM>(&sub));
}

// TVI_LAST keeps siblings in the order of the calls. The returned handle serves as the parent for
// child nodes.
HTREEITEM AddNode(HWND tree, HTREEITEM parent, const std::string& text, LPARAM data) {
    TVINSERTSTRUCTA ins{};
    ins.hParent = parent;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM;
    ins.item.pszText = const_cast<char*>(text.c_str());
    ins.item.lParam = data;
    return reinterpret_cast<HTREEITEM>(
        SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins)));
}

// Gives an empty string for a null item, as when a selection change has no new item. Text beyond
// the 128-byte buffer, terminator included, is cut.
std::string TreeText(HWND tree, HTREEITEM item) {
    if (!item) return "";
    char buf[128] = {};
    TVITEMA tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = buf;
    tv.cchTextMax = sizeof buf;
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
    return buf;
}

}  // namespace

std::string Caption() {
    return J("環境設定テスト");
}

// Positions and sizes are in dialog units, so they scale with the font. WS_GROUP on the first
// radio button starts the group that the second one joins, which makes the two exclude each other.
platform::dialogs::DialogTemplate Template() {
    using platform::dialogs::DialogBuilder;
    return DialogBuilder(300, 210)
        .Caption(Caption())
        .Style(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER)
        .Font(J("ＭＳ Ｐゴシック"), 9)
        .Control(WC_TREEVIEWA, kTree, "", 7, 7, 80, 120,
                 WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                     TVS_SHOWSELALWAYS,
                 WS_EX_CLIENTEDGE)
        .Label(kLabel, J("キーの割り当て"), 95, 7, 120, 10)
        .Combo(kCombo, 95, 20, 120, 80, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP)
        .Control(WC_LISTVIEWA, kList, "", 95, 38, 198, 70,
                 WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                 WS_EX_CLIENTEDGE)
        .CheckBox(kCheck, J("音声を再生する(&P)"), 95, 112, 120, 10)
        .Radio(kRadio1, J("画面右下(&1)"), 95, 124, 60, 10,
               BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP)
        .Radio(kRadio2, J("画面左上(&2)"), 160, 124, 60, 10)
        .Control(TRACKBAR_CLASSA, kSlider, "", 7, 132, 80, 16,
                 WS_VISIBLE | WS_TABSTOP | TBS_AUTOTICKS)
        .Edit(kEdit, 95, 138, 120, 12)
        .Control(PROGRESS_CLASSA, kProgress, "", 7, 152, 80, 8, WS_VISIBLE)
        .Control(RICHEDIT_CLASS10A, kLog, "", 95, 154, 198, 30,
                 WS_VISIBLE | ES_MULTILINE | ES_READONLY | WS_VSCROLL, WS_EX_CLIENTEDGE)
        .Button(IDOK, "OK", 187, 190, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP)
        .Button(IDCANCEL, J("キャンセル"), 243, 190, 50, 14)
        .Build();
}

void Register() {
    platform::dialogs::RegisterDialogTemplate(kTemplateId, Template());
}

INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            // Stored before anything else: filling the controls below can send notifications back
            // here, and they look the state up. The init parameter must be a valid State pointer,
            // as it is used unchecked.
            SetWindowLongPtrA(dialog, DWLP_USER, lParam);
            State* s = StateOf(dialog);
            s->dialog = dialog;
            // Logged ahead of the set-up, so entries caused by filling the controls come after it.
            s->events.push_back({WM_INITDIALOG, 0, 0, 0, 0, 0, ""});
            HWND combo = GetDlgItem(dialog, kCombo);
            const char* names[] = {"Voice", "BGM", "System"};
            for (int i = 0; i < 3; ++i) {
                int at = static_cast<int>(
                    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(names[i])));
                // The combo sorts its entries, so the data goes to the index the insert returned,
                // not to i. Voice lands at 0, BGM then at 0 and System at 1, leaving BGM (101),
                // System (102), Voice (100).
                SendMessageA(combo, CB_SETITEMDATA, at, 100 + i);
            }
            // Index 0 is the first entry in sorted order, BGM, not the first one added.
            SendMessageA(combo, CB_SETCURSEL, 0, 0);
            HWND list = GetDlgItem(dialog, kList);
            SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT,
                         LVS_EX_FULLROWSELECT);
            AddColumn(list, 0, J("コマンド"), 150);
            AddColumn(list, 1, J("キー"), 100);
            AddRow(list, 0, J("決定"), "Enter", 7);
            AddRow(list, 1, J("キャンセル"), "Esc", 8);
            AddRow(list, 2, J("スキップ"), "Ctrl", 9);
            HWND tree = GetDlgItem(dialog, kTree);
            HTREEITEM sound = AddNode(tree, TVI_ROOT, J("サウンド"), 1);
            AddNode(tree, sound, J("キャラクター"), 13);
            AddNode(tree, TVI_ROOT, J("テキスト"), 2);
            SendDlgItemMessageA(dialog, kSlider, TBM_SETRANGE, FALSE, MAKELPARAM(0, 255));
            // A page of 51 crosses the range 0 to 255 in five steps.
            SendDlgItemMessageA(dialog, kSlider, TBM_SETPAGESIZE, 0, 51);
            SendDlgItemMessageA(dialog, kSlider, TBM_SETTICFREQ, 43, 0);
            SendDlgItemMessageA(dialog, kSlider, TBM_SETPOS, TRUE, 128);
            SendDlgItemMessageA(dialog, kEdit, EM_LIMITTEXT, 64, 0);
            SendDlgItemMessageA(dialog, kProgress, PBM_SETRANGE, 0, MAKELPARAM(0, 10));
            SendDlgItemMessageA(dialog, kProgress, PBM_SETSTEP, 1, 0);
            CheckDlgButton(dialog, kRadio1, BST_CHECKED);
            return TRUE;
        }
        case WM_COMMAND: {
            State* s = StateOf(dialog);
            if (!s) return FALSE;
            // Logged before the button is acted on, so the command that closes the dialog is
            // recorded too.
            s->events.push_back({WM_COMMAND, LOWORD(wParam), HIWORD(wParam), 0, 0, 0, ""});
            if (LOWORD(wParam) == IDOK) {
                // OK ends the dialog with the value the caller put in the state, while Cancel
                // gives IDCANCEL.
                EndDialog(dialog, s->endValue);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            return TRUE;
        }
        case WM_NOTIFY: {
            State* s = StateOf(dialog);
            auto* hdr = reinterpret_cast<NMHDR*>(lParam);
            if (!s || !hdr) return FALSE;
            // Codes without a branch below are logged with just their control id and code, the
            // rest left zero or empty.
            Event e{WM_NOTIFY, static_cast<int>(hdr->idFrom), hdr->code, 0, 0, 0, ""};
            if (hdr->code == LVN_ITEMCHANGED) {
                auto* nm = reinterpret_cast<NMLISTVIEW*>(lParam);
                e.item = nm->iItem;
                e.newState = nm->uNewState;
                // The value given to AddRow, so a row can be recognised whatever its index.
                e.data = nm->lParam;
            } else if (hdr->code == NM_CLICK && hdr->idFrom == kList) {
                e.item = reinterpret_cast<NMITEMACTIVATE*>(lParam)->iItem;
            } else if (hdr->code == TVN_SELCHANGINGA || hdr->code == TVN_SELCHANGEDA) {
                auto* nm = reinterpret_cast<NMTREEVIEWA*>(lParam);
                // The text is asked of the tree itself, as the notification carries the item's
                // handle and data but not its text.
                e.text = TreeText(hdr->hwndFrom, nm->itemNew.hItem);
                e.data = nm->itemNew.lParam;
            } else if (hdr->code == NM_CUSTOMDRAW && hdr->idFrom == kList) {
                auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
                LONG_PTR answer = CDRF_DODEFAULT;
                if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) {
                    // Custom drawing goes down by stages: this answer asks for a call per row, the
                    // next one for a call per cell, and the cell stage sets the colour.
                    answer = CDRF_NOTIFYITEMDRAW;
                } else if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
                    answer = CDRF_NOTIFYSUBITEMDRAW;
                } else if (cd->nmcd.dwDrawStage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
                    // The key column of the row whose lParam is 8 is drawn on red.
                    cd->clrTextBk = (cd->iSubItem == 1 && cd->nmcd.lItemlParam == 8)
                                        ? RGB(255, 0, 0)
                                        : RGB(255, 255, 255);
                    // Tells the list to draw the cell with the colour just set.
                    answer = CDRF_NEWFONT;
                }
                // A dialog procedure's return value says just whether it handled the message; the
                // drawing answer itself travels in DWLP_MSGRESULT. Returning here also keeps the
                // list's repaints out of the log.
                SetWindowLongPtrA(dialog, DWLP_MSGRESULT, answer);
                return TRUE;
            } else if (hdr->code == NM_CUSTOMDRAW && hdr->idFrom == kSlider) {
                // Unlike the list's, the slider's draw notifications are logged, with its position
                // at that moment, and then drawn by default.
                e.item = static_cast<int>(SendMessageA(hdr->hwndFrom, TBM_GETPOS, 0, 0));
            }
            s->events.push_back(e);
            if (hdr->code == TVN_SELCHANGINGA && s->vetoTree) return TRUE;
            return FALSE;
        }
        case WM_HSCROLL: {
            State* s = StateOf(dialog);
            if (!s) return FALSE;
            // The position is read from the slider because the message carries it for thumb moves
            // alone, not for line or page steps.
            s->events.push_back(
                {WM_HSCROLL, GetDlgCtrlID(reinterpret_cast<HWND>(lParam)), LOWORD(wParam),
                 static_cast<int>(SendMessageA(reinterpret_cast<HWND>(lParam), TBM_GETPOS, 0, 0)),
                 0, 0, ""});
            return TRUE;
        }
        case WM_DESTROY: {
            if (State* s = StateOf(dialog)) s->events.push_back({WM_DESTROY, 0, 0, 0, 0, 0, ""});
            return FALSE;
        }
        default:
            return FALSE;
    }
}

}  // namespace sample
