// The scenario system set-up: reads the variable database from the scripts' archive, creates the
// global (20 cells) and local (300 cells) variable sets and registers every declared name in its
// set. GetScenarioVariable is the name look-up over both sets that the script commands use.
#pragma once

#include "platform/kernel/win_types.h"

class CScenarioVariable;
struct VariableRecord;

constexpr DWORD SCENARIO_GLOBAL_VARIABLES = 20;
constexpr DWORD SCENARIO_LOCAL_VARIABLES = 300;
constexpr DWORD SCENARIO_LOCAL_BOUNDARY = 0x8000;

// The scripts' archive and the name pattern of a script member.
constexpr const char SCENARIO_ARCHIVE[] = "CDFiles.arc";
constexpr const char SCENARIO_NAME_PATTERN[] = "%s.cd3";

// The member name of the variable database in the scripts' archive. The product data library
// names it; until that library is bound the name set here (default "Variable.vdb") is used.
void SetVariableDatabaseName(const char* name);
const char* GetVariableDatabaseName();

HRESULT InitScenarioSystem();
void ReleaseScenarioSystem();
// The cell of name in the local set, else in the global set, else null.
DWORD* GetScenarioVariable(const char* name);

// The local (scenario) variable set.
CScenarioVariable* GetLocalVariables();
// The records of the database ordered by number (valid between set-up and release).
const VariableRecord* GetVariableRecordTable(DWORD* count);
