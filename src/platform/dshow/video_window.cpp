/*
 * Shows video frames in a rectangle of an owner window, scaled to fit. Deliver copies a frame
 * under lock_ and posts a message to a child window, whose procedure calls Present on the thread
 * that pumps it; Present composes a picture the size of the owner's client area and hands it over.
 * The child serves as the message target, and SetOwner must have created it before a frame can be
 * posted. Style and position set earlier are kept and used at its creation.
 */
#include "platform/dshow/video_window.h"

#include <algorithm>
#include <cstring>

#include "platform/user/message.h"
#include "platform/user/present.h"

namespace platform::dshow {

namespace {

constexpr UINT kFrameMessage = WM_APP + 0x3A1;
constexpr char kClassName[] = "KqVideoWindow";

LRESULT VideoWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kFrameMessage) {
        auto* self = reinterpret_cast<VideoWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        // The pointer is null until SetOwner has stored it and again once the destructor has
        // cleared it, so a message at those times does nothing.
        if (self != nullptr) self->Present();
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterVideoWindowClass() {
    // The static initializer runs once, however many windows are made. If registration fails,
    // creating the child fails and SetOwner returns E_FAIL.
    static const bool registered = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &VideoWindowProc;
        wc.lpszClassName = kClassName;
        return RegisterClassExA(&wc) != 0;
    }();
    (void)registered;
}

}  // namespace

VideoWindow::~VideoWindow() {
    if (child_ != nullptr) {
        // Clearing the pointer first keeps the window procedure from reaching this object while
        // the child is being destroyed.
        SetWindowLongPtrA(child_, GWLP_USERDATA, 0);
        DestroyWindow(child_);
    }
}

HRESULT VideoWindow::SetOwner(HWND owner) {
    if (owner == nullptr || !IsWindow(owner)) return E_INVALIDARG;
    RegisterVideoWindowClass();
    HWND old = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        old = child_;
        child_ = nullptr;
    }
    // The window calls run outside lock_, because the window procedure can enter Present, which
    // takes the same non-recursive lock.
    if (old != nullptr) DestroyWindow(old);
    HWND child = CreateWindowExA(0, kClassName, "", static_cast<DWORD>(style_ | WS_CHILD),
                                 rect_.left, rect_.top, rect_.right - rect_.left,
                                 rect_.bottom - rect_.top, owner, nullptr, nullptr, nullptr);
    if (child == nullptr) return E_FAIL;
    SetWindowLongPtrA(child, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    std::lock_guard<std::mutex> guard(lock_);
    owner_ = owner;
    child_ = child;
    return S_OK;
}

HRESULT VideoWindow::SetStyle(LONG style) {
    HWND child = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        style_ = style;
        child = child_;
    }
    // WS_CHILD is added again here, so a caller's style without it cannot turn the child into a
    // top-level window.
    if (child != nullptr) SetWindowLongA(child, GWL_STYLE, style | WS_CHILD);
    return S_OK;
}

HRESULT VideoWindow::SetPosition(LONG left, LONG top, LONG width, LONG height) {
    if (width < 0 || height < 0) return E_INVALIDARG;
    HWND child = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        rect_ = RECT{left, top, left + width, top + height};
        child = child_;
    }
    if (child != nullptr) MoveWindow(child, left, top, width, height, FALSE);
    return S_OK;
}

void VideoWindow::Deliver(const BYTE* pixels, int width, int height, int stride) {
    HWND child = nullptr;
    bool post = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The copy lets the caller reuse its buffer as soon as Deliver returns. It takes stride *
        // height bytes, so the stride must be positive and cover a whole row.
        frame_.assign(pixels, pixels + static_cast<std::size_t>(stride) * height);
        width_ = width;
        height_ = height;
        stride_ = stride;
        child = child_;
        // One message is enough for several frames: if three arrive before the owner's thread
        // pumps, the first posts and Present shows the third. Without a child the frame is only
        // stored.
        post = child != nullptr && !pending_;
        if (post) pending_ = true;
    }
    if (post) PostMessageA(child, kFrameMessage, 0, 0);
}

void VideoWindow::Present() {
    HWND owner = nullptr;
    RECT client{};
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Cleared before the frame is read, so a frame delivered from here on posts a message of
        // its own.
        pending_ = false;
        owner = owner_;
    }
    if (owner == nullptr || !GetClientRect(owner, &client)) return;
    const int cw = client.right - client.left;
    const int ch = client.bottom - client.top;
    if (cw <= 0 || ch <= 0) return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        picture_.assign(static_cast<std::size_t>(cw) * ch, 0xFF000000u);
        const int rw = rect_.right - rect_.left;
        const int rh = rect_.bottom - rect_.top;
        if (width_ > 0 && height_ > 0 && rw > 0 && rh > 0) {
            // Only the part of the rectangle inside the client area is drawn, which keeps the
            // writes within picture_. The scaling below still counts from the unclipped edges, so
            // a rectangle partly outside is cropped, not squeezed.
            const int x0 = std::max<int>(rect_.left, 0), x1 = std::min<int>(rect_.right, cw);
            const int y0 = std::max<int>(rect_.top, 0), y1 = std::min<int>(rect_.bottom, ch);
            for (int y = y0; y < y1; ++y) {
                // Nearest source row; the frame's rows are bottom-up.
                const int sy =
                    static_cast<int>(static_cast<std::int64_t>(y - rect_.top) * height_ / rh);
                const BYTE* row =
                    frame_.data() + static_cast<std::size_t>(height_ - 1 - sy) * stride_;
                std::uint32_t* out = picture_.data() + static_cast<std::size_t>(y) * cw;
                for (int x = x0; x < x1; ++x) {
                    const int sx =
                        static_cast<int>(static_cast<std::int64_t>(x - rect_.left) * width_ / rw);
                    std::uint32_t v;
                    std::memcpy(&v, row + sx * 4, 4);
                    // The source's top byte is overwritten, so each pixel comes out opaque
                    // whatever the frame held there.
                    out[x] = v | 0xFF000000u;
                }
            }
        }
    }
    platform::user::PresentFrame(owner, picture_.data(), cw, ch, cw * 4);
}

}  // namespace platform::dshow
