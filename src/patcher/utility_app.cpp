/*
 * Wraps Win32 calls for the registry, file versions, processes and messages, and cuts command
 * lines into words. Command lines take two passes: CountArguments measures a line, SplitArguments
 * or SplitArgumentsWithOffsets copies the words into a single block of that size, and
 * FreeArguments releases it. The registry class holds one key at a time, which its query and set
 * methods work on after Open or Create. RunProcess starts a program and passes failures to
 * ReportRunFailure, while MessageBoxF and TraceF share one bounded formatter.
 */
#include "patcher/utility_app.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "patcher/patch_texts.h"

namespace patcher {

namespace {

// Between is outside a word and Plain inside an unquoted one; Broken skips what follows up to the
// next blank.
enum class WordState { Between, Quoted, AfterQuote, Broken, Plain };

// The code page's printable test: blanks and visible ASCII, half-width katakana.
bool IsPrintableSingle(unsigned char b) {
    return (b >= 0x20 && b < 0x7F) || (b >= 0xA1 && b <= 0xDF);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The next byte of a double-byte aware search for `c` from p (a trail byte never matches).
const char* FindCharacter(const char* p, char c) {
    // Without a match the result points at the terminator, not null. A lead byte right before the
    // terminator is taken as a single byte, so p cannot step over the end.
    while (*p != '\0') {
        if (IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1] != '\0') {
            p += 2;
            continue;
        }
        if (*p == c) return p;
        ++p;
    }
    return p;
}

const char* SpanToBlank(const char* p) {
    while (*p != '\0') {
        if (IsDBCSLeadByte(static_cast<BYTE>(*p)) && p[1] != '\0') {
            p += 2;
            continue;
        }
        if (IsBlank(*p)) return p;
        ++p;
    }
    return p;
}

char** Split(int count, int length, const char* line, int** offsetsOut) {
    // A length of 0 is refused as well, so a line whose one word is "" gives nullptr.
    if (count <= 0 || length <= 0 || line == nullptr) return nullptr;
    const std::size_t pointers = sizeof(char*) * static_cast<std::size_t>(count);
    const std::size_t text = static_cast<std::size_t>(length) + static_cast<std::size_t>(count);
    const std::size_t offsets = offsetsOut ? sizeof(int) * static_cast<std::size_t>(count) : 0;
    // One block holds the pointers, the text and the optional offsets. With 8-byte pointers, 2
    // words and 5 bytes take 16 + 7, and the offsets start at 23 rounded up to 24; the extra
    // alignof(int) pays for that rounding.
    char* block = new (std::nothrow) char[pointers + text + offsets + alignof(int)];
    if (block == nullptr) return nullptr;
    char** words = reinterpret_cast<char**>(block);
    char* out = block + pointers;
    char* const outEnd = out + text;
    int* offsetTable = nullptr;
    if (offsetsOut) {
        std::size_t at = pointers + text;
        at = (at + alignof(int) - 1) / alignof(int) * alignof(int);
        offsetTable = reinterpret_cast<int*>(block + at);
        *offsetsOut = offsetTable;
    }
    int stored = 0;
    const char* p = line;
    while (IsBlank(*p)) ++p;
    while (*p != '\0' && stored < count) {
        const char* const wordStart = p;
        const char* start = p;
        const char* end;
        if (*p == '"') {
            ++start;
            end = FindCharacter(start, '"');
            p = *end == '"' ? end + 1 : end;
        } else {
            end = SpanToBlank(p);
            p = end;
        }
        // Each word gets its terminator; the words never pass the buffer the counter sized,
        // whatever the line looks like.
        std::size_t n = static_cast<std::size_t>(end - start);
        // Keeps back a terminator for this word and one for each word still to come. For ab"c d"
        // the counter gives 2 words and 3 bytes, so text is 5 and the first word gets 5 - 1 - 1 =
        // 3 bytes, cut from 4.
        const std::size_t room = static_cast<std::size_t>(outEnd - out) -
                                 static_cast<std::size_t>(count - stored - 1) - 1;
        if (n > room) n = room;
        std::memcpy(out, start, n);
        out[n] = '\0';
        words[stored] = out;
        // Counted from the opening quote where there is one: a "b c" gives 0 and 2.
        if (offsetTable) offsetTable[stored] = static_cast<int>(wordStart - line);
        out += n + 1;
        ++stored;
        while (IsBlank(*p)) ++p;
    }
    // Words the counter saw but the splitter did not find are empty.
    for (; stored < count; ++stored) {
        *out = '\0';
        words[stored] = out;
        // The scan has stopped at the terminator, so this offset is the line's length.
        if (offsetTable) offsetTable[stored] = static_cast<int>(p - line);
        ++out;
    }
    return words;
}

}  // namespace

// Counts words and their bytes without quotes, blanks between words or terminators: run "a b" c
// gives 3 words and 3 + 3 + 1 = 7 bytes. A null line counts as empty.
void CountArguments(int* count, int* length, const char* line) {
    int words = 0;
    int bytes = 0;
    WordState state = WordState::Between;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(line ? line : "");
    while (*p != 0) {
        const unsigned char b = *p;
        if (IsDBCSLeadByte(b) && p[1] != 0) {
            switch (state) {
                case WordState::Between:
                    state = WordState::Plain;
                    ++words;
                    bytes += 2;
                    break;
                case WordState::Quoted:
                    bytes += 2;
                    break;
                case WordState::AfterQuote:
                    state = WordState::Broken;
                    break;
                case WordState::Broken:
                    break;
                case WordState::Plain:
                    bytes += 2;
                    break;
            }
            p += 2;
            continue;
        }
        if (b == ' ' || b == '\t') {
            if (state == WordState::Quoted) {
                ++bytes;
            } else {
                // A blank also ends a Broken word, so counting starts afresh with the next one.
                state = WordState::Between;
            }
        } else if (b == '"') {
            switch (state) {
                case WordState::Between:
                    state = WordState::Quoted;
                    ++words;
                    break;
                case WordState::Quoted:
                    state = WordState::AfterQuote;
                    break;
                case WordState::AfterQuote:
                    state = WordState::Broken;
                    break;
                case WordState::Broken:
                    break;
                case WordState::Plain:
                    state = WordState::Broken;
                    break;
            }
        } else if (IsPrintableSingle(b)) {
            switch (state) {
                case WordState::Between:
                    state = WordState::Plain;
                    ++words;
                    ++bytes;
                    break;
                case WordState::Quoted:
                    ++bytes;
                    break;
                case WordState::AfterQuote:
                    state = WordState::Broken;
                    break;
                case WordState::Broken:
                    break;
                case WordState::Plain:
                    ++bytes;
                    break;
            }
        } else {
            // Control bytes and others outside the printable ranges stop the count, inside quotes
            // too, until a blank.
            state = WordState::Broken;
        }
        ++p;
    }
    *count = words;
    *length = bytes;
}

// count and length have to come from CountArguments for this same line, since they size the block.
char** SplitArguments(int count, int length, const char* line) {
    return Split(count, length, line, nullptr);
}

char** SplitArgumentsWithOffsets(int count, int length, const char* line, int** offsets) {
    return Split(count, length, line, offsets);
}

// words is the start of the one char array, so this frees the text and the offsets with it.
void FreeArguments(char** words) {
    delete[] reinterpret_cast<char*>(words);
}

// ---- CRegistryKey ----

LONG CRegistryKey::Open(const char* subKey, HKEY root, REGSAM access) {
    // Lets go of a key still held, which the call would otherwise overwrite and leak.
    Close();
    return RegOpenKeyExA(root, subKey, 0, access, &key);
}

// A key that exists already is opened with its values kept.
LONG CRegistryKey::Create(const char* subKey, HKEY root) {
    Close();
    return RegCreateKeyExA(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                           nullptr, &key, nullptr);
}

void CRegistryKey::Close() {
    if (key != nullptr) {
        RegCloseKey(key);
        key = nullptr;
    }
}

LONG CRegistryKey::QuerySize(const char* name, DWORD* size) {
    *size = 0;
    return RegQueryValueExA(key, name, nullptr, nullptr, nullptr, size);
}

LONG CRegistryKey::QueryValue(const char* name, void* buffer, DWORD size, DWORD* type) {
    return RegQueryValueExA(key, name, nullptr, type, static_cast<LPBYTE>(buffer), &size);
}

LONG CRegistryKey::QueryDword(const char* name, DWORD* value) {
    // Zeroed so that a value shorter than 4 bytes reads with its upper bytes as 0; a longer one
    // fails and leaves *value alone.
    BYTE bytes[4] = {};
    DWORD size = 4;
    const LONG result = RegQueryValueExA(key, name, nullptr, nullptr, bytes, &size);
    if (result == ERROR_SUCCESS) *value = ReadLE32(bytes);
    return result;
}

LONG CRegistryKey::QueryBinary(const char* name, void* buffer, DWORD size) {
    return RegQueryValueExA(key, name, nullptr, nullptr, static_cast<LPBYTE>(buffer), &size);
}

LONG CRegistryKey::SetDword(const char* name, DWORD value) {
    BYTE bytes[4];
    WriteLE32(bytes, value);
    return RegSetValueExA(key, name, 0, REG_DWORD, bytes, 4);
}

LONG CRegistryKey::SetBinary(const char* name, const void* data, DWORD size) {
    return RegSetValueExA(key, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
}

// The caller owns *out and frees it with delete[], also when the second query fails, as *out is
// set before it.
LONG ReadRegistryString(CRegistryKey& key, const char* name, int slack, char** out,
                        int* lengthOut) {
    DWORD size = 0;
    LONG result = key.QuerySize(name, &size);
    if (result != ERROR_SUCCESS) return result;
    // slack leaves the caller room to append. "hello" stored with its terminator is 6 bytes, so a
    // slack of 10 gives 17; *lengthOut becomes 6, the terminator included.
    const std::size_t total = static_cast<std::size_t>(size) + static_cast<std::size_t>(slack) + 1;
    char* buffer = new (std::nothrow) char[total];
    if (buffer == nullptr) return ERROR_OUTOFMEMORY;
    std::memset(buffer, 0, total);
    *out = buffer;
    result = key.QueryValue(name, buffer, size, nullptr);
    if (result != ERROR_SUCCESS) return result;
    // A value stored without its terminator still ends within the buffer.
    *lengthOut = static_cast<int>(std::strlen(buffer)) + 1;
    return ERROR_SUCCESS;
}

BOOL GetFileVersionValue(DWORD* out, const char* path) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    if (size == 0) return FALSE;
    char* block = new (std::nothrow) char[size];
    if (block == nullptr) return FALSE;
    BOOL ok = FALSE;
    void* fixed = nullptr;
    UINT nStreamLength = 0;  // named so, as the assertion's text shows it
    if (GetFileVersionInfoA(path, handle, size, block) &&
        VerQueryValueA(block, "\\", &fixed, &nStreamLength)) {
        // 0x34 is the size of VS_FIXEDFILEINFO, whose file version lies at offsets 8 and 12.
        if (MF_ASSERT(nStreamLength == 0x34)) {
            const BYTE* f = static_cast<const BYTE*>(fixed);
            const DWORD ms = ReadLE32(f + 8);
            const DWORD ls = ReadLE32(f + 12);
            *out = (ms & 0xFFFF0000u) | (ms & 0xFFu) << 8 | ((ls >> 16) & 0xFFu);
            ok = TRUE;
        }
    }
    delete[] block;
    return ok;
}

// Scans from the start because 0x5C can also be a trail byte: 表 is 0x95 0x5C and does not end in a
// backslash, though its last byte alone looks like one.
BOOL EndsWithBackslash(const char* text, int n) {
    if (n <= 0) return FALSE;
    int i = 0;
    bool lastIsBackslash = false;
    while (i < n) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (IsDBCSLeadByte(b) && i + 1 < n) {
            lastIsBackslash = false;
            i += 2;
        } else {
            lastIsBackslash = b == 0x5C;
            ++i;
        }
    }
    return lastIsBackslash ? TRUE : FALSE;
}

// Returns 0 or the system's error code. Bytes that are not valid code page 932 fail instead of
// being replaced; a terminator is written only if sourceBytes covers one.
DWORD ToWide(const char* source, int sourceBytes, WCHAR* target, int targetUnits, int* unitsOut) {
    const int units =
        MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, source, sourceBytes, target, targetUnits);
    if (units == 0) return GetLastError();
    if (unitsOut) *unitsOut = units;
    return 0;
}

// TRUE means that the program was started; its exit code goes to the trace alone.
BOOL RunProcess(BOOL wait, BOOL show, const char* commandLine, const char* directory,
                const char* program) {
    char current[1024] = {};
    if (directory == nullptr) {
        GetCurrentDirectoryA(sizeof current, current);
        directory = current;
    }
    STARTUPINFOA si{};
    si.cb = 68;
    if (!show) {
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = 0;  // SW_HIDE
    }
    PROCESS_INFORMATION pi{};
    // CreateProcessA takes a writable command line, so the text is copied.
    std::string line = commandLine ? commandLine : "";
    if (CreateProcessA(program, line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                       nullptr, directory, &si, &pi)) {
        CloseHandle(pi.hThread);
        if (wait) {
            TraceF(kTextSyncStart, commandLine);
            // Blocks with no time limit. Without wait the program runs on after its handles are
            // closed.
            WaitForSingleObject(pi.hProcess, INFINITE);
            TraceF(kTextSyncEnd, commandLine);
            DWORD code = 0;
            GetExitCodeProcess(pi.hProcess, &code);
            TraceF("\"%s\": 0x%08X = %u\n", commandLine, code, code);
        }
        CloseHandle(pi.hProcess);
        return TRUE;
    }
    ReportRunFailure(commandLine, GetLastError());
    return FALSE;
}

void ReportRunFailure(const char* commandLine, DWORD error) {
    char text[1024];
    std::snprintf(text, sizeof text, kTextRunFailed, commandLine);
    const std::size_t used = std::strlen(text);
    // The system's message goes right behind the formatted text, in what is left of the 1024
    // bytes.
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                   text + used, static_cast<DWORD>(sizeof text - used), nullptr);
    MessageBoxA(nullptr, text, kTextInstallCaption, MB_ICONINFORMATION);
}

bool FormatInto(char* buffer, std::size_t size, const char* format, va_list args) {
    const int n = std::vsnprintf(buffer, size, format, args);
    // False for an error, an empty result or a text that was cut; a cut text is still terminated.
    return n > 0 && static_cast<std::size_t>(n) < size;
}

int MessageBoxF(HWND owner, UINT type, const char* caption, const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    // The result is not looked at, so a text over 2047 bytes is shown cut.
    FormatInto(text, sizeof text, format, args);
    va_end(args);
    return MessageBoxA(owner, text, caption, type);
}

void TraceF(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    FormatInto(text, sizeof text, format, args);
    va_end(args);
    OutputDebugStringA(text);
}

void TraceSystemError(DWORD code) {
    char text[1024] = {};
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                       text, sizeof text, nullptr) != 0) {
        OutputDebugStringA(text);
    }
}

bool AssertCheck(bool ok, const char* file, int line, const char* expression) {
    if (!ok) {
        // The trace goes out first, since DebugBreak may stop the program. ok is handed back so
        // that the check can serve as a condition, as in GetFileVersionValue.
        TraceF("MF_ASSERT: %s(%d)\n%s\n", file, line, expression);
        DebugBreak();
    }
    return ok;
}

}  // namespace patcher
