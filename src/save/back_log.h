// The back log: the text history shown over a frozen picture of the game, 14 lines at a time,
// with its scroll bar, the wheel, the keys and the page commands; choosing an entry replays its
// voice. It runs as a modal root task and hands control back when it closes. Its layout comes
// from "BackLog.rcinfo.cd3" and its pictures from "Log.4ag", both in "wnd.arc".
#pragma once

#include "platform/kernel/win_types.h"

class CTaskInfo;

// Opens the back log as the next root task (the adventure part passes no parent). While another
// root is pending it reports "error", opens nothing and returns success.
HRESULT OpenBackLog(CTaskInfo* parent, BYTE noAutoFocus);
// Releases the back log's picture; the next opening loads it again.
void ReleaseBackLogImage();

// Start-up and shut-down: the sprite lists of the layout.
HRESULT LoadBackLogLists();
void FreeBackLogLists();
