// What a person does to Mendrel's dialog in the tests, without racing the dialog's end: the
// dialog is only read or clicked while it cannot close (its OK is enabled and only our click
// ends it), and OK is pressed once the worker thread has ended, so the first click closes it.
#pragma once

#include <chrono>
#include <thread>

#include "patcher/dlgframe_app.h"
#include "platform/dialogs/headless_dialogs.h"
#include "support/wait_until.h"

namespace patcher_test {

// Waits until OK is enabled (true) or the dialog has gone (false), looking only at the window
// table, never sending to the dialog.
inline bool WaitForResult(HWND dialog, std::chrono::steady_clock::time_point deadline) {
    bool enabled = false;
    kqtest::WaitUntil(
        [&] {
            if (!IsWindow(dialog)) return true;
            const HWND ok = GetDlgItem(dialog, IDOK);
            return enabled = ok != nullptr && IsWindowEnabled(ok);
        },
        deadline);
    return enabled;
}

inline patcher::CDlgframeApp* AppOf(HWND dialog) {
    auto* frame = reinterpret_cast<patcher::CDlgframe*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
    return dynamic_cast<patcher::CDlgframeApp*>(frame);
}

// Presses OK once the worker has ended and waits for the dialog to go.
inline void PressOkWhenDone(HWND dialog, std::chrono::steady_clock::time_point deadline) {
    patcher::CDlgframeApp* app = AppOf(dialog);
    kqtest::WaitUntil([app] { return app == nullptr || app->worker.Wait(FALSE); }, deadline);
    platform::dialogs::headless::Click(dialog, IDOK);
    kqtest::WaitUntil([dialog] { return !IsWindow(dialog); }, deadline);
}

}  // namespace patcher_test
