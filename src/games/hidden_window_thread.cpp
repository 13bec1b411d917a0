/*
 * Runs an unshown window with its own message loop on a thread, and finds such a window by its
 * class name. The thread procedure creates the window, signals the caller's event and then pumps
 * messages; the window procedure ends that loop by posting the quit message when the window is
 * destroyed.
 */
#include "games/hidden_window_thread.h"

#include <cstring>

#include "core/report.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/com.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/sync.h"
#include "platform/user/cursor.h"
#include "platform/user/message.h"

namespace {

void OnHiddenWindowCreate() {}
void OnHiddenWindowDestroy() {}

}  // namespace

LRESULT HiddenWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            OnHiddenWindowCreate();
            return 0;
        case WM_DESTROY:
            OnHiddenWindowDestroy();
            PostQuitMessage(0);
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == 8) {
                DestroyWindow(window);
                return 0;
            }
            break;
        case WM_HIDDEN_WINDOW_END:
            // A window can be destroyed only by the thread that created it, so other threads ask
            // for the end through this message.
            DestroyWindow(window);
            return 0;
        default:
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

DWORD HiddenWindowThreadProc(LPVOID param) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    WNDCLASSA wc{};
    wc.style = 3;  // horizontal and vertical redraw
    wc.lpfnWndProc = HiddenWindowProc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kHiddenWindowClass;
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, kHiddenWindowClass, "DummyWindow", WS_POPUP, 0, 0, 64, 64,
                                  nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr) {
        ReportHResult(HRESULT_FROM_WIN32(GetLastError()), SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // Signalled after a failed creation too, so a waiting thread is released either way; the event
    // does not prove that the window exists.
    if (param != nullptr) SetEvent(static_cast<HANDLE>(param));
    if (window != nullptr) {
        MSG msg;
        for (;;) {
            const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
            if (got == 0) break;
            // GetMessageA returns -1 on failure, which a plain non-zero test would take for a
            // message.
            if (got == -1) {
                ReportHResult(HRESULT_FROM_WIN32(GetLastError()), SOURCE_POS, REPORT_ERROR,
                              kTextError);
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    UnregisterClassA(kHiddenWindowClass, nullptr);
    CoUninitialize();
    return 0;
}

BOOL FindHiddenWindowCallback(HWND window, LPARAM param) {
    char name[64] = {};
    const int length = GetClassNameA(window, name, static_cast<int>(sizeof(name)));
    // The length is compared as well as the bytes, so a longer class name that merely begins the
    // same does not match.
    if (length == static_cast<int>(sizeof(kHiddenWindowClass) - 1) &&
        std::memcmp(name, kHiddenWindowClass, sizeof(kHiddenWindowClass) - 1) == 0) {
        *reinterpret_cast<HWND*>(param) = window;
        // FALSE stops the enumeration at the first match; without a match the caller's HWND stays
        // untouched, so it must be initialised beforehand.
        return FALSE;
    }
    return TRUE;
}

CCWorkerThread::~CCWorkerThread() {
    // Closing the handle neither ends the thread nor waits for it.
    if (thread != nullptr) CloseHandle(thread);
}
