// The message loop and the frame routine: device recovery, the frame timer, input, the task
// step, drawing the virtual screen, presenting and pacing.
#pragma once

#include <functional>

#include "platform/kernel/win_types.h"

// Runs the loop until WM_QUIT; returns its wParam. Memory that runs out in any turn ends the game
// with the error box; once the session ends (SessionEndSignal) the main window closes at the next
// turn, without the quit question.
WPARAM RunMessageLoop();
bool IsFrameAllowed();
bool AppFrame();
void FailFrame();

// How the last frame was paced (for the pacing tests and the benchmark).
struct FramePacing {
    DWORD elapsed = 0;  // milliseconds since the frame's timer update
    DWORD target = 0;   // the frame time aimed at
    bool noWait = false;
    bool workerBusy = false;
    DWORD sleep = 0;  // what the frame slept
};
// Read-outs of the last frame's pacing, for the tests of the frame loop; the loop itself keeps
// them.
FramePacing GetLastFramePacing();
DWORD GetLastFrameSleep();

extern DWORD g_ActiveAndForeground;

// Called on the main thread after every frame routine (tests drive the program through it).
using FrameObserver = std::function<void()>;
void SetFrameObserver(FrameObserver observer);
