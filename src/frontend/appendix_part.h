// The boot steps of the extras part, which the title installs for its extras items. The extras
// screens are not there yet: each boot step logs its mode and returns to the title.
#pragma once

#include "core/task_info.h"

TaskResult* AppendixPartBootCg(TaskResult* out, CTaskInfo* task);
TaskResult* AppendixPartBootMemory(TaskResult* out, CTaskInfo* task);
TaskResult* AppendixPartBootBgm(TaskResult* out, CTaskInfo* task);
TaskResult* AppendixPartBootMovie(TaskResult* out, CTaskInfo* task);
// Leaves the part task idle.
TaskResult* AppendixPartIdleBoot(TaskResult* out, CTaskInfo* task);
