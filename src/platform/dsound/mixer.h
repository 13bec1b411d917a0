// The mixer behind DirectSound: voices (one per secondary buffer), the output back end, the
// capture ring. Internal to the sound family (and its tests and benchmark).
//
// Mixing: each playing voice is resampled to the output rate by linear interpolation between
// neighbouring sample frames (the cursor is a 32.32 fixed-point frame position that moves by
// sourceRate / outputRate per output frame; a frame's value is s[i] + (s[i + 1] - s[i]) * frac,
// where the frame after the last is the first when the voice loops and silence otherwise). The
// value is scaled by the voice's left and right gains and added into a floating-point stereo
// accumulator; the sum is rounded to nearest and clipped to the output's 16 or 8 bits (mono
// output takes the mean of both sides).
//
// Locks: the mixer takes a voice's lock, then its samples' lock, only while it mixes that voice
// into one chunk (at most kChunkFrames frames); notification events are set after the chunk's
// locks are left. Nothing here waits for a sound thread.
//
// Changes: whoever changes a voice's state or samples, or the voice list, calls Mixer::CatchUp
// first (holding none of the voice's locks), so that what has played by then is mixed with the
// voice as it was; a change that can bring a voice's next notification or end earlier (a play, a
// position set) calls Mixer::Reschedule after it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dsound/audio_control.h"
#include "platform/dsound/dsound.h"

namespace platform::dsound::detail {

// The samples of a buffer, shared by its duplicates.
class SampleData {
public:
    explicit SampleData(std::uint32_t bytes) : storage_((bytes + 1) / 2), bytes_(bytes) {}
    std::uint8_t* Bytes() { return reinterpret_cast<std::uint8_t*>(storage_.data()); }
    std::uint32_t Size() const { return bytes_; }
    std::mutex lock;  // guards the bytes

private:
    std::vector<std::int16_t> storage_;  // aligned for 16-bit samples
    std::uint32_t bytes_;
};

struct VoiceFormat {
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    std::uint32_t bits = 0;
    std::uint32_t blockAlign = 0;
    std::uint32_t frames = 0;  // whole frames in the buffer
};

// One secondary buffer's playing state.
struct Voice {
    Voice(std::shared_ptr<SampleData> samples, const VoiceFormat& fmt)
        : data(std::move(samples)), format(fmt) {}

    const std::shared_ptr<SampleData> data;
    const VoiceFormat format;

    std::mutex lock;  // guards everything below
    bool playing = false;
    bool looping = false;
    std::uint64_t position = 0;    // 32.32 frames
    std::int64_t startFrame = -1;  // output frame where a new play starts; -1 at the next one
    LONG volume = 0;
    LONG pan = 0;
    float gainLeft = 1.0f;
    float gainRight = 1.0f;
    std::vector<DSBPOSITIONNOTIFY> positions;  // inside the buffer, ascending offsets
    std::vector<HANDLE> stopEvents;            // DSBPN_OFFSETSTOP

    // Under lock: the gains from volume and pan.
    void UpdateGains();
};

// Mixes frames [begin, count) of a chunk that starts at output frame chunkStart into the
// stereo accumulator, moving the voice's cursor; appends the events of the positions passed and,
// when a voice that does not loop ends, of its stop positions. Takes the voice's locks.
void MixVoice(Voice& voice, float* accumulator, std::uint32_t count, std::uint64_t chunkStart,
              std::uint32_t outputRate, std::vector<HANDLE>* events);

// No event to come (NextEventFrame).
constexpr std::uint64_t kNoEvent = ~std::uint64_t{0};

// The output frame whose mixing sets the voice's next event (a position passed, or its end with
// its stop positions), when mixing goes on from output frame `mixed` with the voice as it is;
// kNoEvent for a voice that is not playing, or that loops without positions. Takes its lock.
std::uint64_t NextEventFrame(Voice& voice, std::uint64_t mixed, std::uint32_t outputRate);

// Rounds and clips an accumulator of count stereo frames into the output format.
void ConvertOutput(const float* accumulator, std::uint32_t count, const OutputFormat& format,
                   std::uint8_t* out);

class Mixer;

// Where the mix goes.
class OutputBackend {
public:
    virtual ~OutputBackend() = default;
    // Starts pulling mixes from the mixer at its current format; false when it cannot.
    virtual bool Start(Mixer& mixer, const OutputFormat& format) = 0;
    virtual void Stop() = 0;
    // The output frame that sounds now (a buffer played now starts there); at least the frames
    // mixed so far.
    virtual std::uint64_t FrameForNow(std::uint64_t mixed) = 0;
    // Mixes what has played by now and is not mixed yet (a back end that mixes ahead of time,
    // or only when asked, has nothing to do).
    virtual void CatchUp() {}
    // A voice's next event may have come earlier: the back end looks again at when to mix.
    virtual void Reschedule() {}
    virtual const char* Name() const = 0;
};

std::unique_ptr<OutputBackend> MakeNullBackend();
std::unique_ptr<OutputBackend> MakeSdlBackend();
std::unique_ptr<OutputBackend> MakeManualBackend();

class Mixer {
public:
    static constexpr std::uint32_t kChunkFrames = 1024;

    // Starts at 44.1 kHz, stereo, 16 bits, on the chosen back end.
    static std::shared_ptr<Mixer> Create(Backend choice);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    void AddVoice(const std::shared_ptr<Voice>& voice);
    void RemoveVoice(const Voice* voice);

    OutputFormat Format() const;
    // Restarts the back end at the new output format.
    void SetFormat(const OutputFormat& format);
    const char* BackendName() const;

    // The output frame at which a buffer played now starts.
    std::uint64_t StartFrameForNow();
    std::uint64_t FramesMixed() const { return mixed_.load(std::memory_order_acquire); }

    // Before a change to a voice or the voice list: mixes what has played by now (see above).
    void CatchUp();
    // After a change that can bring a voice's next event earlier.
    void Reschedule();
    // The earliest NextEventFrame of the voices, from the frames mixed so far.
    std::uint64_t NextEventFrame();

    // Mixes frames of output into out (output format), records them and sets the events of the
    // notifications passed. Called by the back end (or MixNow) only.
    void Mix(std::uint8_t* out, std::uint32_t frames);

    bool CaptureRead(std::uint64_t first, std::uint32_t count, std::vector<std::uint8_t>* bytes);

    // Device-wide state kept here so that buffers see it: the cooperative level, the buffers
    // alive.
    std::atomic<DWORD> cooperativeLevel{0};
    std::atomic<int> liveBuffers{0};

private:
    Mixer() = default;
    void StartBackendLocked();

    mutable std::mutex stateLock_;  // format and back end
    OutputFormat format_{44100, 2, 16};
    Backend choice_ = Backend::Auto;
    std::unique_ptr<OutputBackend> backend_;

    std::mutex voicesLock_;
    std::vector<std::shared_ptr<Voice>> voices_;

    std::mutex mixLock_;  // one mix at a time; guards the scratch state and the capture
    std::vector<std::shared_ptr<Voice>> scratch_;
    std::vector<float> accumulator_;
    std::vector<HANDLE> events_;
    std::atomic<std::uint64_t> mixed_{0};

    OutputFormat mixFormat_;             // format_ as the running back end has it
    std::vector<std::uint8_t> capture_;  // ring of output bytes
    std::uint64_t captureStart_ = 0;     // first frame since the last format change
};

// The newest live mixer, or null.
std::shared_ptr<Mixer> CurrentMixer();

// Buffers alive in the process.
extern std::atomic<int> g_liveBuffers;

}  // namespace platform::dsound::detail
