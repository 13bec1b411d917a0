/*
 * Moves a phase counter forward by elapsed time and derives position, scale and rotation from it.
 * Update calls RunStep until it swaps the update pointer to DecayStep; both end in Advance.
 */
#include "core/oscillator.h"

#include <cstdint>

const LONG COscillator::kTable[7][2] = {
    {-0x10000, 0x8000}, {0x10000, 0xC000}, {0, 0x8000}, {0x4000, 0},
    {-0x8000, -0x8000}, {0x4000, -0x4000}, {0, 0},
};

namespace {

LONG Lerp(LONG a, LONG b, LONG t) {
    // The 64-bit product avoids overflow: from 0x8000 to 0xC000 at t 0x8000 gives 0xA000.
    return static_cast<LONG>(a + ((static_cast<std::int64_t>(b) - a) * t >> 16));
}

DWORD StepOf(DWORD ms) {
    return static_cast<DWORD>((static_cast<std::uint64_t>(ms) << 16) / 1000);
}

}  // namespace

void COscillator::Advance(DWORD step) {
    phase += static_cast<LONG>((static_cast<std::uint64_t>(speed) * step) >> 16);
    if (phase >= 0x10000) {
        // Time beyond the phase end is dropped. At speed 0x20000, 250 ms is step 0x4000 and adds
        // 0x8000, so a phase takes two calls.
        phase = 0;
        if (count != 0 && count != -1) --count;
        phaseIndex = (phaseIndex + 1) % 7;
        fromX = toX;
        fromY = toY;
        toX = kTable[phaseIndex][0];
        toY = kTable[phaseIndex][1];
    }
    // Two 16.16 factors leave 32 fraction bits: 0x8000 times amplitude 0x100000 gives 8.
    x = static_cast<LONG>((static_cast<std::int64_t>(Lerp(fromX, toX, phase)) * amplitudeX) >> 32);
    y = static_cast<LONG>((static_cast<std::int64_t>(Lerp(fromY, toY, phase)) * amplitudeY) >> 32);
    LONG p = static_cast<LONG>(phaseIndex & 1) << 16;
    // Even phases raise s from 0 to 0x10000; odd ones lower it again.
    LONG s = Lerp(p, 0x10000 - p, phase);
    scaleX = 0x10000 + static_cast<LONG>((static_cast<std::int64_t>(s) * amplitudeScaleX) >> 16);
    scaleY = 0x10000 + static_cast<LONG>((static_cast<std::int64_t>(s) * amplitudeScaleY) >> 16);
    rotation = static_cast<LONG>((static_cast<std::int64_t>(s) * amplitudeRotation) >> 16);
    if (phase < 0x8000) rotation = -rotation;
}

int COscillator::RunStep(DWORD ms) {
    elapsed += ms;
    if (elapsed >= duration) {
        elapsed = duration;
        // Takes effect at the next Update; this call still moves at full amplitude.
        if (count == 0) update = &COscillator::DecayStep;
    }
    Advance(StepOf(ms));
    return 0;
}

int COscillator::DecayStep(DWORD ms) {
    DWORD step = StepOf(ms);
    DWORD* amplitudes[5] = {&amplitudeX, &amplitudeY, &amplitudeScaleX, &amplitudeScaleY,
                            &amplitudeRotation};
    bool rest = true;
    for (int i = 0; i < 5; ++i) {
        // Compared before subtracting because the amplitudes are unsigned. A zero decay rate with
        // a nonzero amplitude never comes to rest.
        std::uint64_t drop = (static_cast<std::uint64_t>(decay[i]) * step) >> 16;
        *amplitudes[i] = drop >= *amplitudes[i] ? 0 : *amplitudes[i] - static_cast<DWORD>(drop);
        if (*amplitudes[i] != 0) rest = false;
    }
    Advance(step);
    return rest ? 1 : 0;
}
