// A thread with a hidden message window of its own: the thread registers the window class,
// makes a 64 x 64 pop-up window that is never shown, signals its creator and runs a message loop
// until the window is destroyed (WM_COMMAND 8 or WM_USER + 1). Another thread finds the window by
// its class name among the top-level windows.
//
// Nothing in the programs starts the thread yet: only its own tests reach it.
#pragma once

#include "platform/kernel/win_types.h"
#include "platform/user/window.h"

constexpr char kHiddenWindowClass[] = "{5CEE7E37-07BF-4677-B8DB-8850537CD309}";
constexpr UINT WM_HIDDEN_WINDOW_END = 0x0401;  // WM_USER + 1

// The thread procedure; param is an event set once the window exists.
DWORD HiddenWindowThreadProc(LPVOID param);
LRESULT HiddenWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The enumeration callback: param is an HWND* that receives a window whose class name is
// exactly kHiddenWindowClass (the search then stops).
BOOL FindHiddenWindowCallback(HWND window, LPARAM param);

// A thread handle, closed with its holder.
class CCWorkerThread {
public:
    CCWorkerThread() = default;
    CCWorkerThread(const CCWorkerThread&) = delete;
    CCWorkerThread& operator=(const CCWorkerThread&) = delete;
    ~CCWorkerThread();
    HANDLE thread = nullptr;
};
