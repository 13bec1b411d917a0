// The objects behind the D3DX mesh interfaces, shared by the mesh, skinning, animation and X-file
// code of the software device.
//
// Nothing in the programs loads a mesh yet (see d3dx_mesh.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/d3dx_mesh.h"
#include "platform/kernel/unknown.h"

namespace platform::d3d9 {

class XBuffer final : public platform::RefCounted<ID3DXBuffer> {
public:
    explicit XBuffer(DWORD size) : bytes_(size) {}
    HRESULT QueryInterface(REFIID riid, void** object) override;
    LPVOID GetBufferPointer() override { return bytes_.empty() ? nullptr : bytes_.data(); }
    DWORD GetBufferSize() override { return static_cast<DWORD>(bytes_.size()); }

private:
    std::vector<std::uint8_t> bytes_;
};

// A mesh: vertices and indices in device buffers, one attribute per face and the attribute
// table. The buffers live in the pools the creation options name.
class XMesh final : public platform::RefCounted<ID3DXMesh> {
public:
    XMesh(IDirect3DDevice9* device, DWORD options, DWORD fvf, DWORD numFaces, DWORD numVertices,
          platform::ComPtr<IDirect3DVertexBuffer9> vb, platform::ComPtr<IDirect3DIndexBuffer9> ib);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT DrawSubset(DWORD attribId) override;
    DWORD GetNumFaces() override { return numFaces_; }
    DWORD GetNumVertices() override { return numVertices_; }
    DWORD GetFVF() override { return fvf_; }
    DWORD GetNumBytesPerVertex() override { return vertexSize_; }
    DWORD GetOptions() override { return options_; }
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device,
                         ID3DXMesh** clone) override;
    HRESULT GetVertexBuffer(IDirect3DVertexBuffer9** buffer) override;
    HRESULT GetIndexBuffer(IDirect3DIndexBuffer9** buffer) override;
    HRESULT LockVertexBuffer(DWORD flags, LPVOID* data) override;
    HRESULT UnlockVertexBuffer() override;
    HRESULT LockIndexBuffer(DWORD flags, LPVOID* data) override;
    HRESULT UnlockIndexBuffer() override;
    HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) override;
    HRESULT LockAttributeBuffer(DWORD flags, DWORD** data) override;
    HRESULT UnlockAttributeBuffer() override;
    HRESULT SetAttributeTable(const D3DXATTRIBUTERANGE* table, DWORD size) override;

    bool uses32BitIndices() const { return indices32_; }
    // The three vertex indices of every face, read from the index buffer.
    std::vector<std::uint32_t> ReadIndices();
    const std::vector<DWORD>& attributes() const { return attributes_; }
    const std::vector<D3DXATTRIBUTERANGE>& attributeTable() const { return table_; }

private:
    platform::ComPtr<IDirect3DDevice9> device_;
    DWORD options_, fvf_, numFaces_, numVertices_, vertexSize_;
    bool indices32_;
    platform::ComPtr<IDirect3DVertexBuffer9> vb_;
    platform::ComPtr<IDirect3DIndexBuffer9> ib_;
    std::vector<DWORD> attributes_;
    std::vector<D3DXATTRIBUTERANGE> table_;
};

XMesh* AsXMesh(ID3DXBaseMesh* mesh);

// The offsets of the parts of a vertex format, -1 for a part it lacks.
struct MeshVertexParts {
    UINT size = 0;
    UINT weights = 0;  // blend weights after the position
    int normal = -1, diffuse = -1, specular = -1;
    int tex[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    UINT texSize[8] = {};
};
bool DescribeMeshVertex(DWORD fvf, MeshVertexParts* parts);
// Copies the normal, the colours and the texture coordinates of one vertex that both formats
// have (a coordinate set as far as the smaller of its two sizes); position and weights are the
// caller's.
void CopyMeshVertexParts(const MeshVertexParts& from, const std::uint8_t* source,
                         const MeshVertexParts& to, std::uint8_t* destination);

// ---- Key-frame animation ----
struct ScaleKey {
    double time;  // ticks
    D3DXVECTOR3 value;
};
struct RotationKey {
    double time;
    D3DXQUATERNION value;
};

struct KeyframedAnimation {
    std::string name;  // the frame it moves
    std::vector<ScaleKey> scales;
    std::vector<RotationKey> rotations;
    std::vector<ScaleKey> translations;
};

class KeyframedAnimationSet final : public platform::RefCounted<ID3DXAnimationSet> {
public:
    KeyframedAnimationSet(std::string name, double ticksPerSecond,
                          std::vector<KeyframedAnimation> animations);
    HRESULT QueryInterface(REFIID riid, void** object) override;
    LPCSTR GetName() override { return name_.c_str(); }
    double GetPeriod() override { return period_; }
    double GetPeriodicPosition(double position) override;
    UINT GetNumAnimations() override { return static_cast<UINT>(animations_.size()); }
    HRESULT GetAnimationNameByIndex(UINT index, LPCSTR* name) override;
    HRESULT GetAnimationIndexByName(LPCSTR name, UINT* index) override;
    HRESULT GetSRT(double periodicPosition, UINT animation, D3DXVECTOR3* scale,
                   D3DXQUATERNION* rotation, D3DXVECTOR3* translation) override;

private:
    std::string name_;
    double ticksPerSecond_;
    double period_ = 0.0;
    std::vector<KeyframedAnimation> animations_;
};

// The controller of a loaded hierarchy: `targets` maps animation (frame) names to the matrices it
// writes.
struct AnimationTarget {
    std::string name;
    D3DXMATRIX* matrix;
};
HRESULT CreateAnimationController(std::vector<platform::ComPtr<KeyframedAnimationSet>> sets,
                                  std::vector<AnimationTarget> targets,
                                  ID3DXAnimationController** controller);

}  // namespace platform::d3d9
