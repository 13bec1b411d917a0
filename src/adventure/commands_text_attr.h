// The text attribute commands: rubies and font changes of character ranges on the current page,
// the scene's text size and colours, and the font face and speaking character of the next text.
// They store their settings in the current window's text pack or the scene parameters; the next
// text and the message window apply them.
#pragma once

#include "data/scenario_task.h"

namespace AdvPart {

// Ruby kinds 0..3 stay; any other gives 3.
WORD ClampRubyKind(DWORD kind);
// Script face 0 is font face 2, face 1 is 0x2000000; anything else is reported and gives 2.
LONG FaceIdFromScript(DWORD face);

HRESULT Ruby(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT RubyDelete(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT FontStyle(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT FontFace(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT SelaFont(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT TextCharacter(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

}  // namespace AdvPart
