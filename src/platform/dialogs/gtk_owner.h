// Toolkit windows (message boxes, dialogs, choosers) owned by the window the program named as
// their owner, as Windows owned windows are: above their owner whatever the owner's mode (in a
// window or full screen), also after a click on the owner, which the window manager answers by
// giving the focus back to a modal window it owns.
//
// On X the toolkit window is made transient for the owner's window on the screen
// (WM_TRANSIENT_FOR): the toolkit window of a dialog of ours, or the X window that shows a window
// of ours. An owner with no window on the screen (none named, hidden, minimised, a headless run,
// another display system) owns nothing; the caller then decides whether its window is kept above
// all others.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "platform/kernel/win_types.h"

namespace platform::dialogs::detail {

// The window on the screen that owns a toolkit window: a dialog of ours shown by the toolkit, or
// the X window of a window of ours; neither when there is none.
struct OwnerWindow {
    HWND dialog = nullptr;
    GtkWindow* toolkit = nullptr;  // the dialog's toolkit window
    std::uint64_t x11 = 0;
    bool Found() const { return toolkit != nullptr || x11 != 0; }
    bool operator==(const OwnerWindow& other) const {
        return dialog == other.dialog && toolkit == other.toolkit && x11 == other.x11;
    }
};

// The window on the screen now of `owner` (any window of ours, or null); the toolkit lock held.
OwnerWindow FindOwnerWindow(HWND owner);

// Makes `window` transient for the owner window found (or for none, which undoes an earlier one);
// the toolkit lock held.
void SetOwnerWindow(GtkWindow* window, const OwnerWindow& owner);

}  // namespace platform::dialogs::detail
