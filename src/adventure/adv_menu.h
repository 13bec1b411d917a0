// The adventure's in-game menus: the shortcut menu filled from the part-menu lists (the normal
// game's or the replay's), with the sound switches checked and the rewind entries of the recent
// auto saves, and the texts of the confirmations the menus ask.
#pragma once

#include <string>

#include "platform/kernel/win_types.h"

class CVTexture;
namespace GsMenu {
class CMenu;
}

// Shortcut menu item ids.
constexpr DWORD ADV_MENU_SAVE = 1;
constexpr DWORD ADV_MENU_LOAD = 2;
constexpr DWORD ADV_MENU_REWIND_FIRST = 3;  // 3, 4, 5: the newest, second and third auto save
constexpr DWORD ADV_MENU_REWIND_LAST = 5;
constexpr DWORD ADV_MENU_BGM = 6;
constexpr DWORD ADV_MENU_SE = 7;
constexpr DWORD ADV_MENU_VOICE = 8;
constexpr DWORD ADV_MENU_SYSTEM_SOUND = 9;
constexpr DWORD ADV_MENU_CONFIG = 10;
constexpr DWORD ADV_MENU_TITLE = 11;
constexpr DWORD ADV_MENU_SCREEN_MODE = 12;
constexpr DWORD ADV_MENU_HIDE = 13;
constexpr DWORD ADV_MENU_BACKLOG = 14;

// Clears menu and fills it from list 3 (replay) or list 2 (normal game) with the item images of
// texture; checks the sound switches, enables the screen-mode switch when the display can show
// both modes (greys it on a display that runs full screen only) and, in a normal game, keeps one
// rewind entry per auto save (newest first).
HRESULT FillShortcutMenu(GsMenu::CMenu* menu, CVTexture* texture, bool replay,
                         bool modeSwitchAvailable);

// "０" .. "９" for 0..9; "９" for anything larger.
const char* FullWidthDigit(DWORD value);
// The rewind question for an auto save of situation (0 start position, 1 choice, 2 mission) and
// count: count 0 names the situation alone, else "<count>つ前の<situation>".
std::string RewindConfirmText(DWORD situation, DWORD count);
// The count an auto-save entry shows: start positions none, the others their number.
DWORD RewindCount(DWORD situation, DWORD number);

// The title question: in a replay the scene selection is the way back.
const char* TitleConfirmText(bool replay);
