#include "frontend/appendix_part.h"

#include "core/report.h"
#include "frontend/title_part.h"

namespace {

TaskResult* AppendixPartEntry(TaskResult* out, CTaskInfo* task, DWORD mode) {
    Report(SOURCE_POS, REPORT_WARNING, "appendix mode %u : back to the title", mode);
    task->SetStep(&TitlePartEntry, nullptr);
    *out = TASK_DONE;
    return out;
}

}  // namespace

TaskResult* AppendixPartBootCg(TaskResult* out, CTaskInfo* task) {
    return AppendixPartEntry(out, task, 0);
}
TaskResult* AppendixPartBootMemory(TaskResult* out, CTaskInfo* task) {
    return AppendixPartEntry(out, task, 1);
}
TaskResult* AppendixPartBootBgm(TaskResult* out, CTaskInfo* task) {
    return AppendixPartEntry(out, task, 2);
}
TaskResult* AppendixPartBootMovie(TaskResult* out, CTaskInfo* task) {
    return AppendixPartEntry(out, task, 3);
}
TaskResult* AppendixPartIdleBoot(TaskResult* out, CTaskInfo*) {
    *out = TASK_DONE;
    return out;
}
