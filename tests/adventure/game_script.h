// Scripts of the adventure tests run by the game's command table: assembled into a data folder's
// "CDFiles" and started at "main" in a scenario task owned by an adventure work.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adventure/adventure_work.h"
#include "adventure/command_table.h"
#include "data/global_variables.h"
#include "data/scenario_system.h"
#include "data/scenario_task.h"
#include "data/script_commands.h"
#include "script_asm/script_assembler.h"
#include "support/test_folder.h"

namespace advtest {

// The end of a test script: a = 1 tells that the body has run, then a wait that never ends.
inline const std::string kSetAAndHalt = "\nset $a 1\nhalt:\nwait 0x7FFFFFFF\njump halt\n";

// Assembles source into cdFolder (a data folder's "CDFiles/", with its slash): its scripts and
// the variable database; then sets the scenario system up from them.
inline void AssembleGameScripts(const std::string& source, const std::string& cdFolder) {
    kqtools::ScriptAssembler assembler;
    std::string error;
    ASSERT_TRUE(assembler.AddSource(source, "test.kqs", &error)) << error;
    std::vector<kqtools::AssembledScript> scripts;
    ASSERT_TRUE(assembler.Finish(&scripts, &error)) << error;
    for (const auto& s : scripts) TestFolder::WriteFile(cdFolder + s.name + ".cd3", s.bytes);
    TestFolder::WriteFile(cdFolder + GetVariableDatabaseName(),
                          kqtools::BuildVariableDatabase(assembler.Variables()));
    ASSERT_EQ(InitScenarioSystem(), S_OK);
}

// A scenario task at the start of "main" running the game's command table, owned by adventure;
// it moves from the next frame on.
inline void StartGameScript(CTaskInfo** task, AdvPart::CTWork_Adventure* adventure) {
    ASSERT_EQ(CreateScenarioTask(task, nullptr, 100, GetGlobalVariables(), GetLocalVariables(),
                                 SCENARIO_LOCAL_BOUNDARY, GetCommandTable(), GetCommandCount(),
                                 ScriptStd_Next, nullptr, adventure),
              S_OK);
    ASSERT_EQ(ScenarioJumpToFilePosition(*task, "main", 0), S_OK);
    ASSERT_EQ(ScenarioFetchAfterJump(*task), S_OK);
    (*task)->SetNew(false);
}

}  // namespace advtest
