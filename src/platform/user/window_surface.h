// Frames shown through an SDL window's own surface, without a renderer: for displays whose
// OpenGL draws in software, where a renderer redraws and sends the whole window for each frame.
// The surface sends only the part of a frame that changed to the window system; a picture of
// another size than the window is stretched to it (letterboxed in full screen).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/kernel/win_types.h"

namespace platform::user::detail {

// True when the renderer draws in software (SDL's software renderer, or OpenGL drawn by the
// CPU), so that a window surface shows frames more cheaply.
bool RendererDrawsInSoftware(SDL_Renderer* renderer);

class WindowSurface {
public:
    explicit WindowSurface(SDL_Window* window) : window_(window) {}

    // Keeps the picture (32-bit B, G, R, X in memory, rows pitch bytes apart) and shows it. part:
    // where it differs from the picture kept (null: anywhere); ignored when the size changed.
    bool Present(const void* pixels, int width, int height, int pitch, const RECT* part,
                 bool fullScreen);
    // Shows the picture kept again, whole (the window was uncovered, resized or switched).
    void Redraw(bool fullScreen);
    // What the window shows, as 0xFFRRGGBB values at the window's size.
    bool Read(std::vector<std::uint32_t>* pixels, int* width, int* height);
    bool HasFrame() const { return width_ > 0; }

private:
    // Where the picture lands in a surface of that size.
    SDL_Rect Target(int surfaceWidth, int surfaceHeight, bool fullScreen) const;
    // Draws the picture's part `part` into the surface at `target` (nearest pixel, each window
    // pixel taking the picture pixel under its centre) and returns the window's rectangle drawn.
    SDL_Rect Stretch(SDL_Surface* surface, const SDL_Rect& target, const RECT& part);

    SDL_Window* window_;
    // Of each column and row of the target, the picture's column and row, made for a picture
    // of mappedWidth_ x mappedHeight_.
    std::vector<int> columns_;
    std::vector<int> rows_;
    int mappedWidth_ = 0;
    int mappedHeight_ = 0;
    std::vector<std::uint32_t> frame_;  // the picture kept, rows of width_ pixels
    int width_ = 0;
    int height_ = 0;
};

}  // namespace platform::user::detail
