/*
 * Turns the title's table rows into a pop-up menu, opens it and carries out what was picked.
 * OpenTitlePopup rebuilds the model through BuildTitlePopupMenu before each opening, and the rows
 * go in one by one, with submenus filled by recursion. The check marks are read from the game
 * settings, the same object that HandleTitlePopupChoice changes, so a switch flipped by one choice
 * shows at the next opening. The caller owns the menu model and passes the chosen id back in.
 */
#include "frontend/title_popup.h"

#include "core/frame_timer.h"
#include "core/report.h"
#include "core/system_info.h"
#include "data/game_system_inf.h"
#include "dialogs/popup_menu.h"
#include "platform/user/message.h"
#include "sound/sound_manager.h"
#include "ui/ui_control.h"

namespace {

constexpr DWORD kTitlePopupContainer = 100;
constexpr DWORD kTitlePopupDrawPriority = 0xF700273B;
// Depth counts from 0 at the top list: submenu heads at depths 0 to 7 are taken, one at depth 8
// fails with E_INVALIDARG.
constexpr DWORD kTitlePopupDepthLimit = 8;

// The item record as the adventure part's menu fills it from the same tables: the four looks at
// the row's cell plus the layout's state offsets, the label at the row's base, the layout's item
// size.
GsMenu::SMenuItem TitlePopupItem(const SPartMenuItemDef* row, CVTexture* skin) {
    const SPartMenuLayout* layout = GetPartMenuLayout();
    GsMenu::SMenuItem item{};
    item.id = row->id;
    item.flags = row->checkable != 0 ? GsMenu::MENU_ITEM_CHECKABLE : 0;
    item.image = skin;
    // Each look is the row's cell shifted by that state's offset: a row at x 10 with a state
    // offset of 100 takes its picture from x 110.
    for (int k = 0; k < 4; ++k)
        item.source[k] = POINT{static_cast<LONG>(row->x) + layout->stateOffset[k].x,
                               static_cast<LONG>(row->y) + layout->stateOffset[k].y};
    item.labelOffset = POINT{static_cast<LONG>(row->baseX), static_cast<LONG>(row->baseY)};
    item.labelSize =
        SIZE{static_cast<LONG>(layout->itemWidth), static_cast<LONG>(layout->itemHeight)};
    return item;
}

// The row's kind follows from two fields. A nonzero id makes a plain item, even if subMenu is set;
// id 0 with a subMenu makes a submenu head; id 0 without one makes a separator. The end mark
// 0xFFFFFFFF is nonzero and would be inserted as an item, so callers must test for it first.
HRESULT AddTitlePopupRow(GsMenu::CMenu* menu, const SPartMenuItemDef* row, CVTexture* skin,
                         DWORD depth) {
    if (row->id != 0) {
        const GsMenu::SMenuItem item = TitlePopupItem(row, skin);
        const HRESULT hr = menu->InsertItem(0xFFFFFFFF, &item);
        if (hr < 0) ReportDXError(SOURCE_POS, hr);
        return hr;
    }
    if (row->subMenu != nullptr) {
        // The tables can name a list from inside itself; a chain that deep is not a menu.
        if (depth >= kTitlePopupDepthLimit)
            return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
        const GsMenu::SMenuItem item = TitlePopupItem(row, skin);
        HRESULT hr = menu->InsertItem(0xFFFFFFFF, &item);
        GsMenu::CMenu* sub = nullptr;
        // The head was just appended, so it is the last item: with three rows before it the count
        // is now 4 and its index 3.
        if (hr >= 0) hr = menu->CreateSubMenu(menu->GetCount() - 1, &sub);
        if (hr < 0) {
            ReportDXError(SOURCE_POS, hr);
            return hr;
        }
        for (const SPartMenuItemDef* r = row->subMenu; r->id != 0xFFFFFFFF; ++r) {
            hr = AddTitlePopupRow(sub, r, skin, depth + 1);
            // Rows added before the failure stay in the menu; the Clear in BuildTitlePopupMenu
            // removes them at the next build.
            if (hr < 0) return hr;
        }
        return S_OK;
    }
    GsMenu::SMenuItem separator{};
    separator.flags = GsMenu::MENU_ITEM_SEPARATOR;
    const HRESULT hr = menu->InsertItem(0xFFFFFFFF, &separator);
    if (hr < 0) ReportDXError(SOURCE_POS, hr);
    return hr;
}

}  // namespace

HRESULT AddTitlePopupItem(GsMenu::CMenu* menu, const SPartMenuItemDef* row, CVTexture* skin) {
    if (menu == nullptr || row == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    return AddTitlePopupRow(menu, row, skin, 0);
}

HRESULT BuildTitlePopupMenu(GsMenu::CMenu* menu, CVTexture* skin) {
    if (menu == nullptr || skin == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // The same model is filled again for each opening, and without this the rows would double.
    menu->Clear();
    // Without a list the menu stays empty, and the build still returns S_OK.
    if (const SPartMenuItemDef* rows = GetPartMenuList(TITLE_POPUP_LIST); rows != nullptr) {
        for (const SPartMenuItemDef* r = rows; r->id != 0xFFFFFFFF; ++r) {
            const HRESULT hr = AddTitlePopupItem(menu, r, skin);
            if (hr < 0) {
                ReportDXError(SOURCE_POS, hr);
                return hr;
            }
        }
    }
    const CGameSystemInf* settings = GetGameSystemInf();
    // The marks go by id, so this has to follow the insertion of the rows.
    menu->CheckItem(TITLE_POPUP_BGM, settings->IsBgmOn());
    menu->CheckItem(TITLE_POPUP_SE, settings->IsSeOn());
    menu->CheckItem(TITLE_POPUP_VOICE, settings->IsVoiceOn());
    menu->CheckItem(TITLE_POPUP_SYSTEM_SOUND, settings->IsSystemSoundOn());
    menu->EnableItem(TITLE_POPUP_SCREEN_MODE, g_FullScreenOnly == 0);
    return S_OK;
}

HRESULT OpenTitlePopup(CTaskInfo** slot, CTaskInfo* parent, GsMenu::CMenu* menu, CVTexture* skin,
                       DWORD option) {
    HRESULT hr = BuildTitlePopupMenu(menu, skin);
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    POINT at{0, 0};
    GetPopupMenuPosition(&at);
    GsMenu::SPopupMenuDesc desc{};
    desc.x = at.x;
    desc.y = at.y;
    desc.control = &g_UiControl;
    desc.parentItem = nullptr;
    desc.containerId = kTitlePopupContainer;
    desc.movePriority = 0;
    desc.drawPriority = kTitlePopupDrawPriority;
    desc.focusFirstRow = option == 0 ? 1 : 0;
    desc.menu = menu;
    hr = GsMenu::OpenPopupMenu(slot, parent, &desc);
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// Each sound switch is flipped from its current setting. An id without a case, such as 0, changes
// nothing and returns true, so the caller has nothing more to do for it.
bool HandleTitlePopupChoice(DWORD id) {
    CGameSystemInf* settings = GetGameSystemInf();
    switch (id) {
        case TITLE_POPUP_BGM:
            settings->SetBgmOn(!settings->IsBgmOn());
            // The replay follows the write, so that it runs with the new setting in place.
            g_SndManager.ReplayAll();
            return true;
        case TITLE_POPUP_SE:
            settings->SetSeOn(!settings->IsSeOn());
            g_SndManager.ReplayAll();
            return true;
        case TITLE_POPUP_VOICE:
            settings->SetVoiceOn(!settings->IsVoiceOn());
            return true;
        case TITLE_POPUP_SYSTEM_SOUND:
            settings->SetSystemSoundOn(!settings->IsSystemSoundOn());
            return true;
        case TITLE_POPUP_CONFIG:
            g_FrameTimer.ResetDelta();
            return false;
        case TITLE_POPUP_SCREEN_MODE:
            // Posting returns at once, so the mode switch happens when the window handles the
            // message and not in the middle of this call.
            PostMessageA(GetReportMainWindow(), WM_APP_MODE_SWITCH, 0, 0);
            return true;
        default:
            return true;
    }
}
