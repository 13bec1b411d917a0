// The look of every pop-up menu: one layout read at start-up from "ShortcutMenu.rcinfo.cd3" in
// "kq7710.bin", and one skin texture, "MenuBase.png" in "wnd.arc".
#pragma once

#include <vector>

#include "platform/kernel/win_types.h"

class CCdReader3Factor;
class CSTexture;
class CVTexture;

namespace GsMenu {

// An image drawn on a row: its size, its source by visual state (normal, highlighted, pressed,
// grayed), its offset in the row and its blend index.
struct SMenuImageGroup {
    SIZE size;
    POINT source[4];
    POINT unused[4];
    POINT offset;
    DWORD blend;
};

struct SShortcutMenuLayout {
    CVTexture* skin;  // set when a menu opens
    SIZE rowSize;
    POINT rowSource[4];  // by visual state
    POINT rowUnused[4];
    POINT grayedHighlightSource;
    SIZE separatorSize;  // also the size of each page's top and bottom edge
    POINT separatorSource;
    SMenuImageGroup subMenuImage2;  // drawn over the first
    SMenuImageGroup subMenuImage1;
    SMenuImageGroup checkMark;
    SMenuImageGroup checkBox;
    LONG rowGap;
};

// A rectangle of the skin: w or h below 1 is not drawn.
struct SMenuDecoration {
    LONG x, y, w, h;
};

// Drawn at the top-left of the first page.
struct SMenuCell {
    LONG offsetX, offsetY;
    LONG sourceX, sourceY;
    LONG w, h;
    DWORD blend;
};

constexpr DWORD SHORTCUT_MENU_ENTRY_COUNT = 6;
constexpr DWORD SHORTCUT_MENU_CELL_SIZE = 24;
// The menu's own words at the start of the file (rows, separator, four image groups, the two
// decorations), before the adventure part's layout words and lists.
constexpr DWORD SHORTCUT_MENU_FIXED_BYTES = 73 * 4;

// The loaded layout, its two decorations and its cells.
const SShortcutMenuLayout& GetShortcutMenuLayout();
const SMenuDecoration& GetShortcutMenuTopDecoration();
const SMenuDecoration& GetShortcutMenuBottomDecoration();
const std::vector<SMenuCell>& GetShortcutMenuCells();

// Reads a loaded layout file into the globals (and the adventure part's menu tables); a file
// without exactly six entries is refused with an error box and 0x8007049C, leaving them as they
// were.
HRESULT ReadShortcutMenuLayout(const CCdReader3Factor* reader);
HRESULT LoadShortcutMenuLayout();
void ReleaseShortcutMenuLayout();

// The skin: a 256 x 256 system-memory texture decoded from the PNG and its video texture.
HRESULT LoadShortcutMenuSkin();
void ReleaseShortcutMenuSkin();
CVTexture* GetShortcutMenuSkin();
CSTexture* GetShortcutMenuSkinImage();

}  // namespace GsMenu
