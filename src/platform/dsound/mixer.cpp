/*
 * Mixes the playing voices into output bytes on demand and keeps the last seconds of output in a
 * ring that can be read back. A back end calls Mix, which works in chunks: it snapshots the voice
 * list, sums the voices, converts the sum, records it and then advances mixed_, the frame count
 * that scheduling, start frames and the ring share. Where locks nest, the order is stateLock_,
 * mixLock_, voicesLock_, then a voice's lock; Mix stays off stateLock_ because CatchUp holds it
 * while calling the back end.
 */
#include "platform/dsound/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/clock.h"
#include "platform/kernel/sync.h"
#include "platform/user/headless.h"

namespace platform::dsound::detail {
namespace {

constexpr std::uint32_t kCaptureSeconds = 10;

std::mutex& CurrentLock() {
    // Allocated once and never deleted, so the lock still works for code that runs during static
    // destruction.
    static auto* m = new std::mutex();
    return *m;
}
std::weak_ptr<Mixer>& CurrentSlot() {
    static auto* slot = new std::weak_ptr<Mixer>();
    return *slot;
}

bool EnvironmentSays(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v != nullptr && std::strcmp(v, value) == 0;
}

// -600 gives 10^-0.3, about 0.5. The lower bound is tested apart because the formula would still
// give 0.00001 there.
float Gain(LONG hundredthsOfDb) {
    if (hundredthsOfDb <= DSBVOLUME_MIN) return 0.0f;
    return static_cast<float>(std::pow(10.0, hundredthsOfDb / 2000.0));
}

}  // namespace

std::atomic<int> g_liveBuffers{0};

void Voice::UpdateGains() {
    const float gain = Gain(volume);
    gainLeft = pan > 0 ? gain * Gain(-pan) : gain;
    gainRight = pan < 0 ? gain * Gain(pan) : gain;
}

std::shared_ptr<Mixer> Mixer::Create(Backend choice) {
    std::shared_ptr<Mixer> mixer(new Mixer());
    mixer->choice_ = choice;
    {
        std::lock_guard<std::mutex> guard(mixer->stateLock_);
        mixer->StartBackendLocked();
    }
    std::lock_guard<std::mutex> guard(CurrentLock());
    // Published only after the back end has started, so CurrentMixer never hands out a mixer half
    // set up.
    CurrentSlot() = mixer;
    return mixer;
}

Mixer::~Mixer() {
    // backend_ is declared before the voice list and the scratch state, so implicit member
    // destruction would let it outlive them while it still refers to this mixer.
    std::lock_guard<std::mutex> guard(stateLock_);
    if (backend_) backend_->Stop();
    backend_.reset();
}

// The caller holds stateLock_ and has left backend_ empty. The ring is set up before Start, since
// a back end may ask for a mix at once.
void Mixer::StartBackendLocked() {
    {
        std::lock_guard<std::mutex> guard(mixLock_);
        const std::size_t frameBytes = format_.channels * format_.bits / 8;
        capture_.assign(static_cast<std::size_t>(format_.rate) * kCaptureSeconds * frameBytes, 0);
        mixFormat_ = format_;
        // mixed_ keeps counting across formats; older frames had another layout, so CaptureRead
        // refuses them.
        captureStart_ = mixed_.load();
    }
    Backend choice = choice_;
    if (choice == Backend::Auto) {
        const bool null = EnvironmentSays("KQ_AUDIO", "null") ||
                          platform::user::headless::HeadlessRun() || platform::ClockIsVirtual();
        choice = null ? Backend::Null : Backend::Sdl;
    }
    if (choice == Backend::Manual) {
        backend_ = MakeManualBackend();
    } else if (choice == Backend::Sdl) {
        backend_ = MakeSdlBackend();
        // A failed SDL start falls through to the null back end below.
        if (!backend_->Start(*this, format_))
            backend_.reset();
        else
            return;
    }
    if (!backend_) backend_ = MakeNullBackend();
    backend_->Start(*this, format_);
}

void Mixer::AddVoice(const std::shared_ptr<Voice>& voice) {
    std::lock_guard<std::mutex> guard(voicesLock_);
    voices_.push_back(voice);
}

void Mixer::RemoveVoice(const Voice* voice) {
    // Runs before voicesLock_ is taken: a mix started here takes that lock itself, and std::mutex
    // is not recursive.
    CatchUp();
    std::lock_guard<std::mutex> guard(voicesLock_);
    voices_.erase(
        std::remove_if(voices_.begin(), voices_.end(),
                       [voice](const std::shared_ptr<Voice>& v) { return v.get() == voice; }),
        voices_.end());
}

OutputFormat Mixer::Format() const {
    std::lock_guard<std::mutex> guard(stateLock_);
    return format_;
}

void Mixer::SetFormat(const OutputFormat& format) {
    std::lock_guard<std::mutex> guard(stateLock_);
    if (format.rate == format_.rate && format.channels == format_.channels &&
        format.bits == format_.bits)
        return;
    if (backend_) {
        backend_->CatchUp();
        backend_->Stop();
    }
    backend_.reset();
    format_ = format;
    {
        // Buffers waiting for a start frame of the old output start at once.
        std::lock_guard<std::mutex> voices(voicesLock_);
        for (const auto& voice : voices_) {
            std::lock_guard<std::mutex> v(voice->lock);
            voice->startFrame = -1;
        }
    }
    StartBackendLocked();
}

void Mixer::CatchUp() {
    std::lock_guard<std::mutex> guard(stateLock_);
    if (backend_) backend_->CatchUp();
}

void Mixer::Reschedule() {
    std::lock_guard<std::mutex> guard(stateLock_);
    if (backend_) backend_->Reschedule();
}

std::uint64_t Mixer::NextEventFrame() {
    // Held for the whole search because scratch_ is shared with Mix; mixed_ and mixFormat_ cannot
    // change meanwhile either.
    std::lock_guard<std::mutex> guard(mixLock_);
    {
        std::lock_guard<std::mutex> voices(voicesLock_);
        scratch_.assign(voices_.begin(), voices_.end());
    }
    std::uint64_t next = kNoEvent;
    for (const auto& voice : scratch_)
        next = std::min(next, detail::NextEventFrame(*voice, mixed_.load(), mixFormat_.rate));
    scratch_.clear();
    return next;
}

const char* Mixer::BackendName() const {
    std::lock_guard<std::mutex> guard(stateLock_);
    return backend_ ? backend_->Name() : "";
}

// Never earlier than what is already mixed: with 4410 frames mixed, a back end's answer of 4000
// becomes 4410.
std::uint64_t Mixer::StartFrameForNow() {
    std::lock_guard<std::mutex> guard(stateLock_);
    const std::uint64_t mixed = FramesMixed();
    return backend_ ? std::max(backend_->FrameForNow(mixed), mixed) : mixed;
}

void Mixer::Mix(std::uint8_t* out, std::uint32_t frames) {
    std::vector<HANDLE> fired;
    {
        std::lock_guard<std::mutex> guard(mixLock_);
        const OutputFormat format = mixFormat_;
        const std::uint32_t frameBytes = format.channels * format.bits / 8;
        accumulator_.resize(2 * kChunkFrames);
        // A request for 2500 frames runs as 1024, 1024 and 452. The list is read again for each
        // chunk, so a voice added meanwhile joins at the next one.
        while (frames > 0) {
            const std::uint32_t count = std::min(frames, kChunkFrames);
            std::fill(accumulator_.begin(), accumulator_.begin() + 2 * count, 0.0f);
            {
                std::lock_guard<std::mutex> voices(voicesLock_);
                // These copies keep a voice alive through the chunk even if RemoveVoice drops it
                // meanwhile.
                scratch_.assign(voices_.begin(), voices_.end());
            }
            const std::uint64_t chunkStart = mixed_.load();
            for (const auto& voice : scratch_)
                MixVoice(*voice, accumulator_.data(), count, chunkStart, format.rate, &events_);
            scratch_.clear();
            ConvertOutput(accumulator_.data(), count, format, out);
            // Record the chunk in the capture ring.
            if (!capture_.empty()) {
                const std::size_t ringFrames = capture_.size() / frameBytes;
                std::size_t at = static_cast<std::size_t>(chunkStart % ringFrames);
                const std::uint8_t* from = out;
                std::size_t left = count;
                // A chunk can cross the end of the ring: 1024 frames at slot 440500 of 441000 go
                // in as 500 there and 524 from slot 0.
                while (left > 0) {
                    const std::size_t take = std::min(left, ringFrames - at);
                    std::memcpy(capture_.data() + at * frameBytes, from, take * frameBytes);
                    from += take * frameBytes;
                    left -= take;
                    at = 0;
                }
            }
            mixed_.store(chunkStart + count, std::memory_order_release);
            out += static_cast<std::size_t>(count) * frameBytes;
            frames -= count;
        }
        fired.swap(events_);
    }
    // Set after mixLock_ is left, so a woken thread does not run into a lock still held here.
    // Events from an early chunk wait for the last chunk of the call.
    for (HANDLE event : fired) SetEvent(event);
}

bool Mixer::CaptureRead(std::uint64_t first, std::uint32_t count,
                        std::vector<std::uint8_t>* bytes) {
    std::lock_guard<std::mutex> guard(mixLock_);
    const OutputFormat format = mixFormat_;
    const std::size_t frameBytes = format.channels * format.bits / 8;
    if (capture_.empty() || frameBytes == 0) return false;
    const std::size_t ringFrames = capture_.size() / frameBytes;
    const std::uint64_t mixed = mixed_.load();
    // With 500000 frames mixed and a ring of 441000, frames from 59000 on are still held, unless
    // the format changed later than that.
    const std::uint64_t oldest =
        std::max(captureStart_, mixed > ringFrames ? mixed - ringFrames : 0);
    if (first < oldest || first + count > mixed) return false;
    bytes->resize(static_cast<std::size_t>(count) * frameBytes);
    std::uint8_t* to = bytes->data();
    std::size_t at = static_cast<std::size_t>(first % ringFrames);
    std::size_t left = count;
    while (left > 0) {
        const std::size_t take = std::min(left, ringFrames - at);
        std::memcpy(to, capture_.data() + at * frameBytes, take * frameBytes);
        to += take * frameBytes;
        left -= take;
        at = 0;
    }
    return true;
}

std::shared_ptr<Mixer> CurrentMixer() {
    std::lock_guard<std::mutex> guard(CurrentLock());
    return CurrentSlot().lock();
}

}  // namespace platform::dsound::detail
