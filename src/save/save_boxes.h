// The boxes the save code shows the player: the retry question after a failed save and the
// auto-save failure, the save/load screen's error boxes (a slot's failed write among them), and
// the one home of "a save failed": one table of the causes a failed save is told by (access
// denied, a file in use, the disk full, read-only, a restore point's file not read, any other
// code), the box that says the save
// folder cannot keep the settings and the saves, the box for a slot saved without its restore
// point, and the questions whether to write the settings or the global save again. They are
// message boxes over the main window with the window title as caption; this is the one place
// that shows them.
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
// The box for slot n's failed write (its cause's line, where the table has one, and the number).
void ShowSlotWriteFailure(HRESULT hr, DWORD n);
// A start: the save folder the cannot-save box names (without its closing separator), and
// nothing told yet.
void BeginSaveFailureNotices(const char* saveFolder);
// A save the player asked for was written: the next failure is told even when its cause is the
// one told last.
void NoteSaveSucceeded();
// After slot n was written, what failed of the files written with it: its companions (its restore
// point), the settings, the global save. A failure of the settings or the global save is told as
// TellSaveFailed tells it; the companions failing alone are told by a box that says slot n was
// saved and its restore point was not, with the cause (access denied where a companion's own name
// is held by a folder or a read-only file names that file, as a working file not read at the
// save is named). Failures are reported; a run is told once as below.
void TellSavedWithFailures(DWORD n, HRESULT companions, HRESULT settings, HRESULT global);
// Tells the player that a save failed (hr, when it is a failure, is reported): the cannot-save
// box, a warning with the cause and the save folder. A run of failures with one cause is told
// once; a failure after a save succeeded since the last box, or with another cause, is told
// again. The game goes on.
void TellSaveFailed(HRESULT hr);
// After a failed save (hr reported), asks `question` (yes or no); true for yes, write again. When
// the session ends the question is only logged: false.
bool AskSaveAgain(HRESULT hr, const char* question);
