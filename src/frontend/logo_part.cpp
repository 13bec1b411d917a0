#include "frontend/logo_part.h"

#include "core/report.h"
#include "core/task_utility.h"
#include "data/data_presence.h"
#include "graphics/draw_sprite.h"
#include "graphics/gaf4_texture.h"
#include "graphics/graphics.h"

DWORD FrameTimeOverride = 0;

namespace {
bool g_logoStarted = false;

// Until the logo screen exists, the part shows background 0 of the demo: loaded by a queued job
// into a system-memory texture, then uploaded into a video texture the part draws.
struct LogoBackground {
    CSTexture system;
    CVTexture* video = nullptr;
    SIZE size{0, 0};
    DWORD job = 0xFFFFFFFFu;
    bool failed = false;
};
LogoBackground* g_background = nullptr;

void QueueBackground() {
    g_background = new LogoBackground;
    const HRESULT hr =
        LoadBgImageToSTexture(&g_background->system, 0, true, &g_background->size, nullptr,
                              &g_background->job);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        g_background->failed = true;
    }
}

// Polls the job; once it has finished, the picture goes into a video texture.
void PollBackground() {
    LogoBackground* bg = g_background;
    if (bg == nullptr || bg->failed || bg->video != nullptr) return;
    DWORD state = 0, result2 = 0;
    if (g_ThreadWorker.PollJob(bg->job, &state, &result2) != WORKER_OK) {
        bg->failed = true;
        return;
    }
    if (state == JOB_PENDING) return;
    if (state != JOB_DONE) {
        Report(SOURCE_POS, REPORT_ERROR, "error : hr=0x%08x", result2);
        bg->failed = true;
        return;
    }
    CVTexture* video = nullptr;
    HRESULT hr = g_Graphics.CreateTexture(&video, bg->system.GetSize(), 1, bg->system.GetFormat(),
                                          false, "logo background");
    if (SUCCEEDED(hr)) hr = video->AttachSTexture(&bg->system);
    if (SUCCEEDED(hr)) hr = video->UpdateFromSTexture(true);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        if (video != nullptr) g_Graphics.ReleaseTexture(video);
        bg->failed = true;
        return;
    }
    bg->video = video;
}

TaskResult* LogoPartIdle(TaskResult* out, CTaskInfo*) {
    PollBackground();
    *out = TASK_DONE;
    return out;
}

TaskResult* LogoPartDraw(TaskResult* out, CTaskInfo*) {
    *out = TASK_DONE;
    if (g_background == nullptr || g_background->video == nullptr) return out;
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    if (g_Graphics.BeginScene() < 0) return out;
    const RECT src{0, 0, g_background->size.cx, g_background->size.cy};
    DrawSprite(&g_Graphics, nullptr, 0, 0, g_background->video, &src, 0.0f, 0.0f, 1.0f, 1.0f,
               0.0f, 0x00FFFFFF, 255, BLEND_NORMAL);
    g_Graphics.EndScene();
    return out;
}
}  // namespace

void ReleaseLogoBackground() {
    LogoBackground* bg = g_background;
    if (bg == nullptr) return;
    if (bg->video == nullptr && !bg->failed && g_ThreadWorker.IsStarted())
        g_ThreadWorker.CancelJob(bg->job);
    // The video texture went with the device (the graphics object owns what it created).
    bg->system.Release();
    delete bg;
    g_background = nullptr;
}

TaskResult* LogoPartStart(TaskResult* out, CTaskInfo* task) {
    SetActivePartId(0);
    if (task->GetWork() != nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        *out = TASK_ERROR;
        return out;
    }
    g_logoStarted = true;
    if (g_background == nullptr) QueueBackground();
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
