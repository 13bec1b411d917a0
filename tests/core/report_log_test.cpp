// The diagnostic report and the binary log file, read back by a small reader of our own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app_temp_dir.h"
#include "app_test_support.h"
#include "core/crc.h"
#include "core/report.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/full_disk.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/win_error.h"

namespace {

// Sends reports through the reporting functions and checks both places they can arrive: the hook's
// recorded lines and the log file on disk. The file is parsed independently of the code that wrote
// it, with a CRC run over the header and over each entry, so a torn or damaged entry shows up as a
// flag rather than as odd text. Most tests share a fixture that opens a fresh log in a temporary
// folder. The window, message sender and title set by some tests outlive the call that sets them,
// so those tests put them back to null.
struct LogEntry {
    DWORD flags = 0;
    SYSTEMTIME time{};
    std::string file;
    DWORD line = 0;
    DWORD thread = 0;
    std::string text;
};

struct LogFile {
    // A bad header ends the read early with allEntriesOk still true and no entries, so that flag
    // means little without this one or a check of the entry count.
    bool headerOk = false;
    SYSTEMTIME created{};
    std::vector<LogEntry> entries;
    bool allEntriesOk = true;  // every entry complete and its CRC ends at 0
};

// Reads "kq7735.log": the "LOG " header and its CRC, then "DATA" entries to the end.
class LogReader {
public:
    explicit LogReader(std::string bytes) : b_(std::move(bytes)) {}

    // The CRC restarts at 0 for the header and for each entry, and every Take() feeds it. Once the
    // two stored CRC bytes have gone through as well, an intact unit leaves it at 0, so no stored
    // value has to be compared. A damaged entry ends the loop, because nothing after it can be
    // located reliably.
    LogFile Read() {
        LogFile log;
        crc_ = 0;
        if (Tag() != "LOG " || U32() != 0) return log;
        log.created = Time();
        Trail();
        log.headerOk = ok_ && crc_ == 0;
        // The file must end exactly after an entry. Left-over bytes enter the loop once more, and
        // a cut-off tag reads as zeros, which is not "DATA".
        while (ok_ && pos_ < b_.size()) {
            crc_ = 0;
            LogEntry e;
            if (Tag() != "DATA") {
                log.allEntriesOk = false;
                break;
            }
            // The fields carry no names, so these reads must stay in the order in which the entry
            // was written.
            e.flags = U32();
            e.time = Time();
            e.file = Text();
            e.line = U32();
            e.thread = U32();
            e.text = Text();
            Trail();
            if (!ok_ || crc_ != 0) {
                log.allEntriesOk = false;
                break;
            }
            log.entries.push_back(e);
        }
        return log;
    }

private:
    // The first read past the end clears ok_ for good, and later calls yield zeros without moving
    // pos_ or the CRC. Callers can therefore read a whole entry and test ok_ once at its end. No
    // caller may ask for more than 1024 bytes, the size of the zero block.
    const BYTE* Take(std::size_t n) {
        if (!ok_ || pos_ + n > b_.size()) {
            ok_ = false;
            static const BYTE zeros[1024] = {};
            return zeros;
        }
        const BYTE* p = reinterpret_cast<const BYTE*>(b_.data()) + pos_;
        CalcCRC16(p, static_cast<DWORD>(n), &crc_);
        pos_ += n;
        return p;
    }
    std::string Tag() {
        const BYTE* p = Take(4);
        return std::string(reinterpret_cast<const char*>(p), 4);
    }
    DWORD U32() {
        const BYTE* p = Take(4);
        // The low byte comes first: 01 02 00 00 gives 0x201. The top byte is cast before its shift
        // because a byte of 0x80 or more would otherwise run into the sign bit of an int.
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
    }
    SYSTEMTIME Time() {
        const BYTE* p = Take(16);
        WORD f[8];
        for (int i = 0; i < 8; ++i) f[i] = static_cast<WORD>(p[2 * i] | (p[2 * i + 1] << 8));
        return SYSTEMTIME{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]};
    }
    // A text is a four-byte length followed by masked bytes. Take() sees them before the mask is
    // removed, so the CRC covers the bytes as they are on disk. The 1024 limit also keeps a failed
    // Take() within its zero block.
    std::string Text() {
        DWORD n = U32();
        if (n > 1024) {
            ok_ = false;
            return {};
        }
        const BYTE* p = Take(n);
        std::string s(n, '\0');
        for (DWORD i = 0; i < n; ++i) s[i] = static_cast<char>(p[i] ^ LOG_TEXT_MASK);
        return s;
    }
    void Trail() { Take(2); }

    std::string b_;
    std::size_t pos_ = 0;
    WORD crc_ = 0;
    bool ok_ = true;
};

// Path() gives the name used with the host's file functions, Program() the one passed to the code
// under test; both lead to the same file.
class ReportLog : public ::testing::Test {
protected:
    void SetUp() override {
        InitReport();
        path = dir.Path("kq7735.log");
        ASSERT_TRUE(OpenLogFile(dir.Program("kq7735.log").c_str()));
    }
    void TearDown() override { TermReport(); }
    LogFile ReadLog() const { return LogReader(AppTempDir::Read(path)).Read(); }

    AppTempDir dir;
    std::string path;
    ReportRecorder hook;
};

TEST_F(ReportLog, LinesCarryTheirPrefixAndEntriesReadBackWithValidCrcs) {
    SourcePos at{"src/app/example.cpp", 12};
    EXPECT_EQ(ReportHResult(E_FAIL, &at, REPORT_ERROR, kTextError), E_FAIL);
    Report(&at, REPORT_INFO, "value=%d name=%s", 42, "abc");
    EXPECT_EQ(ReportAndReturn(-7, &at, REPORT_WARNING, kTextWarning), -7);
    // REPORT_NO_HRESULT drops the "hr=" part from the line, as hook.lines[3] shows, and is still
    // returned unchanged.
    EXPECT_EQ(ReportHResult(REPORT_NO_HRESULT, &at, REPORT_ERROR, "short"), REPORT_NO_HRESULT);

    char tid[32];
    std::snprintf(tid, sizeof tid, "[0x%x]", GetCurrentThreadId());
    ASSERT_EQ(hook.lines.size(), 4u);
    EXPECT_EQ(hook.lines[0],
              std::string("src/app/example.cpp(12) : ") + tid + " : hr=0x80004005 : error\n");
    EXPECT_EQ(hook.lines[1],
              std::string("src/app/example.cpp(12) : ") + tid + " : value=42 name=abc\n");
    EXPECT_EQ(hook.lines[3], std::string("src/app/example.cpp(12) : ") + tid + " : short\n");

    LogFile log = ReadLog();
    ASSERT_TRUE(log.headerOk);
    ASSERT_TRUE(log.allEntriesOk);
    ASSERT_EQ(log.entries.size(), 4u);
    EXPECT_EQ(log.entries[0].text, "error");  // the body alone
    // The entry's flags hold the report level: 0 for an error, 0x10000 for information and 0x20000
    // for a warning.
    EXPECT_EQ(log.entries[0].flags, 0u);
    EXPECT_EQ(log.entries[1].flags, 0x10000u);
    EXPECT_EQ(log.entries[2].flags, 0x20000u);
    EXPECT_EQ(log.entries[1].text, "value=42 name=abc");
    for (const LogEntry& e : log.entries) {
        EXPECT_EQ(e.file, "src/app/example.cpp");
        EXPECT_EQ(e.line, 12u);
        EXPECT_EQ(e.thread, GetCurrentThreadId());
        EXPECT_GE(e.time.wYear, 2020);
    }
    // The texts are masked on disk.
    EXPECT_EQ(AppTempDir::Read(path).find("value=42"), std::string::npos);
}

TEST_F(ReportLog, BodiesAreStoredAsTheyReadAndLimitsHold) {
    SourcePos at{"f.cpp", 1};
    Report(&at, REPORT_CANCEL, kTextCancel);              // hook only
    Report(&at, REPORT_ERROR, "%s", "%d%% of \x82\x25");  // a trail byte 0x25 is not a per-cent
    Report(&at, REPORT_ERROR, "%s", "");
    const std::string longText(2000, 'x');
    Report(&at, REPORT_ERROR, "%s", longText.c_str());
    const std::string longName(1500, 'n');
    WriteLogEntry(longName.c_str(), 3, REPORT_INFO, "%s\n", "sound");
    EXPECT_EQ(LogAppMsgBox(&at, 48, "%d%%", 50), 1);
    SourcePos pos = *SOURCE_POS;
    EXPECT_EQ(pos.sourceFile, std::string("tests/core/report_log_test.cpp"));

    // Six calls give five hook lines and five entries, but not the same five: the cancel report is
    // absent from the log, while one of the logged calls bypasses the hook.
    EXPECT_EQ(hook.lines.size(), 5u);
    LogFile log = ReadLog();
    ASSERT_TRUE(log.allEntriesOk);
    ASSERT_EQ(log.entries.size(), 5u);
    EXPECT_EQ(log.entries[0].text, "%d%% of \x82\x25");
    EXPECT_EQ(log.entries[1].text, "");
    EXPECT_EQ(log.entries[2].text, std::string(1023, 'x'));  // cut by the Windows formatter
    // The 1500-character name is cut at 1024, the longest text the reader accepts.
    EXPECT_EQ(log.entries[3].file, std::string(1024, 'n'));
    // WriteLogEntry stores the line break it was given; the bodies of reports are stored without
    // one.
    EXPECT_EQ(log.entries[3].text, "sound\n");
    EXPECT_EQ(log.entries[4].text, "50%");
}

TEST_F(ReportLog, EntriesStopAtTenMebibytesAndTheNextStartBeginsAfresh) {
    SourcePos at{"f.cpp", 1};
    // Just under the cap: the entry is written and ends past it.
    std::filesystem::resize_file(path, LOG_FILE_CAP - 1);
    Report(&at, REPORT_ERROR, "last");
    const auto size = std::filesystem::file_size(path);
    EXPECT_GT(size, LOG_FILE_CAP);
    Report(&at, REPORT_ERROR, "dropped");
    EXPECT_EQ(std::filesystem::file_size(path), size);
    EXPECT_EQ(hook.lines.size(), 2u);  // the hook still sees both

    ASSERT_TRUE(OpenLogFile(dir.Program("kq7735.log").c_str()));
    // Only a new header is left: 4 bytes of tag, 4 of zero, 16 of time and 2 of CRC make 26.
    EXPECT_EQ(std::filesystem::file_size(path), 26u);
    EXPECT_TRUE(ReadLog().headerOk);
}

TEST_F(ReportLog, ReportsFromManyThreadsGiveWholeEntries) {
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            SourcePos at{"thread.cpp", static_cast<UINT>(t)};
            for (int i = 0; i < kEach; ++i) Report(&at, REPORT_INFO, "entry %d", i);
        });
    for (std::thread& t : threads) t.join();
    LogFile log = ReadLog();
    // Mixed writes from two threads would break a tag or a CRC here; a lost entry would show in
    // the count of 4 * 50 = 200 below.
    ASSERT_TRUE(log.allEntriesOk);
    EXPECT_EQ(log.entries.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(ReportLog, AFailingLogWriteIsReportedButNeverLoggedAgain) {
    // The log path now leads to a device that refuses every write.
    std::filesystem::remove(path);
    std::filesystem::create_symlink("/dev/full", path);
    SourcePos at{"f.cpp", 1};
    Report(&at, REPORT_ERROR, "first");
    // The report line, and the nested report of the failed write (disk full), reach the hook.
    EXPECT_TRUE(hook.Contains("first"));
    // ERROR_DISK_FULL is 112, or 0x70, which as an HRESULT reads 0x80070070.
    EXPECT_TRUE(hook.Contains("hr=0x80070070"));
    // The upper bound is what shows that the report of the failed write does not set off another
    // failing write and report in turn.
    EXPECT_LE(hook.lines.size(), 3u);
}

// A report opens the log file (an existing one: its open sets a last error of its own), runs the
// hook and may ask a window: the caller's last error is the same after it, so a failure can be
// reported first and its code read after.
TEST_F(ReportLog, EveryReportLeavesTheCallersLastError) {
    SetReportMainWindow(reinterpret_cast<HWND>(0x10));
    SetMsgBoxSender([](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
        // The sender leaves a different error behind on purpose, so a report that did not restore
        // the caller's value would be noticed.
        SetLastError(ERROR_INVALID_PARAMETER);
        return 1;
    });
    SourcePos at{"f.cpp", 3};
    struct Case {
        const char* what;
        std::function<void()> call;
    } const cases[] = {
        {"Report", [&] { Report(&at, REPORT_ERROR, kTextError); }},
        {"ReportHResult", [&] { ReportHResult(E_FAIL, &at, REPORT_WARNING, kTextWarning); }},
        {"ReportDXError", [&] { ReportDXError(&at, HRESULT_FROM_WIN32(ERROR_DISK_FULL)); }},
        {"ReportTrace", [&] { ReportTrace(&at, "trace %d", 1); }},
        {"WriteLogEntry", [&] { WriteLogEntry("f.cpp", 4, 0, "entry %d", 2); }},
        {"LogMsgBox", [&] { LogMsgBox(&at, nullptr, 0, nullptr, "box"); }},
        {"SendMsgBox", [&] { SendMsgBox(&at, nullptr, 0, nullptr, "asked"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(ERROR_DISK_FULL);
        c.call();
        EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    }
    SetMsgBoxSender(nullptr);
    SetReportMainWindow(nullptr);
    ASSERT_TRUE(ReadLog().allEntriesOk);
    // This confirms that the log was really written during the calls, so the last error survived
    // file work and not just formatting.
    EXPECT_GE(ReadLog().entries.size(), 6u);
}

// A failed write through the CRC writer is reported, and its caller still reads the disk's error.
TEST_F(ReportLog, AFailedCrcWriteKeepsItsErrorPastItsReport) {
    // The full disk is simulated for this sub-folder, while the log lies in its parent. The file
    // is created first, so that the write is the step that fails.
    std::filesystem::create_directory(dir.Path("full"));
    HANDLE h = CreateFileA(dir.Program("full/rec.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                           nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    platform::SimulateFullDisk(dir.Path("full"));
    WORD crc = 0x1234;
    EXPECT_FALSE(WriteFileCRC(h, "data", 4, &crc));
    // Read at once, because ending the simulation and closing the handle could each change the
    // last error.
    const DWORD error = GetLastError();
    platform::SimulateFullDisk("");
    CloseHandle(h);
    EXPECT_EQ(error, ERROR_DISK_FULL);
    // A failed write leaves the running CRC as it was.
    EXPECT_EQ(crc, 0x1234);
    EXPECT_TRUE(hook.Contains("hr=0x80070070"));
}

TEST(ReportNoLog, MessageBoxesWithoutAWindowAndWithTheWindowLayer) {
    ReportRecorder hook;
    SourcePos at{"f.cpp", 5};
    EXPECT_EQ(SendMsgBox(&at, nullptr, 16, nullptr, "text %d", 1), 0);  // nobody to ask
    EXPECT_TRUE(hook.Contains("text 1"));

    // These are static because a lambda used as a plain function pointer cannot capture locals.
    static MsgBoxRequest seen;
    static std::string caption;
    SetReportAppTitle("Title");
    SetReportMainWindow(reinterpret_cast<HWND>(0x10));
    SetMsgBoxSender([](HWND, UINT message, WPARAM, LPARAM lParam) -> LRESULT {
        if (message != WM_APP_MSGBOX) return 0;
        // The request is copied during the call, and its caption as text, so the checks below do
        // not rely on pointers that may be gone once the sender returns.
        seen = *reinterpret_cast<const MsgBoxRequest*>(lParam);
        caption = seen.caption;
        return 6;  // IDYES
    });
    EXPECT_EQ(SendMsgBox(&at, nullptr, 64, nullptr, "question"), 6);
    EXPECT_EQ(caption, "Title");
    EXPECT_EQ(seen.style, 64u);
    EXPECT_EQ(seen.line, 5u);
    SetMsgBoxSender(nullptr);
    SetReportMainWindow(nullptr);
    SetReportAppTitle(nullptr);

    EXPECT_STREQ(GetDXErrorName(D3DERR_DEVICELOST), "D3DERR_DEVICELOST");
    ReportDXError(&at, D3DERR_DEVICELOST);
    EXPECT_TRUE(hook.Contains("error : hr=0x88760868 [D3DERR_DEVICELOST]"));
}

}  // namespace
