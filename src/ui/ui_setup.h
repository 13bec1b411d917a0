// The start-up and shut-down of the dialogs, the tray, the choice list and the pop-up menu.
#pragma once

#include "platform/kernel/win_types.h"

HRESULT InitShortcutMenu();
HRESULT InitSystemTray();
HRESULT InitChoiceList();
void ReleasePopupMenuWork();
void ReleaseQueryDialog();
void ReleaseMessageDialogSupport();
void ReleaseMessageDialog();
void ReleaseMenu();
HRESULT LoadShortcutMenuImage();
HRESULT LoadMessageDialogResources(const char* hdDataFolder);
HRESULT LoadQueryDialogResources(const char* hdDataFolder);
HRESULT UploadMessageDialogTextures();
