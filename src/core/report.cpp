/*
 * Turns diagnostic messages into text lines, log file entries and hook calls. Most reports end in
 * ReportV, which formats the body, logs it and then calls the report hook; traces and direct log
 * entries take shorter routes to the same log writer. One recursive lock guards the log path and
 * the shared text buffers, and a per-thread flag stops a failing log write from logging itself.
 * Hooks, window and sender are plain globals without a lock, while the title has a lock of its
 * own.
 */
#include "core/report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "core/crc.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/debug_output.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/time_api.h"
#include "platform/kernel/win_error.h"

namespace {
constexpr int IDOK_RESULT = 1;
constexpr std::size_t kLineSize = 2048;
constexpr std::size_t kBodySize = 1024;   // the Windows formatter's limit
constexpr DWORD kMaxStoredString = 1024;  // longest name or text stored in an entry

// The log lock: re-entrant for the thread that holds it, valid before InitReport and after
// TermReport (reports may come at any time from any thread).
std::recursive_mutex& LogLock() {
    // Never deleted, so a report made while static objects are being destroyed still finds a
    // working lock.
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

char* g_logPath = nullptr;     // under the log lock
char g_textBuffer[kLineSize];  // under the log lock
// Used under the log lock as well; the length limit in WriteString keeps writes inside it.
BYTE g_scramble[kMaxStoredString];

int DefaultReportHook(UINT, const char*, UINT) {
    return 0;
}
int DefaultTraceHook(UINT, const char*, UINT) {
    return 0;
}
// Called without a null check, which holds because the setters put the default in place of null.
ReportHook g_reportHook = DefaultReportHook;
TraceHook g_traceHook = DefaultTraceHook;
UINT g_reportHookContext = 0;
UINT g_traceHookContext = 0;

MsgBoxSendFn g_msgBoxSender = nullptr;
HWND g_mainWindow = nullptr;
std::mutex g_titleLock;
std::string g_appTitle;

// Holds the calling thread's last error for the length of a report: what the report does (the log
// file's calls, the hooks, a message box) never changes the error its caller reads next.
class LastErrorKept {
public:
    // Declare it first in a function: it is then destroyed last, after the other locals, whose
    // cleanup could also change the error.
    LastErrorKept() : error_(GetLastError()) {}
    ~LastErrorKept() { SetLastError(error_); }
    LastErrorKept(const LastErrorKept&) = delete;
    LastErrorKept& operator=(const LastErrorKept&) = delete;

private:
    const DWORD error_;
};

// Set while this thread writes to the log: a report made by a failing log write reaches the
// hooks but never the log again.
thread_local bool t_inLogWrite = false;

// Appends text to buf (size bytes, holding a terminated text), cutting what does not fit.
void Append(char* buf, std::size_t size, const char* text) {
    std::size_t used = std::strlen(buf);
    if (used + 1 >= size) return;
    std::size_t room = size - used - 1;
    std::size_t n = std::strlen(text);
    if (n > room) n = room;
    std::memcpy(buf + used, text, n);
    buf[used + n] = '\0';
}

// A null position or file name prints as an empty name, so a report without a position is still
// made.
const char* FileOf(const SourcePos* at) {
    return at != nullptr && at->sourceFile != nullptr ? at->sourceFile : "";
}
UINT LineOf(const SourcePos* at) {
    return at != nullptr ? at->line : 0;
}

bool WriteU32(HANDLE file, DWORD value, WORD* crc) {
    BYTE bytes[4];
    WriteLE32(bytes, value);
    return WriteFileCRC(file, bytes, 4, crc);
}

bool WriteTime(HANDLE file, WORD* crc) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // The order, with the day of the week before the day, is part of the record layout. The bytes
    // are split by hand, low byte first, so the file does not depend on the machine's byte order.
    const WORD fields[8] = {now.wYear, now.wMonth,  now.wDayOfWeek, now.wDay,
                            now.wHour, now.wMinute, now.wSecond,    now.wMilliseconds};
    BYTE bytes[16];
    for (int i = 0; i < 8; ++i) {
        bytes[2 * i] = static_cast<BYTE>(fields[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<BYTE>(fields[i] >> 8);
    }
    return WriteFileCRC(file, bytes, 16, crc);
}

// u32 length (at most 1024), then the masked bytes.
bool WriteString(HANDLE file, const char* text, WORD* crc) {
    DWORD length = static_cast<DWORD>(std::strlen(text));
    // The cut comes before the length is written, so the stored length matches the bytes that
    // follow. The mask is an XOR, so applying it again restores the text: 'A' (0x41) is stored as
    // 0x1B.
    if (length > kMaxStoredString) length = kMaxStoredString;
    if (!WriteU32(file, length, crc)) return false;
    for (DWORD i = 0; i < length; ++i)
        g_scramble[i] = static_cast<BYTE>(static_cast<BYTE>(text[i]) ^ LOG_TEXT_MASK);
    return length == 0 || WriteFileCRC(file, g_scramble, length, crc);
}

bool WriteTrail(HANDLE file, WORD crc) {
    // High byte first, unlike the time fields: 0x1234 is written as 12 34.
    const BYTE trail[2] = {static_cast<BYTE>(crc >> 8), static_cast<BYTE>(crc & 0xFF)};
    return WriteFileCRC(file, trail, 2, nullptr);
}

// Appends one entry; its text is fmt formatted with args, or literal when fmt is null.
void WriteLogEntryV(const char* file, UINT line, UINT flags, const char* literal, const char* fmt,
                    va_list args) {
    // Tested before the lock, because the lock is recursive and would let the same thread straight
    // back in.
    if (t_inLogWrite) return;
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    if (g_logPath == nullptr) return;
    t_inLogWrite = true;
    HANDLE h = CreateFileA(g_logPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        DWORD high = 0;
        const DWORD size = GetFileSize(h, &high);
        // INVALID_FILE_SIZE is the largest DWORD and would pass for a full file, so it is
        // excluded. The size is tested before writing, so the last entry may take the file past
        // the cap.
        const bool full = high != 0 || (size != INVALID_FILE_SIZE && size >= LOG_FILE_CAP);
        if (!full && SetFilePointer(h, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER) {
            WORD crc = 0;
            // The buffer holds the file name first and the message later, so the name must be
            // written out before the text is formatted.
            std::snprintf(g_textBuffer, sizeof g_textBuffer, "%s", file != nullptr ? file : "");
            // The first failing write skips the rest of the entry. A whole entry takes 42 bytes
            // plus both texts: the name "src/a.cpp" and the text "error" make 56.
            bool ok = WriteFileCRC(h, "DATA", 4, &crc) && WriteU32(h, flags << 16, &crc) &&
                      WriteTime(h, &crc) && WriteString(h, g_textBuffer, &crc) &&
                      WriteU32(h, line, &crc) && WriteU32(h, GetCurrentThreadId(), &crc);
            if (ok) {
                // A literal goes through "%s", so per-cent signs in it are not read as format
                // codes.
                if (fmt != nullptr)
                    _vsnprintf_s(g_textBuffer, sizeof g_textBuffer, _TRUNCATE, fmt, args);
                else
                    std::snprintf(g_textBuffer, sizeof g_textBuffer, "%s", literal);
                ok = WriteString(h, g_textBuffer, &crc) && WriteTrail(h, crc);
            }
        }
        CloseHandle(h);
    }
    // Each path that sets the flag has to get here; a return in between would silence this
    // thread's log entries for good.
    t_inLogWrite = false;
}

// Exists to supply a valid va_list: WriteLogEntryV needs one as an argument but does not read it
// when fmt is null.
void WriteLogEntryLiteralV(const char* file, UINT line, UINT flags, const char* text, ...) {
    va_list args;
    va_start(args, text);
    WriteLogEntryV(file, line, flags, text, nullptr, args);
    va_end(args);
}
void WriteLogEntryLiteral(const char* file, UINT line, UINT flags, const char* text) {
    WriteLogEntryLiteralV(file, line, flags, text);
}

// The prefix of a report line.
int WritePrefix(char* line, HRESULT hr, const SourcePos* at) {
    int n;
    if (hr != REPORT_NO_HRESULT)
        n = std::snprintf(line, kLineSize, "%s(%u) : [0x%x] : hr=0x%08X : ", FileOf(at), LineOf(at),
                          GetCurrentThreadId(), static_cast<DWORD>(hr));
    else
        n = std::snprintf(line, kLineSize, "%s(%u) : [0x%x] : ", FileOf(at), LineOf(at),
                          GetCurrentThreadId());
    // snprintf returns the length the full text would have had, so a long file name could
    // otherwise send line + n beyond the buffer.
    if (n < 0) n = 0;
    if (n >= static_cast<int>(kLineSize)) n = static_cast<int>(kLineSize) - 1;
    return n;
}
}  // namespace

HRESULT ReportV(HRESULT hr, const SourcePos* at, UINT flags, const char* fmt, va_list args) {
    // Taken before any other call, so that the error saved is the caller's.
    const LastErrorKept kept;
    char line[kLineSize];
    WritePrefix(line, hr, at);
    char body[kBodySize];
    body[0] = '\0';
    // wvsprintfA writes at most 1024 bytes, which body is sized for.
    if (fmt != nullptr) wvsprintfA(body, fmt, args);
    Append(line, sizeof line, body);

    // The entry holds the body exactly as it reads (per-cent signs included).
    if (flags != REPORT_CANCEL) WriteLogEntryLiteral(FileOf(at), LineOf(at), flags, body);

    Append(line, sizeof line, "\n");
    // Runs for REPORT_CANCEL too; that flag skips just the log entry. A hook that itself reports
    // comes back here and must limit its own recursion.
    g_reportHook(flags, line, g_reportHookContext);
    return hr;
}

void Report(const SourcePos* at, UINT flags, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    ReportV(REPORT_NO_HRESULT, at, flags, fmt, args);
    va_end(args);
}

// Lets a caller report a failure and return its result in one statement.
int ReportAndReturn(int value, const SourcePos* at, UINT flags, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    ReportV(REPORT_NO_HRESULT, at, flags, fmt, args);
    va_end(args);
    return value;
}

HRESULT ReportHResult(HRESULT hr, const SourcePos* at, UINT flags, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    ReportV(hr, at, flags, fmt, args);
    va_end(args);
    return hr;
}

HRESULT ReportDXError(const SourcePos* at, HRESULT hr) {
    // hr is repeated in the body because the log entry stores the body without the line prefix.
    return ReportHResult(hr, at, REPORT_ERROR, "error : hr=0x%08x [%s]", hr, GetDXErrorName(hr));
}

int ReportTrace(const SourcePos* at, const char* fmt, ...) {
    const LastErrorKept kept;
    char line[kLineSize];
    int n = std::snprintf(line, sizeof line, "%s(%u) : ", FileOf(at), LineOf(at));
    if (n < 0) n = 0;
    if (n >= static_cast<int>(kLineSize)) n = static_cast<int>(kLineSize) - 1;
    // body points into line behind the prefix, so one buffer serves both the debugger line and the
    // bare text for the log.
    char* body = line + n;
    va_list args;
    va_start(args, fmt);
    _vsnprintf_s(body, kLineSize - static_cast<std::size_t>(n), _TRUNCATE, fmt, args);
    va_end(args);

    WriteLogEntryLiteral(FileOf(at), LineOf(at), REPORT_ERROR, body);

    // Added after the log entry, which therefore has no line feed; the trace hook does get it, as
    // body is the tail of line.
    Append(line, sizeof line, "\n");
    OutputDebugStringA(line);
    return g_traceHook(0, body, g_traceHookContext);
}

void SetReportHook(ReportHook fn) {
    g_reportHook = fn != nullptr ? fn : DefaultReportHook;
}
void SetTraceHook(TraceHook fn) {
    g_traceHook = fn != nullptr ? fn : DefaultTraceHook;
}

void InitReport() {
    // Creates the lock ahead of time; other calls would create it on first use.
    LogLock();
}

bool OpenLogFile(const char* path) {
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    std::free(g_logPath);
    // A null path switches logging off and returns false.
    g_logPath = path != nullptr ? strdup(path) : nullptr;
    if (g_logPath == nullptr) return false;
    // Should one of the file calls below report a failure, the flag keeps that report from opening
    // the half-made log. The old value is put back because the call may come from inside a log
    // write.
    const bool outer = t_inLogWrite;
    t_inLogWrite = true;
    DeleteFileA(g_logPath);
    HANDLE h = CreateFileA(g_logPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = false;
    if (h != INVALID_HANDLE_VALUE) {
        WORD crc = 0;
        // The header is 26 bytes: the tag, a zero word, 16 bytes of time and the CRC.
        ok = WriteFileCRC(h, "LOG ", 4, &crc) && WriteU32(h, 0, &crc) && WriteTime(h, &crc) &&
             WriteTrail(h, crc);
        CloseHandle(h);
    }
    t_inLogWrite = outer;
    return ok;
}

void WriteLogEntry(const char* file, UINT line, UINT flags, const char* fmt, ...) {
    const LastErrorKept kept;
    va_list args;
    va_start(args, fmt);
    // A null fmt becomes "" because null would select the literal branch, and literal is null
    // here.
    WriteLogEntryV(file, line, flags, nullptr, fmt != nullptr ? fmt : "", args);
    va_end(args);
}

void TermReport() {
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    std::free(g_logPath);
    // Later entries are dropped until OpenLogFile sets a path again.
    g_logPath = nullptr;
}

int LogMsgBoxV(const SourcePos* at, HWND /*owner*/, UINT /*style*/, const char* /*caption*/,
               const char* fmt, va_list args) {
    char text[kBodySize];
    text[0] = '\0';
    if (fmt != nullptr) wvsprintfA(text, fmt, args);
    // The finished text goes through "%s" so that its per-cent signs are not formatted a second
    // time.
    Report(at, REPORT_ERROR, "%s", text);
    return IDOK_RESULT;
}

int LogMsgBox(const SourcePos* at, HWND owner, UINT style, const char* caption, const char* fmt,
              ...) {
    va_list args;
    va_start(args, fmt);
    int result = LogMsgBoxV(at, owner, style, caption, fmt, args);
    va_end(args);
    return result;
}

int LogAppMsgBox(const SourcePos* at, UINT style, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int result = LogMsgBoxV(at, g_mainWindow, style, nullptr, fmt, args);
    va_end(args);
    return result;
}

int SendMsgBox(const SourcePos* at, HWND target, UINT style, const char* caption, const char* fmt,
               ...) {
    const LastErrorKept kept;
    char text[kLineSize];
    text[0] = '\0';
    va_list args;
    va_start(args, fmt);
    if (fmt != nullptr) wvsprintfA(text, fmt, args);
    va_end(args);
    // Comes before the window check, so the message is logged even if no box can be shown.
    Report(at, REPORT_ERROR, "%s", text);

    if (target == nullptr) target = g_mainWindow;
    MsgBoxSendFn sender = g_msgBoxSender;
    if (target == nullptr || sender == nullptr) return 0;
    std::string title;
    if (caption == nullptr) {
        // The title is copied and the lock released before the send. Holding it would block title
        // calls while the box is open, and would deadlock one made by the window procedure on this
        // thread.
        std::lock_guard<std::mutex> guard(g_titleLock);
        title = g_appTitle;
    }
    // The request and its text live on this stack, so the sender must not return before the window
    // has finished with them; posting the message would leave dangling pointers.
    MsgBoxRequest request{FileOf(at), LineOf(at), style,
                          caption != nullptr ? caption : title.c_str(), text};
    return static_cast<int>(sender(target, WM_APP_MSGBOX, 0, reinterpret_cast<LPARAM>(&request)));
}

void SetMsgBoxSender(MsgBoxSendFn fn) {
    g_msgBoxSender = fn;
}
void SetReportMainWindow(HWND mainWindow) {
    g_mainWindow = mainWindow;
}
const char* GetReportAppTitle() {
    // One copy per thread keeps the returned pointer valid after the lock is released, even if
    // another thread sets a new title.
    thread_local std::string copy;
    std::lock_guard<std::mutex> guard(g_titleLock);
    copy = g_appTitle;
    return copy.c_str();
}

void SetReportAppTitle(const char* title) {
    std::lock_guard<std::mutex> guard(g_titleLock);
    g_appTitle = title != nullptr ? title : "";
}
HWND GetReportMainWindow() {
    return g_mainWindow;
}

void DebugTrace(const SourcePos* at, const char* fmt, ...) {
    const LastErrorKept kept;
    char line[kLineSize];
    int n = WritePrefix(line, REPORT_NO_HRESULT, at);
    va_list args;
    va_start(args, fmt);
    // WritePrefix returns at most kLineSize - 1, so there is room for at least the terminator.
    StringCchVPrintfA(line + n, kLineSize - static_cast<std::size_t>(n), fmt, args);
    va_end(args);
    OutputDebugStringA(line);
}
