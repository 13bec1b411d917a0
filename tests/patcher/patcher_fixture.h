// Shared helpers of the patch applier's tests: a temporary folder, file helpers, and a front
// that records what the worker shows.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "patcher/patch_interpreter.h"
#include "platform/kernel/win32.h"
#include "support/temp_path.h"

namespace patcher_test {

// Gives the tests a folder that goes away with its object, byte-exact file reads and writes, code
// page conversion, and a front that records instead of showing. A test makes a TempFolder first
// and builds paths from it with the slash operator, so its files are gone when the object leaves
// scope. RecordingFront keeps what it receives in public fields, which a test reads or clears
// directly.
class TempFolder {
public:
    TempFolder() { path_ = kqtest::NewTempFolder("kq_patcher"); }
    ~TempFolder() {
        // The error_code overload reports failure instead of throwing, which matters because an
        // exception leaving a destructor ends the program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would own the same path, and the first of the two destroyed would delete the folder
    // under the other.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteFile(const std::string& path, const std::vector<BYTE>& bytes) {
    WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

inline std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Distinct from the empty string, so a missing file and an empty one fail a comparison
    // differently.
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string Utf8(const std::string& cp932) {
    return platform::Cp932ToUtf8(cp932);
}

inline std::string Cp932(const std::string& utf8) {
    std::string out;
    platform::Utf8ToCp932(utf8, &out);
    return out;
}

// What the worker showed in the dialog.
class RecordingFront : public patcher::IPatchFront {
public:
    void AppendLog(const char* text) override { log += text; }
    void SetStatusIcon(int iconId) override { icon = iconId; }
    void EnableOK() override { okEnabled = true; }
    void PostEnd() override { ended = true; }
    HWND GetHwnd() override { return nullptr; }
    void SetProgressRange(int steps) override { range = steps; }
    void StepProgress() override { ++progress; }

    std::string log;
    int icon = 0;
    bool okEnabled = false;
    bool ended = false;
    // Starts at -1 so that a range of 0 set by the worker can be told from no range set.
    int range = -1;
    int progress = 0;
};

}  // namespace patcher_test
