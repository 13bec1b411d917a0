// The demo's skinned figure: reading its X file, and drawing one frame of it at 1024 x 576 with
// vertex blending (its upper torso blends three bones), textured, depth-tested.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "formats/demo_model.h"
#include "platform/d3d9/bench_device.h"
#include "platform/d3d9/d3dx_mesh.h"

namespace {

// Loads the demo figure from X text and times the parse alone, then the drawing of one posed
// frame. While D3DX loads, it calls the allocator, which makes the extended frames and containers
// and converts a skinned mesh to a blended one with a table of bone combinations. For drawing, the
// local matrices are combined down the tree once, then each table row sets its bones' world
// matrices and draws one subset. The casts from the D3DX base types rely on the whole tree having
// come from this allocator.
struct BenchFrame : D3DXFRAME {
    D3DXMATRIX combined;
};

// The blended mesh and its table stay null for a mesh without skin information. rows is the number
// of combinations in the table, and most the number of BoneId entries to read in each.
struct BenchContainer : D3DXMESHCONTAINER {
    std::vector<D3DXMATERIAL> materials;
    std::vector<std::string> textures;
    platform::ComPtr<ID3DXMesh> blended;
    platform::ComPtr<ID3DXBuffer> combinations;
    DWORD rows = 0, most = 0;
};

// D3DX calls the create methods while loading and the destroy methods from D3DXFrameDestroy, so
// each pair must agree on how memory and references are taken and given back.
class BenchAllocator final : public ID3DXAllocateHierarchy {
public:
    HRESULT CreateFrame(LPCSTR name, D3DXFRAME** out) override {
        auto* f = new BenchFrame{};
        // The frame keeps its own copy of the name, which DestroyFrame gives to free; a null name
        // stays null, and free accepts that.
        f->Name = name ? strdup(name) : nullptr;
        D3DXMatrixIdentity(&f->combined);
        *out = f;
        return S_OK;
    }
    HRESULT CreateMeshContainer(LPCSTR, const D3DXMESHDATA* data, const D3DXMATERIAL* mats,
                                const D3DXEFFECTINSTANCE*, DWORD count, const DWORD* adjacency,
                                ID3DXSkinInfo* skin, D3DXMESHCONTAINER** out) override {
        auto* c = new BenchContainer{};
        c->MeshData = *data;
        // Copying the mesh data copies a bare pointer, so the container takes its own reference,
        // which DestroyMeshContainer releases.
        data->pMesh->AddRef();
        c->materials.assign(mats, mats + count);
        // Copied materials still point at the loader's file names, so the text is kept here in
        // strings. A material without a texture gets an empty string, which keeps this list's
        // indices equal to the material indices.
        for (DWORD i = 0; i < count; ++i)
            c->textures.push_back(mats[i].pTextureFilename ? mats[i].pTextureFilename : "");
        c->NumMaterials = count;
        c->pSkinInfo = skin;
        if (skin) {
            skin->AddRef();
            // The conversion regroups the faces by the bones they use and fills the table, its row
            // count and the entries per row. The source mesh stays in MeshData as well.
            skin->ConvertToBlendedMesh(data->pMesh, D3DXMESH_MANAGED, adjacency, nullptr, nullptr,
                                       nullptr, &c->most, &c->rows, c->combinations.Put(),
                                       c->blended.Put());
        }
        *out = c;
        return S_OK;
    }
    HRESULT DestroyFrame(D3DXFRAME* f) override {
        std::free(f->Name);
        delete static_cast<BenchFrame*>(f);
        return S_OK;
    }
    HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* base) override {
        auto* c = static_cast<BenchContainer*>(base);
        c->MeshData.pMesh->Release();
        if (c->pSkinInfo) c->pSkinInfo->Release();
        // The delete must go through the derived type: the base has no virtual destructor, and the
        // vectors and ComPtr members would otherwise not be destroyed.
        delete c;
        return S_OK;
    }
};

// Siblings are walked by the loop and children by recursion, each child taking its own frame's
// result as parent. Local comes before parent because D3DX uses row vectors: a child moved by 1
// under a parent moved by 5 ends at 6.
void Combine(D3DXFRAME* frame, const D3DXMATRIX& parent) {
    for (; frame; frame = frame->pFrameSibling) {
        auto* f = static_cast<BenchFrame*>(frame);
        D3DXMatrixMultiply(&f->combined, &f->TransformationMatrix, &parent);
        Combine(f->pFrameFirstChild, f->combined);
    }
}

// Searches depth first: a frame's own container, then its children's, then its next sibling's. A
// null root gives null.
BenchContainer* FindContainer(D3DXFRAME* frame) {
    for (; frame; frame = frame->pFrameSibling) {
        if (frame->pMeshContainer) return static_cast<BenchContainer*>(frame->pMeshContainer);
        if (BenchContainer* c = FindContainer(frame->pFrameFirstChild)) return c;
    }
    return nullptr;
}

void BM_ParseDemoModel(benchmark::State& state) {
    auto device = d3d9bench::MakeBenchDevice(64, 64, D3DFMT_UNKNOWN, 0, 0);
    const std::string text = kqtools::WriteXText(kqtools::DemoFigureModel());
    BenchAllocator allocator;
    for (auto _ : state) {
        D3DXFRAME* root = nullptr;
        platform::ComPtr<ID3DXAnimationController> controller;
        D3DXLoadMeshHierarchyFromXInMemory(text.data(), static_cast<DWORD>(text.size()),
                                           D3DXMESH_MANAGED, device.Get(), &allocator, nullptr,
                                           &root, controller.Put());
        // The controller is released before the frames it animates. Both releases are inside the
        // loop, so the timing covers loading and tearing down.
        controller.Reset();
        D3DXFrameDestroy(root, &allocator);
    }
}
BENCHMARK(BM_ParseDemoModel)->Unit(benchmark::kMillisecond);

void BM_DrawDemoModelBlended(benchmark::State& state) {
    auto device = d3d9bench::MakeBenchDevice(1024, 576, D3DFMT_D24S8, 0, 0);
    const std::string text = kqtools::WriteXText(kqtools::DemoFigureModel());
    BenchAllocator allocator;
    D3DXFRAME* root = nullptr;
    platform::ComPtr<ID3DXAnimationController> controller;
    D3DXLoadMeshHierarchyFromXInMemory(text.data(), static_cast<DWORD>(text.size()),
                                       D3DXMESH_MANAGED, device.Get(), &allocator, nullptr, &root,
                                       controller.Put());
    BenchContainer* c = FindContainer(root);
    if (!c || !c->blended) {
        state.SkipWithError("the demo model did not load");
        return;
    }
    std::map<std::string, platform::ComPtr<IDirect3DTexture9>> textures;
    for (const kqtools::DemoTexture& t : kqtools::DemoFigureTextures()) {
        platform::ComPtr<IDirect3DTexture9> tex;
        device->CreateTexture(t.image.width, t.image.height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                              tex.Put(), nullptr);
        D3DLOCKED_RECT r;
        tex->LockRect(0, &r, nullptr, 0);
        for (UINT y = 0; y < t.image.height; ++y)
            for (UINT x = 0; x < t.image.width; ++x) {
                const BYTE* p = &t.image.rgba[(y * t.image.width + x) * 4];
                // The source bytes are R, G, B, A and the texture wants A8R8G8B8, so bytes 1, 2,
                // 3, 255 become 0xFF010203.
                const DWORD argb =
                    (DWORD{p[3]} << 24) | (DWORD{p[0]} << 16) | (DWORD{p[1]} << 8) | p[2];
                std::memcpy(static_cast<BYTE*>(r.pBits) + y * r.Pitch + 4 * x, &argb, 4);
            }
        tex->UnlockRect(0);
        textures[t.name] = tex;
    }
    // The walk part-way through its bend, seen from where its camera track starts (looking at
    // the origin, as the skinned-mesh task places the camera).
    controller->AdvanceTime(0.6, nullptr);
    D3DXMATRIX id, view, proj;
    D3DXMatrixIdentity(&id);
    // Must follow AdvanceTime, which writes the animated local matrices; combined earlier, the
    // figure would be drawn in its unanimated pose.
    Combine(root, id);
    D3DXVECTOR3 eye(0, 30, -300), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&proj, 43.531f * D3DX_PI / 180, 1024.0f / 576.0f, 0.5f, 10000.5f);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &proj);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    const auto* rows = static_cast<const D3DXBONECOMBINATION*>(c->combinations->GetBufferPointer());
    for (auto _ : state) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF304060, 1.0f, 0);
        device->BeginScene();
        // With argument 0 the limit is zero, so no bones are set and nothing is drawn between the
        // clear and the present.
        for (DWORD i = 0; i < (state.range(0) ? c->rows : 0); ++i) {
            DWORD last = 0;
            for (DWORD j = 0; j < c->most; ++j) {
                const DWORD bone = rows[i].BoneId[j];
                // UINT_MAX marks an entry of the row that has no bone.
                if (bone == UINT_MAX) continue;
                last = j;
                auto* frame =
                    static_cast<BenchFrame*>(D3DXFrameFind(root, c->pSkinInfo->GetBoneName(bone)));
                D3DXMATRIX world;
                // The offset matrix takes a vertex from mesh space to the bone's space, and the
                // combined matrix takes it from there to the world, so the order cannot be
                // swapped.
                D3DXMatrixMultiply(&world, c->pSkinInfo->GetBoneOffsetMatrix(bone),
                                   &frame->combined);
                device->SetTransform(D3DTS_WORLDMATRIX(j), &world);
            }
            // The blend state counts stored weights, one fewer than the matrices, since the last
            // weight is the remainder to 1. Bones in entries 0, 1 and 2 leave last at 2, which
            // blends three matrices; a single bone leaves 0, which turns blending off.
            device->SetRenderState(D3DRS_VERTEXBLEND, last);
            device->SetTexture(0, textures[c->textures[rows[i].AttribId]].Get());
            // Subsets of the blended mesh are numbered by table row, while the row's AttribId
            // names the original material; hence i here and AttribId for the texture.
            c->blended->DrawSubset(i);
        }
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    controller.Reset();
    D3DXFrameDestroy(root, &allocator);
}
// Argument 0: the same frame without the model (clearing and presenting alone).
BENCHMARK(BM_DrawDemoModelBlended)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
