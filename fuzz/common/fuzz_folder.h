// A scratch folder for the fuzz targets: bytes go to files that the readers open as they would
// open the game's files. The folder is removed when the target ends (its static holder is
// destroyed at exit), so runs leave nothing behind.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/kernel/file_api.h"
#include "platform/kernel/path_map.h"
#include "support/temp_path.h"

class FuzzFolder {
public:
    FuzzFolder() {
        path_ = kqtest::NewTempFolder("kq-fuzz");
        std::string cd = path_ + "/CDFiles";
        ::mkdir(cd.c_str(), 0700);
    }
    ~FuzzFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    FuzzFolder(const FuzzFolder&) = delete;
    FuzzFolder& operator=(const FuzzFolder&) = delete;

    // The folder's Linux path.
    const std::string& path() const { return path_; }
    // The Linux path of name (relative to the folder).
    std::string Linux(const std::string& name) const { return path_ + "/" + name; }
    // Writes bytes to name (relative to the folder, its folders made); its program path.
    std::string Write(const std::string& name, const uint8_t* data, size_t size) const {
        const std::string linux = Linux(name);
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(linux).parent_path(), ignored);
        std::FILE* f = std::fopen(linux.c_str(), "wb");
        if (f != nullptr) {
            if (size != 0) std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
        return platform::ToProgramPath(linux);
    }
    // Empties the folder (the CDFiles folder stays).
    void Clear() const {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(path_, ignored))
            if (entry.path().filename() != "CDFiles") std::filesystem::remove_all(entry, ignored);
    }
    // The file opened for reading.
    HANDLE Open(const std::string& programPath) const {
        return CreateFileA(programPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    }

private:
    std::string path_;
};
