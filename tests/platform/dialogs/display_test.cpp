// The dialogs shown with GTK: the sample dialog appears as widgets with its Japanese texts, what
// a person does to the widgets comes back as the dialog's notifications, and a screenshot of it
// is saved in the build folder. Needs a display (run under Xvfb); skipped without one.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/dialogs/dialog_internal.h"
#include "platform/dialogs/headless_dialogs.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/user/headless.h"
#include "sample_dialog.h"
#include "support/screenshot.h"

namespace hd = platform::dialogs::headless;
namespace dd = platform::dialogs::detail;

namespace {

class DialogDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no DISPLAY";
        platform::user::headless::UseHeadless();  // no game window needed
        platform::dialogs::SelectFront(platform::dialogs::Front::Toolkit);
        if (!platform::dialogs::ToolkitShown()) GTEST_SKIP() << "GTK cannot open the display";
        sample::Register();
    }
    void Settle() {
        for (int i = 0; i < 30; ++i) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
            platform::dialogs::PumpFront();
            g_usleep(10000);
        }
    }
    sample::State state_;
};

struct KeyBox {
    static inline WNDPROC previous = nullptr;
    static inline std::vector<LPARAM> downs;
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        if (m == WM_KEYDOWN && wp == 'K') downs.push_back(lp);
        if (m == WM_KEYDOWN || m == WM_CHAR) return 0;
        return CallWindowProcA(previous, w, m, wp, lp);
    }
};

TEST_F(DialogDisplayTest, SampleDialogShowsAsWidgetsAndTakesAScreenshot) {
    HWND d = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(sample::kTemplateId), nullptr,
                                sample::Proc, reinterpret_cast<LPARAM>(&state_));
    ASSERT_NE(d, nullptr);
    ShowWindow(d, SW_SHOW);
    SetDlgItemTextA(d, sample::kEdit, KQ_CP932("テスト"));
    hd::SelectItem(d, sample::kList, 1);
    Settle();

    // Widgets exist, with the texts converted to UTF-8.
    auto* label = static_cast<GtkWidget*>(dd::ToolkitWidget(GetDlgItem(d, sample::kLabel)));
    ASSERT_TRUE(label && GTK_IS_LABEL(label));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "キーの割り当て");
    auto* edit = static_cast<GtkWidget*>(dd::ToolkitWidget(GetDlgItem(d, sample::kEdit)));
    ASSERT_TRUE(edit && GTK_IS_ENTRY(edit));
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(edit)), "テスト");
    auto* combo = static_cast<GtkWidget*>(dd::ToolkitWidget(GetDlgItem(d, sample::kCombo)));
    ASSERT_TRUE(combo && GTK_IS_COMBO_BOX(combo));
    EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(combo)), 0);
    EXPECT_TRUE(gtk_widget_get_visible(combo));
    auto* list = static_cast<GtkWidget*>(dd::ToolkitWidget(GetDlgItem(d, sample::kList)));
    ASSERT_TRUE(list && GTK_IS_TREE_VIEW(list));
    ASSERT_EQ(gtk_tree_view_get_n_columns(GTK_TREE_VIEW(list)), 2u);
    EXPECT_STREQ(gtk_tree_view_column_get_title(gtk_tree_view_get_column(GTK_TREE_VIEW(list), 1)),
                 "キー");

    // What a person does to the widgets reaches the dialog procedure as its notifications.
    state_.events.clear();
    auto* check = static_cast<GtkWidget*>(dd::ToolkitWidget(GetDlgItem(d, sample::kCheck)));
    ASSERT_TRUE(check && GTK_IS_BUTTON(check));
    gtk_button_clicked(GTK_BUTTON(check));
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 2);
    gtk_entry_set_text(GTK_ENTRY(edit), "日本語");
    Settle();
    EXPECT_EQ(IsDlgButtonChecked(d, sample::kCheck), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(SendDlgItemMessageA(d, sample::kCombo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(hd::Read(d, sample::kEdit).textUtf8, "日本語");
    bool clicked = false, selected = false, changed = false;
    for (auto& e : state_.events) {
        clicked |= e.id == sample::kCheck && e.code == BN_CLICKED;
        selected |= e.id == sample::kCombo && e.code == CBN_SELCHANGE;
        changed |= e.id == sample::kEdit && e.code == EN_CHANGE;
    }
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(selected);
    EXPECT_TRUE(changed);

    // A subclassed edit (the key edit box) gets the keys GTK reports, with the repeat bit on a
    // key held down, and nothing is typed natively.
    HWND editHwnd = GetDlgItem(d, sample::kEdit);
    KeyBox::previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(editHwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(KeyBox::Proc)));
    auto sendKey = [&](GdkEventType type) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(edit)));
        event->key.keyval = GDK_KEY_k;
        event->key.send_event = TRUE;
        gtk_widget_event(edit, event);
        gdk_event_free(event);
    };
    sendKey(GDK_KEY_PRESS);
    sendKey(GDK_KEY_PRESS);
    sendKey(GDK_KEY_RELEASE);
    Settle();
    ASSERT_EQ(KeyBox::downs.size(), 2u);
    EXPECT_EQ(KeyBox::downs[0] & (1 << 30), 0);
    EXPECT_NE(KeyBox::downs[1] & (1 << 30), 0);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(edit)), "日本語");
    SetWindowLongPtrA(editHwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(KeyBox::previous));

    // The screenshot: a PNG in the build folder that is not one flat colour.
    std::string path = kqtest::ShotFolder() + "/dialogs_sample_dialog.png";
    ASSERT_TRUE(platform::dialogs::SaveScreenshot(d, path)) << path;
    int w = 0, h = 0;
    const int dark = kqtest::MarkedPixels(path, &w, &h, 96);  // text strokes
    EXPECT_GT(w, 300);
    EXPECT_GT(h, 200);
    EXPECT_GT(dark, 500);
    DestroyWindow(d);
    Settle();
}

TEST_F(DialogDisplayTest, ModalDialogUnderTheToolkitReturnsTheEndDialogValue) {
    state_.endValue = 77;
    // OK arrives through the loop once the window is up.
    hd::OnDialogShown([](HWND d) { PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); });
    INT_PTR r = DialogBoxParamA(nullptr, MAKEINTRESOURCEA(sample::kTemplateId), nullptr,
                                sample::Proc, reinterpret_cast<LPARAM>(&state_));
    hd::OnDialogShown(nullptr);
    EXPECT_EQ(r, 77);
}

INT_PTR CALLBACK PlainProc(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// A page shows its controls within its own rectangle: a check box placed past the page's bottom
// edge is cut off there instead of lying over the button of the dialog below the page.
TEST_F(DialogDisplayTest, APageClipsItsControlsToItsRectangle) {
    using platform::dialogs::DialogBuilder;
    HWND outer = platform::dialogs::CreateDialogTemplate(
        nullptr,
        DialogBuilder(200, 120)
            .Caption("outer")
            .Style(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT)
            .Button(IDOK, "OK", 100, 96, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP)
            .Build(),
        nullptr, PlainProc, 0);
    ASSERT_NE(outer, nullptr);
    HWND page =
        platform::dialogs::CreateDialogTemplate(nullptr,
                                                DialogBuilder(190, 80)
                                                    .Style(WS_CHILD | DS_CONTROL | DS_SETFONT)
                                                    .CheckBox(1000, "past the edge", 90, 96, 90, 12)
                                                    .Build(),
                                                outer, PlainProc, 0);
    ASSERT_NE(page, nullptr);
    SetWindowPos(page, nullptr, 5, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(page, SW_SHOW);
    ShowWindow(outer, SW_SHOW);
    Settle();

    auto* pageWidget = static_cast<GtkWidget*>(dd::ToolkitWidget(page));
    auto* check = static_cast<GtkWidget*>(dd::ToolkitWidget(GetDlgItem(page, 1000)));
    auto* ok = static_cast<GtkWidget*>(dd::ToolkitWidget(GetDlgItem(outer, IDOK)));
    ASSERT_TRUE(pageWidget && check && ok);
    ASSERT_TRUE(gtk_widget_get_realized(check));
    // The check box draws inside the page's own window, which ends at the page's bottom edge.
    GdkWindow* drawsInto = gtk_widget_get_window(check);
    GdkWindow* pageWindow = gtk_widget_get_window(pageWidget);
    EXPECT_NE(drawsInto, gtk_widget_get_window(ok));
    EXPECT_TRUE(drawsInto == pageWindow || gdk_window_get_parent(drawsInto) == pageWindow);
    RECT pageRect{};
    GetClientRect(page, &pageRect);
    EXPECT_EQ(gdk_window_get_height(pageWindow), pageRect.bottom);
    DestroyWindow(outer);
}

// A control takes the width its template gives it, even below what the toolkit would ask for
// it: a short progress bar does not grow past its dialog's edge.
TEST_F(DialogDisplayTest, AShortProgressBarKeepsItsTemplateWidth) {
    using platform::dialogs::DialogBuilder;
    HWND d = platform::dialogs::CreateDialogTemplate(
        nullptr,
        DialogBuilder(120, 40)
            .Caption("bar")
            .Style(WS_POPUP | WS_CAPTION | DS_SETFONT)
            .Control("msctls_progress32", 1000, "", 50, 20, 61, 7, WS_VISIBLE)
            .Build(),
        nullptr, PlainProc, 0);
    ASSERT_NE(d, nullptr);
    ShowWindow(d, SW_SHOW);
    Settle();
    auto* bar = static_cast<GtkWidget*>(dd::ToolkitWidget(GetDlgItem(d, 1000)));
    ASSERT_TRUE(bar && GTK_IS_PROGRESS_BAR(bar));
    RECT r{};
    GetClientRect(GetDlgItem(d, 1000), &r);
    GtkAllocation a{};
    gtk_widget_get_allocation(bar, &a);
    EXPECT_EQ(a.width, r.right);
    DestroyWindow(d);
}

// The message box on the screen, or null.
GtkWidget* ShownBox() {
    std::lock_guard<std::recursive_mutex> guard(dd::ToolkitLock());
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* i = all; i; i = i->next) {
        auto* w = static_cast<GtkWidget*>(i->data);
        GdkWindow* gw = gtk_widget_get_window(w);
        if (GTK_IS_MESSAGE_DIALOG(w) && gw && gdk_window_is_viewable(gw)) found = w;
    }
    g_list_free(all);
    return found;
}

// A box asked for on another thread while a dialog is up opens on the dialogs' thread (GTK is
// not thread-safe) and shows its text and buttons; its answer goes back to the asking thread.
TEST_F(DialogDisplayTest, ABoxAskedOnAWorkerOpensOnTheDialogsThreadAndShowsItsText) {
    static std::atomic<bool> realizedElsewhere{false};
    static std::thread::id dialogsThread;
    dialogsThread = std::this_thread::get_id();
    realizedElsewhere = false;
    const guint realize = g_signal_lookup("realize", GTK_TYPE_WIDGET);
    const gulong hook = g_signal_add_emission_hook(
        realize, 0,
        [](GSignalInvocationHint*, guint, const GValue* params, gpointer) -> gboolean {
            if (GTK_IS_MESSAGE_DIALOG(g_value_get_object(&params[0])) &&
                std::this_thread::get_id() != dialogsThread)
                realizedElsewhere = true;
            return TRUE;
        },
        nullptr, nullptr);

    HWND d = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(sample::kTemplateId), nullptr,
                                sample::Proc, reinterpret_cast<LPARAM>(&state_));
    ASSERT_NE(d, nullptr);
    ShowWindow(d, SW_SHOW);
    Settle();

    static std::atomic<int> answer;  // outlives a worker left waiting by a failed run
    answer = 0;
    std::thread worker([] {
        answer = dd::ShowToolkitMessageBox(nullptr, "パッチを当てますか？", "確認",
                                           MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, [] {});
    });
    GtkWidget* box = nullptr;
    for (int i = 0; i < 300 && !box; ++i) {
        platform::dialogs::PumpFront();
        box = ShownBox();
        g_usleep(10000);
    }
    if (!box) {
        worker.detach();
        g_signal_remove_emission_hook(realize, hook);
        FAIL() << "no box came up";
    }
    Settle();

    // The box's own pixels, read back from the X server: a light face with dark text on it.
    int light = 0, dark = 0, w = 0, h = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(dd::ToolkitLock());
        GdkWindow* gw = gtk_widget_get_window(box);
        w = gdk_window_get_width(gw);
        h = gdk_window_get_height(gw);
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(gw, 0, 0, w, h);
        EXPECT_NE(shot, nullptr);
        const int stride = shot ? gdk_pixbuf_get_rowstride(shot) : 0;
        const int n = shot ? gdk_pixbuf_get_n_channels(shot) : 0;
        const guchar* px = shot ? gdk_pixbuf_get_pixels(shot) : nullptr;
        for (int y = 0; px && y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const guchar* p = px + y * stride + x * n;
                const int sum = p[0] + p[1] + p[2];
                light += sum > 3 * 200;
                dark += sum < 3 * 96;
            }
        }
        if (shot) g_object_unref(shot);
        gtk_dialog_response(GTK_DIALOG(box), IDYES);
    }
    EXPECT_GT(light, w * h / 2);
    EXPECT_GT(dark, 50);

    for (int i = 0; i < 300 && answer == 0; ++i) {
        platform::dialogs::PumpFront();
        g_usleep(10000);
    }
    worker.join();
    g_signal_remove_emission_hook(realize, hook);
    EXPECT_EQ(answer, IDYES);
    EXPECT_FALSE(realizedElsewhere);
    EXPECT_EQ(ShownBox(), nullptr);
    DestroyWindow(d);
    Settle();
}

// The quit question asked while a dialog with a font of its own has been shown: the box keeps the
// toolkit's font (the dialog's style reaches only its own windows), and it is wide enough for its
// caption to be shown whole in a title bar beside the icon and the buttons.
TEST_F(DialogDisplayTest, ABoxKeepsTheToolkitsFontAndRoomForItsWholeCaption) {
    HWND d = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(sample::kTemplateId), nullptr,
                                sample::Proc, reinterpret_cast<LPARAM>(&state_));
    ASSERT_NE(d, nullptr);
    ShowWindow(d, SW_SHOW);
    Settle();
    const std::string caption = "ヴェルク・フレームワーク";
    static std::atomic<int> answer;
    answer = 0;
    std::thread worker([caption] {
        answer =
            dd::ShowToolkitMessageBox(nullptr, "ゲームを終了します。\nよろしいですか？", caption,
                                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, [] {});
    });
    GtkWidget* box = nullptr;
    for (int i = 0; i < 300 && !box; ++i) {
        platform::dialogs::PumpFront();
        box = ShownBox();
        g_usleep(10000);
    }
    if (!box) {
        worker.detach();
        FAIL() << "no box came up";
    }
    Settle();
    {
        std::lock_guard<std::recursive_mutex> guard(dd::ToolkitLock());
        // The text's font is the toolkit's.
        gchar* fontName = nullptr;
        g_object_get(gtk_settings_get_default(), "gtk-font-name", &fontName, nullptr);
        PangoFontDescription* toolkit = pango_font_description_from_string(fontName);
        g_free(fontName);
        GList* labels = gtk_container_get_children(
            GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))));
        ASSERT_NE(labels, nullptr);
        const PangoFontDescription* shown = pango_context_get_font_description(
            gtk_widget_get_pango_context(GTK_WIDGET(labels->data)));
        EXPECT_EQ(pango_font_description_get_size(shown), pango_font_description_get_size(toolkit));
        EXPECT_STREQ(pango_font_description_get_family(shown),
                     pango_font_description_get_family(toolkit));
        // The caption in that font, an icon and three buttons of 16 pixels each with their
        // spacing, fit across the box.
        PangoLayout* layout = gtk_widget_create_pango_layout(box, caption.c_str());
        int captionWidth = 0;
        pango_layout_get_pixel_size(layout, &captionWidth, nullptr);
        g_object_unref(layout);
        EXPECT_GE(gdk_window_get_width(gtk_widget_get_window(box)), captionWidth + 4 * 20);
        g_list_free(labels);
        pango_font_description_free(toolkit);
        gtk_dialog_response(GTK_DIALOG(box), IDNO);
    }
    for (int i = 0; i < 300 && answer == 0; ++i) {
        platform::dialogs::PumpFront();
        g_usleep(10000);
    }
    worker.join();
    EXPECT_EQ(answer, IDNO);
    DestroyWindow(d);
    Settle();
}

}  // namespace
