// The script command tests over the scene objects: the task-and-graphics fixture with 16 ms
// frames on the virtual clock, the global object manager on an image buffer, a temporary data
// folder read loose files first, and the report lines kept (printed when a test fails).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <ios>
#include <string>

#include "core/frame_timer.h"
#include "core/path_utils.h"
#include "core/system_info.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/file_utils.h"
#include "data/game_system_inf.h"
#include "data/local_scene_param.h"
#include "data/scenario_system.h"
#include "data/script_input.h"
#include "graphics/task_graphics_test.h"
#include "objects/image_buffer.h"
#include "objects/object_manager.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/path_map.h"
#include "support/report_recorder.h"
#include "support/test_folder.h"

namespace gfxtest {

class ObjectScriptTest : public TaskGraphicsTest {
protected:
    void SetUp() override {
        ClearTaskExitError();
        TaskGraphicsTest::SetUp();
        platform::ClockUseVirtual(1000);
        TaskFrameTimerHooks hooks;
        hooks.GetFrameTime = [] { return DWORD{16}; };
        SetTaskFrameTimerHooks(hooks);
        for (int i = 0; i < 2; ++i) g_FrameTimer.MarkFrameEnd(), g_FrameTimer.Update();
        ASSERT_EQ(g_ObjectManager.Initialize(1024, 576, &controller_, &g_Graphics, 10), S_OK);
        ASSERT_EQ(buffer_.Create(&g_Graphics, 512, 2, 2), S_OK);
        ASSERT_TRUE(g_ObjectManager.SetImageBuffer(&buffer_));
        SetDataFolder((platform::ToProgramPath(dir_.path()) + "\\").c_str());
        SetResourceLoadMode(RESOURCE_LOOSE_FIRST);
        GetLocalSceneParam()->Reset();
        SetSkipFlag(0);
        GetGameSystemInf()->SetScreenEffects(true);
    }
    void TearDown() override {
        if (HasFailure())
            for (const std::string& line : log_.lines)
                std::fprintf(stderr, "log: %s", line.c_str());
        g_ObjectManager.DestroyAllObjects();
        g_ObjectManager.SetImageBuffer(nullptr);
        g_ObjectManager.Terminate();
        buffer_.Release();
        ReleaseTasks();
        SetScriptInputSource(ScriptInputSource{});
        ReleaseScenarioSystem();
        SetTaskFrameTimerHooks(TaskFrameTimerHooks{});
        platform::ClockUseReal();
        SetDataFolder("");
        SetSkipFlag(0);
        GetLocalSceneParam()->Reset();
        ClearTaskExitError();
        TaskGraphicsTest::TearDown();
    }

    // One 16 ms frame of the tasks; false (a failure) when it ends the program.
    bool Frame() {
        platform::ClockAdvanceMs(16);
        g_FrameTimer.MarkFrameEnd();
        g_FrameTimer.Update();
        const bool going = controller_.Step();
        if (!going) ADD_FAILURE() << "exit error code 0x" << std::hex << GetTaskExitError().code;
        return going;
    }
    // How many report lines hold text.
    size_t Logged(const char* text) const {
        size_t n = 0;
        for (const std::string& line : log_.lines) n += line.find(text) != std::string::npos;
        return n;
    }

    ReportRecorder log_;
    TestFolder dir_;
    AdvObject::CImageBuffer buffer_;
};

}  // namespace gfxtest
