// The key-frame motion's saved parameters from the fuzzer: a read either fails cleanly or
// leaves a module that writes the same bytes again, starts or refuses to, and plays safely.
#include <cstdint>
#include <cstring>
#include <vector>

#include "objects/keyframe_motion_module.h"

using namespace AdvObject;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    CModule_Animation_KeyFrameMotion motion;
    const BYTE* cursor = data;
    DWORD remaining = static_cast<DWORD>(size);
    if (motion.LoadParams(&cursor, &remaining, nullptr) != S_OK) return 0;
    const DWORD used = static_cast<DWORD>(size) - remaining;
    if (used != motion.GetParamSize()) __builtin_trap();
    std::vector<BYTE> again(used);
    BYTE* out = again.data();
    DWORD room = used;
    if (motion.SaveParams(&out, &room, nullptr) != S_OK || room != 0) __builtin_trap();
    if (std::memcmp(again.data(), data, used) != 0) __builtin_trap();
    if (motion.Start() == S_OK) {
        for (DWORD ms : {1u, 16u, 1000u, 40000u}) motion.Update(ms);
        motion.Finish();
    }
    return 0;
}
