// The small interface between the window layer and what shows windows: SDL for people, the
// headless driver for tests. The window layer keeps the Windows state (styles, rectangles,
// focus, minimised) and tells the driver what to show; the driver reports what happened to its
// windows and devices as DriverEvents, which the window layer turns into messages on the thread
// that owns the windows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/win_types.h"
#include "platform/user/present.h"

namespace platform::user::detail {

struct DriverEvent {
    enum class Type {
        KeyDown,      // scancode, repeat
        KeyUp,        // scancode
        MouseMove,    // x, y in client pixels
        MouseButton,  // button (1 left, 2 middle, 3 right, 4 X1, 5 X2), down, x, y
        Wheel,        // delta in WHEEL_DELTA units
        MouseEnter,
        MouseLeave,
        FocusGained,
        FocusLost,
        Minimized,
        Restored,
        Maximized,
        Moved,          // x, y: new client origin on the screen
        Resized,        // x, y: the client size a full-screen window has now
        Close,          // the user asked to close the window
        DisplayChange,  // value: bits per pixel
        Power,          // value: PBT_ event
        Exposed,
        Activate,  // another instance of the program asked this one to come to the front
    };
    Type type = Type::Exposed;
    int window = 0;  // driver window id; 0 = the focused window
    int scancode = 0;
    bool down = false;
    bool repeat = false;
    int x = 0;
    int y = 0;
    int button = 0;
    int delta = 0;
    int value = 0;
};

// A cursor as the driver shows it: a system shape or a picture.
struct CursorShape {
    std::uintptr_t handle = 0;  // the HCURSOR value: a small number, so it fits 32-bit fields
    int systemId = 0;           // IDC_ number, 0 for a picture
    int width = 0;
    int height = 0;
    int hotX = 0;
    int hotY = 0;
    std::vector<std::uint32_t> argb;
    void* driverData = nullptr;  // the driver's own object, made on first use
};

class VideoDriver {
public:
    virtual ~VideoDriver() = default;

    virtual bool IsHeadless() const = 0;
    // Windows are made hidden; ids are > 0; 0 on failure.
    virtual int CreateWindow(const std::string& titleUtf8, const RECT& client, bool bordered) = 0;
    virtual void DestroyWindow(int id) = 0;
    virtual void SetTitle(int id, const std::string& titleUtf8) = 0;
    virtual void SetVisible(int id, bool visible) = 0;
    // Client rectangle in screen coordinates; bordered = with a title bar and frame.
    virtual void SetGeometry(int id, const RECT& client, bool bordered) = 0;
    virtual void SetFullScreen(int id, bool fullScreen) = 0;
    virtual void Minimize(int id) = 0;
    virtual void Restore(int id) = 0;
    virtual void Raise(int id) = 0;
    // The X window that shows a window on an X11 display; 0 for a driver without one.
    virtual std::uint64_t X11Window(int id) {
        (void)id;
        return 0;
    }

    // Moves what happened since the last call into out. The SDL driver asks the window system
    // at most every 2 ms: a call sooner gives what SDL itself has queued (events pushed by other
    // threads, the window events of its own calls), and what the window system sent comes with
    // the first call 2 ms or more after its last look.
    virtual void Pump(std::vector<DriverEvent>* out) = 0;
    // True when Pump would give something (headless: injected events; SDL: always false, the
    // caller polls).
    virtual bool HasPendingEvents() = 0;
    // SDL must be polled while waiting; the headless driver wakes waiters itself.
    virtual bool NeedsPolling() const = 0;

    virtual void GetScreen(RECT* screen, RECT* workArea, int* bitsPerPixel) = 0;
    virtual bool GetMouse(POINT* screenPoint) = 0;
    virtual void WarpMouse(int x, int y) = 0;

    virtual bool Present(int id, const void* pixels, int width, int height, int pitch) = 0;
    // The same for pixels that stay unchanged while `owner` is held: a driver that only keeps
    // the picture may hold them instead of copying; `change` tells what changed (present.h).
    virtual bool PresentShared(int id, std::shared_ptr<const void> owner, const void* pixels,
                               int width, int height, int pitch, const FrameChange& change) {
        (void)owner;
        (void)change;
        return Present(id, pixels, width, height, pitch);
    }
    virtual bool ReadPixels(int id, std::vector<std::uint32_t>* pixels, int* width,
                            int* height) = 0;

    // Blocking; runs on a thread made for the box (per-thread data is freed at its end).
    // Returns the IDxxx answer, 0 when it could not be shown.
    virtual int ShowMessageBox(const std::string& textUtf8, const std::string& captionUtf8,
                               UINT type) = 0;

    virtual void SetCursor(CursorShape* shape, bool visible) = 0;
    // The picture of a top-level window's icon (argb of shape, width x height).
    virtual void SetIcon(int id, const CursorShape& shape) = 0;
    virtual void SetTextInput(bool on) = 0;
    virtual void SetScreenSaverInhibited(bool inhibited) = 0;
    virtual void UserPresent() = 0;
    // Any thread: queues an Activate event for the program's first window.
    virtual void RequestActivation() = 0;
};

// The driver of this process: the one chosen by SelectHeadless/KQ_HEADLESS, made on first use.
VideoDriver& Driver();
// True when a driver exists already (nothing is started by asking).
bool HasDriver();

}  // namespace platform::user::detail
