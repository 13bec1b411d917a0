// Sound packs from the fuzzer: the first byte picks the member, the rest is the pack file. The
// member is found in the pack's table and its stream opened and decoded into a buffer of the
// device (manual back end: nothing plays). Every input must end in 0 or -1.
#include <cstdint>
#include <string>

#include "common/fuzz_folder.h"
#include "platform/dsound/audio_control.h"
#include "sound/ogg_sound.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static FuzzFolder folder;
    static const bool device = [] {
        platform::dsound::SetBackendChoice(platform::dsound::Backend::Manual);
        return CDS2::CreateDevice(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(1))) != 0;
    }();
    (void)device;
    const std::string path = folder.Write("pack.bin", data + 1, size - 1);
    COV sound;
    sound.loopRequest = data[0] & 1;
    const int r = sound.OpenPackMember(path.c_str(), data[0] >> 1);
    if (r != 0 && r != -1) __builtin_trap();
    sound.Close();
    return 0;
}
