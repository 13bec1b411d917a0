// The script loader and the interpreter on arbitrary script bytes: the bytes become a script of
// the data folder, which is loaded and run for a bounded number of handler calls.
//
// Input: byte 0 gives n (mod 64), the next n bytes fill the command slots 0..n-1, each naming
// one of the standard and math commands (its value mod their number); the other slots keep the
// game's standard table. The rest is the script, whose CRC trails are made good before it is
// written, so mutated command ids and arguments reach the handlers. Every input starts with the
// variables at zero.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/crc_repair.h"
#include "common/fuzz_folder.h"
#include "core/report.h"
#include "data/call_stack.h"
#include "data/file_utils.h"
#include "data/global_variables.h"
#include "data/local_scene_param.h"
#include "data/scenario_system.h"
#include "data/scenario_task.h"
#include "data/scenario_variable.h"
#include "data/script_commands.h"

namespace {

struct Setup {
    Setup() {
        SetDataFolder((platform::ToProgramPath(folder.path()) + "\\").c_str());
        GetGlobalVariables()->Create(20);
        GetLocalVariables()->Create(300);
        GetLocalVariables()->AddName("rv", 0);
        FillStandardCommandSlots(standard, SCRIPT_COMMAND_COUNT);
        for (ScriptCommandHandler h : standard) {
            if (h == nullptr) continue;
            bool known = false;
            for (ScriptCommandHandler k : handlers) known = known || k == h;
            if (!known) handlers.push_back(h);
        }
    }
    FuzzFolder folder;
    ScriptCommandHandler standard[SCRIPT_COMMAND_COUNT] = {};
    std::vector<ScriptCommandHandler> handlers;  // each standard command once
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size < 1) return 0;
    const std::size_t slots = std::min<std::size_t>(data[0] % 64, size - 1);
    static ScriptCommandHandler table[SCRIPT_COMMAND_COUNT];
    std::copy(std::begin(setup.standard), std::end(setup.standard), table);
    for (std::size_t i = 0; i < slots; ++i)
        table[i] = setup.handlers[data[1 + i] % setup.handlers.size()];
    std::vector<std::uint8_t> script(data + 1 + slots, data + size);
    fuzzcrc::RepairCd3(script);
    setup.folder.Write("CDFiles/f.cd3", script.data(), script.size());

    GetGlobalVariables()->ZeroValues();
    GetLocalVariables()->ZeroValues();
    CTaskInfo task;
    auto* work = new CTWork_Scenario;
    task.SetWork(work);
    work->BindVariables(GetGlobalVariables(), GetLocalVariables(), 0x8000);
    work->SetCommandTable(table, SCRIPT_COMMAND_COUNT);
    GetLocalSceneParam()->Reset();
    if (SUCCEEDED(ScenarioJumpToFilePosition(&task, "f", 0)) &&
        SUCCEEDED(ScenarioFetchAfterJump(&task))) {
        for (int i = 0; i < 2000; ++i) {
            BYTE continueNow = 0;
            // Empty slots would show a message box; stop before them.
            if (work->GetCommandStep() == InvalidCommandHandler) break;
            if (FAILED(work->CallHandler(&task, &continueNow))) break;
        }
    }
    task.SetWork(nullptr);
    delete work;
    return 0;
}
