// The names in a Linux folder, sorted: what a test expects to find beside a file it wrote.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace kqtest {

inline std::vector<std::string> FolderNames(const std::string& linuxFolder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(linuxFolder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kqtest
