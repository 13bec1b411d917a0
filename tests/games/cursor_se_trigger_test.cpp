// The cursor sound trigger asks the sound layer for its system sound once per change of item.
#include <gtest/gtest.h>

#include "games/cursor_se_trigger.h"
#include "sound/system_se.h"

namespace {

TEST(CursorSeTrigger, RequestsTheSystemSoundOnceForEachNewItem) {
    TakeSystemSeRequest();
    CCursorSeTrigger trigger;
    struct Step {
        DWORD group, item;  // SetItem first unless item is ~0u
        DWORD sound;        // the sound PlayIfChanged asks for
        LONG requested;     // what the sound layer then holds for the frame (-1 nothing)
        const char* what;
    } const steps[] = {
        {0, 2, 1, 1, "a first item"},
        {0, ~0u, 1, -1, "no new item"},
        {0, 2, 1, -1, "the same item again"},
        {0, 3, 0, 0, "another item"},
        {1, 3, 2, 2, "a new group starts afresh"},
    };
    for (const Step& s : steps) {
        if (s.item != ~0u) trigger.SetItem(s.group, s.item);
        trigger.PlayIfChanged(s.sound);
        EXPECT_EQ(TakeSystemSeRequest(), s.requested) << s.what;
    }
    // Away and back between two calls: the item changed since the last call.
    trigger.SetItem(1, 4);
    trigger.SetItem(1, 3);
    trigger.PlayIfChanged(0);
    EXPECT_EQ(TakeSystemSeRequest(), 0);
}

}  // namespace
