// The headless video driver: windows as plain records, events injected by tests.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/user/video_driver.h"

namespace platform::user::detail {

class HeadlessDriver final : public VideoDriver {
public:
    struct Record {
        std::string title;
        RECT client{};
        bool bordered = true;
        bool visible = false;
        bool fullScreen = false;
        bool minimized = false;
        int frames = 0;
        std::vector<std::uint32_t> frame;  // 0xAARRGGBB once frameOpaque, else as presented
        bool frameOpaque = true;
        // A frame presented as shared: held, not yet copied into `frame` (null: none).
        std::shared_ptr<const void> held;
        const void* heldPixels = nullptr;
        int heldPitch = 0;
        int frameWidth = 0;
        int frameHeight = 0;
        int iconWidth = 0;  // 0: no icon
        int iconHeight = 0;
    };

    bool IsHeadless() const override { return true; }
    int CreateWindow(const std::string& titleUtf8, const RECT& client, bool bordered) override;
    void DestroyWindow(int id) override;
    void SetTitle(int id, const std::string& titleUtf8) override;
    void SetVisible(int id, bool visible) override;
    void SetGeometry(int id, const RECT& client, bool bordered) override;
    void SetFullScreen(int id, bool fullScreen) override;
    void Minimize(int id) override;
    void Restore(int id) override;
    void Raise(int) override {}
    void Pump(std::vector<DriverEvent>* out) override;
    bool HasPendingEvents() override;
    bool NeedsPolling() const override { return false; }
    void GetScreen(RECT* screen, RECT* workArea, int* bitsPerPixel) override;
    bool GetMouse(POINT* screenPoint) override;
    void WarpMouse(int, int) override {}
    bool Present(int id, const void* pixels, int width, int height, int pitch) override;
    bool PresentShared(int id, std::shared_ptr<const void> owner, const void* pixels, int width,
                       int height, int pitch, const FrameChange& change) override;
    bool ReadPixels(int id, std::vector<std::uint32_t>* pixels, int* width, int* height) override;
    int ShowMessageBox(const std::string&, const std::string&, UINT) override { return 0; }
    void SetCursor(CursorShape* shape, bool visible) override;
    void SetIcon(int id, const CursorShape& shape) override;
    void SetTextInput(bool on) override;
    void SetScreenSaverInhibited(bool inhibited) override;
    void UserPresent() override;
    void RequestActivation() override;

    // Test side.
    void Inject(const DriverEvent& e);
    void SetScreen(int width, int height, int bitsPerPixel);
    // The pointer the system reports on its own, or none (the default).
    void SetSystemPointer(const POINT* screenPoint);
    bool View(int id, Record* out);
    bool TextInput();
    bool ScreenSaverInhibited();
    // The cursor as last shown: whether it shows, and its handle (0: none set yet, the system's).
    void Cursor(bool* shown, std::uintptr_t* handle);
    int UserPresentCount();
    void ClearEvents();

private:
    // Under mutex_: the frame as 0xAARRGGBB values in `frame`: a held frame copied, the alpha of
    // one kept as presented forced.
    static void MakeFrameOpaque(Record* r);

    std::mutex mutex_;
    std::map<int, Record> windows_;
    std::deque<DriverEvent> events_;
    int nextId_ = 1;
    int screenWidth_ = 1920;
    int screenHeight_ = 1080;
    int bitsPerPixel_ = 32;
    bool textInput_ = true;
    bool cursorShown_ = true;
    std::uintptr_t cursorHandle_ = 0;
    bool screenSaverInhibited_ = false;
    int userPresent_ = 0;
    bool hasSystemPointer_ = false;
    POINT systemPointer_{0, 0};
};

// The headless driver when it is the process's driver, else null.
HeadlessDriver* Headless();
// Makes the headless driver the process's driver (false when another one runs).
bool SelectHeadless();
// Whether KQ_HEADLESS asks for the headless driver (set to anything but "0"); the one place the
// process reads it.
bool HeadlessFromEnvironment();

}  // namespace platform::user::detail
