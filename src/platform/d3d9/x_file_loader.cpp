// D3DXLoadMeshHierarchyFromXInMemory: the tree of an X file (text, binary or compressed) turned
// into frames, mesh containers (through the caller's allocator), skin information and an animation
// controller.
#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

#include "platform/d3d9/d3dx_mesh_impl.h"
#include "platform/d3d9/x_file_reader.h"

namespace platform::d3d9 {
namespace {

using xfile::XNumbers;
using xfile::XObject;

// Counts are bounded by the numbers the object holds, so nothing outgrows the file.
constexpr unsigned kMaxXCount = 1u << 24;

// Looks at direct members only and keeps the file's order. A member that refers to an object
// elsewhere counts like a nested one, as owned is not tested.
std::vector<const XObject*> MembersOfType(const XObject& object, const char* type) {
    std::vector<const XObject*> out;
    for (const auto& m : object.members)
        if (m.object && m.object->type == type) out.push_back(m.object);
    return out;
}

// The mesh readers take nullptr to mean that an optional part is absent. Further members of the
// type are passed over.
const XObject* FirstMemberOfType(const XObject& object, const char* type) {
    for (const auto& m : object.members)
        if (m.object && m.object->type == type) return m.object;
    return nullptr;
}

// Sixteen numbers, row by row. ok() is asked once after them, so *m is of no use when this returns
// false.
bool ReadXMatrix(XNumbers& n, D3DXMATRIX* m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m->m[r][c] = static_cast<float>(n.Float());
    return n.ok();
}

// A polygon corner before welding: an index into the positions and one into the separate list of
// normals. normal is 0 and unused when the mesh has none.
struct Corner {
    std::uint32_t position;
    std::uint32_t normal;
};

struct LoadedTriangle {
    Corner corner[3];
    // The index of the material, by which WeldMesh sorts.
    DWORD attribute;
};

// The three neighbours of each face across its edges (UINT_MAX for none), edges matched by the
// positions of their ends.
std::vector<DWORD> ComputeAdjacency(const std::vector<std::uint32_t>& indices,
                                    const std::vector<std::uint32_t>& positionOf) {
    const std::size_t faces = indices.size() / 3;
    std::vector<DWORD> adjacency(indices.size(), UINT_MAX);
    // Edges have a direction, from a to b in the winding of their face. Two neighbours wound the
    // same way run along their common edge in opposite directions, so the second loop looks for
    // key(b, a).
    std::unordered_map<std::uint64_t, std::vector<std::pair<DWORD, int>>> edges;
    auto key = [](std::uint32_t a, std::uint32_t b) {
        return (static_cast<std::uint64_t>(a) << 32) | b;
    };
    for (std::size_t f = 0; f < faces; ++f)
        for (int k = 0; k < 3; ++k) {
            // Compares positions, not vertices: a vertex split for its normal would otherwise open
            // a seam between faces that touch.
            const std::uint32_t a = positionOf[indices[3 * f + k]];
            const std::uint32_t b = positionOf[indices[3 * f + (k + 1) % 3]];
            edges[key(a, b)].push_back({static_cast<DWORD>(f), k});
        }
    for (std::size_t f = 0; f < faces; ++f)
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = positionOf[indices[3 * f + k]];
            const std::uint32_t b = positionOf[indices[3 * f + (k + 1) % 3]];
            auto it = edges.find(key(b, a));
            if (it == edges.end()) continue;
            // Where several faces share the edge, the first one other than f is taken. For
            // triangles 0, 1, 2 and 2, 1, 3 the edge from 1 to 2 of face 0 meets the edge from 2
            // to 1 of face 1, so adjacency[1] is 1 and adjacency[3] is 0.
            for (const auto& [other, edge] : it->second) {
                if (other == f) continue;
                adjacency[3 * f + k] = other;
                break;
            }
        }
    return adjacency;
}

// A Mesh object as read: positions, polygons and what its optional members add.
struct XMeshData {
    std::vector<float> positions;                         // x, y, z of each
    std::vector<std::vector<std::uint32_t>> polygons;     // the positions of each one's corners
    std::vector<float> normals;                           // x, y, z of each
    std::vector<std::vector<std::uint32_t>> normalFaces;  // the normals of each one's corners
    std::vector<float> uvs;                               // u, v of each position
    // One for each polygon, all 0 when the file has no material list.
    std::vector<DWORD> polygonMaterial;
    std::vector<D3DXMATERIAL> materials;
    std::vector<std::string> textureNames;  // what the materials' pTextureFilename point into

    unsigned VertexCount() const { return static_cast<unsigned>(positions.size() / 3); }
    bool HasNormals() const { return !normals.empty(); }
    bool HasUv() const { return !uvs.empty(); }
};

// Follows the file's order: vertex count, positions, polygon count, then the corner count and
// indices of each polygon. It has to run before the other ReadMesh functions, which compare their
// counts with what it found.
bool ReadMeshGeometry(const XObject& object, XMeshData* m) {
    XNumbers n(object);
    // A vertex takes three numbers, so with 30 left at most 10 vertices are allowed. This keeps
    // the resize in proportion to the file.
    const unsigned vertexCount = n.Count(std::min<std::size_t>(kMaxXCount, n.left() / 3));
    m->positions.resize(static_cast<std::size_t>(vertexCount) * 3);
    for (float& p : m->positions) p = static_cast<float>(n.Float());
    // Turning away 0 here also keeps vertexCount - 1 below from wrapping round.
    if (!n.ok() || vertexCount == 0) return false;
    const unsigned polygonCount = n.Count(std::min<std::size_t>(kMaxXCount, n.left()));
    m->polygons.resize(n.ok() ? polygonCount : 0);
    for (auto& poly : m->polygons) {
        const unsigned corners =
            n.Count(static_cast<unsigned>(std::min<std::size_t>(kMaxXCount, n.left())));
        // Fewer than three corners would give no triangle in WeldMesh's fan.
        if (!n.ok() || corners < 3) return false;
        poly.resize(corners);
        for (auto& c : poly) c = n.Count(vertexCount - 1);
    }
    if (!n.ok() || polygonCount == 0) return false;
    // FillVertices and ReadSkin use these indices without a test of their own, so each one is held
    // against the vertex count here.
    for (const auto& poly : m->polygons)
        for (std::uint32_t c : poly)
            if (c >= vertexCount) return false;
    return true;
}

// Normals: their own list, indexed per polygon corner.
bool ReadMeshNormals(const XObject& object, XMeshData* m) {
    const XObject* o = FirstMemberOfType(object, "MeshNormals");
    // Normals are optional: normals stays empty and HasNormals tells the later steps.
    if (!o) return true;
    XNumbers nn(*o);
    const unsigned count = nn.Count(std::min<std::size_t>(kMaxXCount, nn.left() / 3));
    m->normals.resize(static_cast<std::size_t>(count) * 3);
    for (float& v : m->normals) v = static_cast<float>(nn.Float());
    const unsigned faces = nn.Count(kMaxXCount);
    // Normal faces pair with polygons by their index, so the counts must agree. A count of 0 has
    // to be refused before count - 1 serves as a limit.
    if (!nn.ok() || faces != m->polygons.size() || count == 0) return false;
    m->normalFaces.resize(faces);
    for (std::size_t f = 0; f < faces; ++f) {
        const unsigned corners = nn.Count(kMaxXCount);
        // WeldMesh reads normalFaces[p][k] for each corner k of polygon p, so both lists need the
        // same length.
        if (!nn.ok() || corners != m->polygons[f].size()) return false;
        m->normalFaces[f].resize(corners);
        for (auto& c : m->normalFaces[f]) c = nn.Count(count - 1);
    }
    return nn.ok();
}

// There is one (u, v) for each position, in the same order, so texture coordinates do not split a
// vertex as normals do. Any other count is refused; a mesh without the member is fine.
bool ReadMeshTextureCoords(const XObject& object, XMeshData* m) {
    const XObject* o = FirstMemberOfType(object, "MeshTextureCoords");
    if (!o) return true;
    XNumbers nt(*o);
    const unsigned count = nt.Count(kMaxXCount);
    if (!nt.ok() || count != m->VertexCount()) return false;
    m->uvs.resize(static_cast<std::size_t>(count) * 2);
    for (float& v : m->uvs) v = static_cast<float>(nt.Float());
    return nt.ok();
}

// Materials and the material of each polygon.
bool ReadMeshMaterials(const XObject& object, XMeshData* m) {
    const std::size_t polygonCount = m->polygons.size();
    // Filled before the first return, because WeldMesh reads an entry for each polygon even when
    // there is no list.
    m->polygonMaterial.assign(polygonCount, 0);
    const XObject* o = FirstMemberOfType(object, "MeshMaterialList");
    if (!o) return true;
    XNumbers nm(*o);
    const unsigned count = nm.Count(0xFFFF);
    const unsigned indexCount = nm.Count(std::min<std::size_t>(kMaxXCount, nm.left()));
    std::vector<DWORD> list(nm.ok() ? indexCount : 0);
    // With no materials 0 is the one index allowed, and count - 1 is not formed.
    for (DWORD& v : list) v = count ? nm.Count(count - 1) : nm.Count(0);
    if (!nm.ok()) return false;
    // A list of 0, 2 for five polygons gives 0, 2, 2, 2, 2. An empty list leaves them all at 0.
    for (std::size_t p = 0; p < polygonCount && !list.empty(); ++p)
        m->polygonMaterial[p] = list[std::min(p, list.size() - 1)];  // the last one goes on
    const auto found = MembersOfType(*o, "Material");
    // found[i] is read for each i below count, so too few fail. Extra ones are ignored.
    if (found.size() < count) return false;
    m->materials.resize(count);
    m->textureNames.resize(count);
    for (unsigned i = 0; i < count; ++i) {
        XNumbers mv(*found[i]);
        D3DMATERIAL9& d = m->materials[i].MatD3D;
        d = D3DMATERIAL9{};
        // The order of evaluation inside braces is from left to right, so the calls take red,
        // green, blue and alpha as they follow in the file. Arguments of an ordinary function call
        // would not promise that order.
        d.Diffuse = {static_cast<float>(mv.Float()), static_cast<float>(mv.Float()),
                     static_cast<float>(mv.Float()), static_cast<float>(mv.Float())};
        d.Power = static_cast<float>(mv.Float());
        // Specular and emissive have three numbers in the file, so their alpha is set to 1.
        d.Specular = {static_cast<float>(mv.Float()), static_cast<float>(mv.Float()),
                      static_cast<float>(mv.Float()), 1.0f};
        d.Emissive = {static_cast<float>(mv.Float()), static_cast<float>(mv.Float()),
                      static_cast<float>(mv.Float()), 1.0f};
        if (!mv.ok()) return false;
        // Either spelling of the type is taken, the first one by preference.
        const XObject* tex = FirstMemberOfType(*found[i], "TextureFilename");
        if (!tex) tex = FirstMemberOfType(*found[i], "TextureFileName");
        if (tex && !tex->strings.empty()) m->textureNames[i] = tex->strings[0];
    }
    // Done once all names are in place, since assigning to a string can move its characters and
    // leave an earlier pointer dangling. An empty name becomes a null pointer.
    for (unsigned i = 0; i < count; ++i)
        m->materials[i].pTextureFilename =
            m->textureNames[i].empty() ? nullptr : m->textureNames[i].data();
    return true;
}

// The triangles of a mesh (polygons as fans, in the order of their materials) and its
// vertices: a position keeps its place for its first normal; each further normal it meets gets
// a vertex of its own at the end.
struct WeldedMesh {
    std::vector<LoadedTriangle> triangles;
    // The way back from a vertex to the file's position, needed for the adjacency and the skin
    // weights.
    std::vector<std::uint32_t> positionOf;  // of each vertex
    std::vector<std::int64_t> normalOf;     // of each vertex, -1 for none
    std::vector<std::uint32_t> indices;     // three for each triangle
};

// False when the mesh has too many triangles.
bool WeldMesh(const XMeshData& m, WeldedMesh* w) {
    const bool hasNormals = m.HasNormals();
    for (std::size_t p = 0; p < m.polygons.size(); ++p) {
        const auto& poly = m.polygons[p];
        auto corner = [&](std::size_t k) {
            return Corner{poly[k], hasNormals ? m.normalFaces[p][k] : 0u};
        };
        // A polygon of five corners gives (0, 1, 2), (0, 2, 3) and (0, 3, 4), all in its own
        // winding.
        for (std::size_t k = 1; k + 1 < poly.size(); ++k)
            w->triangles.push_back({{corner(0), corner(k), corner(k + 1)}, m.polygonMaterial[p]});
    }
    if (w->triangles.size() > kMaxXCount) return false;
    // Brings the triangles of one material together, so that FillAttributes finds a single run for
    // each. A stable sort keeps the file's order within a material. Indices, attributes and
    // adjacency are made afterwards and follow the sorted order.
    std::stable_sort(
        w->triangles.begin(), w->triangles.end(),
        [](const LoadedTriangle& a, const LoadedTriangle& b) { return a.attribute < b.attribute; });
    const unsigned vertexCount = m.VertexCount();
    w->positionOf.resize(vertexCount);
    w->normalOf.assign(vertexCount, -1);
    for (std::uint32_t v = 0; v < vertexCount; ++v) w->positionOf[v] = v;
    // The vertices added for further normals, by position and normal, so that corners with the
    // same pair share one.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> extra;
    w->indices.reserve(w->triangles.size() * 3);
    for (const LoadedTriangle& t : w->triangles)
        for (const Corner& c : t.corner) {
            std::uint32_t v = c.position;
            if (hasNormals) {
                // With 100 positions, position 7 first met with normal 2 stays vertex 7. Met later
                // with normal 5 it becomes vertex 100, and positionOf[100] is 7.
                if (w->normalOf[v] < 0) {
                    w->normalOf[v] = c.normal;
                } else if (w->normalOf[v] != c.normal) {
                    // emplace leaves an existing entry alone, so the size offered as the new index
                    // counts only when added is true.
                    auto [it, added] =
                        extra.emplace(std::make_pair(c.position, c.normal),
                                      static_cast<std::uint32_t>(w->positionOf.size()));
                    if (added) {
                        w->positionOf.push_back(c.position);
                        w->normalOf.push_back(c.normal);
                    }
                    v = it->second;
                }
            }
            w->indices.push_back(v);
        }
    return true;
}

// fvf must be the one the mesh was created with, since the offsets and the stride in parts come
// from it.
HRESULT FillVertices(const XMeshData& m, const WeldedMesh& w, DWORD fvf, XMesh* xm) {
    MeshVertexParts parts;
    DescribeMeshVertex(fvf, &parts);
    void* data = nullptr;
    if (HRESULT hr = xm->LockVertexBuffer(0, &data); FAILED(hr)) return hr;
    auto* vb = static_cast<std::uint8_t*>(data);
    for (std::size_t v = 0; v < w.positionOf.size(); ++v) {
        std::uint8_t* dv = vb + v * parts.size;
        const std::uint32_t p = w.positionOf[v];
        std::memcpy(dv, &m.positions[3 * static_cast<std::size_t>(p)], 12);
        // A position that no triangle uses still has -1 here, which must not be used as an index.
        if (m.HasNormals() && w.normalOf[v] >= 0)
            std::memcpy(dv + parts.normal, &m.normals[3 * static_cast<std::size_t>(w.normalOf[v])],
                        12);
        // Looked up by position, so all vertices split from one position get the same coordinates.
        if (m.HasUv()) std::memcpy(dv + parts.tex[0], &m.uvs[2 * static_cast<std::size_t>(p)], 8);
    }
    xm->UnlockVertexBuffer();
    return D3D_OK;
}

HRESULT FillIndices(const std::vector<std::uint32_t>& indices, XMesh* xm) {
    void* data = nullptr;
    if (HRESULT hr = xm->LockIndexBuffer(0, &data); FAILED(hr)) return hr;
    auto* ib = static_cast<std::uint8_t*>(data);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        // The mesh decides the width: index 5 goes to byte 20 with 32-bit indices and to byte 10
        // with 16-bit ones.
        if (xm->uses32BitIndices()) {
            std::memcpy(ib + 4 * i, &indices[i], 4);
        } else {
            const std::uint16_t v16 = static_cast<std::uint16_t>(indices[i]);
            std::memcpy(ib + 2 * i, &v16, 2);
        }
    }
    xm->UnlockIndexBuffer();
    return D3D_OK;
}

// Each face's material, and the attribute table of the runs of one material.
void FillAttributes(const WeldedMesh& w, XMesh* xm) {
    DWORD* attributes = nullptr;
    xm->LockAttributeBuffer(0, &attributes);
    std::vector<D3DXATTRIBUTERANGE> table;
    for (std::size_t f = 0; f < w.triangles.size(); ++f) {
        attributes[f] = w.triangles[f].attribute;
        // The triangles are already sorted, so a change of material begins a new range and no
        // material comes back later.
        if (table.empty() || table.back().AttribId != w.triangles[f].attribute)
            table.push_back({w.triangles[f].attribute, static_cast<DWORD>(f), 0, UINT_MAX, 0});
        D3DXATTRIBUTERANGE& r = table.back();
        ++r.FaceCount;
        for (int k = 0; k < 3; ++k) {
            const DWORD v = w.indices[3 * f + k];
            // UINT_MAX marks a range without a vertex yet. end is formed from the old start, so it
            // has to come before VertexStart moves: with start 4 and count 3, vertex 2 leaves end
            // at 7 and gives start 2 and count 5.
            const DWORD end =
                r.VertexStart == UINT_MAX ? v + 1 : std::max(r.VertexStart + r.VertexCount, v + 1);
            r.VertexStart = std::min(r.VertexStart, v);
            r.VertexCount = end - r.VertexStart;
        }
    }
    xm->UnlockAttributeBuffer();
    xm->SetAttributeTable(table.data(), static_cast<DWORD>(table.size()));
}

// Builds one hierarchy from one document. Frames come before the controller, because BuildFrame
// collects in targets_ what BuildController passes on. After a failure, the frames already linked
// still hang from *root for the caller to destroy.
class HierarchyLoader {
public:
    HierarchyLoader(IDirect3DDevice9* device, DWORD options, ID3DXAllocateHierarchy* allocator)
        : device_(device), options_(options), allocator_(allocator) {}

    HRESULT Load(const xfile::XDocument& doc, D3DXFRAME** root,
                 ID3DXAnimationController** controller) {
        std::vector<const XObject*> frames, meshes, sets;
        // Holds unless the file has an AnimTicksPerSecond above 0; of several such objects the
        // last one wins.
        double ticksPerSecond = 4800.0;
        for (const auto& o : doc.objects) {
            if (o->type == "Frame") frames.push_back(o.get());
            if (o->type == "Mesh") meshes.push_back(o.get());
            if (o->type == "AnimationSet") sets.push_back(o.get());
            if (o->type == "AnimTicksPerSecond" && !o->numbers.empty() && o->numbers[0] > 0.0)
                ticksPerSecond = o->numbers[0];
        }
        // Animation sets alone make no hierarchy.
        if (frames.empty() && meshes.empty()) return E_FAIL;

        HRESULT hr;
        // A single frame with no mesh beside it becomes the root itself.
        if (frames.size() == 1 && meshes.empty()) {
            hr = BuildFrame(*frames[0], root, 0);
        } else {
            // Several top-level objects hang below an unnamed root.
            hr = allocator_->CreateFrame(nullptr, root);
            if (SUCCEEDED(hr) && !*root) hr = E_OUTOFMEMORY;
            if (SUCCEEDED(hr)) {
                D3DXMatrixIdentity(&(*root)->TransformationMatrix);
                for (const XObject* m : meshes)
                    if (SUCCEEDED(hr)) hr = AddMesh(*m, *root);
                // link is the pointer that the next frame goes into: the root's first child, then
                // the sibling of the frame just built. The frames so keep the file's order.
                D3DXFRAME** link = &(*root)->pFrameFirstChild;
                for (const XObject* f : frames) {
                    if (FAILED(hr)) break;
                    hr = BuildFrame(*f, link, 1);
                    if (*link) link = &(*link)->pFrameSibling;
                }
            }
        }
        // A file without animation sets is no error; no controller is made.
        if (SUCCEEDED(hr) && controller && !sets.empty())
            hr = BuildController(sets, ticksPerSecond, controller);
        return hr;
    }

private:
    // Makes one frame, stores it in *link and fills it from its members, calling itself for nested
    // frames. Since the frame is linked before its members are read, a failure further down leaves
    // it within reach of the caller's clean-up.
    HRESULT BuildFrame(const XObject& object, D3DXFRAME** link, int depth) {
        D3DXFRAME* frame = nullptr;
        HRESULT hr =
            allocator_->CreateFrame(object.name.empty() ? nullptr : object.name.c_str(), &frame);
        if (FAILED(hr)) return hr;
        if (!frame) return E_OUTOFMEMORY;
        *link = frame;  // from here on the hierarchy owns it
        // Cleared before any member can fail, so that a walk over a half-built tree ends here.
        frame->pMeshContainer = nullptr;
        frame->pFrameSibling = nullptr;
        frame->pFrameFirstChild = nullptr;
        // Holds when the frame has no FrameTransformMatrix.
        D3DXMatrixIdentity(&frame->TransformationMatrix);
        // Animations go by the frame's name, so a frame without one is no target. The address is
        // good for as long as the frame lives.
        if (!object.name.empty()) targets_.push_back({object.name, &frame->TransformationMatrix});
        D3DXFRAME** child = &frame->pFrameFirstChild;
        for (const auto& m : object.members) {
            const XObject* o = m.object;
            if (o->type == "FrameTransformMatrix") {
                XNumbers n(*o);
                if (!ReadXMatrix(n, &frame->TransformationMatrix)) return E_FAIL;
            } else if (o->type == "Mesh") {
                if (FAILED(hr = AddMesh(*o, frame))) return hr;
            } else if (o->type == "Frame" && m.owned) {
                // Only a frame nested in place becomes a child, and one merely referred to is
                // passed over. A mesh above is built in either case.
                if (FAILED(hr = BuildFrame(*o, child, depth + 1))) return hr;
                if (*child) child = &(*child)->pFrameSibling;
            }
        }
        return D3D_OK;
    }

    // A Mesh object: its mesh (vertices, indices, material ranges), skin and materials in a mesh
    // container made by the allocator, put last in the frame's list.
    HRESULT AddMesh(const XObject& object, D3DXFRAME* frame) {
        // Has to live until AttachMeshContainer is done, as the materials given to the allocator
        // point at the texture names in it.
        XMeshData data;
        if (!ReadMeshGeometry(object, &data) || !ReadMeshNormals(object, &data) ||
            !ReadMeshTextureCoords(object, &data) || !ReadMeshMaterials(object, &data))
            return E_FAIL;
        WeldedMesh welded;
        if (!WeldMesh(data, &welded)) return E_FAIL;
        // The file's vertex count plus the vertices added for further normals.
        const DWORD outVertices = static_cast<DWORD>(welded.positionOf.size());
        // Holds only the parts the file gave. FillVertices tests the same two conditions before it
        // writes a normal or a coordinate.
        const DWORD fvf =
            D3DFVF_XYZ | (data.HasNormals() ? D3DFVF_NORMAL : 0) | (data.HasUv() ? D3DFVF_TEX1 : 0);
        platform::ComPtr<ID3DXMesh> mesh;
        HRESULT hr = D3DXCreateMeshFVF(static_cast<DWORD>(welded.triangles.size()), outVertices,
                                       options_, fvf, device_, mesh.Put());
        if (FAILED(hr)) return hr;
        XMesh* xm = AsXMesh(mesh.Get());
        if (FAILED(hr = FillVertices(data, welded, fvf, xm))) return hr;
        if (FAILED(hr = FillIndices(welded.indices, xm))) return hr;
        FillAttributes(welded, xm);
        const std::vector<DWORD> adjacency = ComputeAdjacency(welded.indices, welded.positionOf);
        platform::ComPtr<ID3DXSkinInfo> skin;
        // Gets the file's vertex count as well, because SkinWeights objects number positions and
        // not welded vertices.
        if (FAILED(hr = ReadSkin(object, data.VertexCount(), welded.positionOf, fvf, skin.Put())))
            return hr;
        // mesh and skin give up their references on return, so an allocator that keeps either
        // takes a reference of its own.
        return AttachMeshContainer(object, mesh.Get(), data.materials, adjacency, skin.Get(),
                                   frame);
    }

    // Skin weights, moved onto every vertex of their position; none when the mesh has none.
    static HRESULT ReadSkin(const XObject& object, unsigned vertexCount,
                            const std::vector<std::uint32_t>& positionOf, DWORD fvf,
                            ID3DXSkinInfo** skinOut) {
        const auto weights = MembersOfType(object, "SkinWeights");
        if (weights.empty()) return D3D_OK;
        const DWORD outVertices = static_cast<DWORD>(positionOf.size());
        // positionOf turned round: when position 7 was split into vertices 7 and 100,
        // verticesOf[7] holds both.
        std::vector<std::vector<DWORD>> verticesOf(vertexCount);
        for (DWORD v = 0; v < outVertices; ++v) verticesOf[positionOf[v]].push_back(v);
        platform::ComPtr<ID3DXSkinInfo> skin;
        HRESULT hr =
            D3DXCreateSkinInfoFVF(outVertices, fvf, static_cast<DWORD>(weights.size()), skin.Put());
        if (FAILED(hr)) return hr;
        for (DWORD b = 0; b < weights.size(); ++b) {
            const XObject& w = *weights[b];
            if (w.strings.empty()) return E_FAIL;
            XNumbers nw(w);
            // An influence takes two numbers, hence the half. All the indices come first, then all
            // the weights, then the offset matrix.
            const unsigned count = nw.Count(std::min<std::size_t>(kMaxXCount, nw.left() / 2));
            std::vector<DWORD> which(nw.ok() ? count : 0);
            for (DWORD& v : which) v = nw.Count(vertexCount - 1);
            std::vector<float> amount(which.size());
            for (float& a : amount) a = static_cast<float>(nw.Float());
            D3DXMATRIX offset;
            if (!ReadXMatrix(nw, &offset)) return E_FAIL;
            std::vector<DWORD> outWhich;
            std::vector<float> outAmount;
            // A weight of 0.5 on position 7 becomes 0.5 on vertex 7 and 0.5 on vertex 100. If a
            // copy were left out, it would stay behind as the bone moves and the surface would
            // tear.
            for (std::size_t i = 0; i < which.size(); ++i)
                for (DWORD v : verticesOf[which[i]]) {
                    outWhich.push_back(v);
                    outAmount.push_back(amount[i]);
                }
            skin->SetBoneName(b, w.strings[0].c_str());
            skin->SetBoneOffsetMatrix(b, &offset);
            skin->SetBoneInfluence(b, static_cast<DWORD>(outWhich.size()), outWhich.data(),
                                   outAmount.data());
        }
        *skinOut = skin.Detach();
        return D3D_OK;
    }

    HRESULT AttachMeshContainer(const XObject& object, ID3DXMesh* mesh,
                                std::vector<D3DXMATERIAL>& materials,
                                const std::vector<DWORD>& adjacency, ID3DXSkinInfo* skin,
                                D3DXFRAME* frame) {
        D3DXMESHDATA meshData{};
        meshData.Type = D3DXMESHTYPE_MESH;
        meshData.pMesh = mesh;
        D3DXMESHCONTAINER* container = nullptr;
        HRESULT hr = allocator_->CreateMeshContainer(
            object.name.empty() ? nullptr : object.name.c_str(), &meshData,
            materials.empty() ? nullptr : materials.data(), nullptr,
            static_cast<DWORD>(materials.size()), adjacency.data(), skin, &container);
        if (FAILED(hr)) return hr;
        // An allocator may succeed without giving a container; the mesh is then left out and
        // loading goes on.
        if (container) {
            container->pNextMeshContainer = nullptr;
            // Walks to the end of the list, so that the meshes of a frame keep the file's order.
            D3DXMESHCONTAINER** link = &frame->pMeshContainer;
            while (*link) link = &(*link)->pNextMeshContainer;
            *link = container;
        }
        return D3D_OK;
    }

    // Makes a KeyframedAnimationSet of each set and hands them on with targets_, so it has to run
    // after the frames are built.
    HRESULT BuildController(const std::vector<const XObject*>& sets, double ticksPerSecond,
                            ID3DXAnimationController** controller) {
        std::vector<platform::ComPtr<KeyframedAnimationSet>> built;
        for (const XObject* set : sets) {
            std::vector<KeyframedAnimation> animations;
            for (const XObject* a : MembersOfType(*set, "Animation")) {
                KeyframedAnimation anim;
                anim.name = a->name;
                // A member that is a reference names the frame to move, and the first one wins.
                // Without any, the animation keeps its own name.
                for (const auto& m : a->members)
                    if (!m.owned && m.object) {  // the frame it moves
                        anim.name = m.object->name;
                        break;
                    }
                // An animation may have several of these, and ReadKeys appends the keys of each to
                // the same anim.
                for (const XObject* key : MembersOfType(*a, "AnimationKey"))
                    if (!ReadKeys(*key, &anim)) return E_FAIL;
                animations.push_back(std::move(anim));
            }
            built.emplace_back(
                new KeyframedAnimationSet(set->name, ticksPerSecond, std::move(animations)));
        }
        return CreateAnimationController(std::move(built), targets_, controller);
    }

    // Reads the type and the count, then for each key its time, the number of its values and the
    // values themselves.
    static bool ReadKeys(const XObject& key, KeyframedAnimation* anim) {
        XNumbers n(key);
        const unsigned type = n.Count(4);
        // Each key has at least a time and a number of values, so there can be no more keys than
        // half the numbers left.
        const unsigned count = n.Count(std::min<std::size_t>(kMaxXCount, n.left() / 2));
        // How many values a key of each type must have. Type 3 is refused below, and the 16 of
        // type 4 are a matrix.
        static constexpr unsigned kValues[5] = {4, 3, 3, 0, 16};
        if (!n.ok() || type == 3) return false;
        for (unsigned i = 0; i < count; ++i) {
            const double time = n.Float();
            const unsigned values = n.Count(16);
            // The test against kValues also keeps the loop below inside v[16].
            if (!n.ok() || values != kValues[type] || time < 0.0) return false;
            float v[16];
            for (unsigned k = 0; k < values; ++k) v[k] = static_cast<float>(n.Float());
            if (!n.ok()) return false;
            switch (type) {
                case 0:  // w, x, y, z
                    // The file puts w first, while the constructor takes it last.
                    anim->rotations.push_back({time, D3DXQUATERNION(v[1], v[2], v[3], v[0])});
                    break;
                case 1:
                    anim->scales.push_back({time, D3DXVECTOR3(v[0], v[1], v[2])});
                    break;
                case 2:
                    anim->translations.push_back({time, D3DXVECTOR3(v[0], v[1], v[2])});
                    break;
                // A matrix key is split into scale, rotation and translation, and each track gets
                // a key at the same time. A matrix that cannot be decomposed fails the whole load.
                default: {
                    D3DXMATRIX m;
                    std::memcpy(m.m, v, sizeof(v));
                    D3DXVECTOR3 s, t;
                    D3DXQUATERNION r;
                    if (FAILED(D3DXMatrixDecompose(&s, &r, &t, &m))) return false;
                    anim->scales.push_back({time, s});
                    anim->rotations.push_back({time, r});
                    anim->translations.push_back({time, t});
                    break;
                }
            }
        }
        return true;
    }

    // The device and the allocator are borrowed without a reference, so both must outlive the
    // loader.
    IDirect3DDevice9* device_;
    DWORD options_;
    ID3DXAllocateHierarchy* allocator_;
    // Points into the matrices of the frames made by the allocator.
    std::vector<AnimationTarget> targets_;
};

}  // namespace
}  // namespace platform::d3d9

HRESULT D3DXLoadMeshHierarchyFromXInMemory(LPCVOID memory, DWORD size, DWORD meshOptions,
                                           IDirect3DDevice9* device,
                                           ID3DXAllocateHierarchy* allocator,
                                           ID3DXLoadUserData* userDataLoader,
                                           D3DXFRAME** frameHierarchy,
                                           ID3DXAnimationController** controller) {
    using namespace platform::d3d9;
    // Cleared ahead of the argument checks, so a call that fails leaves null in both results.
    if (frameHierarchy) *frameHierarchy = nullptr;
    if (controller) *controller = nullptr;
    // A userDataLoader is refused outright, so the caller does not take it as having been used.
    if (!memory || !device || !allocator || !frameHierarchy || userDataLoader)
        return D3DERR_INVALIDCALL;
    xfile::XDocument doc;
    switch (xfile::ReadXFile(memory, size, &doc)) {
        case xfile::XReadResult::kOk:
            break;
        case xfile::XReadResult::kMalformed:
            return E_FAIL;
    }
    HierarchyLoader loader(device, meshOptions, allocator);
    D3DXFRAME* root = nullptr;
    platform::ComPtr<ID3DXAnimationController> made;
    // When the caller wants no controller, the animation sets are not turned into one and errors
    // in their keys go unnoticed.
    HRESULT hr = loader.Load(doc, &root, controller ? made.Put() : nullptr);
    if (FAILED(hr)) {
        // Released before the frames, since its targets point into their matrices.
        made.Reset();
        // Load may have stopped half way; root then holds what was linked so far, or null if no
        // frame was made.
        if (root) D3DXFrameDestroy(root, allocator);
        return hr;
    }
    *frameHierarchy = root;
    if (controller) *controller = made.Detach();
    return D3D_OK;
}
