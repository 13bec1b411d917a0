// The C runtime's file calls that take Windows paths: fopen_s opens a C stream through the path
// mapping (backslashes, names found without regard to case), after which the C library's own
// fseek, ftell, fread, fwrite and fclose work on it; _access_s checks a path.
#pragma once

#include <cstdio>

#include "platform/kernel/crt.h"

// Modes as fopen's ("r", "rb", "w+b", "a" ...; 'b' and 't' change nothing). 0 with *stream set,
// or an errno value (ENOENT for a missing file, EACCES, EINVAL for a null argument or an unknown
// mode) with *stream null.
errno_t fopen_s(FILE** stream, const char* path, const char* mode);

// Mode 0 existence, 2 write, 4 read, 6 read and write. 0 when allowed; ENOENT when the path does
// not exist, EACCES when the access is denied, EINVAL for a null path or another mode.
errno_t _access_s(const char* path, int mode);
