// The XDG user-dirs file over arbitrary bytes: the documents folder read from it is either none
// or an absolute folder without trailing slashes, and never the home folder itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/kernel/folders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const std::string home : {"/home/player", "/"}) {
        const std::string folder = platform::DocumentsFolderFromUserDirs(text, home);
        if (folder.empty()) continue;
        if (folder[0] != '/' || folder == home) std::abort();
        if (folder.size() > 1 && folder.back() == '/') std::abort();
    }
    return 0;
}
