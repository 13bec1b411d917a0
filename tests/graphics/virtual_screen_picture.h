// The virtual screen as last drawn, read back as a picture of 0xAARRGGBB pixels.
#pragma once

#include "graphics/vfs.h"
#include "support/png_image.h"
#include "support/surface_pixels.h"

namespace gfxtest {

// Empty when there is no virtual screen.
inline kqtest::Image VirtualScreenPicture() {
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(g_VFS.GetSurface(&surface))) return {};
    kqtest::Image image = kqtest::ReadArgbSurface(surface);
    surface->Release();
    return image;
}

}  // namespace gfxtest
