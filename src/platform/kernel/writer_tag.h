// Temporary files of writers that may run side by side, in this process or in others: each
// writer names its temporary file with a tag of its own ("PID-N": its process's id and a number
// no other tag of that process has had), so that no two writers ever share one, and a file whose
// writer has gone (its process no longer runs) can be told from a live writer's and removed.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace platform {

// A tag no other writer has: this process's id and the next number of this process.
std::string NewWriterTag();
// "PID-N" in digits only (a process id above 0 and a number); false for anything else.
bool ParseWriterTag(std::string_view tag, pid_t* pid, unsigned* number);
// True when no process runs with the tag's id: false for this process's own tags, for a process
// that runs (or that this one may not signal), and for text that is not a tag.
bool WriterIsGone(std::string_view tag);
// Removes from the open folder the regular files named prefix + tag + suffix whose writer is gone,
// without following links; anything else, and any file of a live writer, stays. Returns how many
// went.
int RemoveLeftTemporaries(int folder, std::string_view prefix, std::string_view suffix);

}  // namespace platform
