/*
 * Gives each test a fresh headless window on a virtual clock and checks afterwards that no
 * unexpected message box came up. The window procedure records every message first, then offers it
 * to the handler the test has set, and falls back to DefWindowProcA. Recorder and handler are
 * shared by the whole process, so SetUp and TearDown both clear them.
 */
#include "user_fixture.h"

namespace kqtest {
namespace {

Handler& CurrentHandler() {
    static Handler handler;
    return handler;
}

LRESULT TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Recorded().Add(Seen{message, wParam, lParam});
    LRESULT result = 0;
    if (CurrentHandler() && CurrentHandler()(window, message, wParam, lParam, &result)) {
        return result;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

const char* TestClass() {
    // The class outlives each test's window, and registering the same name twice would fail.
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = &TestWindowProc;
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.lpszClassName = "KqUserTestWindow";
        registered = RegisterClassExA(&wc) != 0;
    }
    return "KqUserTestWindow";
}

}  // namespace

Recorder& Recorded() {
    static Recorder recorder;
    return recorder;
}

void SetHandler(Handler handler) {
    CurrentHandler() = std::move(handler);
}

void UserTest::SetUp() {
    ASSERT_TRUE(platform::user::headless::UseHeadless());
    platform::ClockUseVirtual(1000);
    platform::user::headless::ResetInput();
    platform::user::headless::OnUnexpectedBox(
        [this](const platform::user::headless::AskedBox& box) { unexpectedBoxes_.push_back(box); });
    SetHandler(nullptr);
    RECT r{0, 0, kClientWidth, kClientHeight};
    ASSERT_TRUE(AdjustWindowRectEx(&r, kWindowedStyle, FALSE, 0));
    // The adjusted rectangle starts at negative coordinates, so the window's size is the
    // difference of its edges.
    window_ = CreateWindowExA(0, TestClass(), "test", kWindowedStyle, 100, 50, r.right - r.left,
                              r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    ShowWindow(window_, SW_SHOW);
    Pump();
    // Drops what creating and showing the window recorded.
    Recorded().Take();
}

void UserTest::TearDown() {
    // Cleared before the window is destroyed, since the handler may refer to locals of the
    // finished test.
    SetHandler(nullptr);
    if (IsWindow(window_)) DestroyWindow(window_);
    if (accelerators_) DestroyAcceleratorTable(accelerators_);
    // Nothing may be left for the next test.
    MSG m;
    // Removes without dispatching, a leftover WM_QUIT included.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    Recorded().Take();
    platform::user::headless::OnUnexpectedBox(nullptr);
    for (const auto& box : unexpectedBoxes_) {
        ADD_FAILURE() << "unexpected message box: " << box.captionUtf8 << " / " << box.textUtf8;
    }
    platform::ClockUseReal();
}

}  // namespace kqtest
