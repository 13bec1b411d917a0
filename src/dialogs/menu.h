// The pop-up menu's model: an ordered list of items, each of which may own a submenu. The title
// screen and the adventure part build one before they open a menu; the open menu only reads it.
#pragma once

#include <vector>

#include "platform/kernel/win_types.h"

class CVTexture;

namespace GsMenu {

class CMenu;

constexpr DWORD MENU_ITEM_SEPARATOR = 0x10;
constexpr DWORD MENU_ITEM_GRAYED = 0x20;
constexpr DWORD MENU_ITEM_CHECKABLE = 0x40;
constexpr DWORD MENU_ITEM_CHECKED = 0x80;

struct SMenuItem {
    DWORD id;     // 0 is no valid id for the by-id operations
    DWORD flags;  // MENU_ITEM_*
    CVTexture* image;
    POINT source[4];  // label image: normal, highlighted, pressed, grayed
    POINT unused[4];
    SIZE labelSize;
    POINT labelOffset;
    CMenu* subMenu;  // owned by the item
};

class CMenu {
public:
    CMenu() = default;
    virtual ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    DWORD GetCount() const { return static_cast<DWORD>(items_.size()); }
    // Before index, or at the end when index is the count or more (-1 appends).
    HRESULT InsertItem(DWORD index, const SMenuItem* item);
    HRESULT SetItem(DWORD index, const SMenuItem* item);
    HRESULT GetItem(DWORD index, SMenuItem* out) const;
    // 0, or 1 when there is no such index.
    HRESULT RemoveItem(DWORD index);
    HRESULT EnableItemAt(DWORD index, bool enable);
    HRESULT EnableItem(DWORD id, bool enable);
    HRESULT CheckItem(DWORD id, bool check);
    HRESULT CreateSubMenu(DWORD index, CMenu** out);
    void Clear();

    // The item in place (null past the end), for the open menu.
    const SMenuItem* ItemAt(DWORD index) const {
        return index < items_.size() ? &items_[index] : nullptr;
    }

private:
    std::vector<SMenuItem> items_;
};

}  // namespace GsMenu
