// The pixels of any device surface as a picture, converted to A8R8G8B8 through D3DX.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "support/png_image.h"

namespace kqtest {

// Empty when the surface is missing or has no description.
Image ReadArgbSurface(IDirect3DSurface9* surface);

}  // namespace kqtest
