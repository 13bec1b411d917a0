// Drawing of a scene with the fixed-function pipeline: the program-wide render-state cache that
// skips values the device already has, and the draw list (objects in ascending priority, equal
// priorities in the order they were added) that draws each object in three passes: opaque,
// alpha-blended, then additive and multiplicative materials.
#pragma once

#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/kernel/unknown.h"

class CRenderObject;

class CSceneStateCache {
public:
    static constexpr DWORD kFirstState = 7;
    static constexpr DWORD kLastState = 209;
    static constexpr DWORD kStages = 8;
    static constexpr DWORD kStageTypes = 32;

    // D3DERR_INVALIDCALL when either is missing; reads the device's states when there is no
    // state block yet (creating, capturing and applying one).
    HRESULT Init(const D3DCAPS9* caps, IDirect3DDevice9* device);
    HRESULT SetRenderState(DWORD state, DWORD value);
    DWORD GetRenderState(DWORD state) const;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
    HRESULT SetTextureStageState(DWORD stage, DWORD type, DWORD value);
    // Null sets the default material (white diffuse, power 1).
    HRESULT SetMaterial(const D3DMATERIAL9* material);
    void ApplyStateBlock();
    void CaptureStateBlock();
    void ReleaseStateBlock();

    IDirect3DDevice9* GetDevice() const { return device_; }
    bool HasStateBlock() const { return static_cast<bool>(stateBlock_); }

private:
    IDirect3DDevice9* device_ = nullptr;
    D3DCAPS9 caps_{};
    platform::ComPtr<IDirect3DStateBlock9> stateBlock_;
    DWORD renderStates_[kLastState + 1] = {};
    IDirect3DBaseTexture9* textures_[kStages] = {};
    DWORD stageStates_[kStages][kStageTypes + 1] = {};
    D3DMATERIAL9 material_{};
};

// The one cache of the program.
extern CSceneStateCache g_SceneStateCache;

class CSceneDrawList {
public:
    // Marks objects that share a mesh; an object of negative priority is not linked.
    void Add(CRenderObject* object);
    void Sort();
    // Draws every object in order; the first failure ends the walk. total (optional) receives
    // the triangles drawn.
    HRESULT DrawAll(const D3DXMATRIX* parent, DWORD* total);
    void Clear() { objects_.clear(); }
    const std::vector<CRenderObject*>& Objects() const { return objects_; }

private:
    HRESULT DrawObject(CRenderObject* object, const D3DXMATRIX* parent, DWORD* triangles);
    HRESULT DrawPass(CRenderObject* object, const D3DXMATRIX* parent, DWORD mask);
    HRESULT DrawSubset(CRenderObject* object, DWORD subset, DWORD mask);

    std::vector<CRenderObject*> objects_;
};
