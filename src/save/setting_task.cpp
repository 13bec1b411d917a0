/*
 * A short task whose steps are chained through SetStep: the start only selects the show step,
 * which opens the setting list over the main window, and the end step stops it.
 */
#include "save/setting_task.h"

#include "core/task_utility.h"
#include "save/setting_sheet.h"

TaskResult* SettingTaskStart(TaskResult* out, CTaskInfo* task) {
    task->SetStep(SettingTaskShow, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* SettingTaskShow(TaskResult* out, CTaskInfo* task) {
    ShowSettingListProp(GetSettingSheetHost().mainWindow, nullptr, nullptr, false, true);
    task->SetStep(IdleStep, SettingTaskEnd);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* SettingTaskEnd(TaskResult* out, CTaskInfo* task) {
    task->Stop();
    return SetTaskResult(out, TASK_DONE);
}
