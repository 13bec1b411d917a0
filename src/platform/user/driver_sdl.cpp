// The SDL video driver: real windows, events, message boxes, cursors and the screen saver.
//
// Each window has a renderer and a streaming texture the presenter fills, or, where the renderer
// would draw in software, the window's own surface (window_surface.h), which sends only the part
// of a frame that changed. In a window the picture is stretched to the client area (as a
// Direct3D present with no rectangles does); in desktop full screen it is scaled with its aspect
// kept and letterboxed in black. The display's size is the X server's (x11_screen.h), not SDL's
// record of it, which a mode change leaves as it was.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/user/message.h"
#include "platform/user/msgbox.h"
#include "platform/user/present.h"
#include "platform/user/user_internal.h"
#include "platform/user/video_driver.h"
#include "platform/user/window_surface.h"
#include "platform/user/x11_map.h"
#include "platform/user/x11_screen.h"

namespace platform::user::detail {

namespace {

struct SdlWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;  // null while the window surface shows the frames
    SDL_Texture* texture = nullptr;
    std::unique_ptr<WindowSurface> surface;
    // The size of the picture shown (the texture's, or the surface's picture).
    int textureWidth = 0;
    int textureHeight = 0;
    bool fullScreen = false;
    bool hasFrame = false;
    // The unchanging pixels shown now (PresentShared), held: the same ones again need no upload
    // and no redraw, as the window still shows them (exposing or resizing redraws it). Of a
    // frame that tells where it differs from the one shown (its number, shownSerial) only that
    // part is uploaded; of other pixels the rows that differ.
    std::shared_ptr<const void> shownOwner;
    const void* shownPixels = nullptr;
    int shownPitch = 0;
    std::uint64_t shownSerial = 0;
    // Where the program put the client area last (screen coordinates), and a placement being
    // watched: the window manager frames a window after it is shown or bordered again, and puts
    // it where SDL asked with the frame it knew then (none), a frame's height too low.
    int wantX = 0;
    int wantY = 0;
    bool placing = false;
    int placeTries = 0;
    Uint64 placeFrom = 0;   // the first look (0 before it)
    Uint64 placeUntil = 0;  // 0 until the window's frame is known
    // A map asked of the X server that was not seen within the wait for it: SDL is told (show or
    // restore) once the window is mapped; until then the map is asked again now and then.
    enum class AfterMap { kNothing, kShow, kRestore } afterMap = AfterMap::kNothing;
    Uint64 mapAskedAt = 0;
};

class SdlDriver final : public VideoDriver {
public:
    SdlDriver() {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The program decides about the screen saver (SetThreadExecutionState).
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        // A window surface is the window system's own image (shared memory on X11), whose
        // changed parts alone are sent; not a texture drawn by OpenGL.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr, "SDL video could not start: %s\n", SDL_GetError());
            ok_ = false;
        }
        activateEvent_ = SDL_RegisterEvents(1);
        const char* video = ok_ ? SDL_GetCurrentVideoDriver() : nullptr;
        if (video != nullptr && std::strcmp(video, "x11") == 0) screenWatch_ = X11Screen::Open();
        if (screenWatch_) serverBoundsKnown_ = screenWatch_->Bounds(&serverBounds_);
    }

    ~SdlDriver() override = default;

    bool IsHeadless() const override { return false; }

    int CreateWindow(const std::string& titleUtf8, const RECT& client, bool bordered) override {
        if (!ok_) return 0;
        Uint32 flags = SDL_WINDOW_HIDDEN;
        if (!bordered) flags |= SDL_WINDOW_BORDERLESS;
        SDL_Window* window = SDL_CreateWindow(titleUtf8.c_str(), client.left, client.top,
                                              std::max<int>(1, client.right - client.left),
                                              std::max<int>(1, client.bottom - client.top), flags);
        if (!window) {
            std::fprintf(stderr, "SDL window could not be made: %s\n", SDL_GetError());
            return 0;
        }
        SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
        if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer) {
            std::fprintf(stderr, "SDL renderer could not be made: %s\n", SDL_GetError());
            SDL_DestroyWindow(window);
            return 0;
        }
        std::unique_ptr<WindowSurface> surface;
        if (RendererDrawsInSoftware(renderer)) {
            SDL_DestroyRenderer(renderer);
            renderer = nullptr;
            surface = std::make_unique<WindowSurface>(window);
        } else {
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer);
        }
        int id = nextId_++;
        SdlWindow& w = windows_[id];
        w.window = window;
        w.renderer = renderer;
        w.surface = std::move(surface);
        w.wantX = client.left;
        w.wantY = client.top;
        return id;
    }

    void DestroyWindow(int id) override {
        auto it = windows_.find(id);
        if (it == windows_.end()) return;
        if (it->second.texture) SDL_DestroyTexture(it->second.texture);
        if (it->second.renderer) SDL_DestroyRenderer(it->second.renderer);
        it->second.surface.reset();
        SDL_DestroyWindow(it->second.window);
        windows_.erase(it);
    }

    void SetTitle(int id, const std::string& titleUtf8) override {
        if (auto* w = Find(id)) SDL_SetWindowTitle(w->window, titleUtf8.c_str());
    }

    void SetVisible(int id, bool visible) override {
        auto* w = Find(id);
        if (!w) return;
        if (visible) {
            const bool shown = (SDL_GetWindowFlags(w->window) & SDL_WINDOW_HIDDEN) == 0;
            if (!shown) MapThen(*w, SdlWindow::AfterMap::kShow);
            if (!shown && !w->fullScreen) WatchPlacement(*w);
        } else if (w->afterMap != SdlWindow::AfterMap::kNothing) {
            // Hidden again before its map was seen (SDL still takes it for hidden).
            w->afterMap = SdlWindow::AfterMap::kNothing;
            X11Withdraw(w->window);
        } else {
            SDL_HideWindow(w->window);
        }
    }

    void SetGeometry(int id, const RECT& client, bool bordered) override {
        auto* w = Find(id);
        if (!w || w->fullScreen) return;
        SDL_SetWindowBordered(w->window, bordered ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowSize(w->window, std::max<int>(1, client.right - client.left),
                          std::max<int>(1, client.bottom - client.top));
        SDL_SetWindowPosition(w->window, client.left, client.top);
        w->wantX = client.left;
        w->wantY = client.top;
        WatchPlacement(*w);
    }

    void SetFullScreen(int id, bool fullScreen) override {
        auto* w = Find(id);
        if (!w || w->fullScreen == fullScreen) return;
        if (fullScreen) {
            w->placing = false;
            // Cover the screen ourselves first: without a window manager the full-screen
            // request alone leaves the window as it was.
            SDL_Rect bounds{0, 0, 0, 0};
            LookAtServerBounds();
            if (ScreenBounds(&bounds)) {
                SDL_SetWindowBordered(w->window, SDL_FALSE);
                SDL_SetWindowPosition(w->window, bounds.x, bounds.y);
                SDL_SetWindowSize(w->window, bounds.w, bounds.h);
            }
        }
        if (SDL_SetWindowFullscreen(w->window, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) ==
            0) {
            w->fullScreen = fullScreen;
        } else {
            std::fprintf(stderr, "SDL full screen switch failed: %s\n", SDL_GetError());
        }
        Redraw(*w);
    }

    void Minimize(int id) override {
        if (auto* w = Find(id)) SDL_MinimizeWindow(w->window);
    }
    void Restore(int id) override {
        auto* w = Find(id);
        if (!w) return;
        // A minimized window is unmapped on X11: mapped again as a hidden one is shown.
        if (SDL_GetWindowFlags(w->window) & SDL_WINDOW_MINIMIZED) {
            MapThen(*w, SdlWindow::AfterMap::kRestore);
        } else {
            SDL_RestoreWindow(w->window);
        }
    }
    void Raise(int id) override {
        if (auto* w = Find(id)) SDL_RaiseWindow(w->window);
    }

    std::uint64_t X11Window(int id) override {
        auto* w = Find(id);
        return w ? X11WindowId(w->window) : 0;
    }

    void Pump(std::vector<DriverEvent>* out) override {
        displayChanged_ = false;
        // Asked a moment ago (the message loop peeks again after each message it runs): only
        // what SDL has queued since, events pushed by other threads and the window events of
        // its own calls; the window system's news waits for the next look.
        const auto now = std::chrono::steady_clock::now();
        const bool ask = now - askedAt_ >= kAskEvery;
        if (ask) {
            askedAt_ = now;
            SDL_PumpEvents();
        }
        SDL_Event ev;
        while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1)
            Translate(ev, out);
        if (ask) {
            LookAtServerBounds();
            WatchSdlPads();
            for (auto& [id, w] : windows_) {
                LookForMap(w);
                KeepPlacement(id, w, out);
            }
        }
        TellDisplayChange(out);
    }

    // The X server's bounds asked anew when the server told a change (a look reads the server's
    // connection): on the turns of the pump that look at the window system, and for a caller
    // that asks for the display (any thread may: the lock keeps the connection to one at a time).
    void LookAtServerBounds() {
        std::lock_guard<std::mutex> guard(screenMutex_);
        if (screenWatch_ && screenWatch_->TakeChange())
            serverBoundsKnown_ = screenWatch_->Bounds(&serverBounds_);
    }

    // The display the program's full screen covers: the X server's bounds as last looked at,
    // else SDL's first display.
    bool ScreenBounds(SDL_Rect* bounds) {
        {
            std::lock_guard<std::mutex> guard(screenMutex_);
            if (serverBoundsKnown_) {
                const RECT& r = serverBounds_;
                *bounds = SDL_Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
                return true;
            }
        }
        return ok_ && SDL_GetDisplayBounds(0, bounds) == 0;
    }

    // A window in full screen covers the display in its new size (a window manager does so
    // itself; without one nobody else would). Its new size comes back as a size change.
    void CoverScreen() {
        SDL_Rect bounds{0, 0, 0, 0};
        if (!ScreenBounds(&bounds)) return;
        for (auto& [id, w] : windows_)
            if (w.fullScreen) X11MoveResize(w.window, bounds.x, bounds.y, bounds.w, bounds.h);
    }

    // A display added or removed, a window taken to another display, or a display of a new size
    // or depth (no SDL event tells those: the server's bounds and SDL's record of the mode are
    // compared) is one display change, told with the depth of the new mode; a window in full
    // screen is made to cover a display of a new size.
    void TellDisplayChange(std::vector<DriverEvent>* out) {
        const ScreenState now = CurrentScreen();
        if (screenKnown_ && (now.width != lastScreen_.width || now.height != lastScreen_.height))
            CoverScreen();
        if (ok_ && (displayChanged_ || (screenKnown_ && now != lastScreen_))) {
            DriverEvent e;
            e.type = DriverEvent::Type::DisplayChange;
            e.window = 0;
            e.value = now.bitsPerPixel;
            out->push_back(e);
        }
        lastScreen_ = now;
        screenKnown_ = true;
    }

    bool HasPendingEvents() override { return false; }
    bool NeedsPolling() const override { return true; }

    void GetScreen(RECT* screen, RECT* workArea, int* bitsPerPixel) override {
        SDL_Rect bounds{0, 0, 1920, 1080};
        SDL_Rect usable{0, 0, 1920, 1080};
        SDL_DisplayMode mode{};
        LookAtServerBounds();
        ScreenBounds(&bounds);
        if (ok_) {
            // SDL's usable area is the window manager's work area (asked anew) within SDL's
            // bounds, which may be the old mode's: within the display's bounds now.
            SDL_Rect work{0, 0, 0, 0};
            if (SDL_GetDisplayUsableBounds(0, &work) != 0 ||
                !SDL_IntersectRect(&work, &bounds, &usable))
                usable = bounds;
            SDL_GetDesktopDisplayMode(0, &mode);
        } else {
            usable = bounds;
        }
        if (screen) *screen = RECT{bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
        if (workArea) {
            *workArea = RECT{usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
        }
        if (bitsPerPixel) *bitsPerPixel = BitsPerPixelOf(mode);
    }

    bool GetMouse(POINT* screenPoint) override {
        if (!ok_) return false;
        int x = 0, y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        *screenPoint = POINT{x, y};
        return true;
    }

    void WarpMouse(int x, int y) override {
        if (ok_) SDL_WarpMouseGlobal(x, y);
    }

    bool PresentShared(int id, std::shared_ptr<const void> owner, const void* pixels, int width,
                       int height, int pitch, const FrameChange& change) override {
        auto* w = Find(id);
        if (!w) return false;
        if (w->hasFrame && w->shownOwner && pitch == w->shownPitch && width == w->textureWidth &&
            height == w->textureHeight) {
            if (owner == w->shownOwner && pixels == w->shownPixels) return true;
            const RECT& r = change.rect;
            if (w->shownSerial != 0 && change.since == w->shownSerial && r.left >= 0 &&
                r.top >= 0 && r.right <= width && r.bottom <= height) {
                // Of that part, the rows that differ from the pixels shown (a change drawn again
                // may give the same pixels): none, nothing to upload or draw.
                const auto* now = static_cast<const unsigned char*>(pixels);
                const auto* shown = static_cast<const unsigned char*>(w->shownPixels);
                const std::size_t partBytes = static_cast<std::size_t>(r.right - r.left) * 4u;
                auto same = [&](LONG y) {
                    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * pitch + r.left * 4;
                    return std::memcmp(now + at, shown + at, partBytes) == 0;
                };
                LONG top = r.top, bottom = r.left < r.right ? r.bottom : r.top;
                while (top < bottom && same(top)) ++top;
                while (bottom > top && same(bottom - 1)) --bottom;
                if (top < bottom &&
                    !ShowPart(*w, pixels, pitch, RECT{r.left, top, r.right, bottom}))
                    return false;
                w->shownOwner = std::move(owner);
                w->shownPixels = pixels;
                w->shownSerial = change.serial;
                return true;
            }
            // Only the rows that differ from the pixels shown are uploaded; none: nothing to do.
            const auto* now = static_cast<const unsigned char*>(pixels);
            const auto* before = static_cast<const unsigned char*>(w->shownPixels);
            const std::size_t rowBytes = static_cast<std::size_t>(width) * 4u;
            auto same = [&](int y) {
                const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * pitch;
                return std::memcmp(now + at, before + at, rowBytes) == 0;
            };
            int top = 0, bottom = height;
            while (top < bottom && same(top)) ++top;
            while (bottom > top && same(bottom - 1)) --bottom;
            if (top < bottom && !ShowPart(*w, pixels, pitch, RECT{0, top, width, bottom}))
                return false;
            w->shownOwner = std::move(owner);
            w->shownPixels = pixels;
            w->shownSerial = change.serial;
            return true;
        }
        if (!Present(id, pixels, width, height, pitch)) return false;
        w->shownOwner = std::move(owner);
        w->shownPixels = pixels;
        w->shownPitch = pitch;
        w->shownSerial = change.serial;
        return true;
    }

    bool Present(int id, const void* pixels, int width, int height, int pitch) override {
        auto* w = Find(id);
        if (!w) return false;
        w->shownOwner.reset();
        w->shownPixels = nullptr;
        w->shownSerial = 0;
        if (w->surface) {
            if (!w->surface->Present(pixels, width, height, pitch, nullptr, w->fullScreen))
                return false;
            w->textureWidth = width;
            w->textureHeight = height;
            w->hasFrame = true;
            return true;
        }
        if (!w->texture || w->textureWidth != width || w->textureHeight != height) {
            if (w->texture) SDL_DestroyTexture(w->texture);
            w->texture = SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STREAMING, width, height);
            if (!w->texture) return false;
            w->textureWidth = width;
            w->textureHeight = height;
        }
        if (SDL_UpdateTexture(w->texture, nullptr, pixels, pitch) != 0) return false;
        w->hasFrame = true;
        Redraw(*w);
        return true;
    }

    bool ReadPixels(int id, std::vector<std::uint32_t>* pixels, int* width, int* height) override {
        auto* w = Find(id);
        if (!w) return false;
        if (w->surface) return w->surface->Read(pixels, width, height);
        int ow = 0, oh = 0;
        if (SDL_GetRendererOutputSize(w->renderer, &ow, &oh) != 0 || ow <= 0 || oh <= 0) {
            return false;
        }
        Draw(*w);
        pixels->assign(static_cast<size_t>(ow) * static_cast<size_t>(oh), 0);
        if (SDL_RenderReadPixels(w->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels->data(),
                                 ow * 4) != 0) {
            return false;
        }
        SDL_RenderPresent(w->renderer);
        for (auto& p : *pixels) p |= 0xFF000000u;
        *width = ow;
        *height = oh;
        return true;
    }

    int ShowMessageBox(const std::string& textUtf8, const std::string& captionUtf8,
                       UINT type) override {
        std::vector<SDL_MessageBoxButtonData> buttons;
        auto add = [&](int id, const char* text) {
            buttons.push_back(SDL_MessageBoxButtonData{0, id, text});
        };
        switch (type & MB_TYPEMASK) {
            case MB_OK:
                add(IDOK, "OK");
                break;
            case MB_OKCANCEL:
                add(IDOK, "OK");
                add(IDCANCEL, "キャンセル");
                break;
            case MB_ABORTRETRYIGNORE:
                add(IDABORT, "中止");
                add(IDRETRY, "再試行");
                add(IDIGNORE, "無視");
                break;
            case MB_YESNOCANCEL:
                add(IDYES, "はい");
                add(IDNO, "いいえ");
                add(IDCANCEL, "キャンセル");
                break;
            case MB_YESNO:
                add(IDYES, "はい");
                add(IDNO, "いいえ");
                break;
            case MB_RETRYCANCEL:
                add(IDRETRY, "再試行");
                add(IDCANCEL, "キャンセル");
                break;
            default:
                return 0;
        }
        size_t def = (type & MB_DEFMASK) >> 8;
        if (def >= buttons.size()) def = 0;
        buttons[def].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        // Escape gives the cancelling answer when the box has one, as on Windows.
        for (auto& b : buttons) {
            if (b.buttonid == IDCANCEL || (buttons.size() == 1 && b.buttonid == IDOK) ||
                ((type & MB_TYPEMASK) == MB_YESNO && b.buttonid == IDNO)) {
                b.flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
            }
        }
        Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
        switch (type & MB_ICONMASK) {
            case MB_ICONERROR:
                flags = SDL_MESSAGEBOX_ERROR;
                break;
            case MB_ICONWARNING:
                flags = SDL_MESSAGEBOX_WARNING;
                break;
            default:
                break;
        }
        SDL_MessageBoxData data{};
        data.flags = flags;
        data.window = nullptr;
        data.title = captionUtf8.c_str();
        data.message = textUtf8.c_str();
        data.numbuttons = static_cast<int>(buttons.size());
        data.buttons = buttons.data();
        int answer = 0;
        const int shown = SDL_ShowMessageBox(&data, &answer);
        if (shown != 0) {
            std::fprintf(stderr, "message box could not be shown: %s\n%s\n%s\n", SDL_GetError(),
                         captionUtf8.c_str(), textUtf8.c_str());
        }
        // The box runs on a thread of its own: SDL's per-thread data goes with it.
        SDL_TLSCleanup();
        if (shown != 0) return 0;
        if (answer < 0) {
            // Closed without a button: the Escape answer.
            answer = buttons.size() == 1 ? buttons[0].buttonid : IDCANCEL;
            for (auto& b : buttons) {
                if (b.flags & SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT) answer = b.buttonid;
            }
        }
        return answer;
    }

    void SetIcon(int id, const CursorShape& shape) override {
        SdlWindow* w = Find(id);
        if (!ok_ || !w || !w->window || shape.argb.empty()) return;
        SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint32_t*>(shape.argb.data()), shape.width, shape.height, 32,
            shape.width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (!picture) return;
        SDL_SetWindowIcon(w->window, picture);
        SDL_FreeSurface(picture);
    }

    void SetCursor(CursorShape* shape, bool visible) override {
        if (!ok_) return;
        if (!shape || !visible) {
            SDL_ShowCursor(SDL_DISABLE);
            return;
        }
        if (!shape->driverData) {
            SDL_Cursor* cursor = nullptr;
            if (shape->systemId) {
                SDL_SystemCursor id = SDL_SYSTEM_CURSOR_ARROW;
                switch (shape->systemId) {
                    case 32513:
                        id = SDL_SYSTEM_CURSOR_IBEAM;
                        break;
                    case 32514:
                        id = SDL_SYSTEM_CURSOR_WAIT;
                        break;
                    case 32515:
                        id = SDL_SYSTEM_CURSOR_CROSSHAIR;
                        break;
                    case 32646:
                        id = SDL_SYSTEM_CURSOR_SIZEALL;
                        break;
                    case 32648:
                        id = SDL_SYSTEM_CURSOR_NO;
                        break;
                    case 32649:
                        id = SDL_SYSTEM_CURSOR_HAND;
                        break;
                    case 32650:
                        id = SDL_SYSTEM_CURSOR_WAITARROW;
                        break;
                    default:
                        break;
                }
                cursor = SDL_CreateSystemCursor(id);
            } else if (!shape->argb.empty()) {
                SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
                    shape->argb.data(), shape->width, shape->height, 32, shape->width * 4,
                    SDL_PIXELFORMAT_ARGB8888);
                if (surface) {
                    cursor = SDL_CreateColorCursor(surface, shape->hotX, shape->hotY);
                    SDL_FreeSurface(surface);
                }
            }
            shape->driverData = cursor;
        }
        if (shape->driverData) SDL_SetCursor(static_cast<SDL_Cursor*>(shape->driverData));
        SDL_ShowCursor(SDL_ENABLE);
    }

    void SetTextInput(bool on) override {
        if (!ok_) return;
        if (on) {
            SDL_StartTextInput();
        } else {
            SDL_StopTextInput();
        }
    }

    void SetScreenSaverInhibited(bool inhibited) override {
        if (!ok_) return;
        if (inhibited) {
            SDL_DisableScreenSaver();
        } else {
            SDL_EnableScreenSaver();
        }
    }

    void RequestActivation() override {
        if (activateEvent_ == static_cast<Uint32>(-1)) return;
        SDL_Event ev{};
        ev.type = activateEvent_;
        SDL_PushEvent(&ev);  // safe from any thread
    }

    void UserPresent() override {
        // Briefly holding the screen saver off resets the desktop's idle time.
        if (!ok_ || !SDL_IsScreenSaverEnabled()) return;
        SDL_DisableScreenSaver();
        SDL_EnableScreenSaver();
    }

private:
    static int BitsPerPixelOf(const SDL_DisplayMode& mode) {
        const int bpp = mode.format ? SDL_BITSPERPIXEL(mode.format) : 32;
        return bpp == 24 ? 32 : bpp;
    }

    // Shows (or restores) a window. On X11 the map is asked for here and looked for a short
    // while; SDL is told once it is seen, so that its own show, which waits for the map with no
    // limit, finds the window mapped. A map not seen by then is looked for at each Pump: the
    // program goes on, and the window shows when the window manager maps it.
    void MapThen(SdlWindow& w, SdlWindow::AfterMap then) {
        if (!X11RequestMap(w.window)) {
            Tell(w, then);
            return;
        }
        const Uint64 until = SDL_GetTicks64() + kMapWaitMs;
        while (!X11IsMapped(w.window)) {
            if (SDL_GetTicks64() >= until) {
                w.afterMap = then;
                w.mapAskedAt = SDL_GetTicks64();
                return;
            }
            SDL_Delay(2);
        }
        w.afterMap = SdlWindow::AfterMap::kNothing;
        Tell(w, then);
    }

    static void Tell(SdlWindow& w, SdlWindow::AfterMap what) {
        if (what == SdlWindow::AfterMap::kShow) SDL_ShowWindow(w.window);
        if (what == SdlWindow::AfterMap::kRestore) SDL_RestoreWindow(w.window);
    }

    // A map not seen in time: SDL is told once it is; until then it is asked again each
    // kMapAskAgainMs (a window manager that was starting may have missed the request).
    void LookForMap(SdlWindow& w) {
        if (w.afterMap == SdlWindow::AfterMap::kNothing) return;
        if (X11IsMapped(w.window)) {
            const SdlWindow::AfterMap then = w.afterMap;
            w.afterMap = SdlWindow::AfterMap::kNothing;
            Tell(w, then);
            return;
        }
        if (SDL_GetTicks64() - w.mapAskedAt >= kMapAskAgainMs) {
            X11RequestMap(w.window);
            w.mapAskedAt = SDL_GetTicks64();
        }
    }

    void WatchPlacement(SdlWindow& w) {
        w.placing = true;
        w.placeTries = 0;
        // The watch runs from the first look (the program may be busy first), and for a
        // bordered window from the moment its frame is known (a window manager may frame it
        // seconds after mapping it).
        w.placeFrom = 0;
        w.placeUntil = 0;
    }

    // While a placement is watched the client area is put back where the program asked once
    // the window's frame is known; moves on the way are not told. At the end the program hears
    // where the window is, if the window manager kept it elsewhere.
    void KeepPlacement(int id, SdlWindow& w, std::vector<DriverEvent>* out) {
        if (!w.placing || w.fullScreen) return;
        const Uint32 flags = SDL_GetWindowFlags(w.window);
        if (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) return;
        int x = 0, y = 0;
        SDL_GetWindowPosition(w.window, &x, &y);
        const bool there = x == w.wantX && y == w.wantY;
        // A bordered window whose frame SDL does not know yet would land too low again (where
        // SDL cannot tell the frame, it is taken as known).
        int top = 0, left = 0, bottom = 0, right = 0;
        const bool bordered = (flags & SDL_WINDOW_BORDERLESS) == 0;
        const bool frameKnown =
            !bordered || SDL_GetWindowBordersSize(w.window, &top, &left, &bottom, &right) != 0 ||
            top != 0;
        const Uint64 now = SDL_GetTicks64();
        if (w.placeFrom == 0) w.placeFrom = now;
        if (w.placeUntil == 0 && frameKnown) w.placeUntil = now + kPlacementWatchMs;
        const bool over =
            w.placeUntil != 0 ? now >= w.placeUntil : now - w.placeFrom >= kPlacementFrameWaitMs;
        if (over || (!there && w.placeTries >= kPlacementTries)) {
            w.placing = false;
            if (!there) {
                DriverEvent e;
                e.type = DriverEvent::Type::Moved;
                e.window = id;
                e.x = x;
                e.y = y;
                out->push_back(e);
            }
            return;
        }
        if (there || !frameKnown) return;
        ++w.placeTries;
        SDL_SetWindowPosition(w.window, w.wantX, w.wantY);
    }

    SdlWindow* Find(int id) {
        auto it = windows_.find(id);
        return it == windows_.end() ? nullptr : &it->second;
    }

    int IdOf(Uint32 sdlWindowId) {
        SDL_Window* window = SDL_GetWindowFromID(sdlWindowId);
        for (auto& [id, w] : windows_) {
            if (w.window == window) return id;
        }
        return -1;
    }

    void Draw(SdlWindow& w) {
        SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
        SDL_RenderClear(w.renderer);
        if (!w.hasFrame || !w.texture) return;
        int ow = 0, oh = 0;
        SDL_GetRendererOutputSize(w.renderer, &ow, &oh);
        SDL_Rect dst{0, 0, ow, oh};
        if (w.fullScreen) {
            // Keep the picture's shape; black bars fill the rest.
            RECT r = LetterboxRect(ow, oh, w.textureWidth, w.textureHeight);
            dst = SDL_Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
        }
        SDL_RenderCopy(w.renderer, w.texture, nullptr, &dst);
    }

    void Redraw(SdlWindow& w) {
        if (w.surface) {
            w.surface->Redraw(w.fullScreen);
            return;
        }
        Draw(w);
        SDL_RenderPresent(w.renderer);
    }

    // Shows the picture of which only `part` differs from the one shown.
    bool ShowPart(SdlWindow& w, const void* pixels, int pitch, const RECT& part) {
        if (w.surface)
            return w.surface->Present(pixels, w.textureWidth, w.textureHeight, pitch, &part,
                                      w.fullScreen);
        const SDL_Rect area{part.left, part.top, part.right - part.left, part.bottom - part.top};
        const auto* at = static_cast<const unsigned char*>(pixels) +
                         static_cast<std::ptrdiff_t>(part.top) * pitch + part.left * 4;
        if (SDL_UpdateTexture(w.texture, &area, at, pitch) != 0) return false;
        Redraw(w);
        return true;
    }

    void Translate(const SDL_Event& ev, std::vector<DriverEvent>* out) {
        DriverEvent e;
        using T = DriverEvent::Type;
        switch (ev.type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                e.type = ev.type == SDL_KEYDOWN ? T::KeyDown : T::KeyUp;
                e.window = IdOf(ev.key.windowID);
                e.scancode = ev.key.keysym.scancode;
                e.repeat = ev.key.repeat != 0;
                break;
            case SDL_MOUSEMOTION:
                e.type = T::MouseMove;
                e.window = IdOf(ev.motion.windowID);
                e.x = ev.motion.x;
                e.y = ev.motion.y;
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                e.type = T::MouseButton;
                e.window = IdOf(ev.button.windowID);
                e.down = ev.type == SDL_MOUSEBUTTONDOWN;
                e.x = ev.button.x;
                e.y = ev.button.y;
                switch (ev.button.button) {
                    case SDL_BUTTON_LEFT:
                        e.button = 1;
                        break;
                    case SDL_BUTTON_MIDDLE:
                        e.button = 2;
                        break;
                    case SDL_BUTTON_RIGHT:
                        e.button = 3;
                        break;
                    case SDL_BUTTON_X1:
                        e.button = 4;
                        break;
                    case SDL_BUTTON_X2:
                        e.button = 5;
                        break;
                    default:
                        return;
                }
                break;
            case SDL_MOUSEWHEEL: {
                e.type = T::Wheel;
                e.window = IdOf(ev.wheel.windowID);
                int y = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev.wheel.y : ev.wheel.y;
                e.delta = y * WHEEL_DELTA;
                if (e.delta == 0) return;
                break;
            }
            case SDL_WINDOWEVENT: {
                e.window = IdOf(ev.window.windowID);
                switch (ev.window.event) {
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                        e.type = T::FocusGained;
                        break;
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        e.type = T::FocusLost;
                        break;
                    case SDL_WINDOWEVENT_MINIMIZED:
                        e.type = T::Minimized;
                        break;
                    case SDL_WINDOWEVENT_RESTORED:
                        e.type = T::Restored;
                        break;
                    case SDL_WINDOWEVENT_MAXIMIZED:
                        e.type = T::Maximized;
                        break;
                    case SDL_WINDOWEVENT_ENTER:
                        e.type = T::MouseEnter;
                        break;
                    case SDL_WINDOWEVENT_LEAVE:
                        e.type = T::MouseLeave;
                        break;
                    case SDL_WINDOWEVENT_CLOSE:
                        e.type = T::Close;
                        break;
                    case SDL_WINDOWEVENT_MOVED: {
                        auto it = windows_.find(e.window);
                        if (it != windows_.end() && it->second.placing) return;
                        e.type = T::Moved;
                        e.x = ev.window.data1;
                        e.y = ev.window.data2;
                        break;
                    }
                    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
                        displayChanged_ = true;
                        return;
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SIZE_CHANGED: {
                        // The last frame is shown again; the program hears the size a window
                        // in full screen has now (a display of a new size, or a window manager
                        // that sized it), so that its frames follow.
                        auto it = windows_.find(e.window);
                        if (it == windows_.end()) return;
                        Redraw(it->second);
                        if (ev.window.event != SDL_WINDOWEVENT_SIZE_CHANGED ||
                            !it->second.fullScreen)
                            return;
                        e.type = T::Resized;
                        e.x = ev.window.data1;
                        e.y = ev.window.data2;
                        break;
                    }
                    default:
                        return;
                }
                break;
            }
            case SDL_DISPLAYEVENT:
                displayChanged_ = true;
                return;
            case SDL_JOYAXISMOTION:
            case SDL_JOYHATMOTION:
            case SDL_JOYBUTTONDOWN:
            case SDL_JOYBUTTONUP:
                DispatchSdlJoystickEvent(ev);
                return;
            default:
                if (ev.type != activateEvent_) return;
                e.type = T::Activate;
                e.window = 0;
                break;
        }
        if (e.window < 0) return;
        out->push_back(e);
    }

    struct ScreenState {
        int displays = 0;
        int width = 0;
        int height = 0;
        int bitsPerPixel = 0;
        bool operator!=(const ScreenState& o) const {
            return displays != o.displays || width != o.width || height != o.height ||
                   bitsPerPixel != o.bitsPerPixel;
        }
    };

    ScreenState CurrentScreen() {
        ScreenState state;
        if (!ok_) return state;
        // SDL's own records and the bounds the server told: no request goes to the display.
        state.displays = SDL_GetNumVideoDisplays();
        SDL_Rect bounds{0, 0, 0, 0};
        ScreenBounds(&bounds);
        state.width = bounds.w;
        state.height = bounds.h;
        SDL_DisplayMode mode{};
        SDL_GetDesktopDisplayMode(0, &mode);
        state.bitsPerPixel = BitsPerPixelOf(mode);
        return state;
    }

    // The window system is asked at most this often; a look in between takes what SDL queued.
    static constexpr std::chrono::milliseconds kAskEvery{2};
    static constexpr Uint64 kPlacementWatchMs = 1500;
    // How long a placement waits for the frame of a bordered window (none comes without a window
    // manager).
    static constexpr Uint64 kPlacementFrameWaitMs = 10000;
    static constexpr int kPlacementTries = 3;
    // How long a show waits for the window manager to map the window, and how often a map not
    // seen is asked for again.
    static constexpr Uint64 kMapWaitMs = 500;
    static constexpr Uint64 kMapAskAgainMs = 1000;

    bool ok_ = true;
    std::chrono::steady_clock::time_point askedAt_{};  // the last look at the window system
    // The server's word on the display's size (null off X11), and the bounds it told last; both
    // under screenMutex_ once the driver is made.
    std::mutex screenMutex_;
    std::unique_ptr<X11Screen> screenWatch_;
    RECT serverBounds_{};
    bool serverBoundsKnown_ = false;
    bool displayChanged_ = false;
    bool screenKnown_ = false;
    ScreenState lastScreen_;
    Uint32 activateEvent_ = static_cast<Uint32>(-1);
    int nextId_ = 1;
    std::map<int, SdlWindow> windows_;
};

}  // namespace

std::unique_ptr<VideoDriver> MakeSdlDriver() {
    return std::make_unique<SdlDriver>();
}

}  // namespace platform::user::detail
