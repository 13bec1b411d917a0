// The save/load screen: one modal screen in two modes over a frozen picture of the game. It shows
// the 100 player slots on 20 pages of five; in save mode the player writes the current play into
// a slot (with an optional comment), in load mode picks the slot to resume (the caller loads it).
// Both modes can delete a slot.
#pragma once

#include "platform/kernel/win_types.h"

class CTaskInfo;

// Opens the load screen as the pending root task. *slotOut becomes -1 at once and, when the
// screen has ended, n (1..100) to load slot n, 0 to start from the beginning (an empty slot was
// chosen) or -1 when nothing is to be loaded. Null slotOut: E_INVALIDARG; another root task
// pending: 0x80040200. noAutoFocus nonzero: no slot gets the focus on its own at first.
HRESULT OpenLoadScreen(CTaskInfo* parent, LONG* slotOut, DWORD noAutoFocus);
// Opens the save screen as the pending root task. captureThumbnail nonzero also prepares the
// thumbnail source from the next frame (PrepareSaveThumbnail); pass 0 when the caller prepared it.
HRESULT OpenSaveScreen(CTaskInfo* parent, DWORD noAutoFocus, DWORD captureThumbnail);
// Makes the screen-sized thumbnail source with room for 20 mosaic areas and asks for the next
// frame to be drawn into it.
HRESULT PrepareSaveThumbnail();

class CSSurface;
// The picture PrepareSaveThumbnail asked for, in system memory, so that a device reset while the
// save screen is open keeps it (null until asked, and after the save screen ends).
CSSurface* GetSaveThumbnailSource();
void ReleaseSaveThumbnailSource();
