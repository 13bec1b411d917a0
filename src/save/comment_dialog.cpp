/*
 * Runs the modal box in which one slot's comment is edited. RunCommentDialog registers the
 * template and passes a CommentExchange to CommentDialogProc through the init parameter; the
 * procedure stores that pointer in the window's user data and fetches it again when a button is
 * pressed. The text goes from the caller's buffer through the exchange buffer into the edit
 * control, and comes back the same way. The caller's buffer is written only on IDOK.
 */
#include "save/comment_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/report.h"
#include "platform/dialogs/controls.h"
#include "platform/dialogs/dialogs.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/user/input.h"
#include "platform/user/msgbox.h"
#include "save/slot_header.h"

namespace {

// Counts the whole title: with a two-digit number "No.07 - " takes 8 bytes, which leaves 37 for
// the caption.
constexpr DWORD kDialogCaptionBytes = 45;
constexpr DWORD kExchangeBytes = 0x10000;

// Borrows the caller's pointers and lives on RunCommentDialog's stack; that holds because
// DialogBoxParamA returns only after the dialog has ended.
struct CommentExchange {
    DWORD n;
    const char* caption;
    char* comment;
    std::vector<char> buffer;  // the text exchanged with the edit control
};

// Half of the spare width goes to the left: a parent from 100 to 900 and a dialog 300 wide give
// 100 + (800 - 300) / 2 = 350. Without a parent the dialog stays where it is.
void CenterInParent(HWND dialog) {
    HWND parent = GetParent(dialog);
    RECT outer{}, inner{};
    if (!GetWindowRect(dialog, &inner)) return;
    if (parent == nullptr || !GetWindowRect(parent, &outer)) return;
    const LONG w = inner.right - inner.left, h = inner.bottom - inner.top;
    const LONG x = outer.left + ((outer.right - outer.left) - w) / 2;
    const LONG y = outer.top + ((outer.bottom - outer.top) - h) / 2;
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void InitCommentDialog(HWND dialog, CommentExchange* x) {
    SetWindowLongPtrA(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(x));
    WINNLSEnableIME(dialog, TRUE);
    // This limits typing only, not text set by SetDlgItemTextA, so IDOK limits the length once
    // more.
    SendDlgItemMessageA(dialog, kCommentEdit, EM_LIMITTEXT, SLOT_COMMENT_BYTES, 0);
    CenterInParent(dialog);
    char caption[128];
    std::snprintf(caption, sizeof caption, "No.%02u - %s", x->n,
                  x->caption != nullptr ? x->caption : "");
    caption[CutAtCharBoundary(
        caption, static_cast<DWORD>(std::min<size_t>(std::strlen(caption), kDialogCaptionBytes)))] =
        0;
    SetWindowTextA(dialog, caption);
    SetDlgItemTextA(dialog, kCommentEdit, "");
    std::snprintf(x->buffer.data(), x->buffer.size(), "%s", x->comment);
    SetDlgItemTextA(dialog, kCommentEdit, x->buffer.data());
    SetFocus(GetDlgItem(dialog, kCommentEdit));
}

INT_PTR CALLBACK CommentDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        InitCommentDialog(dialog, reinterpret_cast<CommentExchange*>(lParam));
        return FALSE;  // the focus is set
    }
    if (message != WM_COMMAND) return FALSE;
    // Null until WM_INITDIALOG has stored the pointer, hence the test before IDOK uses it.
    auto* x = reinterpret_cast<CommentExchange*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
    const int id = LOWORD(wParam);
    if (id == IDOK && x != nullptr) {
        GetDlgItemTextA(dialog, kCommentEdit, x->buffer.data(), static_cast<int>(x->buffer.size()));
        const DWORD length = static_cast<DWORD>(std::strlen(x->buffer.data()));
        // One single-byte character followed by 32 full-width ones is 65 bytes; a cut at 64 would
        // split the last character, so 63 are kept.
        const DWORD kept =
            CutAtCharBoundary(x->buffer.data(), std::min(length, SLOT_COMMENT_BYTES));
        // kept is at most SLOT_COMMENT_BYTES, so the terminator fits in the caller's extra byte.
        std::memcpy(x->comment, x->buffer.data(), kept);
        x->comment[kept] = 0;
        WINNLSEnableIME(dialog, FALSE);
        EndDialog(dialog, kCommentDecided);
        return TRUE;
    }
    if (id == IDCANCEL) {
        WINNLSEnableIME(dialog, FALSE);
        EndDialog(dialog, kCommentCancelled);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

void RegisterCommentDialogTemplate() {
    using platform::dialogs::DialogBuilder;
    // The prompt (32 full-width characters) takes two lines at this width.
    DialogBuilder b(230, 76);
    b.Caption(KQ_CP932("コメント"))
        .Style(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT)
        .Font(KQ_CP932("ＭＳ Ｐゴシック"), 9)
        .Label(kCommentNote,
               KQ_CP932("セーブデータのコメントを入力して下さい（全角文字で３２文字まで）"), 7, 7,
               216, 20)
        .Edit(kCommentEdit, 7, 31, 216, 14)
        .Button(IDOK, KQ_CP932("決定"), 116, 54, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP)
        .Button(IDCANCEL, KQ_CP932("取り消し"), 173, 54, 50, 14);
    platform::dialogs::RegisterDialogTemplate(kCommentDialog, b.Build());
}

INT_PTR RunCommentDialog(HWND owner, DWORD n, const char* caption, char* comment) {
    // The comma operator reports first and then yields -1, the value DialogBoxParamA also returns
    // on failure.
    if (comment == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError), -1;
    RegisterCommentDialogTemplate();
    CommentExchange x{n, caption, comment, std::vector<char>(kExchangeBytes, 0)};
    return DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kCommentDialog), owner, CommentDialogProc,
                           reinterpret_cast<LPARAM>(&x));
}
