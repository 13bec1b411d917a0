// The block through which the quiz task, the selection controller and its two screens (the
// character panels and the answer-method panels) talk: what to ask, and what was chosen.
#pragma once

#include "platform/kernel/win_types.h"

class CVarcMulTextureLoader;
struct CQuizProgress;

constexpr DWORD kCharaSelectPendingCharacter = 0x1;
constexpr DWORD kCharaSelectPendingMethod = 0x2;

constexpr DWORD kCharaSelectUndecided = 0;
constexpr DWORD kCharaSelectChosen = 1;
constexpr DWORD kCharaSelectOver = 2;

struct SCharaSelectParam {
    DWORD result = kCharaSelectUndecided;
    DWORD character = 0;  // 1..6
    DWORD answer = 0;     // the answer method 1..5, 0 when the player backed out
    CVarcMulTextureLoader* textures = nullptr;  // the controller's pictures
    DWORD pending = 0;                          // kCharaSelectPending* bits not started yet
    DWORD movePriority = 0;
    DWORD drawPriority = 0;
    DWORD markMask = 0;  // bit i: character i + 1 shows its mark
    CQuizProgress* questionRecord = nullptr;
};
