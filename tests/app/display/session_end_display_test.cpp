// The session's end in a real window with the toolkit's boxes (needs an X display): the window's
// quit question is on the screen when SIGTERM comes; the question leaves the screen at once and
// the game ends through its shut-down.
#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <string>
#include <vector>

#include "../frame_fixture.h"
#include "app/app_state.h"
#include "data/game_system_inf.h"
#include "platform/dialogs/dialogs.h"
#include "platform/user/msgbox.h"
#include "program_display_fixture.h"
#include "support/session_end_signal.h"

// The X library's headers after ours: their macros (None, Bool, Status) would reach them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "support/window_manager.h"

namespace {

// A dialog window (a box) that is viewable on the display, or 0: the toolkit marks its boxes as
// dialogs, the game's window is a normal one.
::Window ViewableDialog(Display* x, ::Window under) {
    const Atom type = XInternAtom(x, "_NET_WM_WINDOW_TYPE", False);
    const Atom dialog = XInternAtom(x, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x, under, &root, &parent, &children, &count)) return 0;
    const std::vector<::Window> all(children, children + count);
    if (children != nullptr) XFree(children);
    for (::Window w : all) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(x, w, &a) || a.map_state != IsViewable) continue;
        Atom actual = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        bool isDialog = false;
        if (XGetWindowProperty(x, w, type, 0, 8, False, XA_ATOM, &actual, &format, &items, &after,
                               &data) == Success &&
            data != nullptr) {
            const auto* atoms = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < items; ++i) isDialog = isDialog || atoms[i] == dialog;
            XFree(data);
        }
        if (isDialog) return w;
        if (::Window inner = ViewableDialog(x, w)) return inner;
    }
    return 0;
}

// Closes a window as its title bar's close button does (what frees a box the session's end left
// on the screen: the test then fails on that).
void AskToClose(Display* x, ::Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, w, False, NoEventMask, &e);
    XFlush(x);
}

class SessionEndDisplay : public frame_test::ProgramDisplay {
protected:
    void TearDown() override {
        platform::user::SetMessageBoxFront(nullptr);
        ProgramDisplay::TearDown();
    }
};

TEST_F(SessionEndDisplay, TheQuitQuestionOnTheScreenClosesAndTheGameEnds) {
    kqtest::XConnection person(XOpenDisplay(nullptr));
    ASSERT_NE(person, nullptr);
    Display* x = person.get();
    const ::Window root = DefaultRootWindow(x);
    platform::dialogs::UseToolkitMessageBoxes();
    std::optional<kqtest::SessionEndWhenOpen> end;
    const int code = RunInWindow(3000, [&](int frame) {
        if (frame != 30) return;
        // The quit question, as Alt+F4 asks it; SIGTERM once it is on the screen.
        GetGameSystemInf()->SetConfirmEnabled(8, true);
        end.emplace([x, root] { return ViewableDialog(x, root) != 0; },
                    [x, root] {
                        if (::Window box = ViewableDialog(x, root)) AskToClose(x, box);
                    });
        PostMessageA(g_MainWindow, WM_CLOSE, 0, 0);
    });
    ASSERT_TRUE(end.has_value());
    end->Ended();
    const bool sent = end->Sent(), freed = end->Released();
    end.reset();
    ASSERT_TRUE(sent) << "the question did not show, or the program does not handle the signal";
    EXPECT_FALSE(freed) << "the session's end left the question on the screen";
    EXPECT_EQ(code, 0);
    XSync(x, False);
    EXPECT_EQ(ViewableDialog(x, root), 0u);
    const std::filesystem::path folder = std::filesystem::path(documents_) / "Velk" / "kq7735";
    bool logged = false;
    for (const frame_test::LogLine& line : frame_test::ReadLogFile(folder / "kq7735.log"))
        logged = logged || line.text.find("session end : signal " + std::to_string(SIGTERM)) !=
                               std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_TRUE(std::filesystem::exists(folder / "Savedata" / "kq7735-0000.bin"));
}

}  // namespace
