// The fixture of the sound commands run from assembled scripts: a scenario task running the game's
// command table with an adventure work as its owner, over the live sound manager on the null back
// end and the virtual clock. A scripted input source gives the pressed and held buttons.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "adventure/adventure_work.h"
#include "adventure/command_table.h"
#include "data/global_variables.h"
#include "data/scenario_system.h"
#include "data/scenario_task.h"
#include "data/scenario_variable.h"
#include "data/script_commands.h"
#include "data/script_input.h"
#include "game_script.h"
#include "script_asm/script_assembler.h"
#include "sound_manager_fixture.h"
#include "support/report_recorder.h"
#include "support/test_folder.h"

namespace sound_manager_test {

class SoundScriptTest : public SoundManagerTest {
protected:
    void SetUp() override {
        SoundManagerTest::SetUp();
        pushed_ = held_ = 0;
        ScriptInputSource source;
        source.pushed = [] { return pushed_; };
        source.held = [] { return held_; };
        SetScriptInputSource(source);
    }
    void TearDown() override {
        SetScriptInputSource(ScriptInputSource{});
        controller_.ReleaseAll();
        task_ = nullptr;
        ReleaseScenarioSystem();
        if (HasFailure())
            for (const std::string& line : log_.lines)
                std::fprintf(stderr, "log: %s", line.c_str());
        SoundManagerTest::TearDown();
    }

    // Assembles "main" (the body, then "set a 1" and a halt) after the variables (a at 0x8001 and
    // the test's own) and starts it with the game's table.
    void Run(const std::string& body) {
        advtest::AssembleGameScripts(
            "var a 0x8001\n" + variables_ + "file main\n" + body + advtest::kSetAAndHalt,
            dir_ / "CDFiles/");
        advtest::StartGameScript(&task_, &adventure_);
    }
    // Ends the running script and its scenario system before the next Run.
    void Stop() {
        EndTask(task_);
        task_ = nullptr;
        Frame(16);
        ReleaseScenarioSystem();
    }
    DWORD Var(const char* name) {
        DWORD* v = GetScenarioVariable(name);
        return v != nullptr ? *v : 0xDEADBEEF;
    }
    bool Done() { return Var("a") == 1; }

    static inline DWORD pushed_ = 0;
    static inline DWORD held_ = 0;
    std::string variables_;  // more "var" lines, each ending in a line break
    ReportRecorder log_;
    AdvPart::CTWork_Adventure adventure_;
    CTaskInfo* task_ = nullptr;
};

}  // namespace sound_manager_test
