// What the sound output played, as the whole-program tests hear it: the power of one tone in
// the capture of the newest device.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/dsound/audio_control.h"

namespace captured_sound {

// The power of `hz` in the left channel of captured frames [first, first + count) (Goertzel,
// normalised by the frame count); -1 when the frames are not in the capture.
inline double CapturedPower(std::uint64_t first, std::uint32_t count, double hz) {
    std::vector<std::int16_t> samples;
    const platform::dsound::OutputFormat format = platform::dsound::CaptureFormat();
    if (format.bits != 16 || format.channels == 0 ||
        !platform::dsound::CaptureRead16(first, count, &samples))
        return -1;
    const double w = 2 * M_PI * hz / format.rate, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const double s0 =
            samples[static_cast<std::size_t>(i) * format.channels] / 32768.0 + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / count / count;
}

}  // namespace captured_sound
