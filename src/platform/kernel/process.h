// CreateProcessA on posix_spawn: no shell, the command line split into argv by the Windows rules,
// the program and working folder mapped through the path layer, and waitable process handles.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/sync.h"
#include "platform/kernel/win_types.h"

constexpr DWORD NORMAL_PRIORITY_CLASS = 0x20;
constexpr DWORD IDLE_PRIORITY_CLASS = 0x40;
constexpr DWORD HIGH_PRIORITY_CLASS = 0x80;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;
constexpr DWORD STARTF_USESHOWWINDOW = 0x1;
constexpr DWORD ERROR_DIRECTORY = 267;

// The fields of the Windows structure (68 bytes in a 32-bit program; here the pointers are
// native). Only cb is looked at: a child of ours has no console or window settings to take.
struct STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFOA = STARTUPINFOA*;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// The program is the first word of commandLine (or applicationName when given). A name with a
// folder (or drive) is a Windows path mapped through the path layer (relative to our current
// folder); a bare name is looked for in the folder of our own executable, then the current
// folder, then PATH. "name.exe" that does not exist is tried as "name" (Linux programs carry no
// extension). The command line (CP932) is split by the Windows rules and each word passed as
// UTF-8, argv[0] included; nothing goes through a shell. currentDirectory (null: ours) is mapped
// too. The child inherits our environment and standard streams, with default signal handling.
// Environment blocks and inherited handles are not supported (FALSE/null expected; a non-null
// environment fails with 87). On failure: FALSE with 2 (program not found), 267 (working folder
// missing), 5 (not executable) or 8.
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine,
                    LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                    LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                    LPPROCESS_INFORMATION processInformation);

// STILL_ACTIVE (259) while the process runs, then its exit status (128 + signal number when a
// signal ended it).
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
DWORD GetProcessId(HANDLE process);
DWORD GetCurrentProcessId();
// Ends the process (SIGKILL); its exit code then reads exitCode.
BOOL TerminateProcess(HANDLE process, UINT exitCode);

namespace platform {

// The Windows command-line rules (the C runtime's), bytes in CP932 (a trail byte 0x5C is part of
// its character, not a backslash):
//   - the program name (first word) runs to the next space or tab, or, when it starts with a
//     quote, to the next quote; backslashes in it are plain characters;
//   - other words are separated by spaces and tabs; quotes group and are removed; inside quotes
//     "" is one literal quote;
//   - 2n backslashes before a quote give n backslashes and the quote acts; 2n+1 give n
//     backslashes and a literal quote; backslashes before anything else are kept as they are.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

}  // namespace platform
