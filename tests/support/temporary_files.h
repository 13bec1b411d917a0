// The temporary files an output file (platform/kernel/output_file.h) leaves beside its place:
// "PLACE.TAG.tmp" (PLACE cut as the output file cuts a long name), whoever wrote them.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel/output_file.h"

namespace kqtest {

// The names of the temporary files of the place at a Linux path, sorted.
inline std::vector<std::string> TemporaryFilesOf(const std::string& linuxPath) {
    const std::filesystem::path place(linuxPath);
    const std::string leaf = platform::OutputTemporaryLeaf(place.filename().string()) + ".";
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(place.parent_path(), ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > leaf.size() + 4 && name.compare(0, leaf.size(), leaf) == 0 &&
            name.compare(name.size() - 4, 4, ".tmp") == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kqtest
