/*
 * Ties the lifetime of one UI item to a task work, and draws one frame of a 3D work between the
 * scene's begin and end. I3DDrawStep finds the work through the task it is given.
 */
#include "adventure/command_works.h"

#include "core/task_utility.h"
#include "graphics/graphics.h"
#include "sound/system_se.h"
#include "ui/ui_control.h"

namespace AdvPart {

namespace {

constexpr LONG kClickSound = 1;

}  // namespace

TWork_CObjectUI::~TWork_CObjectUI() {
    // Deletion goes through the item's control, so an item that has no control is only forgotten
    // here.
    if (item != nullptr && item->GetControl() != nullptr) item->GetControl()->DeleteItem(item);
    item = nullptr;
}

DWORD TWork_CObjectUI::ItemProc(DuVUR::CItem* item, DWORD message, void* param, void* form) {
    if (message == DuVUR::UIM_INPUT) return 0;
    if (message == DuVUR::UIM_NOTIFY && param != nullptr &&
        static_cast<const DuVUR::SNotify*>(param)->code == DuVUR::UIN_CLICKED) {
        RequestSystemSe(kClickSound);
        return 0;
    }
    return DuVUR::CItem::DefaultProc(item, message, param, form);
}

TaskResult* I3DDrawStep(TaskResult* out, CTaskInfo* task) {
    TWork_I3DDraw* work = nullptr;
    if (FAILED(CastTaskWork<TWork_I3DDraw>(task, &work))) return SetTaskResult(out, TASK_DONE);
    // A scene that could not begin leaves here, before EndScene, so the two calls stay paired.
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    g_Graphics.ResetViewport();
    g_Graphics.ApplyStateBlock();
    work->Draw(&g_Graphics);
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace AdvPart
