// The application start: settings, global save, desktop check, the outside boot-configuration
// dialog, the main window, cursors, fonts, accelerators and the Direct3D object.
#pragma once

#include "app/app_state.h"
#include "app/boot_config.h"
#include "platform/kernel/win_types.h"

HRESULT AppStart(HINSTANCE instance, const char* cmdLine, int nCmdShow, BootSetting* rec,
                 bool forceBootDialog, DWORD* displayFormat);
bool CheckDesktopMode();
bool LoadBootSetting(BootSetting* rec);
int LoadCursors();
// Gives the settings sheet what it needs before the game runs (title, cursors).
void InstallStandaloneSettingSheetHost();

void BootCfgReport(const char* file, UINT line, HRESULT hr, const char* fmt, ...);
UINT BootCfgCommand(UINT context, UINT code, HWND owner);

// The boot-configuration library, loaded from the program's folder.
bool BindBootConfigLibrary();
void UnbindBootConfigLibrary();
HRESULT BootCfgGetAdapterDisplayMode(D3DDISPLAYMODE* out);
// Tells the player that the settings file or the global save at `path` cannot be read and is kept
// as it is: a folder in its place as a folder (isFolderText), else unreadableText; both take the
// path.
void TellSaveRecordUnreadable(const char* path, const char* unreadableText,
                              const char* isFolderText);
// Hands the save folder, the file names and the display mode to the settings and sizes the
// per-character arrays of the settings and the global save (the game's configuration is read).
HRESULT PrepareSaveRecords();
