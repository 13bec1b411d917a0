// Helpers of the device tests: a device on a fake window, textures with known pixels, reading a
// render target back, and comparison with the reference pictures in tests/reference/d3d9
// (KQ_UPDATE_REFERENCES=1 rewrites them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/kernel/unknown.h"
#include "support/png_image.h"

namespace d3d9test {

// A well-mixed 32-bit value of a seed and a pixel position: texels of random pictures.
inline std::uint32_t Mix(std::uint64_t seed, UINT x, UINT y) {
    std::uint64_t h =
        seed * 0x9E3779B97F4A7C15ull + x * 0xC2B2AE3D27D4EB4Full + y * 0x165667B19E3779F9ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<std::uint32_t>(h);
}

// A small, fast, seeded random source for the tests that draw random cases on two paths.
struct Rng {
    std::uint64_t s;
    std::uint32_t Next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<std::uint32_t>(s >> 11);
    }
    int In(int lo, int hi) {
        return lo + static_cast<int>(Next() % static_cast<std::uint32_t>(hi - lo + 1));
    }
    bool Chance(int percent) { return In(0, 99) < percent; }
    template <typename T, std::size_t N>
    T Pick(const T (&items)[N]) {
        return items[Next() % N];
    }
};

using platform::ComPtr;

using kqtest::Image;

HWND FakeWindow();
ComPtr<IDirect3D9> MakeD3D();
// A windowed device with a lockable back buffer of `format`; with `autoDepth`, a depth buffer of
// `depthFormat`.
ComPtr<IDirect3DDevice9> MakeDevice(UINT width, UINT height, bool autoDepth = false,
                                    D3DFORMAT format = D3DFMT_X8R8G8B8,
                                    D3DFORMAT depthFormat = D3DFMT_D16);

// A texture whose level 0 holds `fill(x, y)` (0xAARRGGBB), in the given pool (default-pool
// textures are filled through a system-memory twin and UpdateTexture).
ComPtr<IDirect3DTexture9> MakeTexture(IDirect3DDevice9* device, UINT width, UINT height,
                                      D3DFORMAT format, D3DPOOL pool,
                                      const std::function<std::uint32_t(UINT, UINT)>& fill,
                                      DWORD usage = 0);

// The render target's pixels (through GetRenderTargetData), or the surface's if lockable.
Image ReadSurface(IDirect3DDevice9* device, IDirect3DSurface9* surface);
Image ReadBackBuffer(IDirect3DDevice9* device);
Image ReadTextureLevel(IDirect3DTexture9* texture, UINT level = 0);

// Compares with tests/reference/d3d9/<name>.png, each channel within `tolerance`.
// Returns an empty string on success, else what differs.
std::string CompareWithReference(const std::string& name, const Image& image, int tolerance = 0);

// Pre-transformed textured vertex (FVF 0x144).
struct TVertex {
    float x, y, z, rhw;
    DWORD color;
    float u, v;
};
constexpr DWORD kTVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
struct CVertex {
    float x, y, z, rhw;
    DWORD color;
};
constexpr DWORD kCVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// A quad as a four-vertex strip (left-bottom, left-top, right-bottom, right-top) placed with the
// half-pixel offset, texture coordinates u0..u1, v0..v1.
void Quad(TVertex out[4], float x, float y, float w, float h, float u0, float v0, float u1,
          float v1, DWORD color = 0xFFFFFFFF);
HRESULT DrawQuad(IDirect3DDevice9* device, const TVertex quad[4]);

// Stage and render states of the sprite blend kinds.
void SetTexturedModulate(IDirect3DDevice9* device);
void SetBlend(IDirect3DDevice9* device, bool enable, DWORD src, DWORD dst, DWORD op);

}  // namespace d3d9test
