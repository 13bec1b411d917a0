// Loading a scene into its tables and drawing it: meshes found by name, the draw list's order,
// the three passes, the render-state cache, far objects and fog.
#include <cstring>
#include <string>
#include <vector>

#include "core/report.h"
#include "graphics/graphics.h"
#include "platform/d3d9/headless.h"
#include "platform/kernel/cp932_literal.h"
#include "scene3d/render_scene.h"
#include "scene3d_fixture.h"

namespace {

using namespace kqtools;
using s3dtest::Material;
using s3dtest::Object;
using s3dtest::Scene3dTest;
using s3dtest::SquareMesh;

class SceneDrawing : public Scene3dTest {
protected:
    void SetUp() override {
        // Must be set before the base SetUp, which reads it to decide whether to create the
        // controller. These tests draw the scene object directly.
        useController = false;
        Scene3dTest::SetUp();
    }
    // Puts the eye 500 units in front of the origin, looking along positive z. The small scene's
    // box at z = 0 is then 500 units away and its pane at z = -10 is 490, both well between the
    // near plane at 10 and the far plane at 5000.
    void LookAtOrigin() {
        render.SetProjection(45, 16.0f / 9.0f, 10, 5000);
        render.SetCameraEye(0, 0, -500);
        render.SetCameraAt(0, 0, 0);
    }
    void TearDown() override {
        // The scene is a member and would outlive the device, which the base TearDown destroys, so
        // it is emptied first.
        render.CloseFile();
        render.ClearScene();
        Scene3dTest::TearDown();
    }
    // The count runs on over the device's life, so the tests compare it before and after a draw.
    std::uint64_t Draws() {
        return platform::d3d9::GetDeviceCallCounts(g_Graphics.GetDevice()).draws;
    }
    // Needs a loaded scene with objects; without meshes DrawList() is null.
    std::vector<std::string> DrawOrder() {
        std::vector<std::string> names;
        for (const CRenderObject* o : render.GetData()->DrawList()->Objects())
            names.push_back(o->name);
        return names;
    }
    CRenderScene render;
};

TEST_F(SceneDrawing, MeshesAreFoundByNameAndTheTablesLoadedOnce) {
    WedScene s = s3dtest::SmallScene();
    s.meshes.push_back(SquareMesh("box", "glass", 5));  // a second mesh of that name
    s.objects.push_back(Object("ghost", 3));            // no mesh of its name
    ASSERT_EQ(LoadScene(&render, s, false), S_OK);
    CRenderObjectScene* data = render.GetData();
    ASSERT_EQ(data->Objects().size(), 3u) << "one copy of each table after the checked reads";
    EXPECT_EQ(data->Meshes().size(), 3u);
    EXPECT_EQ(data->Materials().Count(), 2u);
    EXPECT_EQ(data->TextureNames().Count(), 2u);
    EXPECT_EQ(data->Objects()[0]->mesh, data->Meshes()[0].get()) << "the first mesh of the name";
    EXPECT_EQ(data->Objects()[2]->mesh, nullptr);
    EXPECT_EQ(DrawOrder(), (std::vector<std::string>{"box", "pane", "ghost"}));
    LookAtOrigin();
    // Taken after loading so that just this draw is counted: three objects are in the draw list,
    // but box and pane alone have a mesh.
    const std::uint64_t before = Draws();
    DrawScene(&render, 16);
    EXPECT_EQ(Draws() - before, 2u) << "the object without a mesh draws nothing";
}

TEST_F(SceneDrawing, AnElementChunkWithoutMeshesLoadsNoObjects) {
    WedScene s = s3dtest::SmallScene();
    // The objects stay listed in the description, so the empty table checked below comes from the
    // missing meshes and not from missing objects.
    s.meshes.clear();
    s.meshCountOverride = 0;
    ASSERT_EQ(LoadScene(&render, s, false), S_OK);
    EXPECT_TRUE(render.GetData()->Objects().empty());
    EXPECT_EQ(render.GetData()->DrawList(), nullptr);
    const std::uint64_t before = Draws();
    EXPECT_EQ(render.Draw(16, nullptr), S_OK);
    EXPECT_EQ(Draws(), before);
}

TEST_F(SceneDrawing, TheLoadersReportTheirProgress) {
    // Static because the hook's lambda captures nothing and could not reach a local. It is cleared
    // for the case that the test runs more than once in one process.
    static std::vector<std::string> texts;
    texts.clear();
    render.GetData()->SetLogHook([](int, const char* text, int, int) {
        texts.emplace_back(text);
        return 1;
    });
    ASSERT_EQ(LoadScene(&render, s3dtest::SmallScene(), false), S_OK);
    auto has = [](const std::string& part) {
        for (const std::string& t : texts)
            if (t.find(part) != std::string::npos) return true;
        return false;
    };
    // The text stops at "0x" because the address after it differs from run to run.
    EXPECT_TRUE(has(std::string("CRenderObjectScene::LoadMaterial - [0x")));
    EXPECT_TRUE(has(KQ_CP932("] 実行開始")));
    EXPECT_TRUE(has("- [ 1/ 2] opaque - ( img1 = wall ) / ( img2 = NULL )"));
    EXPECT_TRUE(has(KQ_CP932("- マテリアルのロードを完了しました。 ロード対象 = 2")));
    // 0x242 is position (0x002), diffuse colour (0x040) and two texture coordinate sets (0x200),
    // which is what Square writes for its 4 vertices.
    EXPECT_TRUE(has("- [ 2/ 2] pane - FVF = 0x00000242, VertexNum = 4, Subset = 1, "));
    // The square has six indices; the number logged is 2, its count of triangles.
    EXPECT_TRUE(has("- [ 1/ 1] - IndexNum = 2, glass"));
    EXPECT_TRUE(
        has("- [ 1/ 2] box - Prio. 1, Pos (   0.00,    0.00,    0.00), Rot (   0.00,    0.00,    "
            "0.00), "
            "scale (   1.00,    1.00,    1.00)"));
}

TEST_F(SceneDrawing, PrioritiesOrderTheDrawListAndNegativeOnesStayOut) {
    WedScene s = s3dtest::SmallScene();
    s.meshes = {SquareMesh("a", "opaque"), SquareMesh("b", "opaque"), SquareMesh("c", "opaque"),
                SquareMesh("d", "opaque")};
    // Lower priorities come first, so d (2) leads. The two objects with priority 5 keep their
    // order in the file, a before c, and b with -1 is left out.
    s.objects = {Object("a", 5), Object("b", -1), Object("c", 5), Object("d", 2)};
    ASSERT_EQ(LoadScene(&render, s, false), S_OK);
    EXPECT_EQ(DrawOrder(), (std::vector<std::string>{"d", "a", "c"}));
}

TEST_F(SceneDrawing, MaterialsAreDrawnInTheirPasses) {
    struct Case {
        DWORD flags;
        // A material is drawn once for each pass it belongs to: 0x10000 and 0x20000 together make
        // two draws, while 0x80000 makes none, although its object is in the scene.
        std::uint64_t draws;
    } cases[] = {{0, 1},       {0x10000, 1},           {0x20000, 1},
                 {0x40000, 1}, {0x10000 | 0x20000, 2}, {0x80000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        WedScene s = s3dtest::SmallScene();
        s.materials = {Material("m", c.flags, "wall")};
        s.meshes = {SquareMesh("box", "m")};
        s.objects = {Object("box")};
        // A new scene for each case, so that no table or texture of the case before is left in it.
        CRenderScene scene;
        ASSERT_EQ(LoadScene(&scene, s, true), S_OK) << scene.GetLastErrorText();
        scene.SetProjection(45, 16.0f / 9.0f, 10, 5000);
        scene.SetCameraEye(0, 0, -500);
        const std::uint64_t before = Draws();
        DrawScene(&scene, 16);
        EXPECT_EQ(Draws() - before, c.draws);
        // The cache still holds the states set last, which here are those of the second of the two
        // draws.
        if (c.flags == (0x10000 | 0x20000)) {
            EXPECT_EQ(g_SceneStateCache.GetRenderState(D3DRS_DESTBLEND),
                      DWORD(D3DBLEND_INVSRCALPHA))
                << "the states of 0x10000 in the third pass too";
            EXPECT_EQ(g_SceneStateCache.GetRenderState(D3DRS_ALPHABLENDENABLE), DWORD(TRUE));
        }
    }
}

TEST_F(SceneDrawing, AStateSetToItsValueMakesNoDeviceCall) {
    ASSERT_EQ(LoadScene(&render, s3dtest::SmallScene(), false), S_OK);
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    auto counts = [device] { return platform::d3d9::GetDeviceCallCounts(device); };
    const DWORD cull = g_SceneStateCache.GetRenderState(D3DRS_CULLMODE);
    std::uint64_t states = counts().renderStates;
    EXPECT_EQ(g_SceneStateCache.SetRenderState(D3DRS_CULLMODE, cull), S_OK);
    EXPECT_EQ(counts().renderStates, states);
    // Picks a value that differs from the current one whatever that is, so exactly one device call
    // is due.
    EXPECT_EQ(g_SceneStateCache.SetRenderState(D3DRS_CULLMODE,
                                               cull == D3DCULL_NONE ? D3DCULL_CW : D3DCULL_NONE),
              S_OK);
    EXPECT_EQ(counts().renderStates, states + 1);
    std::uint64_t stages = counts().stageStates;
    // Read from the device and not from the cache, so the test also shows that the cache agrees
    // with the device before anything is set.
    const DWORD op = [&] {
        DWORD v = 0;
        device->GetTextureStageState(1, D3DTSS_COLOROP, &v);
        return v;
    }();
    EXPECT_EQ(g_SceneStateCache.SetTextureStageState(1, D3DTSS_COLOROP, op), S_OK);
    EXPECT_EQ(counts().stageStates, stages);
    // Each of these lies just outside the Direct3D 9 range: render states run from 7 to 209,
    // texture stage states end at 32 and texture stages at 7.
    EXPECT_EQ(g_SceneStateCache.SetRenderState(210, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(g_SceneStateCache.SetRenderState(6, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(g_SceneStateCache.SetTextureStageState(0, 33, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(g_SceneStateCache.SetTexture(8, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(SceneDrawing, AFarObjectChangesTheProjectionForItselfOnly) {
    WedScene s = s3dtest::SmallScene();
    // 0x100 marks the box as far. The pane keeps 0xAF and shows below that its own bits, 0xAF &
    // 0xF0 = 0xA0, are untouched.
    s.objects[0].flags = 0xAF | 0x100;
    ASSERT_EQ(LoadScene(&render, s, true), S_OK);
    LookAtOrigin();
    DrawScene(&render, 16);
    D3DMATRIX projection;
    g_Graphics.GetDevice()->GetTransform(D3DTS_PROJECTION, &projection);
    // The bytes must match exactly: after the draw the device holds the camera's own projection
    // again, not the one used for the far object.
    EXPECT_EQ(std::memcmp(&projection, &render.GetCamera()->projection, sizeof projection), 0);
    EXPECT_EQ(render.GetData()->Objects()[0]->flags & 0xF0, 0x00u)
        << "no shader, fog, parent or depth writes";
    EXPECT_EQ(render.GetData()->Objects()[1]->flags & 0xF0, 0xA0u);
}

TEST_F(SceneDrawing, FogSparesExemptMaterialsAndObjects) {
    WedScene s = s3dtest::SmallScene();
    s.textures = {"wall"};
    s.materials = {Material("plain", 0, "wall"), Material("clear", 0x4, "wall")};
    s.meshes = {SquareMesh("fogged", "plain", 40), SquareMesh("exempt", "clear", 40),
                SquareMesh("nofog", "plain", 40)};
    // The third object's 0x87 is 0xA7 without the fog bit 0x20. The second keeps that bit and is
    // spared by its material's 0x4 instead.
    s.objects = {Object("fogged", 0, 0xA7), Object("exempt", 0, 0xA7), Object("nofog", 0, 0x87)};
    // The squares are 80 wide, so with centres at -100, 0 and 100 they leave gaps of 20 and each
    // sample below hits one square alone.
    s.objects[0].position = {-100, 0, 0};
    s.objects[2].position = {100, 0, 0};
    WedProjection fog;
    fog.fogOn = 1;
    fog.fogColour = 0xFF00FF00u;
    // Fog is complete from a distance of 2 on, so a fogged square at about 500 shows pure fog
    // green with none of its red texture left.
    fog.fogStart = 1;
    fog.fogEnd = 2;
    s.projection = fog;
    ASSERT_EQ(LoadScene(&render, s, true), S_OK);
    LookAtOrigin();
    const s3dtest::Image image = DrawScene(&render, 16);
    // The default viewport is the 1024 x 768 back buffer's, cut to the screen: the centre is at
    // (512, 384).
    const UINT y = 384;
    // 500 units away with a field of view of 45 degrees: 288 / (500 tan 22.5) pixels a unit.
    auto at = [&](float worldX) {
        // World x of -100, 0 and 100 gives columns 373, 512 and 651. Alpha is masked off, as just
        // the colour is checked.
        return image.at(static_cast<UINT>(512 + worldX * 1.39f), y) & 0xFFFFFFu;
    };
    EXPECT_EQ(at(-100), 0x00FF00u) << "fogged";
    EXPECT_EQ(at(0), 0xFF0000u) << "material exempt from fog";
    EXPECT_EQ(at(100), 0xFF0000u) << "object without fog";
}

}  // namespace
