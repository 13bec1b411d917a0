// The effects tests' frame in a real window (needs an X display): the device's frames are
// presented into the window, whose pixels and screenshot the tests read.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../effects_fixture.h"
#include "graphics/graphics.h"
#include "graphics/vfs.h"
#include "platform/d3d9/headless.h"
#include "platform/user/present.h"
#include "platform/user/window.h"
#include "support/screenshot.h"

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

// The device's frames go to their window, as the program's device start arranges.
inline void PresentFramesToWindows() {
    platform::d3d9::SetPresentHook([](IDirect3DDevice9*, const platform::d3d9::PresentedFrame& f) {
        if (f.pixels.empty()) return;
        platform::user::PresentFrame(f.window, f.pixels.data(), static_cast<int>(f.width),
                                     static_cast<int>(f.height), static_cast<int>(f.width * 4));
    });
}

// The window's width and height, which the virtual screen fills.
constexpr int kDisplayWidth = 1024, kDisplayHeight = 576;

// Draws the virtual screen into the back buffer and presents it into window, then reads the
// window's pixels (kDisplayWidth x kDisplayHeight, 0x00RRGGBB rows) and leaves its screenshot as
// shotName in the build folder.
inline void ShowInWindow(HWND window, const char* shotName, std::vector<std::uint32_t>* pixels) {
    g_Graphics.Clear();
    ASSERT_EQ(g_VFS.Draw(0, 0, 1024, 768, D3DTEXF_POINT, D3DTEXF_POINT), S_OK);
    ASSERT_GE(g_Graphics.Present(nullptr, nullptr, nullptr, nullptr), 0);
    int width = 0, height = 0;
    ASSERT_TRUE(platform::user::ReadWindowPixels(window, pixels, &width, &height));
    const std::string shot = kqtest::BuildFolder() + "/" + shotName;
    EXPECT_TRUE(platform::user::SaveWindowScreenshot(window, shot.c_str()));
    ASSERT_EQ(width, kDisplayWidth);
    ASSERT_EQ(height, kDisplayHeight);
}

class DisplayTest : public EffectsTest {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        displayWindow = MakeWindow();
        ASSERT_NE(displayWindow, nullptr);
        PresentFramesToWindows();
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
