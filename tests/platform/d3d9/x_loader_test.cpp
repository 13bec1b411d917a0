// Loading text X files into frame hierarchies: a small writer-made model read back field by field
// (frames, matrices, vertices split by their normals, polygon fans, subsets by material,
// materials and texture names, adjacency, bones and weights), refused files, and the allocator's
// calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "d3d9_test_support.h"
#include "formats/x_writer.h"
#include "platform/d3d9/d3dx_mesh.h"
#include "x_test_allocator.h"

using namespace d3d9test;

namespace {

void SetTranslation(float m[16], float x, float y, float z) {
    for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
    m[12] = x, m[13] = y, m[14] = z;
}

// A frame "Root" (moved by (1, 2, 3)) holding the mesh "Bar" and the frames "Child" and
// "Child2". The mesh: a quad (0 1 2 3) with normal -z and material 1, and a triangle (3 2 4)
// with normal +z and material 0, so positions 2 and 3 meet two normals. Bones "Root" (0 1 2)
// and "Child" (3 4). Animation sets "Move" (Child) and "Spin" (Root, matrix keys).
kqtools::XFileDesc SmallModel() {
    kqtools::XMeshDesc m;
    m.name = "Bar";
    m.positions = {0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 2, 0, 0};
    m.faces = {{0, 1, 2, 3}, {3, 2, 4}};
    m.normals = {0, 0, -1, 0, 0, 1};
    m.normalFaces = {{0, 0, 0, 0}, {1, 1, 1}};
    m.uvs = {0, 0, 0, 1, 1, 1, 1, 0, 2, 0};
    kqtools::XMaterialDesc grey, white;
    grey.diffuse[0] = grey.diffuse[1] = grey.diffuse[2] = 0.25f;
    white.texture = "b.png";
    white.power = 8;
    m.materials = {grey, white};
    m.faceMaterials = {1, 0};
    kqtools::XSkinWeightsDesc root{"Root", {0, 1, 2}, {1, 1, 1}, {}};
    SetTranslation(root.offset, 0, 0, 0);
    kqtools::XSkinWeightsDesc child{"Child", {3, 4}, {1, 0.75f}, {}};
    SetTranslation(child.offset, -1, 0, 0);
    m.skin = {root, child};

    kqtools::XFrameDesc frame;
    frame.name = "Root";
    SetTranslation(frame.matrix, 1, 2, 3);
    frame.meshes.push_back(m);
    kqtools::XFrameDesc c1, c2;
    c1.name = "Child";
    SetTranslation(c1.matrix, 0, 1, 0);
    c2.name = "Child2";
    frame.children = {c1, c2};

    kqtools::XFileDesc file;
    file.frames.push_back(frame);
    file.ticksPerSecond = 4800;
    const float s = std::sqrt(0.5f);
    file.animationSets.push_back({"Move",
                                  {{"Child",
                                    {{2, {{0, {0, 0, 0}}, {4800, {2, 0, 0}}}},
                                     {0, {{0, {1, 0, 0, 0}}, {4800, {s, 0, 0, s}}}}}}}});
    file.animationSets.push_back(
        {"Spin",
         {{"Root",
           {{4,
             {{0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1}},
              {9600, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1}}}}}}}});
    return file;
}

struct Loaded {
    TestAllocator allocator;
    D3DXFRAME* root = nullptr;
    ComPtr<ID3DXAnimationController> controller;
    HRESULT hr = E_FAIL;
    ~Loaded() {
        controller.Reset();
        if (root) D3DXFrameDestroy(root, &allocator);
    }
};

void Load(IDirect3DDevice9* device, const std::string& text, Loaded* out,
          DWORD options = D3DXMESH_MANAGED) {
    out->hr = D3DXLoadMeshHierarchyFromXInMemory(text.data(), static_cast<DWORD>(text.size()),
                                                 options, device, &out->allocator, nullptr,
                                                 &out->root, out->controller.Put());
}

std::vector<float> VertexPosition(ID3DXMesh* mesh, DWORD v) {
    void* data = nullptr;
    mesh->LockVertexBuffer(D3DLOCK_READONLY, &data);
    float p[3];
    std::memcpy(p, static_cast<const std::uint8_t*>(data) + v * mesh->GetNumBytesPerVertex(), 12);
    mesh->UnlockVertexBuffer();
    return {p[0], p[1], p[2]};
}

float VertexNormalZ(ID3DXMesh* mesh, DWORD v) {
    void* data = nullptr;
    mesh->LockVertexBuffer(D3DLOCK_READONLY, &data);
    float z;
    std::memcpy(&z, static_cast<const std::uint8_t*>(data) + v * mesh->GetNumBytesPerVertex() + 20,
                4);
    mesh->UnlockVertexBuffer();
    return z;
}

std::vector<DWORD> Indices(ID3DXMesh* mesh) {
    void* data = nullptr;
    mesh->LockIndexBuffer(D3DLOCK_READONLY, &data);
    std::vector<DWORD> out(mesh->GetNumFaces() * 3);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<const WORD*>(data)[i];
    mesh->UnlockIndexBuffer();
    return out;
}

}  // namespace

TEST(XLoader, ReadsFramesMeshMaterialsAndSkin) {
    auto device = MakeDevice(64, 64);
    Loaded l;
    Load(device.Get(), kqtools::WriteXText(SmallModel()), &l);
    ASSERT_EQ(l.hr, S_OK);
    ASSERT_NE(l.root, nullptr);

    // Frames: the single top-level frame is the root; its children in file order.
    EXPECT_STREQ(l.root->Name, "Root");
    EXPECT_FLOAT_EQ(l.root->TransformationMatrix._42, 2.0f);
    ASSERT_NE(l.root->pFrameFirstChild, nullptr);
    EXPECT_STREQ(l.root->pFrameFirstChild->Name, "Child");
    EXPECT_FLOAT_EQ(l.root->pFrameFirstChild->TransformationMatrix._42, 1.0f);
    ASSERT_NE(l.root->pFrameFirstChild->pFrameSibling, nullptr);
    EXPECT_STREQ(l.root->pFrameFirstChild->pFrameSibling->Name, "Child2");
    EXPECT_EQ(D3DXFrameFind(l.root, "Child2"), l.root->pFrameFirstChild->pFrameSibling);
    EXPECT_EQ(D3DXFrameFind(l.root, "Nobody"), nullptr);
    EXPECT_EQ(l.allocator.framesMade, 3);

    // The mesh: 5 positions, two of which meet two normals, give 7 vertices; the quad is a fan
    // of two triangles; faces ordered by material, so the triangle (material 0) comes first.
    auto* c = static_cast<TestAllocator::Container*>(l.root->pMeshContainer);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->pNextMeshContainer, nullptr);
    EXPECT_STREQ(c->Name, "Bar");
    ID3DXMesh* mesh = c->MeshData.pMesh;
    EXPECT_EQ(mesh->GetFVF(), D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    EXPECT_EQ(mesh->GetNumVertices(), 7u);
    EXPECT_EQ(mesh->GetNumFaces(), 3u);
    D3DXATTRIBUTERANGE table[4];
    DWORD ranges = 0;
    mesh->GetAttributeTable(table, &ranges);
    ASSERT_EQ(ranges, 2u);
    EXPECT_EQ(table[0].AttribId, 0u);
    EXPECT_EQ(table[0].FaceStart, 0u);
    EXPECT_EQ(table[0].FaceCount, 1u);
    EXPECT_EQ(table[1].AttribId, 1u);
    EXPECT_EQ(table[1].FaceStart, 1u);
    EXPECT_EQ(table[1].FaceCount, 2u);
    const std::vector<DWORD> idx = Indices(mesh);
    const std::vector<std::vector<float>> fan = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                                 {0, 0, 0}, {1, 1, 0}, {1, 0, 0}};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(VertexPosition(mesh, idx[3 + k]), fan[k]) << "fan corner " << k;
    // Positions 3 and 2 are two vertices each, one per normal; 4 keeps its place.
    EXPECT_EQ(VertexPosition(mesh, idx[0]), (std::vector<float>{1, 0, 0}));
    EXPECT_NE(idx[0], idx[8]);
    EXPECT_NE(idx[1], idx[7]);
    EXPECT_EQ(idx[2], 4u);
    EXPECT_EQ(VertexNormalZ(mesh, idx[0]), 1.0f);
    EXPECT_EQ(VertexNormalZ(mesh, idx[8]), -1.0f);

    // Materials and texture names.
    ASSERT_EQ(c->NumMaterials, 2u);
    EXPECT_FLOAT_EQ(c->materials[0].MatD3D.Diffuse.r, 0.25f);
    EXPECT_FLOAT_EQ(c->materials[1].MatD3D.Power, 8.0f);
    EXPECT_EQ(c->textures[0], "");
    EXPECT_EQ(c->textures[1], "b.png");

    // Adjacency: the triangle meets the quad's second half across edge 3-2; the quad's halves
    // meet across their diagonal; other edges are open.
    EXPECT_EQ(c->adjacency,
              (std::vector<DWORD>{2, UINT_MAX, UINT_MAX, UINT_MAX, UINT_MAX, 2, 1, 0, UINT_MAX}));

    // Bones: names, offsets, and weights moved onto every vertex of their positions.
    ID3DXSkinInfo* skin = c->pSkinInfo;
    ASSERT_NE(skin, nullptr);
    ASSERT_EQ(skin->GetNumBones(), 2u);
    EXPECT_STREQ(skin->GetBoneName(0), "Root");
    EXPECT_STREQ(skin->GetBoneName(1), "Child");
    EXPECT_FLOAT_EQ(skin->GetBoneOffsetMatrix(1)->_41, -1.0f);
    ASSERT_EQ(skin->GetNumBoneInfluences(1), 3u);  // position 3 twice, position 4 once
    DWORD verts[3];
    float weights[3];
    skin->GetBoneInfluence(1, verts, weights);
    float w4 = 0;
    for (int i = 0; i < 3; ++i)
        if (verts[i] == 4) w4 = weights[i];
    EXPECT_FLOAT_EQ(w4, 0.75f);
    EXPECT_EQ(skin->GetNumBoneInfluences(0), 4u);  // 0, 1, and position 2 twice
}

TEST(XLoader, AnimationSetsNamesPeriodsAndKeys) {
    auto device = MakeDevice(64, 64);
    Loaded l;
    Load(device.Get(), kqtools::WriteXText(SmallModel()), &l);
    ASSERT_EQ(l.hr, S_OK);
    ASSERT_TRUE(l.controller);
    ASSERT_EQ(l.controller->GetNumAnimationSets(), 2u);
    ComPtr<ID3DXAnimationSet> move, spin;
    l.controller->GetAnimationSet(0, move.Put());
    l.controller->GetAnimationSet(1, spin.Put());
    EXPECT_STREQ(move->GetName(), "Move");
    EXPECT_STREQ(spin->GetName(), "Spin");
    EXPECT_DOUBLE_EQ(move->GetPeriod(), 1.0);
    EXPECT_DOUBLE_EQ(spin->GetPeriod(), 2.0);
    ASSERT_EQ(move->GetNumAnimations(), 1u);
    LPCSTR name = nullptr;
    move->GetAnimationNameByIndex(0, &name);
    EXPECT_STREQ(name, "Child");

    struct Case {
        ID3DXAnimationSet* set;
        double at;
        D3DXVECTOR3 t;
        float angleZ;  // degrees
    };
    const Case cases[] = {
        {move.Get(), 0.0, {0, 0, 0}, 0},
        {move.Get(), 1.0, {2, 0, 0}, 90},
        {move.Get(), 0.5, {1, 0, 0}, 45},  // between keys: linear, and the rotation slerped
        {move.Get(), 0.25, {0.5f, 0, 0}, 22.5f},
        {spin.Get(), 2.0, {5, 0, 0}, 90},  // matrix keys come apart into their parts
        {spin.Get(), 1.0, {5, 0, 0}, 45},
    };
    for (const Case& c : cases) {
        D3DXVECTOR3 s, t;
        D3DXQUATERNION r;
        ASSERT_EQ(c.set->GetSRT(c.at, 0, &s, &r, &t), S_OK);
        EXPECT_NEAR(t.x, c.t.x, 1e-5) << c.set->GetName() << " at " << c.at;
        EXPECT_NEAR(s.x, 1.0f, 1e-5);
        const float half = c.angleZ * D3DX_PI / 360.0f;
        EXPECT_NEAR(r.z, std::sin(half), 1e-5) << c.set->GetName() << " at " << c.at;
        EXPECT_NEAR(r.w, std::cos(half), 1e-5);
    }

    // The position wraps into one period, negative times too.
    EXPECT_DOUBLE_EQ(spin->GetPeriodicPosition(4.5), 0.5);
    EXPECT_DOUBLE_EQ(spin->GetPeriodicPosition(-0.5), 1.5);
    EXPECT_DOUBLE_EQ(move->GetPeriodicPosition(1.25), 0.25);

    // Advancing plays set 0: "Child" gets scale x rotation x translation of the time's keys.
    l.controller->AdvanceTime(0.5, nullptr);
    l.controller->AdvanceTime(1.0, nullptr);  // 1.5 wraps to 0.5
    EXPECT_DOUBLE_EQ(l.controller->GetTime(), 1.5);
    const D3DXMATRIX& m = l.root->pFrameFirstChild->TransformationMatrix;
    EXPECT_NEAR(m._41, 1.0f, 1e-5);
    EXPECT_NEAR(m._11, std::cos(D3DX_PI / 4), 1e-5);
    EXPECT_NEAR(m._12, std::sin(D3DX_PI / 4), 1e-5);          // x turns toward +y
    EXPECT_FLOAT_EQ(l.root->TransformationMatrix._41, 1.0f);  // set 1 does not play
}

TEST(XLoader, RefusesBadFilesAndCleansUp) {
    auto device = MakeDevice(64, 64);
    const std::string good = kqtools::WriteXText(SmallModel());
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    std::string boneVertex = good;
    const std::size_t bone = boneVertex.find("3,", boneVertex.find("\"Child\";"));
    boneVertex.replace(bone, 2, "9,");
    struct Case {
        const char* what;
        std::string text;
        HRESULT expected;
        int failAtFrame = -1;
    };
    const Case cases[] = {
        {"text under a binary header", replaced("txt ", "bin "), E_FAIL},
        {"text under a compressed header", replaced("txt ", "tzip"), E_FAIL},
        {"not an X file", replaced("xof ", "xog "), E_FAIL},
        {"unknown reference", replaced("{ Child }", "{ Nobody }"), E_FAIL},
        {"truncated", good.substr(0, good.size() / 2), E_FAIL},
        {"face index past the vertices", replaced("3;3,2,4;", "3;3,2,5;"), E_FAIL},
        {"polygon of two corners", replaced("3;3,2,4;", "2;3,2;"), E_FAIL},
        {"a bone's vertex past the vertices", boneVertex, E_FAIL},
        {"no header", std::string("xof"), E_FAIL},
        {"allocator fails for the second frame", good, E_OUTOFMEMORY, 1},
    };
    for (const Case& c : cases) {
        Loaded l;
        l.allocator.failAtFrame = c.failAtFrame;
        Load(device.Get(), c.text, &l);
        EXPECT_EQ(l.hr, c.expected) << c.what;
        EXPECT_EQ(l.root, nullptr) << c.what;
        EXPECT_FALSE(l.controller) << c.what;
        EXPECT_EQ(l.allocator.live(), 0) << c.what;
    }
}

TEST(XLoader, FrameDestroyCallsTheAllocatorOncePerFrameAndContainer) {
    auto device = MakeDevice(64, 64);
    kqtools::XFileDesc file = SmallModel();
    file.frames[0].children[1].meshes.push_back(file.frames[0].meshes[0]);  // Child2 has one too
    file.frames[0].meshes.push_back(file.frames[0].meshes[0]);              // Root has two
    file.frames[0].meshes[1].name = "Bar2";
    file.meshes.push_back(file.frames[0].meshes[0]);  // and one outside any frame
    file.meshes[0].name = "Loose";
    Loaded l;
    Load(device.Get(), kqtools::WriteXText(file), &l);
    ASSERT_EQ(l.hr, S_OK);
    // Two top-level objects: an unnamed root holds the loose mesh and the frame.
    EXPECT_EQ(l.root->Name, nullptr);
    EXPECT_STREQ(l.root->pMeshContainer->Name, "Loose");
    EXPECT_STREQ(l.root->pFrameFirstChild->pMeshContainer->pNextMeshContainer->Name, "Bar2");
    EXPECT_EQ(l.allocator.framesMade, 4);
    EXPECT_EQ(l.allocator.containersMade, 4);
    l.controller.Reset();
    EXPECT_EQ(D3DXFrameDestroy(l.root, &l.allocator), S_OK);
    l.root = nullptr;
    EXPECT_EQ(l.allocator.framesDestroyed, 4);
    EXPECT_EQ(l.allocator.containersDestroyed, 4);
}

TEST(XLoader, MeshWithoutMaterialsOrNormals) {
    auto device = MakeDevice(64, 64);
    kqtools::XFileDesc file;
    kqtools::XMeshDesc m;
    m.positions = {0, 0, 0, 0, 1, 0, 1, 0, 0};
    m.faces = {{0, 1, 2}};
    file.meshes.push_back(m);
    Loaded l;
    Load(device.Get(), kqtools::WriteXText(file), &l);
    ASSERT_EQ(l.hr, S_OK);
    // A single top-level mesh still hangs below an unnamed root.
    ASSERT_NE(l.root->pMeshContainer, nullptr);
    EXPECT_EQ(l.root->pMeshContainer->NumMaterials, 0u);
    EXPECT_EQ(l.root->pMeshContainer->pSkinInfo, nullptr);
    EXPECT_EQ(l.root->pMeshContainer->MeshData.pMesh->GetFVF(), D3DFVF_XYZ);
    EXPECT_FALSE(l.controller);
}
