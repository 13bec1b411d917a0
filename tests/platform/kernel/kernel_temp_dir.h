// A fresh temporary folder per test, removed at the end, with helpers to make files in it and
// to name them in the program's (Windows) form.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/kernel/path_map.h"
#include "support/temp_path.h"

namespace kqtest {

class KernelTempDir {
public:
    KernelTempDir() { path_ = kqtest::NewTempFolder("kq-kernel"); }
    ~KernelTempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    KernelTempDir(const KernelTempDir&) = delete;
    KernelTempDir& operator=(const KernelTempDir&) = delete;

    // Linux path of a name inside the folder ("" for the folder itself).
    std::string Linux(const std::string& relative = "") const {
        return relative.empty() ? path_ : path_ + "/" + relative;
    }
    // Program form: the folder in Windows form followed by a backslash path.
    std::string Win(const std::string& relative = "") const {
        std::string base = platform::ToProgramPath(path_);
        return relative.empty() ? base : base + "\\" + relative;
    }
    // Writes a file (creating its folders) with the given bytes.
    void Write(const std::string& relative, const std::string& bytes) const {
        std::filesystem::path p(Linux(relative));
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    std::string Read(const std::string& relative) const {
        std::ifstream in(Linux(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Exists(const std::string& relative) const {
        struct stat st {};
        return ::lstat(Linux(relative).c_str(), &st) == 0;
    }

private:
    std::string path_;
};

}  // namespace kqtest
