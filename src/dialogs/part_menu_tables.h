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

// Allocates the four lists from the first five data offsets of the file (list i holds
// (offset[i + 1] - offset[i]) / 17 records and its terminator). Offsets that go backwards or past
// poolSize are refused with 0x8007049C.
HRESULT AllocPartMenuTables(const DWORD* offsets, DWORD poolSize);
// Reads the layout words and the four lists at the cursor's read pointer.
HRESULT ReadPartMenuLayout(CCdReader31* cursor);
void FreePartMenuTables();

const SPartMenuLayout* GetPartMenuLayout();
// List 1-4 (ended by id 0xFFFFFFFF), or null.
const SPartMenuItemDef* GetPartMenuList(DWORD list);
DWORD GetPartMenuListCount(DWORD list);
