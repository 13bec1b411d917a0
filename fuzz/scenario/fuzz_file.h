// A scratch folder for the scenario fuzzers: bytes go to a file that the readers open as they
// would open the game's files.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/kernel/file_api.h"
#include "platform/kernel/path_map.h"

class FuzzFolder {
public:
    FuzzFolder() {
        char pattern[] = "/tmp/kq-scenario-fuzz-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) path_ = pattern;
        std::string cd = path_ + "/CDFiles";
        ::mkdir(cd.c_str(), 0700);
    }
    const std::string& path() const { return path_; }
    // Writes bytes to name (relative to the folder); its program path.
    std::string Write(const std::string& name, const uint8_t* data, size_t size) const {
        const std::string linux = path_ + "/" + name;
        std::FILE* f = std::fopen(linux.c_str(), "wb");
        if (f != nullptr) {
            if (size != 0) std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
        return platform::ToProgramPath(linux);
    }
    // The file opened for reading.
    HANDLE Open(const std::string& programPath) const {
        return CreateFileA(programPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    }

private:
    std::string path_;
};
