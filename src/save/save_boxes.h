// The boxes the save code shows the player: the retry question after a failed save and the
// auto-save failure, the save/load screen's error boxes, and the one home of "a save failed":
// the box that says the save folder cannot keep the settings and the saves, and the questions
// whether to write the settings or the global save again. They are message boxes over the main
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

// A start: the save folder the cannot-save box names (without its closing separator), and
// nothing told yet.
void BeginSaveFailureNotices(const char* saveFolder);
// Tells the player that a save failed (hr, when it is a failure, is reported): the cannot-save
// box, a warning that names the save folder, at most once per start however many saves fail.
// The game goes on.
void TellSaveFailed(HRESULT hr);
// After a failed save (hr reported), asks `question` (yes or no); true for yes, write again.
bool AskSaveAgain(HRESULT hr, const char* question);
