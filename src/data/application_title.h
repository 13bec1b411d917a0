// Which application title runs (1 the adventure, 2 the quiz, 0 none yet) and the quiz's result
// record, which lives in the global-work table while the quiz title is set.
#pragma once

#include "core/task_work.h"
#include "platform/kernel/win_types.h"

constexpr int APPLICATION_TITLE_ADVENTURE = 1;
constexpr int APPLICATION_TITLE_QUIZ = 2;

// The quiz part's results, kept under key 1 of the global-work table; all 0 on creation.
class CQuizResultParam : public IGlobalWork {
public:
    static constexpr DWORD kKey = 1;
    const char* GetName() override { return "CQuizResultParam"; }
    DWORD GetId() const override { return kKey; }

    DWORD values[8] = {};
};

// Leaving title 1 or 2 deletes the quiz result record; entering 2 registers a new one
// (0x8007000E, reported, when it cannot be made or its key is taken). Other ids only store.
HRESULT SetApplicationTitleId(int id);
int GetApplicationTitleId();
// The registered quiz result record, or null.
CQuizResultParam* GetQuizResultParam();
