// The per-frame debug message overlay: a message put into g_debugOverlayText blinks at the
// bottom left of the screen for about ten seconds (its time counts the frame timer's clamped
// frame times). An empty text draws nothing, not even a scene; no part of the game writes the
// text, so the frame routine's call normally draws nothing.
#pragma once

#include "platform/kernel/win_types.h"

class CGraphics;

constexpr DWORD DEBUG_OVERLAY_SIZE = 1024;
constexpr DWORD DEBUG_OVERLAY_DURATION = 10000;  // ms

extern char g_debugOverlayText[DEBUG_OVERLAY_SIZE];
extern DWORD g_debugOverlayTime;
extern DWORD g_debugOverlayBlink;

// Called once per frame by the frame routine, after the scene and before presenting.
void DrawDebugOverlay();
// The same on a given graphics object and frame time; true when it drew.
bool DrawDebugOverlayOn(CGraphics* graphics, DWORD frameTime);
