#pragma once
// Where a test program finds the project's files: the source folder (reference pictures, shader
// sources) and the build's program folder (tools, add-ins, demo data). CTest names them in
// KQ_SOURCE_DIR and KQ_BIN_DIR; a program started by hand uses the folders it was built for.
// Header only, so any test program can use it without linking the support library.

#include <cstdlib>
#include <string>

namespace kqtest {

inline std::string FolderFromEnvironment(const char* name, const char* built_for) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : std::string(built_for);
}

// The source tree's top folder.
inline std::string SourceFolder() {
    return FolderFromEnvironment("KQ_SOURCE_DIR", KQ_DEFAULT_SOURCE_DIR);
}

// The folder of the programs, the add-ins ("Addin/") and the demo data ("data/").
inline std::string ProgramFolder() {
    return FolderFromEnvironment("KQ_BIN_DIR", KQ_DEFAULT_BIN_DIR);
}

}  // namespace kqtest
