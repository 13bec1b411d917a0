// The title part as the program's frame tests follow it: the title screen's work and its menu's
// work while the part task runs the title part (null before and after).
#pragma once

#include "core/task_controller.h"
#include "core/task_utility.h"
#include "frontend/title_menu.h"
#include "frontend/title_part.h"
#include "frontend/title_screen.h"

namespace frame_test {

inline TWork_CTitle7730* TitleScreenWork(CTaskInfo** task = nullptr) {
    CTaskController* controller = GetTaskController();
    CTaskInfo* part = controller != nullptr ? controller->GetDefaultRoot() : nullptr;
    auto* title = part != nullptr ? dynamic_cast<CTWork_TitlePart*>(part->GetWork()) : nullptr;
    if (title == nullptr || title->screenTask == nullptr) return nullptr;
    if (task != nullptr) *task = title->screenTask;
    return dynamic_cast<TWork_CTitle7730*>(title->screenTask->GetWork());
}

// The menu among the title screen's children, and its task.
inline TWork_CTitle7730Menu* TitleMenuWork(CTaskInfo** task = nullptr) {
    CTaskInfo* screen = nullptr;
    if (TitleScreenWork(&screen) == nullptr) return nullptr;
    CTaskNode* head = screen->GetChildren();
    for (CTaskNode* n = head->GetNext(); n != nullptr && n != head; n = n->GetNext()) {
        CTaskInfo* child = CTaskInfo::OwnerOf(n);
        auto* menu =
            child != nullptr ? dynamic_cast<TWork_CTitle7730Menu*>(child->GetWork()) : nullptr;
        if (menu != nullptr) {
            if (task != nullptr) *task = child;
            return menu;
        }
    }
    return nullptr;
}

// The menu once it has appeared and takes input.
inline TWork_CTitle7730Menu* ReadyTitleMenu() {
    TWork_CTitle7730Menu* menu = TitleMenuWork();
    return menu != nullptr && menu->HasAppeared() != 0 ? menu : nullptr;
}

}  // namespace frame_test
