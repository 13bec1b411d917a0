// The device start (the last step of the start: window style, input, virtual-screen options,
// the Direct3D device, the UI root, the worker thread, the task controller, the remaining
// subsystems and the window timer) and the shut-down that the main window's destruction runs.
#pragma once

#include "app/app_state.h"
#include "platform/kernel/win_types.h"

HRESULT DeviceStart(const BootSetting* rec, DWORD displayFormat);
// The client size of the window in full screen (the whole display, shown over the desktop),
// which the back buffer, the virtual screen's place and the pointer mapping follow there.
void GetFullScreenClientSize(DWORD* width, DWORD* height);
void SetVirtualScreenLayout(bool windowed, DWORD fullWidth, DWORD fullHeight, DWORD virtualWidth,
                            DWORD virtualHeight, DWORD backWidth, DWORD backHeight);
void OnMainWindowDestroy(HWND window);
HRESULT InitInput();
void ResetInputDevices();
void ReadMovieType();
void StoreBootSetting(const BootSetting* rec);

extern BYTE g_MovieType;
// The marker file whose presence in the HD data folder selects the second movie type.
extern const char kMovieTypeMarker[];
