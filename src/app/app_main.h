// The program's entry routine and its first initialisation pass: the product data library, the
// single-instance rule, the paths and the log file, the initialisation functions, the command
// line, the application start and the device start, the message loop and the exit functions.
#pragma once

#include "platform/kernel/win_types.h"

int WinMain(HINSTANCE instance, HINSTANCE previous, char* cmdLine, int nCmdShow);
HRESULT CreateInstanceMutex(HANDLE* out, const char* name);
bool ActivateWindowByName(const char* className, const char* title);
bool BringRunningInstanceToFront(const char* instanceName, const char* title);
bool AppInit(HINSTANCE instance, const char* cmdLine, int nCmdShow);
bool SetupAppPaths();
void WriteBootLog();
bool RunSettingsOnly();
bool RunExitFunctions();

// The name under which the product data library is loaded ("kq7735.dll"); tests change it.
void SetProductLibraryName(const char* name);
