// Frames through the window's surface: the changed part copied and sent alone.
#include "platform/user/window_surface.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/user/present.h"

namespace platform::user::detail {

namespace {

constexpr unsigned kGlRenderer = 0x1F01;  // GL_RENDERER

// SDL surfaces must go back through SDL_FreeSurface, not delete, so the unique_ptr needs its own
// deleter.
struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceFree>;

}  // namespace

// The SDL flag covers only SDL's own software renderer. An OpenGL renderer can still run on a CPU
// rasteriser, so its GL_RENDERER string is searched as well. Whatever cannot be queried counts as
// not software.
bool RendererDrawsInSoftware(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
    if (info.flags & SDL_RENDERER_SOFTWARE) return true;
    // Six characters are compared, so "opengles2" passes as well as "opengl".
    if (std::strncmp(info.name, "opengl", 6) != 0) return false;
    // The renderer's context is current on this thread since it was made.
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const auto* name = getString ? reinterpret_cast<const char*>(getString(kGlRenderer)) : nullptr;
    if (!name) return false;
    for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
        if (std::strstr(name, software)) return true;
    return false;
}

// In a window the picture fills the whole surface, whatever its proportions; only full screen goes
// through LetterboxRect.
SDL_Rect WindowSurface::Target(int surfaceWidth, int surfaceHeight, bool fullScreen) const {
    if (!fullScreen) return SDL_Rect{0, 0, surfaceWidth, surfaceHeight};
    const RECT r = LetterboxRect(surfaceWidth, surfaceHeight, width_, height_);
    return SDL_Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

namespace {

// Of each of `count` window pixels, the picture pixel of `size` under its centre.
void MapCentres(std::vector<int>* map, int count, int size) {
    map->resize(static_cast<std::size_t>(count));
    // With size 2 and count 4 the map is 0, 0, 1, 1; with size 4 and count 2 it is 1, 3. The
    // result stays below size because 2i + 1 is less than 2 * count. The long long factors keep
    // the products from overflowing int.
    for (int i = 0; i < count; ++i)
        (*map)[static_cast<std::size_t>(i)] =
            static_cast<int>((2ll * i + 1) * size / (2ll * count));
}

// The window pixels [first, end) whose picture pixels lie in [from, to) (map ascending).
std::pair<int, int> Span(const std::vector<int>& map, LONG from, LONG to) {
    // The span is empty when the picture is shrunk and no centre falls in the range: map {1, 3}
    // with [2, 3) gives {1, 1}.
    const auto first = std::lower_bound(map.begin(), map.end(), static_cast<int>(from));
    const auto end = std::lower_bound(first, map.end(), static_cast<int>(to));
    return {static_cast<int>(first - map.begin()), static_cast<int>(end - map.begin())};
}

}  // namespace

// Draws the part of frame_ by nearest pixel and returns the window rectangle it touched. It writes
// 32-bit pixels without conversion, so callers check for RGB888 and a non-empty target first.
SDL_Rect WindowSurface::Stretch(SDL_Surface* surface, const SDL_Rect& target, const RECT& part) {
    // The maps depend on the two sizes alone; the target's position is added while drawing, so
    // moving it needs no rebuild.
    if (columns_.size() != static_cast<std::size_t>(target.w) ||
        rows_.size() != static_cast<std::size_t>(target.h) || mappedWidth_ != width_ ||
        mappedHeight_ != height_) {
        MapCentres(&columns_, target.w, width_);
        MapCentres(&rows_, target.h, height_);
        mappedWidth_ = width_;
        mappedHeight_ = height_;
    }
    const auto [left, right] = Span(columns_, part.left, part.right);
    const auto [top, bottom] = Span(rows_, part.top, part.bottom);
    auto* base = static_cast<unsigned char*>(surface->pixels);
    for (int y = top; y < bottom; ++y) {
        const std::uint32_t* from = frame_.data() + static_cast<std::size_t>(rows_[y]) * width_;
        // The pitch is in bytes, so the row is found on the byte pointer before the cast; target.x
        // then counts pixels.
        auto* to = reinterpret_cast<std::uint32_t*>(
                       base + static_cast<std::ptrdiff_t>(target.y + y) * surface->pitch) +
                   target.x;
        for (int x = left; x < right; ++x) to[x] = from[columns_[x]];
    }
    return SDL_Rect{target.x + left, target.y + top, right - left, bottom - top};
}

// The pixels are copied into frame_ before the surface is requested, so a later Redraw can show
// them even when this call returns false.
bool WindowSurface::Present(const void* pixels, int width, int height, int pitch, const RECT* part,
                            bool fullScreen) {
    RECT r{0, 0, width, height};
    // After a size change the old frame is useless, so part is ignored and the whole picture is
    // copied.
    if (width != width_ || height != height_) {
        frame_.assign(static_cast<std::size_t>(width) * height, 0);
        width_ = width;
        height_ = height;
    } else if (part) {
        // The rectangle is not clipped, so it must lie inside the picture.
        r = *part;
    }
    if (r.left >= r.right || r.top >= r.bottom) return true;
    const auto* from = static_cast<const unsigned char*>(pixels);
    const std::size_t rowBytes = static_cast<std::size_t>(r.right - r.left) * 4u;
    for (LONG y = r.top; y < r.bottom; ++y)
        std::memcpy(frame_.data() + static_cast<std::size_t>(y) * width_ + r.left,
                    from + static_cast<std::ptrdiff_t>(y) * pitch + r.left * 4, rowBytes);
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return false;
    const SDL_Rect target = Target(surface->w, surface->h, fullScreen);
    // A whole picture, or a surface Stretch cannot write, takes the full redraw, which also clears
    // the bars.
    if (surface->format->format != SDL_PIXELFORMAT_RGB888 || target.w <= 0 || target.h <= 0 ||
        (r.right - r.left == width_ && r.bottom - r.top == height_)) {
        Redraw(fullScreen);
        return true;
    }
    const SDL_Rect drawn = Stretch(surface, target, r);
    // A small part of a shrunk picture may cover no window pixel's centre; there is nothing to
    // send then.
    if (drawn.w <= 0 || drawn.h <= 0) return true;
    return SDL_UpdateWindowSurfaceRects(window_, &drawn, 1) == 0;
}

void WindowSurface::Redraw(bool fullScreen) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return;
    const SDL_Rect target = Target(surface->w, surface->h, fullScreen);
    const bool direct =
        surface->format->format == SDL_PIXELFORMAT_RGB888 && target.w > 0 && target.h > 0;
    // Black is needed only where the direct stretch will not cover the entire surface.
    if (!HasFrame() || !direct || target.w != surface->w || target.h != surface->h)
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (HasFrame() && direct) {
        Stretch(surface, target, RECT{0, 0, width_, height_});
    } else if (HasFrame()) {
        // The source surface borrows frame_'s memory, and freeing it leaves the pixels alone.
        SurfacePtr source(SDL_CreateRGBSurfaceWithFormatFrom(frame_.data(), width_, height_, 32,
                                                             width_ * 4, SDL_PIXELFORMAT_RGB888));
        // SDL_BlitScaled may write the clipped rectangle back, hence the copy.
        SDL_Rect to = target;
        if (source) SDL_BlitScaled(source.get(), nullptr, surface, &to);
    }
    SDL_UpdateWindowSurface(window_);
}

// Returns the window surface at its own size, bars included, not the stored picture.
bool WindowSurface::Read(std::vector<std::uint32_t>* pixels, int* width, int* height) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface || surface->w <= 0 || surface->h <= 0) return false;
    pixels->assign(static_cast<std::size_t>(surface->w) * surface->h, 0);
    if (SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels,
                          surface->pitch, SDL_PIXELFORMAT_ARGB8888, pixels->data(),
                          surface->w * 4) != 0)
        return false;
    // A surface format without alpha carries no useful value there, so each pixel is forced
    // opaque.
    for (auto& p : *pixels) p |= 0xFF000000u;
    *width = surface->w;
    *height = surface->h;
    return true;
}

}  // namespace platform::user::detail
