// Message boxes. Texts are code page 932; the box shows them converted to UTF-8.
//
// Real runs show the box through the front a higher layer installs (SetMessageBoxFront: the
// dialogs' toolkit, which renders Japanese text with fontconfig's fonts), or SDL's box where
// there is none or it cannot open a display. The calling thread waits for the answer while still
// running messages that other threads send to it, so a worker's SendMessageA never deadlocks
// against a box on the main thread. Headless runs answer from the test's script (headless.h); a box
// nobody expected goes to the test's handler, or without one ends the process with the box's
// text on stderr.
//
// Once the session ends (platform::SessionEndSignal) nobody is there to answer: a box asked then
// is not shown, and a box open then closes; either answers NoChangeAnswer.
#pragma once

#include <functional>
#include <string>

#include "platform/kernel/win_types.h"
#include "platform/user/window.h"

#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONHAND 0x00000010L
#define MB_ICONERROR 0x00000010L
#define MB_ICONSTOP 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONWARNING 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONINFORMATION 0x00000040L
#define MB_ICONMASK 0x000000F0L
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_DEFMASK 0x00000F00L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// The answer (IDOK, IDYES, ...), or 0 with 87 for a type the call does not know.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

namespace platform::user {

// The answer of a box that changes nothing: the cancelling button where the box has one, "no" for
// a yes/no question, "abort" for abort/retry/ignore, OK for a box with only that.
int NoChangeAnswer(UINT type);

// Shows a box on the calling thread and returns the answer (IDOK, IDYES, ...), or -1 when it
// cannot show one (no display). Texts are UTF-8. The box belongs to `owner` (the top-level
// window the program named, or null) and stays above it. While the box is open it calls
// serviceSends often, which runs what other threads send to the calling thread.
using MessageBoxFront =
    std::function<int(HWND owner, const std::string& textUtf8, const std::string& captionUtf8,
                      UINT type, const std::function<void()>& serviceSends)>;
// Installs (or with an empty function removes) the front real runs show their boxes with.
void SetMessageBoxFront(MessageBoxFront front);

}  // namespace platform::user
