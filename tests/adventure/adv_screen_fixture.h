// The fixture of the adventure commands that act on the screen: the effects tests' frame (the
// headless device with the virtual screen, a scene task drawing the old or the new picture, the
// transition manager) plus the global object manager, a multi-screen task, and a scenario task
// running the game's command table with an adventure work as its owner.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adventure/adventure_work.h"
#include "adventure/command_table.h"
#include "core/frame_timer.h"
#include "core/system_info.h"
#include "core/task_utility.h"
#include "data/file_utils.h"
#include "data/game_system_inf.h"
#include "data/global_variables.h"
#include "data/local_scene_param.h"
#include "data/scenario_system.h"
#include "data/scenario_task.h"
#include "data/scenario_variable.h"
#include "data/script_commands.h"
#include "data/script_input.h"
#include "effects_fixture.h"
#include "game_script.h"
#include "games/multi_screen_task.h"
#include "graphics/graphics.h"
#include "graphics/vfs.h"
#include "objects/image_buffer.h"
#include "objects/object_manager.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/path_map.h"
#include "script_asm/script_assembler.h"
#include "support/report_recorder.h"
#include "support/test_folder.h"

class AdvScreenTest : public fxtest::EffectsTest {
protected:
    void SetUp() override {
        fxtest::EffectsTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(g_ObjectManager.Initialize(1024, 576, &controller, &g_Graphics, 10), S_OK);
        ASSERT_EQ(buffer.Create(&g_Graphics, 512, 2, 2), S_OK);
        ASSERT_TRUE(g_ObjectManager.SetImageBuffer(&buffer));
        SetDataFolder((platform::ToProgramPath(dir.path()) + "\\").c_str());
        SetResourceLoadMode(RESOURCE_LOOSE_FIRST);
        GetLocalSceneParam()->Reset();
        SetSkipFlag(0);
        ClearTrayModeToggles();
        GetGameSystemInf()->SetScreenEffects(true);
        SetScriptInputSource(ScriptInputSource{});
        ASSERT_EQ(CreateMultiScreenTask(&adventure.multiScreenTask, nullptr), S_OK);
    }
    void TearDown() override {
        if (HasFailure())
            for (const std::string& line : log.lines) std::fprintf(stderr, "log: %s", line.c_str());
        g_ObjectManager.DestroyAllObjects();
        g_ObjectManager.SetImageBuffer(nullptr);
        g_ObjectManager.Terminate();
        buffer.Release();
        controller.ReleaseAll();
        ReleaseScenarioSystem();
        SetDataFolder("");
        GetLocalSceneParam()->Reset();
        SetSkipFlag(0);
        ClearTrayModeToggles();
        SetScriptInputSource(ScriptInputSource{});
        ClearTaskExitError();
        fxtest::EffectsTest::TearDown();
    }

    // Assembles "main" (the body, then "set a 1" and a halt) and starts it.
    void Run(const std::string& body) {
        advtest::AssembleGameScripts(
            "var a 0x8001\nvar rv 0x8000\nfile main\n" + body + advtest::kSetAAndHalt,
            dir / "CDFiles/");
        advtest::StartGameScript(&task, &adventure);
    }
    // Ends the script and its scenario system before the next Run.
    void Stop() {
        if (task != nullptr) EndTask(task);
        task = nullptr;
        Step(16);
        ReleaseScenarioSystem();
        ClearTaskExitError();
        log.lines.clear();
    }
    // One frame of dt ms; false when the program would end.
    bool Step(DWORD dt = 16) {
        platform::ClockAdvanceMs(dt);
        g_FrameTimer.MarkFrameEnd();
        g_FrameTimer.Update();
        g_VFS.BeginRender();
        const bool going = controller.Step();
        g_VFS.EndRender();
        return going;
    }
    bool Done() {
        DWORD* cell = GetScenarioVariable("a");
        return cell != nullptr && *cell == 1;
    }
    LONG Var(const char* name) {
        DWORD* cell = GetScenarioVariable(name);
        return cell != nullptr ? static_cast<LONG>(*cell) : -12345;
    }
    // Frames of dt until the script has gone on (at most limit); the count, -1 when it did not.
    int FramesUntilDone(DWORD dt = 16, int limit = 400) {
        for (int i = 1; i <= limit; ++i) {
            if (!Step(dt)) return -1;
            if (Done()) return i;
        }
        return -1;
    }
    size_t Logged(const std::string& text) const {
        size_t n = 0;
        for (const std::string& line : log.lines) n += line.find(text) != std::string::npos;
        return n;
    }

    ReportRecorder log;
    TestFolder dir;
    AdvObject::CImageBuffer buffer;
    AdvPart::CTWork_Adventure adventure;
    CTaskInfo* task = nullptr;
};
