// The software device the device benchmarks draw with: windowed on a stand-in window, an
// X8R8G8B8 back buffer of the given size.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"
#include "platform/kernel/unknown.h"

namespace d3d9bench {

// `depth` D3DFMT_UNKNOWN: no depth buffer. `presentFlags` go into the present parameters'
// Flags, `createFlags` are added to software vertex processing.
inline platform::ComPtr<IDirect3DDevice9> MakeBenchDevice(UINT width, UINT height, D3DFORMAT depth,
                                                          DWORD presentFlags, DWORD createFlags) {
    platform::ComPtr<IDirect3D9> d3d(Direct3DCreate9(D3D_SDK_VERSION));
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = depth != D3DFMT_UNKNOWN;
    pp.AutoDepthStencilFormat = depth != D3DFMT_UNKNOWN ? depth : D3DFMT_D16;
    pp.Flags = presentFlags;
    platform::ComPtr<IDirect3DDevice9> device;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, reinterpret_cast<HWND>(static_cast<std::uintptr_t>(1)),
                      D3DCREATE_SOFTWARE_VERTEXPROCESSING | createFlags, &pp, device.Put());
    return device;
}

}  // namespace d3d9bench
