/*
 * Implements meshes made of one vertex buffer, one triangle index buffer and an attribute number
 * for each face. D3DXCreateMeshFVF checks the sizes and creates both buffers, and XMesh then holds
 * them, hands them out, draws subsets and clones itself into other vertex formats.
 * DescribeMeshVertex translates format flags into byte offsets, on which cloning and
 * D3DXComputeNormals both depend. Drawing prefers the attribute table and falls back to scanning
 * the attributes of the faces when the table is empty.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d9/d3dx_mesh_impl.h"

namespace platform::d3d9 {
namespace {

HRESULT NoMeshInterface(void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    return E_NOINTERFACE;
}

// If both flags are set, system memory wins over managed; with neither, the buffer goes to the
// default pool. IndexPool follows the same order.
D3DPOOL VertexPool(DWORD options) {
    if (options & D3DXMESH_VB_SYSTEMMEM) return D3DPOOL_SYSTEMMEM;
    if (options & D3DXMESH_VB_MANAGED) return D3DPOOL_MANAGED;
    return D3DPOOL_DEFAULT;
}

D3DPOOL IndexPool(DWORD options) {
    if (options & D3DXMESH_IB_SYSTEMMEM) return D3DPOOL_SYSTEMMEM;
    if (options & D3DXMESH_IB_MANAGED) return D3DPOOL_MANAGED;
    return D3DPOOL_DEFAULT;
}

DWORD VertexUsage(DWORD options) {
    DWORD usage = 0;
    if (options & D3DXMESH_VB_WRITEONLY) usage |= D3DUSAGE_WRITEONLY;
    if (options & D3DXMESH_VB_DYNAMIC) usage |= D3DUSAGE_DYNAMIC;
    return usage;
}

DWORD IndexUsage(DWORD options) {
    DWORD usage = 0;
    if (options & D3DXMESH_IB_WRITEONLY) usage |= D3DUSAGE_WRITEONLY;
    if (options & D3DXMESH_IB_DYNAMIC) usage |= D3DUSAGE_DYNAMIC;
    return usage;
}

// Double-precision vector for the normal computation, so that sums over many faces lose little
// accuracy.
struct MeshVec {
    double x, y, z;
};

MeshVec ReadMeshVec(const std::uint8_t* p) {
    float f[3];
    // Copies because a vertex inside a byte buffer need not be aligned for float access.
    std::memcpy(f, p, sizeof(f));
    return {f[0], f[1], f[2]};
}

MeshVec MeshSub(const MeshVec& a, const MeshVec& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
MeshVec MeshCross(const MeshVec& a, const MeshVec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double MeshDot(const MeshVec& a, const MeshVec& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
double MeshLength(const MeshVec& a) {
    return std::sqrt(MeshDot(a, a));
}

}  // namespace

HRESULT XBuffer::QueryInterface(REFIID, void** object) {
    return NoMeshInterface(object);
}

// Walks the parts in the fixed order of the format and records where each begins. Parts that are
// absent keep their default offset, and users take a negative offset as absent. On false the
// contents of parts may be incomplete and must not be used.
bool DescribeMeshVertex(DWORD fvf, MeshVertexParts* parts) {
    *parts = MeshVertexParts{};
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    UINT offset;
    if (position == D3DFVF_XYZ) {
        offset = 12;
    } else if (position >= D3DFVF_XYZB1 && position <= D3DFVF_XYZB5) {
        // The position codes rise by 2 per blend weight, starting from D3DFVF_XYZRHW, which is 4.
        // D3DFVF_XYZB3 is 10, so it has 3 weights and the next part begins at byte 24.
        parts->weights = (position - D3DFVF_XYZRHW) / 2;
        offset = 12 + 4 * parts->weights;
    } else {
        return false;  // meshes hold untransformed vertices
    }
    if (fvf & D3DFVF_NORMAL) {
        parts->normal = static_cast<int>(offset);
        offset += 12;
    }
    // Point size is stepped over but not recorded, so cloning does not carry it across.
    if (fvf & D3DFVF_PSIZE) offset += 4;
    if (fvf & D3DFVF_DIFFUSE) {
        parts->diffuse = static_cast<int>(offset);
        offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        parts->specular = static_cast<int>(offset);
        offset += 4;
    }
    const UINT count = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // The formats define at most eight texture sets, and the loops over tex and texSize cover
    // eight.
    if (count > 8) return false;
    for (UINT i = 0; i < count; ++i) {
        const DWORD code = (fvf >> (16 + 2 * i)) & 3;
        parts->tex[i] = static_cast<int>(offset);
        parts->texSize[i] = code == 0 ? 8 : code == 1 ? 12 : code == 2 ? 16 : 4;
        offset += parts->texSize[i];
    }
    parts->size = offset;
    return true;
}

// Copies the parts that both layouts contain. Position and blend weights are left to the caller,
// and parts missing from the source leave the destination bytes as they were.
void CopyMeshVertexParts(const MeshVertexParts& from, const std::uint8_t* source,
                         const MeshVertexParts& to, std::uint8_t* destination) {
    auto copy = [&](int a, int b, UINT n) {
        if (a >= 0 && b >= 0) std::memcpy(destination + b, source + a, n);
    };
    copy(from.normal, to.normal, 12);
    copy(from.diffuse, to.diffuse, 4);
    copy(from.specular, to.specular, 4);
    // The smaller size limits the copy: from three floats to two, 8 bytes are copied and the third
    // float is dropped.
    for (int t = 0; t < 8; ++t)
        copy(from.tex[t], to.tex[t], std::min(from.texSize[t], to.texSize[t]));
}

// Faces all start with attribute 0 and the attribute table starts empty, so DrawSubset(0) draws
// the whole mesh until either is changed.
XMesh::XMesh(IDirect3DDevice9* device, DWORD options, DWORD fvf, DWORD numFaces, DWORD numVertices,
             platform::ComPtr<IDirect3DVertexBuffer9> vb,
             platform::ComPtr<IDirect3DIndexBuffer9> ib)
    : options_(options),
      fvf_(fvf),
      numFaces_(numFaces),
      numVertices_(numVertices),
      vertexSize_(D3DXGetFVFVertexSize(fvf)),
      vb_(std::move(vb)),
      ib_(std::move(ib)),
      attributes_(numFaces, 0) {
    device->AddRef();
    device_ = platform::ComPtr<IDirect3DDevice9>(device);
    // The index width is read from the buffer itself, and options_ is brought into line when it is
    // 32-bit.
    D3DINDEXBUFFER_DESC desc{};
    ib_->GetDesc(&desc);
    indices32_ = desc.Format == D3DFMT_INDEX32;
    if (indices32_) options_ |= D3DXMESH_32BIT;
}

// Gives null for a null pointer or for a mesh that is some other implementation of the interface.
XMesh* AsXMesh(ID3DXBaseMesh* mesh) {
    return dynamic_cast<XMesh*>(mesh);
}

HRESULT XMesh::QueryInterface(REFIID, void** object) {
    return NoMeshInterface(object);
}

// Adds a reference that the caller must release; the two buffer getters do the same.
HRESULT XMesh::GetDevice(IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_.Get();
    return D3D_OK;
}

HRESULT XMesh::GetVertexBuffer(IDirect3DVertexBuffer9** buffer) {
    if (!buffer) return D3DERR_INVALIDCALL;
    vb_->AddRef();
    *buffer = vb_.Get();
    return D3D_OK;
}

HRESULT XMesh::GetIndexBuffer(IDirect3DIndexBuffer9** buffer) {
    if (!buffer) return D3DERR_INVALIDCALL;
    ib_->AddRef();
    *buffer = ib_.Get();
    return D3D_OK;
}

// Offset 0 with size 0 locks the entire buffer.
HRESULT XMesh::LockVertexBuffer(DWORD flags, LPVOID* data) {
    if (!data) return D3DERR_INVALIDCALL;
    return vb_->Lock(0, 0, data, flags);
}

HRESULT XMesh::UnlockVertexBuffer() {
    return vb_->Unlock();
}

HRESULT XMesh::LockIndexBuffer(DWORD flags, LPVOID* data) {
    if (!data) return D3DERR_INVALIDCALL;
    return ib_->Lock(0, 0, data, flags);
}

HRESULT XMesh::UnlockIndexBuffer() {
    return ib_->Unlock();
}

// Hands out the live storage, so writes count at once and unlocking has nothing to do. As long as
// an attribute table is set, DrawSubset goes by the table and does not look at these values.
HRESULT XMesh::LockAttributeBuffer(DWORD, DWORD** data) {
    if (!data) return D3DERR_INVALIDCALL;
    *data = attributes_.data();
    return D3D_OK;
}

HRESULT XMesh::UnlockAttributeBuffer() {
    return D3D_OK;
}

// A first call with a null table asks for the count. The value passed in size is not read as a
// capacity, so table must have room for every entry.
HRESULT XMesh::GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) {
    if (!size) return D3DERR_INVALIDCALL;
    if (table) std::copy(table_.begin(), table_.end(), table);
    *size = static_cast<DWORD>(table_.size());
    return D3D_OK;
}

// Replaces the table only after each range has passed, so a failure keeps the old one. Size 0
// clears it and returns DrawSubset to scanning faces.
HRESULT XMesh::SetAttributeTable(const D3DXATTRIBUTERANGE* table, DWORD size) {
    if (size != 0 && !table) return D3DERR_INVALIDCALL;
    for (DWORD i = 0; i < size; ++i) {
        const D3DXATTRIBUTERANGE& r = table[i];
        // Subtracting avoids overflow: with 100 faces, start 90 and count 0xFFFFFFFF would add up
        // to 89 in 32 bits, but the count is compared with the 10 faces left.
        if (r.FaceStart > numFaces_ || r.FaceCount > numFaces_ - r.FaceStart ||
            r.VertexStart > numVertices_ || r.VertexCount > numVertices_ - r.VertexStart)
            return D3DERR_INVALIDCALL;
    }
    table_.assign(table, table + size);
    return D3D_OK;
}

// Returns the indices widened to 32 bits, three per face, or an empty vector when the lock fails.
std::vector<std::uint32_t> XMesh::ReadIndices() {
    std::vector<std::uint32_t> out(static_cast<std::size_t>(numFaces_) * 3);
    void* data = nullptr;
    if (FAILED(ib_->Lock(0, 0, &data, D3DLOCK_READONLY))) return {};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (indices32_) {
            std::memcpy(&out[i], bytes + 4 * i, 4);
        } else {
            std::uint16_t v;
            std::memcpy(&v, bytes + 2 * i, 2);
            out[i] = v;
        }
    }
    ib_->Unlock();
    return out;
}

HRESULT XMesh::DrawSubset(DWORD attribId) {
    HRESULT hr = device_->SetFVF(fvf_);
    if (SUCCEEDED(hr)) hr = device_->SetStreamSource(0, vb_.Get(), 0, vertexSize_);
    if (SUCCEEDED(hr)) hr = device_->SetIndices(ib_.Get());
    if (FAILED(hr)) return hr;
    // With a table only the first range with this attribute is drawn, so each attribute should
    // have one contiguous range. An unknown attribute draws nothing and still succeeds.
    if (!table_.empty()) {
        for (const D3DXATTRIBUTERANGE& r : table_) {
            if (r.AttribId != attribId) continue;
            if (r.FaceCount == 0) return D3D_OK;
            return device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, r.VertexStart,
                                                 r.VertexCount, r.FaceStart * 3, r.FaceCount);
        }
        return D3D_OK;
    }
    // Without a table: each run of faces with the attribute.
    std::vector<std::uint32_t> indices = ReadIndices();
    // With attributes 0, 0, 1, 0 and attribute 0 requested, this issues two draws: faces 0 and 1
    // from index 0, then face 3 from index 9.
    for (DWORD f = 0; f < numFaces_;) {
        if (attributes_[f] != attribId) {
            ++f;
            continue;
        }
        DWORD end = f;
        // Tracks the lowest and highest vertex used by the run; both are inclusive, hence hi - lo
        // + 1 vertices in the call.
        std::uint32_t lo = UINT32_MAX, hi = 0;
        while (end < numFaces_ && attributes_[end] == attribId) {
            for (int k = 0; k < 3; ++k) {
                lo = std::min(lo, indices[3 * end + k]);
                hi = std::max(hi, indices[3 * end + k]);
            }
            ++end;
        }
        hr = device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, lo, hi - lo + 1, f * 3, end - f);
        if (FAILED(hr)) return hr;
        f = end;
    }
    return D3D_OK;
}

// Copies the mesh into a new one with another vertex format, on the mesh's own device if none is
// given. The clone is returned only at the very end, so a failure leaves the caller with null, and
// `made` releases the unfinished mesh.
HRESULT XMesh::CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** clone) {
    if (!clone) return D3DERR_INVALIDCALL;
    *clone = nullptr;
    MeshVertexParts from, to;
    if (!DescribeMeshVertex(fvf_, &from) || !DescribeMeshVertex(fvf, &to))
        return D3DERR_INVALIDCALL;
    if (!device) device = device_.Get();
    // The clone keeps 32-bit indices when the mesh has them.
    if (indices32_) options |= D3DXMESH_32BIT;
    platform::ComPtr<ID3DXMesh> made;
    HRESULT hr = D3DXCreateMeshFVF(numFaces_, numVertices_, options, fvf, device, made.Put());
    if (FAILED(hr)) return hr;
    // D3DXCreateMeshFVF creates an XMesh, so this cast finds one and its private members can be
    // filled directly.
    XMesh* out = AsXMesh(made.Get());

    void* src = nullptr;
    void* dst = nullptr;
    if (FAILED(hr = vb_->Lock(0, 0, &src, D3DLOCK_READONLY))) return hr;
    if (FAILED(hr = out->vb_->Lock(0, 0, &dst, 0))) {
        vb_->Unlock();
        return hr;
    }
    const auto* s = static_cast<const std::uint8_t*>(src);
    auto* d = static_cast<std::uint8_t*>(dst);
    const UINT commonWeights = std::min(from.weights, to.weights);
    for (DWORD v = 0; v < numVertices_; ++v) {
        const std::uint8_t* sv = s + static_cast<std::size_t>(v) * from.size;
        std::uint8_t* dv = d + static_cast<std::size_t>(v) * to.size;
        // Position plus the weights both formats have: going from three weights to one copies 12 +
        // 4 = 16 bytes.
        std::memcpy(dv, sv, 12 + 4 * commonWeights);
        CopyMeshVertexParts(from, sv, to, dv);
    }
    out->vb_->Unlock();
    vb_->Unlock();

    // Indices as they are (the clone's index size is at least as large).
    std::vector<std::uint32_t> indices = ReadIndices();
    if (FAILED(hr = out->ib_->Lock(0, 0, &dst, 0))) return hr;
    d = static_cast<std::uint8_t*>(dst);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (out->indices32_) {
            std::memcpy(d + 4 * i, &indices[i], 4);
        } else {
            // Nothing is cut off here, because a source with 32-bit indices forces a 32-bit clone
            // and these values came from 16 bits.
            const std::uint16_t v = static_cast<std::uint16_t>(indices[i]);
            std::memcpy(d + 2 * i, &v, 2);
        }
    }
    out->ib_->Unlock();
    // Faces and vertices keep their count and order, so attributes and table ranges fit the clone
    // unchanged.
    out->attributes_ = attributes_;
    out->table_ = table_;
    *clone = made.Detach();
    return D3D_OK;
}

}  // namespace platform::d3d9

using platform::d3d9::XMesh;

HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer) {
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = new platform::d3d9::XBuffer(size);
    return D3D_OK;
}

// Validates the request, creates both buffers and wraps them in an XMesh. If the index buffer
// fails, the vertex buffer is released by its smart pointer.
HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf,
                          IDirect3DDevice9* device, ID3DXMesh** mesh) {
    if (!mesh) return D3DERR_INVALIDCALL;
    *mesh = nullptr;
    platform::d3d9::MeshVertexParts parts;
    if (!device || numFaces == 0 || numVertices == 0 ||
        !platform::d3d9::DescribeMeshVertex(fvf, &parts))
        return D3DERR_INVALIDCALL;
    // More than 65535 vertices force 32-bit indices even without the flag, since 16 bits could not
    // address them all.
    const bool wide = (options & D3DXMESH_32BIT) != 0 || numVertices > 0xFFFF;
    // Computed in 64 bits so the limit check sees the true size; 200,000,000 vertices of 32 bytes
    // are 6,400,000,000 bytes, which would wrap in 32 bits.
    const std::uint64_t vbBytes = static_cast<std::uint64_t>(numVertices) * parts.size;
    const std::uint64_t ibBytes = static_cast<std::uint64_t>(numFaces) * 3 * (wide ? 4 : 2);
    if (vbBytes > 0x7FFFFFFF || ibBytes > 0x7FFFFFFF) return E_OUTOFMEMORY;
    platform::ComPtr<IDirect3DVertexBuffer9> vb;
    platform::ComPtr<IDirect3DIndexBuffer9> ib;
    HRESULT hr =
        device->CreateVertexBuffer(static_cast<UINT>(vbBytes), platform::d3d9::VertexUsage(options),
                                   fvf, platform::d3d9::VertexPool(options), vb.Put(), nullptr);
    if (FAILED(hr)) return hr;
    hr = device->CreateIndexBuffer(static_cast<UINT>(ibBytes), platform::d3d9::IndexUsage(options),
                                   wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                                   platform::d3d9::IndexPool(options), ib.Put(), nullptr);
    if (FAILED(hr)) return hr;
    *mesh = new XMesh(device, options, fvf, numFaces, numVertices, std::move(vb), std::move(ib));
    return D3D_OK;
}

// Sums the unit normals of the faces around each vertex, weighted by the corner angle, and stores
// the normalized sum. The adjacency argument is ignored, so vertices at the same position with
// different indices are not smoothed together.
HRESULT D3DXComputeNormals(ID3DXBaseMesh* meshI, const DWORD*) {
    using namespace platform::d3d9;
    XMesh* mesh = meshI ? AsXMesh(meshI) : nullptr;
    if (!mesh) return D3DERR_INVALIDCALL;
    MeshVertexParts parts;
    if (!DescribeMeshVertex(mesh->GetFVF(), &parts) || parts.normal < 0) return D3DERR_INVALIDCALL;
    const std::vector<std::uint32_t> indices = mesh->ReadIndices();
    // ReadIndices reports a failed lock as an empty vector, which is caught here.
    if (indices.size() != static_cast<std::size_t>(mesh->GetNumFaces()) * 3) return E_FAIL;
    void* data = nullptr;
    HRESULT hr = mesh->LockVertexBuffer(0, &data);
    if (FAILED(hr)) return hr;
    auto* bytes = static_cast<std::uint8_t*>(data);
    const DWORD count = mesh->GetNumVertices();
    std::vector<MeshVec> sums(count, MeshVec{0, 0, 0});
    auto at = [&](std::uint32_t v) { return bytes + static_cast<std::size_t>(v) * parts.size; };
    for (std::size_t f = 0; f + 2 < indices.size(); f += 3) {
        const std::uint32_t idx[3] = {indices[f], indices[f + 1], indices[f + 2]};
        // Skips faces that point past the vertex buffer, which would otherwise be read and written
        // out of bounds.
        if (idx[0] >= count || idx[1] >= count || idx[2] >= count) continue;
        const MeshVec p[3] = {ReadMeshVec(at(idx[0])), ReadMeshVec(at(idx[1])),
                              ReadMeshVec(at(idx[2]))};
        // The winding decides the side: (0, 0, 0), (1, 0, 0), (0, 1, 0) gives +z.
        MeshVec n = MeshCross(MeshSub(p[1], p[0]), MeshSub(p[2], p[0]));
        const double len = MeshLength(n);
        // A triangle without area has no direction and contributes nothing.
        if (len == 0.0) continue;
        n = {n.x / len, n.y / len, n.z / len};
        for (int k = 0; k < 3; ++k) {
            const MeshVec a = MeshSub(p[(k + 1) % 3], p[k]);
            const MeshVec b = MeshSub(p[(k + 2) % 3], p[k]);
            const double la = MeshLength(a), lb = MeshLength(b);
            if (la == 0.0 || lb == 0.0) continue;
            // The angle weight makes the result independent of how a flat face is split: a square
            // corner counts 90 degrees whether one triangle covers it or two with 45 each.
            // Clamping matters because rounding can push the quotient just past 1, where acos
            // returns NaN.
            const double angle = std::acos(std::clamp(MeshDot(a, b) / (la * lb), -1.0, 1.0));
            sums[idx[k]].x += angle * n.x;
            sums[idx[k]].y += angle * n.y;
            sums[idx[k]].z += angle * n.z;
        }
    }
    for (DWORD v = 0; v < count; ++v) {
        const double len = MeshLength(sums[v]);
        // Vertices used by no valid face, or whose contributions cancel out, get a zero normal.
        float n[3] = {0, 0, 0};
        if (len > 0.0) {
            n[0] = static_cast<float>(sums[v].x / len);
            n[1] = static_cast<float>(sums[v].y / len);
            n[2] = static_cast<float>(sums[v].z / len);
        }
        std::memcpy(at(v) + parts.normal, n, sizeof(n));
    }
    return mesh->UnlockVertexBuffer();
}
