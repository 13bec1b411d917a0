#include "app/window_helpers.h"

#include <cstring>

#include "core/input.h"
#include "core/path_utils.h"
#include "data/game_system_inf.h"
#include "graphics/vfs.h"
#include "platform/dialogs/controls.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/shell_folder.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/file_api.h"
#include "platform/user/message.h"

namespace {

LONG Width(const RECT& r) {
    return r.right - r.left;
}
LONG Height(const RECT& r) {
    return r.bottom - r.top;
}

// The top-left corner that centres a window of size w x h over area.
POINT CentredOver(const RECT& area, LONG w, LONG h) {
    return {area.left + (Width(area) - w) / 2, area.top + (Height(area) - h) / 2};
}

// Moves [start, start + size) back into [low, high): the start edge first.
LONG KeepInside(LONG start, LONG size, LONG low, LONG high) {
    if (start < low) return low;
    if (start + size > high) return high - size;
    return start;
}

bool IsExistingFolder(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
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
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = control;
    tool.uId = 0;
    GetClientRect(control, &tool.rect);
    tool.lpszText = const_cast<char*>(text);
    return SendMessageA(tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool)) != FALSE;
}

void SetDlgCheck(HWND dialog, int id, bool checked) {
    SendDlgItemMessageA(dialog, id, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool IsDlgItemChecked(HWND dialog, int id) {
    return SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CenterWindowInParent(HWND window) {
    RECT rect{};
    if (!GetWindowRect(window, &rect)) return;
    RECT over{};
    HWND parent = GetParent(window);
    if (parent == nullptr || !GetWindowRect(parent, &over))
        over = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const LONG w = Width(rect), h = Height(rect);
    POINT at = CentredOver(over, w, h);
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    at.x = KeepInside(at.x, w, work.left, work.right);
    at.y = KeepInside(at.y, h, work.top, work.bottom);
    SetWindowPos(window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE);
}

void CenterWindowOver(HWND reference, HWND window) {
    RECT over{}, rect{};
    if (!GetWindowRect(reference, &over) || !GetWindowRect(window, &rect)) return;
    POINT at = CentredOver(over, Width(rect), Height(rect));
    SetWindowPos(window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void CenterWindowOnScreen(HWND window, BOOL repaint) {
    RECT rect{};
    if (!GetWindowRect(window, &rect)) return;
    const LONG w = Width(rect), h = Height(rect);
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
    LineTo(dc, rect->right - 1, rect->top);
    LineTo(dc, rect->right - 1, rect->bottom - 1);
    LineTo(dc, rect->left, rect->bottom - 1);
    LineTo(dc, rect->left, rect->top);
    return true;
}

int BrowseFolderCallback(HWND chooser, UINT message, LPARAM, LPARAM data) {
    if (message != BFFM_INITIALIZED || data == 0) return 0;
    char path[MAX_PATH] = {};
    std::strncpy(path, reinterpret_cast<const char*>(data), sizeof path - 1);
    while (!IsExistingFolder(path)) {
        char* name = FindFileName(path);
        if (name == path) break;  // no separator left
        name[-1] = '\0';
    }
    SendMessageA(chooser, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(path));
    return 0;
}

void GetPopupMenuPosition(POINT* out) {
    if (out == nullptr) return;
    switch (GetGameSystemInf()->GetPopupMenuPos()) {
        case 0:
            *out = {1024, 576};
            return;
        case 1:
            *out = {0, 0};
            return;
        default: {
            int x = g_Input.GetMouseX(), y = g_Input.GetMouseY();
            ClientToScreenPointInside(&g_ScreenMapping, &x, &y, 0, 0, 1024, 576);
            *out = {x, y};
            return;
        }
    }
}
