// The drawing tests that run tasks: the test device with the pixel shaders loaded, this thread
// as the main thread, and a task controller drawing through the graphics object, its root idle
// and its interface doing nothing.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "core/task_controller.h"
#include "core/task_utility.h"
#include "graphics/graphics.h"
#include "graphics/graphics_test_support.h"
#include "graphics/pixel_shaders.h"
#include "graphics/task_graphics.h"
#include "platform/kernel/thread.h"

namespace gfxtest {

class NoTaskUi final : public ITaskUiControl {
public:
    void Update(DWORD) override {}
    void PushLayer() override {}
    void PopLayer() override {}
};

class TaskGraphicsTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        ASSERT_EQ(LoadPixelShaders(g_Graphics.GetDevice()), S_OK);
        SetMainThreadId(GetCurrentThreadId());
        adapter_ = std::make_unique<CTaskGraphicsAdapter>(&g_Graphics);
        ASSERT_TRUE(controller_.Init(&ui_, adapter_.get()));
        SetTaskController(&controller_);
        controller_.GetRoot()->SetStep(IdleStep, nullptr);
    }
    // What a test set up over the tasks goes first.
    void TearDown() override {
        ReleaseTasks();
        SetMainThreadId(0);
        GraphicsTest::TearDown();
    }
    // Releases every task and lets go of the controller; a test whose other state the tasks
    // still use as they go calls it early (again later, it does nothing).
    void ReleaseTasks() {
        controller_.ReleaseAll();
        SetTaskController(nullptr);
    }

    NoTaskUi ui_;
    std::unique_ptr<CTaskGraphicsAdapter> adapter_;
    CTaskController controller_;
};

}  // namespace gfxtest
