// The boxes the save code shows the player: the retry question after a failed save and the
// auto-save failure, and the save/load screen's error boxes. Both are message boxes over the main
// window with the window title as caption; this is the one place that shows them.
#pragma once

#include "platform/kernel/win_types.h"

// The line that explains a failure of a save, "" for a failure without one.
const char* SaveFailureReason(HRESULT hr);
// The text of the retry question for slot n.
void FormatSaveRetryText(char* out, DWORD size, HRESULT hr, DWORD n);
// Asks whether to write slot n again; true for "yes".
bool AskSaveRetry(HRESULT hr, DWORD n);
// Tells the player that an auto save failed.
void ShowAutoSaveFailure(HRESULT hr);
// An error box of the save/load screen (the text is reported too).
void ShowSaveErrorBox(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
