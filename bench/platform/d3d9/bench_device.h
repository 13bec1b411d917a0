// The software device the device benchmarks draw with: windowed on a stand-in window, an
// X8R8G8B8 back buffer of the given size; and the number of threads the devices made meanwhile
// draw with.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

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

// KQ_DRAW_THREADS for the devices made while it lives (a device reads it when it is made).
class DrawThreadsSetting {
public:
    explicit DrawThreadsSetting(int threads) {
        if (const char* old = std::getenv("KQ_DRAW_THREADS")) saved_ = old, had_ = true;
        setenv("KQ_DRAW_THREADS", std::to_string(threads).c_str(), 1);
    }
    ~DrawThreadsSetting() {
        if (had_)
            setenv("KQ_DRAW_THREADS", saved_.c_str(), 1);
        else
            unsetenv("KQ_DRAW_THREADS");
    }
    DrawThreadsSetting(const DrawThreadsSetting&) = delete;
    DrawThreadsSetting& operator=(const DrawThreadsSetting&) = delete;

private:
    std::string saved_;
    bool had_ = false;
};

}  // namespace d3d9bench
