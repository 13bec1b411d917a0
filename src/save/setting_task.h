// A task that shows the settings sheet over the running game once (saving on OK) and then stops.
// Its first step is the entry; the caller creates the task with it.
//
// Nothing in the programs starts it yet (the game opens the settings sheet without it): only its
// own tests reach it.
#pragma once

#include "core/task_info.h"

TaskResult* SettingTaskStart(TaskResult* out, CTaskInfo* task);
TaskResult* SettingTaskShow(TaskResult* out, CTaskInfo* task);
TaskResult* SettingTaskEnd(TaskResult* out, CTaskInfo* task);
