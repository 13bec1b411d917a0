// The graphics object on a headless device, so that the slot readers can make their thumbnail
// surfaces. Made once per fuzzing process.
#pragma once

#include <cstdint>

#include "graphics/graphics.h"
#include "platform/d3d9/d3d9.h"
#include "platform/kernel/unknown.h"
#include "platform/user/headless.h"

inline bool SlotFuzzGraphics() {
    static const bool ready = [] {
        platform::user::headless::UseHeadless();
        const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
        platform::ComPtr<IDirect3D9> d3d(Direct3DCreate9(D3D_SDK_VERSION));
        D3DPRESENT_PARAMETERS pp{};
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window;
        pp.Windowed = TRUE;
        g_Graphics.ResetDevice(0, true);
        return SUCCEEDED(g_Graphics.Create(
            d3d.Get(), 0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
            D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, 1280, 1024, 1024, 768, true));
    }();
    return ready;
}
