// The flash effect: a coloured rectangle over the whole screen whose opacity rises, holds and
// falls in up to three timed phases, the sequence repeated a given number of times.
#pragma once

#include <cstdint>

#include "core/task_info.h"
#include "core/task_work.h"
#include "platform/kernel/win_types.h"

class CTaskWork_Flash : public ITaskWork {
public:
    using PhaseFn = void (CTaskWork_Flash::*)(DWORD t, DWORD d);

    const char* GetName() override { return "CTaskWork_Flash"; }

    void BuildPhases(DWORD riseMs, DWORD holdMs, DWORD fallMs);
    void Update(CTaskInfo* task, DWORD dt);

    void Rise(DWORD t, DWORD d) { alpha = static_cast<DWORD>(std::uint64_t{t} * maxAlpha / d); }
    void Hold(DWORD, DWORD) { alpha = maxAlpha; }
    void Fall(DWORD t, DWORD d) {
        alpha = maxAlpha - static_cast<DWORD>(std::uint64_t{t} * maxAlpha / d);
    }
    void End(DWORD, DWORD) {}

    DWORD rgb = 0;
    DWORD maxAlpha = 0;
    DWORD blend = 0;
    DWORD repeats = 1;
    DWORD durations[4] = {};
    PhaseFn phases[4] = {};
    bool entered[3] = {};
    DWORD t = 0;
    DWORD phase = 0;
    DWORD phaseCount = 0;
    DWORD alpha = 0;
    DWORD done = 0;
};

HRESULT CreateFlashTask(CTaskInfo** slot, CTaskInfo* parent, DWORD rgb, DWORD maxAlpha, DWORD blend,
                        DWORD riseMs, DWORD holdMs, DWORD fallMs, DWORD repeats, DWORD movePriority,
                        DWORD drawPriority);
