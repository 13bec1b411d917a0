// The effects tests' frame in a real window (needs an X display): the device's frames are
// presented into the window, whose pixels and screenshot the tests read.
#pragma once

#include <cstdlib>

#include "../effects_fixture.h"
#include "platform/d3d9/headless.h"
#include "platform/user/present.h"
#include "platform/user/window.h"

namespace fxtest {

inline LRESULT CALLBACK DisplayProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcA(wnd, msg, wp, lp);
}

inline HWND MakeWindow() {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DisplayProc;
    wc.lpszClassName = "EffectsDisplayWindow";
    RegisterClassExA(&wc);
    RECT r{0, 0, 1024, 576};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    HWND wnd =
        CreateWindowExA(0, wc.lpszClassName, "effects", WS_OVERLAPPEDWINDOW, 0, 0, r.right - r.left,
                        r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    if (wnd != nullptr) ShowWindow(wnd, SW_SHOW);
    return wnd;
}

class DisplayTest : public EffectsTest {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        displayWindow = MakeWindow();
        ASSERT_NE(displayWindow, nullptr);
        // The device's frames go to the window, as the program's device start arranges.
        platform::d3d9::SetPresentHook([](IDirect3DDevice9*,
                                          const platform::d3d9::PresentedFrame& f) {
            if (f.pixels.empty()) return;
            platform::user::PresentFrame(f.window, f.pixels.data(), static_cast<int>(f.width),
                                         static_cast<int>(f.height), static_cast<int>(f.width * 4));
        });
        EffectsTest::SetUp();
    }
    void TearDown() override {
        if (displayWindow == nullptr) return;
        EffectsTest::TearDown();
        platform::d3d9::SetPresentHook(nullptr);
        DestroyWindow(displayWindow);
    }
};

}  // namespace fxtest
