// The graphics object of the benchmarks: the software device on a headless window, windowed,
// presenting at once, with a lockable back buffer.
#pragma once

#include <cstdint>

#include "graphics/graphics.h"
#include "platform/d3d9/d3d9.h"
#include "platform/kernel/unknown.h"
#include "platform/user/headless.h"

namespace kqbench {

inline bool CreateHeadlessGraphics() {
    platform::user::headless::UseHeadless();
    platform::ComPtr<IDirect3D9> d3d(Direct3DCreate9(D3D_SDK_VERSION));
    D3DPRESENT_PARAMETERS pp{};
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.hDeviceWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return SUCCEEDED(g_Graphics.Create(d3d.Get(), 0, D3DDEVTYPE_HAL, pp.hDeviceWindow,
                                       D3DCREATE_MULTITHREADED |
                                           D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                       &pp, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, 1280,
                                       1024, 1024, 768, false));
}

}  // namespace kqbench
