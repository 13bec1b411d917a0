// The two image sets of the save/load screen ("Save.4ag" for saving, "Load.4ag" for loading, in
// "wnd.arc"), each one image: the screen picture from which every sprite of the screen is cut.
// They are loaded once, normally by the initial loading job, and freed at shut-down.
#pragma once

#include "platform/kernel/win_types.h"

class CSTextureArray;

// Loads both sets unless they are loaded. isCancelled (may be null) is asked between images with
// arg; a cancelled load gives 0x800704C7 (logged as "cancel") and leaves both sets unloaded.
HRESULT LoadSaveLoadImages(DWORD (*isCancelled)(const void* arg), const void* arg);
void ReleaseSaveLoadImages();
// The set of the mode (save true: "Save.4ag"); null while not loaded.
CSTextureArray* GetSaveLoadImages(bool saveMode);
