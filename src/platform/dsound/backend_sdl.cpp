// The SDL audio back end: the mixer runs in SDL's audio callback at the output format.
#include <SDL.h>

#include "platform/dsound/mixer.h"

namespace platform::dsound::detail {
namespace {

class SdlBackend final : public OutputBackend {
public:
    bool Start(Mixer& mixer, const OutputFormat& format) override {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        mixer_ = &mixer;
        frameBytes_ = static_cast<int>(format.channels * format.bits / 8);
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(format.rate);
        want.format = format.bits == 16 ? AUDIO_S16LSB : AUDIO_U8;
        want.channels = static_cast<Uint8>(format.channels);
        want.samples = 512;
        want.callback = &SdlBackend::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    void Stop() override {
        if (device_ == 0) return;
        SDL_CloseAudioDevice(device_);  // waits for a running callback
        device_ = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    // SDL asks ahead of time: a buffer played now starts with the next callback.
    std::uint64_t FrameForNow(std::uint64_t mixed) override { return mixed; }
    const char* Name() const override { return "sdl"; }

private:
    static void SDLCALL Callback(void* self, Uint8* stream, int length) {
        auto* backend = static_cast<SdlBackend*>(self);
        backend->mixer_->Mix(stream, static_cast<std::uint32_t>(length / backend->frameBytes_));
    }

    Mixer* mixer_ = nullptr;
    int frameBytes_ = 4;
    SDL_AudioDeviceID device_ = 0;
};

}  // namespace

std::unique_ptr<OutputBackend> MakeSdlBackend() {
    return std::make_unique<SdlBackend>();
}

}  // namespace platform::dsound::detail
