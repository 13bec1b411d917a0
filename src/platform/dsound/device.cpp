// The DirectSound device: buffer creation and duplication, the cooperative level.
#include <cstdio>

#include "platform/dsound/sound_buffer.h"
#include "platform/kernel/com.h"
#include "platform/kernel/debug_output.h"

namespace platform::dsound {
namespace {

// CreateSoundBuffer refuses a secondary buffer that asks for a flag outside this set. Accepted
// flags go on to SecondaryBuffer, and a duplicate takes over those of its source.
constexpr DWORD kSecondaryFlags = DSBCAPS_STATIC | DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRLFREQUENCY |
                                  DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
                                  DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_STICKYFOCUS |
                                  DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;

// DirectSoundCreate8 reads this once and passes the value to Mixer::Create, so a new choice
// matters only to later calls.
std::atomic<Backend> g_backendChoice{Backend::Auto};

// The device keeps no list of the buffers it makes. What they have in common is the mixer, which
// is handed to each new buffer and also holds the cooperative level and the count of live buffers
// that the destructor reads.
class Device final : public platform::RefCounted<IDirectSound8> {
public:
    explicit Device(std::shared_ptr<detail::Mixer> mixer) : mixer_(std::move(mixer)) {}

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // The caller gets a reference of its own, hence the AddRef before the pointer is handed
        // out.
        if (riid == IID_IUnknown || riid == IID_IDirectSound8) {
            AddRef();
            *object = static_cast<IDirectSound8*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }

    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer,
                              IUnknown* outer) override {
        if (buffer == nullptr) return DSERR_INVALIDPARAM;
        *buffer = nullptr;
        // The result is already null here, so each refusal from here on leaves the caller a null
        // pointer rather than a stale one.
        if (outer != nullptr) return DSERR_NOAGGREGATION;
        if (desc == nullptr || desc->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
        if ((desc->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0) {
            // A primary buffer is described without size or format; giving either is an error.
            if (desc->dwBufferBytes != 0 || desc->lpwfxFormat != nullptr) return DSERR_INVALIDPARAM;
            *buffer = new detail::PrimaryBuffer(mixer_);
            return DS_OK;
        }
        if ((desc->dwFlags & ~kSecondaryFlags) != 0) return DSERR_INVALIDPARAM;
        if (desc->lpwfxFormat == nullptr) return DSERR_INVALIDPARAM;
        // This has to pass before the size checks and the frame count, which divide by
        // nBlockAlign.
        const HRESULT hr = detail::CheckPcmFormat(desc->lpwfxFormat);
        if (FAILED(hr)) return hr;
        const WAVEFORMATEX& f = *desc->lpwfxFormat;
        // The size must be a whole number of frames: at 4 bytes a frame, 1000 bytes make 250
        // frames, while 1002 are refused.
        if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX ||
            desc->dwBufferBytes % f.nBlockAlign != 0)
            return DSERR_INVALIDPARAM;
        detail::VoiceFormat format;
        format.rate = f.nSamplesPerSec;
        format.channels = f.nChannels;
        format.bits = f.wBitsPerSample;
        format.blockAlign = f.nBlockAlign;
        format.frames = desc->dwBufferBytes / f.nBlockAlign;
        // Shared ownership lets DuplicateSoundBuffer give the same samples to a second voice. Only
        // 8-bit data needs the fill below: it is unsigned and rests at 0x80, where signed 16-bit
        // data rests at 0.
        auto samples = std::make_shared<detail::SampleData>(desc->dwBufferBytes);
        // New buffers hold silence.
        if (format.bits == 8)
            std::fill_n(samples->Bytes(), desc->dwBufferBytes, std::uint8_t{0x80});
        auto voice = std::make_shared<detail::Voice>(std::move(samples), format);
        *buffer = new detail::SecondaryBuffer(mixer_, std::move(voice), desc->dwFlags);
        return DS_OK;
    }

    // The duplicate gets a voice of its own over the source's sample data, which is shared and not
    // copied. It starts with the source's format, flags, volume and pan.
    HRESULT DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original,
                                 LPDIRECTSOUNDBUFFER* duplicate) override {
        if (duplicate == nullptr) return DSERR_INVALIDPARAM;
        *duplicate = nullptr;
        if (original == nullptr) return DSERR_INVALIDPARAM;
        if (dynamic_cast<detail::PrimaryBuffer*>(original) != nullptr) return DSERR_INVALIDCALL;
        // The cast yields null for an IDirectSoundBuffer that is not this library's own, which is
        // refused because it has no voice to share.
        auto* source = dynamic_cast<detail::SecondaryBuffer*>(original);
        if (source == nullptr) return DSERR_INVALIDPARAM;
        const auto& from = source->voice();
        auto voice = std::make_shared<detail::Voice>(from->data, from->format);
        {
            // The source may be in use on another thread, so volume and pan are read together
            // under its lock. The new voice needs no lock, as nothing else can reach it yet.
            std::lock_guard<std::mutex> guard(from->lock);
            voice->volume = from->volume;
            voice->pan = from->pan;
        }
        // Comes after the copy because volume and pan were written straight into the fields.
        voice->UpdateGains();
        *duplicate = new detail::SecondaryBuffer(mixer_, std::move(voice), source->flags());
        return DS_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, DWORD level) override {
        // One range test covers the levels because the DSSCL constants run from 1 (normal) to 4
        // (write primary). The window is only checked for null, not kept.
        if (window == nullptr || level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY)
            return DSERR_INVALIDPARAM;
        mixer_->cooperativeLevel.store(level);
        return DS_OK;
    }

private:
    // Reports buffers that outlive the device but does not release them.
    ~Device() override {
        const int alive = mixer_->liveBuffers.load();
        if (alive > 0) {
            char line[96];
            std::snprintf(line, sizeof line,
                          "DirectSound: device released with %d buffer(s) alive\n", alive);
            OutputDebugStringA(line);
        }
    }

    const std::shared_ptr<detail::Mixer> mixer_;
};

}  // namespace

void SetBackendChoice(Backend backend) {
    g_backendChoice.store(backend);
}

std::string ActiveBackend() {
    auto mixer = detail::CurrentMixer();
    return mixer ? mixer->BackendName() : "";
}

// Mixes in pieces of at most kChunkFrames, reusing one scratch buffer whose contents are then
// dropped. With a chunk of 512, for example, 1200 frames would go as 512, 512 and 176.
void MixNow(std::uint32_t frames) {
    auto mixer = detail::CurrentMixer();
    if (!mixer) return;
    const OutputFormat format = mixer->Format();
    std::vector<std::uint8_t> out(static_cast<std::size_t>(detail::Mixer::kChunkFrames) *
                                  format.channels * format.bits / 8);
    while (frames > 0) {
        const std::uint32_t count = std::min(frames, detail::Mixer::kChunkFrames);
        mixer->Mix(out.data(), count);
        frames -= count;
    }
}

OutputFormat CaptureFormat() {
    auto mixer = detail::CurrentMixer();
    return mixer ? mixer->Format() : OutputFormat{};
}

std::uint64_t CaptureFrames() {
    auto mixer = detail::CurrentMixer();
    if (!mixer) return 0;
    // Takes in frames that are due but that a sleeping null back end has not mixed yet; without it
    // the count would lag behind the clock.
    mixer->CatchUp();
    return mixer->FramesMixed();
}

bool CaptureRead(std::uint64_t first, std::uint32_t count, std::vector<std::uint8_t>* bytes) {
    auto mixer = detail::CurrentMixer();
    if (!mixer) return false;
    // Without this, frames already due could be refused as not yet mixed.
    mixer->CatchUp();
    return mixer->CaptureRead(first, count, bytes);
}

bool CaptureRead16(std::uint64_t first, std::uint32_t count, std::vector<std::int16_t>* samples) {
    auto mixer = detail::CurrentMixer();
    if (!mixer || mixer->Format().bits != 16) return false;
    mixer->CatchUp();
    std::vector<std::uint8_t> bytes;
    if (!mixer->CaptureRead(first, count, &bytes)) return false;
    // Sized in samples, not frames: 100 stereo frames are 400 bytes and so 200 samples. On the
    // failures above, the caller's vector is left as it was.
    samples->resize(bytes.size() / 2);
    for (std::size_t i = 0; i < samples->size(); ++i)
        (*samples)[i] = static_cast<std::int16_t>(ReadLE16(&bytes[2 * i]));
    return true;
}

// Counts over the whole process, unlike the mixer's own liveBuffers that the device's destructor
// reads.
int LiveBufferCount() {
    return detail::g_liveBuffers.load();
}

}  // namespace platform::dsound

// Only the default device, a null GUID, can be opened; any other gives DSERR_NODRIVER. The
// arguments are checked before the mixer is asked for, so a refused call does not touch the sound
// output.
HRESULT DirectSoundCreate8(LPCGUID device, LPDIRECTSOUND8* sound, IUnknown* outer) {
    if (sound == nullptr) return DSERR_INVALIDPARAM;
    *sound = nullptr;
    if (outer != nullptr) return DSERR_NOAGGREGATION;
    if (device != nullptr) return DSERR_NODRIVER;
    auto mixer = platform::dsound::detail::Mixer::Create(platform::dsound::g_backendChoice.load());
    *sound = new platform::dsound::Device(std::move(mixer));
    return DS_OK;
}
