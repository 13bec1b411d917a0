// The quiz progress of the six quiz characters for the run: which answer methods each has been
// through, and whether that is all of them. Nothing of it is saved.
#pragma once

#include "platform/kernel/win_types.h"

struct CQuizProgress {
    DWORD answeredMask;  // bit m: answer method m (1..5) has been chosen
    DWORD answeredCount;
    DWORD unused1[8];
    DWORD voiceId;  // the character voice of the selection screens
    DWORD unused2[31];
};
static_assert(sizeof(CQuizProgress) == 42 * 4);

class CQuizCore {
public:
    static constexpr int kCharacterCount = 6;

    // TRUE once a character has taken all but one of the answer methods (unsigned: with no
    // methods known the count never reaches it).
    bool IsAllAnswered(const CQuizProgress* record) const;

    // The record of quiz character 1..6; null for any other number.
    CQuizProgress* GetProgress(DWORD character);

    DWORD methodCount = 0;
    CQuizProgress progress[kCharacterCount] = {};
};

extern CQuizCore g_QuizCore;
