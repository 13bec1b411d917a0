// The script interpreter: a script of a million arithmetic and jump commands, run by the task's
// move step in one frame. Items processed = commands run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/report.h"
#include "core/task_info.h"
#include "core/task_utility.h"
#include "data/call_stack.h"
#include "data/file_utils.h"
#include "data/global_variables.h"
#include "data/scenario_system.h"
#include "data/scenario_task.h"
#include "data/scenario_variable.h"
#include "data/script_commands.h"
#include "platform/kernel/path_map.h"
#include "script_asm/script_assembler.h"
#include "support/temp_path.h"

namespace {

// A loop of 8 commands (6 arithmetic, a branch and a jump) run 125000 times: 1 000 000 commands,
// then a command that waits ends the frame.
const char kLoop[] =
    "var rv 0x8000\nvar i 0x8001\nvar x 0x8002\n"
    "file bench\n"
    "set $i 0\n"
    "top:\n"
    "add $x 3\nmul $x 5\nsub $x $i\nxor $x 0x55\nand $x 0xFFFF\nadd $i 1\n"
    "bge $i 125000 jump done\n"
    "jump top\n"
    "done:\nwait 0x7FFFFFFF\njump done\n";
// Counts the commands as they run: one set, 124999 full passes of eight, a last pass of seven
// because the taken branch skips the jump, and the wait: 1 + 999992 + 7 + 1 = 1000001.
constexpr double kCommandsPerRun = 125000.0 * 8.0 + 1.0;

// An early return from the constructor leaves ok false, and the destructor still runs, so clean-up
// has to cope with a half-made set-up.
struct Fixture {
    Fixture() {
        folder = kqtest::NewTempFolder("kq-scenario-bench");
        if (folder.empty()) return;
        std::filesystem::create_directories(folder / "CDFiles");
        kqtools::ScriptAssembler a;
        std::string error;
        std::vector<kqtools::AssembledScript> scripts;
        // Finish runs only if the source was accepted, so error holds the message of the step that
        // failed.
        if (!a.AddSource(kLoop, "bench", &error) || !a.Finish(&scripts, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return;
        }
        auto write = [this](const std::string& name, const std::vector<BYTE>& bytes) {
            std::ofstream out(folder / "CDFiles" / name, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        };
        write("bench.cd3", scripts[0].bytes);
        // The variable database comes from the same assembler as the script, so both agree on the
        // declared variables.
        write(GetVariableDatabaseName(), kqtools::BuildVariableDatabase(a.Variables()));
        // The data folder is set before the scenario system starts, and its path ends in a
        // backslash.
        SetDataFolder((platform::ToProgramPath(folder.string()) + "\\").c_str());
        ok = SUCCEEDED(InitScenarioSystem());
        FillStandardCommandSlots(table, SCRIPT_COMMAND_COUNT);
    }
    ~Fixture() {
        ReleaseScenarioSystem();
        SetDataFolder("");
        // The error_code overload reports a failed removal without throwing, since an exception
        // leaving a destructor would end the program.
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }
    std::filesystem::path folder;
    ScriptCommandHandler table[SCRIPT_COMMAND_COUNT] = {};
    bool ok = false;
};

void BM_ScriptMillionCommands(benchmark::State& state) {
    Fixture f;
    if (!f.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    CTaskInfo* task = nullptr;
    // No task controller: the task is stepped directly and deleted here.
    if (FAILED(CreateScenarioTask(&task, nullptr, 100, GetGlobalVariables(), GetLocalVariables(),
                                  SCENARIO_LOCAL_BOUNDARY, f.table, SCRIPT_COMMAND_COUNT,
                                  ScriptStd_Next, nullptr, nullptr))) {
        state.SkipWithError("no task");
        return;
    }
    for (auto _ : state) {
        // The run before stopped at the wait, so the task is sent back to position 0. The script
        // itself clears i but not x; the branch tests only i, so the command count stays the same.
        ScenarioJumpToFilePosition(task, "bench", 0);
        ScenarioFetchAfterJump(task);
        // Starts as an error, so a step that writes no result counts as a failure.
        TaskResult result = TASK_ERROR;
        ScenarioMoveStep(&result, task);
        if (result != TASK_DONE) state.SkipWithError("script failed");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCommandsPerRun));
    // The work is released while the task still exists, and both go before the fixture that holds
    // the command table.
    ReleaseTaskWork(task);
    delete task;
}
BENCHMARK(BM_ScriptMillionCommands)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
