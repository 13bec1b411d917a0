// The background-voice lowering task as far as the sound kinds see it: while it exists, the BGV
// volume is multiplied by its factor (per mille). Until it is built there is no task, so nothing
// is lowered.
#pragma once

#include "platform/kernel/win_types.h"

class CLowerVVTask {
public:
    // The running task; null when there is none.
    static CLowerVVTask* Instance() { return nullptr; }
    DWORD GetFactor() const { return 1000; }
    // Raises the background voices back over ms milliseconds.
    void Raise(DWORD /*ms*/) {}
};
