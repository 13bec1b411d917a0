// Sound packs from the fuzzer: the first byte picks the member, the rest is the pack file. The
// member is found in the pack's table and its stream opened and decoded into a buffer of the
// device (manual back end: nothing plays). Every input must end in 0 or -1. Each mutation is
// followed by the repair of the Ogg page checksums, so that most inputs reach the decoder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/fuzz_folder.h"
#include "ogg_crc_repair.h"
#include "platform/dsound/audio_control.h"
#include "sound/ogg_sound.h"

// libvorbisfile 1.3.7 loses the 8-byte serial number list of a link whose headers fail while it
// opens a chained stream; that is the library's, not the reader's.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvorbisfile.so\n";
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned /*seed*/) {
    return fuzzcrc::MutateAndRepair(data, size, maxSize,
                                    [](fuzzcrc::Bytes& b) { fuzzcrc::RepairOggPages(b, 1); });
}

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
