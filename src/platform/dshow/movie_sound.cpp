/*
 * Feeds a movie's decoded sound to the mixer through a four-second ring that a looping voice
 * plays. Write puts samples at the place their frame number gives, WriteEnd lays silence behind
 * the last of them, and Reset empties the ring and moves the voice to match. The methods that
 * change the ring or the playback state call the mixer's CatchUp before they take a lock; sample
 * bytes are guarded by the data's lock, playback fields by the voice's own.
 */
#include "platform/dshow/movie_sound.h"

#include <algorithm>
#include <cstring>

#include "platform/dsound/mixer.h"

namespace platform::dshow {

namespace {
constexpr std::uint32_t kRingSeconds = 4;
}

using dsound::detail::SampleData;
using dsound::detail::Voice;
using dsound::detail::VoiceFormat;

MovieSound::MovieSound() : mixer_(dsound::detail::CurrentMixer()) {
    // Without a mixer rate_ keeps its default, so Rate() still has a usable answer. At 44100 the
    // ring holds 176400 frames, which at 4 bytes a frame is 705600 bytes.
    if (mixer_ != nullptr) rate_ = std::max<std::uint32_t>(mixer_->Format().rate, 8000);
    ringFrames_ = rate_ * kRingSeconds;
    if (mixer_ == nullptr) return;
    VoiceFormat format;
    format.rate = rate_;
    format.channels = 2;
    format.bits = 16;
    format.blockAlign = 4;
    format.frames = ringFrames_;
    voice_ = std::make_shared<Voice>(std::make_shared<SampleData>(ringFrames_ * 4), format);
    {
        std::lock_guard<std::mutex> guard(voice_->lock);
        voice_->looping = true;
        voice_->UpdateGains();
    }
    mixer_->AddVoice(voice_);
}

MovieSound::~MovieSound() {
    if (mixer_ != nullptr) mixer_->RemoveVoice(voice_.get());
}

void MovieSound::Write(const std::int16_t* samples, std::uint32_t frames, std::int64_t first) {
    // Frames before the movie's start are dropped: 250 frames at first = -100 lose 100, and the
    // other 150 go to frame 0.
    if (first < 0) {
        const std::int64_t cut = std::min<std::int64_t>(-first, frames);
        samples += cut * 2;
        frames -= static_cast<std::uint32_t>(cut);
        first = 0;
    }
    // Counted before the voice check, so written_ advances even when the samples are dropped.
    written_ = std::max(written_, first + frames);
    if (voice_ == nullptr || frames == 0) return;
    frames = std::min(frames, ringFrames_);
    mixer_->CatchUp();
    std::lock_guard<std::mutex> guard(voice_->data->lock);
    std::uint8_t* ring = voice_->data->Bytes();
    std::uint32_t at = static_cast<std::uint32_t>(first % ringFrames_);
    while (frames > 0) {
        // The copy splits at the ring's end: in a ring of 176400 frames, 1000 frames for place
        // 176000 go in as 400 there and 600 at the start.
        const std::uint32_t n = std::min(frames, ringFrames_ - at);
        std::memcpy(ring + at * 4, samples, n * 4);
        samples += n * 2;
        frames -= n;
        at = 0;
    }
}

void MovieSound::WriteEnd() {
    if (voice_ == nullptr) return;
    mixer_->CatchUp();
    std::lock_guard<std::mutex> guard(voice_->data->lock);
    std::uint8_t* ring = voice_->data->Bytes();
    std::uint32_t at = static_cast<std::uint32_t>(written_ % ringFrames_);
    // Half a ring is two seconds of silence, wrapped past the end as in Write.
    std::uint32_t frames = ringFrames_ / 2;
    while (frames > 0) {
        const std::uint32_t n = std::min(frames, ringFrames_ - at);
        std::memset(ring + at * 4, 0, n * 4);
        frames -= n;
        at = 0;
    }
}

void MovieSound::Reset(std::int64_t first) {
    first = std::max<std::int64_t>(first, 0);
    written_ = first;
    if (voice_ == nullptr) return;
    mixer_->CatchUp();
    {
        // The voice's lock is held around the data's lock, so the samples and the position change
        // together. Keep this nesting order.
        std::lock_guard<std::mutex> guard(voice_->lock);
        {
            std::lock_guard<std::mutex> samples(voice_->data->lock);
            std::memset(voice_->data->Bytes(), 0, voice_->data->Size());
        }
        // The whole frame number sits in the upper 32 bits. It needs the same modulo as Write, or
        // the voice would read from another place than the one being filled.
        voice_->position = static_cast<std::uint64_t>(first % ringFrames_) << 32;
    }
    mixer_->Reschedule();
}

void MovieSound::Play() {
    if (voice_ == nullptr) return;
    mixer_->CatchUp();
    const std::uint64_t start = mixer_->StartFrameForNow();
    {
        std::lock_guard<std::mutex> guard(voice_->lock);
        // A repeated Play leaves the start frame of a voice that is already playing alone.
        if (!voice_->playing) {
            voice_->playing = true;
            voice_->startFrame = static_cast<std::int64_t>(start);
        }
    }
    mixer_->Reschedule();
}

void MovieSound::Pause() {
    if (voice_ == nullptr) return;
    mixer_->CatchUp();
    std::lock_guard<std::mutex> guard(voice_->lock);
    voice_->playing = false;
    voice_->startFrame = -1;
}

void MovieSound::SetVolume(LONG volume) {
    if (voice_ == nullptr) return;
    mixer_->CatchUp();
    std::lock_guard<std::mutex> guard(voice_->lock);
    voice_->volume = std::clamp<LONG>(volume, -10000, 0);
    voice_->UpdateGains();
}

}  // namespace platform::dshow
