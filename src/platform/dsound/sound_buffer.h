// The buffer objects behind IDirectSoundBuffer (internal to the sound family).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/dsound/mixer.h"

namespace platform::dsound::detail {

// Checks a secondary buffer's format: PCM, 1 or 2 channels, 8 or 16 bits, a rate in
// DSBFREQUENCY_MIN..MAX, block align and byte rate that agree. DS_OK or DSERR_BADFORMAT.
HRESULT CheckPcmFormat(const WAVEFORMATEX* format);

class SecondaryBuffer final : public platform::RefCounted<IDirectSoundBuffer> {
public:
    SecondaryBuffer(std::shared_ptr<Mixer> mixer, std::shared_ptr<Voice> voice, DWORD flags);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* audio1, LPDWORD bytes1, LPVOID* audio2,
                 LPDWORD bytes2, DWORD flags) override;
    HRESULT Unlock(LPVOID audio1, DWORD bytes1, LPVOID audio2, DWORD bytes2) override;
    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
    HRESULT Stop() override;
    HRESULT SetCurrentPosition(DWORD position) override;
    HRESULT GetStatus(LPDWORD status) override;
    HRESULT SetVolume(LONG volume) override;
    HRESULT GetVolume(LPLONG volume) override;
    HRESULT SetPan(LONG pan) override;
    HRESULT SetFormat(LPCWAVEFORMATEX format) override;

    HRESULT SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions);

    const std::shared_ptr<Voice>& voice() const { return voice_; }
    DWORD flags() const { return flags_; }
    Mixer* mixer() const { return mixer_.get(); }

private:
    ~SecondaryBuffer() override;

    const std::shared_ptr<Mixer> mixer_;
    const std::shared_ptr<Voice> voice_;
    const DWORD flags_;

    // One lock at a time: the caller writes into a copy that Unlock puts into the samples.
    std::mutex lockLock_;
    bool locked_ = false;
    DWORD lockOffset_ = 0;
    std::vector<std::uint8_t> staging_;
};

class PrimaryBuffer final : public platform::RefCounted<IDirectSoundBuffer> {
public:
    explicit PrimaryBuffer(std::shared_ptr<Mixer> mixer);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT Lock(DWORD, DWORD, LPVOID*, LPDWORD, LPVOID*, LPDWORD, DWORD) override {
        return DSERR_INVALIDCALL;
    }
    HRESULT Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Play(DWORD, DWORD, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Stop() override { return DSERR_INVALIDCALL; }
    HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT GetStatus(LPDWORD) override { return DSERR_INVALIDCALL; }
    HRESULT SetVolume(LONG) override { return DSERR_INVALIDCALL; }
    HRESULT GetVolume(LPLONG) override { return DSERR_INVALIDCALL; }
    HRESULT SetPan(LONG) override { return DSERR_INVALIDCALL; }
    // PCM, 1 or 2 channels, 8 or 16 bits: the mixer's output format from now on. Needs the
    // priority cooperative level.
    HRESULT SetFormat(LPCWAVEFORMATEX format) override;

private:
    ~PrimaryBuffer() override;
    const std::shared_ptr<Mixer> mixer_;
};

}  // namespace platform::dsound::detail
