// Command masks from tables a screen polled itself, over the whole key assignment of an input
// object: for a screen that reads the keyboard and one device on its own instead of through the
// frame's update. Every binding of a command raises its bits: a keyboard binding reads the key
// table at its code, a device binding reads the 64-button table at its code whatever its device
// number (the table is that one device's buttons); a device code of 64 or more counts for none.
// A table entry counts when its bit 7 is set. The battle reads its input this way.
#pragma once

#include "core/input.h"
#include "platform/kernel/win_types.h"

// The bits of every binding whose key or button is held.
DWORD MaskOfHeld(const CInputPlus& input, const BYTE keys[256], const BYTE deviceButtons[64]);
// The bits of every binding whose key or button is held now and was not before.
DWORD MaskOfPushed(const CInputPlus& input, const BYTE keysNow[256], const BYTE keysBefore[256],
                   const BYTE buttonsNow[64], const BYTE buttonsBefore[64]);
