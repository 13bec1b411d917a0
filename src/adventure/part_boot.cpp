/*
 * Holds the adventure's start slot and title id, initially 1.
 */
#include "adventure/part_boot.h"

DWORD AdvStartSlot = 0;

namespace {
INT g_applicationTitleId = 1;
}  // namespace

void SetApplicationTitleId(INT id) {
    g_applicationTitleId = id;
}

INT GetApplicationTitleId() {
    return g_applicationTitleId;
}
