/*
 * Wraps Win32 calls for tooltips, check boxes, window placement and a rectangle outline. The two
 * centring functions that work over another rectangle share CentredOver, and CenterWindowInParent
 * then corrects each axis with KeepInside. A window whose rectangle cannot be read is left where
 * it is.
 */
#include "core/dialog_helpers.h"

#include "platform/dialogs/controls.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/user/message.h"

namespace {

LONG RectWidth(const RECT& r) {
    return r.right - r.left;
}
LONG RectHeight(const RECT& r) {
    return r.bottom - r.top;
}

// The top-left corner that centres a window of size w x h over area.
POINT CentredOver(const RECT& area, LONG w, LONG h) {
    // A window larger than the area gets a negative offset and sticks out on both sides: width 600
    // over 100..500 starts at 100 - 100 = 0.
    return {area.left + (RectWidth(area) - w) / 2, area.top + (RectHeight(area) - h) / 2};
}

// Moves [start, start + size) back into [low, high): the start edge first.
LONG KeepInside(LONG start, LONG size, LONG low, LONG high) {
    // Example: start 900 with size 200 in 0..1000 would end at 1100, so it becomes 800.
    if (start < low) return low;
    if (start + size > high) return high - size;
    return start;
}

}  // namespace

HWND CreateTooltipWindow(HINSTANCE instance, HWND owner) {
    HWND tooltip =
        CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, instance, nullptr);
    if (tooltip == nullptr) return nullptr;
    SendMessageA(tooltip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
    SendMessageA(tooltip, TTM_SETDELAYTIME, TTDT_INITIAL, 200);
    SendMessageA(tooltip, TTM_SETMAXTIPWIDTH, 0, 1024);
    return tooltip;
}

bool AddTooltipTool(HWND tooltip, HWND control, const char* text) {
    if (tooltip == nullptr || control == nullptr || text == nullptr) return false;
    TOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    // TTF_SUBCLASS lets the tooltip watch the control's mouse messages itself, so the dialog need
    // not relay them.
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = control;
    tool.uId = 0;
    // The rectangle is in the client coordinates of tool.hwnd, here the control itself. It is
    // measured once, so a control resized later keeps its old tip area.
    GetClientRect(control, &tool.rect);
    tool.lpszText = const_cast<char*>(text);
    return SendMessageA(tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool)) != FALSE;
}

void SetDlgCheck(HWND dialog, int id, bool checked) {
    CheckDlgButton(dialog, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

bool IsDlgItemChecked(HWND dialog, int id) {
    // A three-state box in its indeterminate state counts as not checked.
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

void CenterWindowInParent(HWND window) {
    RECT rect{};
    if (!GetWindowRect(window, &rect)) return;
    RECT over{};
    HWND parent = GetParent(window);
    // For a top-level popup GetParent gives the owner, so an owned dialog is centred over its
    // owner. The fallback is the primary screen.
    if (parent == nullptr || !GetWindowRect(parent, &over))
        over = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const LONG w = RectWidth(rect), h = RectHeight(rect);
    POINT at = CentredOver(over, w, h);
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    at.x = KeepInside(at.x, w, work.left, work.right);
    at.y = KeepInside(at.y, h, work.top, work.bottom);
    // The zero size is ignored through SWP_NOSIZE. Without SWP_NOZORDER the null second argument
    // means HWND_TOP, so the window is also raised.
    SetWindowPos(window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE);
}

void CenterWindowOver(HWND reference, HWND window) {
    RECT over{}, rect{};
    if (!GetWindowRect(reference, &over) || !GetWindowRect(window, &rect)) return;
    POINT at = CentredOver(over, RectWidth(rect), RectHeight(rect));
    SetWindowPos(window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void CenterWindowOnScreen(HWND window, BOOL repaint) {
    RECT rect{};
    if (!GetWindowRect(window, &rect)) return;
    const LONG w = RectWidth(rect), h = RectHeight(rect);
    // These metrics refer to the whole desktop, so with several monitors the centre may lie off
    // the primary one.
    MoveWindow(window, (GetSystemMetrics(SM_CXMAXTRACK) - w) / 2,
               (GetSystemMetrics(SM_CYMAXTRACK) - h) / 2, w, h, repaint);
}

void GetClientRectOnScreen(HWND window, RECT* out) {
    if (out == nullptr) return;
    RECT client{};
    POINT origin{0, 0};
    GetClientRect(window, &client);
    ClientToScreen(window, &origin);
    *out = {client.left + origin.x, client.top + origin.y, client.right + origin.x,
            client.bottom + origin.y};
}

bool DrawRectOutline(const RECT* rect, HDC dc) {
    if (rect == nullptr) return false;
    MoveToEx(dc, rect->left, rect->top, nullptr);
    // LineTo leaves out its end pixel, which the next line then draws as its start. For {0, 0, 10,
    // 5} the path is (9,0), (9,4), (0,4) and back to (0,0), closing the outline.
    LineTo(dc, rect->right - 1, rect->top);
    LineTo(dc, rect->right - 1, rect->bottom - 1);
    LineTo(dc, rect->left, rect->bottom - 1);
    LineTo(dc, rect->left, rect->top);
    return true;
}
