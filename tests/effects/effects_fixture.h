// The effects tests' frame: the graphics object on the headless software device with the virtual
// screen, the task controller with a scene task that draws one of two pictures (the old and the
// new background) below the effects, the transition manager and the work render texture, and
// frames driven on the virtual clock. Pictures are compared with tests/reference/effects
// (KQ_UPDATE_REFERENCES=1 rewrites them).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../support/report_recorder.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "graphics/task_graphics.h"
#include "graphics/texture.h"
#include "support/png_image.h"

namespace fxtest {

using kqtest::Image;

// Draw priority of the scene task; effects in the tests draw above it.
constexpr DWORD kScenePriority = 100;
constexpr DWORD kEffectPriority = 1000;

// The two backgrounds (0xAARRGGBB at x, y): blocks and bands with distinct edges.
std::uint32_t OldPicture(UINT x, UINT y);
std::uint32_t NewPicture(UINT x, UINT y);

class UiStub : public ITaskUiControl {
public:
    void Update(DWORD) override {}
    void PushLayer() override {}
    void PopLayer() override {}
};

class EffectsTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // One frame of dt ms: the frame timer, the task step drawn into the virtual screen.
    void Frame(DWORD dt);
    // The scene below the effects: 0 old picture, 1 new picture, -1 nothing.
    void ShowScene(int which) { scene = which; }
    Image Screen();
    // Pictures of a transition of 400 ms at 0, 25, 50, 75 and 100 % of its time (frames of
    // 100 ms, the longest frame time), as one sheet of five quarter-size frames; start begins it
    // into slot.
    Image TransitionSheet(const std::function<HRESULT()>& start);

    // A real window to draw into (display tests); null: the headless device without a window.
    HWND displayWindow = nullptr;
    CTaskInfo* slot = nullptr;
    CTaskInfo* sceneTask = nullptr;
    CTaskController controller;
    CTaskGraphicsAdapter* adapter = nullptr;
    UiStub ui;
    int scene = 0;
    CVTexture* pictures[2] = {};
};

// The scene object the effects take as the first background (type 1, local id 1): all of page as
// a 1024 x 576 picture. The lookup stays until EndFirstBackground; while page is null it fails.
void UseFirstBackground(CVTexture* page);
void EndFirstBackground();

// A quarter-size copy (every fourth pixel).
Image Quarter(const Image& image);
// "" when the picture matches tests/reference/effects/<name>.png within tolerance per channel
// on all but `allowed` pixels; else what differs.
std::string CompareWithReference(const std::string& name, const Image& image, int tolerance = 3,
                                 int allowed = 0);

}  // namespace fxtest
