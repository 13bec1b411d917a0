// Small building blocks of the patch applier: the command line split into words, a registry key
// holder, registry strings and file versions, code page 932 helpers, running a program, formatted
// message boxes, debugger traces and the assertion facility. All text is code page 932.
#pragma once

#include <cstdarg>

#include "platform/kernel/win32.h"
#include "platform/user/msgbox.h"

namespace patcher {

// ---- the command line ----
// Counts the words of a command line and the bytes of their contents (quotes not counted). A
// word that breaks the rules (a quote directly followed by other characters, a control byte)
// still counts once; the splitter below copies at most `length` bytes in all, so the two never
// disagree about the buffer.
void CountArguments(int* count, int* length, const char* line);
// One allocation: `count` word pointers followed by the words with their terminators. Null when
// count or length is 0 or less. Freed with FreeArguments (one delete).
char** SplitArguments(int count, int length, const char* line);
// The same, plus `count` i32 offsets behind the words: where each word (or its opening quote)
// starts in line; *offsets points at them.
char** SplitArgumentsWithOffsets(int count, int length, const char* line, int** offsets);
void FreeArguments(char** words);

// ---- the registry ----
class CRegistryKey {
public:
    CRegistryKey() = default;
    ~CRegistryKey() { Close(); }
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    // Opens an existing key with the access asked for (the applier asks for no more than its
    // commands need: reading the installation, or setting the version).
    LONG Open(const char* subKey, HKEY root, REGSAM access = KEY_ALL_ACCESS);
    LONG Create(const char* subKey, HKEY root);
    void Close();
    LONG QuerySize(const char* name, DWORD* size);
    LONG QueryValue(const char* name, void* buffer, DWORD size, DWORD* type);
    LONG QueryDword(const char* name, DWORD* value);
    LONG QueryBinary(const char* name, void* buffer, DWORD size);
    LONG SetDword(const char* name, DWORD value);
    LONG SetBinary(const char* name, const void* data, DWORD size);

    HKEY key = nullptr;
};

// Reads a string value into a new[] buffer of its size + slack + 1 bytes (terminated however the
// value was stored); *lengthOut = its string length + 1. 14 when memory runs out.
LONG ReadRegistryString(CRegistryKey& key, const char* name, int slack, char** out, int* lengthOut);

// major << 16 | (minor & 0xFF) << 8 | (build & 0xFF) of the file's version record.
BOOL GetFileVersionValue(DWORD* out, const char* path);

// TRUE when the last character of the first n bytes is the single byte '\'.
BOOL EndsWithBackslash(const char* text, int n);

// Code page 932 to UTF-16, invalid characters refused; 0 or the system error code.
DWORD ToWide(const char* source, int sourceBytes, WCHAR* target, int targetUnits, int* unitsOut);

// Runs a program without a shell: `program` (a path, may be null: the first word of the command
// line) with the words of commandLine, in `directory` (null: the current one). With wait, the
// traces record the start, the end and the exit code. A start failure is told to the user.
BOOL RunProcess(BOOL wait, BOOL show, const char* commandLine, const char* directory,
                const char* program = nullptr);
// Tells the user that commandLine could not be started, with the system's text for `error`.
void ReportRunFailure(const char* commandLine, DWORD error);

// ---- messages ----
int MessageBoxF(HWND owner, UINT type, const char* caption, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void TraceF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void TraceSystemError(DWORD code);
// Formats into a buffer of `size` bytes (truncating, always terminated); false when the result
// is empty or did not fit.
bool FormatInto(char* buffer, std::size_t size, const char* format, va_list args);

// Programming errors: the source position and the expression go to the trace, then DebugBreak.
// Returns whether the expression held, so a caller can stay safe after the report.
bool AssertCheck(bool ok, const char* file, int line, const char* expression);

}  // namespace patcher

#define MF_ASSERT(expression) \
    ::patcher::AssertCheck(static_cast<bool>(expression), __FILE__, __LINE__, #expression)
