/*
 * Shows the patch dialog while a worker thread runs the patch behind it. OnInitDialog stores the
 * window handle, sets up the controls and starts the worker last. The worker then reports through
 * the IPatchFront methods, which either send messages to the controls and wait for the answer, or
 * post WM_APP with a code that OnMessage carries out on the dialog's thread. A run ends with code
 * 2, which enables OK, or code 0, which destroys the window, and the dialog object outlives the
 * worker in both cases.
 */
#include "patcher/dlgframe_app.h"

#include "patcher/patch_texts.h"
#include "patcher/utility_app.h"
#include "platform/gdi/gdi.h"
#include "platform/user/cursor.h"

namespace patcher {

namespace {

constexpr int kIconSize = 32;

// The pointer must come back as exactly the type Begin was given: the class has several bases, and
// only a typed CDlgframeApp pointer converts correctly to WorkerMain's IPatchFront.
unsigned WorkerEntry(void* app) {
    return WorkerMain(static_cast<CDlgframeApp*>(app));
}

HWND Control(HWND dialog, int id) {
    MF_ASSERT(dialog);
    const HWND control = GetDlgItem(dialog, id);
    MF_ASSERT(control);
    return control;
}

}  // namespace

// ---- CMSGothic ----

BOOL CMSGothic::Create(int newHeight, const char* faceName, int weight) {
    // Frees the font of an earlier Create, whose handle would otherwise be overwritten and lost.
    Release();
    font = CreateFontA(newHeight, 0, 0, 0, weight, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       FIXED_PITCH | FF_MODERN, faceName);
    // Both heights are set even when CreateFontA fails, so only the return value or a null font
    // tells of failure. A height of 12 gives a line height of 13.
    lineHeight = newHeight + 1;
    height = newHeight;
    return font != nullptr;
}

void CMSGothic::Release() {
    if (font != nullptr) DeleteObject(font);
    font = nullptr;
    lineHeight = 0;
    height = 0;
}

// ---- CDlgframeApp ----

CDlgframeApp::~CDlgframeApp() {
    // The worker touches this object until its very end.
    worker.Wait(TRUE);
}

void CDlgframeApp::OnInitDialog(HWND hwnd) {
    statusIcon = nullptr;
    // The worker's methods all address this handle, so it is set before the worker starts.
    m_hWnd = hwnd;
    // OK stays disabled until the worker has a result to show, whatever the window layer made
    // of the template's WS_DISABLED.
    EnableWindow(Control(hwnd, IDOK), FALSE);
    // WM_SETFONT does not hand the font over: logFont keeps it and must outlive the log control.
    if (logFont.Create(12, kTextFontLog, 0)) {
        SendMessageA(Control(hwnd, IDC_LOG), WM_SETFONT,
                     reinterpret_cast<WPARAM>(logFont.GetFont()), TRUE);
    }
    RECT client{};
    GetClientRect(hwnd, &client);
    // Hidden until the worker has an icon to show.
    CreateWindowExA(0, "Static", "", WS_CHILD | SS_ICON, client.left + 24, client.bottom - 40,
                    kIconSize, kIconSize, hwnd,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_STATUS_ICON)), nullptr,
                    nullptr);
    // Comes last because the worker may write to the log or show the icon at once.
    worker.Begin(&WorkerEntry, static_cast<CDlgframeApp*>(this), nullptr);
}

void CDlgframeApp::OnDestroy(HWND) {
    // A worker that asked the dialog to close is at its very end; it is let finish before
    // this object can go away.
    worker.Wait(TRUE);
    worker.Close();
}

// A press while the worker has not yet returned is dropped, and the dialog stays open for another.
void CDlgframeApp::OnOK(HWND hwnd) {
    if (worker.Wait(FALSE)) EndDialog(hwnd, 1);
}

// Refuses Escape and WM_CLOSE, so the dialog cannot be left in the middle of a patch.
BOOL CDlgframeApp::OnCancel(HWND) {
    return FALSE;
}

INT_PTR CDlgframeApp::OnMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_APP) {
        if (wParam == 0 || wParam == 1) {
            // DestroyWindow works only on the thread that created the window, which is why the
            // worker posts a code instead of calling it.
            DestroyWindow(hwnd);
        } else if (wParam == 2) {
            EnableWindow(Control(hwnd, IDOK), TRUE);
        }
        return TRUE;
    }
    return FALSE;
}

void CDlgframeApp::AppendLog(const char* text) {
    MF_ASSERT(m_hWnd);
    const HWND hWnd = Control(m_hWnd, IDC_LOG);
    if (hWnd == nullptr) return;
    const LRESULT length = SendMessageA(hWnd, WM_GETTEXTLENGTH, 0, 0);
    // Start and end are both the text's length, so nothing is selected and the next message
    // inserts at the end: after 10 characters the selection is 10 to 10.
    SendMessageA(hWnd, EM_SETSEL, static_cast<WPARAM>(length), length);
    // Sent, not posted: the caller's text may be a local buffer, as in AppendLogF, and must stay
    // valid until the control has copied it.
    SendMessageA(hWnd, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text));
    SendMessageA(hWnd, EM_SCROLL, SB_BOTTOM, 0);
}

void CDlgframeApp::SetStatusIcon(int iconId) {
    // A null instance asks for a system icon, and LR_SHARED leaves the handle to the system, so it
    // is not destroyed here.
    statusIcon =
        LoadImageA(nullptr, MAKEINTRESOURCEA(iconId), IMAGE_ICON, kIconSize, kIconSize, LR_SHARED);
    statusIconId = iconId;
    const HWND holder = Control(m_hWnd, IDC_STATUS_ICON);
    SendMessageA(holder, STM_SETICON, reinterpret_cast<WPARAM>(statusIcon), 0);
    ShowWindow(holder, SW_SHOW);
    InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CDlgframeApp::EnableOK() {
    PostMessageA(m_hWnd, WM_APP, 2, 0);
}

void CDlgframeApp::PostEnd() {
    PostMessageA(m_hWnd, WM_APP, 0, 0);
}

void CDlgframeApp::PostAbort() {
    PostMessageA(m_hWnd, WM_APP, 1, 0);
}

void CDlgframeApp::SetProgressRange(int steps) {
    const HWND bar = Control(m_hWnd, IDC_PROGRESS);
    // PBM_SETRANGE carries 16-bit limits, so only the low half of steps counts: 70000 would become
    // 4464. The patch's step count comes from a 16-bit field and fits.
    SendMessageA(bar, PBM_SETRANGE, 0, MAKELPARAM(0, steps & 0xFFFF));
    SendMessageA(bar, PBM_SETSTEP, 1, 0);
}

void CDlgframeApp::StepProgress() {
    SendMessageA(Control(m_hWnd, IDC_PROGRESS), PBM_STEPIT, 0, 0);
}

// ---- the program ----

void RegisterPatchDialogTemplate() {
    using platform::dialogs::DialogBuilder;
    const platform::dialogs::DialogTemplate t =
        DialogBuilder(285, 120)
            .Caption("Mendrel")
            .Style(WS_POPUP | WS_CAPTION | WS_MINIMIZEBOX | DS_MODALFRAME | DS_CENTER | DS_SETFONT)
            .Font(kTextFontDialog, 9)
            .Button(IDOK, "OK", 117, 96, 50, 17, BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED)
            .Control("RICHEDIT", IDC_LOG, "", 7, 7, 271, 81,
                     ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_READONLY |
                         ES_DISABLENOSCROLL | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | WS_VISIBLE,
                     WS_EX_CLIENTEDGE)
            .Control("msctls_progress32", IDC_PROGRESS, "Progress1", 217, 106, 61, 7, WS_VISIBLE)
            .Build();
    platform::dialogs::RegisterDialogTemplate(IDD_MENDREL, t);
}

INT_PTR RunPatchDialog(HINSTANCE instance) {
    RegisterPatchDialogTemplate();
    CDlgframeApp app;
    return app.DoModal(instance, MAKEINTRESOURCEA(IDD_MENDREL), nullptr);
}

int MendrelWinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // Registers the progress bar's window class, which the dialog template needs when its controls
    // are created.
    InitCommonControls();
    // The rich edit library registers nothing here: the log's class is always there.
    const HMODULE richEdit = LoadLibraryA("Riched32.dll");
    // No "Memory leaks!" box around the dialog: this heap cannot count its live blocks by type.
    RunPatchDialog(instance);
    if (richEdit != nullptr) FreeLibrary(richEdit);
    return 0;
}

}  // namespace patcher
