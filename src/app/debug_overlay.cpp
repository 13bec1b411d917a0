/*
 * Draws the debug message in its own scene, alternating two colours on successive drawn frames.
 */
#include "app/debug_overlay.h"

#include "graphics/graphics.h"

char g_debugOverlayText[DEBUG_OVERLAY_SIZE] = {};
DWORD g_debugOverlayTime = 0;
DWORD g_debugOverlayBlink = 0;

bool DrawDebugOverlayOn(CGraphics* graphics, DWORD frameTime) {
    if (g_debugOverlayText[0] == '\0' || g_debugOverlayTime >= DEBUG_OVERLAY_DURATION) return false;
    // At 16 ms a frame, 625 draws reach 10000 and the next call draws nothing until the time is
    // set back.
    g_debugOverlayTime += frameTime;
    g_debugOverlayBlink = g_debugOverlayBlink == 0 ? 1 : 0;
    graphics->BeginScene();
    graphics->ApplyStateBlock();
    graphics->ResetViewport();
    graphics->DrawDebugText(10, 552, g_debugOverlayBlink != 0 ? 0xFFFF6464 : 0xFFFFC8C8, 0xFF000000,
                            g_debugOverlayText);
    graphics->EndScene();
    return true;
}
