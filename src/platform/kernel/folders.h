// Folders the program asks Windows for, its own file name, and its command line.
//
// - The documents folder (CSIDL_PERSONAL) is, in order: $KQ_DOCUMENTS_DIR (tests),
//   $XDG_DOCUMENTS_DIR, XDG_DOCUMENTS_DIR of user-dirs.dirs in the XDG config folder, else
//   ~/Documents. Like Windows, where it always exists, it is created when missing.
// - Paths come back in the program's form (path_map.h): CP932, backslashes, drive "C:".
// - The command line: main hands its argv to platform::SetCommandLineArguments; each argument is
//   converted to CP932 (characters without a CP932 form become '?') and the line is joined with
//   the Windows quoting rules (quotes around arguments with blanks or quotes, backslashes
//   doubled before a quote; a double-byte character is never split). Until then both come from
//   /proc/self/cmdline.
#pragma once

#include <string>
#include <string_view>

#include "platform/kernel/win_types.h"

constexpr int CSIDL_PERSONAL = 0x0005;

// Only CSIDL_PERSONAL is known; others fail. `path` receives at most MAX_PATH bytes.
BOOL SHGetSpecialFolderPathA(HWND owner, LPSTR path, int csidl, BOOL create);
// A null module names the running program (/proc/self/exe); otherwise a library of
// LoadLibraryA. A buffer too small receives size - 1 bytes and the terminator; the result is
// then `size` with last error 122.
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
// The length without the terminator, or the size needed (with the terminator) when the buffer is
// too small.
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
LPSTR GetCommandLineA();

// The C runtime's copies of the arguments (CP932), as the entry point sees them.
extern int __argc;
extern char** __argv;

namespace platform {

void SetCommandLineArguments(int argc, char** argv);
// One argument quoted by the Windows rules (CP932 in and out).
std::string QuoteWindowsArgument(std::string_view argument);

// The documents folder as a Linux path (created when missing); "" when it cannot be made.
std::string DocumentsFolder();
// XDG_DOCUMENTS_DIR of a user-dirs.dirs text for the home folder `home`: "$HOME/x" or "/abs",
// without trailing slashes; "" when absent or unusable (a folder equal to home means none).
std::string DocumentsFolderFromUserDirs(std::string_view text, const std::string& home);
// The folder of the running executable as a Linux path, without a trailing slash.
std::string ProgramFolder();

}  // namespace platform
