// The diagnostic report: every failure, warning and noteworthy event of the program goes through
// these calls. A report builds one text line, appends a "DATA" entry to the log file and hands the
// line to the report hook. Reports never stop the program and never show anything on their own.
// Reports may come from any thread. Every call here (reports, traces, log entries, the message
// boxes) leaves the calling thread's last error as it found it, so a caller may report a failure
// and read its error after.
#pragma once

#include <cstdarg>

#include "platform/kernel/win_types.h"

// Where a report comes from: the source file (relative to the project root) and the line.
struct SourcePos {
    const char* sourceFile;
    UINT line;
};

// Fills a caller-owned record and returns it.
SourcePos* MakeSourcePos(SourcePos* record, const char* file, UINT line);

namespace report_detail {
// The part of a build path from the last "src/", "tests/", "bench/", "tools/" or "fuzz/" on,
// so that positions read the same whatever folder the tree was built in.
constexpr const char* RelativeSourcePath(const char* path) {
    const char* best = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p != '/' && *p != '\\') continue;
        const char* q = p + 1;
        auto starts = [q](const char* word) {
            const char* a = q;
            for (; *word != '\0'; ++word, ++a)
                if (*a != *word) return false;
            return true;
        };
        if (starts("src/") || starts("tests/") || starts("bench/") || starts("tools/") ||
            starts("fuzz/"))
            best = q;
    }
    return best;
}
inline const SourcePos* PosOf(const SourcePos& record) {
    return &record;
}
}  // namespace report_detail

// The position of the call site, as a `const SourcePos*` that lives until the end of the full
// expression (the report call it is passed to):  Report(SOURCE_POS, REPORT_ERROR, kTextError);
#define SOURCE_POS                                                                             \
    (::report_detail::PosOf(::SourcePos{[] {                                                   \
                                            constexpr const char* kqFile =                     \
                                                ::report_detail::RelativeSourcePath(__FILE__); \
                                            return kqFile;                                     \
                                        }(),                                                   \
                                        static_cast<UINT>(__LINE__)}))

// Flag words of a report. REPORT_CANCEL is compared for equality: only that exact value keeps the
// report out of the log file. The log entry keeps the low 16 bits, shifted left by 16.
constexpr UINT REPORT_ERROR = 0;
constexpr UINT REPORT_INFO = 1;
constexpr UINT REPORT_WARNING = 2;
constexpr UINT REPORT_CANCEL = 0x10000;

// The shared message texts every subsystem passes as the format.
extern const char kTextError[];       // "error"
extern const char kTextWarning[];     // "warning"
extern const char kTextReport[];      // "report"
extern const char kTextCancel[];      // "cancel"
extern const char kTextErrorHr[];     // "error : hr=0x%08x"
extern const char kTextErrorParam[];  // "error : param=0x%08X, (0n%d)"

// Marks "no HRESULT" for ReportV: the line then has the short prefix.
constexpr HRESULT REPORT_NO_HRESULT = static_cast<HRESULT>(0xFFFFFFFFu);

// Formats use the wsprintf dialect (no floating point, 1024 bytes at most) except ReportTrace
// and WriteLogEntry, which use the C runtime formatter.
//   Report:          "%s(%u) : [0x%x] : " + body
//   ReportHResult:   "%s(%u) : [0x%x] : hr=0x%08X : " + body (short prefix when hr is 0xFFFFFFFF)
HRESULT ReportV(HRESULT hr, const SourcePos* at, UINT flags, const char* fmt, va_list args);
void Report(const SourcePos* at, UINT flags, const char* fmt, ...);
int ReportAndReturn(int value, const SourcePos* at, UINT flags, const char* fmt, ...);
HRESULT ReportHResult(HRESULT hr, const SourcePos* at, UINT flags, const char* fmt, ...);
// flags 0, "error : hr=0x%08x [%s]" with the symbolic name of hr; returns hr.
HRESULT ReportDXError(const SourcePos* at, HRESULT hr);
// "%s(%u) : " + body (C runtime formatter); always logged with flags 0, written to the debugger
// trace, then handed to the trace hook, whose result it returns.
int ReportTrace(const SourcePos* at, const char* fmt, ...);

// The symbolic name of a DirectX / COM / Win32 HRESULT ("D3DERR_DEVICELOST", "E_FAIL", ...),
// "Unknown" when the code has none.
const char* GetDXErrorName(HRESULT hr);

// Hooks: receive every report line (with its line feed) / every trace body. Null restores the
// default, which does nothing and returns 0. Hooks run on the reporting thread, outside the lock.
using ReportHook = int (*)(UINT flags, const char* line, UINT context);
using TraceHook = int (*)(UINT zero, const char* text, UINT context);
void SetReportHook(ReportHook fn);
void SetTraceHook(TraceHook fn);

// The log file: binary, "LOG " header, one "DATA" entry per logged report, texts masked, each
// record followed by its CRC-16. Each entry opens and closes the file; entries stop once the file
// has reached 10 MiB (LOG_FILE_CAP).
constexpr DWORD LOG_FILE_CAP = 0xA00000;
constexpr BYTE LOG_TEXT_MASK = 0x5A;  // XOR mask of the stored names and texts
void InitReport();
// Deletes any old file at path and writes a fresh header; true when the header was written.
// The path is kept also when creating the file failed, so later entries still try it.
bool OpenLogFile(const char* path);
void WriteLogEntry(const char* file, UINT line, UINT flags, const char* fmt, ...);
void TermReport();

// Message boxes. The log-only forms report the formatted message (flags 0) and return IDOK
// without showing anything.
int LogMsgBoxV(const SourcePos* at, HWND owner, UINT style, const char* caption, const char* fmt,
               va_list args);
int LogMsgBox(const SourcePos* at, HWND owner, UINT style, const char* caption, const char* fmt,
              ...);
int LogAppMsgBox(const SourcePos* at, UINT style, const char* fmt, ...);

// What SendMsgBox hands to the main window with message WM_APP_MSGBOX (wParam 0, lParam = the
// request); the window procedure shows it and returns the MessageBoxA result.
struct MsgBoxRequest {
    const char* file;
    UINT line;
    UINT style;
    const char* caption;
    const char* text;
};
constexpr UINT WM_APP_MSGBOX = 0x8003;

// Reports the message (flags 0) and sends WM_APP_MSGBOX to target (the main window when null),
// waiting for the answer; returns the MessageBoxA result, 0 when there is no window to ask.
int SendMsgBox(const SourcePos* at, HWND target, UINT style, const char* caption, const char* fmt,
               ...);

// The window layer's side of the message boxes, set once it has a main window:
//  - the sender delivers a message to a window and waits for its result (SendMessageA);
//  - the main window and the application title are the defaults for a null owner/caption.
// Until then the sender is null (SendMsgBox returns 0), the window null and the title "".
using MsgBoxSendFn = LRESULT (*)(HWND target, UINT message, WPARAM wParam, LPARAM lParam);
void SetMsgBoxSender(MsgBoxSendFn fn);
void SetReportMainWindow(HWND mainWindow);
void SetReportAppTitle(const char* title);  // copied
// The title set last (a copy kept by the calling thread until its next call): the caption of
// the program's own message boxes.
const char* GetReportAppTitle();
HWND GetReportMainWindow();
// The main window's message that switches between the window and the full screen (ignored while
// the window is minimised); the menus and the settings post it to GetReportMainWindow().
constexpr UINT WM_APP_MODE_SWITCH = 0x8000;

// "%s(%u) : [0x%x] : " + body, written only to the debugger trace (OutputDebugStringA).
void DebugTrace(const SourcePos* at, const char* fmt, ...);
