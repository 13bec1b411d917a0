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

// The cannot-save box's text for a failure hr in `folder`: its cause (the folder cannot be
// written, the disk is full, read-only, a file in use) or, for any other, its code.
void FormatSaveFailedText(char* out, DWORD size, HRESULT hr, const char* folder);
// A start: the save folder the cannot-save box names (without its closing separator), and
// nothing told yet.
void BeginSaveFailureNotices(const char* saveFolder);
// A save the player asked for was written: the next failure is told even when its cause is the
// one told last.
void NoteSaveSucceeded();
// Tells the player that a save failed (hr, when it is a failure, is reported): the cannot-save
// box, a warning with the cause and the save folder. A run of failures with one cause is told
// once; a failure after a save succeeded since the last box, or with another cause, is told
// again. The game goes on.
void TellSaveFailed(HRESULT hr);
// After a failed save (hr reported), asks `question` (yes or no); true for yes, write again.
bool AskSaveAgain(HRESULT hr, const char* question);
