// Registers a folder holding the game program as the game's installation, as an installer
// would: the value "Install" under HKEY_CURRENT_USER\Software\VelkCorp\kq7735 in the registry
// store. The game reads its install folder from there, and the patch applier finds the folder it
// patches there when a patch names that key. ./run registers the build it starts.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/kernel/output_file.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/registry.h"

namespace fs = std::filesystem;

namespace {

// Checks the folder given on the command line, then looks up the folder already registered, and
// writes to the registry only when that lookup leaves nothing worth keeping. An existing
// registration wins if it names the same folder or another one that still holds the game, and both
// cases exit with 0. Reading and writing each open the key separately with only the access they
// need.
constexpr char kKey[] = "Software\\VelkCorp\\kq7735";

const char kUsage[] = R"(usage:
  register_demo FOLDER
      registers FOLDER, the folder of the game program kq7735, as the game's installation: the
      value "Install" under HKEY_CURRENT_USER\Software\VelkCorp\kq7735 in the registry store
      ($XDG_CONFIG_HOME/kq7735/registry, by default ~/.config/kq7735/registry). The game takes
      its install folder from it, and Mendrel the folder it patches when the patch names
      registry HKCU "Software\VelkCorp\kq7735". An installation already registered in another
      folder that still holds the game program is kept.
  register_demo --help
      prints this text

Exit status: 0 registered (or kept), 1 failure, 2 wrong arguments.
)";

bool HoldsGame(const fs::path& folder) {
    // stat follows symbolic links, so a link to a regular file counts, while a directory of that
    // name does not.
    struct stat st {};
    return ::stat((folder / "kq7735").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The registered install folder as a Linux path, or empty when none is registered.
std::string Registered() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return {};
    char buffer[1024] = {};
    // The last byte of the zeroed buffer is held back, so text stored without its terminator still
    // ends in a zero.
    DWORD size = sizeof(buffer) - 1;
    DWORD type = 0;
    std::string folder;
    // A failed query or a value of another type leaves the folder empty, which main treats as
    // nothing registered.
    if (RegQueryValueExA(key, "Install", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
        folder = platform::MapPath(buffer);
    }
    RegCloseKey(key);
    return folder;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // A leading dash is refused as an unknown option; a folder named "-x" has to be given as
    // "./-x".
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::error_code error;
    // Needs an existing path and makes it absolute with links resolved, so the comparison below
    // works on one spelling.
    const fs::path folder = fs::canonical(argv[1], error);
    if (error || !HoldsGame(folder)) {
        std::fprintf(stderr, "register_demo: %s holds no game program kq7735\n", argv[1]);
        return 1;
    }
    const std::string registered = Registered();
    if (!registered.empty()) {
        // Unlike canonical, this accepts a folder that no longer exists; such a registration then
        // fails HoldsGame and is replaced.
        const fs::path other = fs::weakly_canonical(registered, error);
        if (!error && other == folder) {
            std::printf("The installation in %s is registered.\n", folder.c_str());
            return 0;
        }
        if (!error && HoldsGame(other)) {
            std::printf("The installation in %s stays registered (not %s).\n", other.c_str(),
                        folder.c_str());
            return 0;
        }
    }
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                     &key, nullptr);
    if (status == ERROR_SUCCESS) {
        const std::string install = platform::ToProgramPath(folder.string()) + "\\";
        // The size of a REG_SZ value counts the terminating zero, hence the + 1.
        status = RegSetValueExA(key, "Install", 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(install.c_str()),
                                static_cast<DWORD>(install.size() + 1));
        RegCloseKey(key);
    }
    // Reached with the status of either the create or the set call, so one message covers both
    // failures.
    if (status != ERROR_SUCCESS) {
        std::fprintf(stderr, "register_demo: the registry store cannot be written: %s\n",
                     platform::OutputFailureText("write", platform::RegistryFile(),
                                                 static_cast<DWORD>(status))
                         .c_str());
        return 1;
    }
    std::printf("Registered the installation in %s.\n", folder.c_str());
    return 0;
}
