// MessageBoxA through GTK: a GtkMessageDialog, opened by the dialogs' thread when that thread runs
// its loop and otherwise by the calling thread with our own loop; either way the caller keeps
// serving what other threads send it. GTK draws the text with Pango and fontconfig,
// so Japanese texts show with the installed fonts and nothing needs X core fonts.
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialogs/dialog_internal.h"
#include "platform/dialogs/gtk_owner.h"
#include "platform/kernel/session_end.h"
#include "platform/user/msgbox.h"

namespace platform::dialogs {
namespace {

bool ToolkitUsable() {
    static bool usable = false;
    static std::once_flag once;
    std::call_once(once, [] {
        std::lock_guard<std::recursive_mutex> guard(detail::ToolkitLock());
        usable = gtk_init_check(nullptr, nullptr) != FALSE;
    });
    return usable;
}

struct Button {
    int id;
    const char* text;
};

// The buttons of a box type, left to right; empty for a type MessageBoxA refuses.
std::vector<Button> ButtonsOf(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OK:
            return {{IDOK, "OK"}};
        case MB_OKCANCEL:
            return {{IDOK, "OK"}, {IDCANCEL, "キャンセル"}};
        case MB_ABORTRETRYIGNORE:
            return {{IDABORT, "中止(_A)"}, {IDRETRY, "再試行(_R)"}, {IDIGNORE, "無視(_I)"}};
        case MB_YESNOCANCEL:
            return {{IDYES, "はい(_Y)"}, {IDNO, "いいえ(_N)"}, {IDCANCEL, "キャンセル"}};
        case MB_YESNO:
            return {{IDYES, "はい(_Y)"}, {IDNO, "いいえ(_N)"}};
        case MB_RETRYCANCEL:
            return {{IDRETRY, "再試行(_R)"}, {IDCANCEL, "キャンセル"}};
        default:
            return {};
    }
}

// The answer of Escape or the close button: the one that changes nothing; 0 where the box has none
// (abort/retry/ignore waits for a button).
int EscapeAnswer(UINT type) {
    return (type & MB_TYPEMASK) == MB_ABORTRETRYIGNORE ? 0 : platform::user::NoChangeAnswer(type);
}

GtkMessageType MessageTypeOf(UINT type) {
    switch (type & MB_ICONMASK) {
        case MB_ICONERROR:
            return GTK_MESSAGE_ERROR;
        case MB_ICONQUESTION:
            return GTK_MESSAGE_QUESTION;
        case MB_ICONWARNING:
            return GTK_MESSAGE_WARNING;
        case MB_ICONINFORMATION:
            return GTK_MESSAGE_INFO;
        default:
            return GTK_MESSAGE_OTHER;
    }
}

// The letter a button's text marks with '_' (lower case), or 0.
guint MnemonicOf(const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        if (c[0] == '_' && c[1] != '\0' && c[1] != '_') return gdk_keyval_to_lower(c[1]);
    }
    return 0;
}

// One box: asked for on one thread, possibly shown by the toolkit front's thread.
struct Box {
    HWND owner = nullptr;
    std::string text;
    std::string caption;
    UINT type = 0;
    std::vector<Button> buttons;
    size_t def = 0;
    std::atomic<int> answer{0};   // 0 while the box is open
    GtkWidget* dialog = nullptr;  // while it is on the screen; under the toolkit's lock
    // Handing the box to the toolkit front's thread: it opens the box unless the asking thread
    // gave up waiting for it first, and opens it here then.
    std::mutex handOff;
    bool opened = false;
    bool gaveUp = false;
};

using BoxRef = std::shared_ptr<Box>;

// An answer closes the box, on whichever thread runs the toolkit's loop; then the asking thread
// goes on. Escape on a box with no closing answer leaves it open.
void OnResponse(GtkDialog* dialog, gint response, gpointer data) {
    BoxRef box = *static_cast<BoxRef*>(data);
    int id = 0;
    if (response > 0) {
        id = response;
    } else if (response == GTK_RESPONSE_DELETE_EVENT) {
        id = EscapeAnswer(box->type);
    }
    if (id == 0 || box->answer != 0) return;
    box->dialog = nullptr;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // The box leaves the screen now, not at the toolkit's next turn (there may be none).
    gdk_display_flush(gdk_display_get_default());
    box->answer = id;
}

void ForgetBox(gpointer data, GClosure*) {
    delete static_cast<BoxRef*>(data);
}

// Closing the window answers through the response above, and a box with no closing answer stays.
gboolean KeepOnDelete(GtkWidget*, GdkEvent*, gpointer) {
    return TRUE;
}

// A button's letter answers with that button, pressed alone as with Alt (はい(Y): Y); with
// Control it is another key.
gboolean OnBoxKey(GtkWidget* dialog, GdkEventKey* event, gpointer data) {
    const BoxRef& box = *static_cast<BoxRef*>(data);
    if (event->state & (GDK_CONTROL_MASK | GDK_SUPER_MASK | GDK_HYPER_MASK)) return FALSE;
    const guint key = gdk_keyval_to_lower(event->keyval);
    for (const Button& b : box->buttons) {
        if (MnemonicOf(b.text) == key) {
            gtk_dialog_response(GTK_DIALOG(dialog), b.id);
            return TRUE;
        }
    }
    return FALSE;
}

// Room a title bar takes besides its caption: the window's icon and its buttons.
constexpr int kTitleBarExtras = 96;

// The box is at least as wide as its caption needs to be shown whole in its title bar (as a
// message box widens for a long caption): the caption's width in the box's own font, which is
// no smaller than a title bar's, and room for the title bar's icon and buttons.
void FitCaption(GtkWidget* dialog, const std::string& caption) {
    PangoLayout* layout = gtk_widget_create_pango_layout(dialog, caption.c_str());
    int width = 0;
    pango_layout_get_pixel_size(layout, &width, nullptr);
    g_object_unref(layout);
    gtk_widget_set_size_request(dialog, width + kTitleBarExtras, -1);
}

void OpenBox(const BoxRef& box) {
    std::lock_guard<std::recursive_mutex> guard(detail::ToolkitLock());
    // Once the session ends nobody is there to answer.
    if (platform::SessionEndSignal() != 0) {
        box->answer = platform::user::NoChangeAnswer(box->type);
        return;
    }
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, MessageTypeOf(box->type),
                                               GTK_BUTTONS_NONE, "%s", box->text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), box->caption.c_str());
    FitCaption(dialog, box->caption);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    // Above its owner, as an owned window; a box whose owner has no window on the screen (none
    // named, hidden, minimised) is kept above every window instead, not to be lost behind them.
    const OwnerWindow owner = FindOwnerWindow(box->owner);
    SetOwnerWindow(GTK_WINDOW(dialog), owner);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), !owner.Found());
    gtk_window_set_deletable(GTK_WINDOW(dialog), EscapeAnswer(box->type) != 0);
    for (const Button& b : box->buttons) gtk_dialog_add_button(GTK_DIALOG(dialog), b.text, b.id);
    const int def = box->buttons[box->def].id;
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), def);
    g_signal_connect_data(dialog, "response", G_CALLBACK(OnResponse), new BoxRef(box), ForgetBox,
                          GConnectFlags{});
    g_signal_connect(dialog, "delete-event", G_CALLBACK(KeepOnDelete), nullptr);
    g_signal_connect_data(dialog, "key-press-event", G_CALLBACK(OnBoxKey), new BoxRef(box),
                          ForgetBox, GConnectFlags{});
    box->dialog = dialog;
    gtk_widget_show_all(dialog);
    // Enter answers with the default button: it has the focus, as on Windows.
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), def));
    gtk_window_present(GTK_WINDOW(dialog));
}

// The session ends with the box open: it closes as its button that changes nothing closes it. A
// box handed to the toolkit front's thread and not opened there yet is not opened at all; one
// that thread is opening now answers as it opens.
void CloseAtSessionEnd(const BoxRef& box) {
    std::lock_guard<std::recursive_mutex> guard(detail::ToolkitLock());
    if (box->answer != 0) return;
    const int answer = platform::user::NoChangeAnswer(box->type);
    if (box->dialog != nullptr) {
        gtk_dialog_response(GTK_DIALOG(box->dialog), answer);
        return;
    }
    std::lock_guard<std::mutex> handOff(box->handOff);
    if (box->opened) return;
    box->gaveUp = true;
    box->answer = answer;
}

// Runs pending toolkit events. When another thread is inside the toolkit's loop, that loop
// handles this box's events instead.
void RunPending() {
    std::lock_guard<std::recursive_mutex> guard(detail::ToolkitLock());
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// How long a box handed to the toolkit front's thread may wait for it to be taken up.
constexpr auto kHandOffWait = std::chrono::milliseconds(500);

}  // namespace

namespace detail {

int ShowToolkitMessageBox(HWND owner, const std::string& textUtf8, const std::string& captionUtf8,
                          UINT type, const std::function<void()>& serviceSends) {
    if (!ToolkitUsable()) return -1;
    auto box = std::make_shared<Box>();
    box->buttons = ButtonsOf(type);
    if (box->buttons.empty()) return 0;
    box->owner = owner;
    box->text = textUtf8;
    box->caption = captionUtf8;
    box->type = type;
    box->def = (type & MB_DEFMASK) >> 8;
    if (box->def >= box->buttons.size()) box->def = 0;

    // GTK belongs to one thread: a box asked for on another thread while the dialogs' thread
    // runs its loop opens there, and this thread only waits for the answer.
    const bool handedOff = PostToToolkitThread([box] {
        {
            std::lock_guard<std::mutex> guard(box->handOff);
            if (box->gaveUp) return;
            box->opened = true;
        }
        OpenBox(box);
    });
    const auto asked = std::chrono::steady_clock::now();
    bool here = !handedOff;
    if (here) OpenBox(box);
    while (box->answer == 0) {
        if (platform::SessionEndSignal() != 0) {
            CloseAtSessionEnd(box);
            if (box->answer != 0) break;
        }
        // The toolkit's thread may stop running its loop with the box open (its dialog ended):
        // then this thread runs the loop, as for a box of its own.
        if (here || !ToolkitThreadPumping()) RunPending();
        if (box->answer != 0) break;
        serviceSends();
        if (!here && std::chrono::steady_clock::now() - asked > kHandOffWait) {
            bool openHere = false;
            {
                std::lock_guard<std::mutex> guard(box->handOff);
                if (!box->opened) box->gaveUp = openHere = true;
            }
            if (openHere) {
                here = true;
                OpenBox(box);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    if (here) RunPending();
    return box->answer;
}

}  // namespace detail

void UseToolkitMessageBoxes() {
    platform::user::SetMessageBoxFront(&detail::ShowToolkitMessageBox);
}

}  // namespace platform::dialogs
