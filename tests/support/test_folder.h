// A fresh temporary folder for one test, removed with everything in it at the end, with the
// program's form of the paths inside it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/path_map.h"
#include "platform/kernel/win_types.h"
#include "support/temp_path.h"

class TestFolder {
public:
    TestFolder() : path_(kqtest::NewTempFolder("kq-test")) {}
    ~TestFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    // Linux path of the folder, or of a file inside it (UTF-8).
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // The program's form of the folder, or of a path inside it ("C:\\...\\name").
    std::string Program(const std::string& name = "") const {
        return platform::ToProgramPath(name.empty() ? path_ : path_ + "/" + name);
    }

    static void WriteFile(const std::string& path, const std::vector<BYTE>& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    static void WriteText(const std::string& path, const std::string& text) {
        WriteFile(path, std::vector<BYTE>(text.begin(), text.end()));
    }
    static std::vector<BYTE> ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string path_;
};
