#include "graphics/pointer_on_screen.h"

#include "core/input.h"
#include "graphics/vfs.h"

ScreenPointer PointerOnScreen() {
    const ScreenMapping& map = g_ScreenMapping;
    const int x = g_Input.GetMouseX(), y = g_Input.GetMouseY();
    ScreenPointer p{};
    p.at = POINT{static_cast<LONG>((x - map.x) / map.scaleX),
                 static_cast<LONG>((y - map.y) / map.scaleY)};
    int cx = x, cy = y;
    p.overPicture = ClientToScreenPointInside(&map, &cx, &cy, 0, 0, 1024, 576);
    if (!p.overPicture) ClientToScreenPoint(&map, &cx, &cy, 0, 0, 1024, 576);
    p.clamped = POINT{cx, cy};
    return p;
}
