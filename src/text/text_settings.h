// What text reads of the system settings, the global save and the scene that their records do not
// offer yet, answered with the values a new installation has. The settings and save records
// replace these when they grow the accessors.
#pragma once

#include "platform/kernel/win_types.h"

namespace text_settings {

// The interface-animation switch (on in a new installation).
bool IsInterfaceAnimation();
// The automatic mode's wait per character and per page, in milliseconds (0 and 0).
DWORD GetAutoWaitPerChar();
DWORD GetAutoWaitBase();
// The two player names of the global save (empty): at most size - 1 bytes and a terminator.
bool GetGlobalName1(char* out, UINT size, bool pad);
bool GetGlobalName2(char* out, UINT size, bool pad);

}  // namespace text_settings
