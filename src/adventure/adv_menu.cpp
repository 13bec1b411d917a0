/*
 * Fills the shortcut menu from a part-menu definition list and words the rewind and title
 * questions. FillShortcutMenu clears the menu, copies the list in with its sub-menus, then sets
 * the check marks from the game settings. In a normal game a second pass fits the rewind sub-menu
 * to the auto saves that exist, so it has to follow the pass that creates that sub-menu.
 * RewindCount serves both halves: its count picks an entry's image here and the number in the
 * question.
 */
#include "adventure/adv_menu.h"

#include <cstdio>

#include "core/report.h"
#include "data/game_system_inf.h"
#include "dialogs/menu.h"
#include "dialogs/part_menu_tables.h"
#include "platform/kernel/cp932_literal.h"
#include "save/auto_save.h"

namespace {

const char* const kFullWidthDigits[10] = {
    KQ_CP932("０"), KQ_CP932("１"), KQ_CP932("２"), KQ_CP932("３"), KQ_CP932("４"),
    KQ_CP932("５"), KQ_CP932("６"), KQ_CP932("７"), KQ_CP932("８"), KQ_CP932("９")};
const char* const kRewindToSituation = KQ_CP932("%sに戻ります。よろしいですか？");
const char* const kRewindBack = KQ_CP932("%sつ前の%sに戻ります。よろしいですか？");
const char* const kTitleQuestion = KQ_CP932("タイトルへ戻ります。よろしいですか？");
const char* const kSceneSelectQuestion = KQ_CP932("シーン選択へ戻ります。よろしいですか？");

// The item of a definition: its label in the four states at (x, y) plus the state offsets.
GsMenu::SMenuItem PartMenuItemOf(const SPartMenuItemDef& def, const SPartMenuLayout& layout,
                                 CVTexture* texture) {
    GsMenu::SMenuItem item{};
    item.id = def.id;
    if (def.checkable != 0) item.flags |= GsMenu::MENU_ITEM_CHECKABLE;
    // The entry with id 5 starts grey; FillRewindEntries clears the flag when an auto save stands
    // behind it.
    if (def.id == ADV_MENU_REWIND_LAST) item.flags |= GsMenu::MENU_ITEM_GRAYED;
    item.image = texture;
    // Each state has its own copy of the label in the texture: with def.x = 10 and a state offset
    // of 200, that state's source x is 210.
    for (int k = 0; k < 4; ++k)
        item.source[k] = POINT{static_cast<LONG>(def.x) + layout.stateOffset[k].x,
                               static_cast<LONG>(def.y) + layout.stateOffset[k].y};
    item.labelSize =
        SIZE{static_cast<LONG>(layout.itemWidth), static_cast<LONG>(layout.itemHeight)};
    item.labelOffset = POINT{static_cast<LONG>(def.baseX), static_cast<LONG>(def.baseY)};
    return item;
}

// Walks the list up to the id 0xFFFFFFFF; a null list adds nothing. Id 0 without a sub-list gives
// a separator, id 0 with one gives a parent whose sub-menu is filled by recursion, and a non-zero
// id gives a plain item. A failure leaves the items added so far in the menu.
HRESULT FillMenuFromPartList(GsMenu::CMenu* menu, const SPartMenuItemDef* list,
                             const SPartMenuLayout& layout, CVTexture* texture, int depth) {
    // The lists are three; a file whose lists name each other in a ring stops here.
    if (depth > 3) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    for (const SPartMenuItemDef* def = list; def != nullptr && def->id != 0xFFFFFFFF; ++def) {
        GsMenu::SMenuItem item{};
        if (def->id != 0 || def->subMenu != nullptr)
            item = PartMenuItemOf(*def, layout, texture);
        else
            item.flags = GsMenu::MENU_ITEM_SEPARATOR;
        // The count before the insertion is the new item's index, which CreateSubMenu needs below.
        const DWORD index = menu->GetCount();
        HRESULT hr = menu->InsertItem(index, &item);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        if (def->id == 0 && def->subMenu != nullptr) {
            GsMenu::CMenu* sub = nullptr;
            hr = menu->CreateSubMenu(index, &sub);
            if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            hr = FillMenuFromPartList(sub, def->subMenu, layout, texture, depth + 1);
            if (FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

// The label position of a rewind entry for an auto save; false when the layout has none.
bool RewindEntryImage(const SPartMenuLayout& layout, DWORD situation, DWORD count, POINT* out) {
    // Situation 0 has one image whatever the count; situation 1 has images for counts 1 to 3, so
    // count 2 takes rewindChoiceImage[1]. Otherwise out stays untouched and the caller keeps the
    // image set by the list.
    if (situation == 0) {
        *out = layout.rewindStartImage;
        return true;
    }
    if (situation == 1 && count >= 1 && count <= 3) {
        *out = layout.rewindChoiceImage[count - 1];
        return true;
    }
    return false;
}

// Pairs sub-menu item i with auto save i, then removes the surplus from the end. With three items
// and one save, item 0 is updated and items 2 and 1 go; with no saves the sub-menu ends up empty.
HRESULT FillRewindEntries(GsMenu::CMenu* menu, const SPartMenuLayout& layout) {
    GsMenu::SMenuItem parent{};
    if (FAILED(menu->GetItem(layout.rewindIndex, &parent)) || parent.subMenu == nullptr)
        return S_OK;  // a layout without the rewind entry: nothing to fill
    GsMenu::CMenu* sub = parent.subMenu;
    DWORD saves = GetAutoSaveCount();
    if (saves > AUTO_SAVE_SLOTS) saves = AUTO_SAVE_SLOTS;
    for (DWORD i = 0; i < saves && i < sub->GetCount(); ++i) {
        AutoSaveEntry entry{};
        HRESULT hr = GetAutoSaveEntry(i, &entry);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        // The item is read, changed and written back, so its id, label size and label offset stay
        // as the list set them.
        GsMenu::SMenuItem item{};
        hr = sub->GetItem(i, &item);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        item.flags &= ~GsMenu::MENU_ITEM_GRAYED;
        POINT image{};
        if (RewindEntryImage(layout, entry.situation, RewindCount(entry.situation, entry.number),
                             &image))
            for (int k = 0; k < 4; ++k)
                item.source[k] =
                    POINT{image.x + layout.stateOffset[k].x, image.y + layout.stateOffset[k].y};
        hr = sub->SetItem(i, &item);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    while (sub->GetCount() > saves) sub->RemoveItem(sub->GetCount() - 1);
    return S_OK;
}

}  // namespace

HRESULT FillShortcutMenu(GsMenu::CMenu* menu, CVTexture* texture, bool replay,
                         bool modeSwitchAvailable) {
    if (menu == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    menu->Clear();
    const SPartMenuLayout& layout = *GetPartMenuLayout();
    HRESULT hr = FillMenuFromPartList(menu, GetPartMenuList(replay ? 3 : 2), layout, texture, 0);
    if (FAILED(hr)) return hr;
    const CGameSystemInf* settings = GetGameSystemInf();
    menu->CheckItem(ADV_MENU_BGM, settings->IsBgmOn());
    menu->CheckItem(ADV_MENU_SE, settings->IsSeOn());
    menu->CheckItem(ADV_MENU_VOICE, settings->IsVoiceOn());
    menu->CheckItem(ADV_MENU_SYSTEM_SOUND, settings->IsSystemSoundOn());
    menu->EnableItem(ADV_MENU_SCREEN_MODE, modeSwitchAvailable);
    if (!replay) return FillRewindEntries(menu, layout);
    return S_OK;
}

const char* FullWidthDigit(DWORD value) {
    return kFullWidthDigits[value < 10 ? value : 9];
}

// A start position is one place, not the n-th of a kind: its entry has a single image and its
// question names it without a count. A choice or a mission counts back by its number.
DWORD RewindCount(DWORD situation, DWORD number) {
    return situation == 0 ? 0 : number;
}

// Count 0 selects the wording without a number. A count of 12 reads as 9, because FullWidthDigit
// stops there, and snprintf cuts a text that would not fit the buffer.
std::string RewindConfirmText(DWORD situation, DWORD count) {
    const char* name = GetAutoSaveSituationName(situation);
    char text[256];
    if (count == 0)
        std::snprintf(text, sizeof text, kRewindToSituation, name);
    else
        std::snprintf(text, sizeof text, kRewindBack, FullWidthDigit(count), name);
    return text;
}

const char* TitleConfirmText(bool replay) {
    return replay ? kSceneSelectQuestion : kTitleQuestion;
}
