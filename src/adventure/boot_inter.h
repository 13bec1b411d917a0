// The boot object of a sub-part (place selection, quiz): the adventure hands it over, suspends
// its scene and calls Boot, which makes the sub-part the pending root task.
#pragma once

#include "platform/kernel/win_types.h"

class IBootInter {
public:
    virtual ~IBootInter() = default;
    virtual HRESULT Boot() = 0;
};
