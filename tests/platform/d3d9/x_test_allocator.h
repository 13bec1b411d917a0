// A frame allocator for the mesh tests: copies what it is given, as a game's allocator does, and
// counts what it makes and destroys.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/d3dx_mesh.h"

namespace d3d9test {

// Gives the loader heap-allocated frames and mesh containers, and frees them one object per call
// without following child or sibling links, so the caller must walk the tree. The counters pair
// each creation with a destruction, so objects must go back to the allocator that made them.
class TestAllocator final : public ID3DXAllocateHierarchy {
public:
    // The base's own material and adjacency pointers stay null; tests downcast to read these
    // copies.
    struct Container : D3DXMESHCONTAINER {
        std::vector<D3DXMATERIAL> materials;
        std::vector<std::string> textures;
        std::vector<DWORD> adjacency;
    };

    HRESULT CreateFrame(LPCSTR name, D3DXFRAME** out) override {
        // Compared before the count rises, so numbering starts at zero: 1 fails the second frame,
        // and -1 matches none.
        if (framesMade == failAtFrame) {
            *out = nullptr;
            return E_OUTOFMEMORY;
        }
        auto* f = new D3DXFRAME{};
        f->Name = name ? CopyName(name) : nullptr;
        D3DXMatrixIdentity(&f->TransformationMatrix);
        *out = f;
        ++framesMade;
        return S_OK;
    }
    HRESULT CreateMeshContainer(LPCSTR name, const D3DXMESHDATA* data, const D3DXMATERIAL* mats,
                                const D3DXEFFECTINSTANCE*, DWORD count, const DWORD* adjacency,
                                ID3DXSkinInfo* skin, D3DXMESHCONTAINER** out) override {
        auto* c = new Container{};
        c->Name = name ? CopyName(name) : nullptr;
        c->MeshData = *data;
        // This reference belongs to the container until DestroyMeshContainer releases it.
        data->pMesh->AddRef();
        c->NumMaterials = count;
        // Copies the structs only: their pTextureFilename still points at the caller's string,
        // hence the separate texture names.
        c->materials.assign(mats, mats + count);
        for (DWORD i = 0; i < count; ++i)
            c->textures.push_back(mats[i].pTextureFilename ? mats[i].pTextureFilename : "");
        // One entry per triangle edge, so 3 faces give 9.
        c->adjacency.assign(adjacency, adjacency + 3 * data->pMesh->GetNumFaces());
        c->pSkinInfo = skin;
        if (skin) skin->AddRef();
        *out = c;
        ++containersMade;
        return S_OK;
    }
    HRESULT DestroyFrame(D3DXFRAME* f) override {
        delete[] f->Name;
        delete f;
        ++framesDestroyed;
        return S_OK;
    }
    HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* base) override {
        // Deleting through the base type would skip the vectors' destructors.
        auto* c = static_cast<Container*>(base);
        delete[] c->Name;
        c->MeshData.pMesh->Release();
        if (c->pSkinInfo) c->pSkinInfo->Release();
        delete c;
        ++containersDestroyed;
        return S_OK;
    }

    int live() const { return framesMade + containersMade - framesDestroyed - containersDestroyed; }

    int framesMade = 0, containersMade = 0, framesDestroyed = 0, containersDestroyed = 0;
    int failAtFrame = -1;  // the number of the frame whose creation fails

private:
    static char* CopyName(LPCSTR name) {
        char* copy = new char[std::strlen(name) + 1];
        std::strcpy(copy, name);
        return copy;
    }
};

}  // namespace d3d9test
