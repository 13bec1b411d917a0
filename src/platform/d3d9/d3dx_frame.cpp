/*
 * Searches and frees a frame hierarchy linked by sibling and first-child pointers, looping over
 * siblings and recursing into children.
 */
#include <cstring>

#include "platform/d3d9/d3dx_mesh.h"

// Depth-first: a frame is tested before its children, and those before its next sibling. A null
// name finds the first unnamed frame.
D3DXFRAME* D3DXFrameFind(const D3DXFRAME* root, LPCSTR name) {
    // Siblings iteratively, children recursively: the depth is that of the hierarchy.
    for (const D3DXFRAME* f = root; f; f = f->pFrameSibling) {
        const bool match = name ? (f->Name && std::strcmp(f->Name, name) == 0) : f->Name == nullptr;
        if (match) return const_cast<D3DXFRAME*>(f);
        if (D3DXFRAME* found = D3DXFrameFind(f->pFrameFirstChild, name)) return found;
    }
    return nullptr;
}

// A failing callback does not stop the walk; the last failure is returned.
HRESULT D3DXFrameDestroy(D3DXFRAME* root, ID3DXAllocateHierarchy* allocator) {
    if (!root || !allocator) return D3DERR_INVALIDCALL;
    HRESULT result = D3D_OK;
    D3DXFRAME* frame = root;
    while (frame) {
        // The links must be read before the allocator destroys the object that holds them, here
        // and for the containers below.
        D3DXFRAME* next = frame->pFrameSibling;
        if (frame->pFrameFirstChild) {
            HRESULT hr = D3DXFrameDestroy(frame->pFrameFirstChild, allocator);
            if (FAILED(hr)) result = hr;
        }
        D3DXMESHCONTAINER* container = frame->pMeshContainer;
        while (container) {
            D3DXMESHCONTAINER* nextContainer = container->pNextMeshContainer;
            HRESULT hr = allocator->DestroyMeshContainer(container);
            if (FAILED(hr)) result = hr;
            container = nextContainer;
        }
        HRESULT hr = allocator->DestroyFrame(frame);
        if (FAILED(hr)) result = hr;
        frame = next;
    }
    return result;
}
