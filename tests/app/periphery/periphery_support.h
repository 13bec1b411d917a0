// Helpers of the periphery tests: a temporary folder, program paths and a report recorder.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../support/report_recorder.h"
#include "core/report.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/win_types.h"

class TempFolder {
public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kq-periphery-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // The program's form of a path inside the folder ("C:\...\name").
    std::string Program(const std::string& name = "") const {
        return platform::ToProgramPath(name.empty() ? path_ : path_ + "/" + name);
    }

    static void Write(const std::string& path, const std::vector<BYTE>& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    static std::vector<BYTE> Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string path_;
};

// Records every report line while alive.
using ReportLines = ReportRecorder;
