// The synthetic 3D frame of the device benchmarks, as data: a room of 2,000 textured triangles
// in three passes (opaque; stage 1 modulating a second texture twice on its own coordinate set;
// alpha-blended without depth writes), depth-tested, with linear vertex fog, each pass covering
// most of the screen. Drawn by the software device here and by the OpenGL ES peer (gl_peer.h).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9.h"

namespace d3d9bench {

struct SceneVertex {
    float x, y, z;
    DWORD color;
    float u0, v0, u1, v1;
};
constexpr DWORD kSceneFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2;

struct SyntheticScene {
    UINT width = 1024, height = 576;
    std::vector<SceneVertex> vertices;
    std::vector<WORD> indices;
    UINT passStart[4] = {};  // first index of each pass, and the end
    D3DXMATRIX world, view, projection;
    float fogStart = 5.0f, fogEnd = 30.0f;
    DWORD fogColor = 0xFF203040u;
    // Square textures as 0xAARRGGBB rows.
    UINT wallSize = 256, detailSize = 128;
    std::vector<std::uint32_t> wall, detail;
};

SyntheticScene MakeSyntheticScene();
// The scenes' square textures: checks of 16 texels, half transparent, `seed` shifting them.
std::vector<std::uint32_t> SceneTexels(UINT size, int seed);
// The demo's 3D room, the clock shop (demo/o3d/room.txt, 378 triangles), in the same form: each
// object's mesh moved into place, seen from the 3D object's camera part way through its move,
// with the room's fog. The floor's subset (with its detail texture) is the stage-1 pass; the
// water, glass, lamp and shadow the blended one; the walls, pillar and sky the opaque one. The
// two textures are the synthetic scene's. Empty vertices when the description cannot be read.
SyntheticScene MakeDemoRoomScene();

// The scene drawn by a software device of its size: set up once, then Draw per frame.
class DeviceScene {
public:
    explicit DeviceScene(const SyntheticScene& scene);
    void Draw();
    // The back buffer as 0xAARRGGBB rows.
    std::vector<std::uint32_t> Pixels();
    IDirect3DDevice9* device() { return device_.Get(); }

private:
    const SyntheticScene& scene_;
    platform::ComPtr<IDirect3DDevice9> device_;
    platform::ComPtr<IDirect3DTexture9> wall_, detail_;
    platform::ComPtr<IDirect3DVertexBuffer9> vb_;
    platform::ComPtr<IDirect3DIndexBuffer9> ib_;
};

}  // namespace d3d9bench
