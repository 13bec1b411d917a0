// Scene objects in a real window (needs an X display): a background, a stand-up and a filter
// plane drawn through the task controller reach the window, and a screenshot is kept in the run's
// screenshot folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/task_controller.h"
#include "core/task_utility.h"
#include "graphics/graphics.h"
#include "graphics/pixel_shaders.h"
#include "graphics/task_graphics.h"
#include "graphics/test_device.h"
#include "objects/object_manager.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/headless.h"
#include "platform/kernel/thread.h"
#include "platform/user/message.h"
#include "platform/user/present.h"
#include "platform/user/window.h"
#include "support/screenshot.h"

using namespace AdvObject;

namespace {

// Sets up a controller, a manager and an image buffer around the global graphics object, paints
// three object textures by hand and checks which colours arrive in a real window. A controller
// step draws the objects, Present passes the frame to the ShowFrame hook, and the hook copies it
// to the window, where the pixels are read back. The controller pointer, main thread id, present
// hook and g_Graphics are shared by the whole program, so the test clears them at the end: first
// the manager, then its buffer, and the device after both.
class NoUi final : public ITaskUiControl {
public:
    void Update(DWORD) override {}
    void PushLayer() override {}
    void PopLayer() override {}
};

// What the program's device start installs: presented frames go to their window.
void ShowFrame(IDirect3DDevice9*, const platform::d3d9::PresentedFrame& frame) {
    if (frame.window == nullptr || frame.pixels.empty()) return;
    // The row pitch is given as width * 4, so the frame's rows are taken as 32-bit pixels with no
    // padding.
    platform::user::PresentFrame(frame.window, frame.pixels.data(), static_cast<int>(frame.width),
                                 static_cast<int>(frame.height), static_cast<int>(frame.width * 4));
}

LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcA(w, m, wp, lp);
}

// Paints an object's texture from a function of x and y. It has to return void, because the ASSERT
// macros leave the function with a plain return.
void Fill(CObject* o, std::uint32_t (*fill)(UINT, UINT)) {
    CSTexture* t = o->GetTexture(nullptr);
    ASSERT_NE(t, nullptr);
    void* bits = nullptr;
    INT pitch = 0;
    ASSERT_EQ(t->LockRect(0, nullptr, 0, &bits, &pitch), S_OK);
    for (int y = 0; y < o->State().height; ++y) {
        // Rows are found through the pitch in bytes, which may be larger than width * 4.
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(bits) + y * pitch);
        for (int x = 0; x < o->State().width; ++x) row[x] = fill(x, y);
    }
    t->UnlockRect(0);
    // The pixels were written straight into the texture, so the object has to be told that they
    // changed.
    o->MarkDirty(nullptr);
}

TEST(ObjectsDisplay, ASceneOfObjectsReachesTheWindow) {
    // Skipped before any shared state is touched, so there is nothing to undo.
    if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "ObjectsDisplay";
    RegisterClassExA(&wc);
    HWND window = CreateWindowExA(0, "ObjectsDisplay", "objects", WS_OVERLAPPEDWINDOW, 0, 0, 1024,
                                  768, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    platform::d3d9::SetPresentHook(&ShowFrame);
    ASSERT_EQ(gfxtest::CreateTestDevice(window), S_OK);
    g_Graphics.SetWindowMode(window, 0, 1024, 768, true);

    SetMainThreadId(GetCurrentThreadId());
    NoUi ui;
    CTaskGraphicsAdapter adapter(&g_Graphics);
    CTaskController controller;
    ASSERT_TRUE(controller.Init(&ui, &adapter));
    SetTaskController(&controller);
    controller.GetRoot()->SetStep(IdleStep, nullptr);
    CManager manager;
    ASSERT_EQ(manager.Initialize(1024, 576, &controller, &g_Graphics, 10), S_OK);
    CImageBuffer buffer;
    ASSERT_EQ(buffer.Create(&g_Graphics, 512, 2, 2), S_OK);
    ASSERT_TRUE(manager.SetImageBuffer(&buffer));
    // Makes an object whose picture has no bank behind it in this test: kind 6 gives a texture of
    // the size set just before, to be painted by Fill.
    auto blank = [&](DWORD id, DWORD band, INT w, INT h) {
        CObject* o = manager.CreateObject(id, 0, band, "display");
        o->SetSize(w, h);
        o->SetImage(6 * kImageKindStep, false);
        return o;
    };
    // Bands 0x00, 0x10 and 0x20 put the stand-up and the plane over the background.
    CObject* bg = blank(0x10001, 0x00, 1024, 576);
    CObject* stand = blank(0x20001, 0x10, 300, 500);
    CObject* plane = blank(0x30001, 0x20, 400, 500);
    // Fill needs textures to lock, so the objects are stepped before they are painted.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(controller.Step());
    // Red grows with x from 0 to 1023 / 4 = 255 and green with y from 0 to 254. Blue is 0x40
    // everywhere, which the check on the plane relies on.
    Fill(bg,
         [](UINT x, UINT y) { return 0xFF000000u | (x / 4) << 16 | (y * 255 / 576) << 8 | 0x40; });
    Fill(stand, [](UINT x, UINT y) {
        const int dx = static_cast<int>(x) - 150, dy = static_cast<int>(y) - 250;
        // An ellipse with half axes 100 and 150, as dx * dx / 4 and dy * dy / 9 each reach 2500
        // there. Outside it the pixels are 0, so they are fully transparent.
        return dx * dx / 4 + dy * dy / 9 < 100 * 100 / 4 ? 0xFFE03030u : 0u;
    });
    Fill(plane, [](UINT, UINT) { return 0xFF30C0F0u; });
    stand->SetPosition(100, 40);
    plane->SetPosition(600, 40);
    plane->SetOpacity(128);
    // A few frames, as the window may take its first ones before it is mapped.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(controller.Step());
        ASSERT_EQ(g_Graphics.Present(nullptr, nullptr, nullptr, nullptr), S_OK);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }

    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(platform::user::ReadWindowPixels(window, &pixels, &width, &height));
    const std::string shot = kqtest::ShotFolder() + "/objects_display.bmp";
    EXPECT_TRUE(platform::user::SaveWindowScreenshot(window, shot.c_str()));
    // An empty window would leave the lookup below nothing to index.
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
    // Where the stand-up's figure, the plane and the bare background lie, in window proportions.
    auto at = [&](double fx, double fy) {
        // Proportions are used because the client area read back need not be 1024 x 768.
        const int x = static_cast<int>(fx * width), y = static_cast<int>(fy * height);
        return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF;
    };
    // The centre of the ellipse: 100 + 150 = 250 across and 40 + 250 = 290 down.
    EXPECT_EQ(at(250.0 / 1024, 290.0 / 768), 0xE03030u) << "the stand-up";
    // x = 800 lies inside the plane, which spans 600 to 1000. At opacity 128 its blue 0xF0 mixes
    // with the background's 0x40 to about 0x98, so the pixel is neither the plane's own colour nor
    // the bare background.
    const std::uint32_t plane_pixel = at(800.0 / 1024, 290.0 / 768);
    EXPECT_NE(plane_pixel, 0x30C0F0u) << "the plane is half transparent";
    EXPECT_GT(plane_pixel & 0xFF, 0x40u) << "its blue shows";
    EXPECT_EQ(at(1000.0 / 1024, 700.0 / 768), 0u) << "below the virtual screen nothing is drawn";

    manager.SetImageBuffer(nullptr);
    manager.Terminate();
    buffer.Release();
    controller.ReleaseAll();
    SetTaskController(nullptr);
    SetMainThreadId(0);
    g_Graphics.Destroy();
    platform::d3d9::SetPresentHook(nullptr);
    DestroyWindow(window);
}

}  // namespace
