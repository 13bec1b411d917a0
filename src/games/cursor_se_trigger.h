// The hover sound of the selection screens: `CCursorSeTrigger` remembers which item the cursor is
// on and asks for a system sound once each time that item changes.
#pragma once

#include "platform/kernel/win_types.h"

class CCursorSeTrigger {
public:
    CCursorSeTrigger() { Reset(); }
    void Reset();
    // An item of another group than the stored one starts afresh.
    void SetItem(DWORD newGroup, DWORD item);
    // Requests system sound seIndex when the item changed since the last call.
    void PlayIfChanged(DWORD seIndex);

    DWORD reserved[2] = {};
    DWORD group = 0;
    DWORD reserved2 = 0;
    DWORD current = 0;
    DWORD previous = 0;
};
