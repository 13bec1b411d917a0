// Dialogs: templates, the dialog window procedure, modal loops, keyboard handling and the
// dialog helpers.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/dialogs/dialog_internal.h"
#include "platform/dialogs/headless_dialogs.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/session_end.h"
#include "platform/kernel/thread.h"
#include "platform/user/cursor.h"
#include "platform/user/headless.h"
#include "platform/user/input.h"

namespace platform::dialogs::detail {

// Runs a function on the dialog's thread (lParam = std::function<void()>*).
constexpr UINT kRunOnOwner = 0xC7A5;
// Marks DWLP_MSGRESULT as untouched while a dialog procedure runs.
constexpr LONG_PTR kUnsetResult = static_cast<LONG_PTR>(0x7A5E5E7Au);

namespace {

// The registry behind the calls that take a template name or id. The mutex guards the map; readers
// copy the template out under it and build the dialog from the copy, so registering an id again
// does not disturb a dialog under construction.
struct Templates {
    std::mutex mutex;
    std::map<int, DialogTemplate> byId;
};

// Allocated once and not freed, so the registry can still be used while other static objects are
// being destroyed at exit.
Templates& T() {
    static auto* t = new Templates();
    return *t;
}

// Read a single time, when Front() is first called. A choice stored later has no effect.
std::atomic<int> g_frontChoice{0};  // Front as int

// Overrides nothing: the behaviour FrontView itself supplies is the headless one.
class HeadlessFront final : public FrontView {};

// No display to open: the toolkit cannot show anything.
bool NoDisplay() {
    // A variable that is set but empty counts as missing. One of the two being filled is enough to
    // try the toolkit.
    const char* d = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (!d || !*d) && (!w || !*w);
}

// Multiplies in 64 bits, so the product of two ints cannot overflow, and adds half the divisor to
// round to nearest for values of zero or more: 5 * 6 / 4 is (30 + 2) / 4 = 8. The divisor must not
// be 0.
int MulDivInt(int a, int b, int c) {
    return static_cast<int>((static_cast<long long>(a) * b + c / 2) / c);
}

// Climbs the parents starting with h itself, so a window counts as its own descendant. A null h
// gives false.
bool IsDescendant(HWND ancestor, HWND h) {
    for (; h; h = GetParent(h)) {
        if (h == ancestor) return true;
    }
    return false;
}

// Walks the children in order and goes into child dialogs where they stand, so their controls join
// the tab order of the outer dialog. A hidden or disabled child dialog is skipped with everything
// in it, and a child dialog is not itself a stop, whatever its WS_TABSTOP says.
void CollectTabStops(HWND parent, std::vector<HWND>* out) {
    for (HWND child : ChildrenOf(parent)) {
        DWORD style = static_cast<DWORD>(GetWindowLongPtrA(child, GWL_STYLE));
        if (!IsWindowVisible(child) || !IsWindowEnabled(child)) continue;
        if (FindDialog(child)) {
            CollectTabStops(child, out);
        } else if (style & WS_TABSTOP) {
            out->push_back(child);
        }
    }
}

// Looks at direct children and takes the first with the id. Unlike GetDlgItem it leaves the last
// error alone, which suits CheckRadioButton, where ids missing from the range are normal.
HWND FindItem(HWND dialog, int id) {
    for (HWND child : ChildrenOf(dialog)) {
        if (GetWindowLongPtrA(child, GWL_ID) == id) return child;
    }
    return nullptr;
}

// The remembered control may have been destroyed, moved to another window or disabled since, so it
// is checked again; failing that, the first tab stop gets the focus. With no stop at all the focus
// is not moved.
void RestoreFocus(HWND dialog) {
    auto state = FindDialog(dialog);
    HWND target = state ? state->lastFocus : nullptr;
    if (!target || !IsWindow(target) || !IsDescendant(dialog, target) || !IsWindowEnabled(target)) {
        target = GetNextDlgTabItem(dialog, nullptr, FALSE);
    }
    if (target) SetFocus(target);
}

bool IsInputMessage(UINT m) {
    return (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST);
}

// What a dialog does with a message its procedure did not handle; DialogWindowProc and DefDlgProcA
// both come here. Closing is turned into a cancel command, so the dialog does not go away by
// itself: the procedure has to end or destroy it on IDCANCEL.
LRESULT DefaultDialog(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CLOSE: {
            HWND cancel = GetDlgItem(hwnd, IDCANCEL);
            // A disabled cancel button blocks closing. If there is no such button the command is
            // still sent, with a null handle in lParam.
            if (cancel && !IsWindowEnabled(cancel)) return 0;
            SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(cancel));
            return 0;
        }
        case WM_SETFOCUS:
            RestoreFocus(hwnd);
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wp) == WA_INACTIVE) {
                HWND focus = GetFocus();
                auto state = FindDialog(hwnd);
                // The focus is noted while the dialog loses activation, for RestoreFocus to use at
                // the next WM_SETFOCUS. The dialog window itself is not noted, since restoring to
                // it would leave no control with the focus.
                if (state && focus && focus != hwnd && IsDescendant(hwnd, focus))
                    state->lastFocus = focus;
            }
            return 0;
        case DM_GETDEFID: {
            auto state = FindDialog(hwnd);
            // DC_HASDEFID in the high word tells a caller that the low word holds an id. An answer
            // of 0 has no such mark, and UserEnter then falls back to IDOK.
            return state ? MAKELONG(state->defId, DC_HASDEFID) : 0;
        }
        case DM_SETDEFID: {
            if (auto state = FindDialog(hwnd)) state->defId = static_cast<int>(wp);
            return TRUE;
        }
        case WM_COMMAND:
        case WM_NOTIFY:
        case WM_GETDLGCODE:
        case WM_INITDIALOG:
        case WM_DRAWITEM:
        case WM_HSCROLL:
        case WM_VSCROLL:
        case WM_SETFONT:
            return 0;
        default:
            return DefWindowProcA(hwnd, msg, wp, lp);
    }
}

// For these messages the return value of the procedure is the answer, such as a brush for
// WM_CTLCOLORSTATIC or the focus choice for WM_INITDIALOG. For the rest, a nonzero return just
// means handled, and the answer lies in DWLP_MSGRESULT.
bool ReturnsDirectly(UINT msg) {
    return msg == WM_INITDIALOG || (msg >= 0x0132 && msg <= 0x0138) /* WM_CTLCOLOR* */ ||
           msg == 0x0039 /* WM_COMPAREITEM */ || msg == 0x002E /* WM_VKEYTOITEM */ ||
           msg == 0x002F /* WM_CHARTOITEM */ || msg == 0x0037 /* WM_QUERYDRAGICON */;
}

// Window procedure of the dialog class. It offers a message to the DLGPROC first, works out the
// answer from its return value and DWLP_MSGRESULT, falls back to DefaultDialog when it was not
// handled, and last tells the front about changes it may have to show.
LRESULT DialogWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Taken before the DLGPROC is looked up, so the program's procedure does not see this private
    // message. lp points into the sender's stack, which stays valid because the sender waits for
    // the reply.
    if (msg == kRunOnOwner) {
        (*reinterpret_cast<std::function<void()>*>(lp))();
        return 0;
    }
    // Arrives inside CreateWindowExA, before CreateFromTemplate has stored the DLGPROC, so there
    // is no procedure to ask yet. A child dialog is entered in its parent's list here.
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lp);
        if (cs && cs->hwndParent && (static_cast<DWORD>(cs->style) & WS_CHILD))
            NoteChild(cs->hwndParent, hwnd);
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
    // The last message of the window. The procedure gets it first, while the dialog's state can
    // still be found; the records are dropped after that.
    if (msg == WM_NCDESTROY) {
        auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(hwnd, DWLP_DLGPROC));
        if (proc) proc(hwnd, msg, wp, lp);
        Front().Destroyed(hwnd);
        ForgetChild(hwnd);
        ForgetDialogState(hwnd);
        return 0;
    }
    LRESULT result = 0;
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(hwnd, DWLP_DLGPROC));
    INT_PTR handled = 0;
    if (proc) {
        // Messages nest: a procedure may send its own dialog another message while it works. The
        // outer value of the slot is saved and put back, and the marker tells a procedure that set
        // 0 from one that set nothing.
        LONG_PTR saved = GetWindowLongPtrA(hwnd, DWLP_MSGRESULT);
        SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, kUnsetResult);
        handled = proc(hwnd, msg, wp, lp);
        // The procedure may have destroyed the dialog, and then the slot must not be touched any
        // more; the answer stays 0.
        if (IsWindow(hwnd)) {
            LONG_PTR answer = GetWindowLongPtrA(hwnd, DWLP_MSGRESULT);
            SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, saved);
            const bool set = answer != kUnsetResult;
            // A procedure that returns TRUE after setting DWLP_MSGRESULT to 0 answers 0. One that
            // returns TRUE without setting it answers 1 for WM_NOTIFY and 0 for other messages
            // outside ReturnsDirectly.
            if (handled) {
                if (ReturnsDirectly(msg)) {
                    result = handled;
                } else if (set) {
                    result = answer;
                } else if (msg == WM_NOTIFY) {
                    result = handled;
                }
            }
        }
    }
    if (!handled && IsWindow(hwnd)) result = DefaultDialog(hwnd, msg, wp, lp);
    switch (msg) {
        case WM_SHOWWINDOW:
        case WM_ENABLE:
        case WM_MOVE:
        case WM_SIZE:
        case WM_SETTEXT:
            // Done after the message was handled, so the front reads the new state. The note of a
            // shown dialog below is for top-level dialogs; a child dialog appears as part of its
            // parent.
            if (IsWindow(hwnd)) NotifyChanged(hwnd);
            if (msg == WM_SHOWWINDOW && wp && !(GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_CHILD)) {
                platform::dialogs::headless::detail::NoteShown(hwnd);
            }
            break;
        default:
            break;
    }
    return result;
}

void EnsureDialogClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        EnsureClasses();
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DialogWindowProc;
        // The extra bytes hold the DWLP slots. Without them SetWindowLongPtrA would have no place
        // for the DLGPROC and DWLP_MSGRESULT.
        wc.cbWndExtra = DLGWINDOWEXTRA;
        wc.lpszClassName = WC_DIALOG;
        RegisterClassExA(&wc);
        platform::user::SetClassShownElsewhere(WC_DIALOG);
    });
}

// An id comes as a small number in the pointer and is looked up directly. A real name is compared
// without regard to case, skipping templates that have none; if two share a name, the lower id
// wins, as the map is ordered by id.
bool LookupTemplate(LPCSTR name, DialogTemplate* out) {
    std::lock_guard<std::mutex> guard(T().mutex);
    if (IS_INTRESOURCE(name)) {
        auto it = T().byId.find(static_cast<int>(reinterpret_cast<ULONG_PTR>(name)));
        if (it == T().byId.end()) return false;
        *out = it->second;
        return true;
    }
    if (!name) return false;
    for (auto& [id, t] : T().byId) {
        if (!t.name.empty() && lstrcmpiA(t.name.c_str(), name) == 0) {
            *out = t;
            return true;
        }
    }
    return false;
}

std::function<void(HWND)>& ShownHook() {
    static auto* hook = new std::function<void(HWND)>();
    return *hook;
}

// Builds the window and its controls, runs WM_INITDIALOG, sets the focus and shows the dialog if
// its template is visible. Returns null if a window could not be created or the procedure
// destroyed the dialog during WM_INITDIALOG. An exception removes the dialog and goes on to the
// caller.
HWND CreateFromTemplate(HINSTANCE instance, const DialogTemplate& t, HWND owner, DLGPROC proc,
                        LPARAM param, bool modal) {
    EnsureDialogClass();
    auto state = std::make_shared<DialogState>();
    state->proc = proc;
    state->modal = modal;
    state->owner = owner;
    state->fontFace = t.fontFace;
    state->pointSize = t.pointSize;
    DialogBaseUnits(t.fontFace, t.pointSize, &state->baseX, &state->baseY);
    // Visibility is held back until WM_INITDIALOG has run, so the dialog does not appear half
    // filled. The template's own WS_VISIBLE is looked at again at the end.
    DWORD style = static_cast<DWORD>(t.style) & ~static_cast<DWORD>(WS_VISIBLE);
    if (modal) style &= ~static_cast<DWORD>(WS_CHILD);
    // Template sizes are in quarters of baseX and eighths of baseY. At 9 points the base units are
    // 6 and 12, so 200 by 100 becomes 300 by 150 pixels. That is the client area;
    // AdjustWindowRectEx adds the frame.
    RECT r{0, 0, MulDivInt(t.cx, state->baseX, 4), MulDivInt(t.cy, state->baseY, 8)};
    AdjustWindowRectEx(&r, style, FALSE, t.exStyle);
    int width = r.right - r.left, height = r.bottom - r.top;
    int x = MulDivInt(t.x, state->baseX, 4), y = MulDivInt(t.y, state->baseY, 8);
    if (!(style & WS_CHILD)) {
        if (t.style & (DS_CENTER | DS_CENTERMOUSE)) {
            RECT area{};
            if (owner && IsWindowVisible(owner)) {
                GetWindowRect(owner, &area);
            } else {
                SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
            }
            // Half of the space left over goes on each side: a dialog 300 wide in an area from 0
            // to 1920 starts at 810. A dialog larger than the area starts outside it, as nothing
            // limits the result.
            x = area.left + ((area.right - area.left) - width) / 2;
            y = area.top + ((area.bottom - area.top) - height) / 2;
        } else if (owner) {
            // Without centring, the template position counts from the client area of the owner, or
            // from the screen if there is none.
            POINT p{x, y};
            ClientToScreen(owner, &p);
            x = p.x;
            y = p.y;
        }
    }
    HWND parent = owner;
    // A child dialog keeps the exact parent it was given, while any other dialog belongs to the
    // top-level window around it.
    if (parent && !(style & WS_CHILD)) parent = TopLevelOf(parent);
    HWND hwnd = CreateWindowExA(t.exStyle, WC_DIALOG, t.caption.c_str(), style, x, y, width, height,
                                parent, nullptr, instance, nullptr);
    if (!hwnd) return nullptr;
    // Memory that runs out while the dialog is being built (its controls, its WM_INITDIALOG)
    // leaves no half-made dialog behind.
    try {
        // The state must be in place before the controls are made and messages are sent, because
        // DefaultDialog and the tab search find it through the window.
        RegisterDialogState(hwnd, state);
        // From here on the procedure receives messages, including those caused by creating the
        // controls, so it can be called before its WM_INITDIALOG.
        SetWindowLongPtrA(hwnd, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
        Front().Created(hwnd);
        for (const DialogItem& item : t.items) {
            RECT ir{MulDivInt(item.x, state->baseX, 4), MulDivInt(item.y, state->baseY, 8), 0, 0};
            // The size is scaled separately from the position, so equal template sizes give equal
            // controls wherever they stand; scaling the far edge instead could differ by a pixel.
            ir.right = ir.left + MulDivInt(item.cx, state->baseX, 4);
            ir.bottom = ir.top + MulDivInt(item.cy, state->baseY, 8);
            DWORD itemStyle = item.style | WS_CHILD;
            HWND control = CreateWindowExA(
                item.exStyle, item.className.c_str(), item.text.c_str(), itemStyle, ir.left, ir.top,
                ir.right - ir.left, ir.bottom - ir.top, hwnd,
                reinterpret_cast<HMENU>(static_cast<LONG_PTR>(item.id)), instance, nullptr);
            if (!control) {
                // Destroying the dialog may change the last error, so the reason the control
                // failed is kept and set again for the caller.
                DWORD error = GetLastError();
                DestroyWindow(hwnd);
                SetLastError(error);
                return nullptr;
            }
            // The class name is compared without regard to case and the button type as a whole
            // number. If several default push buttons are listed, the last one gives the id that
            // Enter uses.
            if (item.className.size() == 6 && _strnicmp(item.className.c_str(), "button", 6) == 0 &&
                (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
                state->defId = item.id;
            }
        }
        if (!t.fontFace.empty()) SendMessageA(hwnd, WM_SETFONT, 0, FALSE);
        HWND first = GetNextDlgTabItem(hwnd, nullptr, FALSE);
        LRESULT focus = SendMessageA(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
        // WM_INITDIALOG may destroy the dialog, and then there is no window to return. If it
        // merely calls EndDialog, the window still exists: the dialog is not shown, and RunModal
        // passes the result on without entering its loop.
        if (!IsWindow(hwnd)) return nullptr;
        // A nonzero answer lets the first tab stop have the focus. With 0 the procedure has placed
        // the focus itself, and that control is remembered instead.
        if (focus && first && IsWindow(first)) {
            state->lastFocus = first;
            SetFocus(first);
        } else if (GetFocus() && IsDescendant(hwnd, GetFocus())) {
            state->lastFocus = GetFocus();
        }
        if ((t.style & WS_VISIBLE) && !state->ended) ShowWindow(hwnd, SW_SHOWNORMAL);
    } catch (...) {
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
        throw;
    }
    return hwnd;
}

void AfterShown(HWND hwnd) {
    // Works on a copy, so a hook that calls SetShownHook does not destroy the function that is
    // running.
    auto hook = ShownHook();
    if (hook && IsWindow(hwnd)) hook(hwnd);
}

// The session ends with the dialog open: it ends as its cancel (Escape) ends it, so that what its
// procedure does at a cancel is done; a procedure that keeps it open (a cancel it refuses, a
// question nobody answers) has it end with IDCANCEL all the same.
void EndAtSessionEnd(HWND hwnd, const DialogState& state) {
    // This may destroy the window at once. The state passed in outlives it, as RunModal holds a
    // shared pointer, so reading ended afterwards is valid.
    UserCancel(hwnd);
    if (!state.ended && IsWindow(hwnd)) EndDialog(hwnd, IDCANCEL);
}

// Runs the message loop of a modal dialog, then enables the owner, destroys the window and returns
// the value given to EndDialog. Returns -1 if the window has no dialog state, and 0 if the loop
// stopped without EndDialog, by WM_QUIT or because the window was destroyed.
INT_PTR RunModal(HWND hwnd, HWND owner) {
    auto state = FindDialog(hwnd);
    if (!state) return -1;
    // The session's end wakes the loop from its wait for a message.
    const DWORD thread = GetCurrentThreadId();
    const platform::SessionEndWake wake([thread] { PostThreadMessageA(thread, WM_NULL, 0, 0); });
    bool sessionEnded = false;
    HWND top = owner ? TopLevelOf(owner) : nullptr;
    bool reenable = false;
    // An owner that was disabled beforehand is not noted for enabling, so this function leaves
    // undoing that to whoever disabled it.
    if (top && IsWindowEnabled(top)) {
        EnableWindow(top, FALSE);
        reenable = true;
    }
    bool quit = false;
    int quitCode = 0;
    // A procedure that throws ends the dialog: its owner is enabled again and the dialog goes.
    try {
        if (!state->ended && !IsWindowVisible(hwnd)) ShowWindow(hwnd, SW_SHOWNORMAL);
        if (!state->ended) AfterShown(hwnd);
        while (!state->ended && IsWindow(hwnd)) {
            // Acts once, even if the dialog stays open for another turn; the loop condition then
            // decides whether it is over.
            if (!sessionEnded && platform::SessionEndSignal() != 0) {
                sessionEnded = true;
                EndAtSessionEnd(hwnd, *state);
                continue;
            }
            MSG msg;
            if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                // WM_QUIT is meant for the program's outer loop. It ends this one and is posted
                // again after the clean-up, with its exit code, so that the loops further out end
                // too.
                if (msg.message == WM_QUIT) {
                    quit = true;
                    quitCode = static_cast<int>(msg.wParam);
                    break;
                }
                if (IsInputMessage(msg.message) && msg.hwnd) {
                    HWND msgTop = TopLevelOf(msg.hwnd);
                    // Drops keys and mouse messages for a disabled window, such as clicks on the
                    // owner that were already queued when the dialog opened.
                    if (!IsWindowEnabled(msgTop)) continue;
                }
                // Messages for the dialog and its controls are fully dispatched in there. What it
                // declines belongs to other windows of the thread, which keep working during the
                // modal loop.
                if (!IsDialogMessageA(hwnd, &msg)) {
                    TranslateMessage(&msg);
                    DispatchMessageA(&msg);
                }
                continue;
            }
            // The front gets its turn once the queue is empty. If it did something, there may be
            // new messages, so the queue is looked at again before waiting.
            if (Front().Pump()) continue;
            // Pumping the front can end the dialog. Without this test the loop could wait for a
            // message that need not come.
            if (state->ended || !IsWindow(hwnd)) break;
            if (Front().Shown()) {
                Front().Wait();
            } else {
                WaitMessage();
            }
        }
    } catch (...) {
        if (reenable && IsWindow(top)) EnableWindow(top, TRUE);
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
        throw;
    }
    // Enabled before the dialog is destroyed, because a disabled window cannot take over the
    // activation.
    if (reenable && IsWindow(top)) EnableWindow(top, TRUE);
    INT_PTR result = state->ended ? state->result : 0;
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    if (top && IsWindow(top) && IsWindowVisible(top)) SetActiveWindow(top);
    if (quit) PostQuitMessage(quitCode);
    return result;
}

}  // namespace

// The front is chosen at the first call and kept. An explicit toolkit choice is tried without
// looking at the display; the automatic one needs a run that is not headless and a display. If the
// toolkit front cannot be made, the headless one takes its place, so there is a front in each
// case.
FrontView& Front() {
    static std::unique_ptr<FrontView> front;
    static std::once_flag once;
    std::call_once(once, [] {
        auto choice = static_cast<platform::dialogs::Front>(g_frontChoice.load());
        bool toolkit = choice == platform::dialogs::Front::Toolkit ||
                       (choice == platform::dialogs::Front::Auto &&
                        !platform::user::headless::HeadlessRun() && !NoDisplay());
        if (toolkit) front = MakeToolkitFront();
        if (!front) front = std::make_unique<HeadlessFront>();
    });
    return *front;
}

void NotifyChanged(HWND hwnd) {
    Front().Changed(hwnd);
}

void SetShownHook(std::function<void(HWND)> hook) {
    ShownHook() = std::move(hook);
}

// Runs the function on the window's thread and returns when it is done. On that thread already, or
// if the window has no thread any more, it is called directly. Otherwise the sender blocks until
// the reply, which keeps the local copy alive while the other thread uses it.
void RunOnOwner(HWND hwnd, const std::function<void()>& fn) {
    DWORD thread = GetWindowThreadProcessId(hwnd, nullptr);
    if (thread == 0 || thread == GetCurrentThreadId()) {
        fn();
        return;
    }
    HWND top = TopLevelOf(hwnd);
    auto copy = fn;
    SendMessageA(top, kRunOnOwner, 0, reinterpret_cast<LPARAM>(&copy));
}

// Plays one key press or release on a control as if it came from the message loop: focus first,
// then dialog keys, then the control. False means the control could not be reached and nothing was
// sent.
bool UserKey(HWND control, UINT vk, bool repeat, bool down) {
    if (!Reachable(control)) return false;
    if (down && GetFocus() != control) SetFocus(control);
    const bool system = vk == VK_MENU || vk == VK_F10;
    MSG msg{};
    msg.hwnd = control;
    msg.message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    msg.wParam = vk;
    // The low word is the repeat count 1, bit 30 says the key was down before and bit 31 that it
    // is released. A first press gives 0x00000001, a repeat 0x40000001 and a release 0xC0000001.
    msg.lParam = 1 | (repeat || !down ? (1 << 30) : 0);
    if (!down) msg.lParam |= static_cast<LPARAM>(0x80000000u);
    HWND top = TopLevelOf(control);
    if (!IsDialogMessageA(top, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // A character the key typed is handled now, as the loop would next.
    MSG ch;
    while (PeekMessageA(&ch, control, WM_CHAR, WM_SYSCHAR, PM_REMOVE)) DispatchMessageA(&ch);
    return true;
}

// Takes the path of the title bar's close button, so the procedure can step in at WM_SYSCOMMAND or
// WM_CLOSE. True means the request was sent, not that the dialog closed.
bool UserClose(HWND dialog) {
    if (!IsWindow(dialog)) return false;
    SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    return true;
}

// Used for Escape and at the end of the session. It sends the command straight away, without
// WM_CLOSE, and refuses only if a cancel button exists and is disabled; a hidden one does not
// matter.
bool UserCancel(HWND dialog) {
    if (!IsWindow(dialog)) return false;
    HWND cancel = GetDlgItem(dialog, IDCANCEL);
    if (cancel && !IsWindowEnabled(cancel)) return false;
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(cancel));
    return true;
}

// Presses the default button by its id. Unlike a cancel, it also refuses when the button is
// hidden. If no control has the id, the command is still sent, so a dialog without an OK button
// can react to Enter.
bool UserEnter(HWND dialog) {
    if (!IsWindow(dialog)) return false;
    LRESULT def = SendMessageA(dialog, DM_GETDEFID, 0, 0);
    int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
    HWND button = GetDlgItem(dialog, id);
    if (button && (!IsWindowEnabled(button) || !IsWindowVisible(button))) return false;
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return true;
}

}  // namespace platform::dialogs::detail

using namespace platform::dialogs::detail;

// ---- the template builder and registry ----

namespace platform::dialogs {

DialogBuilder::DialogBuilder(int cx, int cy) {
    t_.cx = cx;
    t_.cy = cy;
}
DialogBuilder& DialogBuilder::Caption(const std::string& cp932) {
    t_.caption = cp932;
    return *this;
}
DialogBuilder& DialogBuilder::Style(DWORD style, DWORD exStyle) {
    // Replaces the whole style, including the DS_SETFONT that Font adds, so call Style before
    // Font.
    t_.style = style;
    t_.exStyle = exStyle;
    return *this;
}
DialogBuilder& DialogBuilder::Font(const std::string& faceCp932, int pointSize) {
    t_.fontFace = faceCp932;
    t_.pointSize = pointSize;
    t_.style |= DS_SETFONT;
    return *this;
}
// Controls are created in the order of these calls. WS_CHILD is added here but WS_VISIBLE is not;
// the shorthand methods below add it, while a direct caller has to pass it.
DialogBuilder& DialogBuilder::Control(const std::string& className, int id, const std::string& text,
                                      int x, int y, int cx, int cy, DWORD style, DWORD exStyle) {
    DialogItem item;
    item.className = className;
    item.id = id;
    item.text = text;
    item.style = style | WS_CHILD;
    item.exStyle = exStyle;
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    t_.items.push_back(item);
    return *this;
}
DialogBuilder& DialogBuilder::Button(int id, const std::string& text, int x, int y, int cx, int cy,
                                     DWORD style) {
    return Control("Button", id, text, x, y, cx, cy, style | WS_VISIBLE);
}
DialogBuilder& DialogBuilder::CheckBox(int id, const std::string& text, int x, int y, int cx,
                                       int cy, DWORD style) {
    return Control("Button", id, text, x, y, cx, cy, style | WS_VISIBLE);
}
DialogBuilder& DialogBuilder::Radio(int id, const std::string& text, int x, int y, int cx, int cy,
                                    DWORD style) {
    return Control("Button", id, text, x, y, cx, cy, style | WS_VISIBLE);
}
DialogBuilder& DialogBuilder::Label(int id, const std::string& text, int x, int y, int cx, int cy,
                                    DWORD style) {
    return Control("Static", id, text, x, y, cx, cy, style | WS_VISIBLE);
}
DialogBuilder& DialogBuilder::Edit(int id, int x, int y, int cx, int cy, DWORD style) {
    return Control("Edit", id, "", x, y, cx, cy, style | WS_VISIBLE);
}
DialogBuilder& DialogBuilder::Combo(int id, int x, int y, int cx, int cy, DWORD style) {
    return Control("ComboBox", id, "", x, y, cx, cy, style | WS_VISIBLE);
}
DialogTemplate DialogBuilder::Build() const {
    return t_;
}

void RegisterDialogTemplate(int id, const DialogTemplate& dialogTemplate) {
    std::lock_guard<std::mutex> guard(T().mutex);
    T().byId[id] = dialogTemplate;
}

INT_PTR DialogBoxTemplate(HINSTANCE instance, const DialogTemplate& dialogTemplate, HWND owner,
                          DLGPROC proc, LPARAM param) {
    HWND hwnd = CreateFromTemplate(instance, dialogTemplate, owner, proc, param, true);
    // A failure gives -1, the same as EndDialog with -1, so a procedure should not use that value
    // as a result.
    if (!hwnd) return -1;
    return RunModal(hwnd, owner);
}

// Returns while the dialog is still open. The caller's own loop has to pass messages through
// IsDialogMessageA for Tab, Enter and Escape to work. The shown hook runs only if the dialog is
// already visible.
HWND CreateDialogTemplate(HINSTANCE instance, const DialogTemplate& dialogTemplate, HWND owner,
                          DLGPROC proc, LPARAM param) {
    HWND hwnd = CreateFromTemplate(instance, dialogTemplate, owner, proc, param, false);
    if (hwnd && IsWindowVisible(hwnd)) AfterShown(hwnd);
    return hwnd;
}

// Estimates the units from the point size alone, at 96 pixels to the inch; the face plays no part.
// The height is points times 4/3, rounded, and the width half of that, rounded up: 9 points give
// 12 and 6, 10 points give 13 and 7. A size of 0 or less counts as 9.
void DialogBaseUnits(const std::string&, int pointSize, int* baseX, int* baseY) {
    if (pointSize <= 0) pointSize = 9;
    int y = (pointSize * 4 + 1) / 3;
    *baseY = y;
    *baseX = (y + 1) / 2;
}

void SelectFront(platform::dialogs::Front front) {
    g_frontChoice = static_cast<int>(front);
}

bool ToolkitShown() {
    return detail::Front().Shown();
}

bool SaveScreenshot(HWND dialog, const std::string& pngPath) {
    return detail::ToolkitScreenshot(dialog, pngPath);
}

void PumpFront() {
    while (detail::Front().Pump()) {
    }
}

}  // namespace platform::dialogs

// ---- Win32 calls ----

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc,
                        LPARAM param) {
    platform::dialogs::DialogTemplate t;
    if (!LookupTemplate(templateName, &t)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    return platform::dialogs::DialogBoxTemplate(instance, t, owner, proc, param);
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc,
                        LPARAM param) {
    platform::dialogs::DialogTemplate t;
    if (!LookupTemplate(templateName, &t)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return platform::dialogs::CreateDialogTemplate(instance, t, owner, proc, param);
}

// Marks the dialog as ended and hides it, but does not destroy it: RunModal does that when its
// loop sees the mark, and a modeless dialog is left for its creator to destroy. The owner is
// enabled before the dialog is hidden, so that it can take the activation.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    auto state = FindDialog(dialog);
    if (!state) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    state->ended = true;
    state->result = result;
    if (state->modal && state->owner) {
        HWND top = TopLevelOf(state->owner);
        if (IsWindow(top)) EnableWindow(top, TRUE);
    }
    ShowWindow(dialog, SW_HIDE);
    PostMessageA(dialog, WM_NULL, 0, 0);  // wakes the modal loop
    return TRUE;
}

LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Goes to the default handling directly and not through DialogWindowProc, so a dialog
    // procedure can call it without being called again for the same message.
    return DefaultDialog(dialog, message, wParam, lParam);
}

// TRUE means the message has been dealt with, dispatch included, and the caller must not dispatch
// it again. FALSE is for messages outside this dialog. The focused control is asked with
// WM_GETDLGCODE first, so it can keep Tab or all keys for itself.
BOOL IsDialogMessageA(HWND dialog, MSG* msg) {
    if (!dialog || !msg || !msg->hwnd || !IsDescendant(dialog, msg->hwnd)) return FALSE;
    if (msg->message == WM_KEYDOWN) {
        HWND focus = msg->hwnd;
        LRESULT code =
            SendMessageA(focus, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        if (!(code & DLGC_WANTALLKEYS)) {
            switch (msg->wParam) {
                case VK_TAB:
                    if (!(code & DLGC_WANTTAB)) {
                        HWND next =
                            GetNextDlgTabItem(dialog, GetFocus(), GetKeyState(VK_SHIFT) < 0);
                        if (next) SetFocus(next);
                        return TRUE;
                    }
                    break;
                case VK_RETURN:
                    // The key is used up even if UserEnter refuses, for instance because the
                    // default button is disabled; the control does not get it.
                    UserEnter(dialog);
                    return TRUE;
                case VK_ESCAPE:
                    UserCancel(dialog);
                    return TRUE;
                default:
                    break;
            }
        }
    }
    TranslateMessage(msg);
    DispatchMessageA(msg);
    return TRUE;
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
    auto state = FindDialog(dialog);
    if (!state || !rect) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The same scaling as for templates, edge by edge. With base units 6 and 12, the rectangle 4,
    // 8, 44, 22 becomes 6, 12, 66, 33.
    rect->left = MulDivInt(rect->left, state->baseX, 4);
    rect->right = MulDivInt(rect->right, state->baseX, 4);
    rect->top = MulDivInt(rect->top, state->baseY, 8);
    rect->bottom = MulDivInt(rect->bottom, state->baseY, 8);
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
    HWND h = FindItem(dialog, id);
    if (!h) SetLastError(1421);  // ERROR_CONTROL_ID_NOT_FOUND
    return h;
}

int GetDlgCtrlID(HWND control) {
    return static_cast<int>(GetWindowLongPtrA(control, GWL_ID));
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND h = GetDlgItem(dialog, id);
    // A missing control also gives 0, so where 0 is a real answer the caller has to check the last
    // error or call GetDlgItem.
    return h ? SendMessageA(h, message, wParam, lParam) : 0;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    HWND h = GetDlgItem(dialog, id);
    return h ? SetWindowTextA(h, text ? text : "") : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size) {
    HWND h = GetDlgItem(dialog, id);
    if (!h) {
        // A missing control still leaves a terminated empty string, so the caller does not read an
        // unset buffer.
        if (text && size > 0) text[0] = '\0';
        return 0;
    }
    return static_cast<UINT>(SendMessageA(h, WM_GETTEXT, static_cast<WPARAM>(std::max(size, 0)),
                                          reinterpret_cast<LPARAM>(text)));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    char buf[16];
    if (isSigned) {
        std::snprintf(buf, sizeof buf, "%d", static_cast<int>(value));
    } else {
        std::snprintf(buf, sizeof buf, "%u", value);
    }
    return SetDlgItemTextA(dialog, id, buf);
}

// Accepts blanks, a minus sign if signed, digits and trailing spaces, and nothing else: "12a"
// fails as a whole. A failure returns 0 with translated FALSE, so only translated tells it from a
// real 0.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    if (translated) *translated = FALSE;
    char buf[64] = {};
    if (!GetDlgItem(dialog, id)) return 0;
    GetDlgItemTextA(dialog, id, buf, sizeof buf);
    const char* p = buf;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (isSigned && *p == '-') {
        negative = true;
        ++p;
    }
    if (*p < '0' || *p > '9') return 0;
    unsigned long long v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + static_cast<unsigned>(*p - '0');
        // Checked after each digit, so v stays far below the 64-bit limit however long the text
        // is. The signed bound lets 2147483648 through for the sake of -2147483648; the positive
        // case is refused further down.
        if (v > (isSigned ? 0x80000000ull : 0xFFFFFFFFull)) return 0;
        ++p;
    }
    while (*p == ' ') ++p;
    if (*p) return 0;
    if (isSigned && !negative && v > 0x7FFFFFFFull) return 0;
    if (translated) *translated = TRUE;
    // A negative number comes back as its two's complement bits: "-5" gives 0xFFFFFFFB, which the
    // caller casts to int.
    return negative ? static_cast<UINT>(-static_cast<long long>(v)) : static_cast<UINT>(v);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND h = GetDlgItem(dialog, id);
    if (!h) return FALSE;
    SendMessageA(h, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND h = GetDlgItem(dialog, id);
    return h ? static_cast<UINT>(SendMessageA(h, BM_GETCHECK, 0, 0)) : 0;
}

// Goes through the ids, not the tab order, and passes over gaps. If checkId lies outside the
// range, the whole group ends up unchecked.
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
    for (int id = firstId; id <= lastId; ++id) {
        if (HWND h = FindItem(dialog, id)) {
            SendMessageA(h, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    }
    return TRUE;
}

// A control that is not a stop, or null, leads to the first stop, or the last when going
// backwards; that is how the first control of a dialog is found. With no stops the given control
// is returned.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> stops;
    CollectTabStops(dialog, &stops);
    if (stops.empty()) return control;
    auto it = std::find(stops.begin(), stops.end(), control);
    if (it == stops.end()) return previous ? stops.back() : stops.front();
    size_t i = static_cast<size_t>(it - stops.begin());
    size_t n = stops.size();
    // Wraps at both ends. Adding n before subtracting keeps the unsigned index from going below
    // zero: from stop 0 of 3 backwards, (0 + 3 - 1) % 3 is 2.
    return stops[previous ? (i + n - 1) % n : (i + 1) % n];
}

BOOL ChooseColorA(CHOOSECOLORA* choose) {
    if (!choose || choose->lStructSize != sizeof(CHOOSECOLORA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HWND top = choose->hwndOwner ? TopLevelOf(choose->hwndOwner) : nullptr;
    // Only an owner that is enabled now is disabled for the choice and enabled again afterwards.
    bool reenable = top && IsWindowEnabled(top);
    if (reenable) EnableWindow(top, FALSE);
    COLORREF color = (choose->Flags & CC_RGBINIT) ? choose->rgbResult : 0;
    bool ok = false;
    if (Front().Shown()) {
        ok = Front().ChooseColor(choose->hwndOwner, &color);
    } else {
        ok = platform::dialogs::headless::detail::TakeColorAnswer(&color);
    }
    if (reenable && IsWindow(top)) EnableWindow(top, TRUE);
    if (ok) choose->rgbResult = color & 0xFFFFFF;
    return ok ? TRUE : FALSE;
}
