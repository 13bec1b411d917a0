// The pop-up menu's model: insertion, replacement and removal with their submenus, and the by-id
// operations.
#include <gtest/gtest.h>

#include "dialogs/menu.h"

namespace {

using GsMenu::CMenu;
using GsMenu::SMenuItem;

// The item starts zeroed, so fields not set here are 0 or null. A submenu passed in still belongs
// to the caller until a menu accepts the item.
SMenuItem Item(DWORD id, DWORD flags = 0, CMenu* sub = nullptr) {
    SMenuItem item{};
    item.id = id;
    item.flags = flags;
    item.subMenu = sub;
    return item;
}

std::vector<DWORD> Ids(const CMenu& m) {
    std::vector<DWORD> ids;
    for (DWORD i = 0; i < m.GetCount(); ++i) ids.push_back(m.ItemAt(i)->id);
    return ids;
}

TEST(Menu, InsertAtOrBeyondTheCountAppends) {
    CMenu m;
    SMenuItem a = Item(1), b = Item(2), c = Item(3), d = Item(4);
    // The order grows as 1, then 1 2, then 3 1 2, then 3 1 2 4.
    EXPECT_EQ(m.InsertItem(0xFFFFFFFF, &a), S_OK);
    EXPECT_EQ(m.InsertItem(1, &b), S_OK);   // == count
    EXPECT_EQ(m.InsertItem(0, &c), S_OK);   // before the first
    EXPECT_EQ(m.InsertItem(99, &d), S_OK);  // beyond
    EXPECT_EQ(Ids(m), (std::vector<DWORD>{3, 1, 2, 4}));
}

TEST(Menu, RefusalsLeaveTheMenuAlone) {
    CMenu m;
    SMenuItem sep = Item(0, GsMenu::MENU_ITEM_SEPARATOR);
    SMenuItem out{};
    EXPECT_EQ(m.InsertItem(0, nullptr), E_INVALIDARG);
    ASSERT_EQ(m.InsertItem(0, &sep), S_OK);
    CMenu* sub = new CMenu;
    SMenuItem badSep = Item(0, GsMenu::MENU_ITEM_SEPARATOR, sub);
    EXPECT_EQ(m.InsertItem(0, &badSep), E_INVALIDARG);
    EXPECT_EQ(m.SetItem(0, &badSep), E_INVALIDARG);
    // A refused item does not hand over its submenu, so the test still owns it and must delete it.
    // Had the menu kept the pointer, it would be freed twice.
    delete sub;
    // The menu holds one item, so index 1 is the first past the end. Insertion takes it as an
    // append, but the calls on an existing item refuse it.
    EXPECT_EQ(m.SetItem(1, &sep), E_NOT_FOUND);
    EXPECT_EQ(m.GetItem(1, &out), E_NOT_FOUND);
    EXPECT_EQ(m.GetItem(0, nullptr), E_INVALIDARG);
    EXPECT_EQ(m.EnableItemAt(1, false), E_NOT_FOUND);
    EXPECT_EQ(m.CreateSubMenu(1, nullptr), E_NOT_FOUND);
    EXPECT_EQ(m.CreateSubMenu(0, nullptr), E_INVALIDARG);  // a separator
    // Removing past the end returns 1, which is not a failure code, so FAILED() does not catch it.
    EXPECT_EQ(m.RemoveItem(5), 1);
    // Id 0 is refused for the by-id calls, although the separator in the menu carries that id.
    EXPECT_EQ(m.EnableItem(0, false), E_INVALIDARG);
    EXPECT_EQ(m.CheckItem(0, true), E_INVALIDARG);
    EXPECT_EQ(m.GetCount(), 1u);
}

TEST(Menu, SetItemKeepsTheSubmenuItNamesAndDropsAnother) {
    CMenu m;
    SMenuItem a = Item(1);
    ASSERT_EQ(m.InsertItem(0, &a), S_OK);
    CMenu* sub = nullptr;
    ASSERT_EQ(m.CreateSubMenu(0, &sub), S_OK);
    SMenuItem inner = Item(9);
    ASSERT_EQ(sub->InsertItem(0, &inner), S_OK);

    SMenuItem same{};
    // The copy carries the submenu pointer. Handing the same pointer back to SetItem is what tells
    // the menu to keep that submenu.
    ASSERT_EQ(m.GetItem(0, &same), S_OK);
    same.flags = GsMenu::MENU_ITEM_GRAYED;
    ASSERT_EQ(m.SetItem(0, &same), S_OK);
    ASSERT_EQ(m.ItemAt(0)->subMenu, sub);
    EXPECT_EQ(sub->GetCount(), 1u);  // still alive (ASan would see a use after free)

    // The menu takes over this one when SetItem succeeds, so the test never deletes it.
    CMenu* other = new CMenu;
    SMenuItem replaced = Item(2, 0, other);
    ASSERT_EQ(m.SetItem(0, &replaced), S_OK);  // deletes the old submenu
    EXPECT_EQ(m.ItemAt(0)->subMenu, other);
    EXPECT_EQ(m.RemoveItem(0), S_OK);  // deletes the new one
    EXPECT_EQ(m.GetCount(), 0u);
}

TEST(Menu, ByIdOperationsTouchOnlyThisLevelAndTheRightKind) {
    CMenu m;
    using namespace GsMenu;
    // Index 0 is the only item that can be ticked by id 5: index 1 is not checkable, index 2 gets
    // a submenu below and index 3 has another id.
    SMenuItem items[] = {Item(5, MENU_ITEM_CHECKABLE), Item(5), Item(5, MENU_ITEM_CHECKABLE),
                         Item(6, MENU_ITEM_CHECKABLE)};
    for (SMenuItem& it : items) ASSERT_EQ(m.InsertItem(0xFFFFFFFF, &it), S_OK);
    CMenu* sub = nullptr;
    ASSERT_EQ(m.CreateSubMenu(2, &sub), S_OK);  // a checkable item with a submenu
    SMenuItem inner = Item(5, MENU_ITEM_CHECKABLE);
    ASSERT_EQ(sub->InsertItem(0, &inner), S_OK);

    // The call succeeds although two of the three items with this id are skipped.
    ASSERT_EQ(m.CheckItem(5, true), S_OK);
    EXPECT_TRUE(m.ItemAt(0)->flags & MENU_ITEM_CHECKED);
    EXPECT_FALSE(m.ItemAt(1)->flags & MENU_ITEM_CHECKED);  // not checkable
    EXPECT_FALSE(m.ItemAt(2)->flags & MENU_ITEM_CHECKED);  // has a submenu
    EXPECT_FALSE(m.ItemAt(3)->flags & MENU_ITEM_CHECKED);  // another id
    EXPECT_FALSE(sub->ItemAt(0)->flags & MENU_ITEM_CHECKED);

    ASSERT_EQ(m.EnableItem(5, false), S_OK);
    // Graying by id ignores the kind of item, so the plain item and the one with a submenu are
    // grayed too.
    for (DWORD i = 0; i < 3; ++i) EXPECT_TRUE(m.ItemAt(i)->flags & MENU_ITEM_GRAYED) << i;
    EXPECT_FALSE(m.ItemAt(3)->flags & MENU_ITEM_GRAYED);
    EXPECT_FALSE(sub->ItemAt(0)->flags & MENU_ITEM_GRAYED);
    // By index only the one item changes, although its neighbours share its id.
    ASSERT_EQ(m.EnableItemAt(1, true), S_OK);
    EXPECT_FALSE(m.ItemAt(1)->flags & MENU_ITEM_GRAYED);
    EXPECT_TRUE(m.ItemAt(0)->flags & MENU_ITEM_GRAYED);

    ASSERT_EQ(m.CheckItem(5, false), S_OK);
    EXPECT_FALSE(m.ItemAt(0)->flags & MENU_ITEM_CHECKED);
    m.Clear();
    EXPECT_EQ(m.GetCount(), 0u);
}

}  // namespace
