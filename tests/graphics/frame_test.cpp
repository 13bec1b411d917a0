// The graphics object as the frame and the task controller use it: the window in both screen
// modes, the task-controller adapter, and the lock shared between threads.
#include <atomic>
#include <thread>

#include "core/result_codes.h"
#include "graphics/surface.h"
#include "graphics/task_graphics.h"
#include "graphics/texture.h"
#include "graphics/vfs.h"
#include "graphics_test_support.h"
#include "image/mosaic_area.h"
#include "platform/d3d9/headless.h"
#include "platform/gdi/gdi.h"
#include "platform/user/headless.h"
#include "platform/user/window.h"

using namespace gfxtest;

namespace {

// ReleaseScreen and RestoreScreen are handed to SetDeviceCallbacks as a pair. Direct3D 9 refuses
// to reset a device while default-pool resources such as render targets are alive, so this one
// drops the virtual screen's objects and RestoreScreen builds them again at 1024 x 576.
bool ReleaseScreen(CGraphics*, void*) {
    return g_VFS.ReleaseDeviceObjects() == S_OK;
}
bool RestoreScreen(CGraphics* g, void*) {
    return g_VFS.Create(g->GetDevice(), 1024, 576) == S_OK;
}

LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcA(w, m, wp, lp);
}

// Selects the headless window layer before the first window call. A class keeps the brush of its
// first registration, so a test that needs another background must pass another class name. The
// caller destroys the window.
HWND MakeWindow(const char* className = "GraphicsTestWindow",
                HGDIOBJ background = GetStockObject(BLACK_BRUSH)) {
    platform::user::headless::UseHeadless();
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = className;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(background);
    RegisterClassExA(&wc);  // a second registration of the name fails harmlessly
    // 640 x 480 is the outer size, frame included, and differs from the client size the placement
    // test asks for later.
    return CreateWindowExA(0, className, "test", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                           nullptr, nullptr, nullptr);
}

}  // namespace

TEST(GraphicsWindow, WindowedAndFullScreenPlacement) {
    HWND wnd = MakeWindow();
    ASSERT_NE(wnd, nullptr);
    // Each pair is the window style followed by the extended style. The first argument of
    // SetWindowStyle is the screen mode, 0 windowed or 1 full-screen; 2 is refused.
    const DWORD windowed[2] = {static_cast<DWORD>(WS_OVERLAPPEDWINDOW), 0};
    const DWORD full[2] = {static_cast<DWORD>(WS_POPUP), static_cast<DWORD>(WS_EX_TOPMOST)};
    EXPECT_TRUE(g_Graphics.SetWindowStyle(0, windowed));
    EXPECT_TRUE(g_Graphics.SetWindowStyle(1, full));
    EXPECT_FALSE(g_Graphics.SetWindowStyle(2, full));
    g_Graphics.SetWindowPosition(30, 40);  // no device yet: only stored
    // In windowed mode the size asked for is the client area, so the outer window has to grow by
    // its frame.
    g_Graphics.SetWindowMode(wnd, 0, 1024, 576, true);
    RECT client{};
    GetClientRect(wnd, &client);
    EXPECT_EQ(client.right - client.left, 1024);
    EXPECT_EQ(client.bottom - client.top, 576);
    // Full-screen mode is given 0 x 0 here and still covers the whole screen, so the outer
    // rectangle is what gets compared.
    g_Graphics.SetWindowMode(wnd, 1, 0, 0, true);
    RECT outer{};
    GetWindowRect(wnd, &outer);
    EXPECT_EQ(outer.right - outer.left, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(outer.bottom - outer.top, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(wnd, GWL_STYLE)) & WS_POPUP,
              static_cast<DWORD>(WS_POPUP));
    DestroyWindow(wnd);
}

// Calls CreateGraphics itself instead of using the fixture, because the last part needs g_Graphics
// after its device is gone.
TEST(GraphicsWindow, SwitchingScreenModesResetsTheDevice) {
    ASSERT_EQ(CreateGraphics(), S_OK);
    CVTexture* t = nullptr;
    ASSERT_EQ(g_Graphics.CreateTexture(&t, 32, 1, D3DFMT_UNKNOWN, false, "t"), S_OK);
    ASSERT_EQ(g_Graphics.ResetDevice(1, true), S_OK);
    EXPECT_EQ(g_Graphics.GetScreenMode(), 1u);
    // 1280 is the default fullWidth of CreateGraphics; the 768 checked after switching back is the
    // height of the windowed back buffer.
    EXPECT_EQ(g_Graphics.GetPresentParameters().BackBufferWidth, 1280u);
    EXPECT_FALSE(g_Graphics.GetPresentParameters().Windowed);
    // The texture was made before the switch and must own a Direct3D texture again once the reset
    // is over.
    EXPECT_NE(t->GetD3DTexture(), nullptr);
    ASSERT_EQ(g_Graphics.ResetDevice(0, true), S_OK);
    EXPECT_EQ(g_Graphics.GetPresentParameters().BackBufferHeight, 768u);
    EXPECT_TRUE(g_Graphics.GetPresentParameters().Windowed);
    DestroyGraphics();
    // Without a device a reset records the mode only.
    EXPECT_EQ(g_Graphics.ResetDevice(1, true), E_NOT_READY);
    EXPECT_EQ(g_Graphics.GetScreenMode(), 1u);
    // Puts the recorded mode back to 0, since g_Graphics is shared with the tests that run after
    // this one.
    EXPECT_EQ(g_Graphics.ResetDevice(0, true), E_NOT_READY);
}

TEST_F(GraphicsTest, TaskControllerAdapter) {
    CTaskGraphicsAdapter adapter(&g_Graphics);
    // The device is reset through the adapter further down, while the virtual screen exists, so
    // the callbacks have to be in place by then. DestroyGraphics clears them.
    g_Graphics.SetDeviceCallbacks(ReleaseScreen, RestoreScreen, nullptr);
    EXPECT_TRUE(adapter.HasDevice());
    TaskViewport vp{10, 20, 100, 50, 0.0f, 1.0f};
    adapter.SetViewport(vp);
    TaskViewport got;
    adapter.GetViewport(&got);
    EXPECT_EQ(got.X, 10u);
    EXPECT_EQ(got.Height, 50u);
    EXPECT_TRUE(adapter.ResetViewport());
    adapter.GetViewport(&got);
    EXPECT_EQ(got.X, 0u);

    // Captures read the virtual screen; the thumbnail is scaled to its surface.
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    ASSERT_EQ(g_VFS.Create(device, 1024, 576), S_OK);
    ASSERT_EQ(g_VFS.BeginRender(), S_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060u, 1.0f, 0);
    // The left half, x 0 to 511, turns white over the blue. Scaled from 1024 to 128 the border
    // falls at 512 / 8 = 64, so x = 10 in the thumbnail is white and x = 120 is blue.
    RECT left{0, 0, 512, 576};
    device->Clear(1, &left, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
    ASSERT_EQ(g_VFS.EndRender(), S_OK);
    CSSurface thumb;
    ASSERT_EQ(thumb.Create(&g_Graphics, 128, 72, D3DFMT_UNKNOWN), S_OK);
    ASSERT_EQ(adapter.CopyBackBufferToSurface(&thumb), S_OK);
    Image small = ReadSurface(thumb.GetD3DSurface());
    EXPECT_EQ(small.at(10, 36) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(small.at(120, 36) & 0xFFFFFF, 0x204060u);
    CVTexture* capture = nullptr;
    ASSERT_EQ(g_Graphics.CreateTexture(&capture, 1024, 1, D3DFMT_A8R8G8B8, false, "cap"), S_OK);
    ASSERT_EQ(adapter.CopyBackBufferToTexture(capture), S_OK);
    // The texture capture is not scaled: x = 700 lies right of the border at 512 and keeps its
    // full colour and alpha.
    EXPECT_EQ(ReadTexture(capture->GetD3DTexture()).at(700, 300), 0xFF204060u);
    EXPECT_EQ(adapter.CopyBackBufferToSurface(nullptr), E_INVALIDARG);

    // Temporary releases and lost devices through the adapter.
    ASSERT_EQ(capture->RequestTempRelease(), S_OK);
    // The request leaves an update pending, and the texture is checked as released once
    // UpdateVideoResources has run.
    EXPECT_TRUE(adapter.HasPendingUpdates());
    EXPECT_EQ(adapter.UpdateVideoResources(), S_OK);
    EXPECT_TRUE(capture->IsTempReleased());
    platform::d3d9::LoseDevice(device, 0);
    EXPECT_LT(adapter.TestCooperativeLevel(), 0);
    EXPECT_TRUE(adapter.IsDeviceLost());
    EXPECT_EQ(adapter.TryReset(true), S_OK);
    EXPECT_FALSE(adapter.IsDeviceLost());
    adapter.ClearResetMark();
    EXPECT_FALSE(g_Graphics.IsDeviceReset());

    // The frame's mosaic list: areas are copied into a capture's list and cleared each frame.
    CEsMosaicArea* area = adapter.CreateMosaicArea(100, 1024, 576);
    CEsMosaicArea* copy = adapter.CreateMosaicArea(4, 1024, 576);
    ASSERT_NE(area, nullptr);
    ASSERT_NE(copy, nullptr);
    const MosaicShape circle{kMosaicCircle, 500, 300, 20, 10, 0.f};
    // The mosaic calls answer with plain codes: 0 is success, and 3 comes back when an area is
    // copied onto itself.
    ASSERT_EQ(area->Add(&circle), 0u);
    EXPECT_EQ(adapter.CopyMosaicArea(copy, area), 0u);
    EXPECT_EQ(copy->GetCount(), 1u);
    EXPECT_EQ(adapter.CopyMosaicArea(area, area), 3u);
    adapter.ClearMosaicArea(area);
    EXPECT_EQ(area->GetCount(), 0u);
    adapter.DestroyMosaicArea(copy);
    adapter.DestroyMosaicArea(area);
}

TEST_F(GraphicsTest, LockIsHeldAcrossOperationsAndSharedWithWorkers) {
    // A worker creating textures waits while the main thread holds the graphics lock.
    std::atomic<int> phase{0};
    // A plain pointer is enough: the worker writes it and the main thread reads it only after
    // join.
    CVTexture* made = nullptr;
    std::thread worker;
    {
        // Both locks must go out of scope before the join below. The worker is waiting for them,
        // so joining inside this block would never return.
        CGraphics::CGraphicsLock hold(&g_Graphics);
        CGraphics::CGraphicsLock again(&g_Graphics);  // recursive on the owning thread
        worker = std::thread([&] {
            phase = 1;
            g_Graphics.CreateTexture(&made, 16, 1, D3DFMT_UNKNOWN, false, "worker");
            phase = 2;
        });
        while (phase.load() == 0) std::this_thread::yield();
        // Gives the worker time to run into the lock. If CreateTexture did not wait, phase would
        // most likely be 2 by now; a slow worker cannot make the check fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(phase.load(), 1);
    }
    worker.join();
    EXPECT_EQ(phase.load(), 2);
    ASSERT_NE(made, nullptr);
    // Textures locked from two threads at once stay consistent.
    CSTexture shared;
    ASSERT_EQ(shared.Create(&g_Graphics, 16, D3DFMT_UNKNOWN), S_OK);
    // A lock that fails is skipped and only a successful one is undone, so locks and unlocks
    // balance in each thread and the texture must end unlocked.
    auto hammer = [&] {
        for (int i = 0; i < 200; ++i) {
            void* bits = nullptr;
            INT pitch = 0;
            if (SUCCEEDED(shared.LockRect(0, nullptr, 0, &bits, &pitch))) shared.UnlockRect(0);
        }
    };
    std::thread a(hammer), b(hammer);
    a.join();
    b.join();
    EXPECT_FALSE(shared.IsLocked());
}

TEST(GraphicsWindow, BackgroundIsFilledWithTheClassBrush) {
    struct Case {
        const char* className;
        HGDIOBJ brush;
        // Written as 0xAARRGGBB, while a COLORREF is 0x00BBGGRR: the first brush's 0x00FF8000
        // becomes 0xFF0080FF.
        std::uint32_t firstPixel;
    } const cases[] = {
        {"GraphicsBrushWindow", CreateSolidBrush(0x00FF8000u), 0xFF0080FFu},  // blue FF, green 80
        {"GraphicsBlackWindow", GetStockObject(BLACK_BRUSH), 0xFF000000u},
        // A hollow brush paints nothing through the back buffer's DC; the fill still presents.
        {"GraphicsHollowWindow", GetStockObject(NULL_BRUSH), 0xFF000000u},
    };
    for (const Case& c : cases) {
        HWND wnd = MakeWindow(c.className, c.brush);
        ASSERT_NE(wnd, nullptr);
        // Nothing is drawn between this call and the readback, so the frame examined is the one
        // presented during creation.
        ASSERT_EQ(CreateGraphics(0, 1280, 1024, D3DFMT_X8R8G8B8, wnd), S_OK) << c.className;
        const auto frame = platform::d3d9::GetPresentedFrame(g_Graphics.GetDevice());
        ASSERT_FALSE(frame.pixels.empty()) << c.className;
        // The X8 format leaves the top byte undefined, so it is forced to FF before comparing.
        EXPECT_EQ(frame.pixels[0] | 0xFF000000u, c.firstPixel) << c.className;
        DestroyGraphics();
        DestroyWindow(wnd);
    }
    // Only the first brush was created here; the other two are stock objects, which need no
    // deleting.
    DeleteObject(cases[0].brush);
}
