#include "app/main_loop.h"

#include <algorithm>
#include <new>

#include "adventure/game_globals.h"
#include "app/app_state.h"
#include "app/debug_overlay.h"
#include "app/exit_error.h"
#include "app/main_window.h"
#include "core/frame_timer.h"
#include "core/input.h"
#include "core/lib_utility.h"
#include "core/report.h"
#include "core/system_info.h"
#include "core/task_controller.h"
#include "core/worker_thread.h"
#include "data/game_system_inf.h"
#include "graphics/graphics.h"
#include "graphics/vfs.h"
#include "movie/dshow_render.h"
#include "platform/kernel/session_end.h"
#include "platform/kernel/time_api.h"
#include "platform/user/input.h"
#include "platform/user/message.h"
#include "save/slot_header.h"
#include "sound/sound_setup.h"

DWORD g_ActiveAndForeground = 0;

namespace {
LONG g_keepAlive = 0;
DWORD g_lastSleep = 0;
FramePacing g_lastPacing;
FrameObserver g_observer;
// Logical buttons: the two of the mouse, the skip button, and every other (the keys' and pads').
constexpr DWORD kMouseButtons = 0x3;
constexpr DWORD kSkipButton = 0x1000;
constexpr DWORD kOtherButtons = ~(kMouseButtons | kSkipButton);
// While the worker loads, a frame lasts at least this long (30 frames a second).
constexpr DWORD kBusyFrameMs = 33;
// The shortest sleep between frames, also when nothing asks to wait.
constexpr DWORD kMinSleepMs = 4;
// The sleep of a frame whose lost device cannot be restored yet.
constexpr DWORD kLostDeviceSleepMs = 10;
// How long the loop waits before it tries again to show the error box memory kept it from.
constexpr DWORD kMemoryRetrySleepMs = 10;
// The screen saver is kept away by a key event at most this often while the player holds buttons.
constexpr LONG kKeepAliveMs = 1000;
// A virtual key no keyboard has: pressing it tells the system the user is there without typing.
constexpr WORD kUnassignedVk = 0xE8;

void PaceFrame() {
    DWORD elapsed = g_FrameTimer.GetElapsedSinceUpdate();
    DWORD target = GetGameSystemInf()->GetFrameInterval();
    bool vsync = g_Graphics.IsVSyncEnabled();
    bool noWait = GetSkipFlag() != 0 || g_Input.IsHold(kSkipButton) != 0 || vsync ||
                  g_FrameTimer.IsResetPending();
    if (FrameTimeOverride != 0) target = FrameTimeOverride;
    bool busy = g_ThreadWorker.IsBusy();
    if (busy) {
        noWait = vsync;
        target = std::max<DWORD>(target, kBusyFrameMs);
    }
    DWORD sleep = (elapsed < target && !noWait) ? std::max<DWORD>(target - elapsed, kMinSleepMs)
                                                : kMinSleepMs;
    g_lastSleep = sleep;
    g_lastPacing = {elapsed, target, noWait, busy, sleep};
    Sleep(sleep);
}
}  // namespace

DWORD GetLastFrameSleep() {
    return g_lastSleep;
}
FramePacing GetLastFramePacing() {
    return g_lastPacing;
}
void SetFrameObserver(FrameObserver observer) {
    g_observer = std::move(observer);
}

bool IsFrameAllowed() {
    constexpr DWORD kRunning =
        APP_LOOP_RUNNING | APP_DEPTH_OK | APP_NO_MODE_SWITCH | APP_NOT_MINIMISED;
    if ((g_AppStateFlags & kRunning) != kRunning) return false;
    return g_WindowActive != 0 || !GetGameSystemInf()->IsStopWhenInactive();
}

void FailFrame() {
    ShowExitError(g_MainWindow);
    if (g_MainWindow != nullptr) PostMessageA(g_MainWindow, WM_APP_DESTROY, 0, 0);
}

bool AppFrame() {
    // A lost device is restored before anything is drawn; until it can be, the frame only waits.
    g_Graphics.TestCooperativeLevel();
    if (g_Graphics.IsDeviceLost()) {
        HRESULT hr = g_Graphics.RestoreLostDevice(true);
        if (hr < 0) {
            ExitErrorReprot(SOURCE_POS, 1, 3, static_cast<UINT>(hr));
            return false;
        }
        if (g_Graphics.IsDeviceLost()) {
            // Not yet restorable: give the system time instead of spinning.
            g_lastSleep = kLostDeviceSleepMs;
            Sleep(kLostDeviceSleepMs);
            return true;
        }
        g_Graphics.ClearDeviceResetFlag();
        g_FrameTimer.ResetDelta();
    }
    // Full screen takes the size the window has now, before anything is drawn.
    if (!FollowWindowSize()) return false;
    // The frame clock, the play time and the worker's tick; without a device the frame fails.
    g_FrameTimer.Update();
    if (PlayTimeSwitch != 0) AddPlayTime(g_FrameTimer.GetRawFrameTime());
    g_ThreadWorker.Tick(g_FrameTimer.GetRawFrameTime());
    if (g_Graphics.GetDevice() == nullptr) return false;
    // The pointer's place in the client area; moving it puts the game in mouse mode.
    LONG oldX = g_Input.GetMouseX();
    LONG oldY = g_Input.GetMouseY();
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(g_MainWindow, &p);
    if (g_MouseTracking)
        g_Input.SetMousePosition((static_cast<DWORD>(p.y) << 16) |
                                 (static_cast<DWORD>(p.x) & 0xFFFF));
    if (g_Input.GetMouseX() != oldX || g_Input.GetMouseY() != oldY) g_MouseMode = 1;
    // Input is read only while the window is active and in front.
    bool foreground = GetForegroundWindow() == g_MainWindow;
    g_ActiveAndForeground = (g_WindowActive && foreground) ? 1 : 0;
    g_Input.Update(g_ActiveAndForeground != 0, g_ActivatedThisFrame != 0,
                   g_FrameTimer.GetFrameTime());
    // Keep the screen saver away while the player uses the game.
    g_keepAlive -= static_cast<LONG>(g_FrameTimer.GetRawFrameTime());
    if (foreground && (g_Input.GetHold() != 0 || g_Input.GetPush() != 0)) {
        if (g_keepAlive <= 0 || g_Input.GetPush() != 0) {
            g_keepAlive = kKeepAliveMs;
            INPUT inputs[2]{};
            for (int i = 0; i < 2; ++i) {
                inputs[i].type = INPUT_KEYBOARD;
                inputs[i].ki.wVk = kUnassignedVk;
                inputs[i].ki.time = timeGetTime();
            }
            inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
            SendInput(2, inputs, sizeof(INPUT));
        }
    } else if (g_keepAlive <= 0) {
        g_keepAlive = 0;
    }
    // Mouse buttons put the game in mouse mode, any other button held takes it out.
    if ((g_Input.IsHold(kMouseButtons) | g_Input.IsPush(kMouseButtons) |
         g_Input.IsRelease(kMouseButtons) | g_Input.IsRepeat(kMouseButtons)) != 0)
        g_MouseMode = 1;
    else if (g_Input.IsHold(kOtherButtons) != 0)
        g_MouseMode = 0;
    // The tasks' step, drawn into the virtual screen.
    UpdateVoiceDucking(g_FrameTimer.GetFrameTime());
    g_VFS.BeginRender();
    CTaskController* controller = GetTaskController();
    if (controller == nullptr || !controller->Step()) return false;
    // The virtual screen stretched into the back buffer.
    if (g_VFSEnable != 0) {
        g_VFS.EndRender();
        g_Graphics.Clear();
        g_Graphics.BeginScene();
        g_Graphics.ApplyStateBlock();
        g_Graphics.EndScene();
        bool full = g_Graphics.GetScreenMode() == 1;
        g_VFS.Draw(g_ScreenRect.x, g_ScreenRect.y, g_ScreenRect.width, g_ScreenRect.height,
                   g_VFSFilter[full ? 2 : 0], g_VFSFilter[full ? 3 : 1]);
    }
    // The queued system sound, the debug message, then the back buffer to the screen (a
    // playing movie presents its own frames); the frame counts towards the frame rate.
    FlushSystemSeRequest();
    DrawDebugOverlay();
    if (!IsMoviePlaying()) {
        if (g_Graphics.Present(nullptr, nullptr, nullptr, nullptr) < 0)
            g_Graphics.TestCooperativeLevel();
    }
    // Counted every frame though no screen shows the figure: it is the frame rate a debugger reads.
    g_frameRateCounter.Update();
    // Pacing, then the frame's triggers cleared and its end marked.
    PaceFrame();
    g_MouseWheel.FrameUpdate(g_FrameTimer.GetFrameTime());
    g_Input.ClearFrameTriggers();
    g_FrameTimer.MarkFrameEnd();
    g_ActivatedThisFrame = 0;
    return true;
}

namespace {

// The session ends (a logout, a shut-down, an interrupt): the window closes as by its close
// button, without the quit question, and the shut-down keeps what the game keeps at its end.
void EndSessionWhenAsked() {
    const int sig = platform::SessionEndSignal();
    if (sig == 0 || g_MainWindow == nullptr) return;
    Report(SOURCE_POS, REPORT_INFO, "session end : signal %d", sig);
    SendMessageA(g_MainWindow, WM_CLOSE, 0, 0);
}

// One turn of the loop: the session's end when it was asked for, then a message, or else a frame
// (or the wait for one). False at WM_QUIT.
bool LoopTurn(MSG* msg) {
    EndSessionWhenAsked();
    if (PeekMessageA(msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg->message == WM_QUIT) return false;
        if (g_MainWindow == nullptr || g_Accelerators == nullptr ||
            !TranslateAcceleratorA(g_MainWindow, g_Accelerators, msg)) {
            TranslateMessage(msg);
            DispatchMessageA(msg);
        }
        return true;
    }
    if (!IsFrameAllowed()) {
        WaitMessage();
        return true;
    }
    if (!AppFrame()) FailFrame();
    if (g_observer) g_observer();
    return true;
}

// Memory ran out in a turn: the game ends with the error box. False when not even the box (and
// the window's close after it) could be had: the error stays recorded for the next try.
bool FailTurnForMemory() noexcept {
    try {
        ReportExitError(SOURCE_POS, E_OUTOFMEMORY);
        FailFrame();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

WPARAM RunMessageLoop() {
    timeBeginPeriod(1);
    MSG msg{};
    // Memory ran out and the error box is still owed: nothing else runs until it is shown.
    bool boxOwed = false;
    for (;;) {
        if (boxOwed) {
            boxOwed = !FailTurnForMemory();
            if (boxOwed) {
                Sleep(kMemoryRetrySleepMs);
                continue;
            }
        }
        // Memory that runs out anywhere in a turn (the look at the queue, a message's handling, a
        // frame) ends the game with the error box.
        try {
            if (!LoopTurn(&msg)) break;
        } catch (const std::bad_alloc&) {
            boxOwed = !FailTurnForMemory();
        }
    }
    timeEndPeriod(1);
    return msg.wParam;
}
