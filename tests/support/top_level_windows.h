// How many top-level windows the process has now: a test that opens and closes dialogs checks
// that none is left behind.
#pragma once

#include "platform/user/window.h"

namespace kqtest {

inline int TopLevelWindowCount() {
    int count = 0;
    EnumWindows(
        [](HWND, LPARAM counter) -> BOOL {
            ++*reinterpret_cast<int*>(counter);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}

}  // namespace kqtest
