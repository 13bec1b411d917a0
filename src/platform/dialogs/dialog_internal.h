// Inner state of the dialogs: the control model (what each control holds), the user actions that
// both the toolkit and the headless driver perform on it, and the front interface.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dialogs/controls.h"
#include "platform/dialogs/dialogs.h"

namespace platform::dialogs::detail {

enum class Kind {
    Dialog,
    Button,
    Static,
    Edit,
    RichEdit,
    Combo,
    ListBox,
    Trackbar,
    ListView,
    TreeView,
    Progress,
    Tooltip,
    Header,  // a report-view list's header
};

struct ListItem {
    std::vector<std::string> texts;  // [0] = item text, then sub-items (list views)
    LPARAM data = 0;
    UINT state = 0;
};

struct Column {
    std::string text;
    int width = 0;
    int fmt = LVCFMT_LEFT;
};

struct TreeNode {
    HTREEITEM parent = nullptr;  // null = top level
    std::vector<HTREEITEM> children;
    std::string text;
    LPARAM data = 0;
    UINT state = 0;
};

struct Tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    RECT rect{};  // in the client area of hwnd
    std::string text;
};

// Everything a control shows. Owned by the control's window; touched on the owner thread (the
// mutex guards readers on other threads, such as the headless driver's snapshots).
struct Control {
    Kind kind = Kind::Static;
    HWND hwnd = nullptr;
    WPARAM font = 0;  // the font WM_SETFONT gave (the toolkit shows its own)
    // Buttons.
    int check = BST_UNCHECKED;
    bool pushed = false;
    // Statics.
    HICON icon = nullptr;
    // Owner-drawn buttons and statics: what the owner drew last; icon and bitmap statics: their
    // picture (0xFFRRGGBB, rows top-down).
    std::vector<std::uint32_t> drawn;
    int drawnWidth = 0, drawnHeight = 0;
    // Edits.
    UINT limit = 0;  // 0 = the default (30000 bytes)
    DWORD selStart = 0, selEnd = 0;
    bool modified = false;
    int pendingLead = -1;          // first byte of a double-byte WM_CHAR pair
    std::vector<COLORREF> colors;  // rich edit: one per byte (CLR_DEFAULT = automatic)
    COLORREF insertColor = CLR_DEFAULT;
    int scrollToEnd = 0;  // bumped by EM_SCROLL(SB_BOTTOM)
    // Combo boxes, list boxes, list views.
    std::vector<ListItem> items;
    int current = -1;
    std::vector<Column> columns;
    DWORD lvExStyle = 0;
    HWND header = nullptr;  // report-view lists: made by the first LVM_GETHEADER
    // Trackbars and progress bars.
    int minimum = 0, maximum = 100, position = 0;
    int pageSize = 20, lineSize = 1, ticFrequency = 1, step = 10;
    // Tree views.
    std::map<HTREEITEM, TreeNode> nodes;
    std::vector<HTREEITEM> roots;
    HTREEITEM selected = nullptr;
    std::uintptr_t nextNode = 0x100;
    // Tooltips.
    std::vector<Tool> tools;
    int delays[4] = {500, 100, 5000, 500};
    int maxTipWidth = -1;
    bool active = true;
};

struct DialogState {
    DLGPROC proc = nullptr;
    bool modal = false;
    bool ended = false;
    INT_PTR result = 0;
    HWND owner = nullptr;
    HWND lastFocus = nullptr;
    int baseX = 6, baseY = 12;
    std::string fontFace;
    int pointSize = 9;
    int defId = IDOK;
};

// The window procedure of every control class (a control whose procedure is another one is
// subclassed).
LRESULT ControlProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
std::vector<std::shared_ptr<Control>> AllControls();
// The control behind a window (null for other windows). Keep the shared pointer while using it.
std::shared_ptr<Control> FindControl(HWND hwnd);
std::shared_ptr<DialogState> FindDialog(HWND hwnd);
void RegisterDialogState(HWND hwnd, std::shared_ptr<DialogState> state);
void ForgetDialogState(HWND hwnd);
void EnsureClasses();
Kind KindOfClass(const std::string& className);

// The dialog a control or child dialog belongs to: the nearest top-level ancestor.
HWND TopLevelOf(HWND hwnd);
// Children of a window, in creation order.
std::vector<HWND> ChildrenOf(HWND parent);
// Records a child window in creation order (controls and child dialogs).
void NoteChild(HWND parent, HWND child);
void ForgetChild(HWND child);

// ---- user actions (owner thread; the toolkit and the headless driver call them) ----
// Each returns false when a person could not do it (disabled or hidden control, bad index).
bool UserClick(HWND control);
bool UserSetText(HWND edit, const std::string& cp932);
bool UserChar(HWND control, unsigned ch);
bool UserKey(HWND control, UINT vk, bool repeat, bool down);
bool UserSelectItem(HWND control, int index);  // combo, list box, list view (-1 = empty space)
bool UserSelectTreeItem(HWND tree, HTREEITEM item);
bool UserSetTrackbar(HWND trackbar, int position);
bool UserClose(HWND dialog);
bool UserCancel(HWND dialog);  // Escape
bool UserEnter(HWND dialog);   // Enter outside controls that want it
// A control a person can reach: it and its ancestors visible and enabled.
bool Reachable(HWND control);

// The list view's cell colours through the custom-draw exchange with the parent.
void ListViewCellColors(HWND listView, int item, int subItem, COLORREF* text, COLORREF* back);
// Sends WM_DRAWITEM for an owner-drawn button or static.
void SendDrawItem(HWND control, UINT action);

// Called on the dialog's thread when a dialog is first shown (modal: before its loop).
void SetShownHook(std::function<void(HWND)> hook);
// Runs fn on the thread that owns the window (a send when it is another thread).
void RunOnOwner(HWND hwnd, const std::function<void()>& fn);

// ---- the front (what shows dialogs) ----
class FrontView {
public:
    virtual ~FrontView() = default;
    virtual void Created(HWND) {}
    virtual void Destroyed(HWND) {}
    virtual void Changed(HWND) {}
    // A control took the focus.
    virtual void Focused(HWND) {}
    // Pumps the toolkit; true when it did something.
    virtual bool Pump() { return false; }
    // Waits a little for the toolkit or a message (modal loops when nothing is pending).
    virtual void Wait() {}
    virtual bool Shown() const { return false; }
    // Runs the colour chooser; true with *color set when the user chose.
    virtual bool ChooseColor(HWND, COLORREF*) { return false; }
    // Runs the folder chooser (paths in the program's form, code page 932).
    virtual bool ChooseFolder(HWND, const std::string&, const std::string&, std::string*) {
        return false;
    }
};
FrontView& Front();
// Notifies the front that a window's look changed (text, state, items, placement, visibility).
void NotifyChanged(HWND hwnd);

// Made only when a display is there (gtk_front.cpp); null when the toolkit cannot start.
std::unique_ptr<FrontView> MakeToolkitFront();
// Held by whoever calls the toolkit: its front's thread while it works, a message box on another
// thread while it works.
std::recursive_mutex& ToolkitLock();
bool ToolkitScreenshot(HWND dialog, const std::string& path);
// Hands a task to the toolkit front's thread, which runs it at its next pump. False (nothing
// queued) when there is no toolkit front, the caller is its thread, or it is not pumping.
bool PostToToolkitThread(std::function<void()> task);
// Whether the toolkit front's thread pumped a moment ago (it runs a dialog's loop).
bool ToolkitThreadPumping();
// The message box through GTK (see platform::user::MessageBoxFront); -1 without a display.
int ShowToolkitMessageBox(HWND owner, const std::string& textUtf8, const std::string& captionUtf8,
                          UINT type, const std::function<void()>& serviceSends);
// The toolkit widget of a window (a GtkWidget*); null when not shown by the toolkit. On the
// toolkit's thread, or with its lock held.
void* ToolkitWidget(HWND hwnd);

}  // namespace platform::dialogs::detail
