// The scenario tests' fixture: a data folder whose "CDFiles" folder receives assembled scripts and
// the variable database, the variable sets set up from it, a task controller with stand-in
// graphics, the virtual clock, and a scenario task running the standard command table.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/app_test_support.h"
#include "core/system_info.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "data/call_stack.h"
#include "data/file_utils.h"
#include "data/global_variables.h"
#include "data/local_scene_param.h"
#include "data/scenario_system.h"
#include "data/scenario_task.h"
#include "data/scenario_variable.h"
#include "data/script_commands.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/thread.h"
#include "script_asm/script_assembler.h"
#include "support/test_folder.h"

// A failed HRESULT, whichever.
#define EXPECT_FAILED(expr) EXPECT_LT(static_cast<HRESULT>(expr), 0)

inline DWORD g_testFrameTime = 16;

class ScenarioTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearTaskExitError();
        SetMainThreadId(GetCurrentThreadId());
        ASSERT_TRUE(controller.Init(&ui, &graphics));
        SetTaskController(&controller);
        controller.GetRoot()->SetStep(IdleStep, nullptr);
        platform::ClockUseVirtual(1000);
        TaskFrameTimerHooks hooks;
        hooks.GetFrameTime = [] { return g_testFrameTime; };
        SetTaskFrameTimerHooks(hooks);
        g_testFrameTime = 16;
        SetDataFolder((platform::ToProgramPath(dir.path()) + "\\").c_str());
        SetResourceLoadMode(RESOURCE_LOOSE_FIRST);
        GetLocalSceneParam()->Reset();
        SetSkipFlag(0);
        ClearTrayModeToggles();
        for (auto& slot : table) slot = nullptr;
        FillStandardCommandSlots(table, SCRIPT_COMMAND_COUNT);
    }
    void TearDown() override {
        if (HasFailure())
            for (const std::string& line : log.lines) std::fprintf(stderr, "log: %s", line.c_str());
        controller.ReleaseAll();
        SetTaskController(nullptr);
        SetMainThreadId(0);
        ReleaseScenarioSystem();
        SetTaskFrameTimerHooks(TaskFrameTimerHooks{});
        platform::ClockUseReal();
        SetDataFolder("");
        SetSkipFlag(0);
        ClearTrayModeToggles();
        GetLocalSceneParam()->Reset();
    }

    std::string CdFiles(const std::string& name) const { return dir / ("CDFiles/" + name); }

    // Assembles source (with "var" lines for rv and the test variables prepended) into the
    // CDFiles folder, writes the variable database and sets the variable sets up.
    void Assemble(const std::string& source, bool setUp = true) {
        kqtools::ScriptAssembler assembler;
        std::string error;
        const std::string vars =
            "var rv 0x8000\nvar a 0x8001\nvar b 0x8002\nvar c 0x8003\nvar arr 0x8010\n"
            "var g 0\nvar g2 1\nvar last 0x812B\n";
        ASSERT_TRUE(assembler.AddSource(vars + source, "test.kqs", &error)) << error;
        std::vector<kqtools::AssembledScript> scripts;
        ASSERT_TRUE(assembler.Finish(&scripts, &error)) << error;
        for (const auto& s : scripts) TestFolder::WriteFile(CdFiles(s.name + ".cd3"), s.bytes);
        TestFolder::WriteFile(CdFiles(GetVariableDatabaseName()),
                              kqtools::BuildVariableDatabase(assembler.Variables()));
        if (setUp) {
            ASSERT_EQ(InitScenarioSystem(), S_OK);
        }
    }

    // A scenario task at position 0 of script name.
    void Start(const char* name) {
        ASSERT_EQ(CreateScenarioTask(&task, nullptr, 100, GetGlobalVariables(), GetLocalVariables(),
                                     SCENARIO_LOCAL_BOUNDARY, table, SCRIPT_COMMAND_COUNT,
                                     ScriptStd_Next, nullptr, nullptr),
                  S_OK);
        ASSERT_EQ(ScenarioJumpToFilePosition(task, name, 0), S_OK);
        ASSERT_EQ(ScenarioFetchAfterJump(task), S_OK);
        task->SetNew(false);  // a new task first moves in the frame after its creation
    }

    // One frame of 16 ms on the virtual clock; false when the program would end.
    bool Frame() {
        platform::ClockAdvanceMs(g_testFrameTime);
        return controller.Step();
    }

    CTWork_Scenario* Work() {
        CTWork_Scenario* work = nullptr;
        EXPECT_EQ(CastTaskWork(task, &work), S_OK);
        return work;
    }

    LONG Var(const char* name) {
        DWORD* cell = GetScenarioVariable(name);
        EXPECT_NE(cell, nullptr) << name;
        return cell != nullptr ? static_cast<LONG>(*cell) : 0;
    }

    TestFolder dir;
    FakeGraphics graphics;
    FakeUi ui;
    CTaskController controller;
    ReportRecorder log;
    ScriptCommandHandler table[SCRIPT_COMMAND_COUNT] = {};
    CTaskInfo* task = nullptr;
};

// A script that stops: a wait that never ends, so the frame stops there.
inline const char kHalt[] = "halt:\nwait 0x7FFFFFFF\njump halt\n";
