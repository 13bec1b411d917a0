// Dialogs of the Windows stand-in: templates written in code, dialog procedures, modal and
// modeless dialogs, and the dialog helpers the program calls.
//
// A template is registered under a resource id (RegisterDialogTemplate); DialogBoxParamA and
// CreateDialogParamA find it by that id (MAKEINTRESOURCEA(id)) or by its name. Positions and
// sizes are in dialog units of the template's font; the controls are created as child windows
// with the pixel rectangles those units give (MapDialogRect).
//
// Messages a dialog procedure receives, in Windows order: WM_SETFONT, WM_INITDIALOG (wParam = the
// control that gets the focus, lParam = the creation parameter), then what the controls send
// (WM_COMMAND, WM_NOTIFY, WM_HSCROLL/WM_VSCROLL, WM_DRAWITEM), WM_TIMER, WM_CLOSE, WM_DESTROY.
// A procedure returns FALSE for what it does not handle; the dialog then does the default:
// WM_CLOSE sends WM_COMMAND IDCANCEL, Escape gives IDCANCEL, Enter the default button (IDOK).
//
// Answers: the value a procedure leaves in DWLP_MSGRESULT while handling a message is the answer
// to that message. For WM_NOTIFY a procedure that returns nonzero without touching DWLP_MSGRESULT
// answers with what it returned (so TRUE vetoes TVN_SELCHANGINGA either way).
//
// Modal dialogs: DialogBoxParamA disables the owner, runs its own message loop (the thread's
// posted messages, timers and the messages other threads send are all serviced; keyboard and
// mouse input for disabled windows is dropped) until EndDialog or DestroyWindow, re-enables the
// owner and returns the EndDialog value. DWLP_USER is free for the program.
#pragma once

#include <string>
#include <vector>

#include "platform/dialogs/controls.h"
#include "platform/kernel/win_types.h"
#include "platform/user/message.h"
#include "platform/user/window.h"

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// ---- dialog styles ----
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_3DLOOK 0x0004L
#define DS_FIXEDSYS 0x0008L
#define DS_NOFAILCREATE 0x0010L
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CENTERMOUSE 0x1000L
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

// ---- dialog window slots (pointer-sized; the DWL_ names are the same slots) ----
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC 8
#define DWLP_USER 16
#define DWL_MSGRESULT DWLP_MSGRESULT
#define DWL_DLGPROC DWLP_DLGPROC
#define DWL_USER DWLP_USER
#define DLGWINDOWEXTRA 24

// ---- WM_GETDLGCODE answers ----
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DC_HASDEFID 0x534B

// The class of dialog windows.
#define WC_DIALOG "#32770"

// ---- dialogs ----
// -1 when the template is unknown or the dialog cannot be made (last error set).
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc,
                        LPARAM param);
// Shown at once when the template has WS_VISIBLE; null on failure.
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc,
                        LPARAM param);
// Ends a modal dialog (its loop returns the result after this message); for a modeless one it
// only records the result and hides the window.
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Keyboard handling of a dialog for a message the caller took from its queue: Tab moves the
// focus, Enter and Escape press the default and the cancel button, unless the focused control
// asks for them (WM_GETDLGCODE). TRUE when the message was for the dialog (it was then handled
// or dispatched).
BOOL IsDialogMessageA(HWND dialog, MSG* msg);
BOOL MapDialogRect(HWND dialog, RECT* rect);

HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);

namespace platform::dialogs {

// One control of a template. className is a Windows class name ("Button", "Edit", ...); text is
// code page 932. Positions and sizes are in dialog units.
struct DialogItem {
    std::string className;
    int id = 0;
    std::string text;
    DWORD style = 0;  // WS_CHILD is implied
    DWORD exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
};

struct DialogTemplate {
    std::string name;     // optional name (DialogBoxParamA with a string)
    std::string caption;  // code page 932
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    DWORD exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::string fontFace;  // code page 932 ("ＭＳ Ｐゴシック"); empty = the default
    int pointSize = 9;
    std::vector<DialogItem> items;
};

// A small builder for templates:
//   DialogBuilder(285, 120).Caption("Mendrel").Style(...)
//       .Button(1, "OK", 117, 96, 50, 17, BS_DEFPUSHBUTTON | WS_TABSTOP)
//       .Control("RICHEDIT", 1001, "", 7, 7, 271, 81, ES_MULTILINE | ES_READONLY)
//       .Build();
class DialogBuilder {
public:
    DialogBuilder(int cx, int cy);
    DialogBuilder& Caption(const std::string& cp932);
    DialogBuilder& Style(DWORD style, DWORD exStyle = 0);
    DialogBuilder& Font(const std::string& faceCp932, int pointSize);
    DialogBuilder& Control(const std::string& className, int id, const std::string& text, int x,
                           int y, int cx, int cy, DWORD style, DWORD exStyle = 0);
    // Visible children; Button defaults to a push button with a tab stop.
    DialogBuilder& Button(int id, const std::string& text, int x, int y, int cx, int cy,
                          DWORD style = BS_PUSHBUTTON | WS_TABSTOP);
    DialogBuilder& CheckBox(int id, const std::string& text, int x, int y, int cx, int cy,
                            DWORD style = BS_AUTOCHECKBOX | WS_TABSTOP);
    DialogBuilder& Radio(int id, const std::string& text, int x, int y, int cx, int cy,
                         DWORD style = BS_AUTORADIOBUTTON);
    DialogBuilder& Label(int id, const std::string& text, int x, int y, int cx, int cy,
                         DWORD style = SS_LEFT);
    DialogBuilder& Edit(int id, int x, int y, int cx, int cy,
                        DWORD style = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP);
    DialogBuilder& Combo(int id, int x, int y, int cx, int cy,
                         DWORD style = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP);
    DialogTemplate Build() const;

private:
    DialogTemplate t_;
};

// Registers (or replaces) a template under a resource id; any module instance finds it.
void RegisterDialogTemplate(int id, const DialogTemplate& dialogTemplate);

// Makes a dialog straight from a template (the indirect forms).
INT_PTR DialogBoxTemplate(HINSTANCE instance, const DialogTemplate& dialogTemplate, HWND owner,
                          DLGPROC proc, LPARAM param);
HWND CreateDialogTemplate(HINSTANCE instance, const DialogTemplate& dialogTemplate, HWND owner,
                          DLGPROC proc, LPARAM param);

// Dialog base units of a font: horizontal and vertical pixels per 4 and per 8 dialog units.
void DialogBaseUnits(const std::string& fontFaceCp932, int pointSize, int* baseX, int* baseY);

// What shows dialogs: the toolkit (GTK) or nothing (headless). Auto (the default) chooses the
// toolkit when a display can be opened and neither KQ_HEADLESS nor the user side's headless
// driver is in use. Choose before the first dialog.
enum class Front { Auto, Headless, Toolkit };
void SelectFront(Front front);
// True when dialogs are shown by the toolkit (decides Auto on first call).
bool ToolkitShown();
// Lets the toolkit handle what the user did to modeless dialogs; a program's own message loop
// calls it when it shows modeless dialogs outside any modal loop. Modal loops call it themselves.
void PumpFront();
// Saves what the toolkit shows of a visible dialog as a PNG; false when it is not shown.
bool SaveScreenshot(HWND dialog, const std::string& pngPath);
// Makes MessageBoxA show its boxes with the toolkit (SDL's box stays for runs where the toolkit
// cannot open a display). Programs call it first thing.
void UseToolkitMessageBoxes();

}  // namespace platform::dialogs
