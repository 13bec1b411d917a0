// How the game's parts start one another: the boot object through which a part makes another
// part's task the new root, and the slot the next adventure starts from.
#pragma once

#include "core/result_codes.h"
#include "platform/kernel/win_types.h"

class CTaskInfo;

// The save slot the initial part's restart step loads (0: a new game). The title part writes it.
extern DWORD AdvStartSlot;

// The boot object of a sub-part: CreatePartTask makes the part's task, Boot makes it the pending
// root (the running tree is suspended at the end of the frame until that root ends).
class IBootInter {
public:
    IBootInter() = default;
    IBootInter(const IBootInter&) = delete;
    IBootInter& operator=(const IBootInter&) = delete;
    virtual HRESULT CreatePartTask(CTaskInfo** task) = 0;
    virtual ~IBootInter() = default;
    // E_STILL_PENDING (CreatePartTask not called) while another root is pending,
    // CreatePartTask's failure, E_NULL_OBJECT when it made no task; S_OK once pushed.
    virtual HRESULT Boot();
};
