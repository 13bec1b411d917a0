// The headless driver of dialogs.
#include "platform/dialogs/headless_dialogs.h"

#include <chrono>
#include <deque>
#include <thread>

#include "platform/dialogs/dialog_internal.h"
#include "platform/kernel/cp932.h"

namespace platform::dialogs::headless {

using namespace platform::dialogs::detail;

namespace {

// Plays the person in front of a dialog, and reads back what its controls show. Actions and reads
// by control id find the control with Item inside a function handed to RunOnOwner, so control
// state is touched on the thread that owns the dialog. Choosers have no controls to act on: their
// answers are queued beforehand and taken from the front, one per chooser. The queues, the list of
// shown dialogs, the last start folder and the shown handler may be used from several threads and
// share ScriptMutex.
struct ColorAnswer {
    bool ok;
    COLORREF color;
};

// Allocated once and never freed, like the other statics here, so a thread still running while the
// process exits does not meet a destroyed object. The mutex is not recursive: no function may call
// another that locks it while holding it.
std::mutex& ScriptMutex() {
    static auto* m = new std::mutex();
    return *m;
}

std::deque<ColorAnswer>& ColorAnswers() {
    static auto* q = new std::deque<ColorAnswer>();
    return *q;
}

struct FolderAnswer {
    bool ok;
    std::string folder;
};

std::deque<FolderAnswer>& FolderAnswers() {
    static auto* q = new std::deque<FolderAnswer>();
    return *q;
}

std::string& LastFolder() {
    static auto* s = new std::string();
    return *s;
}

std::vector<HWND>& ShownDialogs() {
    static auto* v = new std::vector<HWND>();
    return *v;
}

std::function<void(HWND)>& UserHook() {
    static auto* h = new std::function<void(HWND)>();
    return *h;
}

// The hook given to SetShownHook is installed once and stays; OnDialogShown only swaps the handler
// that it looks up at each call.
void InstallHook() {
    static std::once_flag once;
    std::call_once(once, [] {
        SetShownHook([](HWND dialog) {
            std::function<void(HWND)> hook;
            {
                // The handler is copied under the lock but called after its release, because it
                // may itself call VisibleDialogs, QueueColorAnswer or OnDialogShown, which take
                // the same mutex and would deadlock.
                std::lock_guard<std::mutex> guard(ScriptMutex());
                hook = UserHook();
            }
            if (hook) hook(dialog);
        });
    });
}

// Runs an action on the dialog's thread and returns its answer.
bool Act(HWND dialog, const std::function<bool()>& action) {
    if (!IsWindow(dialog)) return false;
    // Stays false if the action never runs. The action writes to this local by reference, so the
    // code relies on RunOnOwner returning only when the action is done.
    bool result = false;
    RunOnOwner(dialog, [&] { result = action(); });
    return result;
}

// The dialog's own controls come before those of its pages. An id used on two pages gives the
// control of the page listed first, whether or not that page is visible.
HWND Item(HWND dialog, int id) {
    HWND h = GetDlgItem(dialog, id);
    if (h) return h;
    // Pages are child dialogs: look inside them too.
    for (HWND child : ChildrenOf(dialog)) {
        // The full name is needed: plain FindDialog would mean the search by caption in this
        // namespace, and plain detail the nested headless::detail.
        if (platform::dialogs::detail::FindDialog(child)) {
            if (HWND inner = Item(child, id)) return inner;
        }
    }
    return nullptr;
}

// Lists each item before its children, and those before its next sibling: roots A (with child B)
// and C give A, B, C with depths 0, 1, 0. The two outputs grow in step, so one index names the
// same item in both; handles may be null.
void WalkTree(Control& c, const std::vector<HTREEITEM>& level, int depth,
              std::vector<TreeItemView>* out, std::vector<HTREEITEM>* handles) {
    for (HTREEITEM h : level) {
        const TreeNode& n = c.nodes[h];
        TreeItemView v;
        v.text = n.text;
        v.data = n.data;
        v.depth = depth;
        v.selected = c.selected == h;
        out->push_back(v);
        if (handles) handles->push_back(h);
        WalkTree(c, n.children, depth + 1, out, handles);
    }
}

}  // namespace

void UseHeadless() {
    SelectFront(Front::Headless);
}

std::vector<HWND> VisibleDialogs() {
    std::vector<HWND> r;
    std::lock_guard<std::mutex> guard(ScriptMutex());
    auto& shown = ShownDialogs();
    // Destroyed windows leave the list here. Hidden ones stay in it, so they keep their place when
    // they are shown again.
    shown.erase(std::remove_if(shown.begin(), shown.end(), [](HWND h) { return !IsWindow(h); }),
                shown.end());
    for (HWND h : shown) {
        if (IsWindowVisible(h)) r.push_back(h);
    }
    return r;
}

HWND FindDialog(const std::string& captionCp932) {
    for (HWND h : VisibleDialogs()) {
        // Room for 511 bytes and the terminator; a longer caption is cut and so does not match its
        // full text. Of several dialogs with the same caption the oldest is returned.
        char buf[512] = {};
        GetWindowTextA(h, buf, sizeof buf);
        if (captionCp932 == buf) return h;
    }
    return nullptr;
}

HWND WaitForDialog(const std::string& captionCp932, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Looking comes before the clock, so a time-out of 0 still makes one try. The loop only
        // sleeps and handles no messages, so another thread has to show the dialog.
        if (HWND h = FindDialog(captionCp932)) return h;
        if (std::chrono::steady_clock::now() >= end) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void OnDialogShown(std::function<void(HWND)> handler) {
    InstallHook();
    std::lock_guard<std::mutex> guard(ScriptMutex());
    UserHook() = std::move(handler);
}

void detail::NoteShown(HWND dialog) {
    std::lock_guard<std::mutex> guard(ScriptMutex());
    auto& shown = ShownDialogs();
    // A dialog shown a second time is not added again, which keeps the list in order of first
    // showing.
    if (std::find(shown.begin(), shown.end(), dialog) == shown.end()) shown.push_back(dialog);
}

bool Click(HWND dialog, int id) {
    return Act(dialog, [&] { return UserClick(Item(dialog, id)); });
}

bool TypeText(HWND dialog, int id, const std::string& cp932) {
    return Act(dialog, [&] {
        HWND h = Item(dialog, id);
        // Checked before the focus moves, so a control that a person could not reach leaves the
        // focus where it was.
        if (!Reachable(h)) return false;
        SetFocus(h);
        // Taken as unsigned so that bytes from 0x80 up are not sign-extended where char is signed.
        // A refused byte ends the typing, with the earlier bytes already delivered.
        for (unsigned char ch : cp932) {
            if (!UserChar(h, ch)) return false;
        }
        return true;
    });
}

bool SetText(HWND dialog, int id, const std::string& cp932) {
    return Act(dialog, [&] { return UserSetText(Item(dialog, id), cp932); });
}

bool KeyDown(HWND dialog, int id, int vk, bool repeat) {
    return Act(dialog,
               [&] { return UserKey(Item(dialog, id), static_cast<UINT>(vk), repeat, true); });
}

bool KeyUp(HWND dialog, int id, int vk) {
    return Act(dialog,
               [&] { return UserKey(Item(dialog, id), static_cast<UINT>(vk), false, false); });
}

bool SelectItem(HWND dialog, int id, int index) {
    return Act(dialog, [&] { return UserSelectItem(Item(dialog, id), index); });
}

// Matches the first text of an item exactly, which for a list view is its first column. The first
// of equal items is taken, and the choice goes through UserSelectItem just as a choice by index
// does.
bool SelectItemByText(HWND dialog, int id, const std::string& cp932) {
    return Act(dialog, [&] {
        HWND h = Item(dialog, id);
        auto c = FindControl(h);
        if (!c) return false;
        for (size_t i = 0; i < c->items.size(); ++i) {
            if (!c->items[i].texts.empty() && c->items[i].texts[0] == cp932) {
                return UserSelectItem(h, static_cast<int>(i));
            }
        }
        return false;
    });
}

bool SelectTreeItem(HWND dialog, int id, const std::string& cp932) {
    return Act(dialog, [&] {
        HWND h = Item(dialog, id);
        auto c = FindControl(h);
        if (!c || c->kind != Kind::TreeView) return false;
        std::vector<TreeItemView> views;
        std::vector<HTREEITEM> handles;
        // Flattens the whole tree, collapsed branches included, so that the index of the matching
        // text also gives the handle to select.
        WalkTree(*c, c->roots, 0, &views, &handles);
        for (size_t i = 0; i < views.size(); ++i) {
            if (views[i].text == cp932) return UserSelectTreeItem(h, handles[i]);
        }
        return false;
    });
}

bool MoveTrackbar(HWND dialog, int id, int position) {
    return Act(dialog, [&] { return UserSetTrackbar(Item(dialog, id), position); });
}

bool PressEnter(HWND dialog) {
    return Act(dialog, [&] { return UserEnter(dialog); });
}

bool PressEscape(HWND dialog) {
    return Act(dialog, [&] { return UserCancel(dialog); });
}

bool CloseBox(HWND dialog) {
    return Act(dialog, [&] { return UserClose(dialog); });
}

// Takes a snapshot in one run on the owner's thread, so the fields belong to the same moment. A
// window that does not exist gives the default view, with exists false.
ControlView ReadWindow(HWND h) {
    ControlView v;
    if (!IsWindow(h)) return v;
    RunOnOwner(h, [&] {
        auto c = FindControl(h);
        v.exists = true;
        char name[64] = {};
        GetClassNameA(h, name, sizeof name);
        v.className = name;
        v.id = GetDlgCtrlID(h);
        int n = GetWindowTextLengthA(h);
        // One byte more than the text, for the terminator that GetWindowTextA writes; the resize
        // then drops it. A text of 5 bytes uses a buffer of 6.
        v.text.assign(static_cast<size_t>(n) + 1, '\0');
        GetWindowTextA(h, v.text.data(), n + 1);
        v.text.resize(static_cast<size_t>(n));
        v.textUtf8 = platform::Cp932ToUtf8(v.text);
        v.visible = IsWindowVisible(h) != FALSE;
        v.enabled = IsWindowEnabled(h) != FALSE;
        v.focused = GetFocus() == h;
        GetWindowRect(h, &v.rect);
        // Moves the corner into the parent's client area and keeps the size: screen 110,220 to
        // 190,240 with a client origin of 100,200 becomes 10,20 to 90,40. Without a parent the
        // rectangle stays in screen coordinates.
        if (HWND parent = GetParent(h)) {
            POINT p{v.rect.left, v.rect.top};
            ScreenToClient(parent, &p);
            v.rect = RECT{p.x, p.y, p.x + (v.rect.right - v.rect.left),
                          p.y + (v.rect.bottom - v.rect.top)};
        }
        // A window with no control record keeps only the general fields filled in above.
        if (!c) return;
        v.check = c->check;
        v.icon = c->icon;
        v.drawn = c->drawn;
        v.drawnWidth = c->drawnWidth;
        v.drawnHeight = c->drawnHeight;
        v.current = c->current;
        // The four lists get one entry per item, so an index is valid in all of them.
        for (const auto& it : c->items) {
            v.items.push_back(it.texts.empty() ? std::string() : it.texts[0]);
            v.itemData.push_back(it.data);
            v.rows.push_back(it.texts);
            v.rowStates.push_back(it.state);
        }
        if (c->kind == Kind::ListView) {
            // A list view keeps its selection in the item states and may have several rows
            // selected, so the first of them replaces the value copied above.
            v.current = -1;
            for (size_t i = 0; i < c->items.size(); ++i) {
                if (c->items[i].state & LVIS_SELECTED) {
                    v.current = static_cast<int>(i);
                    break;
                }
            }
            // Pads short rows with empty cells: one text under three columns becomes three cells.
            // Longer rows are not cut.
            for (auto& row : v.rows) row.resize(std::max(row.size(), c->columns.size()));
        }
        for (const auto& col : c->columns) v.columns.push_back(col.text);
        v.listViewExStyle = c->lvExStyle;
        if (c->kind == Kind::TreeView) {
            WalkTree(*c, c->roots, 0, &v.tree, nullptr);
            // Asks count first, since operator[] would add an empty node for a handle that the
            // tree no longer holds.
            if (c->selected && c->nodes.count(c->selected))
                v.selectedTreeText = c->nodes[c->selected].text;
        }
        v.minimum = c->minimum;
        v.maximum = c->maximum;
        v.position = c->position;
        v.pageSize = c->pageSize;
        v.ticFrequency = c->ticFrequency;
        v.step = c->step;
        v.limit = c->limit;
        v.selStart = c->selStart;
        v.selEnd = c->selEnd;
        v.scrolledToEnd = c->scrollToEnd;
    });
    return v;
}

ControlView Read(HWND dialog, int id) {
    HWND h = nullptr;
    // Finding and reading are two separate runs on the owner's thread; a control destroyed between
    // them reads as not existing.
    if (IsWindow(dialog)) RunOnOwner(dialog, [&] { h = Item(dialog, id); });
    return ReadWindow(h);
}

std::string TooltipOf(HWND dialog, int id) {
    std::string text;
    if (!IsWindow(dialog)) return text;
    RunOnOwner(dialog, [&] {
        HWND h = Item(dialog, id);
        if (!h) return;
        for (auto& c : AllControls()) {
            if (c->kind != Kind::Tooltip || !c->active) continue;
            for (const Tool& t : c->tools) {
                // A tool names the control itself, or a rectangle of the control's client area.
                bool onControl =
                    (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) == h : t.hwnd == h;
                // The search goes on after a match, so the last matching tool decides.
                if (onControl) text = t.text;
            }
        }
    });
    return text;
}

void CellColors(HWND dialog, int id, int item, int subItem, COLORREF* text, COLORREF* back) {
    *text = CLR_DEFAULT;
    *back = CLR_DEFAULT;
    // The outputs already hold CLR_DEFAULT here, so the caller has defined colours even for a
    // dialog that is gone.
    if (!IsWindow(dialog)) return;
    RunOnOwner(dialog, [&] { ListViewCellColors(Item(dialog, id), item, subItem, text, back); });
}

COLORREF RichTextColor(HWND dialog, int id, size_t offset) {
    COLORREF color = CLR_DEFAULT;
    if (!IsWindow(dialog)) return color;
    RunOnOwner(dialog, [&] {
        auto c = FindControl(Item(dialog, id));
        if (c && offset < c->colors.size()) color = c->colors[offset];
    });
    return color;
}

void QueueColorAnswer(bool ok, COLORREF color) {
    std::lock_guard<std::mutex> guard(ScriptMutex());
    ColorAnswers().push_back({ok, color});
}

// A queued cancel is used up, while an empty queue also reads as cancelled; in both cases the
// caller's colour is left untouched.
bool detail::TakeColorAnswer(COLORREF* color) {
    std::lock_guard<std::mutex> guard(ScriptMutex());
    if (ColorAnswers().empty()) return false;
    ColorAnswer a = ColorAnswers().front();
    ColorAnswers().pop_front();
    if (a.ok) *color = a.color;
    return a.ok;
}

void QueueFolderAnswer(bool ok, const std::string& folderCp932) {
    std::lock_guard<std::mutex> guard(ScriptMutex());
    FolderAnswers().push_back({ok, folderCp932});
}

std::string LastFolderSelection() {
    std::lock_guard<std::mutex> guard(ScriptMutex());
    return LastFolder();
}

bool detail::TakeFolderAnswer(const std::string& initial, std::string* chosen) {
    std::lock_guard<std::mutex> guard(ScriptMutex());
    // Recorded before the queue is looked at, so LastFolderSelection also tells where a cancelled
    // chooser started.
    LastFolder() = initial;
    if (FolderAnswers().empty()) return false;
    FolderAnswer a = FolderAnswers().front();
    FolderAnswers().pop_front();
    if (a.ok) *chosen = a.folder;
    return a.ok;
}

}  // namespace platform::dialogs::headless
