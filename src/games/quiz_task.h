// The quiz part's root task: it runs the character and answer-method selection, records the
// chosen method in the character's progress and leaves its result in the script variable "rv"
// (0 the player cancelled or nothing set a result; 1 or 2 the quiz ended with its first result
// field zero or non-zero) before it stops, so that the adventure beneath resumes.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "platform/kernel/win_types.h"

class TWork_CQuiz : public ITaskWork {
public:
    const char* GetName() override { return "TWork_CQuiz"; }

    DWORD* characterCell = nullptr;  // the script variable holding the character (0: ask)
    DWORD flags = 0;                 // bit i: character i + 1 shows its mark
    CTaskInfo* selectTask = nullptr;
    CTaskInfo* quizTask = nullptr;  // the quiz proper, while it runs
    INT answer = 0;
};

// Makes the quiz task (not linked: the part boot makes it the root). Always S_OK; *out is null
// when the task could not be made (reported).
HRESULT CreateQuizTask(CTaskInfo** out, DWORD* characterCell, DWORD flags);

// Sets bit (bit mod 32) of mask.
void SetMaskBit(DWORD* mask, DWORD bit);

// The steps, in their order.
TaskResult* QuizStepSelect(TaskResult* out, CTaskInfo* task);
TaskResult* QuizStepWaitSelect(TaskResult* out, CTaskInfo* task);
TaskResult* QuizStepStartQuiz(TaskResult* out, CTaskInfo* task);
// Waits while quizTask is alive, then takes the result from the quiz's result record.
TaskResult* QuizStepWaitQuiz(TaskResult* out, CTaskInfo* task);
TaskResult* QuizStepEnd(TaskResult* out, CTaskInfo* task);
