// The GTK 3 front: every dialog becomes a GtkWindow (a page dialog a GtkFixed inside its parent)
// and every control its GTK widget at its pixel place. The model stays the truth: changes mark
// the widget dirty and are shown on the next pump; what a person does goes back through the same
// user actions the headless driver uses, so the program hears the same messages.
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialogs/dialog_internal.h"
#include "platform/dialogs/gtk_owner.h"
#include "platform/kernel/callback_boundary.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/session_end.h"
#include "platform/user/cursor.h"
#include "platform/user/input.h"
#include "platform/user/message.h"

namespace platform::dialogs::detail {
namespace {

// What is kept for one window handle. Create fills a local View and then copies it into the
// front's map, so its members must survive copying. The widget pointers are plain; Destroy ends
// outer and partner, and GTK ends whatever those contain.
struct View {
    HWND hwnd = nullptr;
    Kind kind = Kind::Static;
    GtkWidget* outer = nullptr;  // placed in the parent (or the top-level window)
    GtkWidget* inner = nullptr;  // the widget itself
    GtkWidget* fixed = nullptr;  // dialogs: where children go (a GtkFixed, or a page's GtkLayout)
    // Set while Refresh writes model state into the widget. GTK raises the same signals for such
    // writes as for a person's input, so the handlers that forward a change of value return early
    // while this is true.
    bool updating = false;
    // The control's scrollToEnd value that was last acted on. Refresh scrolls a text view only
    // when the two differ, so an ordinary repaint does not pull the reader back to the end.
    int scrolled = 0;
    std::set<guint> held;          // keys down (for the repeat bit)
    GtkWidget* partner = nullptr;  // radio buttons: the hidden other member of the group
    // Owner-drawn buttons and statics: the owner's last picture, drawn by `canvas`.
    struct Picture {
        std::vector<std::uint32_t> pixels;  // 0xFFRRGGBB
        int width = 0, height = 0;
        std::string iconName;  // a system icon without a picture of its own: the theme's icon
    };
    // Shared rather than held by value because the canvas's draw signal keeps the raw address of
    // the Picture. Copying the View into the map copies the pointer, and the Picture stays at the
    // same address.
    std::shared_ptr<Picture> drawn;
    GtkWidget* canvas = nullptr;
    OwnerWindow ownedBy;  // top-level dialogs: the window on the screen they are transient for
};

// While a view's widget is brought up to date: what the toolkit says meanwhile is not a person's
// doing. Over however the update ends.
class Updating {
public:
    // The flag is a plain bool, not a counter. Two of these nested on the same view would clear it
    // when the inner one ends, so a view is refreshed by one Updating at a time.
    explicit Updating(View& v) : v_(v) { v_.updating = true; }
    ~Updating() { v_.updating = false; }
    Updating(const Updating&) = delete;
    Updating& operator=(const Updating&) = delete;

private:
    View& v_;
};

using platform::CallbackBoundary;

// Paints an owner-drawn control's picture.
gboolean DrawOwnerDrawn(GtkWidget* widget, cairo_t* cr, gpointer data) {
    const auto* picture = static_cast<const View::Picture*>(data);
    if (picture != nullptr && picture->pixels.empty() && !picture->iconName.empty()) {
        // The icon is drawn square, at the shorter side of the widget but at least 16 pixels. A 32
        // by 20 canvas asks the theme for a 20 pixel icon, and a canvas that is still 1 by 1 asks
        // for 16.
        const int size = std::min(gtk_widget_get_allocated_width(widget),
                                  gtk_widget_get_allocated_height(widget));
        GdkPixbuf* icon =
            gtk_icon_theme_load_icon(gtk_icon_theme_get_default(), picture->iconName.c_str(),
                                     std::max(size, 16), GTK_ICON_LOOKUP_FORCE_SIZE, nullptr);
        // A theme without that icon leaves the control blank. FALSE lets GTK go on with its own
        // drawing of the widget.
        if (icon == nullptr) return FALSE;
        gdk_cairo_set_source_pixbuf(cr, icon, 0, 0);
        cairo_paint(cr);
        g_object_unref(icon);
        return TRUE;
    }
    if (picture == nullptr || picture->width <= 0 || picture->height <= 0) return FALSE;
    // Cairo decides how many bytes a row takes, so the rows are copied one by one into a buffer
    // with that stride. The source rows are packed without padding, and pixels must hold width
    // times height entries. A 10 pixel row is 40 bytes.
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, picture->width);
    std::vector<unsigned char> bytes(static_cast<size_t>(stride) * picture->height);
    for (int y = 0; y < picture->height; ++y)
        std::memcpy(bytes.data() + static_cast<size_t>(y) * stride,
                    picture->pixels.data() + static_cast<size_t>(y) * picture->width,
                    static_cast<size_t>(picture->width) * 4);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        bytes.data(), CAIRO_FORMAT_RGB24, picture->width, picture->height, stride);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(surface);
    return TRUE;
}

gboolean OnOwnerDrawn(GtkWidget* widget, cairo_t* cr, gpointer data) {
    return CallbackBoundary("dialog picture", FALSE,
                            [&] { return DrawOwnerDrawn(widget, cr, data); });
}

// The theme's icon for a system icon (IDI_*), which has no picture of its own.
std::string SystemIconName(int id) {
    // An id outside these four gives an empty name. DrawOwnerDrawn then takes the ordinary picture
    // path, which draws nothing when there are no pixels either.
    switch (id) {
        case 32513:  // IDI_HAND
            return "dialog-error";
        case 32514:  // IDI_QUESTION
            return "dialog-question";
        case 32515:  // IDI_EXCLAMATION
            return "dialog-warning";
        case 32516:  // IDI_ASTERISK
            return "dialog-information";
        default:
            return std::string();
    }
}

// A drawing area that shows what the control's owner drew.
GtkWidget* MakeOwnerDrawnCanvas(View& v) {
    // The Picture has to exist before the signal is connected, because its address is the
    // handler's data. Refresh later fills this same object in place and queues a redraw; replacing
    // the object would leave the handler with the old address.
    v.drawn = std::make_shared<View::Picture>();
    v.canvas = gtk_drawing_area_new();
    g_signal_connect(v.canvas, "draw", G_CALLBACK(OnOwnerDrawn), v.drawn.get());
    gtk_widget_show(v.canvas);
    return v.canvas;
}

std::string Utf8(const std::string& cp932) {
    return platform::Cp932ToUtf8(cp932);
}

std::string WindowTitle(HWND h) {
    // The length does not count the closing zero, so the buffer gets one byte more for
    // GetWindowTextA to write it, and the resize takes that byte off again. A title of 5 bytes
    // uses a buffer of 6. The result is still CP932.
    int n = GetWindowTextLengthA(h);
    std::string s(static_cast<size_t>(n) + 1, '\0');
    GetWindowTextA(h, s.data(), n + 1);
    s.resize(static_cast<size_t>(n));
    return s;
}

// "&File" -> "_File", "&&" -> "&", "_" -> "__".
std::string Mnemonic(const std::string& utf8) {
    // Works byte by byte, which is sound for UTF-8 because the bytes of a multi-byte character
    // never equal '&' or '_'. "A&&B_C &D" becomes "A&B__C _D". The doubled underscore keeps GTK
    // from taking a literal one as a mnemonic mark.
    std::string r;
    for (size_t i = 0; i < utf8.size(); ++i) {
        char c = utf8[i];
        if (c == '&') {
            if (i + 1 < utf8.size() && utf8[i + 1] == '&') {
                r += '&';
                ++i;
            } else {
                r += '_';
            }
        } else if (c == '_') {
            r += "__";
        } else {
            r += c;
        }
    }
    return r;
}

UINT VirtualKey(guint keyval) {
    // Folding to upper case makes 'a' and 'A' the same key, and for letters and digits the GDK
    // value then equals the virtual key code. F keys are shifted by their distance from F1, so F5
    // becomes VK_F1 + 4. A key without a mapping gives 0, which OnKey checks for.
    guint k = gdk_keyval_to_upper(keyval);
    if (k >= GDK_KEY_A && k <= GDK_KEY_Z) return k;
    if (k >= GDK_KEY_0 && k <= GDK_KEY_9) return k;
    if (k >= GDK_KEY_F1 && k <= GDK_KEY_F12) return VK_F1 + (k - GDK_KEY_F1);
    switch (k) {
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
            return VK_RETURN;
        case GDK_KEY_Escape:
            return VK_ESCAPE;
        case GDK_KEY_Tab:
        case GDK_KEY_ISO_Left_Tab:
            return VK_TAB;
        case GDK_KEY_BackSpace:
            return VK_BACK;
        case GDK_KEY_Delete:
            return VK_DELETE;
        case GDK_KEY_Insert:
            return VK_INSERT;
        case GDK_KEY_space:
            return VK_SPACE;
        case GDK_KEY_Left:
            return VK_LEFT;
        case GDK_KEY_Right:
            return VK_RIGHT;
        case GDK_KEY_Up:
            return VK_UP;
        case GDK_KEY_Down:
            return VK_DOWN;
        case GDK_KEY_Home:
            return VK_HOME;
        case GDK_KEY_End:
            return VK_END;
        case GDK_KEY_Page_Up:
            return VK_PRIOR;
        case GDK_KEY_Page_Down:
            return VK_NEXT;
        case GDK_KEY_Shift_L:
        case GDK_KEY_Shift_R:
            return VK_SHIFT;
        case GDK_KEY_Control_L:
        case GDK_KEY_Control_R:
            return VK_CONTROL;
        case GDK_KEY_Alt_L:
        case GDK_KEY_Alt_R:
            return VK_MENU;
        default:
            return 0;
    }
}

// A dialog's font: its family and its size in points.
struct DialogFont {
    std::string family;
    int points = 9;
};

DialogFont FontOf(const DialogState& d) {
    const std::string face = Utf8(d.fontFace);
    // The family is chosen by two marks in the face name: 明朝 selects a Mincho font, and a
    // full-width Ｐ the proportional variant. "ＭＳ 明朝" gives IPAMincho, "ＭＳ Ｐゴシック" gives IPAPGothic
    // and "ＭＳ ゴシック" gives IPAGothic. An empty face keeps IPAPGothic, and a size of 0 or less
    // becomes 9.
    DialogFont font{"IPAPGothic", d.pointSize > 0 ? d.pointSize : 9};
    if (face.find("明朝") != std::string::npos) {
        font.family = face.find("Ｐ") != std::string::npos ? "IPAPMincho" : "IPAMincho";
    } else if (!face.empty() && face.find("Ｐ") == std::string::npos) {
        font.family = "IPAGothic";
    }
    return font;
}

// The style class that the windows of dialogs in that font carry.
std::string FontClass(const DialogFont& font) {
    // This name is both the CSS selector and the key in fontClasses_, so it has to be different
    // for each pair of family and size and valid as a CSS class. Family names with spaces would
    // break the selector. An example is "kq-dialog-IPAPGothic-9".
    return "kq-dialog-" + font.family + "-" + std::to_string(font.points);
}

// The style sheet of the dialogs of one font. Its rules reach only the windows carrying the
// font's class and what they hold: other windows on the screen (the message boxes among them)
// keep the toolkit's own font and spacing.
std::string FontCss(const DialogFont& font) {
    // The trailing space makes this a descendant selector: every rule built with it matches
    // widgets inside a window of the class. The first rule also names the class itself, so that
    // the window carries the font too. A selector added without this prefix would reach the whole
    // screen.
    const std::string in = "." + FontClass(font) + " ";
    return "." + FontClass(font) + ", " + in + "* { font-family: \"" + font.family +
           "\", \"IPAGothic\", sans-serif; font-size: " + std::to_string(font.points) +
           "pt; }\n"
           // Windows controls are denser than GTK's defaults.
           + in + "button, " + in + "entry, " + in +
           "combobox button { min-height: 0; padding-top: 1px; padding-bottom: 1px; }\n" + in +
           "checkbutton, " + in + "radiobutton { min-height: 0; padding: 0; }\n" + in +
           "progressbar trough, " + in +
           "progressbar progress { min-height: 4px; }\n"
           // A short bar keeps its width: nothing of the bar asks for more.
           + in +
           "progressbar { -GtkProgressBar-min-horizontal-bar-width: 1; "
           "-GtkProgressBar-min-vertical-bar-height: 1; }\n" +
           in + "progressbar trough, " + in + "progressbar progress { min-width: 0; }\n";
}

// The bar's minimum width is still a (deprecated) style property of the toolkit: setting it is
// expected; any other mistake in our style sheet is told.
void OnCssError(GtkCssProvider*, GtkCssSection*, GError* error, gpointer) {
    if (error != nullptr && error->code != GTK_CSS_PROVIDER_ERROR_DEPRECATED)
        g_warning("dialog style: %s", error->message);  // allocates nothing of ours
}

// Points at the front's own map and is set by its constructor. Signal handlers are plain
// functions, so this is their way to the views.
std::map<HWND, View>* g_views = nullptr;

// Connects the dialog model to GTK. Notifications from the model create or destroy widgets at
// once, but changes only mark a handle dirty, and Pump does the refreshing. Apart from the task
// queue and the pump time, the members belong to the thread that made the front, which is why the
// notifications check the thread first.
class GtkFront final : public FrontView {
public:
    GtkFront() { g_views = &views_; }
    void Created(HWND hwnd) override {
        // The thread is checked before the lock is taken, so a thread that owns no widgets returns
        // without waiting for a pump in progress.
        if (!OnToolkitThread()) return;
        std::lock_guard<std::recursive_mutex> guard(ToolkitLock());
        Create(hwnd);
    }
    void Destroyed(HWND hwnd) override {
        if (!OnToolkitThread()) return;
        std::lock_guard<std::recursive_mutex> guard(ToolkitLock());
        Destroy(hwnd);
    }
    void Changed(HWND hwnd) override {
        // Only a mark is set, so several changes between two pumps cost one refresh, and a handler
        // may call this while its own signal is still running.
        if (OnToolkitThread()) MarkDirty(hwnd);
    }
    void Focused(HWND hwnd) override {
        // The focus is remembered and not given at once, since the widget may not be visible yet.
        // Pump gives it after the refreshes, and if several controls took the focus in between,
        // the last one wins.
        if (OnToolkitThread()) focus_ = hwnd;
    }
    bool Pump() override;
    void Wait() override { std::this_thread::sleep_for(std::chrono::milliseconds(4)); }
    bool Shown() const override { return true; }
    bool ChooseColor(HWND owner, COLORREF* color) override;
    bool ChooseFolder(HWND owner, const std::string& titleCp932, const std::string& initialCp932,
                      std::string* chosenCp932) override;
    bool Screenshot(HWND dialog, const std::string& path);
    // Queues a task for this front's thread, run by its next Pump; false on that thread itself
    // and while that thread is not pumping (nothing would run the task soon).
    bool Post(std::function<void()> task) {
        // Refusing on the toolkit thread keeps a caller that waits for its task from waiting for
        // itself. The pumping check is a snapshot: if the thread stops pumping just afterwards,
        // the task stays queued until the next Pump.
        if (OnToolkitThread() || !Pumping()) return false;
        // The queue has its own small mutex because Pump holds the toolkit lock for a whole turn.
        // Posting therefore does not wait until refreshes and events are done.
        std::lock_guard<std::mutex> guard(tasksMutex_);
        tasks_.push_back(std::move(task));
        return true;
    }
    // Whether this front's thread runs its loop: it pumped a moment ago.
    bool Pumping() const {
        // Both sides are counts of steady_clock ticks. A last pump 150 ms ago counts as pumping,
        // one 250 ms ago does not. A long task or a blocked handler on the toolkit thread
        // therefore makes this false for a while.
        return std::chrono::steady_clock::now().time_since_epoch().count() - lastPump_.load() <
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(kPumpingGap).count();
    }

private:
    // GTK runs on the thread that first showed a dialog; windows of other threads are not shown.
    bool OnToolkitThread() const { return std::this_thread::get_id() == thread_; }
    void Create(HWND hwnd);
    void Destroy(HWND hwnd);
    View* Find(HWND h) {
        auto it = views_.find(h);
        return it == views_.end() ? nullptr : &it->second;
    }
    GtkWidget* ContainerFor(HWND parent) {
        // Gives null both for a parent without a view and for a parent that is a control, since
        // fixed is set for dialogs only. Create makes no control widget in that case.
        View* p = Find(parent);
        return p ? p->fixed : nullptr;
    }
    void Refresh(View& v);
    void RefreshList(View& v, Control& c);
    void RefreshTree(View& v, Control& c);
    void Connect(View& v);
    // Gives a dialog's window the style of its font (the font's style sheet is put on the screen
    // once).
    void UseFont(GtkWidget* window, const DialogFont& font);
    // Marks a view to be brought up to date by the next pump; without the memory to mark it,
    // every view is brought up to date.
    void MarkDirty(HWND hwnd) noexcept {
        try {
            // Inserting into the set may need memory, and this function must not throw because
            // destructors, handlers and TryRefresh rely on it. The flag needs no memory, at the
            // price of refreshing every view.
            dirty_.insert(hwnd);
        } catch (const std::bad_alloc&) {
            refreshAll_ = true;
        }
    }
    // Brings a view (or a tooltip's texts) up to date; one that runs out of memory is tried again
    // by the next pump.
    void TryRefresh(HWND hwnd) noexcept {
        try {
            Refresh(hwnd);
        } catch (const std::bad_alloc&) {
            MarkDirty(hwnd);
        }
    }
    void Refresh(HWND hwnd);

    // A std::map keeps its elements in place while others are added, so a View pointer stays
    // usable until that very handle is erased. Code that calls into the program must still expect
    // that erase.
    std::map<HWND, View> views_;
    std::set<std::string> fontClasses_;  // those whose style sheet is on the screen
    HWND focus_ = nullptr;               // the control that took the focus since the last pump
    std::set<HWND> dirty_;
    bool refreshAll_ = false;  // a mark that could not be kept: every view is dirty
    std::thread::id thread_ = std::this_thread::get_id();
    static constexpr auto kPumpingGap = std::chrono::milliseconds(200);
    // Atomic because Pumping is called from other threads while Pump writes it. It starts at 0,
    // long before any real pump time.
    std::atomic<std::chrono::steady_clock::rep> lastPump_{0};
    std::mutex tasksMutex_;
    std::vector<std::function<void()>> tasks_;
};

GtkFront* g_front = nullptr;

}  // namespace

// Signal handlers reach views through the front's map by window handle.
namespace {

// A handler's work, at the toolkit's boundary: what it throws is told, and the widget whose
// signal it was shows the model's state again.
template <class T, class Work>
T Guard(const char* where, gpointer data, T fallback, Work&& work) {
    // The result alone cannot show whether the work ran to its end, because the fallback may equal
    // a normal answer. This flag is set only after work returns, so it stays false when work
    // throws, and the view is then marked to be shown again from the model.
    bool done = false;
    T result = CallbackBoundary(where, fallback, [&] {
        T r = work();
        done = true;
        return r;
    });
    if (!done && g_front) g_front->Changed(static_cast<HWND>(data));
    return result;
}

template <class Work>
void Guard(const char* where, gpointer data, Work&& work) {
    // Handlers without a result borrow the version above with a dummy int, so both kinds share one
    // failure path.
    Guard(where, data, 0, [&] {
        work();
        return 0;
    });
}

// Handlers carry the window handle as their data, not a View pointer. A signal that arrives after
// the view was erased finds nothing here and is dropped, where a stored pointer would dangle.
View* Lookup(gpointer data) {
    if (!g_views) return nullptr;
    auto it = g_views->find(static_cast<HWND>(data));
    return it == g_views->end() ? nullptr : &it->second;
}

void OnClicked(GtkButton*, gpointer data) {
    Guard("dialog button click", data, [&] {
        View* v = Lookup(data);
        // GTK raises "clicked" also when Refresh sets a check or radio button's state. Without the
        // updating test, showing the model's state would come back as a person's click.
        if (!v || v->updating) return;
        // The handle is copied before UserClick because the program may destroy the window while
        // it handles the click, and the View would go with it. Marking the handle afterwards makes
        // the button show the model's check state, even where GTK has already toggled it.
        HWND h = v->hwnd;
        UserClick(h);
        if (g_front) g_front->Changed(h);
    });
}

void OnEntryChanged(GtkEditable* editable, gpointer data) {
    Guard("dialog edit change", data, [&] {
        View* v = Lookup(data);
        if (!v || v->updating) return;
        HWND h = v->hwnd;
        std::string cp932;
        const char* text = gtk_entry_get_text(GTK_ENTRY(editable));
        // Three things bring the old text back: characters that CP932 cannot hold, a change that
        // UserSetText refuses, and a model text that differs from the typed one afterwards, for
        // instance because the program changed it in its handler. If all agree, the entry is left
        // alone and the cursor stays.
        if (!platform::Utf8ToCp932(text ? text : "", &cp932) || !UserSetText(h, cp932) ||
            WindowTitle(h) != cp932) {
            if (g_front) g_front->Changed(h);  // shows the model's text again
        }
    });
}

void OnEntryActivate(GtkEntry*, gpointer data) {
    Guard("dialog edit enter", data, [&] {
        View* v = Lookup(data);
        // Enter goes to the top-level dialog, so an edit on a page reaches the dialog around the
        // page and not the page itself.
        if (v) UserEnter(TopLevelOf(v->hwnd));
    });
}

gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    return Guard("dialog key", data, gboolean{FALSE}, [&]() -> gboolean {
        View* v = Lookup(data);
        if (!v) return FALSE;
        HWND h = v->hwnd;
        // A subclassed control decides about its keys (the key edit box captures them); others
        // type natively.
        if (reinterpret_cast<WNDPROC>(GetWindowLongPtrA(h, GWLP_WNDPROC)) == ControlProc)
            return FALSE;
        UINT vk = VirtualKey(event->keyval);
        // A subclassed control takes keys only through its window procedure. A key without a
        // virtual key code is swallowed, so that GTK does not type it into the widget behind the
        // program's back.
        if (!vk) return TRUE;
        bool down = event->type == GDK_KEY_PRESS;
        // GTK sends a held key as a series of presses with no release between them. The first
        // press of a key finds held without it and gives repeat false; the next one finds it there
        // and gives true. The test must come before the insert below.
        bool repeat = down && v->held.count(event->keyval);
        if (down) {
            v->held.insert(event->keyval);
        } else {
            v->held.erase(event->keyval);
        }
        // This comes after the last use of the view, because the program may close the dialog in
        // answer to the key.
        UserKey(h, vk, repeat, down);
        return TRUE;
    });
}

void OnComboChanged(GtkComboBox* combo, gpointer data) {
    Guard("dialog combo box change", data, [&] {
        View* v = Lookup(data);
        if (!v || v->updating) return;
        UserSelectItem(v->hwnd, gtk_combo_box_get_active(combo));
    });
}

void OnListSelection(GtkTreeSelection* selection, gpointer data) {
    Guard("dialog list selection", data, [&] {
        View* v = Lookup(data);
        if (!v || v->updating) return;
        GtkTreeModel* model = nullptr;
        GtkTreeIter iter;
        int index = -1;
        if (gtk_tree_selection_get_selected(selection, &model, &iter)) {
            GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
            // The lists are flat, so the first index of the path is the row number.
            index = gtk_tree_path_get_indices(path)[0];
            gtk_tree_path_free(path);
        }
        auto c = FindControl(v->hwnd);
        // An emptied selection is not passed on, and neither is a row the model already holds as
        // current. This keeps the program from hearing a second selection message for the same
        // row.
        if (!c || index < 0 || c->current == index) return;
        HWND h = v->hwnd;
        UserSelectItem(h, index);
        if (g_front) g_front->Changed(h);
    });
}

gboolean TreeSelectFunction(GtkTreeSelection*, GtkTreeModel* model, GtkTreePath* path,
                            gboolean selected, gpointer data) {
    return Guard("dialog tree selection", data, gboolean{FALSE}, [&]() -> gboolean {
        View* v = Lookup(data);
        // GTK asks this function before it changes a row's state, and selected is the state before
        // the change. Taking a selection away is allowed, and so is anything Refresh does; only a
        // person's new selection is put to the program.
        if (!v || v->updating || selected) return TRUE;
        GtkTreeIter iter;
        if (!gtk_tree_model_get_iter(model, &iter, path)) return FALSE;
        gint64 handle = 0;
        // Column 1 holds the tree item's handle, stored there by RefreshTree. The receiving
        // variable must be a gint64 to match the column's type, since the call takes it as an
        // unchecked variable argument, and -1 ends the list.
        gtk_tree_model_get(model, &iter, 1, &handle, -1);
        HWND h = v->hwnd;
        bool ok = UserSelectTreeItem(h, reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(handle)));
        if (g_front) g_front->Changed(h);
        // The program's refusal becomes FALSE, and GTK then keeps the old selection. That is why
        // trees use this function and not the "changed" signal, which comes only after the
        // selection has moved.
        return ok ? TRUE : FALSE;
    });
}

void OnScale(GtkRange* range, gpointer data) {
    Guard("dialog slider", data, [&] {
        View* v = Lookup(data);
        if (!v || v->updating) return;
        UserSetTrackbar(v->hwnd, static_cast<int>(gtk_range_get_value(range) + 0.5));
    });
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    return Guard("dialog window close", data, gboolean{TRUE}, [&]() -> gboolean {
        View* v = Lookup(data);
        if (v) UserClose(v->hwnd);
        // TRUE stops GTK from destroying the window by itself. The program decides about the close
        // request, and the widget goes when the model reports the window destroyed.
        return TRUE;
    });
}

gboolean OnWindowKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    return Guard("dialog window key", data, gboolean{FALSE}, [&]() -> gboolean {
        View* v = Lookup(data);
        // A top-level GTK window gets key presses before the widget with the focus, so Escape
        // cancels the dialog even while a control inside it captures keys. Other keys return FALSE
        // and travel on to the focused widget.
        if (v && event->keyval == GDK_KEY_Escape) {
            UserCancel(v->hwnd);
            return TRUE;
        }
        return FALSE;
    });
}

void Place(GtkWidget* fixed, GtkWidget* widget, HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    POINT p{r.left, r.top};
    // GetWindowRect gives screen coordinates, but the container wants positions relative to the
    // parent's client area. With a client origin at (300, 200), a control at (310, 225) on the
    // screen is placed at (10, 25).
    if (HWND parent = GetParent(hwnd)) ScreenToClient(parent, &p);
    LONG height = r.bottom - r.top;
    // A combo box's height in a template includes its dropped list.
    if (auto c = FindControl(hwnd); c && c->kind == Kind::Combo)
        height = std::min<LONG>(height, 26);
    // GTK takes a request of -1 as "natural size" and rejects smaller values, so width and height
    // are kept at 1 or more. A combo box whose template says 200 high asks for 26.
    gtk_widget_set_size_request(widget, std::max<LONG>(r.right - r.left, 1),
                                std::max<LONG>(height, 1));
    if (fixed == nullptr) return;
    // A widget may be put into a container only once, while Place runs again at every refresh.
    // Later calls therefore move the widget within the container.
    const bool placed = gtk_widget_get_parent(widget) == fixed;
    if (GTK_IS_LAYOUT(fixed)) {
        if (placed)
            gtk_layout_move(GTK_LAYOUT(fixed), widget, p.x, p.y);
        else
            gtk_layout_put(GTK_LAYOUT(fixed), widget, p.x, p.y);
    } else if (placed) {
        gtk_fixed_move(GTK_FIXED(fixed), widget, p.x, p.y);
    } else {
        gtk_fixed_put(GTK_FIXED(fixed), widget, p.x, p.y);
    }
}

struct DialogAnswer {
    gint response = GTK_RESPONSE_NONE;
    bool done = false;
};

void OnDialogResponse(GtkDialog*, gint response, gpointer data) {
    auto* answer = static_cast<DialogAnswer*>(data);
    answer->response = response;
    answer->done = true;
}

// Runs a toolkit dialog to its answer as gtk_dialog_run would, but in our own loop: between the
// toolkit's turns the thread serves what other threads send it and keeps the program's windows
// answering the desktop. When the session ends, the dialog ends as cancelled.
gint RunDialogServing(GtkDialog* dialog) {
    // Lives on this function's stack, and the response handler writes to it. The handler is
    // disconnected before the function returns, so no later response can write to a dead address.
    DialogAnswer answer;
    gulong handler;
    {
        std::lock_guard<std::recursive_mutex> guard(ToolkitLock());
        handler = g_signal_connect(dialog, "response", G_CALLBACK(OnDialogResponse), &answer);
        gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
        gtk_widget_show(GTK_WIDGET(dialog));
    }
    while (!answer.done) {
        if (platform::SessionEndSignal() != 0) {
            answer.response = GTK_RESPONSE_CANCEL;
            break;
        }
        {
            // The toolkit lock is held only while GTK's pending events run. It is released before
            // ServeWhileModal and the sleep, so that other threads can reach the toolkit and their
            // requests can be served in between.
            std::lock_guard<std::recursive_mutex> guard(ToolkitLock());
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
        }
        // The answer may have come during the events just handled. Leaving here avoids serving
        // messages and sleeping once more after the person has answered.
        if (answer.done) break;
        platform::user::ServeWhileModal();
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    std::lock_guard<std::recursive_mutex> guard(ToolkitLock());
    g_signal_handler_disconnect(dialog, handler);
    return answer.response;
}

}  // namespace

void GtkFront::Create(HWND hwnd) {
    // A second notification for the same handle is ignored. Building again would leave a second
    // set of widgets in the parent with nothing to remove them.
    if (views_.count(hwnd)) return;
    auto state = FindDialog(hwnd);
    auto control = FindControl(hwnd);
    View v;
    v.hwnd = hwnd;
    DWORD style = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE));
    if (state) {
        v.kind = Kind::Dialog;
        v.fixed = (style & WS_CHILD) ? gtk_layout_new(nullptr, nullptr) : gtk_fixed_new();
        if (!(style & WS_CHILD)) {
            v.outer = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            gtk_window_set_title(GTK_WINDOW(v.outer), Utf8(WindowTitle(hwnd)).c_str());
            gtk_window_set_resizable(GTK_WINDOW(v.outer), FALSE);
            RECT client{};
            GetClientRect(hwnd, &client);
            // The size is asked for on the inner container, not on the window. The client area
            // then has the size the program expects, and the window frame comes on top of it.
            gtk_widget_set_size_request(v.fixed, client.right, client.bottom);
            gtk_container_add(GTK_CONTAINER(v.outer), v.fixed);
            gtk_widget_show(v.fixed);
            UseFont(v.outer, FontOf(*state));
        } else {
            // A page clips its controls to its own rectangle, as a child window does: a control
            // placed past the page's edge is not shown over (nor takes the clicks of) the
            // controls of the dialog around it.
            // (A layout is such a container: unlike a fixed one it does not grow to hold what
            // lies past its size.)
            v.outer = v.fixed;
            Place(ContainerFor(GetParent(hwnd)), v.outer, hwnd);
        }
        // For dialogs both pointers name the same widget, so ToolkitWidget returns the window, or
        // the layout in the case of a page.
        v.inner = v.outer;
    } else if (control) {
        v.kind = control->kind;
        if (v.kind == Kind::Tooltip) return;  // its texts go onto the tools' widgets
        if (v.kind == Kind::Header) return;   // the list view shows its own header
        // A control can only be placed when its parent dialog already has a view, so the parent
        // must have been created first.
        GtkWidget* parentFixed = ContainerFor(GetParent(hwnd));
        if (!parentFixed) return;  // top-level controls (tooltips) have no widget
        switch (v.kind) {
            case Kind::Button: {
                DWORD type = style & BS_TYPEMASK;
                std::string label = Mnemonic(Utf8(WindowTitle(hwnd)));
                if (type == BS_GROUPBOX) {
                    v.inner = gtk_frame_new(Utf8(WindowTitle(hwnd)).c_str());
                } else if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
                           type == BS_AUTO3STATE) {
                    v.inner = gtk_check_button_new_with_mnemonic(label.c_str());
                } else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
                    // A hidden partner in the group lets the button show "not checked".
                    GtkWidget* partner = gtk_radio_button_new(nullptr);
                    // The partner is never put into a container, so nobody would take over its
                    // floating reference. Sinking it makes the view the owner, and both Destroy
                    // and the failure path below give that reference back.
                    g_object_ref_sink(partner);
                    v.inner = gtk_radio_button_new_with_mnemonic_from_widget(
                        GTK_RADIO_BUTTON(partner), label.c_str());
                    v.partner = partner;
                } else if (type == BS_OWNERDRAW) {
                    v.inner = gtk_button_new();
                    gtk_button_set_relief(GTK_BUTTON(v.inner), GTK_RELIEF_NONE);
                    // The canvas sits inside a real button without relief, so an owner-drawn
                    // button still takes the focus and raises "clicked" like the others.
                    gtk_container_add(GTK_CONTAINER(v.inner), MakeOwnerDrawnCanvas(v));
                } else {
                    v.inner = gtk_button_new_with_mnemonic(label.c_str());
                }
                break;
            }
            case Kind::Edit:
                // A one-line edit becomes an entry and ends here. A multi-line one falls through
                // to the text view, so code for Kind::Edit must ask which of the two widgets it
                // has.
                if (!(style & ES_MULTILINE)) {
                    v.inner = gtk_entry_new();
                    break;
                }
                [[fallthrough]];
            case Kind::RichEdit:
                v.inner = gtk_text_view_new();
                gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(v.inner), GTK_WRAP_NONE);
                break;
            case Kind::Combo:
                v.inner = gtk_combo_box_text_new();
                break;
            case Kind::ListBox:
            case Kind::ListView:
            case Kind::TreeView:
                v.inner = gtk_tree_view_new();
                break;
            case Kind::Trackbar:
                // The range 0 to 100 is only a starting value. The first refresh sets the range,
                // steps and position from the control.
                v.inner = gtk_scale_new_with_range(
                    (style & TBS_VERT) ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL, 0,
                    100, 1);
                gtk_scale_set_draw_value(GTK_SCALE(v.inner), FALSE);
                break;
            case Kind::Progress:
                v.inner = gtk_progress_bar_new();
                break;
            default: {
                DWORD type = style & SS_TYPEMASK;
                if (type == SS_ETCHEDHORZ || type == SS_ETCHEDVERT) {
                    v.inner = gtk_separator_new(type == SS_ETCHEDHORZ ? GTK_ORIENTATION_HORIZONTAL
                                                                      : GTK_ORIENTATION_VERTICAL);
                } else if (type == SS_ICON || type == SS_BITMAP || type == SS_OWNERDRAW) {
                    // The picture the control holds (its icon or bitmap, or what its owner drew).
                    v.inner = MakeOwnerDrawnCanvas(v);
                } else {
                    v.inner = gtk_label_new(Utf8(WindowTitle(hwnd)).c_str());
                    gtk_label_set_xalign(GTK_LABEL(v.inner), type == SS_CENTER  ? 0.5f
                                                             : type == SS_RIGHT ? 1.0f
                                                                                : 0.0f);
                    gtk_label_set_yalign(GTK_LABEL(v.inner), 0.0f);
                    gtk_label_set_line_wrap(GTK_LABEL(v.inner), TRUE);
                }
                break;
            }
        }
        v.outer = v.inner;
        // Lists, trees and text views need a scrolled window around them to scroll. From here on
        // outer is what is placed, shown and enabled, while inner is what holds the content and
        // raises the signals.
        if (GTK_IS_TREE_VIEW(v.inner) || GTK_IS_TEXT_VIEW(v.inner)) {
            v.outer = gtk_scrolled_window_new(nullptr, nullptr);
            gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(v.outer), GTK_SHADOW_IN);
            gtk_container_add(GTK_CONTAINER(v.outer), v.inner);
            // Refresh changes the visibility of outer only, so the inner widget has to be shown
            // once here or the scrolled window would appear empty.
            gtk_widget_show(v.inner);
        }
        Place(parentFixed, v.outer, hwnd);
    } else {
        return;
    }
    // A view that cannot be kept takes its widgets with it.
    View* stored = nullptr;
    try {
        stored = &views_.emplace(hwnd, v).first->second;
    } catch (const std::bad_alloc&) {
        if (v.outer != nullptr) gtk_widget_destroy(v.outer);
        if (v.partner != nullptr) {
            gtk_widget_destroy(v.partner);
            g_object_unref(v.partner);
        }
        throw;
    }
    // Signals are connected only after the view is stored, so a handler that runs finds it. The
    // widget itself stays hidden until the refresh marked on the next line gives it its state and
    // visibility.
    Connect(*stored);
    MarkDirty(hwnd);
}

void GtkFront::UseFont(GtkWidget* window, const DialogFont& font) {
    const std::string name = FontClass(font);
    // insert reports true only the first time a name is added, so two dialogs in IPAPGothic 9 load
    // one style sheet. The class is still added to each window at the end, since that is what
    // makes the sheet apply to it.
    if (fontClasses_.insert(name).second) {
        GtkCssProvider* css = gtk_css_provider_new();
        // Connected before the data is loaded, because parsing errors are raised during the load
        // itself.
        g_signal_connect(css, "parsing-error", G_CALLBACK(OnCssError), nullptr);
        gtk_css_provider_load_from_data(css, FontCss(font).c_str(), -1, nullptr);
        gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window),
                                                  GTK_STYLE_PROVIDER(css),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        // The screen keeps its own reference to the provider, so this one is given up and the
        // sheet stays in force.
        g_object_unref(css);
    }
    gtk_style_context_add_class(gtk_widget_get_style_context(window), name.c_str());
}

void GtkFront::Connect(View& v) {
    // Every handler gets the window handle and looks up the view when it runs. A handler connected
    // with another kind of data would make Lookup search for a handle that does not exist.
    gpointer data = v.hwnd;
    switch (v.kind) {
        case Kind::Dialog:
            if (GTK_IS_WINDOW(v.outer)) {
                g_signal_connect(v.outer, "delete-event", G_CALLBACK(OnDelete), data);
                g_signal_connect(v.outer, "key-press-event", G_CALLBACK(OnWindowKey), data);
            }
            break;
        case Kind::Button:
            // A group box has the button kind too, but its widget is a frame and raises no
            // "clicked".
            if (GTK_IS_BUTTON(v.inner))
                g_signal_connect(v.inner, "clicked", G_CALLBACK(OnClicked), data);
            break;
        case Kind::Edit:
            if (GTK_IS_ENTRY(v.inner)) {
                g_signal_connect(v.inner, "changed", G_CALLBACK(OnEntryChanged), data);
                g_signal_connect(v.inner, "activate", G_CALLBACK(OnEntryActivate), data);
            }
            // Connected for both forms of an edit, the entry and the text view. Presses and
            // releases go to the same handler, which tells them apart by the event's type.
            g_signal_connect(v.inner, "key-press-event", G_CALLBACK(OnKey), data);
            g_signal_connect(v.inner, "key-release-event", G_CALLBACK(OnKey), data);
            break;
        case Kind::Combo:
            g_signal_connect(v.inner, "changed", G_CALLBACK(OnComboChanged), data);
            break;
        case Kind::ListBox:
        case Kind::ListView:
            g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(v.inner)), "changed",
                             G_CALLBACK(OnListSelection), data);
            break;
        case Kind::TreeView:
            gtk_tree_selection_set_select_function(
                gtk_tree_view_get_selection(GTK_TREE_VIEW(v.inner)), TreeSelectFunction, data,
                nullptr);
            break;
        case Kind::Trackbar:
            g_signal_connect(v.inner, "value-changed", G_CALLBACK(OnScale), data);
            break;
        default:
            break;
    }
}

void GtkFront::Destroy(HWND hwnd) {
    dirty_.erase(hwnd);
    if (focus_ == hwnd) focus_ = nullptr;
    auto it = views_.find(hwnd);
    if (it == views_.end()) {
        // A tooltip window going away takes its texts from the widgets.
        if (auto c = FindControl(hwnd); c && c->kind == Kind::Tooltip) {
            // Only tools identified by a window handle can be matched to a widget. For the others
            // the id is not a handle, and they are passed over, as they are in Refresh.
            for (const Tool& t : c->tools) {
                if (View* tv =
                        (t.flags & TTF_IDISHWND) ? Find(reinterpret_cast<HWND>(t.id)) : nullptr) {
                    gtk_widget_set_tooltip_text(tv->inner, nullptr);
                }
            }
        }
        return;
    }
    // The pointers are taken out and the view is erased before the widgets are destroyed. GTK may
    // raise signals while it takes a widget apart, and the handlers then find no view and do
    // nothing.
    GtkWidget* outer = it->second.outer;
    GtkWidget* partner = it->second.partner;
    views_.erase(it);
    if (outer) {
        // Asked before the destroy, because the pointer must not be used once the widget is gone.
        const bool topLevel = GTK_IS_WINDOW(outer);
        gtk_widget_destroy(outer);
        // A window leaves the screen now: once the last dialog is gone nothing may run the
        // toolkit's loop again to send the request on.
        if (topLevel) gdk_display_flush(gdk_display_get_default());
    }
    if (partner) {
        gtk_widget_destroy(partner);
        // Gives back the reference that Create took by sinking the partner; destroying the widget
        // alone would not free it.
        g_object_unref(partner);
    }
}

bool GtkFront::Pump() {
    // One turn runs in a fixed order: posted tasks, then refreshes, then the focus, then GTK's
    // events. Changes made by tasks are thus on the widgets before the events are handled. The
    // result says whether anything was done, so a caller can tell an idle turn.
    std::lock_guard<std::recursive_mutex> guard(ToolkitLock());
    bool did = false;
    if (OnToolkitThread()) {
        lastPump_ = std::chrono::steady_clock::now().time_since_epoch().count();
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard<std::mutex> lock(tasksMutex_);
            // The queue is swapped out and the mutex released before any task runs. Other threads
            // can go on posting while a long task runs, and what they post waits for the next
            // Pump.
            tasks.swap(tasks_);
        }
        for (auto& task : tasks) CallbackBoundary("dialog task", task);
        did = !tasks.empty();
    }
    // A refresh may mark further views, and one that ran out of memory marks itself again. Four
    // rounds settle short chains at once, and what is left stays marked for the next pump, so
    // views that keep marking each other cannot hold the thread here.
    for (int round = 0; round < 4 && (!dirty_.empty() || refreshAll_); ++round) {
        std::set<HWND> dirty;
        // Taking the marks out first means that a mark set during this round lands in the fresh
        // set and is not lost or added to the set being walked.
        dirty.swap(dirty_);
        if (refreshAll_) {
            refreshAll_ = false;
            for (auto& view : views_) TryRefresh(view.first);
        }
        for (HWND h : dirty) TryRefresh(h);
        did = true;
    }
    // The control the program gave the focus has it in the toolkit too: a dialog that puts the
    // focus on its edit when it opens takes what is typed there at once.
    if (focus_ != nullptr) {
        View* v = Find(focus_);
        // This follows the refreshes because they make a new widget visible and sensitive, and an
        // insensitive or hidden one cannot take the focus properly. A request for a dialog, or for
        // a widget that cannot take the focus, is dropped and not kept.
        if (v != nullptr && v->kind != Kind::Dialog && gtk_widget_get_can_focus(v->inner))
            gtk_widget_grab_focus(v->inner);
        focus_ = nullptr;
        did = true;
    }
    // At most 64 events are handled per call, so a flood of them, such as mouse motion, cannot
    // keep the caller from its own messages. The rest wait in GTK's queue.
    for (int i = 0; i < 64 && gtk_events_pending(); ++i) {
        gtk_main_iteration_do(FALSE);
        did = true;
    }
    return did;
}

// Tooltip windows have no widget: their texts go onto the tools' widgets.
void GtkFront::Refresh(HWND h) {
    if (View* v = Find(h)) {
        Refresh(*v);
    } else if (auto c = FindControl(h); c && c->kind == Kind::Tooltip) {
        for (const Tool& t : c->tools) {
            if (!(t.flags & TTF_IDISHWND)) continue;
            if (View* tv = Find(reinterpret_cast<HWND>(t.id))) {
                // An inactive tooltip control sets null, which removes the text from the widget
                // but leaves it in the model. Activating the control again brings it back with the
                // next refresh.
                gtk_widget_set_tooltip_text(tv->inner, c->active ? Utf8(t.text).c_str() : nullptr);
            }
        }
    }
}

void GtkFront::Refresh(View& v) {
    HWND h = v.hwnd;
    // The window may have been destroyed between the mark and this pump, and nothing could be read
    // from it any more.
    if (!IsWindow(h)) return;
    // Covers the whole function including its early returns. Nearly every call below can raise a
    // signal that the handlers would otherwise take for input.
    Updating updating(v);
    const bool visible = IsWindowVisible(h) != FALSE;
    const bool enabled = IsWindowEnabled(h) != FALSE;
    const std::string text = Utf8(WindowTitle(h));
    DWORD style = static_cast<DWORD>(GetWindowLongPtrA(h, GWL_STYLE));
    auto c = FindControl(h);
    if (v.kind == Kind::Dialog) {
        if (GTK_IS_WINDOW(v.outer)) {
            gtk_window_set_title(GTK_WINDOW(v.outer), text.c_str());
            auto state = FindDialog(h);
            const bool modal = state && state->modal;
            const HWND ownerHwnd = state ? state->owner : nullptr;
            // Above its owner, as an owned window.
            const OwnerWindow owner = FindOwnerWindow(ownerHwnd);
            // The owner is looked up at each refresh, since its window may appear or go later, but
            // it is handed to the toolkit only when it differs from the one already set.
            if (!(owner == v.ownedBy)) {
                SetOwnerWindow(GTK_WINDOW(v.outer), owner);
                v.ownedBy = owner;
            }
            gtk_window_set_modal(GTK_WINDOW(v.outer), modal);
            // A modal dialog whose owner has no window on the screen (hidden, minimised) is kept
            // above every window instead, not to be lost behind the game's.
            gtk_window_set_keep_above(GTK_WINDOW(v.outer), modal && ownerHwnd && !owner.Found());
            // No system menu: no close box either.
            gtk_window_set_deletable(GTK_WINDOW(v.outer), (style & WS_SYSMENU) != 0);
            RECT r{};
            GetWindowRect(h, &r);
            gtk_window_move(GTK_WINDOW(v.outer), r.left, r.top);
        } else {
            Place(ContainerFor(GetParent(h)), v.outer, h);
        }
        gtk_widget_set_sensitive(v.outer, enabled);
        gtk_widget_set_visible(v.outer, visible);
        return;
    }
    if (v.outer != v.inner || !GTK_IS_WINDOW(v.outer)) {
        Place(ContainerFor(GetParent(h)), v.outer, h);
    }
    gtk_widget_set_sensitive(v.outer, enabled);
    gtk_widget_set_visible(v.outer, visible);
    if (!c) {
        return;
    }
    if (v.canvas != nullptr) {
        // The picture is copied from the model into the object that the draw handler holds. The
        // drawing itself happens later, when GTK handles the queued redraw.
        v.drawn->pixels = c->drawn;
        v.drawn->width = c->drawnWidth;
        v.drawn->height = c->drawnHeight;
        v.drawn->iconName = (style & SS_TYPEMASK) == SS_ICON && c->icon != nullptr
                                ? SystemIconName(platform::user::CursorId(c->icon))
                                : std::string();
        gtk_widget_queue_draw(v.canvas);
        return;
    }
    switch (v.kind) {
        case Kind::Button:
            if (GTK_IS_FRAME(v.inner)) {
                gtk_frame_set_label(GTK_FRAME(v.inner), text.c_str());
            } else {
                gtk_button_set_label(GTK_BUTTON(v.inner), Mnemonic(text).c_str());
                gtk_button_set_use_underline(GTK_BUTTON(v.inner), TRUE);
                // A GTK radio button cannot be switched off directly, only by switching on another
                // one of its group. Any state but checked therefore activates the hidden partner.
                // BST_CHECKED takes the other branch, and activating the visible button switches
                // the partner off.
                if (v.partner && c->check != BST_CHECKED) {
                    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v.partner), TRUE);
                } else if (GTK_IS_TOGGLE_BUTTON(v.inner)) {
                    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v.inner),
                                                 c->check == BST_CHECKED);
                    gtk_toggle_button_set_inconsistent(GTK_TOGGLE_BUTTON(v.inner),
                                                       c->check == BST_INDETERMINATE);
                }
            }
            break;
        case Kind::Static:
            // '&' marks the mnemonic of a static text too, unless the control says otherwise.
            if (GTK_IS_LABEL(v.inner)) {
                if (style & SS_NOPREFIX)
                    gtk_label_set_text(GTK_LABEL(v.inner), text.c_str());
                else
                    gtk_label_set_text_with_mnemonic(GTK_LABEL(v.inner), Mnemonic(text).c_str());
            }
            break;
        case Kind::Edit:
            if (GTK_IS_ENTRY(v.inner)) {
                // Setting the text of an entry moves its cursor to the start. Text that already
                // matches is left alone, so a refresh after each typed character does not disturb
                // typing.
                if (text != gtk_entry_get_text(GTK_ENTRY(v.inner)))
                    gtk_entry_set_text(GTK_ENTRY(v.inner), text.c_str());
                gtk_editable_set_editable(GTK_EDITABLE(v.inner), !(style & ES_READONLY));
                gtk_entry_set_visibility(GTK_ENTRY(v.inner), !(style & ES_PASSWORD));
                break;
            }
            [[fallthrough]];
        case Kind::RichEdit: {
            GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(v.inner));
            gtk_text_view_set_editable(GTK_TEXT_VIEW(v.inner), !(style & ES_READONLY));
            gtk_text_buffer_set_text(buffer, "", -1);
            // The colours are indexed by byte of the CP932 text, so the runs are cut on the raw
            // bytes before conversion. Both bytes of a double-byte character must have the same
            // colour, because each run is converted on its own.
            const std::string raw = WindowTitle(h);
            // Runs of one colour, converted run by run.
            size_t start = 0;
            while (start < raw.size()) {
                // Bytes past the end of colors count as CLR_DEFAULT. With the text "abcd" and two
                // red entries, the first run is "ab" in red and the second "cd" without a tag.
                COLORREF color = start < c->colors.size() ? c->colors[start] : CLR_DEFAULT;
                size_t end = start + 1;
                while (end < raw.size() &&
                       (end < c->colors.size() ? c->colors[end] : CLR_DEFAULT) == color)
                    ++end;
                std::string run = Utf8(raw.substr(start, end - start));
                GtkTextIter iter;
                gtk_text_buffer_get_end_iter(buffer, &iter);
                if (color == CLR_DEFAULT) {
                    gtk_text_buffer_insert(buffer, &iter, run.c_str(), -1);
                } else {
                    char name[16];
                    std::snprintf(name, sizeof name, "#%02x%02x%02x", GetRValue(color),
                                  GetGValue(color), GetBValue(color));
                    GtkTextTagTable* table = gtk_text_buffer_get_tag_table(buffer);
                    // The tag is named after its colour and is made once per buffer: RGB(255, 128,
                    // 0) gives "#ff8000". The tag table outlives the clearing of the text, and a
                    // second tag of the same name would be refused.
                    if (!gtk_text_tag_table_lookup(table, name)) {
                        gtk_text_buffer_create_tag(buffer, name, "foreground", name, nullptr);
                    }
                    gtk_text_buffer_insert_with_tags_by_name(buffer, &iter, run.c_str(), -1, name,
                                                             nullptr);
                }
                start = end;
            }
            if (c->scrollToEnd != v.scrolled) {
                v.scrolled = c->scrollToEnd;
                GtkTextIter end;
                gtk_text_buffer_get_end_iter(buffer, &end);
                GtkTextMark* mark = gtk_text_buffer_create_mark(buffer, nullptr, &end, FALSE);
                gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(v.inner), mark);
                gtk_text_buffer_delete_mark(buffer, mark);
            }
            break;
        }
        case Kind::Combo: {
            GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(v.inner);
            gtk_combo_box_text_remove_all(combo);
            for (const auto& item : c->items)
                gtk_combo_box_text_append_text(combo, Utf8(item.texts[0]).c_str());
            // The items have just been rebuilt, so the selection must be set after them. A current
            // of -1 shows no item.
            gtk_combo_box_set_active(GTK_COMBO_BOX(combo), c->current);
            break;
        }
        case Kind::ListBox:
        case Kind::ListView:
            RefreshList(v, *c);
            break;
        case Kind::TreeView:
            RefreshTree(v, *c);
            break;
        case Kind::Trackbar:
            // The maximum is raised to at least minimum + 1, so the slider is given a real range
            // even when the control's is empty: 0 to 0 becomes 0 to 1.
            gtk_range_set_range(GTK_RANGE(v.inner), c->minimum,
                                std::max(c->maximum, c->minimum + 1));
            gtk_range_set_increments(GTK_RANGE(v.inner), c->lineSize, c->pageSize);
            // Set after the range because GTK clamps the value to the range in force. A position
            // of 300 in a new range of 0 to 500 would end at 100 if it were set while the starting
            // range still held.
            gtk_range_set_value(GTK_RANGE(v.inner), c->position);
            break;
        case Kind::Progress: {
            // A double, so that the division below is not a whole-number one. From 10 to 60 with
            // the position at 35 the bar shows 25 / 50, or 0.5. An empty or reversed range shows
            // an empty bar and avoids dividing by zero.
            double range = c->maximum - c->minimum;
            gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(v.inner),
                                          range > 0 ? (c->position - c->minimum) / range : 0.0);
            break;
        }
        default:
            break;
    }
}

void GtkFront::RefreshList(View& v, Control& c) {
    const bool listView = v.kind == Kind::ListView;
    // A list view that has no columns yet still gets one, so that its items have somewhere to be
    // shown. Other lists have exactly one.
    const size_t columns = listView ? std::max<size_t>(c.columns.size(), 1) : 1;
    GtkTreeView* tree = GTK_TREE_VIEW(v.inner);
    // Columns: text, then background and foreground colour of each.
    std::vector<GType> types(columns * 3, G_TYPE_STRING);
    // Each visible column takes three store columns, so column n has its text at 3n, its
    // background at 3n + 1 and its foreground at 3n + 2. Column 2 uses 6, 7 and 8. The cell
    // attributes set further down must keep to the same layout.
    GtkListStore* store = gtk_list_store_newv(static_cast<gint>(types.size()), types.data());
    for (size_t i = 0; i < c.items.size(); ++i) {
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        for (size_t col = 0; col < columns; ++col) {
            const auto& texts = c.items[i].texts;
            std::string cell = col < texts.size() ? Utf8(texts[col]) : "";
            COLORREF fg = CLR_DEFAULT, bg = CLR_DEFAULT;
            if (listView)
                ListViewCellColors(v.hwnd, static_cast<int>(i), static_cast<int>(col), &fg, &bg);
            auto colourText = [](COLORREF cr) -> std::string {
                // No colour becomes an empty string, and that is stored as null, so the renderer
                // falls back to the theme's colours.
                if (cr == CLR_DEFAULT || cr == CLR_NONE) return std::string();
                char name[16];
                std::snprintf(name, sizeof name, "#%02x%02x%02x", GetRValue(cr), GetGValue(cr),
                              GetBValue(cr));
                return name;
            };
            std::string b = colourText(bg), f = colourText(fg);
            gtk_list_store_set(store, &iter, static_cast<gint>(col * 3), cell.c_str(),
                               static_cast<gint>(col * 3 + 1), b.empty() ? nullptr : b.c_str(),
                               static_cast<gint>(col * 3 + 2), f.empty() ? nullptr : f.c_str(), -1);
        }
    }
    // The view's columns are rebuilt only when their number changes. Their attributes name store
    // columns by number, so they keep working with the new store that each refresh brings.
    if (static_cast<size_t>(gtk_tree_view_get_n_columns(tree)) != columns) {
        while (gtk_tree_view_get_n_columns(tree) > 0) {
            gtk_tree_view_remove_column(tree, gtk_tree_view_get_column(tree, 0));
        }
        for (size_t col = 0; col < columns; ++col) {
            GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
            GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes(
                "", renderer, "text", static_cast<gint>(col * 3), "cell-background",
                static_cast<gint>(col * 3 + 1), "foreground", static_cast<gint>(col * 3 + 2),
                nullptr);
            gtk_tree_view_column_set_resizable(column, TRUE);
            gtk_tree_view_append_column(tree, column);
        }
    }
    for (size_t col = 0; col < columns; ++col) {
        GtkTreeViewColumn* column = gtk_tree_view_get_column(tree, static_cast<gint>(col));
        if (listView && col < c.columns.size()) {
            gtk_tree_view_column_set_title(column, Utf8(c.columns[col].text).c_str());
            // A fixed width takes effect only with fixed sizing. Widths below 1 are raised to 1.
            gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
            gtk_tree_view_column_set_fixed_width(column, std::max(c.columns[col].width, 1));
        }
    }
    gtk_tree_view_set_headers_visible(
        tree, listView && !(GetWindowLongPtrA(v.hwnd, GWL_STYLE) & LVS_NOCOLUMNHEADER));
    gtk_tree_view_set_grid_lines(tree, (c.lvExStyle & LVS_EX_GRIDLINES)
                                           ? GTK_TREE_VIEW_GRID_LINES_BOTH
                                           : GTK_TREE_VIEW_GRID_LINES_NONE);
    gtk_tree_view_set_model(tree, GTK_TREE_MODEL(store));
    // The tree view has taken its own reference, so dropping this one leaves the view as the
    // owner, and the store goes when the next refresh replaces it.
    g_object_unref(store);
    int selected = c.current;
    if (listView) {
        // A list view keeps its selection in the state of each item and not in current. The first
        // item marked selected is the one shown, even if several are marked.
        selected = -1;
        for (size_t i = 0; i < c.items.size(); ++i) {
            if (c.items[i].state & LVIS_SELECTED) {
                selected = static_cast<int>(i);
                break;
            }
        }
    }
    GtkTreeSelection* selection = gtk_tree_view_get_selection(tree);
    gtk_tree_selection_unselect_all(selection);
    if (selected >= 0) {
        GtkTreePath* path = gtk_tree_path_new_from_indices(selected, -1);
        gtk_tree_selection_select_path(selection, path);
        gtk_tree_path_free(path);
    }
}

void GtkFront::RefreshTree(View& v, Control& c) {
    GtkTreeView* tree = GTK_TREE_VIEW(v.inner);
    GtkTreeStore* store = gtk_tree_store_new(2, G_TYPE_STRING, G_TYPE_INT64);
    GtkTreeIter selectedIter;
    bool haveSelected = false;
    // Walks the items depth first and adds each row before its children, because a child row needs
    // its parent's iterator. It is a std::function so that the lambda can call itself. The null
    // parent in the first call makes top-level rows.
    std::function<void(const std::vector<HTREEITEM>&, GtkTreeIter*)> add =
        [&](const std::vector<HTREEITEM>& level, GtkTreeIter* parent) {
            for (HTREEITEM h : level) {
                GtkTreeIter iter;
                gtk_tree_store_append(store, &iter, parent);
                gtk_tree_store_set(store, &iter, 0, Utf8(c.nodes[h].text).c_str(), 1,
                                   static_cast<gint64>(reinterpret_cast<intptr_t>(h)), -1);
                if (h == c.selected) {
                    // The copy stays valid while further rows are added, because iterators of a
                    // GtkTreeStore persist as long as their row exists.
                    selectedIter = iter;
                    haveSelected = true;
                }
                add(c.nodes[h].children, &iter);
            }
        };
    add(c.roots, nullptr);
    if (gtk_tree_view_get_n_columns(tree) == 0) {
        GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
        gtk_tree_view_append_column(
            tree, gtk_tree_view_column_new_with_attributes("", renderer, "text", 0, nullptr));
        gtk_tree_view_set_headers_visible(tree, FALSE);
    }
    gtk_tree_view_set_model(tree, GTK_TREE_MODEL(store));
    // Must come before the selection: GtkTreeView does not select a row hidden under a collapsed
    // parent. It also means that each refresh opens branches a person had closed.
    gtk_tree_view_expand_all(tree);
    if (haveSelected)
        gtk_tree_selection_select_iter(gtk_tree_view_get_selection(tree), &selectedIter);
    g_object_unref(store);
}

bool GtkFront::ChooseColor(HWND owner, COLORREF* color) {
    GtkWidget* dialog = gtk_color_chooser_dialog_new("", nullptr);
    SetOwnerWindow(GTK_WINDOW(dialog), FindOwnerWindow(owner));
    // The model's channels run from 0 to 255 and GTK's from 0.0 to 1.0. The way back adds 0.5
    // before cutting off, so 0.5 * 255 = 127.5 becomes 128 and an unchanged colour returns
    // exactly.
    GdkRGBA rgba{GetRValue(*color) / 255.0, GetGValue(*color) / 255.0, GetBValue(*color) / 255.0,
                 1.0};
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
    // The chooser must still exist when its colour is read, so it is destroyed only at the end. On
    // any other answer the caller's colour stays as it was.
    bool ok = RunDialogServing(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
    if (ok) {
        gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
        *color =
            RGB(static_cast<int>(rgba.red * 255 + 0.5), static_cast<int>(rgba.green * 255 + 0.5),
                static_cast<int>(rgba.blue * 255 + 0.5));
    }
    gtk_widget_destroy(dialog);
    return ok;
}

bool GtkFront::ChooseFolder(HWND owner, const std::string& titleCp932,
                            const std::string& initialCp932, std::string* chosenCp932) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        Utf8(titleCp932).c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
        GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_ACCEPT, nullptr);
    SetOwnerWindow(GTK_WINDOW(dialog), FindOwnerWindow(owner));
    if (!initialCp932.empty()) {
        // The program's path is turned into one of the host's before it is tested. A folder that
        // does not exist is skipped, and the chooser opens where it would by default.
        std::string folder = platform::MapPath(initialCp932);
        if (g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
        }
    }
    bool ok = RunDialogServing(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
    if (ok) {
        gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        // Even an accepted choice can have no local file name. That counts as not chosen, and the
        // caller's string is left untouched. The returned name belongs to this function and is
        // freed after conversion.
        ok = name != nullptr;
        if (name) {
            *chosenCp932 = platform::ToProgramPath(name);
            g_free(name);
        }
    }
    gtk_widget_destroy(dialog);
    return ok;
}

bool GtkFront::Screenshot(HWND dialog, const std::string& path) {
    // Pump takes this same lock again, which works because the lock is recursive. Pumping first
    // brings the widgets up to date, so the picture shows the current model.
    std::lock_guard<std::recursive_mutex> guard(ToolkitLock());
    Pump();
    View* v = Find(dialog);
    if (!v || !v->outer || !gtk_widget_get_visible(v->outer)) return false;
    GtkWidget* widget = GTK_IS_WINDOW(v->outer) ? v->fixed : v->outer;
    int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
    // GTK gives a widget 1 by 1 until it has been laid out, so such a size means there is nothing
    // to picture yet.
    if (w <= 1 || h <= 1) return false;
    // What the display really shows, when the window is on the screen.
    GdkWindow* window = gtk_widget_get_window(v->outer);
    if (GTK_IS_WINDOW(v->outer) && window && gdk_window_is_viewable(window)) {
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                                     gdk_window_get_height(window));
        if (shot) {
            bool saved = gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr) != FALSE;
            g_object_unref(shot);
            // If the grab or the saving fails, the code goes on and draws the widgets into a
            // picture of its own.
            if (saved) return true;
        }
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    GtkStyleContext* style =
        gtk_widget_get_style_context(GTK_IS_WINDOW(v->outer) ? v->outer : widget);
    // The container's drawing does not include the window's background, so that is painted first;
    // otherwise the gaps between controls would be transparent in the file.
    gtk_render_background(style, cr, 0, 0, w, h);
    gtk_widget_draw(widget, cr);
    cairo_destroy(cr);
    bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

std::recursive_mutex& ToolkitLock() {
    // Made by the first call and never destroyed, so code that still runs while the process ends
    // can take it. It is recursive because locked functions call others that lock again, as
    // Screenshot does with Pump.
    static auto* lock = new std::recursive_mutex();
    return *lock;
}

std::unique_ptr<FrontView> MakeToolkitFront() {
    // Without a usable display this fails and the caller gets null, where plain gtk_init would end
    // the process.
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    auto front = std::make_unique<GtkFront>();
    // The caller owns the front; this is a plain pointer to it for the signal handlers and the
    // functions below. The thread that calls here becomes the toolkit thread.
    g_front = front.get();
    return front;
}

void* ToolkitWidget(HWND hwnd) {
    if (!g_views) return nullptr;
    auto it = g_views->find(hwnd);
    // Gives the widget itself and not the scrolled window around it, so a list comes back as its
    // tree view.
    return it == g_views->end() ? nullptr : it->second.inner;
}

bool PostToToolkitThread(std::function<void()> task) {
    return g_front && g_front->Post(std::move(task));
}

bool ToolkitThreadPumping() {
    return g_front && g_front->Pumping();
}

bool ToolkitScreenshot(HWND dialog, const std::string& path) {
    // The toolkit front may exist while another front is the one in use. A screenshot is taken
    // only when this one is in use, since its widgets would otherwise not reflect the dialogs.
    if (!g_front || &Front() != static_cast<FrontView*>(g_front)) return false;
    return g_front->Screenshot(dialog, path);
}

}  // namespace platform::dialogs::detail
