// The SDL audio back end: the mixer runs in SDL's audio callback at the output format.
#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/dsound/mixer.h"
#include "platform/kernel/callback_boundary.h"

namespace platform::dsound::detail {
namespace {

void SilentAlsaError(const char*, int, const char*, int, const char*, ...) {}

// The ALSA library that SDL loads writes its own errors to stderr, several lines for one missing
// device; the back end says what matters in one line of its own instead. The handler goes into
// the library SDL will use (the same loaded copy), which stays loaded from then on.
void QuietAlsa() {
    static const bool done = [] {
        if (void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL)) {
            using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
            using SetHandler = int (*)(Handler);
            if (auto set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler")))
                set(&SilentAlsaError);
        }
        return true;
    }();
    (void)done;
}

// One line for the program's run, however often the output is started again.
void TellNoDevice(const char* why) {
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        std::fprintf(stderr, "No sound device (%s): running without sound.\n", why);
}

class SdlBackend final : public OutputBackend {
public:
    bool Start(Mixer& mixer, const OutputFormat& format) override {
        QuietAlsa();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            TellNoDevice(SDL_GetError());
            return false;
        }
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
            TellNoDevice(SDL_GetError());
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
    // SDL's audio thread: a mix that fails plays silence for this buffer, told.
    static void SDLCALL Callback(void* self, Uint8* stream, int length) {
        auto* backend = static_cast<SdlBackend*>(self);
        const bool mixed = platform::CallbackBoundary("sound mixing", false, [&] {
            backend->mixer_->Mix(stream, static_cast<std::uint32_t>(length / backend->frameBytes_));
            return true;
        });
        if (!mixed) std::memset(stream, 0, static_cast<std::size_t>(length));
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
