// A movie's sound as one more voice of the DirectSound mixer: a looping ring of 16-bit stereo
// samples at the mixer's rate that the streaming thread fills ahead of the mixer's cursor.
// Sample frame k of the movie sits at k modulo the ring's length.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/kernel/win_types.h"

namespace platform::dsound::detail {
class Mixer;
struct Voice;
class SampleData;
}  // namespace platform::dsound::detail

namespace platform::dshow {

class MovieSound {
public:
    // A voice on the newest live mixer; without a mixer the sound is decoded and dropped.
    MovieSound();
    ~MovieSound();
    MovieSound(const MovieSound&) = delete;
    MovieSound& operator=(const MovieSound&) = delete;

    std::uint32_t Rate() const { return rate_; }
    void Write(const std::int16_t* samples, std::uint32_t frames, std::int64_t first);
    // Silence after the last sample written, so the ring does not sound again.
    void WriteEnd();
    // Clears the ring and moves the cursor to sample frame `first` (after a seek).
    void Reset(std::int64_t first);
    void Play();
    void Pause();
    // -10000..0 hundredths of a decibel.
    void SetVolume(LONG volume);

private:
    std::shared_ptr<dsound::detail::Mixer> mixer_;
    std::shared_ptr<dsound::detail::Voice> voice_;
    std::uint32_t rate_ = 44100;
    std::uint32_t ringFrames_ = 0;
    std::int64_t written_ = 0;  // sample frame after the last one written
};

}  // namespace platform::dshow
