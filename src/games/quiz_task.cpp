/*
 * Runs the script's quiz command as a task: it lets the player pick a character and an answer
 * method, records the choice and leaves a result in the scenario variable "rv". QuizStepSelect
 * opens the selection as a child task and QuizStepWaitSelect polls it, then either ends, selects
 * again or commits. A commit writes the character through the caller's cell, marks the method in
 * g_QuizCore and moves on to QuizStepStartQuiz. QuizStepEnd closes the run, checking "rv" before
 * it stops the task.
 */
#include "games/quiz_task.h"

#include "core/report.h"
#include "core/result_codes.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/application_title.h"
#include "data/scenario_system.h"
#include "games/chara_select.h"
#include "games/quiz_core.h"
#include "platform/kernel/cp932_literal.h"

namespace {

constexpr DWORD kQuizSelectMovePriority = 10000;
constexpr DWORD kQuizSelectDrawPriority = 0x30000000;
const char* const kQuizNoResult =
    KQ_CP932("quiz 命令（InterQuiz タスク）は戻り値をセットせずに終了しました。");

CTaskWorkAlloc<TWork_CQuiz> g_quizAlloc;

TWork_CQuiz* QuizWork(CTaskInfo* task) {
    TWork_CQuiz* work = nullptr;
    return SUCCEEDED(CastTaskWork<TWork_CQuiz>(task, &work)) ? work : nullptr;
}

// A scenario without the variable is tolerated: the value is simply dropped.
void QuizSetRv(DWORD value) {
    if (DWORD* rv = GetScenarioVariable("rv")) *rv = value;
}

TaskResult* QuizCommitSelection(TaskResult* out, CTaskInfo* task, TWork_CQuiz* w, DWORD character,
                                DWORD answer) {
    *w->characterCell = character;
    w->answer = static_cast<INT>(answer);
    // GetProgress gives null for a number outside 1 to 6; the choice is then still committed, only
    // without a mark.
    if (CQuizProgress* record = g_QuizCore.GetProgress(character))
        SetMaskBit(&record->answeredMask, answer);
    task->SetStep(QuizStepStartQuiz, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

// The bit number wraps at 32, which keeps the shift defined: bit 3 sets 0x8, and bit 35 sets the
// same one.
void SetMaskBit(DWORD* mask, DWORD bit) {
    *mask |= 1u << (bit % 32);
}

TaskResult* QuizStepSelect(TaskResult* out, CTaskInfo* task) {
    TWork_CQuiz* w = QuizWork(task);
    if (w == nullptr) {
        ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    SCharaSelectParam param;
    param.character = *w->characterCell;
    param.movePriority = kQuizSelectMovePriority;
    param.drawPriority = kQuizSelectDrawPriority;
    param.markMask = w->flags;
    // Zero in the caller's cell means no character is chosen yet, so the selection starts with the
    // characters; otherwise it goes straight to that character's methods.
    if (param.character == 0) {
        param.pending = kCharaSelectPendingCharacter;
    } else {
        param.pending = kCharaSelectPendingMethod;
        param.questionRecord = g_QuizCore.GetProgress(param.character);
    }
    // With five methods known, a count of four is enough to skip the selection. The commit then
    // carries answer 0, which is no method number and sets bit 0 of the mask.
    if (param.questionRecord != nullptr && g_QuizCore.IsAllAnswered(param.questionRecord))
        return QuizCommitSelection(out, task, w, param.character, 0);
    const HRESULT hr = CreateCharaSelectCtrlTask(&w->selectTask, task, &param);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    task->SetStep(QuizStepWaitSelect, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* QuizStepWaitSelect(TaskResult* out, CTaskInfo* task) {
    TWork_CQuiz* w = QuizWork(task);
    if (w == nullptr) {
        ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    if (IsCharaSelectCtrlRunning(w->selectTask)) return SetTaskResult(out, TASK_DONE);
    DWORD character = 0, answer = 0;
    // The result is fetched before EndTask because it is read from the selection task. Ending that
    // task before the check of `hr` closes it on the failure path too.
    const HRESULT hr = GetCharaSelectResult(w->selectTask, &character, &answer);
    if (w->selectTask != nullptr) EndTask(w->selectTask);
    w->selectTask = nullptr;
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    if (character == 0) {
        // Leaving without a character is a proper result: 0 replaces any 0xFFFFFFFF in "rv", so
        // QuizStepEnd shows no message.
        QuizSetRv(0);
        task->SetStep(QuizStepEnd, nullptr);
        return SetTaskResult(out, TASK_DONE);
    }
    // A character without a method starts the selection over. The caller's cell has not been
    // written yet, so a run that began with 0 shows the characters again.
    if (answer == 0) {
        task->SetStep(QuizStepSelect, nullptr);
        return SetTaskResult(out, TASK_DONE);
    }
    return QuizCommitSelection(out, task, w, character, answer);
}

TaskResult* QuizStepStartQuiz(TaskResult* out, CTaskInfo* task) {
    // The quiz proper is not part of this system. Its absence is reported and the quiz ends
    // without a result (the method stays taken) instead of ending the program: the story reaches
    // the quiz through its script command and goes on after it.
    ReportHResult(E_NOTIMPL, SOURCE_POS, REPORT_ERROR,
                  "the quiz proper is not part of this system");
    task->SetStep(QuizStepEnd, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* QuizStepWaitQuiz(TaskResult* out, CTaskInfo* task) {
    TWork_CQuiz* w = QuizWork(task);
    if (w == nullptr) {
        ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    if (IsTaskAlive(w->quizTask)) return SetTaskResult(out, TASK_DONE);
    const CQuizResultParam* result = GetQuizResultParam();
    if (result == nullptr) {
        ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    QuizSetRv(result->values[0] != 0 ? 2 : 1);
    return QuizStepEnd(out, task);
}

TaskResult* QuizStepEnd(TaskResult* out, CTaskInfo* task) {
    DWORD* rv = GetScenarioVariable("rv");
    // 0xFFFFFFFF in "rv" stands for a result that was never set. It is reported and changed to 0,
    // so the script does not go on with the marker value.
    if (rv != nullptr && *rv == 0xFFFFFFFFu) {
        LogAppMsgBox(SOURCE_POS, 48, kQuizNoResult);
        *rv = 0;
    }
    task->Stop();
    return SetTaskResult(out, TASK_DONE);
}

// A failed creation is reported and shows only as a null `*out`, since the return value is S_OK
// either way; callers have to test the pointer. `characterCell` must outlive the task, because
// later steps read and write through it.
HRESULT CreateQuizTask(CTaskInfo** out, DWORD* characterCell, DWORD flags) {
    *out = nullptr;
    CTaskInfo* task = CreateTask(SOURCE_POS, nullptr, "");
    ITaskWork* attached = task != nullptr
                              ? AttachTaskWork(task, DeleteWorkRelease, &g_quizAlloc, "TWork_CQuiz")
                              : nullptr;
    TWork_CQuiz* w = attached != nullptr ? QuizWork(task) : nullptr;
    if (w == nullptr) {
        if (task != nullptr) ReleaseTask(task, __FILE__, __LINE__);
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return S_OK;
    }
    w->characterCell = characterCell;
    w->flags = flags;
    task->SetPriority(0);
    task->SetStep(QuizStepSelect, nullptr);
    task->SetDrawPriority(0);
    *out = task;
    return S_OK;
}
