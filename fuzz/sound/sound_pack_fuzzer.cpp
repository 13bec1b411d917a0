// Sound packs from the fuzzer: the first byte picks the member, the rest is the pack file. The
// member is found in the pack's table and its stream opened and decoded into a buffer of the
// device (manual back end: nothing plays). Every input must end in 0 or -1.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/dsound/audio_control.h"
#include "platform/kernel/path_map.h"
#include "sound/ogg_sound.h"

namespace {

const std::string& PackPath() {
    static const std::string path = [] {
        platform::dsound::SetBackendChoice(platform::dsound::Backend::Manual);
        CDS2::CreateDevice(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(1)));
        return "/tmp/kq_fuzz_sound_pack_" + std::to_string(getpid()) + ".bin";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string& path = PackPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    COV sound;
    sound.loopRequest = data[0] & 1;
    const int r = sound.OpenPackMember(platform::ToProgramPath(path).c_str(), data[0] >> 1);
    if (r != 0 && r != -1) __builtin_trap();
    sound.Close();
    return 0;
}
