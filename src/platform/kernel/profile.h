// Profile (INI) files read the Windows way.
//
// Section and key names ignore the case of ASCII letters; blanks around names and values are
// dropped, and a value in matching double or single quotes loses them. Lines starting with ';'
// are comments. The first matching section and, within it, the first matching key win. A file
// name without a folder is taken from the current folder (there is no Windows folder here).
#pragma once

#include "platform/kernel/win_types.h"

// Copies the value (or the default, "" when null, when the file, section or key is missing;
// last error 2 then) into `returned`, cut to size - 1 bytes plus the terminator; returns the
// bytes copied without the terminator. A null section lists the section names, a null key the
// key names of the section, each followed by a NUL and the list by a second NUL; when that list
// does not fit, it is cut and size - 2 is returned.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR returned,
                               DWORD size, LPCSTR fileName);
// The value read as a decimal number (an optional sign, digits up to the first other character;
// "0x" starts a hexadecimal number); a value without digits gives 0, a missing key the default.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName);
