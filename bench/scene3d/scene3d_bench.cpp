// The demo's 3D room (o3d.arc of the built data folder) on the headless software device at
// 1024 x 576: one frame of CRenderScene::Draw (clear, the room's three passes with fog, the far
// sky, the objects' and the water's command channels), and loading the scene with its textures.
//
// Targets: a frame under 4 ms on one core; loading "room.wed" and its textures under 20 ms.
// The room has 360 triangles, fewer than the device benchmark's synthetic frame (2,000
// triangles), but covers the screen in as many passes; its frame time is to be read beside
// BM_Scene_SyntheticFrame of platform_d3d9_bench.
#include <benchmark/benchmark.h>

#include <string>

#include "core/path_utils.h"
#include "core/task_services.h"
#include "graphics/graphics.h"
#include "graphics/vfs.h"
#include "platform/d3d9/headless.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/unknown.h"
#include "platform/user/headless.h"
#include "scene3d/render_scene.h"

namespace {

bool g_ready = false;

void SetUpGraphics() {
    if (g_ready) return;
    g_ready = true;
    SetMainThreadId(GetCurrentThreadId());
    platform::user::headless::UseHeadless();
    platform::ComPtr<IDirect3D9> d3d(Direct3DCreate9(D3D_SDK_VERSION));
    D3DPRESENT_PARAMETERS pp{};
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    g_Graphics.ResetDevice(0, true);
    g_Graphics.Create(d3d.Get(), 0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                      &pp, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, 1280, 1024, 1024, 768,
                      true);
    g_VFS.Create(g_Graphics.GetDevice(), 1024, 576);
    static std::string data;
    data = platform::ToProgramPath(std::string(KQ_BENCH_DATA_DIR)) + "\\";
    SetDataFolder(data.c_str());
}

bool LoadRoom(CRenderScene* scene) {
    return SUCCEEDED(scene->Startup(&g_Graphics.GetCaps(), g_Graphics.GetDevice())) &&
           SUCCEEDED(scene->OpenFile("o3d.arc", "room.wed")) && SUCCEEDED(scene->ReadScene()) &&
           SUCCEEDED(scene->ReadCheckedObjects()) && SUCCEEDED(scene->ReadCheckedTextureNames()) &&
           SUCCEEDED(scene->ReadCheckedInfo()) && SUCCEEDED(scene->ApplyFogInfo()) &&
           SUCCEEDED(scene->LoadTexture(true)) && SUCCEEDED(scene->UpdateTexture());
}

void BM_Scene3d_DemoRoomFrame(benchmark::State& state) {
    SetUpGraphics();
    CRenderScene scene;
    if (!LoadRoom(&scene)) {
        state.SkipWithError("the demo room does not load");
        return;
    }
    // The 3D object's camera, part way through the room's camera move.
    scene.SetProjection(45, 1.3333334f, 50, 40000);
    scene.SetCameraEye(300, 160, 900);
    scene.SetCameraAt(-60, 0, -40);
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    const platform::d3d9::DrawPathCounts before = platform::d3d9::GetDrawPathCounts();
    for (auto _ : state) {
        g_VFS.BeginRender();
        g_Graphics.ResetViewport();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        g_Graphics.BeginScene();
        scene.Draw(16, nullptr);
        g_Graphics.EndScene();
        g_VFS.EndRender();
    }
    // How many triangles a frame sends down the device's specialised loops and its general path.
    const platform::d3d9::DrawPathCounts after = platform::d3d9::GetDrawPathCounts();
    const double frames = static_cast<double>(state.iterations());
    state.counters["fast_tris"] = static_cast<double>(after.fast - before.fast) / frames;
    state.counters["general_tris"] = static_cast<double>(after.general - before.general) / frames;
    scene.CloseFile();
    scene.ClearScene();
}
BENCHMARK(BM_Scene3d_DemoRoomFrame)->Unit(benchmark::kMillisecond);

void BM_Scene3d_LoadDemoRoom(benchmark::State& state) {
    SetUpGraphics();
    for (auto _ : state) {
        CRenderScene scene;
        if (!LoadRoom(&scene)) {
            state.SkipWithError("the demo room does not load");
            return;
        }
        scene.CloseFile();
        scene.ClearScene();
    }
}
BENCHMARK(BM_Scene3d_LoadDemoRoom)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
