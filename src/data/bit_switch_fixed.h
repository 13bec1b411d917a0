// A fixed bit array beside the read-text flags' growable table: one owned array of 32-bit words
// and three counters, all given up when it goes. Nothing in the programs makes one: only its own
// test reaches it.
#pragma once

#include <memory>

#include "platform/kernel/win_types.h"

class CBitSwitch {
public:
    CBitSwitch() = default;
    // Releases everything, as Release does.
    virtual ~CBitSwitch();
    CBitSwitch(const CBitSwitch&) = delete;
    CBitSwitch& operator=(const CBitSwitch&) = delete;

    // Frees the array and zeroes the three counters.
    void Release();

    std::unique_ptr<DWORD[]> words;
    DWORD counters[3] = {};
};
