// The game program run whole, headless, on the virtual clock: the settings file and the global
// save it reads and writes at start and at close, and what the player is told when they cannot be
// read or written (a broken file, a folder that cannot be written, a full disk).
#include <SDL_scancode.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "adventure/game_globals.h"
#include "app/debug_overlay.h"
#include "app/initial_task.h"
#include "app/main_window.h"
#include "core/frame_texts.h"
#include "core/frame_timer.h"
#include "core/global_work_table.h"
#include "core/input.h"
#include "core/lib_utility.h"
#include "core/system_info.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "core/worker_thread.h"
#include "data/game_system_inf.h"
#include "frame_fixture.h"
#include "graphics/device_info.h"
#include "graphics/graphics.h"
#include "graphics/vfs.h"
#include "logo_probe.h"
#include "platform/d3d9/headless.h"
#include "platform/dialogs/headless_dialogs.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/full_disk.h"
#include "platform/kernel/instance.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/time_api.h"
#include "platform/kernel/writer_tag.h"
#include "platform/user/msgbox.h"
#include "save/setting_sheet.h"
#include "sound/sound_manager.h"
#include "support/temporary_files.h"

namespace frame_test {
namespace {

TEST_F(FrameProgram, ABrokenSettingsFileIsRecreatedOrEndsTheStart) {
    for (int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer);
        std::filesystem::create_directories(SaveFolder());
        std::ofstream(SaveFolder() / "kq7735-Sys.bin", std::ios::binary) << "SYSM broken";
        hl::QueueMessageBoxAnswer(answer);
        SetStartupTraceEnabled(true);
        EXPECT_EQ(Run({},
                      [](int frame) {
                          if (frame == 2) hl::Close(g_MainWindow);
                      }),
                  0);
        std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
        ASSERT_EQ(boxes.size(), 1u);  // no fatal message after a declined start
        EXPECT_EQ(boxes[0].textUtf8, Utf8(kTextSettingsBroken));
        std::vector<std::string> trace = TakeStartupTrace();
        EXPECT_EQ(Contains(trace, "MessageLoop"), answer == IDYES);
        EXPECT_EQ(Contains(trace, "CreateMainWindow"), answer == IDYES);
        std::filesystem::remove_all(documents_);
        std::filesystem::create_directories(documents_);
    }
}

TEST_F(FrameProgram, TheFirstStartCreatesBothFilesAndABrokenGlobalSaveAsks) {
    auto closeAtFrame2 = [](int frame) {
        if (frame == 2) hl::Close(g_MainWindow);
    };
    EXPECT_EQ(Run({}, closeAtFrame2), 0);
    EXPECT_TRUE(LogHas(kTextSettingsNew));
    EXPECT_TRUE(LogHas(kTextGlobalNew));
    ASSERT_TRUE(std::filesystem::exists(SaveFolder() / "kq7735-Sys.bin"));
    ASSERT_TRUE(std::filesystem::exists(SaveFolder() / "kq7735-0000.bin"));
    // New settings put the window in the middle of the work area.
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    const LONG width = 1024 + 2 * GetSystemMetrics(SM_CXFIXEDFRAME);
    const LONG height =
        576 + 2 * GetSystemMetrics(SM_CYFIXEDFRAME) + GetSystemMetrics(SM_CYCAPTION);
    EXPECT_EQ(GetGameSystemInf()->GetWindowPosX(), (work.right - width) / 2);
    EXPECT_EQ(GetGameSystemInf()->GetWindowPosY(), (work.bottom - height) / 2);

    // A broken global save: "no" ends the start, "yes" makes a new one.
    for (int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer);
        std::filesystem::resize_file(SaveFolder() / "kq7735-0000.bin", 200);
        hl::QueueMessageBoxAnswer(answer);
        TakeStartupTrace();
        EXPECT_EQ(Run({}, closeAtFrame2), 0);
        std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].textUtf8, Utf8(kTextGlobalBroken));
        EXPECT_EQ(Contains(TakeStartupTrace(), "MessageLoop"), answer == IDYES);
        EXPECT_EQ(std::filesystem::file_size(SaveFolder() / "kq7735-0000.bin") > 200,
                  answer == IDYES);
    }
}

TEST_F(FrameProgram, ClosingAsksAgainWhileTheSettingsCannotBeWritten) {
    // The configuration mode refuses the settings file: yes tries again (and is refused again),
    // no gives up; the global save is still written.
    hl::QueueMessageBoxAnswer(IDYES);
    hl::QueueMessageBoxAnswer(IDNO);
    int code = Run({}, [this](int frame) {
        if (frame != 3) return;
        std::filesystem::remove(SaveFolder() / "kq7735-0000.bin");
        SetConfigMode();
        hl::Close(g_MainWindow);
    });
    ClearConfigMode();
    EXPECT_EQ(code, 0);
    std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    for (const hl::AskedBox& box : boxes) {
        EXPECT_EQ(box.textUtf8, Utf8(kTextSettingsWriteRetry));
        EXPECT_EQ(box.type & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
    }
    EXPECT_TRUE(std::filesystem::exists(SaveFolder() / "kq7735-0000.bin"));
}

// A save folder the program cannot write: the player is told once, with the folder, and the
// game still runs.
TEST_F(FrameProgram, ASaveFolderThatCannotBeWrittenIsToldOnce) {
    const fs::path folder = SaveFolder();
    fs::create_directories(folder);
    bool mounted = false;
    if (geteuid() == 0) {
        // Root writes anywhere: a read-only mount over the folder, seen only by this thread and
        // the threads it starts.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "no mount namespace here";
        ASSERT_EQ(mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, nullptr), 0);
        mounted = true;
    } else {
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    }
    hl::QueueMessageBoxAnswer(IDOK);  // the warning
    hl::QueueMessageBoxAnswer(IDNO);  // closing: the settings could not be written, give up
    hl::QueueMessageBoxAnswer(IDNO);  // nor the global save
    SetStartupTraceEnabled(true);
    int code = Run({}, [](int frame) {
        if (frame == 2) hl::Close(g_MainWindow);
    });
    if (mounted) umount2(folder.c_str(), MNT_DETACH);
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(Contains(TakeStartupTrace(), "MessageLoop"));
    std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
    ASSERT_GE(boxes.size(), 1u);
    std::string expected = Utf8(kTextSaveFolderNotWritable);
    expected = expected.substr(0, expected.find("%s"));
    EXPECT_EQ(boxes[0].textUtf8.compare(0, expected.size(), expected), 0) << boxes[0].textUtf8;
    EXPECT_NE(
        boxes[0].textUtf8.find(platform::Cp932ToUtf8(platform::ToProgramPath(folder.string()))),
        std::string::npos)
        << boxes[0].textUtf8;
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[1].textUtf8, Utf8(kTextSettingsWriteRetry));
    EXPECT_EQ(boxes[2].textUtf8, Utf8(kTextGlobalWriteRetry));
}

// A full disk at the first start: the folder can still be made, and an empty file too, but no
// byte can be written. The player hears it once, with the full disk as its cause.
TEST_F(FrameProgram, AFullDiskAtTheFirstStartIsToldOnce) {
    const fs::path folder = SaveFolder();
    platform::SimulateFullDisk(folder.string());
    hl::QueueMessageBoxAnswer(IDOK);  // the warning
    hl::QueueMessageBoxAnswer(IDNO);  // closing: the settings could not be written, give up
    hl::QueueMessageBoxAnswer(IDNO);  // nor the global save
    int code = Run({}, [](int frame) {
        if (frame == 2) hl::Close(g_MainWindow);
    });
    platform::SimulateFullDisk("");
    EXPECT_EQ(code, 0);
    std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    std::string expected = Utf8(kTextSaveDiskFull);
    expected = expected.substr(0, expected.find("%s"));
    EXPECT_EQ(boxes[0].textUtf8.compare(0, expected.size(), expected), 0) << boxes[0].textUtf8;
    EXPECT_NE(
        boxes[0].textUtf8.find(platform::Cp932ToUtf8(platform::ToProgramPath(folder.string()))),
        std::string::npos)
        << boxes[0].textUtf8;
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));
    EXPECT_EQ(boxes[1].textUtf8, Utf8(kTextSettingsWriteRetry));
    EXPECT_EQ(boxes[2].textUtf8, Utf8(kTextGlobalWriteRetry));
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(fs::file_size(entry.path()), 0u) << entry.path();
}

// The probe passes, but the first write of the settings or of the global save fails (the disk is
// full for that file only): the player is told once, with the full disk as its cause, the game
// runs, and closing asks again for the file that failed.
TEST_F(FrameProgram, ANewSaveRecordThatCannotBeWrittenIsTold) {
    struct Case {
        const char* file;
        const char* retryText;
    } const cases[] = {{"kq7735-Sys.bin", kTextSettingsWriteRetry},
                       {"kq7735-0000.bin", kTextGlobalWriteRetry}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path folder = SaveFolder();
        fs::remove_all(folder);
        fs::create_directories(folder);
        platform::SimulateFullDisk(folder.string(), c.file);
        hl::QueueMessageBoxAnswer(IDOK);  // the warning
        hl::QueueMessageBoxAnswer(IDNO);  // closing: the file could not be written, give up
        SetStartupTraceEnabled(true);
        TakeStartupTrace();
        EXPECT_EQ(Run({},
                      [](int frame) {
                          if (frame == 2) hl::Close(g_MainWindow);
                      }),
                  0);
        platform::SimulateFullDisk("");
        EXPECT_TRUE(Contains(TakeStartupTrace(), "MessageLoop"));
        const std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
        ASSERT_EQ(boxes.size(), 2u);
        char text[1024];
        std::snprintf(text, sizeof(text), kTextSaveDiskFull,
                      platform::ToProgramPath(folder.string()).c_str());
        EXPECT_EQ(boxes[0].text, text);
        EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));
        EXPECT_EQ(boxes[1].text, c.retryText);
        EXPECT_FALSE(fs::exists(folder / c.file));
    }
}

// The settings-only start tells the same: a folder in the settings file's place as a folder (the
// start ends, the folder kept), and settings that cannot be written after the sheet (the disk
// full) in the cannot-save box with that cause.
TEST_F(FrameProgram, TheSettingsOnlyStartTellsAFolderAndSettingsThatCannotBeWritten) {
    const fs::path folder = SaveFolder();
    const fs::path inTheWay = folder / "kq7735-Sys.bin";
    for (const bool inPlace : {true, false}) {  // a folder in its place, or a full disk
        SCOPED_TRACE(inPlace);
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (inPlace) {
            fs::create_directories(inTheWay);
            std::ofstream(inTheWay / "inside") << "kept";
        } else {
            platform::SimulateFullDisk(folder.string(), "kq7735-Sys.bin");
        }
        hl::QueueMessageBoxAnswer(IDOK);  // the folder, or the new settings
        // The settings sheet: cancelled, confirming the question; then the warning.
        platform::dialogs::headless::OnDialogShown([](HWND dialog) {
            hl::QueueMessageBoxAnswer(IDYES);
            hl::QueueMessageBoxAnswer(IDOK);
            platform::dialogs::headless::Click(dialog, IDCANCEL);
        });
        EXPECT_EQ(Run({"setting"}, [](int) {}), 0);
        platform::SimulateFullDisk("");
        platform::dialogs::headless::OnDialogShown(nullptr);
        const std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
        char text[1024];
        if (inPlace) {
            ASSERT_EQ(boxes.size(), 1u);
            std::snprintf(text, sizeof(text), kTextSettingsIsFolder,
                          platform::ToProgramPath(inTheWay.string()).c_str());
            EXPECT_EQ(boxes[0].text, text);
            EXPECT_EQ(ReadFileBytes(inTheWay / "inside"), "kept");
        } else {
            ASSERT_EQ(boxes.size(), 3u);
            std::snprintf(text, sizeof(text), kTextSaveDiskFull,
                          platform::ToProgramPath(folder.string()).c_str());
            EXPECT_EQ(boxes[2].text, text);
            EXPECT_EQ(boxes[2].type & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));
            EXPECT_FALSE(fs::exists(folder / "kq7735-Sys.bin"));
        }
    }
}

// The writability probe writes a file of its own: a link at the names it may take, left there by
// anyone, is passed over and stays, and its target is left as it was.
TEST_F(FrameProgram, TheWritabilityProbeNeverWritesThroughALink) {
    const fs::path folder = SaveFolder();
    fs::create_directories(folder);
    const fs::path outside = root_ / "outside.txt";
    std::ofstream(outside) << "outside";
    // The program runs in this process: the next names its writers take.
    pid_t pid = 0;
    unsigned number = 0;
    ASSERT_TRUE(platform::ParseWriterTag(platform::NewWriterTag(), &pid, &number));
    std::vector<fs::path> links;
    for (unsigned i = 1; i <= 64; ++i) {
        links.push_back(folder / ("~kq7735." + std::to_string(pid) + "-" +
                                  std::to_string(number + i) + ".tmp"));
        fs::create_symlink(outside, links.back());
    }
    EXPECT_EQ(Run({},
                  [](int frame) {
                      if (frame == 2) hl::Close(g_MainWindow);
                  }),
              0);
    EXPECT_TRUE(hl::TakeAskedBoxes().empty());
    EXPECT_EQ(ReadFileBytes(outside), "outside");
    for (const fs::path& link : links) EXPECT_TRUE(fs::is_symlink(link)) << link;
    EXPECT_EQ(kqtest::TemporaryFilesOf((folder / "~kq7735").string()).size(), links.size());
}

// Takes away (or gives back) the super-user's right to read any file, for this thread and the
// threads it starts.
bool ReadAnyFile(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        if (on) {
            data[0].effective |= data[0].permitted & (1u << cap);
        } else {
            data[0].effective &= ~(1u << cap);
        }
    }
    return syscall(SYS_capset, &header, data) == 0;
}

// A settings file or global save that may not be read is not broken: the player is told it cannot
// be read, the start ends, and the file stays as it was. A folder in the file's place is kept the
// same way, and told as a folder.
TEST_F(FrameProgram, ASaveRecordThatCannotBeReadIsKeptAndTold) {
    auto closeAtFrame2 = [](int frame) {
        if (frame == 2) hl::Close(g_MainWindow);
    };
    ASSERT_EQ(Run({}, closeAtFrame2), 0);  // makes both files
    struct Case {
        const char* file;
        const char* text;
        const char* folderText;
    } const cases[] = {{"kq7735-Sys.bin", kTextSettingsUnreadable, kTextSettingsIsFolder},
                       {"kq7735-0000.bin", kTextGlobalUnreadable, kTextGlobalIsFolder}};
    for (const Case& c : cases) {
        for (const bool folder : {false, true}) {
            SCOPED_TRACE(std::string(c.file) + (folder ? ", a folder" : ", unreadable"));
            const fs::path file = SaveFolder() / c.file;
            const std::string before = ReadFileBytes(file);
            ASSERT_FALSE(before.empty());
            if (folder) {
                fs::rename(file, SaveFolder() / "aside");
                fs::create_directory(file);
                std::ofstream(file / "inside") << "kept";
            } else {
                ASSERT_EQ(chmod(file.c_str(), 0), 0);
                if (geteuid() == 0) {
                    ASSERT_TRUE(ReadAnyFile(false));
                }
            }
            hl::QueueMessageBoxAnswer(IDOK);
            SetStartupTraceEnabled(true);
            TakeStartupTrace();
            EXPECT_EQ(Run({}, closeAtFrame2), 0);
            std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
            if (folder) {
                EXPECT_EQ(ReadFileBytes(file / "inside"), "kept");
                fs::remove_all(file);
                fs::rename(SaveFolder() / "aside", file);
            } else {
                if (geteuid() == 0) ReadAnyFile(true);
                chmod(file.c_str(), 0644);
            }
            ASSERT_EQ(boxes.size(), 1u);
            char text[1024];
            std::snprintf(text, sizeof(text), folder ? c.folderText : c.text,
                          platform::ToProgramPath(file.string()).c_str());
            EXPECT_EQ(boxes[0].text, text);
            EXPECT_EQ(boxes[0].type & MB_TYPEMASK, static_cast<UINT>(MB_OK));
            EXPECT_FALSE(Contains(TakeStartupTrace(), "MessageLoop"));
            EXPECT_EQ(ReadFileBytes(file), before);
        }
    }
}

}  // namespace
}  // namespace frame_test
