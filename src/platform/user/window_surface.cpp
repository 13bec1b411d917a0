// Frames through the window's surface: the changed part copied and sent alone.
#include "platform/user/window_surface.h"

#include <cstring>
#include <memory>

#include "platform/user/present.h"

namespace platform::user::detail {

namespace {

constexpr unsigned kGlRenderer = 0x1F01;  // GL_RENDERER

struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceFree>;

}  // namespace

bool RendererDrawsInSoftware(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0) return false;
    if (info.flags & SDL_RENDERER_SOFTWARE) return true;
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

SDL_Rect WindowSurface::Target(int surfaceWidth, int surfaceHeight, bool fullScreen) const {
    if (!fullScreen) return SDL_Rect{0, 0, surfaceWidth, surfaceHeight};
    const RECT r = LetterboxRect(surfaceWidth, surfaceHeight, width_, height_);
    return SDL_Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

bool WindowSurface::Present(const void* pixels, int width, int height, int pitch,
                            const RECT* part, bool fullScreen) {
    RECT r{0, 0, width, height};
    if (width != width_ || height != height_) {
        frame_.assign(static_cast<std::size_t>(width) * height, 0);
        width_ = width;
        height_ = height;
    } else if (part) {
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
    if (target.x != 0 || target.y != 0 || target.w != width_ || target.h != height_ ||
        (r.right - r.left == width_ && r.bottom - r.top == height_)) {
        // Stretched (or all of it): the whole window anew.
        Redraw(fullScreen);
        return true;
    }
    SurfacePtr source(SDL_CreateRGBSurfaceWithFormatFrom(frame_.data(), width_, height_, 32,
                                                         width_ * 4, SDL_PIXELFORMAT_RGB888));
    if (!source) return false;
    SDL_Rect area{r.left, r.top, r.right - r.left, r.bottom - r.top};
    SDL_Rect to = area;
    if (SDL_BlitSurface(source.get(), &area, surface, &to) != 0) return false;
    return SDL_UpdateWindowSurfaceRects(window_, &area, 1) == 0;
}

void WindowSurface::Redraw(bool fullScreen) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    if (HasFrame()) {
        SurfacePtr source(SDL_CreateRGBSurfaceWithFormatFrom(frame_.data(), width_, height_, 32,
                                                             width_ * 4, SDL_PIXELFORMAT_RGB888));
        SDL_Rect target = Target(surface->w, surface->h, fullScreen);
        if (source) {
            if (target.w == width_ && target.h == height_) {
                SDL_BlitSurface(source.get(), nullptr, surface, &target);
            } else {
                SDL_BlitScaled(source.get(), nullptr, surface, &target);
            }
        }
    }
    SDL_UpdateWindowSurface(window_);
}

bool WindowSurface::Read(std::vector<std::uint32_t>* pixels, int* width, int* height) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface || surface->w <= 0 || surface->h <= 0) return false;
    pixels->assign(static_cast<std::size_t>(surface->w) * surface->h, 0);
    if (SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels,
                          surface->pitch, SDL_PIXELFORMAT_ARGB8888, pixels->data(),
                          surface->w * 4) != 0)
        return false;
    for (auto& p : *pixels) p |= 0xFF000000u;
    *width = surface->w;
    *height = surface->h;
    return true;
}

}  // namespace platform::user::detail
