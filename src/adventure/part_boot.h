// The part boot's names the adventure codes against: the boot object of a sub-part, the slot the
// next start of the adventure loads, and which game the program plays.
#pragma once

#include "platform/kernel/win_types.h"

// The boot object of a sub-part (place selection, quiz): the adventure hands it over, suspends
// its scene and calls Boot, which makes the sub-part the pending root task.
class IBootInter {
public:
    virtual ~IBootInter() = default;
    virtual HRESULT Boot() = 0;
};

// The save slot the next start of the adventure restores; 0 starts a new game.
extern DWORD AdvStartSlot;

// Which game the program plays: 1 the adventure, 2 the quiz.
void SetApplicationTitleId(INT id);
INT GetApplicationTitleId();
