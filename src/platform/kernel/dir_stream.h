// A folder's stream of entries (opendir, fdopendir) that closes with its holder, so that memory
// running out while the entries are read never leaves its descriptor open.
#pragma once

#include <dirent.h>

#include <memory>

namespace platform {

struct DirStreamCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirStream = std::unique_ptr<DIR, DirStreamCloser>;

}  // namespace platform
