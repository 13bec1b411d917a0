/*
 * Edits the item list of a pop-up menu, in which submenus make the model a tree. Records are
 * copied in and out whole, but the submenu pointer in a stored record belongs to the list:
 * replacing, removing or clearing an item deletes its submenu, which clears its own items in turn.
 * Inserting or removing can move the stored items, so a pointer from ItemAt must not be kept
 * across such a change.
 */
#include "dialogs/menu.h"

#include <new>

#include "core/report.h"

namespace GsMenu {

namespace {
bool IsBadMenuRecord(const SMenuItem* item) {
    return item == nullptr || ((item->flags & MENU_ITEM_SEPARATOR) && item->subMenu != nullptr);
}
}  // namespace

CMenu::~CMenu() {
    Clear();
}

void CMenu::Clear() {
    for (SMenuItem& item : items_) delete item.subMenu;
    items_.clear();
}

// On success the list owns item->subMenu; on failure it stays with the caller. One submenu must
// not be given to two items, as each would delete it.
HRESULT CMenu::InsertItem(DWORD index, const SMenuItem* item) {
    if (IsBadMenuRecord(item))
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    try {
        if (index >= items_.size())
            items_.push_back(*item);
        else
            items_.insert(items_.begin() + index, *item);
    } catch (const std::bad_alloc&) {
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

HRESULT CMenu::SetItem(DWORD index, const SMenuItem* item) {
    if (IsBadMenuRecord(item))
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    if (index >= items_.size())
        return ReportHResult(E_NOT_FOUND, SOURCE_POS, REPORT_ERROR, kTextError);
    SMenuItem& old = items_[index];
    // A record read with GetItem, edited and written back carries the same submenu, which must
    // then survive.
    if (old.subMenu != item->subMenu) delete old.subMenu;
    old = *item;
    return S_OK;
}

HRESULT CMenu::GetItem(DWORD index, SMenuItem* out) const {
    if (out == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    if (index >= items_.size())
        return ReportHResult(E_NOT_FOUND, SOURCE_POS, REPORT_ERROR, kTextError);
    *out = items_[index];
    return S_OK;
}

HRESULT CMenu::RemoveItem(DWORD index) {
    if (index >= items_.size()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        // This value passes SUCCEEDED, so a caller must compare with S_OK to notice a bad index.
        return 1;
    }
    delete items_[index].subMenu;
    items_.erase(items_.begin() + index);
    return S_OK;
}

HRESULT CMenu::EnableItemAt(DWORD index, bool enable) {
    if (index >= items_.size())
        return ReportHResult(E_NOT_FOUND, SOURCE_POS, REPORT_ERROR, kTextError);
    if (enable)
        items_[index].flags &= ~MENU_ITEM_GRAYED;
    else
        items_[index].flags |= MENU_ITEM_GRAYED;
    return S_OK;
}

// Items that share an id are all changed, and an id that matches nothing still gives S_OK.
HRESULT CMenu::EnableItem(DWORD id, bool enable) {
    if (id == 0) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    for (SMenuItem& item : items_) {
        if (item.id != id) continue;
        if (enable)
            item.flags &= ~MENU_ITEM_GRAYED;
        else
            item.flags |= MENU_ITEM_GRAYED;
    }
    return S_OK;
}

HRESULT CMenu::CheckItem(DWORD id, bool check) {
    if (id == 0) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    for (SMenuItem& item : items_) {
        // Only a plain checkable item can carry the mark; others with this id are passed over
        // without an error.
        if (item.id != id || !(item.flags & MENU_ITEM_CHECKABLE) ||
            (item.flags & MENU_ITEM_SEPARATOR) || item.subMenu != nullptr)
            continue;
        if (check)
            item.flags |= MENU_ITEM_CHECKED;
        else
            item.flags &= ~MENU_ITEM_CHECKED;
    }
    return S_OK;
}

HRESULT CMenu::CreateSubMenu(DWORD index, CMenu** out) {
    if (index >= items_.size())
        return ReportHResult(E_NOT_FOUND, SOURCE_POS, REPORT_ERROR, kTextError);
    SMenuItem& item = items_[index];
    if (item.flags & MENU_ITEM_SEPARATOR)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CMenu* sub = new (std::nothrow) CMenu;
    if (sub == nullptr) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    // The old submenu goes only once the new one exists, so running out of memory leaves the item
    // as it was. Pointers to the old submenu end here.
    delete item.subMenu;
    item.subMenu = sub;
    if (out != nullptr) *out = sub;
    return S_OK;
}

}  // namespace GsMenu
