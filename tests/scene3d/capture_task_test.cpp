// The screen capture task and the development works: requests and collection by the right and
// the wrong task, the capture into the shared surface or (while a transition holds it) into the
// task's own, the delivered pictures; the test work showing the demo figure through its camera
// track, the pulsing alpha, and the sprite drawer's current cell.
#include <chrono>
#include <cstring>
#include <thread>

#include "core/frame_timer.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/varc_writer.h"
#include "effects/trans_manager.h"
#include "formats/demo_model.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "graphics/kit_texture_loader.h"
#include "graphics/vfs.h"
#include "platform/kernel/clock.h"
#include "scene3d/capture_task.h"
#include "scene3d/skin_mesh_task.h"
#include "scene3d/test_works.h"
#include "scene3d_fixture.h"

using namespace s3dtest;

namespace {

// Follows a picture from a drawn frame to the texture of the task that asked for it, then checks
// two test works and the sprite drawer. The requester's draw step fills the screen with this
// colour, the capture task beside it takes the frame into a surface, and CollectCapture delivers
// it. The order is request, two frames, collect. The colour changes between rounds, so a stale
// picture would show.
D3DCOLOR g_clearColour = 0xFF336699u;

// A task whose draw step fills the screen with g_clearColour.
TaskResult* FillDrawStep(TaskResult* out, CTaskInfo*) {
    // When the scene cannot begin, nothing is drawn, but the step still reports TASK_DONE.
    if (SUCCEEDED(g_Graphics.BeginScene())) {
        g_Graphics.GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET, g_clearColour, 1.0f, 0);
        g_Graphics.EndScene();
    }
    *out = TASK_DONE;
    return out;
}

// A bare owner with no texture of its own; it exists only to occupy the shared surface.
struct HoldingTransition : TWork_ITransition {
    const char* GetName() override { return "HoldingTransition"; }
    CSTexture* GetTexture() override { return nullptr; }
};

// Reads one texel of a 32-bit format. A failed lock gives 0, which matches none of the colours
// tested here.
DWORD TexelOf(CSTexture* texture, UINT x, UINT y) {
    void* bits = nullptr;
    INT pitch = 0;
    if (FAILED(texture->LockRect(0, nullptr, D3DLOCK_READONLY, &bits, &pitch))) return 0;
    // Rows are pitch bytes apart, which may be more than the width times 4, so the row offset uses
    // the pitch: texel (10, 10) is at 10 * pitch + 40.
    DWORD v;
    std::memcpy(&v, static_cast<const BYTE*>(bits) + y * pitch + 4 * x, 4);
    texture->UnlockRect(0);
    return v;
}

// Two sibling tasks under the root, one that draws and requests and one that only intrudes, with
// the capture task made for the first.
class Capture : public Scene3dTest {
public:
    void SetUp() override {
        Scene3dTest::SetUp();
        SetTaskFrameTimerHooks({[]() -> DWORD { return g_FrameTimer.GetFrameTime(); }, nullptr});
        ASSERT_TRUE(SUCCEEDED(InitTransManager()));
        CreateTask(SOURCE_POS, &requester, "requester");
        requester->SetStep(IdleStep, nullptr);
        requester->SetDrawStep(FillDrawStep, nullptr);
        // A hidden task would not draw, and the captured frame would lack the colour the tests
        // look for.
        requester->Show();
        LinkTask(controller.GetRoot(), requester, 0);
        CreateTask(SOURCE_POS, &other, "other");
        other->SetStep(IdleStep, nullptr);
        LinkTask(controller.GetRoot(), other, 0);
        // The requester must be linked by now, as the capture task is expected under the same
        // parent.
        ASSERT_EQ(CreateCaptureTask(&capture, requester), S_OK);
    }
    void TearDown() override {
        // The tasks go first, since the capture work may still point at the request texture and at
        // the manager's surface. The global timer hooks are cleared before the base fixture goes
        // down.
        controller.ReleaseAll();
        request.Release();
        TermTransManager();
        SetTaskFrameTimerHooks({});
        Scene3dTest::TearDown();
    }
    // An unchecked cast, valid once SetUp has created the capture task.
    TWork_CCapture* work() { return static_cast<TWork_CCapture*>(capture->GetWork()); }

    CTaskInfo* requester = nullptr;
    CTaskInfo* other = nullptr;
    CTaskInfo* capture = nullptr;
    // The capture work keeps this object's address, not a copy, so it has to outlive the request.
    CSTexture request;
};

}  // namespace

// A pending request belongs to its task until that task collects it; a second request or a
// stranger's collection is refused and changes nothing.
TEST_F(Capture, OneRequestAtATimeAndOnlyItsRequesterCollects) {
    EXPECT_EQ(capture->GetParent(), requester->GetParent());
    EXPECT_FALSE(capture->IsVisible());
    CSTexture second;
    EXPECT_TRUE(RequestCapture(capture, requester, &request));
    EXPECT_FALSE(RequestCapture(capture, other, &second));
    EXPECT_EQ(work()->requester, requester);
    EXPECT_EQ(work()->requestTexture, &request);
    CVTexture* holder = nullptr;
    // CollectCapture returns 0 when it accepts and 1 when it refuses.
    EXPECT_EQ(CollectCapture(capture, other, &holder), 1u);
    EXPECT_EQ(work()->requester, requester);
    EXPECT_EQ(holder, nullptr);
    // No frame has run, so no picture was taken, yet collecting still ends the request.
    EXPECT_EQ(CollectCapture(capture, requester, &holder), 0u);
    EXPECT_EQ(work()->requester, nullptr);
    EXPECT_EQ(CollectCapture(capture, requester, &holder), 1u);  // nothing pending any more
    if (holder != nullptr) g_Graphics.ReleaseTexture(holder);
}

TEST_F(Capture, DeliversTheDrawnFrameAndUpdatesTheSameTextureLater) {
    ASSERT_TRUE(RequestCapture(capture, requester, &request));
    Frame(16);  // shown
    Frame(16);  // drawn and captured
    EXPECT_TRUE(capture->IsVisible());
    ASSERT_NE(work()->captured, nullptr);
    EXPECT_EQ(work()->captured,
              g_TransManager.GetSurface()->GetD3DSurface());  // the shared one was free
    CVTexture* holder = nullptr;
    ASSERT_EQ(CollectCapture(capture, requester, &holder), 0u);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(request.GetSize(), g_TransManager.GetTextureSize());
    // The alpha byte is forced on both sides, so only the colour is compared.
    EXPECT_EQ(TexelOf(&request, 10, 10) | 0xFF000000u, g_clearColour);
    // The last texel of the 1024 x 576 picture, which shows that the copy reaches its far corner.
    EXPECT_EQ(TexelOf(&request, 1023, 575) | 0xFF000000u, g_clearColour);
    EXPECT_EQ(work()->captured, nullptr);
    // Hiding takes effect in a frame after the collection, not within the call.
    Frame(16);
    EXPECT_FALSE(capture->IsVisible());  // hidden again until the next request

    // The new colour also stays for tests that run later, which is why they compare with the
    // variable and not with a constant.
    g_clearColour = 0xFFCC2211u;
    ASSERT_TRUE(RequestCapture(capture, requester, &request));
    Frame(16);
    Frame(16);
    CVTexture* first = holder;
    // The holder from the first round is passed in again and its texture is reused, so it is
    // released just once at the end.
    ASSERT_EQ(CollectCapture(capture, requester, &holder), 0u);
    EXPECT_EQ(holder, first);  // updated, not made again
    EXPECT_EQ(TexelOf(&request, 500, 300) | 0xFF000000u, g_clearColour);
    g_Graphics.ReleaseTexture(holder);
}

TEST_F(Capture, UsesItsOwnSurfaceWhileATransitionHoldsTheSharedOne) {
    HoldingTransition transition;
    // Taken before the request, so the shared surface is already occupied when the frame is
    // captured.
    ASSERT_NE(g_TransManager.Acquire(&transition), nullptr);
    ASSERT_TRUE(RequestCapture(capture, requester, &request));
    Frame(16);
    Frame(16);
    ASSERT_NE(work()->captured, nullptr);
    EXPECT_EQ(work()->captured, work()->privateSurface.GetD3DSurface());
    D3DSURFACE_DESC desc{};
    work()->captured->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 1024u);
    EXPECT_EQ(desc.Height, 576u);
    EXPECT_EQ(desc.Pool, D3DPOOL_SYSTEMMEM);
    CVTexture* holder = nullptr;
    ASSERT_EQ(CollectCapture(capture, requester, &holder), 0u);
    EXPECT_EQ(TexelOf(&request, 20, 20) | 0xFF000000u, g_clearColour);
    EXPECT_EQ(work()->privateSurface.GetD3DSurface(), nullptr);  // released after delivery
    // The transition is a local object, so the manager has to let go of it before the test
    // returns.
    g_TransManager.ReleaseOwner(&transition);
    if (holder != nullptr) g_Graphics.ReleaseTexture(holder);
}

// One fade takes 2000 ms, and alpha is 255 * elapsed / 2000 with the fraction dropped. Going in,
// 1000 ms gives 127 and 1500 gives 191. Going out, that figure is subtracted from 255: after 500
// ms it is 63, which leaves 192.
TEST(Test3DWork, AlphaAlternatesOverTwoSeconds) {
    platform::ClockUseVirtual(5000);
    CTaskInfo* task = nullptr;
    CTaskWorkAlloc<TWork_CTest3D> alloc;
    task = CreateTask(SOURCE_POS, &task, "");
    ASSERT_NE(AttachTaskWork(task, DeleteWorkRelease, &alloc, "Test3D.Wq"), nullptr);
    auto* work = static_cast<TWork_CTest3D*>(task->GetWork());
    task->SetStep(TWork_CTest3D::StepWait, nullptr);
    auto step = [&](DWORD ms) {
        // The step is fetched anew each time, because a step may replace itself with the next one.
        platform::ClockAdvanceMs(ms);
        TaskResult r;
        task->GetStep()(&r, task);
        return work->alpha;
    };
    step(500);
    EXPECT_EQ(task->GetStep(), &TWork_CTest3D::StepWait);  // waits for its flag
    work->flags |= TWork_CTest3D::kStartFade;
    // Leaves the waiting step without moving the clock, so the table's times count from here.
    step(0);
    struct Case {
        DWORD advance, alpha;
    };
    // The last case advances 3000 ms in total into a 2000 ms fade: alpha stops at 255 and the step
    // turns to fading out.
    const Case cases[] = {{1000, 127}, {500, 191}, {500, 255},  // in; at its end over to out
                          {500, 192},  {1000, 64}, {500, 0},    // out; then back in
                          {1000, 127}, {2000, 255}};
    for (const Case& c : cases) EXPECT_EQ(step(c.advance), c.alpha) << "after " << c.advance;
    EXPECT_EQ(task->GetStep(), &TWork_CTest3D::StepFadeOut);
    TaskResult r;
    // No controller owns this task, so its work is released by hand before the task is deleted.
    DeleteWorkRelease(&r, task);
    delete task;
    // The virtual clock is global and would otherwise stay on for later tests.
    platform::ClockUseReal();
}

TEST_F(Capture, SpriteFactorDrawsTheCurrentCell) {
    // A texture of two 4 x 8 cells: red on the left, blue on the right.
    CSTexture system;
    ASSERT_EQ(system.Create(&g_Graphics, 8, D3DFMT_A8R8G8B8), S_OK);
    void* bits = nullptr;
    INT pitch = 0;
    ASSERT_EQ(system.LockRect(0, nullptr, 0, &bits, &pitch), S_OK);
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x) {
            const DWORD c = x < 4 ? 0xFFFF0000u : 0xFF0000FFu;
            std::memcpy(static_cast<BYTE*>(bits) + y * pitch + 4 * x, &c, 4);
        }
    system.UnlockRect(0);
    STextureLoadEntry entry;
    ASSERT_EQ(CreateVideoFromSystem(&entry, &system, D3DFMT_A8R8G8B8, "cells"), S_OK);
    CSpriteFactor factor;
    // Each cell is x, y, width and height, so the second one starts at column 4.
    factor.cells = {{0, 0, 4, 8}, {4, 0, 4, 8}};
    factor.texture = entry.video;
    factor.x = 100;
    factor.y = 50;
    CGsSprite sprite;
    ASSERT_EQ(sprite.Create(4), S_OK);
    sprite.SetTexture(entry.video);
    struct Case {
        const char* how;
        UINT index;
        DWORD colour;
        bool failed;
    };
    // The row number picks the drawing method. The fourth row comes round to the first method
    // again, with an index past the two cells: it must report failure and leave the screen black.
    const Case cases[] = {{"own texture", 1, 0xFF0000FFu, false},
                          {"given texture", 0, 0xFFFF0000u, false},
                          {"vertex object", 1, 0xFF0000FFu, false},
                          {"a cell past the table", 2, 0xFF000000u, true}};
    int which = 0;
    for (const Case& c : cases) {
        factor.index = c.index;
        g_VFS.BeginRender();
        g_Graphics.BeginScene();
        g_Graphics.GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        // These calls return true on failure.
        bool failed = which == 0   ? factor.Draw()
                      : which == 1 ? factor.DrawTextured(entry.video)
                                   : factor.DrawVertex(&sprite);
        g_Graphics.EndScene();
        g_VFS.EndRender();
        EXPECT_EQ(failed, c.failed) << c.how;
        Image screen = Screen();
        // The sprite's corner is at (100, 50), so this is inside the cell, and x = 104 below is
        // the first column to its right.
        EXPECT_EQ(screen.at(102, 54), c.colour) << c.how;
        EXPECT_EQ(screen.at(104, 54), 0xFF000000u) << c.how;  // one cell wide
        which = (which + 1) % 3;
    }
    sprite.Release();
    g_Graphics.ReleaseTexture(entry.video);
    system.Release();
}

TEST_F(Capture, QorvaneTestWorkShowsTheFigureThroughItsCameraTrack) {
    CTaskWorkAlloc<CQorvaneTestWork> alloc;
    CTaskInfo* host = StartDemoFigure(&alloc);
    ASSERT_NE(host, nullptr);
    auto* mesh = static_cast<CSkinMeshTaskWork*>(
        static_cast<CQorvaneTestWork*>(host->GetWork())->meshTask->GetWork());
    ASSERT_NE(mesh->selectedTrack, nullptr);
    EXPECT_EQ(mesh->selectedTrack->animationSet, 0u);
    EXPECT_TRUE(mesh->animating);
    // The first frame puts the camera on its track, so the eye is noted after it.
    Frame(16);
    const float eyeX = mesh->camera.eye.x;
    // Half a second of animation.
    for (int i = 0; i < 10; ++i) Frame(50);
    EXPECT_GT(mesh->camera.eye.x, eyeX + 10.0f);  // the camera moves along its track
    // Something of the figure is on the screen.
    Image screen = Screen();
    int figure = 0;
    // Samples one pixel in 16, so 500 hits stand for roughly 8000 lit pixels.
    for (UINT y = 0; y < screen.height; y += 4)
        for (UINT x = 0; x < screen.width; x += 4) figure += (screen.at(x, y) & 0x00FFFFFFu) != 0;
    EXPECT_GT(figure, 500);
}
