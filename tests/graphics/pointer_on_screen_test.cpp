// The pointer read in pixels of the 1024 x 576 screen through the window's mapping.
#include "graphics/pointer_on_screen.h"

#include <gtest/gtest.h>

#include "core/input.h"
#include "graphics/vfs.h"
#include "support/screen_mapping_scope.h"

namespace {

// A client of 1736 x 964 with the picture at one and a half times its size: bars of 100 beside
// it and of 50 above and below.
TEST(PointerOnScreen, MapsTheClientPositionBackThroughTheMapping) {
    const ScreenMappingScope mapping(ScreenMapping{100, 50, 1536, 864, 1.5, 1.5});
    struct Case {
        const char* what;
        int x, y;  // client pixels
        POINT at, clamped;
        bool overPicture;
    } const cases[] = {
        {"the picture's first pixel", 100, 50, {0, 0}, {0, 0}, true},
        {"its last", 1635, 913, {1023, 575}, {1023, 575}, true},
        {"inside, truncated", 100 + 451, 50 + 301, {300, 200}, {300, 200}, true},
        {"the bar left of it", 40, 500, {-40, 300}, {0, 300}, false},
        {"the bar right of it", 1636, 500, {1024, 300}, {1023, 300}, false},
        {"the bar above it", 700, 20, {400, -20}, {400, 0}, false},
        {"the bar below it", 700, 914, {400, 576}, {400, 575}, false},
        {"left of and above the window", -200, -100, {-200, -100}, {0, 0}, false},
        {"right of and below the window", 2000, 1400, {1266, 900}, {1023, 575}, false},
    };
    for (const Case& c : cases) {
        g_Input.SetMousePosition(static_cast<DWORD>(c.y) << 16 |
                                 (static_cast<DWORD>(c.x) & 0xFFFF));
        const ScreenPointer p = PointerOnScreen();
        EXPECT_EQ(p.at.x, c.at.x) << c.what;
        EXPECT_EQ(p.at.y, c.at.y) << c.what;
        EXPECT_EQ(p.clamped.x, c.clamped.x) << c.what;
        EXPECT_EQ(p.clamped.y, c.clamped.y) << c.what;
        EXPECT_EQ(p.overPicture, c.overPicture) << c.what;
    }
}

}  // namespace
