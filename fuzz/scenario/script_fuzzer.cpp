// The script loader and the interpreter on arbitrary script bytes: the bytes become a script of
// the data folder, which is loaded and run for a bounded number of handler calls.
#include <cstddef>
#include <cstdint>

#include "core/report.h"
#include "data/call_stack.h"
#include "data/file_utils.h"
#include "data/global_variables.h"
#include "data/local_scene_param.h"
#include "data/scenario_system.h"
#include "data/scenario_task.h"
#include "data/scenario_variable.h"
#include "data/script_commands.h"
#include "fuzz_file.h"

namespace {

struct Setup {
    Setup() {
        SetDataFolder((platform::ToProgramPath(folder.path()) + "\\").c_str());
        GetGlobalVariables()->Create(20);
        GetLocalVariables()->Create(300);
        GetLocalVariables()->AddName("rv", 0);
        FillStandardCommandSlots(table, SCRIPT_COMMAND_COUNT);
    }
    FuzzFolder folder;
    ScriptCommandHandler table[SCRIPT_COMMAND_COUNT] = {};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    setup.folder.Write("CDFiles/f.cd3", data, size);
    CTaskInfo task;
    auto* work = new CTWork_Scenario;
    task.SetWork(work);
    work->BindVariables(GetGlobalVariables(), GetLocalVariables(), 0x8000);
    work->SetCommandTable(setup.table, SCRIPT_COMMAND_COUNT);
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
