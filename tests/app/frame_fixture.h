// Runs the game program in this process, headless, on the virtual clock, with a fresh
// Documents folder, and reads what it left behind (its log file, its saves).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/app_main.h"
#include "app/app_state.h"
#include "app/main_loop.h"
#include "app/product_data.h"
#include "core/report.h"
#include "core/system_info.h"
#include "data/game_system_inf.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/folders.h"
#include "platform/user/headless.h"
#include "support/temp_path.h"

namespace frame_test {

namespace fs = std::filesystem;
namespace hl = platform::user::headless;

struct LogLine {
    UINT flags;
    std::string text;
};

// A code page 932 text as UTF-8.
inline std::string Utf8(const char* cp932) {
    return platform::Cp932ToUtf8(cp932);
}

// A file's bytes (empty when it cannot be read).
inline std::string ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads the program's log file: the "LOG " header, then "DATA" entries with masked texts.
inline std::vector<LogLine> ReadLogFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<LogLine> lines;
    size_t pos = 0;
    auto u32 = [&](DWORD* v) {
        if (pos + 4 > b.size()) return false;
        *v = ReadLE32(reinterpret_cast<const BYTE*>(b.data() + pos));
        pos += 4;
        return true;
    };
    auto text = [&](std::string* out) {
        DWORD n = 0;
        if (!u32(&n) || pos + n > b.size()) return false;
        out->assign(b, pos, n);
        for (char& c : *out) c = static_cast<char>(c ^ LOG_TEXT_MASK);
        pos += n;
        return true;
    };
    if (b.size() < 4 + 4 + 16 + 2 || b.compare(0, 4, "LOG ") != 0) return lines;
    pos = 4 + 4 + 16 + 2;
    while (pos + 4 <= b.size() && b.compare(pos, 4, "DATA") == 0) {
        pos += 4;
        LogLine line;
        DWORD flags = 0, number = 0, thread = 0;
        std::string file;
        if (!u32(&flags)) break;
        pos += 16;
        if (!text(&file) || !u32(&number) || !u32(&thread) || !text(&line.text)) break;
        pos += 2;
        line.flags = flags >> 16;
        lines.push_back(line);
    }
    return lines;
}

// Presses keys one after another, one key per two frames: down, then up (a decision takes the
// release).
class KeyTaps {
public:
    KeyTaps() = default;
    explicit KeyTaps(std::vector<int> keys) : keys_(std::move(keys)) {}
    void Add(std::vector<int> keys) { keys_.insert(keys_.end(), keys.begin(), keys.end()); }
    // True while keys are left; call once per frame.
    bool Step() {
        if (next_ >= keys_.size()) return false;
        if (!down_) {
            hl::KeyDown(keys_[next_]);
        } else {
            hl::KeyUp(keys_[next_]);
            ++next_;
        }
        down_ = !down_;
        return true;
    }

private:
    std::vector<int> keys_;
    size_t next_ = 0;
    bool down_ = false;
};

class FrameProgram : public ::testing::Test {
protected:
    void SetUp() override {
        hl::UseHeadless();
        hl::ResetInput();
        platform::ClockUseVirtual(100000);
        root_ = kqtest::NewTempFolder("kq_frame");
        ASSERT_FALSE(root_.empty());
        documents_ = root_ / "Documents";
        fs::create_directories(documents_);
        setenv("KQ_DOCUMENTS_DIR", documents_.c_str(), 1);
        SetStartupTraceEnabled(true);
        SetProductLibraryName(nullptr);
        OverrideDataFoldersForTest(nullptr, nullptr);
        hl::OnUnexpectedBox(
            [this](const hl::AskedBox& box) { unexpected_.push_back(box.textUtf8); });
    }

    void TearDown() override {
        SetFrameObserver(nullptr);
        SetStartupTraceEnabled(false);
        // The full-screen-only flag of a small or low-colour display outlives the run: the next
        // test's start would open full screen.
        g_FullScreenOnly = 0;
        hl::OnUnexpectedBox(nullptr);
        hl::TakeAskedBoxes();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        EXPECT_TRUE(unexpected_.empty()) << unexpected_.front();
    }

    // Runs the program with these arguments; onFrame runs after every frame (frame number from 1).
    int Run(std::vector<std::string> args, std::function<void(int)> onFrame) {
        args.insert(args.begin(), "kq7735");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        platform::SetCommandLineArguments(static_cast<int>(argv.size()), argv.data());
        int frame = 0;
        FrameTimes times;
        SetFrameObserver([&frame, &times, onFrame] {
            times.Take(frame + 1);
            // New settings ask before quitting; the tests close the window without that question.
            if (frame == 0) GetGameSystemInf()->SetConfirmEnabled(8, false);
            if (onFrame) onFrame(++frame);
            times.Restart();
        });
        int code = WinMain(nullptr, nullptr, GetCommandLineA(), 1);
        SetFrameObserver(nullptr);
        frames_ = frame;
        return code;
    }

    // With KQ_FRAME_TIMES naming a file, the main thread's CPU time of every frame (without the
    // test's own work between frames) is appended to it, one "test frame milliseconds end" a
    // line (the end on the monotonic clock, in seconds, to find a frame in a profile), for
    // measuring the whole road; nothing is written otherwise.
    class FrameTimes {
    public:
        FrameTimes() {
            const char* path = getenv("KQ_FRAME_TIMES");
            if (path == nullptr || *path == 0) return;
            out_.open(path, std::ios::app);
            const ::testing::TestInfo* test =
                ::testing::UnitTest::GetInstance()->current_test_info();
            name_ =
                test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "?";
            Restart();
        }
        void Take(int frame) {
            if (!out_.is_open()) return;
            timespec end{};
            clock_gettime(CLOCK_MONOTONIC, &end);
            out_ << name_ << ' ' << frame << ' ' << (Now() - start_) << ' ' << end.tv_sec << '.'
                 << std::setfill('0') << std::setw(9) << end.tv_nsec << std::setfill(' ') << '\n';
        }
        void Restart() { start_ = Now(); }

    private:
        static double Now() {
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
        }
        std::ofstream out_;
        std::string name_;
        double start_ = 0;
    };

    fs::path SaveFolder() const { return documents_ / "Velk" / "kq7735" / "Savedata"; }
    fs::path LogPath() const { return documents_ / "Velk" / "kq7735" / "kq7735.log"; }

    bool LogHas(const std::string& text) const {
        for (const LogLine& line : ReadLogFile(LogPath()))
            if (line.text.find(text) != std::string::npos) return true;
        return false;
    }

    static bool Contains(const std::vector<std::string>& v, const std::string& s) {
        for (const std::string& x : v)
            if (x == s) return true;
        return false;
    }

    // True when `expected` appears in `trace` in this order (other steps may come between).
    static ::testing::AssertionResult InOrder(const std::vector<std::string>& trace,
                                              const std::vector<std::string>& expected) {
        size_t at = 0;
        for (const std::string& step : trace)
            if (at < expected.size() && step == expected[at]) ++at;
        if (at == expected.size()) return ::testing::AssertionSuccess();
        std::string all;
        for (const std::string& step : trace) all += step + " ";
        return ::testing::AssertionFailure() << "missing \"" << expected[at] << "\" in: " << all;
    }

    fs::path root_;
    fs::path documents_;
    int frames_ = 0;
    std::vector<std::string> unexpected_;
};

}  // namespace frame_test
