// The X file fuzzers' common part: the loader builds the hierarchy through an allocator that
// keeps what it is given; a skinned mesh is converted for blending, the animation is advanced
// and sampled, and everything is destroyed again. A refused file must leave nothing behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/d3d9/d3dx_mesh.h"
#include "platform/kernel/unknown.h"

namespace xfuzz {

// FuzzXFileBytes takes one input through loading, Exercise, animation sampling and destruction, on
// a device that lasts for the whole process. The create methods of FuzzAllocator raise g_live and
// its destroy methods lower it, so a count other than zero after a refused load or after
// D3DXFrameDestroy aborts the run. The count is shared by all inputs and not reset between them,
// so each run must bring it back to zero.
inline int g_live = 0;

class FuzzAllocator final : public ID3DXAllocateHierarchy {
public:
    HRESULT CreateFrame(LPCSTR name, D3DXFRAME** out) override {
        auto* f = new D3DXFRAME{};
        f->Name = name ? strdup(name) : nullptr;
        *out = f;
        ++g_live;
        return S_OK;
    }
    HRESULT CreateMeshContainer(LPCSTR name, const D3DXMESHDATA* data, const D3DXMATERIAL* mats,
                                const D3DXEFFECTINSTANCE*, DWORD count, const DWORD* adjacency,
                                ID3DXSkinInfo* skin, D3DXMESHCONTAINER** out) override {
        auto* c = new D3DXMESHCONTAINER{};
        c->Name = name ? strdup(name) : nullptr;
        c->MeshData = *data;
        // The container keeps the mesh pointer copied with MeshData, so it needs its own
        // reference; DestroyMeshContainer gives it back.
        data->pMesh->AddRef();
        // Touch everything the loader hands over.
        for (DWORD i = 0; i < count; ++i)
            if (mats[i].pTextureFilename) (void)std::strlen(mats[i].pTextureFilename);
        // Adjacency has three entries per face, so a mesh of 4 faces has entries 0 to 11 read. The
        // volatile sink keeps the compiler from dropping these reads.
        volatile DWORD sink = 0;
        for (DWORD i = 0; i < 3 * data->pMesh->GetNumFaces(); ++i) sink = sink + adjacency[i];
        c->pSkinInfo = skin;
        if (skin) skin->AddRef();
        *out = c;
        ++g_live;
        return S_OK;
    }
    HRESULT DestroyFrame(D3DXFRAME* f) override {
        std::free(f->Name);
        delete f;
        --g_live;
        return S_OK;
    }
    HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* c) override {
        std::free(c->Name);
        c->MeshData.pMesh->Release();
        if (c->pSkinInfo) c->pSkinInfo->Release();
        delete c;
        --g_live;
        return S_OK;
    }
};

// Siblings are walked by the loop and children by recursion, so the call depth follows the depth
// of the hierarchy; a null frame ends both.
inline void Exercise(D3DXFRAME* frame) {
    for (; frame; frame = frame->pFrameSibling) {
        for (D3DXMESHCONTAINER* c = frame->pMeshContainer; c; c = c->pNextMeshContainer) {
            if (!c->pSkinInfo) continue;
            platform::ComPtr<ID3DXMesh> blended;
            platform::ComPtr<ID3DXBuffer> table;
            DWORD most = 0, rows = 0;
            c->pSkinInfo->ConvertToBlendedMesh(c->MeshData.pMesh, D3DXMESH_MANAGED, nullptr,
                                               nullptr, nullptr, nullptr, &most, &rows, table.Put(),
                                               blended.Put());
        }
        Exercise(frame->pFrameFirstChild);
    }
}

struct Device {
    Device() {
        d3d = platform::ComPtr<IDirect3D9>(Direct3DCreate9(D3D_SDK_VERSION));
        const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 8;
        pp.BackBufferHeight = 8;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window;
        pp.Windowed = TRUE;
        // The result is not looked at here; FuzzXFileBytes tests the device pointer instead.
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                          device.Put());
    }
    platform::ComPtr<IDirect3D9> d3d;
    platform::ComPtr<IDirect3DDevice9> device;
};

}  // namespace xfuzz

// Loads the bytes as an X file and exercises what comes of them.
inline int FuzzXFileBytes(const std::uint8_t* data, std::size_t size) {
    static xfuzz::Device d;
    // Inputs up to 1,048,576 bytes are loaded; larger ones are skipped.
    if (!d.device || size > (1u << 20)) return 0;
    xfuzz::FuzzAllocator allocator;
    D3DXFRAME* root = nullptr;
    platform::ComPtr<ID3DXAnimationController> controller;
    HRESULT hr = D3DXLoadMeshHierarchyFromXInMemory(data, static_cast<DWORD>(size),
                                                    D3DXMESH_MANAGED, d.device.Get(), &allocator,
                                                    nullptr, &root, controller.Put());
    if (FAILED(hr)) {
        // On failure the loader must have destroyed every frame and container it created, and left
        // both outputs null.
        if (root || controller || xfuzz::g_live != 0) std::abort();
        return 0;
    }
    xfuzz::Exercise(root);
    if (controller) {
        controller->AdvanceTime(0.37, nullptr);
        for (UINT s = 0; s < controller->GetNumAnimationSets(); ++s) {
            platform::ComPtr<ID3DXAnimationSet> set;
            controller->GetAnimationSet(s, set.Put());
            for (UINT a = 0; a < set->GetNumAnimations(); ++a) {
                D3DXVECTOR3 scale, translation;
                D3DXQUATERNION rotation;
                // The time 1.3 is first mapped into the set's own period, since GetSRT takes a
                // periodic position.
                set->GetSRT(set->GetPeriodicPosition(1.3), a, &scale, &rotation, &translation);
            }
        }
        // The controller animates matrices that live in the frames, so it is released before the
        // frames are destroyed.
        controller.Reset();
    }
    D3DXFrameDestroy(root, &allocator);
    if (xfuzz::g_live != 0) std::abort();
    return 0;
}
