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

    // Faces in attribute order, each with its bones.
    std::vector<DWORD> order(faces);
    std::iota(order.begin(), order.end(), 0u);
    const std::vector<DWORD>& attributes = mesh->attributes();
    std::stable_sort(order.begin(), order.end(),
                     [&](DWORD a, DWORD b) { return attributes[a] < attributes[b]; });
    std::vector<std::vector<DWORD>> faceBones(faces);
    DWORD most = 1;
    for (DWORD f = 0; f < faces; ++f) {
        faceBones[f] = FaceBones(influences, &indices[3 * static_cast<std::size_t>(f)]);
        most = std::max<DWORD>(most, static_cast<DWORD>(faceBones[f].size()));
    }

    // Groups of faces of one attribute whose bones fit the blend slots.
    struct Group {
        DWORD attribute;
        DWORD faceStart, faceCount = 0;
        std::vector<DWORD> slots;
    };
    std::vector<Group> groups;
    for (DWORD n = 0; n < faces; ++n) {
        const DWORD f = order[n];
        bool fits = !groups.empty() && groups.back().attribute == attributes[f];
        if (fits) {
            std::vector<DWORD> merged = groups.back().slots;
            for (DWORD b : faceBones[f])
                if (std::find(merged.begin(), merged.end(), b) == merged.end()) merged.push_back(b);
            fits = merged.size() <= most;
            if (fits) groups.back().slots = std::move(merged);
        }
        if (!fits) {
            groups.push_back(Group{attributes[f], n, 0, faceBones[f]});
        }
        ++groups.back().faceCount;
    }

    // Every group gets its own copies of the vertices it uses, with the weights of its slots.
    const UINT weights = most - 1;
    const DWORD position = weights == 0 ? D3DFVF_XYZ : D3DFVF_XYZRHW + 2 * weights;
    const DWORD fvf = (mesh->GetFVF() & ~(D3DFVF_POSITION_MASK | D3DFVF_LASTBETA_UBYTE4 |
                                          D3DFVF_LASTBETA_D3DCOLOR)) |
                      position;
    MeshVertexParts to;
    if (!DescribeMeshVertex(fvf, &to)) return D3DERR_INVALIDCALL;
    std::vector<DWORD> vertexSource;  // new vertex -> old vertex
    std::vector<DWORD> vertexGroup;   // new vertex -> group
    std::vector<std::uint32_t> newIndices(indices.size());
    std::vector<DWORD> oldToNewFace(faces);
    struct Range {
        DWORD start, count;
    };
    std::vector<Range> vertexRanges;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        std::map<std::uint32_t, std::uint32_t> local;
        const DWORD start = static_cast<DWORD>(vertexSource.size());
        for (DWORD n = groups[g].faceStart; n < groups[g].faceStart + groups[g].faceCount; ++n) {
            const DWORD f = order[n];
            oldToNewFace[f] = n;
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t old = indices[3 * static_cast<std::size_t>(f) + k];
                auto [it, added] =
                    local.emplace(old, static_cast<std::uint32_t>(vertexSource.size()));
                if (added) {
                    vertexSource.push_back(old);
                    vertexGroup.push_back(static_cast<DWORD>(g));
                }
                newIndices[3 * static_cast<std::size_t>(n) + k] = it->second;
            }
        }
        vertexRanges.push_back({start, static_cast<DWORD>(vertexSource.size()) - start});
    }

    platform::ComPtr<IDirect3DDevice9> device;
    mesh->GetDevice(device.Put());
    platform::ComPtr<ID3DXMesh> made;
    HRESULT hr = D3DXCreateMeshFVF(faces, static_cast<DWORD>(vertexSource.size()),
                                   options & ~D3DXMESH_32BIT, fvf, device.Get(), made.Put());
    if (FAILED(hr)) return hr;
    XMesh* out = AsXMesh(made.Get());

    void* src = nullptr;
    void* dst = nullptr;
    if (FAILED(hr = mesh->LockVertexBuffer(D3DLOCK_READONLY, &src))) return hr;
    if (FAILED(hr = out->LockVertexBuffer(0, &dst))) {
        mesh->UnlockVertexBuffer();
        return hr;
    }
    const auto* s = static_cast<const std::uint8_t*>(src);
    auto* d = static_cast<std::uint8_t*>(dst);
    for (std::size_t v = 0; v < vertexSource.size(); ++v) {
        const std::uint8_t* sv = s + static_cast<std::size_t>(vertexSource[v]) * from.size;
        std::uint8_t* dv = d + v * to.size;
        std::memcpy(dv, sv, 12);
        const std::vector<DWORD>& slots = groups[vertexGroup[v]].slots;
        float slotWeight[kMaxBlendBones] = {};
        double sum = 0.0;
        for (const Influence& in : influences[vertexSource[v]]) {
            auto it = std::find(slots.begin(), slots.end(), in.bone);
            if (it == slots.end()) continue;  // dropped from an overfull face
            slotWeight[it - slots.begin()] = in.weight;
            sum += in.weight;
        }
        if (sum > 0.0)
            for (float& w : slotWeight) w = static_cast<float>(w / sum);
        std::memcpy(dv + 12, slotWeight, 4 * weights);
        auto copy = [&](int a, int b, UINT n) {
            if (a >= 0 && b >= 0) std::memcpy(dv + b, sv + a, n);
        };
        copy(from.normal, to.normal, 12);
        copy(from.diffuse, to.diffuse, 4);
        copy(from.specular, to.specular, 4);
        for (int t = 0; t < 8; ++t)
            copy(from.tex[t], to.tex[t], std::min(from.texSize[t], to.texSize[t]));
    }
    out->UnlockVertexBuffer();
    mesh->UnlockVertexBuffer();

    if (FAILED(hr = out->LockIndexBuffer(0, &dst))) return hr;
    d = static_cast<std::uint8_t*>(dst);
    for (std::size_t i = 0; i < newIndices.size(); ++i) {
        if (out->uses32BitIndices()) {
            std::memcpy(d + 4 * i, &newIndices[i], 4);
        } else {
            const std::uint16_t v16 = static_cast<std::uint16_t>(newIndices[i]);
            std::memcpy(d + 2 * i, &v16, 2);
        }
    }
    out->UnlockIndexBuffer();

    DWORD* attr = nullptr;
    out->LockAttributeBuffer(0, &attr);
    std::vector<D3DXATTRIBUTERANGE> table;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (DWORD n = 0; n < groups[g].faceCount; ++n)
            attr[groups[g].faceStart + n] = static_cast<DWORD>(g);
        table.push_back({static_cast<DWORD>(g), groups[g].faceStart, groups[g].faceCount,
                         vertexRanges[g].start, vertexRanges[g].count});
    }
    out->UnlockAttributeBuffer();
    out->SetAttributeTable(table.data(), static_cast<DWORD>(table.size()));

    if (boneCombinationTable) {
        const std::size_t rows = groups.size();
        const std::size_t bytes = rows * sizeof(D3DXBONECOMBINATION) + rows * most * sizeof(DWORD);
        platform::ComPtr<ID3DXBuffer> buffer;
        D3DXCreateBuffer(static_cast<DWORD>(bytes), buffer.Put());
        auto* base = static_cast<std::uint8_t*>(buffer->GetBufferPointer());
        auto* ids = reinterpret_cast<DWORD*>(base + rows * sizeof(D3DXBONECOMBINATION));
        for (std::size_t g = 0; g < rows; ++g) {
            D3DXBONECOMBINATION row{};
            row.AttribId = groups[g].attribute;
            row.FaceStart = groups[g].faceStart;
            row.FaceCount = groups[g].faceCount;
            row.VertexStart = vertexRanges[g].start;
            row.VertexCount = vertexRanges[g].count;
            row.BoneId = ids + g * most;
            for (DWORD j = 0; j < most; ++j)
                row.BoneId[j] = j < groups[g].slots.size() ? groups[g].slots[j] : UINT_MAX;
            std::memcpy(base + g * sizeof(D3DXBONECOMBINATION), &row, sizeof(row));
        }
        *boneCombinationTable = buffer.Detach();
    }
    if (vertexRemap) {
        platform::ComPtr<ID3DXBuffer> buffer;
        D3DXCreateBuffer(static_cast<DWORD>(vertexSource.size() * sizeof(DWORD)), buffer.Put());
        std::memcpy(buffer->GetBufferPointer(), vertexSource.data(),
                    vertexSource.size() * sizeof(DWORD));
        *vertexRemap = buffer.Detach();
    }
    if (faceRemap)
        for (DWORD n = 0; n < faces; ++n) faceRemap[n] = order[n];
    if (adjacencyOut) {
        for (DWORD n = 0; n < faces; ++n)
            for (int k = 0; k < 3; ++k) {
                const DWORD a = adjacencyIn
                                    ? adjacencyIn[3 * static_cast<std::size_t>(order[n]) + k]
                                    : UINT_MAX;
                adjacencyOut[3 * static_cast<std::size_t>(n) + k] =
                    a < faces ? oldToNewFace[a] : UINT_MAX;
            }
    }
    if (maxFaceInfluences) *maxFaceInfluences = most;
    if (numBoneCombinations) *numBoneCombinations = static_cast<DWORD>(groups.size());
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
