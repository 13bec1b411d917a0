#include "frontend/logo_part.h"

#include "core/report.h"
#include "core/task_utility.h"
#include "data/data_presence.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"

DWORD FrameTimeOverride = 0;

namespace {
bool g_logoStarted = false;

TaskResult* LogoPartIdle(TaskResult* out, CTaskInfo*) {
    *out = TASK_DONE;
    return out;
}

// Until the logo screen exists, the part shows a plain backdrop: a dark blue screen with a
// lighter band across its middle.
TaskResult* LogoPartDraw(TaskResult* out, CTaskInfo*) {
    *out = TASK_DONE;
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    if (g_Graphics.BeginScene() < 0) return out;
    RECT screen{0, 0, 1024, 576};
    RECT band{0, 248, 1024, 328};
    DrawFillRect(&g_Graphics, &screen, 0, 0, 1.0f, 1.0f, 0.0f, 0x00502010, 255, 0);
    DrawFillRect(&g_Graphics, &band, 0, 0, 1.0f, 1.0f, 0.0f, 0x00C08040, 255, 0);
    g_Graphics.EndScene();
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
    task->SetDrawStep(&LogoPartDraw, nullptr);
    ShowTask(task);
    *out = TASK_DONE;
    return out;
}

bool HasLogoPartStarted() {
    return g_logoStarted;
}

HRESULT InitExtraCG() {
    return CheckDataMember("gd.arc", "ExtraCG.CGInfo.cd3");
}
void ReleaseExtraCG() {}
HRESULT InitStaffRole() {
    return 0;
}
void ReleaseStaffRole() {}
