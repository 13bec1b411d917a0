// Exit errors: the first failure of a run that ends the program is recorded and shown once to
// the player as the fatal message; and the program's logged message box.
#pragma once

#include <string>

#include "core/report.h"
#include "platform/kernel/win_types.h"

struct ExitErrorRecord {
    UINT kind = 0;
    UINT type = 0;
    UINT code = 0;
};

bool ExitErrorReprot(const SourcePos* at, UINT kind, UINT type, UINT code);
bool IsExitErrorPending();
ExitErrorRecord GetExitError();
void ClearExitError();
UINT ExitErrorKindFromHResult(HRESULT hr, bool writing);
bool ReportExitError(const SourcePos* at, HRESULT hr);
void ReportSaveDataExitError(const SourcePos* at, HRESULT hr);
// The text of the fatal message ("" when nothing is recorded).
std::string FormatExitErrorText();
void ShowExitError(HWND owner);
// How many fatal messages were shown so far (a run that shows one ends with a failure code).
int ExitErrorsShown();
int MsgBox(HWND owner, UINT style, const char* caption, const char* fmt, ...);

// The window title shown as the caption of the program's boxes.
const char* GetAppTitle();
