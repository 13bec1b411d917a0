#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>

#include "platform/d3d9/d3dx_mesh_impl.h"

namespace platform::d3d9 {
namespace {

constexpr DWORD kMaxBlendBones = 4;  // world matrices 0..3

struct BoneRecord {
    std::string name;
    bool named = false;
    D3DXMATRIX offset;
    std::vector<DWORD> vertices;
    std::vector<float> weights;
};

struct Influence {
    DWORD bone;
    float weight;
};

// The bones of a face: its vertices' bones, the heaviest four when there are more.
std::vector<DWORD> FaceBones(const std::vector<std::vector<Influence>>& influences,
                             const std::uint32_t corner[3]) {
    std::map<DWORD, double> total;
    for (int k = 0; k < 3; ++k)
        for (const Influence& in : influences[corner[k]]) total[in.bone] += in.weight;
    std::vector<std::pair<DWORD, double>> ranked(total.begin(), total.end());
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (ranked.size() > kMaxBlendBones) ranked.resize(kMaxBlendBones);
    std::vector<DWORD> bones;
    for (const auto& r : ranked) bones.push_back(r.first);
    std::sort(bones.begin(), bones.end());
    return bones;
}

// A run of faces of one attribute whose bones fit the blend slots together, with its own copies
// of the vertices it uses: one row of the bone combination table.
struct BlendGroup {
    DWORD attribute;
    DWORD faceStart, faceCount = 0;
    std::vector<DWORD> slots;  // the bone of each blend slot
    DWORD vertexStart = 0, vertexCount = 0;
};

// Where the blended mesh takes its faces and vertices from.
struct BlendLayout {
    std::vector<DWORD> order;         // new face -> old face: the faces in attribute order
    std::vector<DWORD> oldToNewFace;  // its inverse
    DWORD most = 1;                   // bones of a face at most (at least 1): the blend slots
    std::vector<BlendGroup> groups;
    std::vector<DWORD> vertexSource;     // new vertex -> old vertex
    std::vector<DWORD> vertexGroup;      // new vertex -> group
    std::vector<std::uint32_t> indices;  // the new faces' corners, in new vertices
};

// The faces sorted by attribute, keeping their order within one attribute.
std::vector<DWORD> FacesInAttributeOrder(const std::vector<DWORD>& attributes, DWORD faces) {
    std::vector<DWORD> order(faces);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](DWORD a, DWORD b) { return attributes[a] < attributes[b]; });
    return order;
}

// Faces in their new order, a group begun wherever the attribute changes or the bones of the
// group and the face together would not fit `most` slots.
std::vector<BlendGroup> GroupFaces(const std::vector<DWORD>& order,
                                   const std::vector<DWORD>& attributes,
                                   const std::vector<std::vector<DWORD>>& faceBones, DWORD most) {
    std::vector<BlendGroup> groups;
    for (DWORD n = 0; n < order.size(); ++n) {
        const DWORD f = order[n];
        bool fits = !groups.empty() && groups.back().attribute == attributes[f];
        if (fits) {
            std::vector<DWORD> merged = groups.back().slots;
            for (DWORD b : faceBones[f])
                if (std::find(merged.begin(), merged.end(), b) == merged.end()) merged.push_back(b);
            fits = merged.size() <= most;
            if (fits) groups.back().slots = std::move(merged);
        }
        if (!fits) groups.push_back(BlendGroup{attributes[f], n, 0, faceBones[f], 0, 0});
        ++groups.back().faceCount;
    }
    return groups;
}

// Gives every group its own copies of the vertices its faces use, in the order they are first
// used, and the faces' corners in them.
void CopyVerticesPerGroup(const std::vector<std::uint32_t>& indices, BlendLayout* layout) {
    layout->indices.resize(indices.size());
    layout->oldToNewFace.resize(layout->order.size());
    for (std::size_t g = 0; g < layout->groups.size(); ++g) {
        BlendGroup& group = layout->groups[g];
        std::map<std::uint32_t, std::uint32_t> local;
        group.vertexStart = static_cast<DWORD>(layout->vertexSource.size());
        for (DWORD n = group.faceStart; n < group.faceStart + group.faceCount; ++n) {
            const DWORD f = layout->order[n];
            layout->oldToNewFace[f] = n;
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t old = indices[3 * static_cast<std::size_t>(f) + k];
                auto [it, added] =
                    local.emplace(old, static_cast<std::uint32_t>(layout->vertexSource.size()));
                if (added) {
                    layout->vertexSource.push_back(old);
                    layout->vertexGroup.push_back(static_cast<DWORD>(g));
                }
                layout->indices[3 * static_cast<std::size_t>(n) + k] = it->second;
            }
        }
        group.vertexCount = static_cast<DWORD>(layout->vertexSource.size()) - group.vertexStart;
    }
}

BlendLayout LayOutBlendedMesh(const std::vector<DWORD>& attributes,
                              const std::vector<std::uint32_t>& indices,
                              const std::vector<std::vector<Influence>>& influences) {
    const DWORD faces = static_cast<DWORD>(indices.size() / 3);
    BlendLayout layout;
    layout.order = FacesInAttributeOrder(attributes, faces);
    std::vector<std::vector<DWORD>> faceBones(faces);
    for (DWORD f = 0; f < faces; ++f) {
        faceBones[f] = FaceBones(influences, &indices[3 * static_cast<std::size_t>(f)]);
        layout.most = std::max<DWORD>(layout.most, static_cast<DWORD>(faceBones[f].size()));
    }
    layout.groups = GroupFaces(layout.order, attributes, faceBones, layout.most);
    CopyVerticesPerGroup(indices, &layout);
    return layout;
}

// The mesh's vertex with a position of `most` - 1 blend weights in place of its own.
DWORD BlendedFvf(DWORD fvf, DWORD most) {
    const UINT weights = most - 1;
    const DWORD position = weights == 0 ? D3DFVF_XYZ : D3DFVF_XYZRHW + 2 * weights;
    return (fvf & ~(D3DFVF_POSITION_MASK | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) |
           position;
}

// Each new vertex: its old vertex's position, then the weights of its group's slots (those of
// its bones the group has, scaled to a sum of 1; the last slot's weight is left implicit), then
// its old normal, colours and texture coordinates.
HRESULT WriteBlendedVertices(XMesh* mesh, const MeshVertexParts& from, XMesh* out,
                             const MeshVertexParts& to, const BlendLayout& layout,
                             const std::vector<std::vector<Influence>>& influences) {
    const UINT weights = layout.most - 1;
    void* src = nullptr;
    void* dst = nullptr;
    HRESULT hr = mesh->LockVertexBuffer(D3DLOCK_READONLY, &src);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = out->LockVertexBuffer(0, &dst))) {
        mesh->UnlockVertexBuffer();
        return hr;
    }
    const auto* s = static_cast<const std::uint8_t*>(src);
    auto* d = static_cast<std::uint8_t*>(dst);
    for (std::size_t v = 0; v < layout.vertexSource.size(); ++v) {
        const std::uint8_t* sv = s + static_cast<std::size_t>(layout.vertexSource[v]) * from.size;
        std::uint8_t* dv = d + v * to.size;
        std::memcpy(dv, sv, 12);
        const std::vector<DWORD>& slots = layout.groups[layout.vertexGroup[v]].slots;
        float slotWeight[kMaxBlendBones] = {};
        double sum = 0.0;
        for (const Influence& in : influences[layout.vertexSource[v]]) {
            auto it = std::find(slots.begin(), slots.end(), in.bone);
            if (it == slots.end()) continue;  // dropped from an overfull face
            slotWeight[it - slots.begin()] = in.weight;
            sum += in.weight;
        }
        if (sum > 0.0)
            for (float& w : slotWeight) w = static_cast<float>(w / sum);
        std::memcpy(dv + 12, slotWeight, 4 * weights);
        CopyMeshVertexParts(from, sv, to, dv);
    }
    out->UnlockVertexBuffer();
    mesh->UnlockVertexBuffer();
    return D3D_OK;
}

HRESULT WriteIndices(XMesh* out, const std::vector<std::uint32_t>& indices) {
    void* dst = nullptr;
    const HRESULT hr = out->LockIndexBuffer(0, &dst);
    if (FAILED(hr)) return hr;
    auto* d = static_cast<std::uint8_t*>(dst);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (out->uses32BitIndices()) {
            std::memcpy(d + 4 * i, &indices[i], 4);
        } else {
            const std::uint16_t v16 = static_cast<std::uint16_t>(indices[i]);
            std::memcpy(d + 2 * i, &v16, 2);
        }
    }
    out->UnlockIndexBuffer();
    return D3D_OK;
}

// Group g's faces get attribute g, and the attribute table one range per group.
void WriteAttributes(XMesh* out, const std::vector<BlendGroup>& groups) {
    DWORD* attr = nullptr;
    out->LockAttributeBuffer(0, &attr);
    std::vector<D3DXATTRIBUTERANGE> table;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (DWORD n = 0; n < groups[g].faceCount; ++n)
            attr[groups[g].faceStart + n] = static_cast<DWORD>(g);
        table.push_back({static_cast<DWORD>(g), groups[g].faceStart, groups[g].faceCount,
                         groups[g].vertexStart, groups[g].vertexCount});
    }
    out->UnlockAttributeBuffer();
    out->SetAttributeTable(table.data(), static_cast<DWORD>(table.size()));
}

// One row per group, its bone ids (`most` of them, UINT_MAX for an unused slot) after the rows
// in the same buffer.
ID3DXBuffer* MakeBoneCombinationTable(const BlendLayout& layout) {
    const std::size_t rows = layout.groups.size();
    const std::size_t bytes =
        rows * sizeof(D3DXBONECOMBINATION) + rows * layout.most * sizeof(DWORD);
    platform::ComPtr<ID3DXBuffer> buffer;
    D3DXCreateBuffer(static_cast<DWORD>(bytes), buffer.Put());
    auto* base = static_cast<std::uint8_t*>(buffer->GetBufferPointer());
    auto* ids = reinterpret_cast<DWORD*>(base + rows * sizeof(D3DXBONECOMBINATION));
    for (std::size_t g = 0; g < rows; ++g) {
        const BlendGroup& group = layout.groups[g];
        D3DXBONECOMBINATION row{};
        row.AttribId = group.attribute;
        row.FaceStart = group.faceStart;
        row.FaceCount = group.faceCount;
        row.VertexStart = group.vertexStart;
        row.VertexCount = group.vertexCount;
        row.BoneId = ids + g * layout.most;
        for (DWORD j = 0; j < layout.most; ++j)
            row.BoneId[j] = j < group.slots.size() ? group.slots[j] : UINT_MAX;
        std::memcpy(base + g * sizeof(D3DXBONECOMBINATION), &row, sizeof(row));
    }
    return buffer.Detach();
}

ID3DXBuffer* MakeVertexRemap(const std::vector<DWORD>& vertexSource) {
    platform::ComPtr<ID3DXBuffer> buffer;
    D3DXCreateBuffer(static_cast<DWORD>(vertexSource.size() * sizeof(DWORD)), buffer.Put());
    std::memcpy(buffer->GetBufferPointer(), vertexSource.data(),
                vertexSource.size() * sizeof(DWORD));
    return buffer.Detach();
}

// The new faces' neighbours, in new faces (UINT_MAX where a face has none, or without
// `adjacencyIn`).
void RemapAdjacency(const BlendLayout& layout, const DWORD* adjacencyIn, DWORD* adjacencyOut) {
    const DWORD faces = static_cast<DWORD>(layout.order.size());
    for (DWORD n = 0; n < faces; ++n)
        for (int k = 0; k < 3; ++k) {
            const DWORD a = adjacencyIn
                                ? adjacencyIn[3 * static_cast<std::size_t>(layout.order[n]) + k]
                                : UINT_MAX;
            adjacencyOut[3 * static_cast<std::size_t>(n) + k] =
                a < faces ? layout.oldToNewFace[a] : UINT_MAX;
        }
}

class SkinInfo final : public platform::RefCounted<ID3DXSkinInfo> {
public:
    SkinInfo(DWORD numVertices, DWORD fvf, DWORD numBones)
        : numVertices_(numVertices), fvf_(fvf), bones_(numBones) {
        for (BoneRecord& b : bones_) D3DXMatrixIdentity(&b.offset);
    }

    HRESULT QueryInterface(REFIID, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        return E_NOINTERFACE;
    }
    DWORD GetNumBones() override { return static_cast<DWORD>(bones_.size()); }
    LPCSTR GetBoneName(DWORD bone) override {
        return bone < bones_.size() && bones_[bone].named ? bones_[bone].name.c_str() : nullptr;
    }
    HRESULT SetBoneName(DWORD bone, LPCSTR name) override {
        if (bone >= bones_.size() || !name) return D3DERR_INVALIDCALL;
        bones_[bone].name = name;
        bones_[bone].named = true;
        return D3D_OK;
    }
    D3DXMATRIX* GetBoneOffsetMatrix(DWORD bone) override {
        return bone < bones_.size() ? &bones_[bone].offset : nullptr;
    }
    HRESULT SetBoneOffsetMatrix(DWORD bone, const D3DXMATRIX* offset) override {
        if (bone >= bones_.size() || !offset) return D3DERR_INVALIDCALL;
        bones_[bone].offset = *offset;
        return D3D_OK;
    }
    DWORD GetNumBoneInfluences(DWORD bone) override {
        return bone < bones_.size() ? static_cast<DWORD>(bones_[bone].vertices.size()) : 0;
    }
    HRESULT GetBoneInfluence(DWORD bone, DWORD* vertices, float* weights) override {
        if (bone >= bones_.size() || !vertices || !weights) return D3DERR_INVALIDCALL;
        std::copy(bones_[bone].vertices.begin(), bones_[bone].vertices.end(), vertices);
        std::copy(bones_[bone].weights.begin(), bones_[bone].weights.end(), weights);
        return D3D_OK;
    }
    HRESULT SetBoneInfluence(DWORD bone, DWORD count, const DWORD* vertices,
                             const float* weights) override {
        if (bone >= bones_.size() || (count != 0 && (!vertices || !weights)))
            return D3DERR_INVALIDCALL;
        for (DWORD i = 0; i < count; ++i)
            if (vertices[i] >= numVertices_) return D3DERR_INVALIDCALL;
        bones_[bone].vertices.assign(vertices, vertices + count);
        bones_[bone].weights.assign(weights, weights + count);
        return D3D_OK;
    }
    HRESULT GetMaxVertexInfluences(DWORD* maxInfluences) override {
        if (!maxInfluences) return D3DERR_INVALIDCALL;
        DWORD most = 0;
        for (const auto& list : Influences())
            most = std::max<DWORD>(most, static_cast<DWORD>(list.size()));
        *maxInfluences = most;
        return D3D_OK;
    }
    DWORD GetFVF() override { return fvf_; }
    HRESULT ConvertToBlendedMesh(ID3DXMesh* mesh, DWORD options, const DWORD* adjacencyIn,
                                 DWORD* adjacencyOut, DWORD* faceRemap, ID3DXBuffer** vertexRemap,
                                 DWORD* maxFaceInfluences, DWORD* numBoneCombinations,
                                 ID3DXBuffer** boneCombinationTable,
                                 ID3DXMesh** blendedMesh) override;

private:
    // Each vertex's bones with a weight above zero, the heaviest four.
    std::vector<std::vector<Influence>> Influences() const {
        std::vector<std::vector<Influence>> out(numVertices_);
        for (DWORD b = 0; b < bones_.size(); ++b)
            for (std::size_t i = 0; i < bones_[b].vertices.size(); ++i)
                if (bones_[b].weights[i] > 0.0f)
                    out[bones_[b].vertices[i]].push_back({b, bones_[b].weights[i]});
        for (auto& list : out) {
            std::stable_sort(list.begin(), list.end(), [](const Influence& a, const Influence& b) {
                return a.weight > b.weight;
            });
            if (list.size() > kMaxBlendBones) list.resize(kMaxBlendBones);
        }
        return out;
    }

    DWORD numVertices_;
    DWORD fvf_;
    std::vector<BoneRecord> bones_;
};

HRESULT SkinInfo::ConvertToBlendedMesh(ID3DXMesh* meshI, DWORD options, const DWORD* adjacencyIn,
                                       DWORD* adjacencyOut, DWORD* faceRemap,
                                       ID3DXBuffer** vertexRemap, DWORD* maxFaceInfluences,
                                       DWORD* numBoneCombinations,
                                       ID3DXBuffer** boneCombinationTable,
                                       ID3DXMesh** blendedMesh) {
    if (!blendedMesh) return D3DERR_INVALIDCALL;
    *blendedMesh = nullptr;
    if (vertexRemap) *vertexRemap = nullptr;
    if (boneCombinationTable) *boneCombinationTable = nullptr;
    XMesh* mesh = meshI ? AsXMesh(meshI) : nullptr;
    if (!mesh || mesh->GetNumVertices() != numVertices_) return D3DERR_INVALIDCALL;
    MeshVertexParts from;
    if (!DescribeMeshVertex(mesh->GetFVF(), &from)) return D3DERR_INVALIDCALL;
    const DWORD faces = mesh->GetNumFaces();
    const std::vector<std::uint32_t> indices = mesh->ReadIndices();
    if (indices.size() != static_cast<std::size_t>(faces) * 3) return E_FAIL;
    for (std::uint32_t i : indices)
        if (i >= numVertices_) return E_FAIL;
    const std::vector<std::vector<Influence>> influences = Influences();

    const BlendLayout layout = LayOutBlendedMesh(mesh->attributes(), indices, influences);
    const DWORD fvf = BlendedFvf(mesh->GetFVF(), layout.most);
    MeshVertexParts to;
    if (!DescribeMeshVertex(fvf, &to)) return D3DERR_INVALIDCALL;

    platform::ComPtr<IDirect3DDevice9> device;
    mesh->GetDevice(device.Put());
    platform::ComPtr<ID3DXMesh> made;
    HRESULT hr = D3DXCreateMeshFVF(faces, static_cast<DWORD>(layout.vertexSource.size()),
                                   options & ~D3DXMESH_32BIT, fvf, device.Get(), made.Put());
    if (FAILED(hr)) return hr;
    XMesh* out = AsXMesh(made.Get());
    if (FAILED(hr = WriteBlendedVertices(mesh, from, out, to, layout, influences))) return hr;
    if (FAILED(hr = WriteIndices(out, layout.indices))) return hr;
    WriteAttributes(out, layout.groups);

    if (boneCombinationTable) *boneCombinationTable = MakeBoneCombinationTable(layout);
    if (vertexRemap) *vertexRemap = MakeVertexRemap(layout.vertexSource);
    if (faceRemap)
        for (DWORD n = 0; n < faces; ++n) faceRemap[n] = layout.order[n];
    if (adjacencyOut) RemapAdjacency(layout, adjacencyIn, adjacencyOut);
    if (maxFaceInfluences) *maxFaceInfluences = layout.most;
    if (numBoneCombinations) *numBoneCombinations = static_cast<DWORD>(layout.groups.size());
    *blendedMesh = made.Detach();
    return D3D_OK;
}

}  // namespace
}  // namespace platform::d3d9

HRESULT D3DXCreateSkinInfoFVF(DWORD numVertices, DWORD fvf, DWORD numBones,
                              ID3DXSkinInfo** skinInfo) {
    if (!skinInfo) return D3DERR_INVALIDCALL;
    *skinInfo = nullptr;
    if (numBones > 0x10000) return D3DERR_INVALIDCALL;
    *skinInfo = new platform::d3d9::SkinInfo(numVertices, fvf, numBones);
    return D3D_OK;
}
