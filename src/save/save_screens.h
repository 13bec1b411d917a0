// The save-data screens and the back log as far as the start and the shut-down of the program
// need them so far: their layouts are checked at start and the save-screen images are loaded
// once.
#pragma once

#include "platform/kernel/win_types.h"

HRESULT LoadSaveScreenImages(DWORD (*isCancelled)(const void* arg), const void* arg);
