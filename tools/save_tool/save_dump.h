// The dump of a settings file, a global save or a save slot, as `save_tool dump` prints it.
#pragma once

#include <cstddef>
#include <cstdio>

#include "platform/kernel/win_types.h"

// Lists the header and the chunks of the file at path (a Linux path) on out, each with the
// result of its CRC check; what keeps it from being read goes to err. 0 when the file was read
// whole and every check passed, 2 when it could not be opened, ends inside a chunk ("cut short"),
// is not in a form the dump reads, or fails a check.
int DumpSaveFile(const char* path, std::FILE* out, std::FILE* err);

// Where a list of sounds held by variables (a u32 count k, k entries of eight bytes, and the CRC
// of them) ends at `end` in bytes: the start of the shortest such list whose count and CRC
// check, at `from` or after; 0 when there is none. Time linear in end - from.
size_t FindSoundHandleList(const BYTE* bytes, size_t from, size_t end);
