/*
 * Compares the last two items set and requests a sound when they differ; a second SetItem with the
 * same item before PlayIfChanged loses the change.
 */
#include "games/cursor_se_trigger.h"

#include "sound/system_se.h"

void CCursorSeTrigger::Reset() {
    reserved[0] = reserved[1] = 0;
    reserved2 = 0xFFFFFFFFu;
    current = previous = 0xFFFFFFFFu;
}

void CCursorSeTrigger::SetItem(DWORD newGroup, DWORD item) {
    if (newGroup != group) Reset();
    group = newGroup;
    previous = current;
    current = item;
}

void CCursorSeTrigger::PlayIfChanged(DWORD seIndex) {
    if (current != previous) RequestSystemSe(static_cast<LONG>(seIndex));
    previous = current;
}
