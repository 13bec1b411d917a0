// The CG viewer over the gallery. Until the viewer's own screen is in, the viewer is a task that
// marks the thumbnail's unlocked pictures as looked at, refreshes the gallery's marks and closes
// on the cancel key.
#include "core/input.h"
#include "core/report.h"
#include "core/task_utility.h"
#include "frontend/appendix/appendix_cg.h"

namespace {

TaskResult* BareViewerMove(TaskResult* out, CTaskInfo* task) {
    *out = TASK_DONE;
    if (g_Input.IsPush(0x102) != 0) {
        PlayAppendixSound(2);
        task->Stop();
    }
    return out;
}

}  // namespace

HRESULT StartAppendixCgViewer(CTaskInfo** slot, CTaskInfo* galleryTask, CTWork_AppendixCg* gallery,
                              DWORD thumb) {
    if (slot == nullptr || galleryTask == nullptr || gallery == nullptr || gallery->GetSubPage() == nullptr ||
        thumb >= gallery->GetSubPage()->entryCount)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    const ApxCgEntry& entry = gallery->GetSubPage()->entries[thumb];
    const DWORD variations = ApxCgVariationCount(entry);
    for (DWORD v = 0; v < variations; ++v)
        if (ApxCgVariationUnlocked(entry, v)) ApxCgMarkViewed(entry, v);
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "AppendixCgViewer");
    if (task == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    task->SetMessageProc(AppendixNullMessageProc);
    task->SetStep(BareViewerMove, nullptr);
    LinkTask(galleryTask, task, 1);
    return gallery->RebuildSubPage();
}
