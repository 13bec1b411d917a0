// A seven-phase fixed-point oscillation: a position that swings between seven targets, with a
// scale and a rotation that rise and fall with each phase. It runs for a duration (and a number
// of cycles), then its amplitudes decay to rest. All values are 16.16 fixed point unless said.
//
// Nothing in the programs uses it yet: only its own tests reach it.
#pragma once

#include "platform/kernel/win_types.h"

class COscillator {
public:
    using UpdateFn = int (COscillator::*)(DWORD ms);

    // The seven {x, y} targets, 16.16.
    static const LONG kTable[7][2];

    // Runs the current update function (RunStep, then DecayStep once the oscillation ends).
    int Update(DWORD ms) { return (this->*update)(ms); }

    // step: a 16.16 fraction of a second.
    void Advance(DWORD step);
    // Counts the time; at the duration with no cycles left, switches to DecayStep. Returns 0.
    int RunStep(DWORD ms);
    // Lowers the five amplitudes by their decay rates; nonzero once all five are 0.
    int DecayStep(DWORD ms);

    UpdateFn update = &COscillator::RunStep;
    DWORD duration = 0;  // ms
    DWORD speed = 0;     // phase units per second, 16.16
    LONG count = 0;      // cycles left; 0 and -1 never decrease; -1 endless
    DWORD amplitudeX = 0;
    DWORD amplitudeY = 0;
    DWORD amplitudeScaleX = 0;
    DWORD amplitudeScaleY = 0;
    DWORD amplitudeRotation = 0;
    DWORD decay[5] = {};   // per amplitude above, in that order: units per second
    LONG phase = 0;        // 0..0xFFFF
    DWORD phaseIndex = 0;  // 0..6
    DWORD elapsed = 0;     // ms
    LONG x = 0;            // whole units
    LONG y = 0;
    LONG fromX = 0;
    LONG toX = 0;
    LONG fromY = 0;
    LONG toY = 0;
    LONG scaleX = 0x10000;
    LONG scaleY = 0x10000;
    LONG rotation = 0;
};
