/*
 * Reads a surface in three steps: its description gives the size, D3DX converts the pixels into a
 * system-memory copy, and the copy's locked rows go into the picture. The source itself is never
 * locked here.
 */
#include "support/surface_pixels.h"

#include <cstring>

#include "platform/d3d9/d3dx9.h"
#include "platform/kernel/unknown.h"

namespace kqtest {

using platform::ComPtr;

Image ReadArgbSurface(IDirect3DSurface9* s) {
    Image img;
    D3DSURFACE_DESC desc{};
    if (s == nullptr || FAILED(s->GetDesc(&desc))) return img;
    img.width = desc.Width;
    img.height = desc.Height;
    img.pixels.resize(static_cast<std::size_t>(desc.Width) * desc.Height);
    ComPtr<IDirect3DDevice9> device;
    s->GetDevice(device.Put());
    ComPtr<IDirect3DSurface9> argb;
    device->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                        argb.Put(), nullptr);
    // The null rectangles take both surfaces whole; their sizes are equal, so no filter is needed.
    D3DXLoadSurfaceFromSurface(argb.Get(), nullptr, nullptr, s, nullptr, nullptr, D3DX_FILTER_NONE,
                               0);
    D3DLOCKED_RECT lr;
    argb->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    // Row by row, because Pitch may be more than Width * 4 while the picture's rows are packed.
    for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(&img.pixels[static_cast<std::size_t>(y) * desc.Width],
                    static_cast<std::uint8_t*>(lr.pBits) + static_cast<std::size_t>(y) * lr.Pitch,
                    desc.Width * 4);
    argb->UnlockRect();
    return img;
}

}  // namespace kqtest
