// The debugger output (OutputDebugStringA) as an in-process trace that tests read, DebugBreak,
// FormatMessageA with our own texts for the system error codes the program meets, and the local
// heap calls that go with it.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "platform/kernel/win_types.h"

using HLOCAL = HANDLE;

constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

// The error FormatMessageA gives for a code it has no text for.
constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

namespace platform {

// The trace so far, cut into lines at '\n' (a '\r' before it is dropped; an unfinished last
// line is included). Texts are the program's CP932 bytes as written. The trace keeps the most
// recent 4 MiB.
std::vector<std::string> TraceLines();
// The trace as one text.
std::string TraceText();
void TraceClear();

// Our text for a Win32 error code or an HRESULT (without the trailing "\r\n"), or null.
const char* SystemMessageText(DWORD code);

}  // namespace platform

// Appends the text to the trace; with KQ_TRACE=1 in the environment it is also written to stderr
// (converted to UTF-8).
void OutputDebugStringA(LPCSTR text);
// No debugger to stop in: writes "DebugBreak" to the trace (and stderr) and goes on.
void DebugBreak();

// Only FORMAT_MESSAGE_FROM_SYSTEM is supported (with IGNORE_INSERTS, ALLOCATE_BUFFER and a width
// mask, which is ignored; the texts have no inserts). The text ends with "\r\n". Returns its
// length without the terminator; 0 with ERROR_MR_MID_NOT_FOUND for an unknown code, 122 when the
// buffer is too small, 87 for other sources or a null buffer. The language is not looked at.
// With ALLOCATE_BUFFER, `buffer` is an LPSTR* that receives memory to free with LocalFree.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                     DWORD size, va_list* arguments);

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// Null on success (also for a null handle), the handle otherwise.
HLOCAL LocalFree(HLOCAL memory);
