// Saved sound stacks from the fuzzer: the bytes are a slot file's 'ASSk' chunk and its 'AdvM'
// chunks (the CRCs of the headers made good again), read into a stack whose levels hold bytes
// only, then written back.
#include <cstdint>
#include <vector>

#include "common/fuzz_folder.h"
#include "core/crc.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handle_table.h"
#include "sound/sound_stack.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Trail(Bytes& b, size_t at, size_t covered, WORD seed = 0) {
    if (at > b.size() || b.size() - at < covered + 2) return;
    WORD crc = seed;
    CalcCRC16(b.data() + at, static_cast<DWORD>(covered), &crc);
    b[at + covered] = static_cast<std::uint8_t>(crc >> 8);
    b[at + covered + 1] = static_cast<std::uint8_t>(crc);
}

// The stack header and the level chunks' headers and blob trails.
void Repair(Bytes& b) {
    Trail(b, 0, 8);
    size_t at = 10;
    for (int level = 0; level < 10 && at + 10 <= b.size(); ++level) {
        Trail(b, at, 8);
        const size_t n = static_cast<size_t>(b[at + 4]) | static_cast<size_t>(b[at + 5]) << 8 |
                         static_cast<size_t>(b[at + 6]) << 16 |
                         static_cast<size_t>(b[at + 7]) << 24;
        at += 10;
        if (n > b.size() - at) return;
        Trail(b, at, n, 0x6415);
        at += n + 2;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzFolder folder;
    static AdvSound::CSndManager live;
    static AdvSound::CSoundStack stack;
    static const bool ready = stack.Initialize(&live) == S_OK;
    (void)ready;
    Bytes bytes(data, data + size);
    Repair(bytes);
    const std::string path = folder.Write("slot.bin", bytes.data(), bytes.size());
    HANDLE in = folder.Open(path);
    if (in == INVALID_HANDLE_VALUE) return 0;
    stack.Load(in);
    CloseHandle(in);
    const std::string outPath = folder.Write("out.bin", nullptr, 0);
    HANDLE out = CreateFileA(outPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out != INVALID_HANDLE_VALUE) {
        stack.Save(out);
        CloseHandle(out);
    }
    stack.Reset();
    return 0;
}
