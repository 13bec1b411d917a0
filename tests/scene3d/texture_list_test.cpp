// The texture list: loads at once and on the worker thread, shared textures, pictures that change
// size, the worker's paused state, failed jobs, temporary release and device reset.
#include <cstring>
#include <string>
#include <vector>

#include "core/path_utils.h"
#include "core/report.h"
#include "core/task_services.h"
#include "core/worker_thread.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "graphics/vfs.h"
#include "platform/d3d9/headless.h"
#include "platform/kernel/cp932_literal.h"
#include "scene3d/render_scene.h"
#include "scene3d_fixture.h"
#include "support/surface_pixels.h"

namespace {

using namespace kqtools;
using s3dtest::Scene3dTest;

// Gathers the lines the report hook receives. It is a global because the hook is a plain function
// with no object behind it, and SetUp empties it so that each test counts from zero.
std::vector<std::string> g_lines;
int Collect(UINT, const char* line, UINT) {
    g_lines.emplace_back(line);
    return 0;
}
// Counts lines, not occurrences: a line that holds the text twice adds one.
int CountLines(const std::string& part) {
    int n = 0;
    for (const std::string& line : g_lines) n += line.find(part) != std::string::npos;
    return n;
}

// The first pixel of a system texture.
DWORD FirstPixel(CSTexture* texture) {
    void* bits = nullptr;
    INT pitch = 0;
    // A null texture or a failed lock gives 0xDEAD. None of the opaque colours compared below has
    // that value, so a texture that did not load shows as a mismatch rather than a crash.
    if (texture == nullptr || FAILED(texture->LockRect(0, nullptr, 0, &bits, &pitch)))
        return 0xDEAD;
    DWORD v;
    std::memcpy(&v, bits, 4);
    texture->UnlockRect(0);
    return v;
}

// Each test drives the member scene through Open, then LoadTexture, then UpdateTexture. Loading
// fills the system textures, and updating brings the pictures to the video textures and binds
// those to the materials.
class TextureList : public Scene3dTest {
protected:
    void SetUp() override {
        // Set before the base SetUp runs, so that the base already sees it.
        useController = false;
        Scene3dTest::SetUp();
        g_lines.clear();
        SetReportHook(Collect);
    }
    void TearDown() override {
        // The hook goes first, so that lines reported while the scene closes are not gathered. The
        // scene is then closed and cleared before the base takes down what it set up.
        SetReportHook(nullptr);
        scene.CloseFile();
        scene.ClearScene();
        Scene3dTest::TearDown();
    }
    // Opens and reads the scene without its textures.
    HRESULT Open(const WedScene& s) {
        WriteScene("room", s);
        // Each step runs only if the one before it succeeded, and the first failure is what the
        // caller gets. LoadTexture is left out, so that a test can choose how to load or change
        // the archive first.
        HRESULT hr = scene.Startup(&g_Graphics.GetCaps(), g_Graphics.GetDevice());
        if (SUCCEEDED(hr)) hr = scene.OpenFile("o3d.arc", "room.wed");
        if (SUCCEEDED(hr)) hr = scene.ReadScene();
        if (SUCCEEDED(hr)) hr = scene.ReadCheckedObjects();
        if (SUCCEEDED(hr)) hr = scene.ReadCheckedTextureNames();
        return hr;
    }
    bool WaitLoaded(CRenderScene* s, HRESULT* error) {
        // A failed job ends the wait too, so true does not mean loaded: the code is then in error.
        // Without that second condition a failure would wait until the time limit.
        return WaitFor([&] { return s->IsLoadingFinished(error) || FAILED(*error); });
    }
    const SceneMaterial* MaterialNamed(const char* name) {
        return scene.GetData()->Materials().Find(name);
    }
    CRenderScene scene;
};

TEST_F(TextureList, ASceneWithoutTextureNamesIsDoneAtOnce) {
    WedScene s = s3dtest::SmallScene();
    // Only the list of names is emptied. The materials still name their textures, which the last
    // check relies on.
    s.textures.clear();
    ASSERT_EQ(Open(s), S_OK);
    EXPECT_EQ(scene.LoadTexture(false), S_OK);
    EXPECT_NE(std::strstr(scene.GetLastErrorText(), KQ_CP932("テクスチャ情報がありません")),
              nullptr);
    // Starts as a failure, so that S_OK afterwards proves that the call wrote it.
    HRESULT error = E_FAIL;
    EXPECT_TRUE(scene.IsLoadingFinished(&error));
    EXPECT_EQ(error, S_OK);
    EXPECT_EQ(scene.UpdateTexture(), S_OK);
    EXPECT_EQ(MaterialNamed("opaque")->texture[0], nullptr)
        << "a name missing from the list draws without";
}

TEST_F(TextureList, LoadsAtOnceAndOnTheWorkerGiveTheSameTextures) {
    ASSERT_EQ(Open(s3dtest::SmallScene()), S_OK);
    ASSERT_EQ(scene.LoadTexture(true), S_OK);
    ASSERT_EQ(scene.UpdateTexture(), S_OK);
    // A second scene reads the same file, so the only difference that matters is the argument of
    // LoadTexture: true loads before returning, false queues jobs for the worker.
    CRenderScene queued;
    ASSERT_EQ(queued.Startup(&g_Graphics.GetCaps(), g_Graphics.GetDevice()), S_OK);
    ASSERT_EQ(queued.OpenFile("o3d.arc", "room.wed"), S_OK);
    ASSERT_EQ(queued.ReadScene(), S_OK);
    ASSERT_EQ(queued.LoadTexture(false), S_OK);
    EXPECT_FALSE(g_ThreadWorker.IsPaused()) << "the worker runs again once the jobs are queued";
    HRESULT error = S_OK;
    ASSERT_TRUE(WaitLoaded(&queued, &error));
    ASSERT_EQ(queued.UpdateTexture(), S_OK);
    for (CRenderScene* s : {&scene, &queued}) {
        const CVanteloTextureList& list = *s->GetTextureList();
        ASSERT_EQ(list.GetCount(), 2u);
        EXPECT_STREQ(list.GetEntry(0).name, "wall");
        // The names in the list and the pictures in the image set go by the same order: entry 0 is
        // the red picture, entry 1 the blue one.
        EXPECT_EQ(FirstPixel(list.GetEntry(0).system), 0xFFFF0000u);
        EXPECT_EQ(FirstPixel(list.GetEntry(1).system), 0xFF0000FFu);
    }
    // Both materials name "wall": they share its texture.
    IDirect3DTexture9* wall = scene.GetTextureList()->GetEntry(0).video->GetD3DTexture();
    EXPECT_EQ(MaterialNamed("opaque")->texture[0], wall);
    EXPECT_EQ(MaterialNamed("glass")->texture[0], wall);
    // TearDown closes only the fixture's scene, so this local one is closed here, while the device
    // still exists.
    queued.CloseFile();
    queued.ClearScene();
}

TEST_F(TextureList, ASecondLoadLoadsNothing) {
    ASSERT_EQ(Open(s3dtest::SmallScene()), S_OK);
    ASSERT_EQ(scene.LoadTexture(true), S_OK);
    CVanteloTextureList* list = scene.GetTextureList();
    // Other pictures under the same name: a second load keeps what was loaded.
    WriteArchive({{"room.wed", BuildWed(s3dtest::SmallScene())},
                  {"room0000.4ag",
                   s3dtest::ImageSet("room0000.4ag", {{4, 0xFF00FF00u}, {4, 0xFF00FF00u}})}});
    const std::string image = std::string(GetDataFolder()) + "o3d\\room0000.4ag";
    const std::string archive = std::string(GetDataFolder()) + "o3d.arc";
    EXPECT_EQ(list->LoadTexture(archive.c_str(), image.c_str(), 0), S_OK);
    // Still red. Green, 0xFF00FF00, would mean that the rewritten archive was read.
    EXPECT_EQ(FirstPixel(list->GetEntry(0).system), 0xFFFF0000u);
}

TEST_F(TextureList, APictureThatChangedSizeGetsANewVideoTexture) {
    ASSERT_EQ(Open(s3dtest::SmallScene()), S_OK);
    ASSERT_EQ(scene.LoadTexture(true), S_OK);
    ASSERT_EQ(scene.UpdateTexture(), S_OK);
    CVanteloTextureList* list = scene.GetTextureList();
    EXPECT_EQ(list->GetEntry(0).video->GetWidth(), 4u);
    // Makes the system texture 16 wide while its video texture is still 4 wide, so the next update
    // cannot reuse the video texture.
    ASSERT_EQ(list->GetEntry(0).system->Create(&g_Graphics, 16, D3DFMT_UNKNOWN), S_OK);
    ASSERT_EQ(scene.UpdateTexture(), S_OK);
    EXPECT_EQ(list->GetEntry(0).video->GetWidth(), 16u);
    EXPECT_EQ(list->GetEntry(0).video->GetPair(), list->GetEntry(0).system);
    // The material holds a bare Direct3D pointer, so replacing the video texture has to be
    // followed by binding the new one.
    EXPECT_EQ(MaterialNamed("opaque")->texture[0], list->GetEntry(0).video->GetD3DTexture())
        << "bound again";
}

TEST_F(TextureList, TheWorkersPausedStateIsKept) {
    ASSERT_EQ(Open(s3dtest::SmallScene()), S_OK);
    g_ThreadWorker.Pause();
    ASSERT_EQ(scene.LoadTexture(false), S_OK);
    EXPECT_TRUE(g_ThreadWorker.IsPaused()) << "paused by someone else: left paused";
    HRESULT error = S_OK;
    // With the worker paused the queued jobs cannot run, so this result does not depend on timing.
    EXPECT_FALSE(scene.IsLoadingFinished(&error));
    g_ThreadWorker.Resume();
    ASSERT_TRUE(WaitLoaded(&scene, &error));
    // A failure while queueing resumes the worker it paused.
    CVanteloTextureList list;
    // A list of its own with the same names, pointed at a missing file. The worker is running at
    // this point, so finding it paused afterwards could only come from the failed call.
    ASSERT_EQ(list.CreateFromTable(&scene.GetData()->TextureNames()), S_OK);
    EXPECT_NE(
        list.LoadTextureAS(nullptr, (std::string(GetDataFolder()) + "missing0000.4ag").c_str()),
        S_OK);
    EXPECT_FALSE(g_ThreadWorker.IsPaused());
}

TEST_F(TextureList, AFailedJobIsReportedOnce) {
    WedScene s = s3dtest::SmallScene();
    // The scene is read while the archive still holds both pictures. Only then is the archive
    // replaced, so the failure arises in the job and not in reading the scene.
    ASSERT_EQ(Open(s), S_OK);
    // An image set with one picture: picture 1 ("water") fails.
    WriteArchive({{"room.wed", BuildWed(s)},
                  {"room0000.4ag", s3dtest::ImageSet("room0000.4ag", {{4, 0xFFFF0000u}})}});
    ASSERT_EQ(scene.LoadTexture(false), S_OK);
    HRESULT error = S_OK;
    // The failure is tested before polling again because a further poll would overwrite error with
    // S_OK, as the checks below show. The comma expression polls first and then looks at the code
    // it left.
    ASSERT_TRUE(
        WaitFor([&] { return FAILED(error) || (scene.IsLoadingFinished(&error), FAILED(error)); }));
    EXPECT_EQ(CountLines("Handler Error"), 1);
    EXPECT_FALSE(scene.IsLoadingFinished(&error));
    EXPECT_EQ(error, S_OK) << "reported once; the entry never finishes";
    EXPECT_EQ(CountLines("Handler Error"), 1);
    EXPECT_NE(GetTaskExitError().code, 0u) << "recorded as the exit error";
}

TEST_F(TextureList, TexturesComeBackAfterATemporaryReleaseAndADeviceReset) {
    ASSERT_EQ(Open(s3dtest::SmallScene()), S_OK);
    ASSERT_EQ(scene.LoadTexture(true), S_OK);
    ASSERT_EQ(scene.UpdateTexture(), S_OK);
    CVTexture* wall = scene.GetTextureList()->GetEntry(0).video;
    ASSERT_EQ(scene.ReleaseTexturesTemporarily(), S_OK);
    // The release is asked for on the line before and carried out here. The CVTexture object
    // stays, so wall remains usable while its Direct3D texture goes and returns.
    ASSERT_EQ(g_Graphics.ProcessTempReleases(), S_OK);
    EXPECT_TRUE(wall->IsTempReleased());
    ASSERT_EQ(scene.UpdateTexture(), S_OK);
    EXPECT_FALSE(wall->IsTempReleased());
    ASSERT_NE(wall->GetD3DTexture(), nullptr);
    EXPECT_EQ(MaterialNamed("glass")->texture[0], wall->GetD3DTexture());

    // As the 3D object does around a reset: the state block goes, and comes back with Startup.
    platform::d3d9::LoseDevice(g_Graphics.GetDevice(), 0);
    // Direct3D 9 refuses to reset a device while state blocks or default-pool resources are alive,
    // so these releases must come before RestoreLostDevice. What was released is made again after
    // it, before the textures are updated.
    CRenderScene::ReleaseStateBlock();
    ReleaseSpriteVertexBuffer();
    g_VFS.ReleaseDeviceObjects();
    ASSERT_EQ(g_Graphics.RestoreLostDevice(true), S_OK);
    ASSERT_TRUE(CreateSpriteVertexBuffer(&g_Graphics));
    ASSERT_EQ(g_VFS.Create(g_Graphics.GetDevice(), 1024, 576), S_OK);
    ASSERT_EQ(scene.Startup(&g_Graphics.GetCaps(), g_Graphics.GetDevice()), S_OK);
    ASSERT_EQ(scene.UpdateTexture(), S_OK);
    EXPECT_EQ(MaterialNamed("opaque")->texture[0], wall->GetD3DTexture());
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(wall->GetD3DTexture()->GetSurfaceLevel(0, &level), S_OK);
    const kqtest::Image picture = kqtest::ReadArgbSurface(level);
    // GetSurfaceLevel added a reference, which is given back once the pixels are copied out.
    level->Release();
    EXPECT_EQ(picture.at(1, 1), 0xFFFF0000u) << "the picture is uploaded again";
}

}  // namespace
