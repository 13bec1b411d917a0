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

// Splits a path into drive ("C:"), folder (up to and including the last separator), file name
// and extension (from the last dot of the last component, with the dot). Separators are '\' and
// '/'; a code page 932 trail byte is never taken for one. Each part may be skipped with a null
// buffer of size 0. 0 on success; EINVAL for a null path or a null buffer with a size; ERANGE
// when a part does not fit its buffer (every given buffer is then emptied).
errno_t _splitpath_s(const char* path, char* drive, size_t driveSize, char* dir, size_t dirSize,
                     char* fname, size_t fnameSize, char* ext, size_t extSize);
