// The debug message overlay: nothing without a message; a message blinks for ten seconds.
#include <gtest/gtest.h>

#include <cstring>

#include "app/debug_overlay.h"
#include "graphics/graphics.h"

namespace {

TEST(DebugOverlayTest, AMessageBlinksForTenSecondsAndAnEmptyOneDrawsNothing) {
    CGraphics graphics;  // no device: the calls only have to be safe
    g_debugOverlayText[0] = '\0';
    g_debugOverlayTime = 0;
    g_debugOverlayBlink = 0;
    EXPECT_FALSE(DrawDebugOverlayOn(&graphics, 16));
    EXPECT_EQ(g_debugOverlayTime, 0u);
    EXPECT_EQ(g_debugOverlayBlink, 0u);

    std::strcpy(g_debugOverlayText, "check");
    int drawn = 0;
    DWORD blinks = 0;
    while (DrawDebugOverlayOn(&graphics, 100)) {
        ++drawn;
        blinks += g_debugOverlayBlink;
    }
    EXPECT_EQ(drawn, 100);  // 100 frames of 100 ms
    EXPECT_EQ(blinks, 50u);
    EXPECT_EQ(g_debugOverlayTime, 10000u);
    g_debugOverlayText[0] = '\0';
    g_debugOverlayTime = 0;
}

}  // namespace
