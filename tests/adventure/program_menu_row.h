// The rows of the adventure's pop-up menu as the whole-program tests find them to click.
#pragma once

#include "core/task_utility.h"
#include "dialogs/popup_menu.h"
#include "ui/ui_item.h"

namespace frame_test {

// The open pop-up menu's row of menu item `id` when it can be chosen, else null.
inline const DuVUR::CItem* PopupRow(CTaskInfo* popupTask, DWORD id) {
    GsMenu::CTWork_PopupMenu* menu = nullptr;
    if (!GsMenu::IsPopupMenuOpen(popupTask) || FAILED(CastTaskWork(popupTask, &menu)))
        return nullptr;
    const DuVUR::CItem* container = menu->GetContainer();
    for (DWORD i = 0; container != nullptr && i < container->GetChildCount(); ++i) {
        const DuVUR::CItem* row = container->GetChildAt(i);
        const auto* record = row->GetUserPointer<GsMenu::SMenuRow>();
        if (record != nullptr && record->level == 0 && record->item.id == id && record->state != 3)
            return row;
    }
    return nullptr;
}

}  // namespace frame_test
