// The message loop and the frame routine: device recovery, the frame timer, input, the task
// step, drawing the virtual screen, presenting and pacing.
#pragma once

#include <functional>

#include "platform/kernel/win_types.h"

// Runs the loop until WM_QUIT; returns its wParam.
WPARAM RunMessageLoop();
bool IsFrameAllowed();
bool AppFrame();
void FailFrame();

// How long the frame just run slept (milliseconds), for the pacing tests and the benchmark.
DWORD GetLastFrameSleep();

extern DWORD g_MouseMode;
extern DWORD g_ActiveAndForeground;

// Called on the main thread after every frame routine (tests drive the program through it).
using FrameObserver = std::function<void()>;
void SetFrameObserver(FrameObserver observer);
