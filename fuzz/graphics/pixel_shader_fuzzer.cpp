// The pixel shader container over arbitrary bytes: the first byte chooses whether the rest is the
// shader archive "sh.bin" (its CRC trails made good first) or a loose member that takes the
// place of one; the program's loader reads the member into the software device, which must
// refuse any stream that does not end within the member. A shader it takes is drawn with once,
// on a small textured quad.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/crc_repair.h"
#include "common/fuzz_folder.h"
#include "data/file_utils.h"
#include "graphics/pixel_shaders.h"
#include "platform/d3d9/d3d9.h"
#include "platform/kernel/unknown.h"

namespace {

struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};

struct Scene {
    Scene() {
        SetDataFolder((platform::ToProgramPath(folder.path()) + "\\").c_str());
        d3d = platform::ComPtr<IDirect3D9>(Direct3DCreate9(D3D_SDK_VERSION));
        const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 8;
        pp.BackBufferHeight = 8;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window;
        pp.Windowed = TRUE;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                          device.Put());
        if (device) {
            device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.Put(),
                                  nullptr);
        }
    }
    FuzzFolder folder;
    platform::ComPtr<IDirect3D9> d3d;
    platform::ComPtr<IDirect3DDevice9> device;
    platform::ComPtr<IDirect3DTexture9> texture;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    static Scene scene;
    if (!scene.device) return 0;
    scene.folder.Clear();
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if (data[0] & 1) {
        fuzzcrc::RepairVarc(bytes);
        scene.folder.Write("sh.bin", bytes.data(), bytes.size());
    } else {
        scene.folder.Write("sh/TextureStd_2_0.pso", bytes.data(), bytes.size());
    }
    platform::ComPtr<IDirect3DPixelShader9> shader;
    for (const char* name : kPixelShaderFiles) {
        if (LoadPixelShader(scene.device.Get(), shader.Put(), name) == S_OK) break;
    }
    if (!shader) return 0;
    IDirect3DDevice9* device = scene.device.Get();
    const Vertex quad[4] = {{0, 0, 0, 1, 0xFF808080u, 0, 0},
                            {8, 0, 0, 1, 0xFF00FF00u, 1, 0},
                            {0, 8, 0, 1, 0x80FF0000u, 0, 1},
                            {8, 8, 0, 1, 0xFF0000FFu, 1, 1}};
    const float constants[8][4] = {{0.5f, 0.25f, 1, 0}, {1, 1, 1, 1}};
    device->SetPixelShaderConstantF(0, &constants[0][0], 8);
    device->SetTexture(0, scene.texture.Get());
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->SetPixelShader(shader.Get());
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    device->EndScene();
    device->SetPixelShader(nullptr);
    device->SetTexture(0, nullptr);
    return 0;
}
