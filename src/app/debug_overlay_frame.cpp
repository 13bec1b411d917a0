/*
 * Feeds the overlay the global graphics object and clamped frame time.
 */
#include "app/debug_overlay.h"
#include "core/frame_timer.h"
#include "graphics/graphics.h"

void DrawDebugOverlay() {
    DrawDebugOverlayOn(&g_Graphics, g_FrameTimer.GetFrameTime());
}
