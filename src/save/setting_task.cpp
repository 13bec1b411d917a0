#include "save/setting_task.h"

#include "core/task_utility.h"
#include "save/setting_sheet.h"

TaskResult* SettingTaskStart(TaskResult* out, CTaskInfo* task) {
    task->SetStep(SettingTaskShow, nullptr);
    *out = g_taskResultDone;
    return out;
}

TaskResult* SettingTaskShow(TaskResult* out, CTaskInfo* task) {
    ShowSettingListProp(GetSettingSheetHost().mainWindow, nullptr, nullptr, false, true);
    task->SetStep(IdleStep, SettingTaskEnd);
    *out = g_taskResultDone;
    return out;
}

TaskResult* SettingTaskEnd(TaskResult* out, CTaskInfo* task) {
    task->Stop();
    *out = g_taskResultDone;
    return out;
}
