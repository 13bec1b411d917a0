/*
 * Turns 1-based character numbers into progress records and tests a record's answer count against
 * methodCount.
 */
#include "games/quiz_core.h"

CQuizCore g_QuizCore;

bool CQuizCore::IsAllAnswered(const CQuizProgress* record) const {
    return record->answeredCount >= methodCount - 1u;
}

CQuizProgress* CQuizCore::GetProgress(DWORD character) {
    if (character < 1 || character > kCharacterCount) return nullptr;
    return &progress[character - 1];
}
