// The number of descriptors this process has open (its entries in /proc/self/fd, the listing's own
// among them, the same in every count): a leak check around work that opens and closes files.
#pragma once

#include <cstddef>
#include <filesystem>

namespace kqtest {

inline std::size_t OpenDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

}  // namespace kqtest
