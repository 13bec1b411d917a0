/*
 * Holds the single pending exit error of the program, from the first report until it is shown or
 * cleared. Failures arrive as a kind or as an HRESULT that is mapped to one; the kind selects the
 * message, while type and code supply the detail printed with it. Kind 0 means that nothing is
 * pending, and every function here that tests the record relies on that. Showing the error formats
 * the record, sends it to a message box or the log, and then empties it.
 */
#include "app/exit_error.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "app/product_data.h"
#include "core/frame_texts.h"
#include "core/result_codes.h"
#include "platform/d3d9/d3d9.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/session_end.h"
#include "platform/user/msgbox.h"

namespace {

ExitErrorRecord g_exitError;
int g_exitErrorsShown = 0;

// Indexed by kind. Kind 15 shares the text of kind 1, which also serves for kinds of 16 and above.
const char* const kExitTexts[16] = {"",          kTextExit1,  kTextExit2,  kTextExit3,
                                    kTextExit4,  kTextExit5,  kTextExit6,  kTextExit7,
                                    kTextExit8,  kTextExit9,  kTextExit10, kTextExit11,
                                    kTextExit12, kTextExit13, kTextExit14, kTextExit1};

}  // namespace

// The first error wins: if kind 3 is pending and kind 14 arrives, the second is only logged and
// the result is true. False means the record was stored, though one stored with kind 0 still
// counts as none pending.
bool ExitErrorReprot(const SourcePos* at, UINT kind, UINT type, UINT code) {
    Report(at, REPORT_ERROR, "ExitErrorReprot entry : error=%u, type=%u, code=0x%08x", kind, type,
           code);
    if (g_exitError.kind != 0) return true;
    g_exitError = {kind, type, code};
    return false;
}

bool IsExitErrorPending() {
    return g_exitError.kind != 0;
}
ExitErrorRecord GetExitError() {
    return g_exitError;
}
void ClearExitError() {
    g_exitError = {};
}

// Success gives 0 and an unlisted failure gives 1. The writing flag matters only for two codes:
// access denied becomes 7 instead of 6, and a sharing violation 10 instead of 9.
UINT ExitErrorKindFromHResult(HRESULT hr, bool writing) {
    if (hr >= 0) return 0;
    switch (hr) {
        case E_FILE_NOT_FOUND:
        case E_PATH_NOT_FOUND:
        case E_HANDLE_EOF:
        case E_BAD_RECORD:
            return 3;
        case E_BAD_CHUNK:
            return 4;
        // Four codes of the interface facility that nothing in the program gives: a file in use
        // or denied, read or written.
        case MakeHResult(0x80040206):
            return 9;
        case MakeHResult(0x80040207):
            return 10;
        case MakeHResult(0x80040208):
            return 6;
        case MakeHResult(0x80040209):
            return 7;
        case E_ACCESSDENIED:
            return writing ? 7 : 6;
        case E_SHARING_VIOLATION:
            return writing ? 10 : 9;
        case D3DERR_OUTOFVIDEOMEMORY:
            return 14;
        case D3DERR_NOTAVAILABLE:
            return 13;
        default:
            return 1;
    }
}

bool ReportExitError(const SourcePos* at, HRESULT hr) {
    ReportDXError(at, hr);
    return ExitErrorReprot(at, ExitErrorKindFromHResult(hr, false), 3, static_cast<UINT>(hr));
}

void ReportSaveDataExitError(const SourcePos* at, HRESULT hr) {
    ReportDXError(at, hr);
    UINT kind = ExitErrorKindFromHResult(hr, false);
    // For save data, a missing file or path gets the same message as a bad chunk: E_FILE_NOT_FOUND
    // maps to 3 and is stored as 4.
    if (kind == 3) kind = 4;
    ExitErrorReprot(at, kind, 3, static_cast<UINT>(hr));
}

std::string FormatExitErrorText() {
    if (g_exitError.kind == 0) return {};
    char prefix[21] = "";
    switch (g_exitError.type) {
        case 0:
            break;
        case 1:
            std::snprintf(prefix, sizeof(prefix), "gr");
            break;
        case 2:
            std::snprintf(prefix, sizeof(prefix), "xr");
            break;
        case 3:
            std::snprintf(prefix, sizeof(prefix), "hr");
            break;
        default:
            // Other types are printed as a number, so type 7 gives "7-". The longest 32-bit value
            // needs ten digits, the dash and the terminator, which fits in 21 bytes.
            std::snprintf(prefix, sizeof(prefix), "%u-", g_exitError.type);
            break;
    }
    const char* message = g_exitError.kind < 16 ? kExitTexts[g_exitError.kind] : kTextExit1;
    char text[2048];
    std::snprintf(text, sizeof(text), kTextFatalFormat, message, prefix, g_exitError.code);
    return text;
}

void ShowExitError(HWND owner) {
    if (g_exitError.kind == 0) return;
    // The text is built before the record is emptied. The record stays pending while the box is
    // open, so an error reported meanwhile is logged but not stored. The count rises whether the
    // text went to a box or to the log.
    std::string text = FormatExitErrorText();
    // When the session ends nobody is there to answer a box: the message goes to the log only.
    if (platform::SessionEndSignal() != 0)
        Report(SOURCE_POS, REPORT_ERROR, "%s", text.c_str());
    else
        MsgBox(owner, MB_ICONERROR, GetAppTitle(), "%s", text.c_str());
    g_exitError = {};
    ++g_exitErrorsShown;
}

int ExitErrorsShown() {
    return g_exitErrorsShown;
}

int MsgBox(HWND owner, UINT style, const char* caption, const char* fmt, ...) {
    if (caption == nullptr) caption = GetAppTitle();
    // A text longer than the buffer is cut to fit, and the cut is reported.
    char text[2048];
    va_list args;
    va_start(args, fmt);
    HRESULT hr = StringCchVPrintfA(text, sizeof(text), fmt, args);
    va_end(args);
    if (FAILED(hr)) ReportDXError(SOURCE_POS, hr);
    SourcePos msgBoxPos{"MsgBox", 0};
    // Logged before the box blocks, and passed through "%s" so that percent signs in the finished
    // text are not read as format codes.
    Report(&msgBoxPos, REPORT_INFO, "%s", text);
    return MessageBoxA(owner, text, caption, style | MB_SETFOREGROUND);
}
