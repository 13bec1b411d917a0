// The entries of the appendix screens. The screens whose own tasks are not in yet start a bare
// screen task under the menu, which takes no input and draws nothing.
#include "core/report.h"
#include "core/task_utility.h"
#include "frontend/appendix/appendix_bgm.h"
#include "frontend/appendix/appendix_cg.h"
#include "frontend/appendix/appendix_menu.h"

namespace {

HRESULT StartBareApxScreen(CTaskInfo** slot, CTaskInfo* menuTask, CAppendixCommonRes* res,
                           const char* name) {
    if (slot == nullptr || menuTask == nullptr || res == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, name);
    if (task == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    task->SetMessageProc(AppendixNullMessageProc);
    task->SetStep(IdleStep, nullptr);
    task->SetDrawStep(IdleStep, nullptr);
    LinkTask(menuTask, task, 1);
    task->Show();
    return S_OK;
}

}  // namespace

HRESULT AppendixCgStart(CTaskInfo** slot, CTaskInfo* menuTask, CAppendixCommonRes* res) {
    return AppendixCgEntry(slot, menuTask, res);
}

HRESULT AppendixRecollectionStart(CTaskInfo** slot, CTaskInfo* menuTask, CAppendixCommonRes* res) {
    return StartBareApxScreen(slot, menuTask, res, "AppendixRecollection");
}

HRESULT AppendixMusicRoomStart(CTaskInfo** slot, CTaskInfo* menuTask, CAppendixCommonRes* res) {
    return AppendixBgmEntry(slot, menuTask, res);
}
