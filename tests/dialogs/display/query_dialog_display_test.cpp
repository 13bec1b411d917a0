// The yes/no dialog over a picture of the screen in a real window (needs an X display): the
// interrupting form captures the scene, draws it under the dialog, and the window shows both; the
// screenshot is left in the build folder.
#include <cstdlib>
#include <string>
#include <vector>

#include "../dialog_fixture.h"
#include "core/task_utility.h"
#include "dialogs/query_dialog.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "graphics/vfs.h"
#include "platform/d3d9/headless.h"
#include "platform/user/present.h"
#include "platform/user/window.h"
#include "support/display_window.h"
#include "support/screenshot.h"

namespace {

CVTexture* g_picture = nullptr;

// The scene under the dialog: bands of colour over the whole screen.
TaskResult* PictureDraw(TaskResult* out, CTaskInfo*) {
    *out = TASK_DONE;
    if (g_picture == nullptr || FAILED(g_Graphics.BeginScene())) return out;
    const RECT screen{0, 0, 1024, 576};
    DrawSprite(&g_Graphics, nullptr, 0, 0, g_picture, &screen, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f,
               0xFFFFFF, 255, 0);
    g_Graphics.EndScene();
    return out;
}

class QueryDialogDisplay : public dlgtest::DialogTest {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        displayWindow = kqtest::OpenDisplayWindow("DialogDisplayWindow", "dialog");
        ASSERT_NE(displayWindow, nullptr);
        DialogTest::SetUp();
    }
    void TearDown() override {
        if (displayWindow == nullptr) return;
        if (g_picture != nullptr) g_Graphics.ReleaseTexture(g_picture);
        g_picture = nullptr;
        DialogTest::TearDown();
        platform::d3d9::SetPresentHook(nullptr);
        DestroyWindow(displayWindow);
    }
};

TEST_F(QueryDialogDisplay, TheDialogStandsOverTheCapturedPicture) {
    ASSERT_EQ(g_Graphics.CreateTexture(&g_picture, 1024, 1, D3DFMT_UNKNOWN, false, ""), S_OK);
    CSTexture staging;
    ASSERT_EQ(staging.Create(&g_Graphics, 1024, D3DFMT_UNKNOWN), S_OK);
    void* bits = nullptr;
    INT pitch = 0;
    ASSERT_EQ(staging.LockRect(0, nullptr, 0, &bits, &pitch), S_OK);
    for (UINT y = 0; y < 1024; ++y)
        for (UINT x = 0; x < 1024; ++x)
            reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(bits) + y * pitch)[x] =
                0xFF000000u | ((x / 128) % 2 ? 0xC06020u : 0x2060C0u) | ((y * 255 / 576) & 0xFF) << 8;
    staging.UnlockRect(0);
    ASSERT_EQ(g_picture->UpdateFrom(&staging), S_OK);
    CTaskInfo* scene = CreateTask(SOURCE_POS, nullptr, "scene");
    scene->SetStep(IdleStep, nullptr);
    scene->SetDrawStep(PictureDraw, nullptr);
    scene->SetReleaseProc(IdleRelease);
    ShowTask(scene);
    LinkTask(nullptr, scene, 1);
    Frame();

    int answer = 99;
    BYTE byMouse = 0;
    ASSERT_EQ(OpenQueryDialog(0, &answer, &byMouse, "ABC", nullptr, nullptr, 0, 20), S_OK);
    for (int i = 0; i < 30; ++i) Frame();
    g_Graphics.Clear();
    ASSERT_EQ(g_VFS.Draw(0, 0, 1024, 768, D3DTEXF_POINT, D3DTEXF_POINT), S_OK);
    ASSERT_GE(g_Graphics.Present(nullptr, nullptr, nullptr, nullptr), 0);

    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(platform::user::ReadWindowPixels(displayWindow, &pixels, &width, &height));
    const std::string shot = kqtest::BuildFolder() + "/query_dialog_display.bmp";
    EXPECT_TRUE(platform::user::SaveWindowScreenshot(displayWindow, shot.c_str()));
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
    const kqtest::Image screen = Screen();
    auto shown = [&](int x, int y) { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; };
    // The picture is still there at the edge, and the dialog covers the middle.
    EXPECT_EQ(shown(10, 10), screen.at(10, 10) & 0xFFFFFF);
    EXPECT_NE(screen.at(10, 10) & 0xFFFFFF, 0u) << "the captured picture is drawn";
    EXPECT_NE(shown(512, 288), screen.at(10, 288) & 0xFFFFFF);
    EXPECT_EQ(answer, 99);
}

}  // namespace
