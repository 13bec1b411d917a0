// The text subsystem's start-up: the window skins (loaded by a job on the worker thread); the
// external characters and the font table have their own headers.
#pragma once

#include "platform/kernel/win_types.h"

HRESULT StartWindowSkinLoad(DWORD* outJobId);
bool AreWindowSkinsLoaded();
void ReleaseWindowSkins();
