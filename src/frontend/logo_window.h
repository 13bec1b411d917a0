// The message window over the logo stand-in's picture: made with the skin a new game starts with,
// faded in, given a named line revealed at the text speed, and the page-end wait icon at the end
// of the text. It stays until the adventure part drives the window itself.
#pragma once

#include "core/task_info.h"
#include "platform/kernel/win_types.h"

// Creates the window and its wait icon under the parent task (null: at the top level); a failure is reported and the
// picture goes on without them.
HRESULT StartLogoWindow(CTaskInfo* parent);
// Once per frame: the wait icon appears at the end of the revealed text.
void StepLogoWindow();
// True once the line is revealed and the wait icon shown.
bool IsLogoWindowAtPageEnd();
// Forgets the window (its tasks end with their parent).
void ReleaseLogoWindow();
