// Records every report line while alive (the hook is process-wide; reports may come from several
// threads, so adding a line is serialised).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/report.h"

class ReportRecorder {
public:
    ReportRecorder() {
        lines_ = &lines;
        SetReportHook(&ReportRecorder::Hook);
    }
    ~ReportRecorder() {
        SetReportHook(nullptr);
        lines_ = nullptr;
    }
    bool Contains(const std::string& text) const {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;

private:
    static int Hook(UINT, const char* line, UINT) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (lines_ != nullptr) lines_->push_back(line);
        return 0;
    }
    static inline std::vector<std::string>* lines_ = nullptr;
    static inline std::mutex mutex_;
};
