// A fresh temporary folder per test (in TMPDIR, else /tmp), removed at the end, with the
// program's form of the paths inside it.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/kernel/path_map.h"
#include "support/temp_path.h"

class AppTempDir {
public:
    AppTempDir() : path_(kqtest::NewTempFolder("kq-app")) {}
    ~AppTempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    AppTempDir(const AppTempDir&) = delete;
    AppTempDir& operator=(const AppTempDir&) = delete;

    // Linux path of a file inside the folder (UTF-8).
    std::string Path(const std::string& name) const { return path_ + "/" + name; }
    // The program's form of the same ("C:\\...\\name", CP932), for the program's own file calls.
    std::string Program(const std::string& name) const {
        return platform::ToProgramPath(Path(name));
    }

    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::string path_;
};
