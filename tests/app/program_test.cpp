// The game program run whole, headless, on the virtual clock: the start-up's steps and their
// order, the initial task's jobs, frame pacing, the animation clock, the shut-down, the log file
// and the ways the start can stop.
#include <SDL_scancode.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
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

// A move step that stalls its frame for 250 ms once.
TaskResult* StallOnce(TaskResult* out, CTaskInfo* task) {
    Sleep(250);
    task->SetStep(&IdleStep, nullptr);
    *out = TASK_DONE;
    return out;
}

// A job that runs until the test lets it end.
class HeldJob final : public IThreadJob {
public:
    explicit HeldJob(HANDLE release) : release_(release) {}
    const char* GetName() override { return "HeldJob"; }
    DWORD Run(IThreadJobHandlerInterface*) override {
        WaitForSingleObject(release_, INFINITE);
        return JOB_DONE;
    }

private:
    HANDLE release_;
};

TEST_F(FrameProgram, StartsRunsPacesAndShutsDownInOrder) {
    struct Seen {
        int logoFrame = 0;
        FramePacing idle, busy, skipping;
        // Frames measured after the stall was asked for: raw time, clamped time, clock advance.
        struct Measure {
            DWORD raw, clamped, advance;
        };
        std::vector<Measure> afterStall;
        DWORD lastTotal = 0;
        SettingSheetHost sheetHost;
    } seen;
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD heldJob = 0;
    CTaskInfo* stallSlot = nullptr;

    int code = Run({}, [&](int frame) {
        if (seen.logoFrame == 0) {
            if (LogoPhase() > 0) seen.logoFrame = frame;
            seen.sheetHost = GetSettingSheetHost();
            return;
        }
        int n = frame - seen.logoFrame;
        if (n == 3) seen.idle = GetLastFramePacing();
        if (n == 4) {  // a job that keeps the worker busy
            ASSERT_EQ(g_ThreadWorker.RegisterJob(&heldJob, new HeldJob(release), 1000), 0u);
        }
        if (n == 7) {
            seen.busy = GetLastFramePacing();
            SetEvent(release);
        }
        if (n == 10) {
            DWORD state = 0;
            g_ThreadWorker.PollJob(heldJob, &state, nullptr);
            SetSkipFlag(1);
        }
        if (n == 11) {
            seen.skipping = GetLastFramePacing();
            SetSkipFlag(0);
        }
        if (n == 12) {  // the next frame stalls for 250 ms
            CTaskInfo* task = CreateTask(SOURCE_POS, &stallSlot, "stall");
            task->SetStep(&StallOnce, nullptr);
            LinkTask(nullptr, task, 1);
        }
        if (n > 12)
            seen.afterStall.push_back({g_FrameTimer.GetRawFrameTime(), g_FrameTimer.GetFrameTime(),
                                       g_FrameTimer.GetTotalTime() - seen.lastTotal});
        seen.lastTotal = g_FrameTimer.GetTotalTime();
        if (n == 16) {
            std::filesystem::remove(SaveFolder() / "kq7735-Sys.bin");
            std::filesystem::remove(SaveFolder() / "kq7735-0000.bin");
            hl::Close(g_MainWindow);
        }
    });
    CloseHandle(release);
    std::vector<std::string> trace = TakeStartupTrace();

    EXPECT_EQ(code, 0);
    // The settings sheet reaches the running game: input, window, cursors, wheel and sound.
    EXPECT_EQ(seen.sheetHost.input, &g_Input);
    EXPECT_EQ(seen.sheetHost.soundManager, &g_SndManager);
    EXPECT_NE(seen.sheetHost.mainWindow, nullptr);
    EXPECT_NE(seen.sheetHost.cursors[1], nullptr);
    ASSERT_NE(seen.sheetHost.setWheelNotchSize, nullptr);
    EXPECT_TRUE(InOrder(trace, {"WinMain",
                                "AppInit",
                                "SetupAppPaths",
                                "OpenLogFile",
                                "WriteBootLog",
                                "InitFunctions",
                                "AppStart",
                                "InitScenarioSystem",
                                "LoadSystemInf",
                                "LoadGlobalSave",
                                "CheckDesktopMode",
                                "BootConfig",
                                "CreateMainWindow",
                                "Fonts",
                                "Direct3DCreate9",
                                "DeviceStart",
                                "InitInput",
                                "MarkerFiles",
                                "CreateDevice",
                                "UiRoot",
                                "WorkerStart",
                                "TaskController",
                                "Subsystems",
                                "DeviceStartDone",
                                "MessageLoop",
                                "InitialStart",
                                "InitialStartSkinJob",
                                "InitialStartLoadJob",
                                "InitialToLogo",
                                "Shutdown",
                                "WorkerPause",
                                "DeleteTaskController",
                                "WorkerStop",
                                "SaveSystemInf",
                                "SaveGlobalSave",
                                "Terminations",
                                "ReleaseDevice",
                                "PostQuit",
                                "TermReport"}));
    // The loading job ran on the worker thread.
    EXPECT_NE(GetInitialJobThreadId(), 0u);
    EXPECT_NE(GetInitialJobThreadId(), g_MainThreadId);
    ASSERT_GT(seen.logoFrame, 0);

    // Pacing: 16 ms, at least 33 ms while a job runs, 4 ms while skipping.
    EXPECT_EQ(seen.idle.target, 16u);
    EXPECT_FALSE(seen.idle.workerBusy);
    EXPECT_EQ(seen.idle.sleep, std::max<DWORD>(16 - std::min<DWORD>(seen.idle.elapsed, 16), 4));
    EXPECT_TRUE(seen.busy.workerBusy);
    EXPECT_EQ(seen.busy.target, 33u);
    EXPECT_GE(seen.busy.sleep + seen.busy.elapsed, 33u);
    EXPECT_TRUE(seen.skipping.noWait);
    EXPECT_EQ(seen.skipping.sleep, 4u);

    // A frame of 250 ms advances the animation clock by 100 only.
    int stalls = 0;
    for (const auto& m : seen.afterStall) {
        if (m.raw < 250) continue;
        ++stalls;
        EXPECT_LT(m.raw, 300u);
        EXPECT_EQ(m.clamped, 100u);
        EXPECT_EQ(m.advance, 100u);
    }
    EXPECT_EQ(stalls, 1);

    // The shut-down wrote the settings and the global save again.
    EXPECT_TRUE(std::filesystem::exists(SaveFolder() / "kq7735-Sys.bin"));
    EXPECT_TRUE(std::filesystem::exists(SaveFolder() / "kq7735-0000.bin"));
    // The log file holds the boot lines.
    EXPECT_TRUE(LogHas("\"kq7735\" boot."));
    EXPECT_TRUE(LogHas("ExeEdition:Package:NCD"));
    EXPECT_TRUE(LogHas("exe ver. "));
    EXPECT_TRUE(LogHas("Main Thread ID : 0x"));
    EXPECT_TRUE(LogHas("BootSetting :\n  Width="));
    EXPECT_TRUE(LogHas("main massage loop - enter"));
    EXPECT_TRUE(LogHas("main massage loop - leave"));
    EXPECT_EQ(g_MainWindow, nullptr);
}

// Every frame counts towards the frame rate and draws the debug message while it has one; the
// boot log names the device type and formats of the boot settings.
TEST_F(FrameProgram, TheFrameCountsTheRateAndDrawsTheDebugMessage) {
    DWORD framesAt10 = 0, framesAt20 = 0, rateAt150 = 0;
    DWORD overlayTimes[3] = {}, blinks[3] = {};
    BootSettingBlock boot{};
    int code = Run({}, [&](int frame) {
        if (frame == 1) boot = *GetGameSystemInf()->GetBootSetting();
        if (frame == 10) {
            framesAt10 = g_frameRateCounter.frames;
            std::snprintf(g_debugOverlayText, sizeof g_debugOverlayText, "%s", "message");
            g_debugOverlayTime = 0;
        }
        if (frame >= 11 && frame <= 13) {
            overlayTimes[frame - 11] = g_debugOverlayTime;
            blinks[frame - 11] = g_debugOverlayBlink;
        }
        if (frame == 20) framesAt20 = g_frameRateCounter.frames;
        if (frame == 150) {
            rateAt150 = g_frameRateCounter.framesPerSecond;
            g_debugOverlayText[0] = '\0';
            hl::Close(g_MainWindow);
        }
    });
    g_debugOverlayText[0] = '\0';
    EXPECT_EQ(code, 0);
    EXPECT_EQ(framesAt20 - framesAt10, 10u);
    // About 16 ms a frame on the program's clock.
    EXPECT_GE(rateAt150, 50u);
    EXPECT_LE(rateAt150, 70u);
    // The message's time runs with the frames, and it blinks.
    EXPECT_GT(overlayTimes[0], 0u);
    EXPECT_GT(overlayTimes[1], overlayTimes[0]);
    EXPECT_GT(overlayTimes[2], overlayTimes[1]);
    EXPECT_NE(blinks[0], blinks[1]);
    EXPECT_NE(blinks[1], blinks[2]);

    const auto named = [](const char* field, DWORD value, const char* name) {
        return std::string("  ") + field + "=" + std::to_string(value) + " - " + name + "\n";
    };
    EXPECT_TRUE(LogHas(named("DeviceType", boot.deviceType,
                             GetDeviceTypeName(static_cast<D3DDEVTYPE>(boot.deviceType)))));
    EXPECT_TRUE(LogHas(named("ScreenFormat", boot.screenFormat,
                             GetFormatName(static_cast<D3DFORMAT>(boot.screenFormat)))));
    EXPECT_TRUE(LogHas(named("TextureFormat", boot.textureFormat,
                             GetFormatName(static_cast<D3DFORMAT>(boot.textureFormat)))));
}

// A record parked in the global-work table for a task that never took it back.
class ParkedRecord final : public IGlobalWork {
public:
    explicit ParkedRecord(bool* deleted) : deleted_(deleted) {}
    ~ParkedRecord() override { *deleted_ = true; }
    const char* GetName() override { return "ParkedRecord"; }
    DWORD GetId() const override { return 0x7E57; }

private:
    bool* deleted_;
};

TEST_F(FrameProgram, TheShutDownDeletesRecordsLeftInTheGlobalWorkTable) {
    bool deleted = false;
    bool parked = false;
    EXPECT_EQ(Run({},
                  [&](int frame) {
                      if (frame == 2) {
                          parked = GlobalWorkTable::Insert(new ParkedRecord(&deleted));
                          hl::Close(g_MainWindow);
                      }
                  }),
              0);
    ASSERT_TRUE(parked);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(GlobalWorkTable::Find(0x7E57), nullptr);
    delete GlobalWorkTable::Erase(0x7E57);  // left by a failing run only
}

// A job that asks the main window for a message box and notes the answer.
class AskingJob final : public IThreadJob {
public:
    explicit AskingJob(std::atomic<int>* answer) : answer_(answer) {}
    const char* GetName() override { return "AskingJob"; }
    DWORD Run(IThreadJobHandlerInterface*) override {
        *answer_ = SendMsgBox(SOURCE_POS, nullptr, MB_YESNO, nullptr, "%s", "from the worker");
        return JOB_DONE;
    }

private:
    std::atomic<int>* answer_;
};

TEST_F(FrameProgram, RecoversALostDeviceAndAnswersBoxesOfOtherThreadsWhileWaiting) {
    std::atomic<int> answer{0};
    std::vector<DWORD> lostSleeps;
    DWORD frameTimeAfterReset = 1234;
    int logo = 0, lostAt = 0;
    hl::QueueMessageBoxAnswer(IDYES);
    int code = Run({}, [&](int frame) {
        if (logo == 0) {
            if (LogoPhase() > 0) logo = frame;
            return;
        }
        int n = frame - logo;
        if (n == 2) {
            // The main thread waits for a job that waits for the main thread's message box.
            DWORD id = 0;
            ASSERT_EQ(g_ThreadWorker.RegisterJob(&id, new AskingJob(&answer), 1000), 0u);
            EXPECT_EQ(g_ThreadWorker.WaitJob(id), 0u);
            DWORD state = 0;
            g_ThreadWorker.PollJob(id, &state, nullptr);
        }
        if (n == 3) {
            platform::d3d9::LoseDevice(g_Graphics.GetDevice(), 3);
            lostAt = frame;
        }
        if (lostAt != 0 && frame > lostAt && g_Graphics.IsDeviceLost())
            lostSleeps.push_back(GetLastFrameSleep());
        if (lostAt != 0 && frame > lostAt && !g_Graphics.IsDeviceLost() &&
            frameTimeAfterReset == 1234)
            frameTimeAfterReset = g_FrameTimer.GetFrameTime();
        if (n == 12) hl::Close(g_MainWindow);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(answer.load(), IDYES);
    std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "from the worker");
    EXPECT_NE(boxes[0].owner, nullptr);  // shown by the main window for the worker
    ASSERT_FALSE(lostSleeps.empty());
    for (DWORD sleep : lostSleeps) EXPECT_GE(sleep, 4u);  // a lost device does not spin
    EXPECT_EQ(frameTimeAfterReset, 0u);                   // the first frame after the reset
}

// Alt+Enter switches to full screen and back: the window, the back buffer and the rectangle the
// virtual screen is drawn into follow the mode, and the picture keeps its shape in both.
TEST_F(FrameProgram, AltEnterSwitchesToFullScreenAndBack) {
    struct Seen {
        hl::WindowView view;
        bool windowMode = false;
        ScreenRect rect{};
        platform::d3d9::PresentedFrame frame;
    };
    Seen before, full, after;
    UINT bootWidth = 0, bootHeight = 0;
    int logo = 0;
    auto take = [](Seen* seen) {
        seen->view = hl::ViewOf(g_MainWindow);
        seen->windowMode = GetGameSystemInf()->IsWindowMode();
        seen->rect = g_ScreenRect;
        seen->frame = platform::d3d9::GetPresentedFrame(g_Graphics.GetDevice());
    };
    auto altEnter = [] {
        hl::KeyDown(SDL_SCANCODE_LALT);
        hl::KeyPress(SDL_SCANCODE_RETURN);
        hl::KeyUp(SDL_SCANCODE_LALT);
    };
    int code = Run({}, [&](int frame) {
        if (logo == 0) {  // counting from the first frame that holds the logo fully shown
            platform::d3d9::PresentedFrame shown =
                platform::d3d9::GetPresentedFrame(g_Graphics.GetDevice());
            if (LogoPhase() == kLogoPhaseHold && !shown.pixels.empty() &&
                (shown.pixels[0] & 0xFFFFFF) == kLogoField)
                logo = frame;
            return;
        }
        int n = frame - logo;
        if (n == 3) {
            take(&before);
            bootWidth = GetGameSystemInf()->GetBootSetting()->width;
            bootHeight = GetGameSystemInf()->GetBootSetting()->height;
            altEnter();
        }
        if (n == 8) {
            take(&full);
            altEnter();
        }
        if (n == 13) {
            take(&after);
            hl::Close(g_MainWindow);
        }
    });
    EXPECT_EQ(code, 0);
    // The logo's disc at the centre of the screen, and the field above it.
    auto band = [](const platform::d3d9::PresentedFrame& f, int screenY) {
        const UINT y = static_cast<UINT>(screenY) * f.height / 576;
        return f.pixels.at(static_cast<size_t>(y) * f.width + f.width / 2) & 0xFFFFFF;
    };
    for (const Seen* windowed : {&before, &after}) {
        EXPECT_TRUE(windowed->windowMode);
        EXPECT_FALSE(windowed->view.fullScreen);
        EXPECT_EQ(windowed->view.client.right - windowed->view.client.left, 1024);
        EXPECT_EQ(windowed->view.client.bottom - windowed->view.client.top, 576);
        EXPECT_EQ(windowed->rect.width, 1024);
        EXPECT_EQ(windowed->rect.height, 768);
        ASSERT_EQ(windowed->frame.width, 1024u);
        ASSERT_EQ(windowed->frame.height, 768u);
        EXPECT_EQ(band(windowed->frame, 288), kLogoDisc);
        EXPECT_EQ(band(windowed->frame, 40), kLogoField);
    }
    EXPECT_EQ(after.view.client.left, before.view.client.left);  // back where it was
    EXPECT_EQ(after.view.client.top, before.view.client.top);
    EXPECT_FALSE(full.windowMode);
    EXPECT_TRUE(full.view.fullScreen);
    // The full-screen back buffer has the display's size (here also the boot record's).
    const UINT displayWidth = static_cast<UINT>(GetSystemMetrics(SM_CXSCREEN));
    const UINT displayHeight = static_cast<UINT>(GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(bootWidth, displayWidth);
    EXPECT_EQ(bootHeight, displayHeight);
    ASSERT_EQ(full.frame.width, displayWidth);
    ASSERT_EQ(full.frame.height, displayHeight);
    EXPECT_EQ(full.rect.x + full.rect.width / 2, static_cast<int>(displayWidth) / 2);
    EXPECT_EQ(full.rect.y + full.rect.height / 2, static_cast<int>(displayHeight) / 2);
    EXPECT_NEAR(full.rect.width * 576.0 / full.rect.height, 1024.0, 2.0);  // 16:9 kept
    EXPECT_EQ(band(full.frame, 288), kLogoDisc);
}

// Full screen takes the display as it is at the switch, not as it was at the start: on a display
// changed to 1280 x 1024 while the game ran in its window, the back buffer and the pointer's
// mapping have that size, the picture letterboxed at 1.25 times.
TEST_F(FrameProgram, FullScreenTakesTheDisplayAsItIsAtTheSwitch) {
    const int savedWidth = GetSystemMetrics(SM_CXSCREEN),
              savedHeight = GetSystemMetrics(SM_CYSCREEN);
    bool fullScreen = false;
    platform::d3d9::PresentedFrame frame;
    ScreenMapping map{};
    int code = Run({}, [&](int n) {
        if (n == 10) {
            hl::SetScreen(1280, 1024);
            hl::KeyDown(SDL_SCANCODE_LALT);
            hl::KeyPress(SDL_SCANCODE_RETURN);
            hl::KeyUp(SDL_SCANCODE_LALT);
        }
        if (n == 20) {
            fullScreen = hl::ViewOf(g_MainWindow).fullScreen;
            frame = platform::d3d9::GetPresentedFrame(g_Graphics.GetDevice());
            map = g_ScreenMapping;
            hl::Close(g_MainWindow);
        }
    });
    hl::SetScreen(savedWidth, savedHeight);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(fullScreen);
    EXPECT_EQ(frame.width, 1280u);
    EXPECT_EQ(frame.height, 1024u);
    EXPECT_EQ(map.x, 0);
    EXPECT_EQ(map.y, 152);
    EXPECT_EQ(map.width, 1280);
    EXPECT_EQ(map.height, 720);
    EXPECT_DOUBLE_EQ(map.scaleX, 1.25);
}

// With the boot settings' vertical-retrace switch on, the frame does not wait its interval itself:
// the present waits for the display's next refresh, so a frame still lasts one refresh and the
// loop does not run as fast as it can.
TEST_F(FrameProgram, WithVerticalRetraceOnTheFrameWaitsForTheRefresh) {
    Run({}, [](int frame) {  // the switch set in the boot settings the next start reads
        if (frame != 2) return;
        BootSettingBlock block = *GetGameSystemInf()->GetBootSetting();
        block.vSync = 1;
        GetGameSystemInf()->SetBootSetting(&block);
        hl::Close(g_MainWindow);
    });
    bool retrace = false;
    std::vector<DWORD> frameTimes;
    int code = Run({}, [&](int frame) {
        if (frame == 2) retrace = g_Graphics.IsVSyncEnabled();
        if (frame > 10 && frame <= 30) frameTimes.push_back(g_FrameTimer.GetRawFrameTime());
        if (frame == 30) hl::Close(g_MainWindow);
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(retrace);
    ASSERT_EQ(frameTimes.size(), 20u);
    EXPECT_GE(*std::min_element(frameTimes.begin(), frameTimes.end()), 16u);
    // Nor does it wait longer than the refresh: a frame is one refresh on the virtual clock.
    EXPECT_LE(*std::max_element(frameTimes.begin(), frameTimes.end()), 17u);
}

// A display that becomes too small for the window while the game is minimised: once restored,
// the game runs full screen, as it would have at once had it been shown.
TEST_F(FrameProgram, ADisplayThatShrankWhileMinimisedTakesTheRestoredGameFullScreen) {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    bool windowMode = true, fullScreen = false, onlyFullScreen = false;
    int code = Run({}, [&](int frame) {
        // Queued together, taken in turn: the change comes while the window is minimised (no
        // frame runs then).
        if (frame == 3) {
            hl::Minimize(g_MainWindow);
            hl::SetScreen(800, 600, 32);
            hl::DisplayChange(32);
            hl::Restore(g_MainWindow);
        }
        if (frame != 10) return;
        windowMode = GetGameSystemInf()->IsWindowMode();
        fullScreen = hl::ViewOf(g_MainWindow).fullScreen;
        onlyFullScreen = g_FullScreenOnly != 0;
        hl::Close(g_MainWindow);
    });
    hl::SetScreen(screenWidth, screenHeight);
    g_FullScreenOnly = 0;
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(onlyFullScreen);
    EXPECT_FALSE(windowMode);
    EXPECT_TRUE(fullScreen);
}

// A display too small for the window runs the game full screen only: with settings that say
// windowed (new ones do), the player agrees and the game opens full screen, and the boot settings
// it keeps say so too.
TEST_F(FrameProgram, AFullScreenOnlyDisplayStartsFullScreenOverWindowedSettings) {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    hl::SetScreen(800, 600, 32);
    hl::QueueMessageBoxAnswer(IDYES);
    bool windowMode = true, fullScreen = false;
    DWORD storedFormat = 0;
    int code = Run({}, [&](int frame) {
        if (frame != 2) return;
        windowMode = GetGameSystemInf()->IsWindowMode();
        fullScreen = hl::ViewOf(g_MainWindow).fullScreen;
        storedFormat = GetGameSystemInf()->GetBootSetting()->screenFormat;
        hl::Close(g_MainWindow);
    });
    hl::SetScreen(screenWidth, screenHeight);
    EXPECT_EQ(code, 0);
    const std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, kTextSmallDesktop);
    EXPECT_FALSE(windowMode);
    EXPECT_TRUE(fullScreen);
    EXPECT_NE(storedFormat, 0u);
}

TEST_F(FrameProgram, AMissingProductLibraryShowsItsMessageAndExitsZero) {
    SetProductLibraryName("kq_missing.dll");
    hl::QueueMessageBoxAnswer(IDOK);
    EXPECT_EQ(Run({}, nullptr), 0);
    std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("kq7610.dll / kq7610d.dll"), std::string::npos);
    EXPECT_NE(boxes[0].text.find("ErrorIndex(1), Error(126 : 0x0000007E)"), std::string::npos);
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST_F(FrameProgram, ASecondInstanceBringsTheFirstToTheFrontAndExits) {
    const char* name = "VelkCorp|kq7735|{78E9BBAB-1A0E-4ffa-B2BF-F8552BD3D4EE}";
    HANDLE first = CreateMutexA(nullptr, TRUE, name);
    ASSERT_NE(first, nullptr);
    std::atomic<int> activations{0};
    platform::InstanceSetActivateHandler([&activations] { ++activations; });
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run({}, nullptr), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    platform::InstanceSetActivateHandler(nullptr);
    CloseHandle(first);
    EXPECT_EQ(activations.load(), 1);
    // Whoever started it (a terminal, ./run) is told why nothing else happens.
    EXPECT_EQ(said, "kq7735 is already running: its window was brought to the front.\n");
    std::vector<std::string> trace = TakeStartupTrace();
    EXPECT_TRUE(Contains(trace, "SecondInstance"));
    EXPECT_FALSE(Contains(trace, "AppInit"));
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST_F(FrameProgram, CommandLineOptions) {
    struct Case {
        const char* word;
        const char* step;  // the step the option leaves in the trace, or null
        bool loop;         // the game itself runs
        BYTE cheat;
    } const cases[] = {
        {"setting", "OptionSetting", false, 0},
        {"boot", "OptionBoot", true, 0},
        {"cheat", "OptionCheat", true, 1},
        {"Cheat", nullptr, true, 0},  // compared case-sensitively
        {"other", nullptr, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        CheatFlag = 0;
        SetStartupTraceEnabled(true);
        const bool settingsOnly = std::string(c.word) == "setting";
        if (settingsOnly) {
            hl::QueueMessageBoxAnswer(IDOK);  // new settings
            // the settings sheet: cancelled, confirming the question
            platform::dialogs::headless::OnDialogShown([](HWND dialog) {
                hl::QueueMessageBoxAnswer(IDYES);
                platform::dialogs::headless::Click(dialog, IDCANCEL);
            });
        }
        int code = Run({c.word, "cheat"}, [](int frame) {
            if (frame == 2) hl::Close(g_MainWindow);
        });
        EXPECT_EQ(code, 0);
        std::vector<std::string> trace = TakeStartupTrace();
        for (const char* step : {"OptionSetting", "OptionBoot", "OptionCheat"})
            EXPECT_EQ(Contains(trace, step), c.step != nullptr && std::string(step) == c.step)
                << step;
        EXPECT_EQ(Contains(trace, "MessageLoop"), c.loop);
        EXPECT_EQ(CheatFlag, c.cheat);
        EXPECT_TRUE(std::filesystem::exists(SaveFolder() / "kq7735-Sys.bin"));
        std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
        platform::dialogs::headless::OnDialogShown(nullptr);
        if (!c.loop) {
            ASSERT_EQ(boxes.size(), 2u);
            EXPECT_EQ(boxes[0].textUtf8, Utf8(kTextSettingsNotFound));
            EXPECT_EQ(boxes[1].textUtf8,
                      "設定の変更内容を破棄して設定を終了します。\nよろしいですか？");
        }
        std::filesystem::remove_all(documents_);
        std::filesystem::create_directories(documents_);
    }
    CheatFlag = 0;
}

// A window position kept in the settings opens the whole window inside the work area: a window
// once dragged low on a taller screen does not open with its bottom below the edge.
TEST_F(FrameProgram, TheWindowOpensWhollyInsideTheWorkArea) {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    hl::SetScreen(1280, 800);  // a work area of 1280 x 760
    RECT outer{0, 0, 1024, 576};
    AdjustWindowRectEx(&outer, kWindowedStyle, FALSE, 0);
    const LONG width = outer.right - outer.left, height = outer.bottom - outer.top;
    struct Case {
        POINT kept;
        POINT opened;
    } const cases[] = {
        {{10, 283}, {10, 760 - height}},
        {{1200, 700}, {1280 - width, 760 - height}},
        {{-400, -300}, {0, 0}},
        {{100, 90}, {100, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kept.x << "," << c.kept.y);
        // The player leaves the window there; the settings keep the place.
        ASSERT_EQ(Run({},
                      [&](int frame) {
                          if (frame != 2) return;
                          SetWindowPos(g_MainWindow, nullptr, c.kept.x, c.kept.y, 0, 0,
                                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                          hl::Close(g_MainWindow);
                      }),
                  0);
        ASSERT_EQ(GetGameSystemInf()->GetWindowPosX(), c.kept.x);
        ASSERT_EQ(GetGameSystemInf()->GetWindowPosY(), c.kept.y);
        RECT opened{};
        EXPECT_EQ(Run({},
                      [&](int frame) {
                          if (frame == 1) GetWindowRect(g_MainWindow, &opened);
                          if (frame == 2) hl::Close(g_MainWindow);
                      }),
                  0);
        EXPECT_EQ(opened.left, c.opened.x);
        EXPECT_EQ(opened.top, c.opened.y);
        EXPECT_EQ(opened.right - opened.left, width);
        EXPECT_EQ(opened.bottom - opened.top, height);
    }
    hl::SetScreen(screenWidth, screenHeight);
}

TEST_F(FrameProgram, AFailingInitialisationFunctionStopsTheStartWithItsIndex) {
    // A data folder whose data pack is loose files without the tray's layout.
    std::filesystem::path data = root_ / "data";
    std::filesystem::path bin = platform::ProgramFolder();
    std::filesystem::create_directories(data / "kq7710");
    for (const char* file : {"sh.bin", "gd.arc", "CDFiles.arc", "wnd.arc"})
        std::filesystem::copy_file(bin / "data" / file, data / file);
    std::filesystem::path stage = bin.parent_path() / "demo_stage" / "kq7710";
    for (const auto& entry : std::filesystem::directory_iterator(stage))
        if (entry.path().filename() != "TrayWnd.rcinfo.cd3")
            std::filesystem::copy_file(entry.path(), data / "kq7710" / entry.path().filename());
    std::string folder = platform::ToProgramPath(data.string()) + "\\";
    OverrideDataFoldersForTest(nullptr, folder.c_str());

    hl::QueueMessageBoxAnswer(IDOK);
    EXPECT_EQ(Run({}, nullptr), 1);
    std::vector<std::string> trace = TakeStartupTrace();
    EXPECT_TRUE(Contains(trace, "InitFunctions"));
    EXPECT_FALSE(Contains(trace, "AppStart"));
    EXPECT_FALSE(Contains(trace, "MessageLoop"));
    EXPECT_TRUE(LogHas("error : param=0x00000003, (0n3)"));
    EXPECT_FALSE(LogHas("error : param=0x00000004"));
    std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].textUtf8,
              "エラーが発生しました。 [ 00000000 ]\n\nアプリケーションを終了します。");
}

// A missing or broken data file, or no data folder at all: the fatal message tells what kind
// of failure it was, with its code, and the program ends with a failure code.
TEST_F(FrameProgram, MissingOrBrokenDataEndsWithTheFatalMessage) {
    const std::string general = "エラーが発生しました。 [ 00000000 ]";
    const std::string damaged =
        "インストールしたデータが破損している可能性があります。再インストールをしてください。";
    struct Case {
        const char* name;
        const char* removed;    // a file of the data folder left out, or "*" for the whole folder
        const char* truncated;  // a file cut to ten bytes
        std::string message;    // the fatal message's first line
        bool loop;              // the failure comes after the message loop began
        const char* told;       // the box shown before the fatal message, if any
    } const cases[] = {
        // Nothing reads gd.arc at start-up: the logo finds it missing or broken, and the message
        // tells the installation is damaged.
        {"no gd.arc", "gd.arc", nullptr, damaged + " [ hr80070002 ]", true, nullptr},
        {"broken gd.arc", nullptr, "gd.arc", "エラーが発生しました。 [ hr8007001e ]", true,
         nullptr},
        // A failed start-up reading or shader step: the general error.
        {"no wnd.arc", "wnd.arc", nullptr, general, false, nullptr},
        // The configuration is read first and tells that it is missing.
        {"no data folder", "*", nullptr, general, false,
         KQ_CP932("「Application.Config」が見つかりませんでした。")},
        {"broken sh.bin", nullptr, "sh.bin", general, true, nullptr},
    };
    const std::filesystem::path bin = platform::ProgramFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path data = root_ / "data";
        std::filesystem::remove_all(data);
        if (std::string(c.removed ? c.removed : "") != "*") {
            std::filesystem::copy(bin / "data", data, std::filesystem::copy_options::recursive);
            if (c.removed) std::filesystem::remove(data / c.removed);
            if (c.truncated) std::filesystem::resize_file(data / c.truncated, 10);
        }
        std::string folder = platform::ToProgramPath(data.string()) + "\\";
        OverrideDataFoldersForTest(nullptr, folder.c_str());
        if (c.told != nullptr) hl::QueueMessageBoxAnswer(IDOK);
        hl::QueueMessageBoxAnswer(IDOK);
        EXPECT_EQ(Run({}, nullptr), 1);
        std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
        if (c.told != nullptr) {
            ASSERT_EQ(boxes.size(), 2u);
            EXPECT_EQ(boxes[0].text, c.told);
            boxes.erase(boxes.begin());
            EXPECT_TRUE(LogHas("error : param=0x00000000, (0n0)"));  // the first function
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
        EXPECT_EQ(boxes[0].textUtf8, c.message + "\n\nアプリケーションを終了します。");
        EXPECT_EQ(Contains(TakeStartupTrace(), "MessageLoop"), c.loop);
    }
    OverrideDataFoldersForTest(nullptr, nullptr);
}

// Closes the window at the program's third frame; *looped tells whether the message loop ran.
std::function<void(int)> CloseAtFrame3(bool* looped) {
    return [looped](int frame) {
        *looped = true;
        if (frame == 3) hl::Close(g_MainWindow);
    };
}

TEST_F(FrameProgram, ADamagedExternalFontEndsTheStart) {
    // The demo data with the single-byte external font one byte longer than its digest says.
    std::filesystem::path data = root_ / "data";
    std::filesystem::copy(platform::ProgramFolder() + "/data", data);
    { std::ofstream(data / "eudc1.bin", std::ios::binary | std::ios::app) << '\0'; }
    std::string folder = platform::ToProgramPath(data.string()) + "\\";
    OverrideDataFoldersForTest(nullptr, folder.c_str());

    hl::QueueMessageBoxAnswer(IDOK);
    bool looped = false;
    EXPECT_EQ(Run({}, CloseAtFrame3(&looped)), 1);
    EXPECT_FALSE(looped);
    std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
    EXPECT_NE(boxes[0].text.find("[ hr8007049c ]"), std::string::npos) << boxes[0].textUtf8;
    EXPECT_TRUE(LogHas("id=0x01000000"));
    EXPECT_FALSE(LogHas("id=0x02000000")) << "the fonts after it are not tried";
    OverrideDataFoldersForTest(nullptr, nullptr);
}

TEST_F(FrameProgram, AnExternalFontOfAnotherFaceShowsTheFontWarningAndTheGameGoesOn) {
    // The demo data with the double-byte external font in the single-byte one's place, its digest
    // named for it: the file is the one described, but GDI does not find the face asked for.
    std::filesystem::path data = root_ / "data";
    std::filesystem::copy(platform::ProgramFolder() + "/data", data);
    std::filesystem::copy_file(data / "eudc2.bin", data / "eudc1.bin",
                               std::filesystem::copy_options::overwrite_existing);
    {
        std::string def = ReadFileBytes(data / "eudd.def");
        const std::size_t single = def.find('"'), dbl = def.find("ExternalDoubleByteFont");
        ASSERT_NE(dbl, std::string::npos);
        const std::size_t dblDigest = def.find('"', dbl);
        ASSERT_LT(single, dbl);
        def.replace(single + 1, 32, def.substr(dblDigest + 1, 32));
        std::ofstream(data / "eudd.def", std::ios::binary | std::ios::trunc) << def;
    }
    std::string folder = platform::ToProgramPath(data.string()) + "\\";
    OverrideDataFoldersForTest(nullptr, folder.c_str());

    hl::QueueMessageBoxAnswer(IDOK);
    bool looped = false;
    EXPECT_EQ(Run({}, CloseAtFrame3(&looped)), 0);
    EXPECT_TRUE(looped);
    std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // "フォントテーブルの構築に失敗しました。"
    EXPECT_NE(boxes[0].textUtf8.find("\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xB3\xE3\x83\x88\xE3\x83\x86"
                                     "\xE3\x83\xBC\xE3\x83\x96\xE3\x83\xAB"),
              std::string::npos);
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONWARNING));
    EXPECT_TRUE(LogHas("id=0x01000000"));
    EXPECT_FALSE(LogHas("id=0x02000000"));
}

// A registry store that cannot be read is set aside, and the log says so where the other start-up
// lines are.
TEST_F(FrameProgram, ABrokenRegistryStoreIsSetAsideAndLogged) {
    const fs::path store = platform::RegistryFile();
    fs::create_directories(store.parent_path());
    std::ofstream(store, std::ios::binary) << "not a registry store\n";
    platform::ReloadRegistry();
    EXPECT_EQ(Run({},
                  [](int frame) {
                      if (frame == 2) hl::Close(g_MainWindow);
                  }),
              0);
    EXPECT_TRUE(fs::exists(store.string() + ".corrupt"));
    EXPECT_TRUE(LogHas("registry store could not be read: set aside as \"" + store.string() +
                       ".corrupt\""));
    fs::remove(store.string() + ".corrupt");
}

// Closing the main window: with the quit confirmation on, the player is asked and No keeps the
// game running; with it off the window closes at once.
TEST_F(FrameProgram, ClosingAsksForConfirmationOnlyWhenTheSettingSaysSo) {
    struct Case {
        const char* name;
        bool confirm;
        int answer;  // 0: no box expected
        bool keepsRunning;
    } const cases[] = {
        {"no confirmation", false, 0, false},
        {"confirmed", true, IDYES, false},
        {"declined", true, IDNO, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.answer != 0) hl::QueueMessageBoxAnswer(c.answer);
        bool runningAfterClose = false;
        EXPECT_EQ(Run({},
                      [&](int frame) {
                          if (frame == 2) {
                              GetGameSystemInf()->SetConfirmEnabled(8, c.confirm);
                              hl::Close(g_MainWindow);
                          }
                          if (frame == 6) {
                              runningAfterClose = true;
                              GetGameSystemInf()->SetConfirmEnabled(8, false);
                              hl::Close(g_MainWindow);
                          }
                      }),
                  0);
        EXPECT_EQ(runningAfterClose, c.keepsRunning);
        std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
        ASSERT_EQ(boxes.size(), c.answer != 0 ? 1u : 0u);
        if (c.answer != 0) {
            EXPECT_EQ(boxes[0].textUtf8, Utf8(kTextQuitConfirm));
            EXPECT_EQ(boxes[0].type & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
        }
    }
}

// The data folder's path may have 210 bytes; one more is refused before anything is read.
TEST_F(FrameProgram, ADataFolderPathOf211BytesIsRefused) {
    const std::string base = platform::ToProgramPath(root_.string()) + "\\";
    for (size_t length : {size_t{210}, size_t{211}}) {
        SCOPED_TRACE(length);
        const std::string name(length - base.size() - 1, 'd');
        fs::remove_all(root_ / name);
        fs::copy(fs::path(platform::ProgramFolder()) / "data", root_ / name,
                 fs::copy_options::recursive);
        const std::string folder = base + name + "\\";
        ASSERT_EQ(folder.size(), length);
        OverrideDataFoldersForTest(nullptr, folder.c_str());
        const bool refused = length > 210;
        if (refused) hl::QueueMessageBoxAnswer(IDOK);
        SetStartupTraceEnabled(true);
        EXPECT_EQ(Run({},
                      [](int frame) {
                          if (frame == 2) hl::Close(g_MainWindow);
                      }),
                  0);
        EXPECT_EQ(Contains(TakeStartupTrace(), "MessageLoop"), !refused);
        std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
        ASSERT_EQ(boxes.size(), refused ? 1u : 0u);
        if (refused) {
            EXPECT_EQ(boxes[0].textUtf8, Utf8(kTextCdPathTooLong));  // checked first
        }
        fs::remove_all(root_ / name);
    }
    OverrideDataFoldersForTest(nullptr, nullptr);
}

// The main window carries the product library's icon (icon 1, 32 x 32).
TEST_F(FrameProgram, TheWindowHasTheProductIcon) {
    ULONG_PTR icon = 0;
    hl::WindowView view;
    EXPECT_EQ(Run({},
                  [&](int frame) {
                      if (frame != 2) return;
                      icon = GetClassLongPtrA(g_MainWindow, GCL_HICON);
                      view = hl::ViewOf(g_MainWindow);
                      hl::Close(g_MainWindow);
                  }),
              0);
    EXPECT_NE(icon, 0u);
    EXPECT_EQ(view.iconWidth, 32);
    EXPECT_EQ(view.iconHeight, 32);
}

}  // namespace
}  // namespace frame_test
