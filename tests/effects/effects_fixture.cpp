/*
 * Builds a complete small frame for effect tests: a virtual clock, a test device, a virtual screen
 * and a task controller with one scene task that draws one of two generated pictures. Each frame
 * moves the clock on and steps the tasks while the virtual screen is being rendered, after which
 * the screen can be read back, reduced and compared with a reference picture. The scene's draw
 * step finds the running fixture through a file-level pointer, so only one fixture can be active
 * at a time. A replaceable background lookup serves effects that ask for a scene object.
 */
#include "effects_fixture.h"

#include <cstdlib>
#include <cstring>

#include "core/frame_timer.h"
#include "core/task_services.h"
#include "data/game_system_inf.h"
#include "effects/scene_object_image.h"
#include "effects/trans_manager.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "graphics/pixel_shaders.h"
#include "graphics/test_device.h"
#include "graphics/vfs.h"
#include "graphics/virtual_screen_picture.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/unknown.h"
#include "platform/user/headless.h"
#include "support/surface_pixels.h"

namespace fxtest {

namespace {

// Set first in SetUp and cleared last in TearDown, because SceneDraw is a plain function and has
// no other way to reach the fixture.
EffectsTest* g_current = nullptr;

TaskResult* SceneDraw(TaskResult* out, CTaskInfo*) {
    *out = TASK_DONE;
    // A negative scene draws nothing but still counts as a successful step; tests use -1 to leave
    // the picture to the effect alone.
    if (g_current == nullptr || g_current->scene < 0) return out;
    const RECT screen{0, 0, 1024, 576};
    g_Graphics.BeginScene();
    DrawSprite(&g_Graphics, nullptr, 0, 0, g_current->pictures[g_current->scene], &screen, 0.0f,
               0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, 255, BLEND_NORMAL);
    g_Graphics.EndScene();
    return out;
}

// Writes the pixels through a lockable staging texture and copies that into the target. The
// texture is treated as square with 4 bytes per pixel.
bool FillTexture(CVTexture* texture, std::uint32_t (*fill)(UINT, UINT)) {
    CSTexture staging;
    if (FAILED(staging.Create(&g_Graphics, texture->GetSize(), D3DFMT_UNKNOWN))) return false;
    void* bits = nullptr;
    INT pitch = 0;
    if (FAILED(staging.LockRect(0, nullptr, 0, &bits, &pitch))) return false;
    for (UINT y = 0; y < texture->GetSize(); ++y)
        for (UINT x = 0; x < texture->GetSize(); ++x) {
            const std::uint32_t c = fill(x, y);
            // Rows are stepped by the pitch the lock returned, which may be larger than the width
            // times 4.
            std::memcpy(static_cast<BYTE*>(bits) + static_cast<size_t>(y) * pitch + x * 4, &c, 4);
        }
    staging.UnlockRect(0);
    return SUCCEEDED(texture->UpdateFrom(&staging));
}

}  // namespace

std::uint32_t OldPicture(UINT x, UINT y) {
    // Blocks of 64 in two blues, a red band across the middle and a yellow square top left.
    if (x >= 64 && x < 192 && y >= 64 && y < 192) return 0xFFFFE040u;
    if (y >= 256 && y < 320) return 0xFFD03020u;
    // The parity of the block column plus the block row picks the blue: (672, 96) is in column 10,
    // row 1, and the odd sum 11 gives the darker one.
    return ((x / 64 + y / 64) & 1) != 0 ? 0xFF2050A0u : 0xFF80A0E0u;
}

std::uint32_t NewPicture(UINT x, UINT y) {
    // Vertical bands of green, a white bar down the right and a dark circle in the middle.
    const int dx = static_cast<int>(x) - 512, dy = static_cast<int>(y) - 288;
    // Compares squared distances, so no root is needed; the circle has radius 120 around (512,
    // 288), the middle of the 1024 by 576 screen.
    if (dx * dx + dy * dy < 120 * 120) return 0xFF303030u;
    if (x >= 880 && x < 940) return 0xFFF0F0F0u;
    return ((x / 96) & 1) != 0 ? 0xFF30A040u : 0xFF90D070u;
}

// The order matters: the clock comes before the frame timer that reads it, the device before
// everything created on it, and the adapter before the controller that is given it. A failed
// ASSERT leaves the rest undone, yet TearDown still runs.
void EffectsTest::SetUp() {
    g_current = this;
    platform::ClockUseVirtual(100000);
    SetMainThreadId(GetCurrentThreadId());
    ClearTaskExitError();
    ASSERT_EQ(gfxtest::CreateTestDevice(displayWindow), S_OK);
    g_VFSEnable = 1;
    ASSERT_EQ(g_VFS.Create(g_Graphics.GetDevice(), 1024, 576), S_OK);
    ASSERT_TRUE(CreateSpriteVertexBuffer(&g_Graphics));
    ASSERT_EQ(g_Graphics.CreateTexture(&TransitionRenderTexture, 1024, 1,
                                       static_cast<D3DFORMAT>(0xFFFFFFFF), true, ""),
              S_OK);
    ASSERT_GE(InitTransManager(), 0);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(g_Graphics.CreateTexture(&pictures[i], 1024, 1, D3DFMT_UNKNOWN, false, ""), S_OK);
        ASSERT_TRUE(FillTexture(pictures[i], i == 0 ? OldPicture : NewPicture));
    }
    adapter = new CTaskGraphicsAdapter(&g_Graphics);
    ASSERT_TRUE(controller.Init(&ui, adapter));
    SetTaskController(&controller);
    controller.GetRoot()->SetStep(IdleStep, nullptr);
    sceneTask = CreateTask(SOURCE_POS, nullptr, "scene");
    sceneTask->SetStep(IdleStep, nullptr);
    sceneTask->SetDrawStep(SceneDraw, nullptr);
    sceneTask->SetDrawPriority(kScenePriority);
    sceneTask->SetReleaseProc(IdleRelease);
    ShowTask(sceneTask);
    LinkTask(nullptr, sceneTask, 1);
    // Starts from a new timer, so that no time measured in an earlier test, on another clock,
    // enters the first frame.
    g_FrameTimer = CFrameTimer();
    g_FrameTimer.Update();
}

void EffectsTest::TearDown() {
    // The two effect settings outlive the fixture, so a test that switched them off must not
    // change the next one.
    GetGameSystemInf()->SetScreenEffects(1);
    GetGameSystemInf()->SetHeavyEffects(1);
    // Tasks go first, while the controller, the adapter and the device they may use still exist.
    controller.ReleaseAll();
    SetTaskController(nullptr);
    delete adapter;
    adapter = nullptr;
    TermTransManager();
    // Releases whatever the array holds at this point. A test that put a borrowed texture here
    // must restore the fixture's own one first, as the snow display test does.
    for (CVTexture*& t : pictures) {
        if (t != nullptr) g_Graphics.ReleaseTexture(t);
        t = nullptr;
    }
    if (TransitionRenderTexture != nullptr) g_Graphics.ReleaseTexture(TransitionRenderTexture);
    TransitionRenderTexture = nullptr;
    ReleaseSpriteVertexBuffer();
    g_VFS.ReleaseDeviceObjects();
    g_Graphics.Destroy();
    g_Graphics.SetDeviceCallbacks(nullptr, nullptr, nullptr);
    SetMainThreadId(0);
    platform::ClockUseReal();
    g_current = nullptr;
}

// Time passes only by dt, however long the test really takes. A failed step is a fatal failure
// here, so a test that expects one has to call the controller's Step itself.
void EffectsTest::Frame(DWORD dt) {
    platform::ClockAdvanceMs(dt);
    g_FrameTimer.MarkFrameEnd();
    g_FrameTimer.Update();
    g_VFS.BeginRender();
    ASSERT_TRUE(controller.Step());
    g_VFS.EndRender();
}

Image EffectsTest::Screen() {
    return gfxtest::VirtualScreenPicture();
}

// Puts five moments of a transition side by side, each a quarter-size 256 by 144 picture, for a
// sheet of 1280 by 144. The start callback must create the transition while the old scene is
// showing, as the next frame captures it.
Image EffectsTest::TransitionSheet(const std::function<HRESULT()>& start) {
    Image sheet;
    sheet.width = 5 * 256;
    sheet.height = 144;
    sheet.pixels.assign(static_cast<size_t>(sheet.width) * sheet.height, 0);
    ShowScene(0);
    Frame(16);
    EXPECT_EQ(start(), S_OK);
    Frame(16);  // the capture of the old picture
    ShowScene(1);
    Frame(16);  // the capture is adopted; drawn at 0 ms
    auto put = [&sheet](int column, const Image& frame) {
        const Image small = Quarter(frame);
        for (UINT y = 0; y < small.height; ++y)
            for (UINT x = 0; x < small.width; ++x)
                sheet.pixels[static_cast<size_t>(y) * sheet.width + column * 256 + x] =
                    small.at(x, y);
    };
    put(0, Screen());
    Frame(16);  // the first running frame adds 0 ms
    // Columns 1 to 4 show the transition at 100, 200, 300 and 400 ms.
    for (int column = 1; column <= 4; ++column) {
        Frame(100);
        put(column, Screen());
    }
    return sheet;
}

// Takes one pixel from each block of 4 by 4 without averaging: output (10, 20) comes from (41,
// 81). Alpha is forced to opaque, so only colour counts in a comparison.
Image Quarter(const Image& image) {
    Image out;
    out.width = image.width / 4;
    out.height = image.height / 4;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    for (UINT y = 0; y < out.height; ++y)
        for (UINT x = 0; x < out.width; ++x)
            out.pixels[static_cast<size_t>(y) * out.width + x] =
                image.at(x * 4 + 1, y * 4 + 1) | 0xFF000000u;
    return out;
}

// Callers expect an empty string for a match; any other text is shown as the reason of the
// failure.
std::string CompareWithReference(const std::string& name, const Image& image, int tolerance,
                                 int allowed) {
    return kqtest::CompareWithReferencePng("effects", name, image, {tolerance, allowed});
}

namespace {

CVTexture* g_firstBackground = nullptr;

HRESULT FirstBackgroundObject(DWORD type, DWORD localId, SceneObjectPicture* out) {
    // Only type 1 with local id 1 is known, and without a page even that fails, which is how a
    // test plays a missing background.
    if (type != 1 || localId != 1 || g_firstBackground == nullptr) return E_FAIL;
    out->page = g_firstBackground;
    out->rect = RECT{0, 0, 1024, 576};
    return S_OK;
}

}  // namespace

// The page is borrowed and never released here, so it must stay alive until it is replaced or
// EndFirstBackground is called. Passing null still installs the lookup, which then refuses every
// request.
void UseFirstBackground(CVTexture* page) {
    g_firstBackground = page;
    SetSceneObjectLookup(FirstBackgroundObject);
}

void EndFirstBackground() {
    SetSceneObjectLookup(nullptr);
    g_firstBackground = nullptr;
}

}  // namespace fxtest
