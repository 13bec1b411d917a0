// The scenario files and their labels, as the scenario-jump dialog lists them: the ".cd3" files
// of the "CDFiles" folder in the data folder and the ".cd3" members of "CDFiles.arc", by name
// without the extension, sorted without regard to case and each name once.
//
// Nothing in the programs opens the dialog yet: only the tests reach the list.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/win_types.h"

// dataFolder ends with a backslash. Names of the folder and of the archive (either may be
// missing) are merged.
void ListScenarioNames(const char* dataFolder, std::vector<std::string>* names);
// The labels (name table 1) of scenario name ("<name>.cd3" of "CDFiles.arc", a loose file taking
// precedence), in the file's order. The open or read failure's HRESULT otherwise.
HRESULT ListScenarioLabels(const char* name, std::vector<std::string>* labels);
