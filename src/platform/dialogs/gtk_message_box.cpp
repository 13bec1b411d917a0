// MessageBoxA through GTK: a GtkMessageDialog on the calling thread, run by our own loop so the
// caller keeps serving what other threads send it. GTK draws the text with Pango and fontconfig,
// so Japanese texts show with the installed fonts and nothing needs X core fonts.
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/dialogs/dialog_internal.h"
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

// The answer of Escape or the close button: the cancelling button, the only button, or "no" for
// a yes/no question; 0 where the box has none (abort/retry/ignore waits for a button).
int EscapeAnswer(UINT type) {
    switch (type & MB_TYPEMASK) {
        case MB_OK:
            return IDOK;
        case MB_YESNO:
            return IDNO;
        case MB_ABORTRETRYIGNORE:
            return 0;
        default:
            return IDCANCEL;
    }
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

struct Answer {
    UINT type = 0;
    std::atomic<int> id{0};  // 0 while the box is open
};

void OnResponse(GtkDialog*, gint response, gpointer data) {
    auto* answer = static_cast<Answer*>(data);
    if (response > 0) {
        answer->id = response;
    } else if (response == GTK_RESPONSE_DELETE_EVENT) {
        answer->id = EscapeAnswer(answer->type);
    }
}

// Closing the window answers through the response above; the box itself is destroyed by its
// owner, and a box with no closing answer stays.
gboolean KeepOnDelete(GtkWidget*, GdkEvent*, gpointer) {
    return TRUE;
}

// Runs pending toolkit events. When another thread is inside the toolkit's loop, that loop
// handles this box's events instead.
void RunPending() {
    std::lock_guard<std::recursive_mutex> guard(detail::ToolkitLock());
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

int ShowToolkitBox(const std::string& textUtf8, const std::string& captionUtf8, UINT type,
                   const std::function<void()>& serviceSends) {
    if (!ToolkitUsable()) return -1;
    const std::vector<Button> buttons = ButtonsOf(type);
    if (buttons.empty()) return 0;
    size_t def = (type & MB_DEFMASK) >> 8;
    if (def >= buttons.size()) def = 0;

    Answer answer;
    answer.type = type;
    GtkWidget* dialog;
    {
        std::lock_guard<std::recursive_mutex> guard(detail::ToolkitLock());
        dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, MessageTypeOf(type),
                                        GTK_BUTTONS_NONE, "%s", textUtf8.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), captionUtf8.c_str());
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
        gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
        gtk_window_set_deletable(GTK_WINDOW(dialog), EscapeAnswer(type) != 0);
        for (const Button& b : buttons) gtk_dialog_add_button(GTK_DIALOG(dialog), b.text, b.id);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons[def].id);
        g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), &answer);
        g_signal_connect(dialog, "delete-event", G_CALLBACK(KeepOnDelete), nullptr);
        gtk_widget_show_all(dialog);
        // Enter answers with the default button: it has the focus, as on Windows.
        gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog),
                                                                  buttons[def].id));
        gtk_window_present(GTK_WINDOW(dialog));
    }
    while (answer.id == 0) {
        RunPending();
        if (answer.id != 0) break;
        serviceSends();
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    {
        std::lock_guard<std::recursive_mutex> guard(detail::ToolkitLock());
        gtk_widget_destroy(dialog);
        // The box leaves the screen now, not at the toolkit's next turn (there may be none).
        gdk_display_flush(gdk_display_get_default());
    }
    RunPending();
    return answer.id;
}

}  // namespace

void UseToolkitMessageBoxes() {
    platform::user::SetMessageBoxFront(&ShowToolkitBox);
}

}  // namespace platform::dialogs
