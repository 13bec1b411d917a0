// The files of a Linux folder as archive members: every regular file below the folder, named by
// its path relative to the folder with '\' between the parts, in code page 932. Members are
// numbered in byte order of their relative paths; each keeps its modification time (local time).
#pragma once

#include <string>
#include <vector>

#include "data/varc_writer.h"

namespace kqtools {

// False (with *error) when the folder cannot be read or a name has no code page 932 form.
bool CollectFolderMembers(const std::string& folder, std::vector<varc::ArchiveMember>* members,
                          std::string* error);

}  // namespace kqtools
