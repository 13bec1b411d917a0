// The headless driver of dialogs: what a person would do to a dialog, by control id, and what
// every control shows, for tests.
//
// Actions may be called from any thread: they run on the thread that owns the dialog (a thread
// blocked in DialogBoxParamA's loop answers them), in the same way the toolkit runs them when a
// person acts, and give the same messages. Each returns false when a person could not do it (the
// control is missing, hidden or disabled, or the index does not exist).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dialogs/controls.h"
#include "platform/dialogs/dialogs.h"

namespace platform::dialogs::headless {

// Dialogs are never shown (call before the first dialog).
void UseHeadless();

// Top-level dialogs that are visible now, oldest first.
std::vector<HWND> VisibleDialogs();
// A visible dialog with that caption (code page 932), or null.
HWND FindDialog(const std::string& captionCp932);
// Waits (real time) until such a dialog is visible; null after the time-out.
HWND WaitForDialog(const std::string& captionCp932, int timeoutMs);
// Called on the dialog's thread each time a dialog is first shown (a modal one before its loop
// runs); null removes it.
void OnDialogShown(std::function<void(HWND dialog)> handler);

// ---- a person ----
bool Click(HWND dialog, int id);
// Types characters into the control (WM_CHAR each byte, double-byte characters as their pair).
bool TypeText(HWND dialog, int id, const std::string& cp932);
// Replaces the whole text of an edit (as a paste over a selection would).
bool SetText(HWND dialog, int id, const std::string& cp932);
// A key press on the control (it takes the focus): WM_KEYDOWN (lParam bit 30 set for an
// auto-repeat), through the dialog's keyboard handling; Alt and F10 come as WM_SYSKEYDOWN.
bool KeyDown(HWND dialog, int id, int vk, bool repeat = false);
bool KeyUp(HWND dialog, int id, int vk);
// Combo box, list box, list view (index -1: a click on empty space of a list view).
bool SelectItem(HWND dialog, int id, int index);
bool SelectItemByText(HWND dialog, int id, const std::string& cp932);
// The tree item with that text (first found, depth first).
bool SelectTreeItem(HWND dialog, int id, const std::string& cp932);
bool MoveTrackbar(HWND dialog, int id, int position);
bool PressEnter(HWND dialog);
bool PressEscape(HWND dialog);
// The close box of the caption.
bool CloseBox(HWND dialog);

// ---- what the controls show ----
struct TreeItemView {
    std::string text;
    LPARAM data = 0;
    int depth = 0;
    bool selected = false;
};

struct ControlView {
    bool exists = false;
    std::string className;
    int id = 0;
    std::string text;  // code page 932
    std::string textUtf8;
    bool visible = false;
    bool enabled = false;
    bool focused = false;
    RECT rect{};  // in the parent's client coordinates (pixels)
    int check = 0;
    HICON icon = nullptr;
    // What the owner of an owner-drawn control drew last, or the picture of an icon or bitmap
    // static (0xFFRRGGBB, rows top-down).
    std::vector<std::uint32_t> drawn;
    int drawnWidth = 0, drawnHeight = 0;
    std::vector<std::string> items;  // combo/list box entries, list view first column
    std::vector<LPARAM> itemData;
    int current = -1;  // combo/list box selection; first selected list view row
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;  // list view cells
    std::vector<UINT> rowStates;
    DWORD listViewExStyle = 0;
    std::vector<TreeItemView> tree;  // depth first
    std::string selectedTreeText;
    int minimum = 0, maximum = 0, position = 0, pageSize = 0, ticFrequency = 0, step = 0;
    UINT limit = 0;
    DWORD selStart = 0, selEnd = 0;
    int scrolledToEnd = 0;
};
ControlView Read(HWND dialog, int id);
ControlView ReadWindow(HWND control);
// The tooltip text any tooltip window gives the control ("" when none).
std::string TooltipOf(HWND dialog, int id);
// The colours a list view cell is drawn with (custom draw asked of the parent); CLR_DEFAULT
// where the parent left the control's own colours.
void CellColors(HWND dialog, int id, int item, int subItem, COLORREF* text, COLORREF* back);
// The colour of one byte of a rich-edit log (CLR_DEFAULT = automatic).
COLORREF RichTextColor(HWND dialog, int id, size_t offset);

// ---- the colour chooser ----
// Answers for ChooseColorA, in order: chosen colour, or cancelled when ok is false.
void QueueColorAnswer(bool ok, COLORREF color);

// ---- the folder chooser ----
// Answers for SHBrowseForFolderA, in order: the chosen folder (a program path, code page 932),
// or cancelled when ok is false.
void QueueFolderAnswer(bool ok, const std::string& folderCp932);
// The folder the last chooser was asked to start at (BFFM_SETSELECTIONA from its callback).
std::string LastFolderSelection();

namespace detail {
// Takes the next answer; false (cancelled) when none is queued.
bool TakeColorAnswer(COLORREF* color);
// Takes the next folder answer (the chooser started at initial); false when cancelled.
bool TakeFolderAnswer(const std::string& initial, std::string* chosen);
// Records a top-level dialog that was shown.
void NoteShown(HWND dialog);
}  // namespace detail

}  // namespace platform::dialogs::headless
