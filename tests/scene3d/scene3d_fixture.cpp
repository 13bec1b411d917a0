/*
 * Builds small scenes and one-colour pictures in memory, packs them into an archive in a temporary
 * data folder, and loads and draws them on a test device under a virtual clock. SetUp and TearDown
 * bracket everything, because the device, virtual screen, worker thread, frame timer and data
 * folder are shared by the whole process. A test then either runs tasks frame by frame through the
 * controller, or loads a scene object directly and draws it without one. Both ways end in the
 * virtual screen, whose picture is read back and can be compared with a stored reference.
 */
#include "scene3d_fixture.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/frame_timer.h"
#include "core/path_utils.h"
#include "core/task_utility.h"
#include "core/worker_thread.h"
#include "data/varc_writer.h"
#include "formats/demo_model.h"
#include "formats/gaf4_writer.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "graphics/test_device.h"
#include "graphics/vfs.h"
#include "graphics/virtual_screen_picture.h"
#include "image/gaf4_format.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/unknown.h"
#include "platform/user/headless.h"
#include "scene3d/render_scene.h"
#include "scene3d/test_works.h"
#include "support/surface_pixels.h"

namespace s3dtest {

using namespace kqtools;

WedMaterial Material(const std::string& name, DWORD flags, const std::string& texture1,
                     const std::string& texture2) {
    WedMaterial m;
    m.name = name;
    // Bit 0x1 is added to whatever the caller passes, so flags of 0x10000 are stored as 0x10001.
    m.flags = flags | 0x1;
    m.power = 1;
    m.texture1 = texture1;
    m.texture2 = texture2;
    return m;
}

// The corners go round from top left to top right, bottom right and bottom left, with v = 0 at the
// top edge. SquareMesh's indices rely on this order.
std::vector<BYTE> Square(float half, float z, DWORD diffuse) {
    std::vector<BYTE> v;
    WedPutVertex(&v, -half, half, z, diffuse, 0, 0, 0, 0);
    WedPutVertex(&v, half, half, z, diffuse, 1, 0, 1, 0);
    WedPutVertex(&v, half, -half, z, diffuse, 1, 1, 1, 1);
    WedPutVertex(&v, -half, -half, z, diffuse, 0, 1, 0, 1);
    return v;
}

WedMesh SquareMesh(const std::string& name, const std::string& material, float half, float z,
                   DWORD diffuse) {
    WedMesh mesh;
    mesh.name = name;
    mesh.fvf = WED_VERTEX_FVF;
    mesh.vertices = Square(half, z, diffuse);
    WedSubset subset;
    subset.material = material;
    // Two triangles sharing the diagonal from the top left corner (0) to the bottom right one (2).
    subset.indices = {0, 1, 2, 0, 2, 3};
    mesh.subsets.push_back(subset);
    return mesh;
}

WedObject Object(const std::string& name, LONG priority, DWORD flags) {
    WedObject o;
    o.name = name;
    o.priority = priority;
    o.flags = flags;
    return o;
}

// The pane is smaller than the box and 10 units nearer to a camera on the negative z side, so it
// lies wholly in front of it. Its priority of 2 also draws it after the box, so that its
// half-transparent colour has something to blend with.
WedScene SmallScene() {
    WedScene s;
    s.materials = {Material("opaque", 0, "wall"), Material("glass", 0x10000, "wall")};
    s.textures = {"wall", "water"};
    s.meshes = {SquareMesh("box", "opaque", 100, 0, 0xFFFFFFFFu),
                SquareMesh("pane", "glass", 40, -10, 0x80FFFFFFu)};
    s.objects = {Object("box", 1), Object("pane", 2)};
    s.projection = WedProjection{};
    return s;
}

std::vector<BYTE> ImageSet(const std::string& fileName,
                           const std::vector<std::pair<UINT, DWORD>>& pictures) {
    Gaf4File set;
    for (const auto& [size, argb] : pictures) {
        RgbaImage img{size, size, {}};
        // Turns 0xAARRGGBB into the byte order R, G, B, A: 0xFF0000FF becomes 00 00 FF FF, opaque
        // blue.
        for (UINT i = 0; i < size * size; ++i)
            img.rgba.insert(img.rgba.end(),
                            {BYTE(argb >> 16), BYTE(argb >> 8), BYTE(argb), BYTE(argb >> 24)});
        Gaf4Image image;
        image.chunks = {PictChunk(EncodePng(img, 6), kGaf4CodecPng)};
        set.images.push_back(image);
    }
    return BuildGaf4(fileName, set);
}

void Scene3dTest::SetUp() {
    // The virtual clock starts before the frame timer is reset below, so that the timer's first
    // reading is already virtual time.
    platform::ClockUseVirtual(100000);
    SetMainThreadId(GetCurrentThreadId());
    ClearTaskExitError();
    ASSERT_EQ(gfxtest::CreateTestDevice(displayWindow), S_OK);
    g_VFSEnable = 1;
    ASSERT_EQ(g_VFS.Create(g_Graphics.GetDevice(), 1024, 576), S_OK);
    ASSERT_TRUE(CreateSpriteVertexBuffer(&g_Graphics));
    ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), 0u);
    // Saved before the change so that TearDown can restore it. The new path gets a closing
    // backslash.
    savedFolder = GetDataFolder();
    SetDataFolder((platform::ToProgramPath(folder.path()) + "\\").c_str());
    // A derived fixture that clears useController before calling this gets no controller or
    // adapter. It draws with DrawScene, since Frame and StartDemoFigure need the controller.
    if (useController) {
        adapter = new CTaskGraphicsAdapter(&g_Graphics);
        ASSERT_TRUE(controller.Init(&ui, adapter));
        SetTaskController(&controller);
        controller.GetRoot()->SetStep(IdleStep, nullptr);
    }
    // A fresh timer drops what an earlier test left in the global one, and this Update gives the
    // first Frame a starting point to measure from.
    g_FrameTimer = CFrameTimer();
    g_FrameTimer.Update();
    SetTaskFrameTimerHooks(
        {[] { return g_FrameTimer.GetFrameTime(); }, [] { g_FrameTimer.ResetDelta(); }});
}

// Undoes SetUp with the users going before what they use: tasks before their graphics adapter, and
// the shared state block, worker thread and sprite buffer before the device.
void Scene3dTest::TearDown() {
    SetTaskFrameTimerHooks({});
    if (useController) {
        controller.ReleaseAll();
        SetTaskController(nullptr);
        delete adapter;
        adapter = nullptr;
    }
    CRenderScene::ReleaseStateBlock();
    g_ThreadWorker.Stop();
    SetDataFolder(savedFolder.c_str());
    ReleaseSpriteVertexBuffer();
    g_VFS.ReleaseDeviceObjects();
    g_Graphics.Destroy();
    g_Graphics.SetDeviceCallbacks(nullptr, nullptr, nullptr);
    SetMainThreadId(0);
    platform::ClockUseReal();
}

void Scene3dTest::WriteArchive(
    const std::vector<std::pair<std::string, std::vector<BYTE>>>& members) {
    std::vector<varc::ArchiveMember> list;
    for (const auto& [name, bytes] : members) {
        varc::ArchiveMember m;
        m.name = name;
        m.data = bytes;
        list.push_back(m);
    }
    // Written beside it and renamed over it, as another program replaces a file the scene may
    // hold open (the program's own writers honour its share modes and would be refused).
    std::string error;
    // A failed write returns here, before the rename, so an archive already in place stays as it
    // was.
    ASSERT_EQ(varc::WriteSingleArchive(folder / "o3d.arc.new", list, &error), 0u) << error;
    std::filesystem::rename(folder / "o3d.arc.new", folder / "o3d.arc");
}

// The archive is replaced as a whole, so members of an earlier call are gone unless passed again
// in more. A scene without textures gets no image set.
void Scene3dTest::WriteScene(const std::string& name, const WedScene& scene,
                             std::vector<std::pair<std::string, std::vector<BYTE>>> more) {
    std::vector<std::pair<UINT, DWORD>> pictures;
    for (size_t i = 0; i < scene.textures.size(); ++i)
        pictures.emplace_back(4, i == 0 ? 0xFFFF0000u : i == 1 ? 0xFF0000FFu : 0xFF808080u);
    more.emplace_back(name + ".wed", BuildWed(scene));
    if (!pictures.empty())
        more.emplace_back(name + "0000.4ag", ImageSet(name + "0000.4ag", pictures));
    WriteArchive(more);
}

void Scene3dTest::Frame(DWORD dt) {
    // The clock moves first, so the Update below measures dt and the tasks stepped afterwards see
    // it as this frame's time.
    platform::ClockAdvanceMs(dt);
    g_FrameTimer.MarkFrameEnd();
    g_FrameTimer.Update();
    g_VFS.BeginRender();
    ASSERT_TRUE(controller.Step());
    g_VFS.EndRender();
}

HRESULT Scene3dTest::LoadScene(CRenderScene* scene, const WedScene& description, bool textures) {
    WriteScene("room", description);
    // Each step runs only if the one before succeeded, because the later reads build on the opened
    // file and the tables read so far.
    HRESULT hr = scene->Startup(&g_Graphics.GetCaps(), g_Graphics.GetDevice());
    if (SUCCEEDED(hr)) hr = scene->OpenFile("o3d.arc", "room.wed");
    if (SUCCEEDED(hr)) hr = scene->ReadScene();
    if (SUCCEEDED(hr)) hr = scene->ReadCheckedObjects();
    if (SUCCEEDED(hr)) hr = scene->ReadCheckedTextureNames();
    if (SUCCEEDED(hr)) hr = scene->ReadCheckedInfo();
    if (SUCCEEDED(hr)) hr = scene->ApplyFogInfo();
    if (SUCCEEDED(hr) && textures) hr = scene->LoadTexture(true);
    // With no texture names WriteScene stored no image set, so there is nothing to upload.
    if (SUCCEEDED(hr) && textures && description.textures.size() > 0) hr = scene->UpdateTexture();
    return hr;
}

Image Scene3dTest::DrawScene(CRenderScene* scene, DWORD elapsedMs, DWORD clear) {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    g_VFS.BeginRender();
    g_Graphics.ResetViewport();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
    g_Graphics.BeginScene();
    // A failed draw is recorded without leaving the function, so the scene and the virtual screen
    // are still closed.
    EXPECT_EQ(scene->Draw(elapsedMs, nullptr), S_OK);
    g_Graphics.EndScene();
    g_VFS.EndRender();
    return Screen();
}

Image Scene3dTest::Screen() {
    return gfxtest::VirtualScreenPicture();
}

bool Scene3dTest::WaitFor(const std::function<bool()>& done) {
    // Sleeps in real time because the worker thread runs in real time, while the virtual clock
    // stands still here. No frames run either, so done must not depend on a task step.
    for (int i = 0; i < 5000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

std::string CompareWithReference(const std::string& name, const Image& image, int tolerance,
                                 int allowed) {
    return kqtest::CompareWithReferencePng("scene3d", name, image, {tolerance, allowed});
}

CTaskInfo* Scene3dTest::StartDemoFigure(CTaskWorkAlloc<CQorvaneTestWork>* alloc) {
    std::vector<varc::ArchiveMember> members(1);
    const std::string text = WriteXText(DemoFigureModel());
    members[0].name = kDemoModelMember;
    members[0].data.assign(text.begin(), text.end());
    for (const DemoTexture& t : DemoFigureTextures()) {
        varc::ArchiveMember m;
        m.name = t.name;
        m.data = EncodePng(t.image);
        members.push_back(m);
    }
    std::string error;
    if (varc::WriteSingleArchive(folder / kDemoModelArchive, members, &error) != 0) {
        ADD_FAILURE() << "the figure's archive: " << error;
        return nullptr;
    }
    CTaskInfo* host = nullptr;
    CreateTask(SOURCE_POS, &host, "");
    if (AttachTaskWork(host, DeleteWorkRelease, alloc, "CQorvaneTestWork") == nullptr) {
        ADD_FAILURE() << "no figure test work";
        return nullptr;
    }
    host->SetStep(CQorvaneTestWork::StepStart, nullptr);
    host->SetDrawStep(IdleStep, nullptr);
    host->Show();
    LinkTask(controller.GetRoot(), host, 0);
    // Each round gives the tasks 16 virtual ms and the worker thread at least 2 real ms to load.
    // After 500 rounds, 8000 virtual ms, it gives up.
    for (int i = 0; i < 500 && host->GetStep() != &CQorvaneTestWork::StepIdle; ++i) {
        Frame(16);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (host->GetStep() != &CQorvaneTestWork::StepIdle) {
        ADD_FAILURE() << "the figure never loaded";
        return nullptr;
    }
    return host;
}

}  // namespace s3dtest
