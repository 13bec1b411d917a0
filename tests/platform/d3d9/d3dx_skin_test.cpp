// D3DX meshes, skinning and vertex blending: normals computed for a cube, blended meshes of a
// two- and a five-bone strip, the device's blend of world matrices (and what it refuses), the
// managed pool across Reset, and a bent joint drawn with VERTEXBLEND.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "d3d9_test_support.h"
#include "platform/d3d9/d3dx_mesh.h"
#include "platform/d3d9/vertex_pipeline.h"

using namespace d3d9test;

namespace {

// Takes three floats a vertex and three indices a face. Positions are written to the first 12
// bytes of each vertex, so `fvf` has to begin with a position; whatever else it adds is left for
// the caller to fill.
ComPtr<ID3DXMesh> MakeMesh(IDirect3DDevice9* device, DWORD fvf, const std::vector<float>& xyz,
                           const std::vector<WORD>& indices,
                           const std::vector<DWORD>& attributes = {},
                           DWORD options = D3DXMESH_MANAGED) {
    ComPtr<ID3DXMesh> mesh;
    const DWORD faces = static_cast<DWORD>(indices.size() / 3);
    const DWORD vertices = static_cast<DWORD>(xyz.size() / 3);
    EXPECT_EQ(D3DXCreateMeshFVF(faces, vertices, options, fvf, device, mesh.Put()), S_OK);
    void* data = nullptr;
    mesh->LockVertexBuffer(0, &data);
    // The stride comes from the mesh, since the format may hold more than the position: 12 bytes
    // for a bare position, 16 with a diffuse colour.
    for (DWORD v = 0; v < vertices; ++v)
        std::memcpy(static_cast<std::uint8_t*>(data) + v * mesh->GetNumBytesPerVertex(),
                    &xyz[3 * v], 12);
    mesh->UnlockVertexBuffer();
    mesh->LockIndexBuffer(0, &data);
    // Two bytes an index, which holds as long as `options` does not ask for 32-bit indices.
    std::memcpy(data, indices.data(), indices.size() * 2);
    mesh->UnlockIndexBuffer();
    DWORD* attr = nullptr;
    mesh->LockAttributeBuffer(0, &attr);
    // Faces beyond the end of `attributes` get attribute 0, so an empty list makes the whole mesh
    // subset 0.
    for (DWORD f = 0; f < faces; ++f) attr[f] = f < attributes.size() ? attributes[f] : 0;
    mesh->UnlockAttributeBuffer();
    return mesh;
}

// `offset` is in bytes from the start of the vertex, `count` in floats. The values are copied out
// before the unlock, after which the locked pointer may no longer be used.
std::vector<float> ReadFloats(ID3DXMesh* mesh, DWORD vertex, UINT offset, UINT count) {
    void* data = nullptr;
    mesh->LockVertexBuffer(D3DLOCK_READONLY, &data);
    std::vector<float> out(count);
    std::memcpy(
        out.data(),
        static_cast<const std::uint8_t*>(data) + vertex * mesh->GetNumBytesPerVertex() + offset,
        4 * count);
    mesh->UnlockVertexBuffer();
    return out;
}

// A strip of quads along x at x = 0..n (vertices 2i at y 0 and 2i + 1 at y 1).
void Strip(int quads, std::vector<float>* xyz, std::vector<WORD>* indices) {
    // One column more than there are quads: 2 quads give 3 columns and 6 vertices. Both loops
    // append, and the indices count from 0, so the vectors should come in empty.
    for (int i = 0; i <= quads; ++i) xyz->insert(xyz->end(), {float(i), 0, 0, float(i), 1, 0});
    for (int i = 0; i < quads; ++i) {
        const WORD a = static_cast<WORD>(2 * i);
        // Both triangles of a quad share the diagonal from a to a + 3; quad 1 becomes 2, 3, 5 and
        // 2, 5, 4.
        indices->insert(indices->end(), {a, WORD(a + 1), WORD(a + 3), a, WORD(a + 3), WORD(a + 2)});
    }
}

// Keeps the results of Convert together. The buffers stay referenced here because source() and
// row() read straight from their memory, and a pointer from row() is good only while
// `combinations` is held.
struct Blended {
    ComPtr<ID3DXMesh> mesh;
    ComPtr<ID3DXBuffer> combinations, remap;
    DWORD maxInfluence = 0, count = 0;
    // Maps a vertex of the blended mesh to the vertex of the input mesh it was made from. The
    // conversion may reorder or duplicate vertices, so the tests compare through this map and not
    // by equal numbers.
    DWORD source(DWORD v) { return static_cast<const DWORD*>(remap->GetBufferPointer())[v]; }
    const D3DXBONECOMBINATION* row(DWORD i) {
        return static_cast<const D3DXBONECOMBINATION*>(combinations->GetBufferPointer()) + i;
    }
};

// No adjacency or face map is passed or asked for. A failed conversion is reported by EXPECT_EQ
// but does not stop the test, which goes on with whatever was filled in.
Blended Convert(ID3DXSkinInfo* skin, ID3DXMesh* mesh) {
    Blended b;
    EXPECT_EQ(
        skin->ConvertToBlendedMesh(mesh, D3DXMESH_MANAGED, nullptr, nullptr, nullptr, b.remap.Put(),
                                   &b.maxInfluence, &b.count, b.combinations.Put(), b.mesh.Put()),
        S_OK);
    return b;
}

}  // namespace

TEST(D3DXMesh, CloneAddsNormalsAndComputeNormalsAveragesTheFaces) {
    auto device = MakeDevice(64, 64);
    // A cube of 8 shared corners, two triangles a side, clockwise from outside.
    std::vector<float> xyz;
    // Bits 0, 1 and 2 of the corner number are its x, y and z, so corner 5 (binary 101) is at (1,
    // 0, 1). The checks below rely on this numbering.
    for (int i = 0; i < 8; ++i)
        xyz.insert(xyz.end(), {float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
    const std::vector<WORD> idx = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 4, 6, 0, 6, 2,
                                   1, 3, 7, 1, 7, 5, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3};
    auto cube = MakeMesh(device.Get(), D3DFVF_XYZ, xyz, idx);
    ComPtr<ID3DXMesh> lit;
    ASSERT_EQ(
        cube->CloneMeshFVF(D3DXMESH_MANAGED, D3DFVF_XYZ | D3DFVF_NORMAL, device.Get(), lit.Put()),
        S_OK);
    // 12 bytes of position and 12 of normal, which is why the normal is read at offset 12 below.
    EXPECT_EQ(lit->GetNumBytesPerVertex(), 24u);
    EXPECT_EQ(ReadFloats(lit.Get(), 5, 0, 3), (std::vector<float>{1, 0, 1}));   // positions kept
    EXPECT_EQ(ReadFloats(lit.Get(), 5, 12, 3), (std::vector<float>{0, 0, 0}));  // new part zero
    ASSERT_EQ(D3DXComputeNormals(lit.Get(), nullptr), S_OK);
    // Three perpendicular unit normals in equal parts add up to (±1, ±1, ±1), of length sqrt(3).
    // Corner 1 shows why the parts must be equal per side: it touches two triangles of the side x
    // = 1 but one each of z = 0 and y = 0, so counting every triangle alike would tilt its normal
    // towards x. Weighting by the angle at the corner gives 90 degrees for each side.
    const float k = 1.0f / std::sqrt(3.0f);
    for (DWORD v = 0; v < 8; ++v) {
        const std::vector<float> n = ReadFloats(lit.Get(), v, 12, 3);
        // Each corner points away from the centre, whichever of its faces' triangles touch it.
        EXPECT_NEAR(n[0], (v & 1) ? k : -k, 1e-5) << "corner " << v;
        EXPECT_NEAR(n[1], ((v >> 1) & 1) ? k : -k, 1e-5) << "corner " << v;
        EXPECT_NEAR(n[2], ((v >> 2) & 1) ? k : -k, 1e-5) << "corner " << v;
    }
    EXPECT_EQ(D3DXComputeNormals(cube.Get(), nullptr), D3DERR_INVALIDCALL);  // no normals to fill
}

// Vertices 0 and 1 follow bone 0 alone, 4 and 5 bone 1 alone, and 2 and 3 are shared at 0.25 and
// 0.75. Two bones fit into one combination, so all four faces are expected in a single row.
TEST(D3DXSkin, TwoBoneStripBlendsInOneCombination) {
    auto device = MakeDevice(64, 64);
    std::vector<float> xyz;
    std::vector<WORD> idx;
    Strip(2, &xyz, &idx);
    auto mesh = MakeMesh(device.Get(), D3DFVF_XYZ, xyz, idx);
    ComPtr<ID3DXSkinInfo> skin;
    ASSERT_EQ(D3DXCreateSkinInfoFVF(6, D3DFVF_XYZ, 2, skin.Put()), S_OK);
    const DWORD v0[] = {0, 1, 2, 3}, v1[] = {2, 3, 4, 5};
    const float w0[] = {1, 1, 0.25f, 0.25f}, w1[] = {0.75f, 0.75f, 1, 1};
    skin->SetBoneInfluence(0, 4, v0, w0);
    skin->SetBoneInfluence(1, 4, v1, w1);
    Blended b = Convert(skin.Get(), mesh.Get());
    EXPECT_EQ(b.maxInfluence, 2u);
    ASSERT_EQ(b.count, 1u);
    EXPECT_EQ(b.row(0)->BoneId[0], 0u);
    EXPECT_EQ(b.row(0)->BoneId[1], 1u);
    EXPECT_EQ(b.row(0)->FaceCount, 4u);
    // Two influences need one stored weight, because the last one is 1 minus the sum of the
    // others.
    EXPECT_EQ(b.mesh->GetFVF(), D3DFVF_XYZB1);
    // One weight in the vertex (bone 0's), the other implied; positions as they were.
    const float expected[] = {1, 1, 0.25f, 0.25f, 0, 0};
    ASSERT_EQ(b.mesh->GetNumVertices(), 6u);
    for (DWORD v = 0; v < 6; ++v) {
        // `expected` is listed by input vertex, hence the lookup through the remap. Exact
        // comparison works because 0, 0.25 and 1 have exact float values.
        const DWORD source = b.source(v);
        EXPECT_EQ(ReadFloats(b.mesh.Get(), v, 12, 1)[0], expected[source]) << "vertex " << source;
        EXPECT_EQ(ReadFloats(b.mesh.Get(), v, 0, 3), ReadFloats(mesh.Get(), source, 0, 3));
    }
    DWORD maxVertex = 0;
    skin->GetMaxVertexInfluences(&maxVertex);
    EXPECT_EQ(maxVertex, 2u);
}

TEST(D3DXSkin, FiveBoneStripSplitsIntoCombinationsOfItsFaces) {
    auto device = MakeDevice(64, 64);
    // Five quads; the vertices at x = i are shared by bones i - 1 and i (ends: one bone). The
    // last quad has material 1.
    std::vector<float> xyz;
    std::vector<WORD> idx;
    // Quad q lies between columns q and q + 1 and so needs bones q - 1, q and q + 1, as far as
    // they exist: quad 0 needs 0 and 1, quad 2 needs 1, 2 and 3.
    Strip(5, &xyz, &idx);
    auto mesh = MakeMesh(device.Get(), D3DFVF_XYZ, xyz, idx, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1});
    ComPtr<ID3DXSkinInfo> skin;
    D3DXCreateSkinInfoFVF(12, D3DFVF_XYZ, 5, skin.Put());
    for (DWORD bone = 0; bone < 5; ++bone) {
        std::vector<DWORD> v;
        std::vector<float> w;
        // Bone b influences the four vertices of columns b and b + 1. Inner columns get 0.5 from
        // each of two bones and the end columns 1 from their only bone, so the weights of every
        // vertex sum to 1.
        for (DWORD x : {bone, bone + 1}) {
            const float weight = (x == 0 || x == 5) ? 1.0f : 0.5f;
            v.insert(v.end(), {2 * x, 2 * x + 1});
            w.insert(w.end(), {weight, weight});
        }
        skin->SetBoneInfluence(bone, 4, v.data(), w.data());
    }
    Blended b = Convert(skin.Get(), mesh.Get());
    // Three, although no vertex has more than two bones: a face is drawn with one set of matrices,
    // which has to cover the bones of all its corners.
    EXPECT_EQ(b.maxInfluence, 3u);
    EXPECT_EQ(b.mesh->GetFVF(), D3DFVF_XYZB2);
    struct Row {
        DWORD attrib, faceStart, faceCount, bones[3];
    };
    // Quad 0 needs only bones 0 and 1 and shares the row of quad 1, hence the 4 faces. The last
    // quad's bones 3 and 4 would fit into the row before it, but its different material forces a
    // row of its own, and UINT_MAX marks the unused slot. The face ranges follow one another and
    // cover all 10 faces.
    const Row rows[] = {{0, 0, 4, {0, 1, 2}},
                        {0, 4, 2, {1, 2, 3}},
                        {0, 6, 2, {2, 3, 4}},
                        {1, 8, 2, {3, 4, UINT_MAX}}};
    ASSERT_EQ(b.count, 4u);
    for (DWORD i = 0; i < 4; ++i) {
        const D3DXBONECOMBINATION* r = b.row(i);
        EXPECT_EQ(r->AttribId, rows[i].attrib) << "row " << i;
        EXPECT_EQ(r->FaceStart, rows[i].faceStart) << "row " << i;
        EXPECT_EQ(r->FaceCount, rows[i].faceCount) << "row " << i;
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(r->BoneId[j], rows[i].bones[j]) << "row " << i << " slot " << j;
    }
    // Subset i is row i's faces; the shared vertices are copied per row with that row's slots:
    // x = 3 in row 1 (bones 1, 2, 3) weighs (0, 0.5) and the implied third 0.5.
    D3DXATTRIBUTERANGE table[4];
    DWORD size = 0;
    b.mesh->GetAttributeTable(table, &size);
    ASSERT_EQ(size, 4u);
    // The attribute ids of the blended mesh are row numbers, not materials: this subset has id 1
    // while its row above has material 0. The material is to be read from the combination row.
    EXPECT_EQ(table[1].AttribId, 1u);
    EXPECT_EQ(table[1].FaceStart, 4u);
    bool seen = false;
    // The vertex is looked for by its x within the subset's own range, since its copies in other
    // rows have their weights in other slots.
    for (DWORD v = table[1].VertexStart; v < table[1].VertexStart + table[1].VertexCount; ++v) {
        if (ReadFloats(b.mesh.Get(), v, 0, 1)[0] != 3.0f) continue;
        EXPECT_EQ(ReadFloats(b.mesh.Get(), v, 12, 2), (std::vector<float>{0, 0.5f}));
        seen = true;
    }
    // Without this the loop would pass silently if no vertex at x = 3 lay in the range.
    EXPECT_TRUE(seen);
}

// Runs the vertex pipeline directly, without a device. The point at the origin is moved to x = 1,
// 10, 100 or 1000 by the four worlds, so the share of each matrix can be read off the resulting x.
TEST(DeviceBlend, PositionIsTheWeightedSumOfTheWorldMatrices) {
    using namespace platform::d3d9;
    // World i moves by (10^i, 0, 0); identity view and projection; a 100 x 100 viewport.
    VertexTransform t{};
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    D3DXMATRIX moved[4];
    for (int i = 0; i < 4; ++i) D3DXMatrixTranslation(&moved[i], std::pow(10.0f, float(i)), 0, 0);
    // World 0 has a field of its own and worlds 1 to 3 follow in moreWorlds, so index i there is
    // world i + 1.
    t.world = moved[0];
    for (int i = 0; i < 3; ++i) t.moreWorlds[i] = moved[i + 1];
    // With identity view and projection the clip position equals the blended world position, and w
    // stays 1 as long as the weights sum to 1.
    t.view = t.projection = id;
    t.viewport = {0, 0, 100, 100, 0, 1};
    struct Case {
        DWORD fvf;
        UINT blend;
        std::vector<float> weights;
        double x;  // of the point at the origin
    };
    // With `blend` = n, the first n weights go to worlds 0 to n - 1 and world n gets the rest. For
    // weights 0.5 and 0.25 that leaves 0.25 for world 2: 0.5 * 1 + 0.25 * 10 + 0.25 * 100 = 28. In
    // the last case only 0.5 is read, and world 1 gets the other 0.5.
    const Case cases[] = {
        {D3DFVF_XYZB3, 0, {0.5f, 0.5f, 0}, 1},         // blending off: world 0 alone
        {D3DFVF_XYZB1, 1, {0.25f}, 0.25 + 0.75 * 10},  // last weight implied
        {D3DFVF_XYZB2, 2, {0.5f, 0.25f}, 0.5 + 2.5 + 25},
        {D3DFVF_XYZB3, 3, {0.1f, 0.2f, 0.3f}, 0.1 + 2 + 30 + 400},
        {D3DFVF_XYZB3, 1, {0.5f, 0.2f, 0.3f}, 0.5 + 5},  // weights past the state's unused
    };
    for (const Case& c : cases) {
        VertexLayout layout;
        ASSERT_TRUE(DecodeFvf(c.fvf, &layout));
        VertexTransform tc = t;
        tc.blendWeights = c.blend;
        VertexPipeline pipeline(layout, tc);
        // Laid out as the FVF says, position first and then the weights, so each case must list as
        // many weights as its format holds.
        std::vector<float> vertex = {0, 0, 0};
        vertex.insert(vertex.end(), c.weights.begin(), c.weights.end());
        ClipVertex v = pipeline.Transform(reinterpret_cast<const std::uint8_t*>(vertex.data()));
        EXPECT_NEAR(v.pos[0], c.x, 1e-4) << "blend " << c.blend;
        EXPECT_NEAR(v.pos[3], 1.0, 1e-6);
    }
}

TEST(DeviceBlend, StatesKeptAndRefusedDraws) {
    auto device = MakeDevice(32, 32);
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, 1, 2, 3);
    ASSERT_EQ(device->SetTransform(D3DTS_WORLDMATRIX(3), &m), S_OK);
    D3DXMATRIX back;
    ASSERT_EQ(device->GetTransform(D3DTS_WORLDMATRIX(3), &back), S_OK);
    EXPECT_EQ(back, D3DXMATRIX(m));
    // Four world matrices are kept, 0 to 3, so index 4 is the first one refused.
    EXPECT_EQ(device->GetTransform(D3DTS_WORLDMATRIX(4), &back), D3DERR_INVALIDCALL);
    const D3DRENDERSTATETYPE kept[] = {D3DRS_NORMALIZENORMALS, D3DRS_AMBIENT, D3DRS_DITHERENABLE,
                                       D3DRS_VERTEXBLEND};
    for (D3DRENDERSTATETYPE s : kept) {
        // The value is stored as given, even where it is no valid setting. VERTEXBLEND is left at
        // it, so the draws below set that state anew for each case.
        device->SetRenderState(s, 0x12345);
        DWORD v = 0;
        device->GetRenderState(s, &v);
        EXPECT_EQ(v, 0x12345u) << s;
    }

    // 20 bytes, the size of an XYZB2 vertex. The LASTBETA_UBYTE4 case reads the same bytes with
    // the last weight taken as four indices, so one triangle serves all the cases.
    struct V {
        float x, y, z, w0, w1;
    };
    const V tri[3] = {{0, 0, 0.5f, 1, 0}, {0, 1, 0.5f, 1, 0}, {1, 0, 0.5f, 1, 0}};
    struct Case {
        const char* what;
        DWORD fvf, blend, indexed;
        HRESULT expected;
    };
    // Setting a state is never the failure here; the draw call is what refuses a combination.
    // Three weights fail because the vertex stores two, while blending off accepts a vertex with
    // weights and ignores them.
    const Case cases[] = {
        {"two weights, two in the vertex", D3DFVF_XYZB2, D3DVBF_2WEIGHTS, FALSE, S_OK},
        {"three weights, two in the vertex", D3DFVF_XYZB2, D3DVBF_3WEIGHTS, FALSE,
         D3DERR_INVALIDCALL},
        {"indexed blending", D3DFVF_XYZB2, D3DVBF_1WEIGHTS, TRUE, D3DERR_INVALIDCALL},
        {"tweening", D3DFVF_XYZB2, D3DVBF_TWEENING, FALSE, D3DERR_INVALIDCALL},
        {"matrix indices in the last weight", D3DFVF_XYZB2 | D3DFVF_LASTBETA_UBYTE4,
         D3DVBF_1WEIGHTS, FALSE, D3DERR_INVALIDCALL},
        {"no weights, blending off", D3DFVF_XYZB2, D3DVBF_0WEIGHTS, FALSE, S_OK},
    };
    // The vertices have no normals to light.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->BeginScene();
    for (const Case& c : cases) {
        device->SetFVF(c.fvf);
        device->SetRenderState(D3DRS_VERTEXBLEND, c.blend);
        device->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, c.indexed);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V)), c.expected)
            << c.what;
    }
    device->EndScene();
}

TEST(D3DXMesh, ManagedMeshSurvivesResetDefaultPoolOneBlocksIt) {
    auto device = MakeDevice(32, 32);
    std::vector<float> xyz;
    std::vector<WORD> idx;
    Strip(1, &xyz, &idx);
    auto managed = MakeMesh(device.Get(), D3DFVF_XYZ, xyz, idx, {}, D3DXMESH_MANAGED);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 32;
    pp.BackBufferHeight = 32;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    {
        // Options 0 put the mesh's buffers into the default pool, and Reset fails while such a
        // resource is alive. The inner scope releases the mesh, which lets the second Reset
        // succeed.
        auto inDefault = MakeMesh(device.Get(), D3DFVF_XYZ, xyz, idx, {}, 0);
        // Reset may write to its parameters, so each call gets a fresh copy.
        D3DPRESENT_PARAMETERS again = pp;
        EXPECT_EQ(device->Reset(&again), D3DERR_INVALIDCALL);
    }
    D3DPRESENT_PARAMETERS again = pp;
    ASSERT_EQ(device->Reset(&again), S_OK);
    // Vertex 3 is the top of column 1, so its position (1, 1, 0) shows that the contents outlived
    // the Reset.
    EXPECT_EQ(ReadFloats(managed.Get(), 3, 0, 3), (std::vector<float>{1, 1, 0}));
    // Reset puts the render states back to their defaults, so they are set after it.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->BeginScene();
    EXPECT_EQ(managed->DrawSubset(0), S_OK);
    device->EndScene();
}

TEST(D3DXSkin, BentJointDrawnWithVertexBlending) {
    // A vertical bar of two segments; bone 0 holds the bottom, bone 1 (turned 40 degrees about
    // z around the joint at y = 1) the top; the middle row is shared half and half.
    auto device = MakeDevice(128, 128);
    std::vector<float> xyz;
    // Row r holds vertices 2r (left) and 2r + 1 (right), so 0 and 1 are the bottom, 2 and 3 the
    // joint, 4 and 5 the top.
    for (int row = 0; row <= 2; ++row)
        xyz.insert(xyz.end(), {-0.25f, float(row), 0, 0.25f, float(row), 0});
    const std::vector<WORD> idx = {0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3};
    auto mesh = MakeMesh(device.Get(), D3DFVF_XYZ | D3DFVF_DIFFUSE, xyz, idx);
    void* data = nullptr;
    mesh->LockVertexBuffer(0, &data);
    const DWORD colours[6] = {0xFFFF4040, 0xFFFF4040, 0xFFFFFF40,
                              0xFFFFFF40, 0xFF4040FF, 0xFF4040FF};
    // The colour follows the 12 bytes of position in a 16-byte vertex.
    for (DWORD v = 0; v < 6; ++v)
        std::memcpy(static_cast<std::uint8_t*>(data) + v * 16 + 12, &colours[v], 4);
    mesh->UnlockVertexBuffer();
    ComPtr<ID3DXSkinInfo> skin;
    D3DXCreateSkinInfoFVF(6, mesh->GetFVF(), 2, skin.Put());
    const DWORD v0[] = {0, 1, 2, 3}, v1[] = {2, 3, 4, 5};
    const float w0[] = {1, 1, 0.5f, 0.5f}, w1[] = {0.5f, 0.5f, 1, 1};
    skin->SetBoneInfluence(0, 4, v0, w0);
    skin->SetBoneInfluence(1, 4, v1, w1);
    Blended b = Convert(skin.Get(), mesh.Get());
    // One combination means that DrawSubset(0) draws the whole bar and that row 0 names both
    // bones.
    ASSERT_EQ(b.count, 1u);
    EXPECT_EQ(b.mesh->GetFVF(), D3DFVF_XYZB1 | D3DFVF_DIFFUSE);

    D3DXMATRIX proj, view, toJoint, turn, back, bone1, id;
    D3DXMatrixIdentity(&id);
    D3DXMatrixPerspectiveFovLH(&proj, D3DX_PI / 4, 1, 0.5f, 50);
    D3DXVECTOR3 eye(0, 1, -4), at(0, 1, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixTranslation(&toJoint, 0, -1, 0);
    D3DXMatrixRotationZ(&turn, 40 * D3DX_PI / 180);
    D3DXMatrixTranslation(&back, 0, 1, 0);
    // Vectors are rows in D3DX, so the leftmost matrix acts first: the joint goes to the origin,
    // the turn is made, and the joint goes back. The joint (0, 1, 0) stays in place and the top
    // centre (0, 2, 0) goes to about (-0.64, 1.77, 0).
    bone1 = toJoint * turn * back;
    device->SetTransform(D3DTS_PROJECTION, &proj);
    device->SetTransform(D3DTS_VIEW, &view);
    // The stored weight belongs to the bone in slot 0 of the row, so the matrices are placed by
    // BoneId and not by bone number. Swapped, the bottom would turn and the top stay.
    device->SetTransform(D3DTS_WORLDMATRIX(b.row(0)->BoneId[0] == 0 ? 0 : 1), &id);
    device->SetTransform(D3DTS_WORLDMATRIX(b.row(0)->BoneId[0] == 0 ? 1 : 0), &bone1);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // One stored weight blends two matrices, matching XYZB1. The right joint vertex (0.25, 1) goes
    // to about (0.19, 1.16) under bone 1, and half of each puts it at about (0.22, 1.08).
    device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_1WEIGHTS);
    // No texture is set; the vertex colours alone make the picture.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // Only the colour is cleared, as this device was made without a depth buffer.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF202020, 1, 0);
    device->BeginScene();
    ASSERT_EQ(b.mesh->DrawSubset(0), S_OK);
    device->EndScene();
    Image picture = ReadBackBuffer(device.Get());
    // The default tolerance of 0 demands equal channels in every pixel, and an empty string means
    // that the pictures match.
    EXPECT_EQ(CompareWithReference("blend_bent_joint", picture), "");
}
