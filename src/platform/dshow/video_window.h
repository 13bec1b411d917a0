// The default video window: a child of the owner window that shows each frame in its rectangle
// of the owner's picture, black around it. Frames arrive on the streaming thread; the child's
// window procedure presents them on the owner's thread when it pumps messages.
#pragma once

#include <mutex>
#include <vector>

#include "platform/dshow/dshow.h"
#include "platform/user/window.h"

namespace platform::dshow {

class VideoWindow {
public:
    VideoWindow() = default;
    ~VideoWindow();
    VideoWindow(const VideoWindow&) = delete;
    VideoWindow& operator=(const VideoWindow&) = delete;

    HRESULT SetOwner(HWND owner);
    HRESULT SetStyle(LONG style);
    HRESULT SetPosition(LONG left, LONG top, LONG width, LONG height);

    // A frame of 32-bit bottom-up rows (streaming thread).
    void Deliver(const BYTE* pixels, int width, int height, int stride);
    // Presents the latest frame into the owner (owner's thread).
    void Present();

private:
    std::mutex lock_;
    HWND owner_ = nullptr;
    HWND child_ = nullptr;
    LONG style_ = WS_CHILD;
    RECT rect_{0, 0, 0, 0};
    std::vector<BYTE> frame_;
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
    bool pending_ = false;
    std::vector<std::uint32_t> picture_;
};

}  // namespace platform::dshow
