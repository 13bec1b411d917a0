// The adventure part's menu definitions, read from the shortcut-menu layout file: a few layout
// words and four lists of item definitions (the rewind submenu, the shortcut menu of a normal
// game and of a replay, the title's menu).
#pragma once

#include "platform/kernel/win_types.h"

class CCdReader31;

struct SPartMenuItemDef {
    DWORD id;  // 0xFFFFFFFF ends a list
    DWORD x, y;
    DWORD baseX, baseY;
    BYTE checkable;
    const SPartMenuItemDef* subMenu;  // list 1-3, or null
};

struct SPartMenuLayout {
    DWORD baseX, baseY;
    DWORD itemWidth, itemHeight;
    POINT stateOffset[4];
    DWORD rewindIndex;
    POINT rewindStartImage;
    POINT rewindChoiceImage[3];
};

constexpr DWORD PART_MENU_LIST_COUNT = 4;
constexpr DWORD PART_MENU_RECORD_SIZE = 17;
constexpr DWORD PART_MENU_LAYOUT_WORDS = 21;
constexpr DWORD PART_MENU_SUB_LIST_MAX = 3;  // only lists 1-3 can be submenus

// Allocates the four lists from the first five data offsets of the file. Entry 0 holds
// leadBytes of the caller's own words, the layout words and list 1; entries 1-3 begin lists 2-4,
// entry 4 ends list 4. Each list gets its records and a terminator. A list region that ends
// before it begins, runs past poolSize or is not whole records is refused with 0x8007049C.
HRESULT AllocPartMenuTables(const DWORD* offsets, DWORD poolSize, DWORD leadBytes);
// Reads the layout words and the four lists at the cursor's read pointer. A submenu number above
// 3 is refused with 0x8007049C (the lists stay allocated; the caller frees them).
HRESULT ReadPartMenuLayout(CCdReader31* cursor);
void FreePartMenuTables();

const SPartMenuLayout* GetPartMenuLayout();
// List 1-3 (the adventure part's) or 4 (the title's), ended by id 0xFFFFFFFF; null for any
// other number or before the file was read.
const SPartMenuItemDef* GetPartMenuList(DWORD list);
DWORD GetPartMenuListCount(DWORD list);
