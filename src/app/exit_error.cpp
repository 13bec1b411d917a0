#include "app/exit_error.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "app/product_data.h"
#include "core/frame_texts.h"
#include "platform/user/msgbox.h"

namespace {

ExitErrorRecord g_exitError;
int g_exitErrorsShown = 0;

const char* const kExitTexts[16] = {"",          kTextExit1,  kTextExit2,  kTextExit3,
                                    kTextExit4,  kTextExit5,  kTextExit6,  kTextExit7,
                                    kTextExit8,  kTextExit9,  kTextExit10, kTextExit11,
                                    kTextExit12, kTextExit13, kTextExit14, kTextExit1};

}  // namespace

bool ExitErrorReprot(const SourcePos* at, UINT kind, UINT type, UINT code) {
    Report(at, REPORT_ERROR, "ExitErrorReprot entry : error=%u, type=%u, code=0x%08x", kind, type,
           code);
    if (g_exitError.kind != 0) return true;
    g_exitError = {kind, type, code, {}};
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

UINT ExitErrorKindFromHResult(HRESULT hr, bool writing) {
    if (hr >= 0) return 0;
    switch (static_cast<UINT>(hr)) {
        case 0x80070002u:
        case 0x80070003u:
        case 0x80070026u:
        case 0x8007049Cu:
            return 3;
        case 0x80040205u:
            return 4;
        case 0x80040206u:
            return 9;
        case 0x80040207u:
            return 10;
        case 0x80040208u:
            return 6;
        case 0x80040209u:
            return 7;
        case 0x80070005u:
            return writing ? 7 : 6;
        case 0x80070020u:
            return writing ? 10 : 9;
        case 0x8876017Cu:
            return 14;
        case 0x8876086Au:
            return 13;
        default:
            return 1;
    }
}

bool ReportExitError(const SourcePos* at, HRESULT hr) {
    ReportDXError(at, hr);
    return ExitErrorReprot(at, ExitErrorKindFromHResult(hr, false), 3, static_cast<UINT>(hr));
}

bool ReportFileExitError(const SourcePos* at, HRESULT hr, const char* file) {
    if (ReportExitError(at, hr)) return true;
    if (file != nullptr) g_exitError.file = file;
    return false;
}

void ReportSaveDataExitError(const SourcePos* at, HRESULT hr) {
    ReportDXError(at, hr);
    UINT kind = ExitErrorKindFromHResult(hr, false);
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
            std::snprintf(prefix, sizeof(prefix), "%u-", g_exitError.type);
            break;
    }
    const char* message = g_exitError.kind < 16 ? kExitTexts[g_exitError.kind] : kTextExit1;
    char text[2048];
    if (g_exitError.file.empty()) {
        std::snprintf(text, sizeof(text), kTextFatalFormat, message, prefix, g_exitError.code);
    } else {
        std::snprintf(text, sizeof(text), kTextFatalFileFormat, message, prefix, g_exitError.code,
                      g_exitError.file.c_str());
    }
    return text;
}

void ShowExitError(HWND owner) {
    if (g_exitError.kind == 0) return;
    std::string text = FormatExitErrorText();
    MsgBox(owner, MB_ICONERROR, GetAppTitle(), "%s", text.c_str());
    g_exitError = {};
    ++g_exitErrorsShown;
}

int ExitErrorsShown() {
    return g_exitErrorsShown;
}

int MsgBox(HWND owner, UINT style, const char* caption, const char* fmt, ...) {
    if (caption == nullptr) caption = GetAppTitle();
    char text[2048];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    if (n < 0) {
        ReportDXError(SOURCE_POS, E_FAIL);
        text[0] = '\0';
    }
    SourcePos msgBoxPos{"MsgBox", 0};
    Report(&msgBoxPos, REPORT_INFO, "%s", text);
    return MessageBoxA(owner, text, caption, style | MB_SETFOREGROUND);
}
