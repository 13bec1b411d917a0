// The skinned-mesh task on the headless device: the camera's formulas, the demo figure loaded
// from "model.varc" with its camera track (and a request that matches none), bones without
// frames, a model without materials or normals, two containers with their own texture tables,
// and pictures of the figure at two times of its walk.
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "core/frame_timer.h"
#include "data/varc_writer.h"
#include "formats/demo_model.h"
#include "formats/x_writer.h"
#include "graphics/graphics.h"
#include "platform/kernel/cp932_literal.h"
#include "scene3d/skin_mesh_task.h"
#include "scene3d_fixture.h"
#include "support/report_recorder.h"

using namespace s3dtest;

namespace {

class SkinMesh : public Scene3dTest {
public:
    // The task's frame time comes from the frame timer, as the program's start-up arranges.
    void SetUp() override {
        Scene3dTest::SetUp();
        SetTaskFrameTimerHooks({[]() -> DWORD { return g_FrameTimer.GetFrameTime(); }, nullptr});
    }
    void TearDown() override {
        SetTaskFrameTimerHooks({});
        Scene3dTest::TearDown();
    }

    // "model.varc" with the X file and the pictures given.
    void WriteModel(const kqtools::XFileDesc& model, bool pictures = true) {
        std::vector<varc::ArchiveMember> members;
        const std::string text = kqtools::WriteXText(model);
        varc::ArchiveMember x;
        x.name = kqtools::kDemoModelMember;
        x.data.assign(text.begin(), text.end());
        members.push_back(x);
        if (pictures) {
            for (const kqtools::DemoTexture& t : kqtools::DemoFigureTextures()) {
                varc::ArchiveMember m;
                m.name = t.name;
                m.data = kqtools::EncodePng(t.image);
                members.push_back(m);
            }
        }
        std::string error;
        ASSERT_EQ(varc::WriteSingleArchive(folder / kqtools::kDemoModelArchive, members, &error),
                  0u)
            << error;
    }

    CSkinMeshTaskWork* Start() {
        CSkinMeshParams p;
        std::strcpy(p.archive, kqtools::kDemoModelArchive);
        std::strcpy(p.member, kqtools::kDemoModelMember);
        std::strcpy(p.textureArchive, kqtools::kDemoModelArchive);
        p.meshOptions = D3DXMESH_MANAGED;
        EXPECT_EQ(CreateSkinMeshTask(&task, controller.GetRoot(), &p), TASK_DONE);
        for (int i = 0; i < 500 && !IsSkinMeshReady(task); ++i) {
            Frame(16);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(IsSkinMeshReady(task));
        return static_cast<CSkinMeshTaskWork*>(task->GetWork());
    }

    CTaskInfo* task = nullptr;
};

kqtools::XFileDesc Triangle(bool materials) {
    kqtools::XMeshDesc m;
    m.name = "Tri";
    m.positions = {-50, -50, 0, 0, 50, 0, 50, -50, 0};
    m.faces = {{0, 1, 2}};
    if (materials) {
        m.materials = {kqtools::XMaterialDesc{}};
        m.faceMaterials = {0};
    }
    kqtools::XFrameDesc f;
    f.name = "Root";
    f.meshes.push_back(m);
    kqtools::XFileDesc file;
    file.frames.push_back(f);
    return file;
}

}  // namespace

TEST(SkinMeshCamera, ResetOrbitAndAnglesFollowTheirFormulas) {
    CSkinMeshCamera c;  // no device: aspect 1
    c.Reset();
    EXPECT_FLOAT_EQ(c.distance, 375.0f);
    EXPECT_NEAR(c.yaw, -90.0f, 1e-4);
    EXPECT_NEAR(c.pitch, 0.0f, 1e-4);
    EXPECT_FLOAT_EQ(c.fov, 43.531f);
    EXPECT_FLOAT_EQ(c.zNear, 0.5f);
    EXPECT_FLOAT_EQ(c.zFar, 10000.5f);
    D3DXMATRIX expected;
    D3DXMatrixPerspectiveFovLH(&expected, 43.531f * 0.017453292f, 1.0f, 0.5f, 10000.5f);
    EXPECT_EQ(c.projection, expected);

    struct Case {
        float yaw, pitch, roll;
        D3DXVECTOR3 eye;
        float upX, upY;
    };
    const float c30 = std::cos(30 * D3DX_PI / 180), s30 = 0.5f;
    const Case cases[] = {
        {0, 0, 0, {0, 0, -375}, 0, 1},
        {90, 0, 0, {375, 0, 0}, 0, 1},                 // a quarter turn from -z to +x
        {0, 30, 0, {0, s30 * 375, -c30 * 375}, 0, 1},  // raised by 30 degrees
        {0, 0, 90, {0, 0, -375}, 1, 0},                // rolled: up turns to +x
    };
    for (const Case& k : cases) {
        c.Reset();
        c.Orbit(k.yaw, k.pitch, k.roll);
        EXPECT_NEAR(c.eye.x, k.eye.x, 1e-2) << k.yaw << " " << k.pitch << " " << k.roll;
        EXPECT_NEAR(c.eye.y, k.eye.y, 1e-2);
        EXPECT_NEAR(c.eye.z, k.eye.z, 1e-2);
        EXPECT_NEAR(c.up.x, k.upX, 1e-5);
        EXPECT_NEAR(c.up.y, k.upY, 1e-5);
        D3DXMatrixLookAtLH(&expected, &c.eye, &c.at, &c.up);
        EXPECT_EQ(c.view, expected);
    }
    c.eye = D3DXVECTOR3(3, 4, 0);
    c.at = D3DXVECTOR3(0, 0, 0);
    c.ComputeAngles();
    EXPECT_FLOAT_EQ(c.distance, 5.0f);
    EXPECT_NEAR(c.yaw, 0.0f, 1e-5);
    EXPECT_NEAR(c.pitch, 53.130102f, 1e-4);
}

TEST_F(SkinMesh, DemoFigureFindsItsCameraTrackAndFollowsIt) {
    WriteModel(kqtools::DemoFigureModel());
    CSkinMeshTaskWork* work = Start();
    ASSERT_NE(work, nullptr);
    ASSERT_NE(work->allocator.root(), nullptr);
    // "MainCamera" (set 0, animation 0) is the one camera track: the name merely contains it.
    ASSERT_EQ(work->cameraTracks.size(), 1u);
    EXPECT_EQ(work->cameraTracks[0].animationSet, 0u);
    EXPECT_EQ(work->cameraTracks[0].animation, 0u);

    // A request that matches no track: the camera stays at Reset's place, nothing moves.
    SkinMeshCameraRequest none{1, 1, 0, 0};
    EXPECT_EQ(SelectSkinMeshCamera(task, &none), 0u);
    Frame(100);
    EXPECT_EQ(work->selectedTrack, nullptr);
    EXPECT_FALSE(work->animating);
    EXPECT_EQ(work->allocator.controller()->GetTime(), 0.0);
    EXPECT_FLOAT_EQ(work->camera.eye.z, -375.0f);

    // Bit 0 clear: no selection either.
    SkinMeshCameraRequest off{0, 0, 0, 0};
    SelectSkinMeshCamera(task, &off);
    EXPECT_EQ(work->selectedTrack, nullptr);

    SkinMeshCameraRequest first{1, 0, 0, 7};
    SelectSkinMeshCamera(task, &first);
    ASSERT_EQ(work->selectedTrack, &work->cameraTracks[0]);
    EXPECT_EQ(work->cameraTracks[0].selected, 1u);
    EXPECT_EQ(work->cameraTracks[0].value, 7u);
    // The animation follows the frame time; the camera sits on the track half-way to its
    // second key, (0, 30, -300) -> (150, 60, -250).
    for (int i = 0; i < 5; ++i) Frame(100);
    EXPECT_NEAR(work->allocator.controller()->GetTime(), 0.5, 1e-9);
    EXPECT_NEAR(work->camera.eye.x, 75.0f, 1e-2);
    EXPECT_NEAR(work->camera.eye.y, 45.0f, 1e-2);
    EXPECT_NEAR(work->camera.eye.z, -275.0f, 1e-2);
    // The animated bones reach the drawn matrices: the chest leans at 0.5 s.
    auto* chest = static_cast<SkinMeshFrame*>(D3DXFrameFind(work->allocator.root(), "Chest"));
    ASSERT_NE(chest, nullptr);
    EXPECT_GT(std::fabs(chest->combined._12), 0.1f);
    EXPECT_EQ(CompareWithReference("skin_mesh_walk_0500", Screen()), "");
    for (int i = 0; i < 5; ++i) Frame(100);
    EXPECT_EQ(CompareWithReference("skin_mesh_walk_1000", Screen()), "");
}

TEST_F(SkinMesh, BoneWithoutFrameFailsTheLoadAndNothingIsDrawn) {
    kqtools::XFileDesc model = Triangle(true);
    kqtools::XSkinWeightsDesc ghost{"Ghost", {0, 1, 2}, {1, 1, 1}, {}};
    model.frames[0].meshes[0].skin.push_back(ghost);
    WriteModel(model, false);
    ReportRecorder reports;
    CSkinMeshTaskWork* work = Start();
    ASSERT_NE(work, nullptr);
    EXPECT_TRUE(reports.Contains(KQ_CP932("ボーン行列のメモリ確保に失敗しました")));
    EXPECT_EQ(work->allocator.root(), nullptr);
    EXPECT_TRUE(work->cameraTracks.empty());
    Frame(16);  // the task goes on
}

TEST_F(SkinMesh, ModelWithoutMaterialsOrNormalsDrawsWithTheDefaultGrey) {
    WriteModel(Triangle(false), false);
    CSkinMeshTaskWork* work = Start();
    ASSERT_NE(work, nullptr);
    ASSERT_NE(work->allocator.root(), nullptr);
    auto* c = static_cast<SkinMeshContainer*>(work->allocator.root()->pMeshContainer);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->NumMaterials, 1u);
    EXPECT_FLOAT_EQ(c->pMaterials[0].MatD3D.Diffuse.r, 0.5f);
    EXPECT_FLOAT_EQ(c->pMaterials[0].MatD3D.Specular.g, 0.5f);
    EXPECT_FLOAT_EQ(c->pMaterials[0].MatD3D.Ambient.r, 0.0f);
    // The mesh was cloned with normals, and they face the viewer (clockwise triangle).
    ID3DXMesh* mesh = c->MeshData.pMesh;
    ASSERT_TRUE(mesh->GetFVF() & D3DFVF_NORMAL);
    void* data = nullptr;
    mesh->LockVertexBuffer(D3DLOCK_READONLY, &data);
    float normal[3];
    std::memcpy(normal, static_cast<const BYTE*>(data) + 12, 12);
    mesh->UnlockVertexBuffer();
    EXPECT_NEAR(normal[2], -1.0f, 1e-6);
    Frame(16);
    D3DMATERIAL9 used{};
    g_Graphics.GetDevice()->GetMaterial(&used);
    EXPECT_FLOAT_EQ(used.Diffuse.r, 0.5f);
    EXPECT_FLOAT_EQ(used.Diffuse.a, 0.0f);
}

TEST_F(SkinMesh, EachContainerKeepsItsOwnTextureTable) {
    // The first mesh has two textured materials, the second one: drawing the first must not
    // look into the second's table.
    kqtools::XFileDesc model = Triangle(true);
    kqtools::XMeshDesc& first = model.frames[0].meshes[0];
    kqtools::XMaterialDesc body, head;
    body.texture = "body.png";
    head.texture = "head.png";
    first.positions.insert(first.positions.end(), {60, -50, 0, 60, 50, 0, 100, -50, 0});
    first.faces.push_back({3, 4, 5});
    first.materials = {body, head};
    first.faceMaterials = {0, 1};
    kqtools::XMeshDesc second = Triangle(true).frames[0].meshes[0];
    second.name = "Second";
    second.materials[0].texture = "head.png";
    model.frames[0].meshes.push_back(second);
    WriteModel(model);
    CSkinMeshTaskWork* work = Start();
    ASSERT_NE(work, nullptr);
    auto* c1 = static_cast<SkinMeshContainer*>(work->allocator.root()->pMeshContainer);
    ASSERT_NE(c1, nullptr);
    auto* c2 = static_cast<SkinMeshContainer*>(c1->pNextMeshContainer);
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(c1->textureNames, (std::vector<std::string>{"body.png", "head.png"}));
    EXPECT_EQ(c2->textureNames, (std::vector<std::string>{"head.png"}));
    Frame(16);
}
