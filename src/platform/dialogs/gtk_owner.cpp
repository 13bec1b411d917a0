// The owner of a toolkit window: a dialog's toolkit window, or the X window of a window of ours.
#include "platform/dialogs/gtk_owner.h"

#include <gdk/gdkx.h>

#include "platform/dialogs/dialog_internal.h"
#include "platform/user/window.h"

namespace platform::dialogs::detail {

OwnerWindow FindOwnerWindow(HWND owner) {
    OwnerWindow found;
    HWND top = owner != nullptr ? TopLevelOf(owner) : nullptr;
    // A dialog of ours: its toolkit window once the toolkit shows it; until then (or once it is
    // hidden) the window of the dialog's own owner.
    while (top != nullptr) {
        auto* widget = static_cast<GtkWidget*>(ToolkitWidget(top));
        if (widget == nullptr) break;
        if (GTK_IS_WINDOW(widget) && gtk_widget_get_visible(widget) && IsWindowVisible(top)) {
            found.dialog = top;
            found.toolkit = GTK_WINDOW(widget);
            return found;
        }
        const HWND next = GetParent(top);
        top = next != nullptr ? TopLevelOf(next) : nullptr;
    }
    // The X window of a window of ours on the screen; only an X display knows it.
    GdkDisplay* display = gdk_display_get_default();
    if (top != nullptr && display != nullptr && GDK_IS_X11_DISPLAY(display))
        found.x11 = platform::user::X11WindowOf(top);
    return found;
}

void SetOwnerWindow(GtkWindow* window, const OwnerWindow& owner) {
    if (owner.toolkit != nullptr) {
        gtk_window_set_transient_for(window, owner.toolkit);
        return;
    }
    // A toolkit window it was transient for lets it go first (the toolkit clears the hint).
    if (gtk_window_get_transient_for(window) != nullptr)
        gtk_window_set_transient_for(window, nullptr);
    GtkWidget* widget = GTK_WIDGET(window);
    if (owner.x11 == 0 && !gtk_widget_get_realized(widget)) return;  // nothing to undo
    gtk_widget_realize(widget);
    GdkWindow* own = gtk_widget_get_window(widget);
    if (own == nullptr || !GDK_IS_X11_DISPLAY(gdk_window_get_display(own))) return;
    // The hint the window manager reads, set before the window is mapped so that the manager
    // places and stacks it as its owner's from the start.
    GdkAtom hint = gdk_atom_intern_static_string("WM_TRANSIENT_FOR");
    if (owner.x11 != 0) {
        const gulong ownerWindow = owner.x11;
        gdk_property_change(own, hint, gdk_atom_intern_static_string("WINDOW"), 32,
                            GDK_PROP_MODE_REPLACE, reinterpret_cast<const guchar*>(&ownerWindow),
                            1);
    } else {
        gdk_property_delete(own, hint);
    }
}

}  // namespace platform::dialogs::detail
