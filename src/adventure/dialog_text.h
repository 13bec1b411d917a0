// The texts of the script's dialogs: the escape reader that turns a script text into what the
// dialog shows, and the formatter of the formatted message dialog. Both work on bounded buffers
// and never read past the terminator of their input: script texts come from outside.
#pragma once

#include "platform/kernel/win_types.h"

namespace AdvPart {

// The dialog text buffer (terminator included).
constexpr DWORD DIALOG_TEXT_SIZE = 1024;
// The most values a formatted dialog takes.
constexpr DWORD DIALOG_FORMAT_VALUES = 32;

// Escapes: \\ a backslash, \n a line break, \q a double quote, a backslash before anything else
// drops both; a double-byte character is copied whole. A backslash or lead byte right before the
// terminator ends the text. When out (size bytes) is full the text is cut and terminated,
// "error" is reported and the result is E_FAIL. size 0: E_INVALIDARG, nothing written.
HRESULT ReadDialogEscapes(const char* in, char* out, DWORD size);

// One value of a formatted dialog: a number or a string.
struct DialogFormatValue {
    bool isNumber = false;
    DWORD number = 0;
    const char* text = nullptr;  // null is shown as an empty text
};

// printf-style formatting of our own: the conversions d i u x X c s and %%, the flags - + space
// # 0, a width and a precision given as digits. Each conversion takes the next value, which must
// be of its kind (a number for d i u x X c, a text for s). Anything else (another conversion, *,
// a length modifier, a conversion without a value or of the wrong kind) stops the text there:
// "error" is reported and E_FAIL returned with the text built so far. Output beyond size - 1
// bytes is cut (reported, E_FAIL). out is always terminated (size 0: E_INVALIDARG).
HRESULT FormatDialogText(const char* format, const DialogFormatValue* values, DWORD count,
                         char* out, DWORD size);

}  // namespace AdvPart
