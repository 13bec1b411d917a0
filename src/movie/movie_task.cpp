#include "movie/movie_task.h"

#include <cstdio>
#include <new>

#include "core/input.h"
#include "core/path_utils.h"
#include "core/report.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "graphics/vfs.h"
#include "movie/dshow_render.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/debug_output.h"
#include "platform/user/msgbox.h"
#include "sound/sound_device.h"
#include "sound/system_se.h"

namespace {

CTaskWorkAlloc<CTWork_Movie> g_movieAlloc;

const char* const kOpenFailed =
    KQ_CP932("ムービーファイルを開くことができませんでした。スキップします。");
const char* const kRunFailed = KQ_CP932("ムービーファイルの再生に失敗しました。スキップします。");
const char* const kSkipped = KQ_CP932("スキップ！\n");

// The frame's message box: the text is logged, then shown over the main window.
void ShowSkipBox(const char* text) {
    Report(SOURCE_POS, 0, "%s", text);
    MessageBoxA(GetReportMainWindow(), text, "kq7735", MB_ICONERROR | MB_SETFOREGROUND);
}

CTWork_Movie* WorkOf(CTaskInfo* task, HRESULT* hr) {
    CTWork_Movie* work = nullptr;
    *hr = CastTaskWork<CTWork_Movie>(task, &work);
    return FAILED(*hr) ? nullptr : work;
}

TaskResult* EndStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    if (WorkOf(task, &hr) == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    ReleaseMovie();
    task->Stop();
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* SkipWaitStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    if (WorkOf(task, &hr) == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(EndStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* PlayingStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    CTWork_Movie* work = WorkOf(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    bool skipped = false;
    if (work->skippable) {
        skipped = g_Input.IsPush(kMovieSkipButtons) != 0;
        if (g_Input.IsPush(kMovieSkipDebugButton)) OutputDebugStringA(kSkipped);
    }
    if (skipped) {
        if (g_DShowRender != nullptr) g_DShowRender->Stop();
        task->SetStep(SkipWaitStep, nullptr);
    } else if (g_DShowRender == nullptr || g_DShowRender->PollFinished()) {
        if (g_DShowRender != nullptr) g_DShowRender->Stop();
        task->SetStep(EndStep, nullptr);
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* StartStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    CTWork_Movie* work = WorkOf(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    char path[MAX_PATH];
    MovieFilePath(work->movieNumber, path, sizeof path);

    ReleaseMovie();
    g_DShowRender = new (std::nothrow) CDShowRender;
    hr = E_OUTOFMEMORY;
    if (g_DShowRender != nullptr) {
        const RECT view{g_ScreenMapping.x, g_ScreenMapping.y,
                        g_ScreenMapping.x + g_ScreenMapping.width,
                        g_ScreenMapping.y + g_ScreenMapping.height};
        g_DShowRender->Init(GetReportMainWindow(), &view);
        hr = g_DShowRender->Open(path, IsSoundEnabled());
    }
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        ShowSkipBox(kOpenFailed);
        task->SetStep(EndStep, nullptr);
        return SetTaskResult(out, TASK_DONE);
    }
    g_DShowRender->SetVolume(MovieVolumeToAttenuation(work->volume));
    hr = g_DShowRender->Run();
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        ShowSkipBox(kRunFailed);
        task->SetStep(EndStep, nullptr);
        return SetTaskResult(out, TASK_DONE);
    }
    task->SetStep(PlayingStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* MovieRelease(TaskResult* out, CTaskInfo* task) {
    DeleteWorkRelease(out, task);
    ReleaseMovie();
    return out;
}

}  // namespace

void MovieFilePath(DWORD movieNumber, char* out, SIZE_T size) {
    std::snprintf(out, size, "%skq%04u.bin", GetDataFolder(), static_cast<unsigned>(movieNumber));
}

LONG MovieVolumeToAttenuation(INT volume) {
    return VolumeToDecibel(volume * 255 / 256);
}

HRESULT CreateMovieTask(CTaskInfo** slot, CTaskInfo* parent, DWORD movieNumber, INT volume,
                        BYTE skippable) {
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    CTWork_Movie* work = nullptr;
    if (task == nullptr ||
        AttachTaskWork(task, MovieRelease, &g_movieAlloc, "CTWork_Movie") == nullptr ||
        FAILED(CastTaskWork<CTWork_Movie>(task, &work))) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        if (task != nullptr) {
            task->ClearSlot();
            if (task->IsLinked() || task->GetDrawNode()->IsLinked())
                EndTask(task);
            else
                ReleaseTask(task, __FILE__, __LINE__);
        }
        return E_FAIL;
    }
    work->movieNumber = movieNumber;
    work->volume = volume;
    work->skippable = skippable;
    task->SetPriority(0);
    task->SetStep(StartStep, nullptr);
    LinkTask(parent, task, 1);
    return S_OK;
}
