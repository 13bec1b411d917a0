/*
 * Implements the buffer objects that a program plays through: secondary buffers, each driving one
 * Voice of the shared Mixer, and the primary buffer, which only sets the mixer's output format. A
 * caller fills samples with Lock and Unlock through a staging copy, then starts the voice with
 * Play. Calls that change what is heard run the mixer's CatchUp first and take the voice's lock
 * only afterwards, because MixVoice takes that same non-recursive mutex. Calls that move the next
 * event, such as Play and SetCurrentPosition, end with Reschedule once the lock is free again.
 */
#include "platform/dsound/sound_buffer.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/com.h"
#include "platform/kernel/sync.h"

namespace platform::dsound::detail {
namespace {

constexpr DWORD kMaxNotifications = 100000;

// The notification interface of a secondary buffer; it keeps the buffer alive.
class Notify final : public platform::RefCounted<IDirectSoundNotify> {
public:
    // The reference taken here is given back in the destructor, so the raw pointer stays valid for
    // the whole life of this object.
    explicit Notify(SecondaryBuffer* buffer) : buffer_(buffer) { buffer_->AddRef(); }

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDirectSoundNotify) {
            AddRef();
            *object = static_cast<IDirectSoundNotify*>(this);
            return S_OK;
        }
        // Other interfaces are the buffer's business, so a caller can get from the notification
        // interface back to IDirectSoundBuffer. IDirectSoundNotify is answered above and so never
        // creates a second Notify from here.
        return buffer_->QueryInterface(riid, object);
    }

    HRESULT SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) override {
        return buffer_->SetNotificationPositions(count, positions);
    }

private:
    ~Notify() override { buffer_->Release(); }
    SecondaryBuffer* const buffer_;
};

}  // namespace

HRESULT CheckPcmFormat(const WAVEFORMATEX* f) {
    if (f->wFormatTag != WAVE_FORMAT_PCM) return DSERR_BADFORMAT;
    if (f->nChannels < 1 || f->nChannels > 2) return DSERR_BADFORMAT;
    if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return DSERR_BADFORMAT;
    if (f->nSamplesPerSec < DSBFREQUENCY_MIN || f->nSamplesPerSec > DSBFREQUENCY_MAX)
        return DSERR_BADFORMAT;
    // Stereo at 16 bits gives 2 * 16 / 8 = 4 bytes a frame, so at 44100 Hz the byte rate must be
    // 176400.
    const DWORD block = f->nChannels * f->wBitsPerSample / 8u;
    if (f->nBlockAlign != block || f->nAvgBytesPerSec != f->nSamplesPerSec * block)
        return DSERR_BADFORMAT;
    return DS_OK;
}

// ---- secondary buffers ----

SecondaryBuffer::SecondaryBuffer(std::shared_ptr<Mixer> mixer, std::shared_ptr<Voice> voice,
                                 DWORD flags)
    : mixer_(std::move(mixer)), voice_(std::move(voice)), flags_(flags) {
    mixer_->AddVoice(voice_);
    ++mixer_->liveBuffers;
    ++g_liveBuffers;
}

// The voice is shared, so the mixer may still hold it for a moment; with playing cleared, MixVoice
// returns at once. The counters fall last and mirror the constructor.
SecondaryBuffer::~SecondaryBuffer() {
    {
        // Released while playing: it stops without a notification.
        mixer_->CatchUp();
        std::lock_guard<std::mutex> guard(voice_->lock);
        voice_->playing = false;
    }
    mixer_->RemoveVoice(voice_.get());
    --mixer_->liveBuffers;
    --g_liveBuffers;
}

HRESULT SecondaryBuffer::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer) {
        AddRef();
        *object = static_cast<IDirectSoundBuffer*>(this);
        return S_OK;
    }
    // Without the position-notify flag the interface is refused, so such a buffer gets no
    // notifications through COM.
    if (riid == IID_IDirectSoundNotify && (flags_ & DSBCAPS_CTRLPOSITIONNOTIFY) != 0) {
        *object = static_cast<IDirectSoundNotify*>(new Notify(this));
        return S_OK;
    }
    return E_NOINTERFACE;
}

// Hands out a private copy of the samples, not the samples themselves, so mixing can go on while
// the caller writes. The copy starts with the current content, so bytes the caller leaves alone go
// back unchanged.
HRESULT SecondaryBuffer::Lock(DWORD offset, DWORD bytes, LPVOID* audio1, LPDWORD bytes1,
                              LPVOID* audio2, LPDWORD bytes2, DWORD flags) {
    const DWORD size = voice_->data->Size();
    if (audio1 == nullptr || bytes1 == nullptr || flags != 0) return DSERR_INVALIDPARAM;
    if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(lockLock_);
    if (locked_) return DSERR_INVALIDCALL;
    // With a size of 1000, an offset of 900 and 300 bytes, the first region is 100 bytes up to the
    // end and the second is 200 bytes from the start.
    const DWORD first = std::min(bytes, size - offset);
    // Without a second region the lock stops at the end of the buffer.
    const DWORD second = audio2 != nullptr ? bytes - first : 0;
    // Both regions lie one after the other in staging_. Resizing may move the storage, which is
    // harmless as no other lock is open at this point.
    staging_.resize(first + second);
    {
        std::lock_guard<std::mutex> samples(voice_->data->lock);
        std::memcpy(staging_.data(), voice_->data->Bytes() + offset, first);
        if (second > 0) std::memcpy(staging_.data() + first, voice_->data->Bytes(), second);
    }
    locked_ = true;
    lockOffset_ = offset;
    *audio1 = staging_.data();
    *bytes1 = first;
    if (audio2 != nullptr) *audio2 = second > 0 ? staging_.data() + first : nullptr;
    if (bytes2 != nullptr) *bytes2 = second;
    return DS_OK;
}

HRESULT SecondaryBuffer::Unlock(LPVOID audio1, DWORD bytes1, LPVOID audio2, DWORD bytes2) {
    std::lock_guard<std::mutex> guard(lockLock_);
    if (!locked_ || audio1 != staging_.data()) return DSERR_INVALIDPARAM;
    const DWORD size = voice_->data->Size();
    // Rebuilds the split that Lock made. In the example of 900 + 300 in 1000 bytes, the staging
    // copy has 300 bytes, so firstMax is min(300, 100) = 100 and secondMax is 200.
    const DWORD firstMax = std::min<DWORD>(static_cast<DWORD>(staging_.size()), size - lockOffset_);
    // Fewer bytes than were locked are accepted, and just those are written back. A refused call
    // leaves the lock open, so the caller can try again with correct arguments.
    if (bytes1 > firstMax) return DSERR_INVALIDPARAM;
    const DWORD secondMax = static_cast<DWORD>(staging_.size()) - firstMax;
    if (bytes2 > 0 && (audio2 != staging_.data() + firstMax || bytes2 > secondMax))
        return DSERR_INVALIDPARAM;
    // Whatever CatchUp mixes is still read from the old samples, as the copy below comes after it.
    mixer_->CatchUp();
    {
        std::lock_guard<std::mutex> samples(voice_->data->lock);
        std::memcpy(voice_->data->Bytes() + lockOffset_, staging_.data(), bytes1);
        if (bytes2 > 0) std::memcpy(voice_->data->Bytes(), staging_.data() + firstMax, bytes2);
    }
    locked_ = false;
    return DS_OK;
}

// Starts from the stored position, which is where Stop left it, or 0 after the buffer ran out.
HRESULT SecondaryBuffer::Play(DWORD reserved, DWORD priority, DWORD flags) {
    if (reserved != 0 || priority != 0 || (flags & ~DSBPLAY_LOOPING) != 0)
        return DSERR_INVALIDPARAM;
    mixer_->CatchUp();
    const std::uint64_t start = mixer_->StartFrameForNow();
    {
        std::lock_guard<std::mutex> guard(voice_->lock);
        voice_->looping = (flags & DSBPLAY_LOOPING) != 0;
        // Play on a voice that is already playing changes the looping flag and nothing else:
        // neither the position nor a pending start frame is touched.
        if (!voice_->playing) {
            voice_->playing = true;
            voice_->startFrame = static_cast<std::int64_t>(start);
        }
    }
    mixer_->Reschedule();
    return DS_OK;
}

// The events are copied under the lock and set after it is released, so a thread they wake can
// call this buffer without waiting for it.
HRESULT SecondaryBuffer::Stop() {
    std::vector<HANDLE> stops;
    mixer_->CatchUp();
    {
        std::lock_guard<std::mutex> guard(voice_->lock);
        // CatchUp may just have brought the voice to its natural end, and then MixVoice has
        // already collected the stop events; returning here keeps them from being set twice.
        if (!voice_->playing) return DS_OK;
        voice_->playing = false;
        voice_->startFrame = -1;
        stops = voice_->stopEvents;
    }
    for (HANDLE event : stops) SetEvent(event);
    return DS_OK;
}

HRESULT SecondaryBuffer::SetCurrentPosition(DWORD position) {
    const VoiceFormat& format = voice_->format;
    if (position >= voice_->data->Size()) return DSERR_INVALIDPARAM;
    mixer_->CatchUp();
    {
        std::lock_guard<std::mutex> guard(voice_->lock);
        // The cursor is 32.32 fixed point in frames. An offset inside a frame is rounded down:
        // 1002 with 4-byte frames becomes frame 250, with a fraction of zero.
        voice_->position = static_cast<std::uint64_t>(position / format.blockAlign) << 32;
    }
    mixer_->Reschedule();
    return DS_OK;
}

// Reads the state without running CatchUp. The looping bit is reported only together with the
// playing bit, though the voice keeps its looping flag after it stops.
HRESULT SecondaryBuffer::GetStatus(LPDWORD status) {
    if (status == nullptr) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(voice_->lock);
    *status = voice_->playing ? DSBSTATUS_PLAYING | (voice_->looping ? DSBSTATUS_LOOPING : 0) : 0;
    return DS_OK;
}

HRESULT SecondaryBuffer::SetVolume(LONG volume) {
    if ((flags_ & DSBCAPS_CTRLVOLUME) == 0) return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    mixer_->CatchUp();
    std::lock_guard<std::mutex> guard(voice_->lock);
    voice_->volume = volume;
    // MixVoice reads the gains and not volume or pan, so a change has no effect until the gains
    // are updated.
    voice_->UpdateGains();
    return DS_OK;
}

HRESULT SecondaryBuffer::GetVolume(LPLONG volume) {
    if ((flags_ & DSBCAPS_CTRLVOLUME) == 0) return DSERR_CONTROLUNAVAIL;
    if (volume == nullptr) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(voice_->lock);
    *volume = voice_->volume;
    return DS_OK;
}

HRESULT SecondaryBuffer::SetPan(LONG pan) {
    if ((flags_ & DSBCAPS_CTRLPAN) == 0) return DSERR_CONTROLUNAVAIL;
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
    mixer_->CatchUp();
    std::lock_guard<std::mutex> guard(voice_->lock);
    voice_->pan = pan;
    voice_->UpdateGains();
    return DS_OK;
}

// A secondary buffer keeps the format its voice was created with.
HRESULT SecondaryBuffer::SetFormat(LPCWAVEFORMATEX) {
    return DSERR_INVALIDCALL;
}

// Replaces the whole set of notifications, and a count of 0 clears it. The new lists are built and
// checked first, so a bad entry leaves the old set in place.
HRESULT SecondaryBuffer::SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) {
    if (count > 0 && positions == nullptr) return DSERR_INVALIDPARAM;
    if (count > kMaxNotifications) return DSERR_INVALIDPARAM;
    const DWORD size = voice_->data->Size();
    std::vector<DSBPOSITIONNOTIFY> inside;
    std::vector<HANDLE> stops;
    for (DWORD i = 0; i < count; ++i) {
        // The stop marker has to be tested first, since its value would fail the range check
        // below.
        if (positions[i].dwOffset == DSBPN_OFFSETSTOP) {
            stops.push_back(positions[i].hEventNotify);
        } else if (positions[i].dwOffset >= size) {
            return DSERR_INVALIDPARAM;
        } else {
            inside.push_back(positions[i]);
        }
    }
    // NextEventFrame takes the first position at or after the cursor and so needs ascending order.
    // The stable sort keeps the caller's order for equal offsets.
    std::stable_sort(inside.begin(), inside.end(),
                     [](const DSBPOSITIONNOTIFY& a, const DSBPOSITIONNOTIFY& b) {
                         return a.dwOffset < b.dwOffset;
                     });
    std::lock_guard<std::mutex> guard(voice_->lock);
    if (voice_->playing) return DSERR_INVALIDCALL;
    voice_->positions = std::move(inside);
    voice_->stopEvents = std::move(stops);
    return DS_OK;
}

// ---- the primary buffer ----

PrimaryBuffer::PrimaryBuffer(std::shared_ptr<Mixer> mixer) : mixer_(std::move(mixer)) {
    ++mixer_->liveBuffers;
    ++g_liveBuffers;
}

PrimaryBuffer::~PrimaryBuffer() {
    --mixer_->liveBuffers;
    --g_liveBuffers;
}

HRESULT PrimaryBuffer::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer) {
        AddRef();
        *object = static_cast<IDirectSoundBuffer*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT PrimaryBuffer::SetFormat(LPCWAVEFORMATEX format) {
    if (format == nullptr) return DSERR_INVALIDPARAM;
    // The cooperative levels are ordered numbers, so levels above priority pass too. This is
    // checked before the format, so a bad format at a low level still reports the level.
    if (mixer_->cooperativeLevel.load() < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
    const HRESULT hr = CheckPcmFormat(format);
    if (FAILED(hr)) return hr;
    mixer_->SetFormat(
        OutputFormat{format->nSamplesPerSec, format->nChannels, format->wBitsPerSample});
    return DS_OK;
}

}  // namespace platform::dsound::detail
