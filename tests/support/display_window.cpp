/*
 * Creates and shows a window, then installs a present hook that hands each non-empty Direct3D 9
 * frame to the windowing layer. The hook goes in last, so a failed creation leaves the present
 * hook as it was.
 */
#include "support/display_window.h"

#include "platform/d3d9/headless.h"
#include "platform/user/present.h"

namespace kqtest {

namespace {

LRESULT CALLBACK DisplayWindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcA(wnd, msg, wp, lp);
}

}  // namespace

HWND OpenDisplayWindow(const char* className, const char* title) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DisplayWindowProc;
    wc.lpszClassName = className;
    RegisterClassExA(&wc);
    RECT r{0, 0, 1024, 576};
    // Grows r from the client area to the whole window. With a 4-pixel border, left becomes -4 and
    // right 1028, so the width must be taken as right - left, 1032.
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    HWND window = CreateWindowExA(0, className, title, WS_OVERLAPPEDWINDOW, 0, 0, r.right - r.left,
                                  r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr) return nullptr;
    ShowWindow(window, SW_SHOW);
    platform::d3d9::SetPresentHook([](IDirect3DDevice9*, const platform::d3d9::PresentedFrame& f) {
        if (f.pixels.empty()) return;
        platform::user::PresentFrame(f.window, f.pixels.data(), static_cast<int>(f.width),
                                     static_cast<int>(f.height), static_cast<int>(f.width * 4));
    });
    return window;
}

}  // namespace kqtest
