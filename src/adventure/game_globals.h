// The game's globals read at start ("Application.Config.cd3"), and the process-wide flags the
// adventure part shares with the frame.
#pragma once

#include "platform/kernel/win_types.h"

HRESULT InitGameGlobals();
void ReleaseGameGlobals();
HRESULT DeleteTemporarySave();

extern BYTE PlayTimeSwitch;  // while set, the frame adds the frame time to the play time
extern BYTE CheatFlag;       // set by the "cheat" command-line option
