// Windows paths of the program onto the Linux file system, and back.
//
// The program speaks code page 932 paths: backslashes (forward slashes are accepted too), a drive
// prefix "X:" that is ignored ("C:\a" is "/a"; "C:" alone is the current folder), drive-less
// absolute paths ("\home\u\x" is "/home/u/x") and relative paths (from the current folder).
// Paths handed to the program (ToProgramPath) carry the drive "C:". The whole path is decoded from
// CP932 first and only then split, since a trail byte may be 0x5C.
//
// Names are case-insensitive (ASCII letters). Each component that does not exist with the given
// spelling is looked up in its folder without regard to case; when several names match, the
// first in byte order wins. A component that matches nothing keeps the given spelling, so a new
// file created through a path takes the spelling of an existing file that differs only in case.
// The look starts from the deepest folder that exists as spelled, and a folder's names come from
// the cache of folder listings (folder_cache.h), so a name in a known folder costs one stat of
// the folder, whether it exists in that spelling, in another case, or not at all.
//
// Linux names that have no CP932 form: in the program's form of a name, each character without a
// CP932 form (and each byte that is not valid UTF-8) becomes '?'. Since '?' can never be part of
// a Windows file name, a program path that carries such a name back finds the Linux entry again:
// lookup compares the program forms of the folder's entries. Nothing is dropped silently; two
// entries that differ only in such characters are told apart by byte order (the first wins).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// CP932 program path to a Linux path (UTF-8). An empty path gives an empty result.
std::string MapPath(std::string_view programPath);
// The same for a path already decoded to UTF-8 (the "W" calls).
std::string MapPathUtf8(std::string_view utf8Path);

// What mapping a path learnt on the way about the result.
enum class MappedPath {
    kUnknown,      // the result may exist: stat it to know
    kMissing,      // its folder exists and has no entry of that name (a stat fails with ENOENT)
    kPathMissing,  // a folder on the way does not exist or is no folder
};
// MapPath, also telling what it learnt, so a presence test of a missing file needs no more
// system calls.
std::string MapPath(std::string_view programPath, MappedPath* state);

// One Linux file name in the program's form (CP932, '?' for what has no CP932 form).
std::string ToProgramName(std::string_view linuxName);
// A Linux path in the program's form: CP932, backslashes, and an absolute path on drive "C:"
// ("/a/b" becomes "C:\a\b"), so code that walks a path from its drive prefix finds one, as on
// Windows. Relative paths stay relative.
std::string ToProgramPath(std::string_view linuxPath);

// True when two UTF-8 names are equal ignoring the case of ASCII letters.
bool NamesEqualIgnoreCase(std::string_view a, std::string_view b);

}  // namespace platform
