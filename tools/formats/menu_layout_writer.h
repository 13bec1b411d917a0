// Writer of the pop-up menus' layout file ("ShortcutMenu.rcinfo.cd3"): the menu's row, separator
// and image groups, the two decorations, the adventure part's menu definitions and the
// decoration cells, as one stream of values over six entries. Entry 0 holds the words and list 1;
// entries 1-3 mark where lists 2-4 begin, entry 4 where the cells begin, entry 5 where they end.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/kernel/win_types.h"

namespace kqtools {

struct MenuImageGroupDesc {
    LONG w = 0, h = 0;
    LONG offsetX = 0, offsetY = 0;
    std::array<POINT, 4> source{};  // normal, highlighted, pressed, grayed
};

struct PartMenuRecordDesc {
    DWORD id = 0;  // 0: a separator or a submenu's parent
    DWORD x = 0, y = 0;
    DWORD subList = 0;  // 1-3, 0 none
    BYTE checkable = 0;
};

struct ShortcutMenuLayoutDesc {
    LONG rowGap = 0;
    LONG rowW = 0, rowH = 0;
    std::array<POINT, 4> rowSource{};
    POINT grayedHighlightSource{};
    LONG separatorW = 0, separatorH = 0;
    POINT separatorSource{};
    MenuImageGroupDesc subMenuImage1, subMenuImage2, checkBox, checkMark;
    std::array<LONG, 4> top{};     // x, y, w, h in the skin
    std::array<LONG, 4> bottom{};  // x, y, w, h
    // The adventure part's layout words: base x, y, item w, h, four state offsets, the rewind
    // entry's index, its image for the start position and for one to three choices.
    std::array<DWORD, 21> partWords{};
    // The rewind submenu, the shortcut menus of a normal game and of a replay, the title's menu.
    std::array<std::vector<PartMenuRecordDesc>, 4> partLists;
    // x offset, y offset, source x, source y, w, h.
    std::vector<std::array<LONG, 6>> cells;
    // The reader expects six; other counts make files it refuses.
    DWORD entryCount = 6;
};

std::vector<BYTE> BuildShortcutMenuLayout(const ShortcutMenuLayoutDesc& desc);
bool WriteShortcutMenuLayout(const std::string& linuxPath, const ShortcutMenuLayoutDesc& desc,
                             std::string* error);

}  // namespace kqtools
