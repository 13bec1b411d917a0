// The graphics object's device as the drawing tests make it: windowed (or full-screen by mode)
// with a 1024 x 768 back buffer, a 16-bit depth buffer, A8R8G8B8 textures and linear filtering.
#pragma once

#include <cstdint>

#include "graphics/graphics.h"
#include "platform/d3d9/d3d9.h"
#include "platform/kernel/unknown.h"
#include "platform/user/headless.h"

namespace gfxtest {

// Creates g_Graphics on window; without one, on a stand-in window of the headless platform.
inline HRESULT CreateTestDevice(HWND window, UINT mode = 0, UINT fullWidth = 1280,
                                UINT fullHeight = 1024, D3DFORMAT display = D3DFMT_X8R8G8B8) {
    if (window == nullptr) {
        platform::user::headless::UseHeadless();
        window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
    }
    platform::ComPtr<IDirect3D9> d3d(Direct3DCreate9(D3D_SDK_VERSION));
    D3DPRESENT_PARAMETERS pp{};
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    pp.hDeviceWindow = window;
    pp.Windowed = mode == 0 ? TRUE : FALSE;
    g_Graphics.ResetDevice(mode, true);  // no device yet: only records the mode
    return g_Graphics.Create(d3d.Get(), 0, D3DDEVTYPE_HAL, window,
                             D3DCREATE_MULTITHREADED | D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                             display, D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, fullWidth, fullHeight, 1024,
                             768, true);
}

}  // namespace gfxtest
