// The graphics object of the benchmarks: the software device on a headless window, windowed,
// presenting at once, with a lockable back buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/task_services.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "graphics/vfs.h"
#include "platform/d3d9/d3d9.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/unknown.h"
#include "platform/user/headless.h"

namespace kqbench {

// With depthBuffer, a 16-bit depth buffer as the program's device start asks for it.
inline bool CreateHeadlessGraphics(bool depthBuffer = false) {
    platform::user::headless::UseHeadless();
    platform::ComPtr<IDirect3D9> d3d(Direct3DCreate9(D3D_SDK_VERSION));
    D3DPRESENT_PARAMETERS pp{};
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.hDeviceWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    if (depthBuffer) {
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D16;
    }
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return SUCCEEDED(g_Graphics.Create(
        d3d.Get(), 0, D3DDEVTYPE_HAL, pp.hDeviceWindow,
        D3DCREATE_MULTITHREADED | D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, D3DFMT_X8R8G8B8,
        D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, 1280, 1024, 1024, 768, false));
}

// The set-up of the drawing benchmarks: the virtual clock, the software device on a headless
// window and the 1024 x 576 virtual screen the scene draws into.
inline bool CreateVirtualScreenGraphics() {
    platform::ClockUseVirtual(100000);
    platform::user::headless::UseHeadless();
    SetMainThreadId(GetCurrentThreadId());
    platform::ComPtr<IDirect3D9> d3d(Direct3DCreate9(D3D_SDK_VERSION));
    HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
    D3DPRESENT_PARAMETERS pp{};
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    g_Graphics.ResetDevice(0, true);
    if (FAILED(g_Graphics.Create(d3d.Get(), 0, D3DDEVTYPE_HAL, window,
                                 D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, D3DFMT_X8R8G8B8,
                                 D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, 1280, 1024, 1024, 768, true)))
        return false;
    g_VFSEnable = 1;
    return SUCCEEDED(g_VFS.Create(g_Graphics.GetDevice(), 1024, 576));
}

// A square texture of the size filled by fill(x, y) (0xAARRGGBB), or null.
inline CVTexture* MakeFilledTexture(UINT size, std::uint32_t (*fill)(UINT, UINT)) {
    CVTexture* texture = nullptr;
    if (FAILED(g_Graphics.CreateTexture(&texture, size, 1, D3DFMT_UNKNOWN, false, "")))
        return nullptr;
    CSTexture staging;
    staging.Create(&g_Graphics, size, D3DFMT_UNKNOWN);
    void* bits = nullptr;
    INT pitch = 0;
    if (FAILED(staging.LockRect(0, nullptr, 0, &bits, &pitch))) return nullptr;
    for (UINT y = 0; y < size; ++y)
        for (UINT x = 0; x < size; ++x) {
            const std::uint32_t c = fill(x, y);
            std::memcpy(static_cast<BYTE*>(bits) + static_cast<std::size_t>(y) * pitch + x * 4, &c,
                        4);
        }
    staging.UnlockRect(0);
    texture->UpdateFrom(&staging);
    return texture;
}

}  // namespace kqbench
