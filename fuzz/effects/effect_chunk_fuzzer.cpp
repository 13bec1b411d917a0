// A save chunk of the screen effects ("VIBB", "SHAK" or "SMTH", chosen when the target is built)
// read from a save file. When the first byte is odd the CRC trail of the rest is made good first,
// so mutations reach the fields; a read must end in a result code and leave the output untouched
// on a refusal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/crc_repair.h"
#include "common/fuzz_folder.h"
#include "data/file.h"
#include "effects/shake.h"
#include "effects/smooth.h"
#include "effects/vibrate.h"

namespace {

#if defined(KQ_CHUNK_VIBRATE)
constexpr std::size_t kChunkSize = 58;
HRESULT ReadOne(IRFile* file) {
    DWORD params[VIB_WORDS];
    std::memset(params, 0xA5, sizeof(params));
    const HRESULT hr = LoadVibrateBParams(file, params);
    if (FAILED(hr))
        for (DWORD v : params)
            if (v != 0xA5A5A5A5u) std::abort();
    return hr;
}
#elif defined(KQ_CHUNK_SHAKE)
constexpr std::size_t kChunkSize = 27;
HRESULT ReadOne(IRFile* file) {
    ShakeParams p{7, 7, 7, 7, 7, 7};
    const HRESULT hr = LoadShakeParams(file, &p);
    if (FAILED(hr) && (p.amplitudeX != 7 || p.period != 7 || p.decay != 7)) std::abort();
    return hr;
}
#else
constexpr std::size_t kChunkSize = 18;
HRESULT ReadOne(IRFile* file) {
    DWORD params[SMOOTH_WORDS] = {9, 9, 9};
    const HRESULT hr = LoadSmoothParams(file, params);
    if (FAILED(hr) && (params[0] != 9 || params[1] != 9 || params[2] != 9)) std::abort();
    return hr;
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static FuzzFolder folder;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if ((data[0] & 1) != 0 && bytes.size() >= kChunkSize)
        fuzzcrc::SetTrail(bytes, 0, kChunkSize - 2);
    const std::string path = folder.Write("chunk.bin", bytes.data(), bytes.size());
    CRWFile file;
    if (FAILED(file.Open(path.c_str(), true, false, false))) return 0;
    // Chunks follow one another in a save: read until one fails.
    for (int i = 0; i < 4 && SUCCEEDED(ReadOne(&file)); ++i) {
    }
    return 0;
}
