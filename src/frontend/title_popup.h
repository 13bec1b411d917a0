// The title's pop-up menu: its model is built from the title's list of the part-menu tables with
// the title's own item pictures, opened through the pop-up menu task, and its choice carried out
// (sound switches, the configuration screen, window or full screen).
#pragma once

#include "core/task_info.h"
#include "dialogs/menu.h"
#include "dialogs/part_menu_tables.h"
#include "platform/kernel/win_types.h"

class CVTexture;

// The list of the part-menu tables that holds the title's rows: list 4 of the menu layout is the
// title's menu (the application configuration holds no menu table). The rows, and the item
// records filled from them, are those of the part menus.
constexpr DWORD TITLE_POPUP_LIST = 4;

// Item ids of the title's pop-up menu.
constexpr DWORD TITLE_POPUP_BGM = 1;
constexpr DWORD TITLE_POPUP_SE = 2;
constexpr DWORD TITLE_POPUP_VOICE = 3;
constexpr DWORD TITLE_POPUP_SYSTEM_SOUND = 4;
constexpr DWORD TITLE_POPUP_CONFIG = 5;
constexpr DWORD TITLE_POPUP_SCREEN_MODE = 6;

// Clears the menu and fills it from the title's rows; checks ids 1-4 from the sound switches and
// grays id 6 while the game runs full screen only. E_INVALIDARG for a null argument.
HRESULT BuildTitlePopupMenu(GsMenu::CMenu* menu, CVTexture* skin);
// One row (and a submenu head's rows, recursively).
HRESULT AddTitlePopupItem(GsMenu::CMenu* menu, const SPartMenuItemDef* row, CVTexture* skin);
// Builds the menu and opens it under parent; option 0 marks a menu opened by the mouse.
HRESULT OpenTitlePopup(CTaskInfo** slot, CTaskInfo* parent, GsMenu::CMenu* menu, CVTexture* skin,
                       DWORD option);
// Carries out a chosen id; false only for the configuration screen, which the caller opens.
bool HandleTitlePopupChoice(DWORD id);
