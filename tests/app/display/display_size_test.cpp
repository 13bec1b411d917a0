// The program on a display whose size changes while it runs (needs the X display of an Xvfb, whose
// one output takes any mode up to the size the server started with; another display is left
// alone): in full screen the picture and the pointer follow the new size at once, in a window at
// the next switch, and a display too small for the window runs the game in full screen only. The
// pointer is put where the player sees はじめから, by the test's own arithmetic (the 16:9 picture
// as large as fits on the display, centred), through the X server as a player's mouse moves it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "../logo_probe.h"
#include "../title_probe.h"
#include "app/app_state.h"
#include "core/system_info.h"
#include "frontend/title_menu.h"
#include "graphics/graphics.h"
#include "platform/d3d9/headless.h"
#include "program_display_fixture.h"

// The X library's headers last: their macros (None, Status, Bool, ...) would reach the ones above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

namespace {

// The X server as a player and an administrator reach it: the display's mode, the pointer, the
// keyboard and the focus.
class XDisplay {
public:
    XDisplay() : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) return;
        root_ = DefaultRootWindow(display_);
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XRRQueryExtension(display_, &event, &error) ||
            !XTestQueryExtension(display_, &event, &error, &major, &minor))
            return;
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root_);
        if (resources == nullptr) return;
        // Xvfb shows one output, named "screen"; a real display is never changed here.
        if (resources->noutput == 1) {
            XRROutputInfo* info = XRRGetOutputInfo(display_, resources, resources->outputs[0]);
            if (info != nullptr && std::string(info->name, info->nameLen) == "screen" &&
                info->crtc != 0) {
                output_ = resources->outputs[0];
                crtc_ = info->crtc;
            }
            if (info != nullptr) XRRFreeOutputInfo(info);
        }
        XRRFreeScreenResources(resources);
        Window root;
        int x, y;
        unsigned border, depth;
        XGetGeometry(display_, root_, &root, &x, &y, &width_, &height_, &border, &depth);
    }
    ~XDisplay() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool Usable() const { return output_ != 0; }
    int StartWidth() const { return static_cast<int>(width_); }
    int StartHeight() const { return static_cast<int>(height_); }

    // The output shows a mode of width x height (made when the server has none of that size); the
    // screen's frame buffer takes that size too, or keeps its own.
    bool SetMode(int width, int height, bool frameBufferToo) {
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root_);
        if (resources == nullptr) return false;
        RRMode mode = 0;
        for (int i = 0; i < resources->nmode; ++i)
            if (static_cast<int>(resources->modes[i].width) == width &&
                static_cast<int>(resources->modes[i].height) == height)
                mode = resources->modes[i].id;
        if (mode == 0) {
            std::string name = std::to_string(width) + "x" + std::to_string(height);
            XRRModeInfo info{};
            info.width = static_cast<unsigned>(width);
            info.height = static_cast<unsigned>(height);
            info.hTotal = info.width;
            info.vTotal = info.height;
            info.dotClock = 60ul * info.width * info.height;
            info.name = name.data();
            info.nameLength = static_cast<unsigned>(name.size());
            mode = XRRCreateMode(display_, root_, &info);
            XRRAddOutputMode(display_, output_, mode);
        }
        Window root;
        int x, y;
        unsigned nowWidth = 0, nowHeight = 0, border, depth;
        XGetGeometry(display_, root_, &root, &x, &y, &nowWidth, &nowHeight, &border, &depth);
        const bool grows =
            width > static_cast<int>(nowWidth) || height > static_cast<int>(nowHeight);
        // The frame buffer holds the monitor: it grows before the mode, and shrinks after it.
        auto setFrameBuffer = [&] {
            XRRSetScreenSize(display_, root_, width, height, width * 254 / 960, height * 254 / 960);
        };
        XGrabServer(display_);
        if (frameBufferToo && grows) setFrameBuffer();
        const Status status = XRRSetCrtcConfig(display_, resources, crtc_, CurrentTime, 0, 0, mode,
                                               RR_Rotate_0, &output_, 1);
        if (frameBufferToo && !grows) setFrameBuffer();
        XUngrabServer(display_);
        XSync(display_, False);
        XRRFreeScreenResources(resources);
        return status == RRSetConfigSuccess;
    }

    // The program's window takes the keyboard, as a window manager would give it; false while
    // it is not shown yet.
    bool Focus(SDL_Window* window) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) ||
            info.subsystem != SDL_SYSWM_X11)
            return false;
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display_, info.info.x11.window, &attributes) ||
            attributes.map_state != IsViewable)
            return false;
        window_ = info.info.x11.window;
        XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
        XSync(display_, False);
        return true;
    }
    // The pointer at a point of the focused window's client area.
    void MoveTo(int clientX, int clientY) {
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(display_, window_, root_, clientX, clientY, &x, &y, &child);
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        XSync(display_, False);
    }
    void Button(bool down) {
        XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
        XSync(display_, False);
    }
    void AltReturn() {
        const KeyCode alt = XKeysymToKeycode(display_, XK_Alt_L);
        const KeyCode enter = XKeysymToKeycode(display_, XK_Return);
        XTestFakeKeyEvent(display_, alt, True, CurrentTime);
        XTestFakeKeyEvent(display_, enter, True, CurrentTime);
        XTestFakeKeyEvent(display_, enter, False, CurrentTime);
        XTestFakeKeyEvent(display_, alt, False, CurrentTime);
        XSync(display_, False);
    }

private:
    Display* display_ = nullptr;
    Window root_ = 0;
    Window window_ = 0;
    RROutput output_ = 0;
    RRCrtc crtc_ = 0;
    unsigned width_ = 0, height_ = 0;
};

// The program's one SDL window.
SDL_Window* ProgramSdlWindow() {
    for (Uint32 id = 1; id < 64; ++id)
        if (SDL_Window* window = SDL_GetWindowFromID(id);
            window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0)
            return window;
    return nullptr;
}

// Where the centre of はじめから is seen on a display of width x height in full screen: the
// 1024 x 576 picture as large as fits, centred.
POINT ShownFirstItemCentre(int width, int height) {
    const TitleMenuItem* item = GetTitleMenuItem(TITLE_PAGE_MAIN, 1);
    const double x = item->x + TITLE_ITEM_WIDTH / 2.0, y = item->y + TITLE_ITEM_HEIGHT / 2.0;
    const double scale = std::min(width / 1024.0, height / 576.0);
    return POINT{static_cast<LONG>((width - 1024.0 * scale) / 2.0 + x * scale),
                 static_cast<LONG>((height - 576.0 * scale) / 2.0 + y * scale)};
}

// The size of the frames the program shows now.
SIZE PresentedSize() {
    const auto frame = platform::d3d9::GetPresentedFrame(g_Graphics.GetDevice());
    return SIZE{static_cast<LONG>(frame.width), static_cast<LONG>(frame.height)};
}

class DisplaySize : public frame_test::ProgramDisplay {
protected:
    void TearDown() override {
        if (x_ != nullptr && x_->Usable()) x_->SetMode(x_->StartWidth(), x_->StartHeight(), true);
        g_FullScreenOnly = 0;
        frame_test::ProgramDisplay::TearDown();
    }
    std::unique_ptr<XDisplay> x_;
};

// What one run saw.
struct Seen {
    bool fullScreenBefore = false;  // in full screen before the change, when the case asks so
    bool followed = false;          // the frames took the new size
    bool fullScreenOnly = false;
    bool lit = false;      // はじめから lights under the pointer
    bool decided = false;  // and a click chooses it
    std::string where;
};

TEST_F(DisplaySize, TheDrawnFirstItemAnswersAfterTheDisplayChangesSize) {
    x_ = std::make_unique<XDisplay>();
    if (!x_->Usable()) GTEST_SKIP() << "not an Xvfb display with RandR and XTest";
    const int startWidth = x_->StartWidth(), startHeight = x_->StartHeight();
    if (startWidth < 1280 || startHeight < 800) GTEST_SKIP() << "a display below 1280 x 800";
    struct Case {
        const char* what;
        bool fullScreenFirst;
        int width, height;
        bool frameBufferToo;
        bool altReturnAfter;  // in a window: the player switches after the change
        bool fullScreenOnly;
        bool growsBack = false;  // once followed, the display takes its first size again
    } const cases[] = {
        // From the 1280 x 800 the test display starts with: the sizes are chosen so that a
        // pointer mapped for the old size misses はじめから where it is drawn at the new one.
        {"full screen, the mode and the frame buffer shrink", true, 1280, 640, true, false, false},
        {"full screen, a mode too small for a window within the frame buffer", true, 800, 600,
         false, false, true},
        {"in a window, the display shrinks, then Alt+Return", false, 1280, 700, true, true, false},
        {"in a window, the display becomes too small for it", false, 800, 600, true, false, true},
        {"full screen, the display shrinks too small for a window and grows back", true, 800, 600,
         true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(x_->SetMode(startWidth, startHeight, true));
        // A first start each time: in a window, as new settings have it.
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(documents_, ignored))
            std::filesystem::remove_all(entry.path(), ignored);
        g_FullScreenOnly = 0;
        enum Phase {
            kLogo,
            kLogoClick,
            kTitle,
            kFullScreen,
            kChanged,
            kHover,
            kPress,
            kClick,
            kDone
        };
        Phase phase = kLogo;
        int at = 0;
        bool grown = false;
        int width = c.width, height = c.height;  // the display's size the frames follow
        Seen seen;
        RunInWindow(4000, [&](int frame) {
            seen.where = "phase " + std::to_string(phase) + " at frame " + std::to_string(frame);
            TWork_CTitle7730Menu* menu = frame_test::ReadyTitleMenu();
            switch (phase) {
                case kLogo:
                    // A click ends the logo at once.
                    if (frame_test::LogoPhase() < 3 || !x_->Focus(ProgramSdlWindow())) return;
                    x_->MoveTo(200, 100);
                    x_->Button(true);
                    phase = kLogoClick;
                    return;
                case kLogoClick:
                    x_->Button(false);
                    phase = kTitle;
                    return;
                case kTitle:
                    if (menu == nullptr) return;
                    if (c.fullScreenFirst) x_->AltReturn();
                    phase = kFullScreen, at = frame;
                    return;
                case kFullScreen:
                    if (c.fullScreenFirst) {
                        const SIZE now = PresentedSize();
                        seen.fullScreenBefore = now.cx == startWidth && now.cy == startHeight;
                        if (!seen.fullScreenBefore && frame < at + 600) return;
                    }
                    EXPECT_TRUE(x_->SetMode(c.width, c.height, c.frameBufferToo));
                    phase = kChanged, at = frame;
                    return;
                case kChanged: {
                    if (c.altReturnAfter && frame == at + 30) x_->AltReturn();
                    const SIZE now = PresentedSize();
                    seen.followed = now.cx == width && now.cy == height;
                    if (!seen.followed && frame < at + 600) return;
                    if (c.growsBack && !grown && seen.followed) {
                        EXPECT_NE(g_FullScreenOnly, 0) << "on the small display";
                        grown = true;
                        width = startWidth, height = startHeight;
                        EXPECT_TRUE(x_->SetMode(width, height, true));
                        at = frame;
                        return;
                    }
                    seen.fullScreenOnly = g_FullScreenOnly != 0;
                    const POINT target = ShownFirstItemCentre(width, height);
                    x_->MoveTo(target.x, target.y);
                    phase = kHover, at = frame;
                    return;
                }
                case kHover:
                    if (frame < at + 10) return;
                    seen.lit = menu != nullptr && menu->focusedItem == 1;
                    x_->Button(true);
                    phase = kPress;
                    return;
                case kPress:
                    x_->Button(false);
                    phase = kClick, at = frame;
                    return;
                case kClick:
                    // Chosen: the menu shows the item decided (and soon goes with the title).
                    seen.decided = menu != nullptr && menu->decided != 0 && menu->focusedItem == 1;
                    if (seen.decided || frame > at + 60) phase = kDone;
                    return;
                case kDone:
                    CloseProgramWindow();
                    return;
            }
        });
        EXPECT_EQ(seen.fullScreenBefore, c.fullScreenFirst) << seen.where;
        EXPECT_TRUE(seen.followed) << "the frames kept their size; " << seen.where;
        EXPECT_EQ(seen.fullScreenOnly, c.fullScreenOnly);
        EXPECT_TRUE(seen.lit) << "はじめから does not light under the pointer; " << seen.where;
        EXPECT_TRUE(seen.decided) << "a click on はじめから does not choose it; " << seen.where;
    }
}

}  // namespace
