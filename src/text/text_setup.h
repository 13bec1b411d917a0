// The text subsystem's start-up: external characters, the font table and the window skins
// (loaded by a job on the worker thread).
#pragma once

#include "platform/kernel/win_types.h"

HRESULT InitEudc(const char* dataFolder);
void ReleaseEudc();
HRESULT BuildFontTable(const char* dataFolder);
void ReleaseFontTable();
HRESULT StartWindowSkinLoad(DWORD* outJobId);
bool AreWindowSkinsLoaded();
void ReleaseWindowSkins();
