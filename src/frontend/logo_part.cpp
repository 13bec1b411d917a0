#include "frontend/logo_part.h"

#include "app/data_presence.h"
#include "app/report.h"
#include "app/task_utility.h"

DWORD FrameTimeOverride = 0;

namespace {
bool g_logoStarted = false;

TaskResult* LogoPartIdle(TaskResult* out, CTaskInfo*) {
    *out = TASK_DONE;
    return out;
}
}  // namespace

TaskResult* LogoPartStart(TaskResult* out, CTaskInfo* task) {
    SetActivePartId(0);
    if (task->GetWork() != nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        *out = TASK_ERROR;
        return out;
    }
    g_logoStarted = true;
    task->SetStep(&LogoPartIdle, nullptr);
    *out = TASK_DONE;
    return out;
}

bool HasLogoPartStarted() { return g_logoStarted; }

HRESULT InitExtraCG() { return CheckDataMember("gd.arc", "ExtraCG.CGInfo.cd3"); }
void ReleaseExtraCG() {}
HRESULT InitStaffRole() { return 0; }
void ReleaseStaffRole() {}
