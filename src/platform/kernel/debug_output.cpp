/*
 * Keeps debug output in memory and turns system error codes into message text. OutputDebugStringA
 * and DebugBreak append to one string, which a mutex guards and a size limit trims; the Trace
 * functions copy, split or clear it. FormatMessageA looks a code up in two fixed tables and writes
 * the text to the caller's buffer or to a block from LocalAlloc, which the caller releases with
 * LocalFree. Its failures are reported through SetLastError.
 */
#include "platform/kernel/debug_output.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/kernel/cp932.h"
#include "platform/kernel/win_error.h"

namespace platform {
namespace {

constexpr std::size_t kTraceLimit = 4u << 20;

std::mutex g_traceMutex;
std::string g_trace;

bool EchoToStderr() {
    // Read once, on the first call, so later changes to the variable have no effect. Only the
    // exact value "1" turns the echo on.
    static const bool echo = [] {
        const char* v = std::getenv("KQ_TRACE");
        return v != nullptr && std::strcmp(v, "1") == 0;
    }();
    return echo;
}

void AppendTrace(const char* text) {
    {
        std::lock_guard<std::mutex> lock(g_traceMutex);
        g_trace += text;
        // At 10 bytes over the limit the search starts at index 10; a newline at index 25 then
        // removes 26 bytes, and the rest begins with a new line. With no newline to find, exactly
        // 10 bytes go and a partial line may remain.
        if (g_trace.size() > kTraceLimit) {
            // Drop the oldest lines, whole.
            std::size_t cut = g_trace.find('\n', g_trace.size() - kTraceLimit);
            g_trace.erase(0, cut == std::string::npos ? g_trace.size() - kTraceLimit : cut + 1);
        }
    }
    // The lock is released by now, so a slow stderr does not hold up other threads' appends, but
    // echoed texts may come out in another order than in the trace.
    if (EchoToStderr()) {
        std::string utf8 = Cp932ToUtf8(text);
        std::fwrite(utf8.data(), 1, utf8.size(), stderr);
        std::fflush(stderr);
    }
}

struct MessageText {
    DWORD code;
    const char* text;
};

constexpr MessageText kWin32Texts[] = {
    {0, "The operation succeeded."},
    {2, "The file was not found."},
    {3, "The path was not found."},
    {5, "Access was denied."},
    {6, "The handle is not valid."},
    {8, "There is not enough memory for this operation."},
    {13, "The data is not valid."},
    {14, "Out of memory."},
    {21, "The device is not ready."},
    {23, "A data error (cyclic redundancy check) occurred."},
    {25, "The drive cannot move to the requested position."},
    {29, "The device could not be written."},
    {30, "The device could not be read."},
    {32, "The file is in use by another open handle and cannot be accessed."},
    {38, "The end of the file was reached."},
    {80, "The file already exists."},
    {87, "A parameter is not valid."},
    {110, "The file or device could not be opened."},
    {112, "The disk is full."},
    {120, "This function is not supported."},
    {122, "The buffer given is too small."},
    {126, "The module was not found."},
    {127, "The procedure was not found."},
    {131, "The file pointer cannot be moved before the start of the file."},
    {145, "The folder is not empty."},
    {183, "The file or folder already exists."},
    {206, "The file name is too long."},
    {222, "The file type is not supported."},
    {234, "More data is available."},
    {259, "No more data is available."},
    {534, "The result of an arithmetic operation is too large."},
    {1006, "The file is no longer valid."},
    {1113, "A character has no mapping in the target code page."},
    {1168, "Element not found."},
    {1169, "No matching item was found."},
    {1180, "The record check failed."},
    {1223, "The operation was cancelled by the user."},
    {1248, "No more devices."},
    {1392, "The file or folder is damaged and cannot be read."},
    {1444, "The thread id is not valid."},
    {1460, "The operation timed out."},
    {5010, "The object already exists."},
    {6009, "The file is read-only."},
};

// Matched by the whole 32-bit value. An entry of the form 0x8007xxxx would never be found here,
// because SystemMessageText first reduces such codes to their low 16 bits.
constexpr MessageText kHResultTexts[] = {
    {0x80004001, "Not implemented."},
    {0x80004002, "The interface is not supported."},
    {0x80004003, "A pointer is not valid."},
    {0x80004004, "The operation was aborted."},
    {0x80004005, "An unspecified error occurred."},
    {0x8000FFFF, "An unexpected failure occurred."},
};

}  // namespace

std::vector<std::string> TraceLines() {
    // Works on a copy, so the lock is not held while splitting. "a\r\n\nb" gives "a", "" and "b";
    // a newline at the very end adds no empty line.
    std::string text = TraceText();
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::size_t stop = end == std::string::npos ? text.size() : end;
        std::size_t length = stop - start;
        if (end != std::string::npos && length > 0 && text[stop - 1] == '\r') --length;
        lines.push_back(text.substr(start, length));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::string TraceText() {
    std::lock_guard<std::mutex> lock(g_traceMutex);
    return g_trace;
}

void TraceClear() {
    std::lock_guard<std::mutex> lock(g_traceMutex);
    g_trace.clear();
}

const char* SystemMessageText(DWORD code) {
    // An HRESULT that wraps a Win32 code is unwrapped first: 0x80070005 becomes 5, "Access was
    // denied."
    if ((code & 0xFFFF0000u) == 0x80070000u) code &= 0xFFFF;
    for (const MessageText& m : kWin32Texts)
        if (m.code == code) return m.text;
    for (const MessageText& m : kHResultTexts)
        if (m.code == code) return m.text;
    return nullptr;
}

}  // namespace platform

void OutputDebugStringA(LPCSTR text) {
    if (text != nullptr) platform::AppendTrace(text);
}

void DebugBreak() {
    platform::AppendTrace("DebugBreak\n");
}

DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size,
                     va_list*) {
    constexpr DWORD kKnown = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                             FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY |
                             FORMAT_MESSAGE_MAX_WIDTH_MASK;
    const bool allocate = (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0;
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || (flags & ~kKnown) != 0 || buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With the allocate flag, buffer is really the address of the caller's pointer. It is nulled
    // before the lookup, so a later failure leaves null there and not a stale value.
    if (allocate) *reinterpret_cast<LPSTR*>(buffer) = nullptr;
    const char* text = platform::SystemMessageText(messageId);
    if (text == nullptr) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    std::string message = std::string(text) + "\r\n";
    DWORD length = static_cast<DWORD>(message.size());
    if (allocate) {
        // Here size is a minimum, not a limit. Code 5 gives 20 characters with the line end, so a
        // size of 0 still allocates 21 bytes.
        SIZE_T bytes = std::max<SIZE_T>(size, length + 1);
        auto memory = static_cast<LPSTR>(LocalAlloc(LMEM_FIXED, bytes));
        if (memory == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        std::memcpy(memory, message.c_str(), length + 1);
        *reinterpret_cast<LPSTR*>(buffer) = memory;
        return length;
    }
    if (size < length + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, message.c_str(), length + 1);
    return length;
}

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    // A request for 0 bytes is raised to 1, because malloc(0) may return null, which here has to
    // mean that memory ran out.
    void* p = (flags & LMEM_ZEROINIT) != 0 ? std::calloc(bytes == 0 ? 1 : bytes, 1)
                                           : std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}

// Takes blocks from LocalAlloc, which come from the C heap; null is allowed, as for free. The null
// result is Win32's sign of success.
HLOCAL LocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}
