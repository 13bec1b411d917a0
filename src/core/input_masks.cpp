#include "core/input_masks.h"

namespace {

// The OR of the bits of every binding whose entry passes `test` (index into the key or the
// button table).
template <class Test>
DWORD MaskOf(const CInputPlus& input, Test test) {
    DWORD mask = 0;
    for (const auto& [bits, binding] : input.GetAssignments()) {
        const bool device = binding.device != 0;
        if (device && binding.code >= 64) continue;
        if (test(device, binding.code)) mask |= bits;
    }
    return mask;
}

bool Down(BYTE entry) {
    return (entry & 0x80) != 0;
}

}  // namespace

DWORD MaskOfHeld(const CInputPlus& input, const BYTE keys[256], const BYTE deviceButtons[64]) {
    return MaskOf(input, [&](bool device, BYTE code) {
        return Down(device ? deviceButtons[code] : keys[code]);
    });
}

DWORD MaskOfPushed(const CInputPlus& input, const BYTE keysNow[256], const BYTE keysBefore[256],
                   const BYTE buttonsNow[64], const BYTE buttonsBefore[64]) {
    return MaskOf(input, [&](bool device, BYTE code) {
        return device ? Down(buttonsNow[code]) && !Down(buttonsBefore[code])
                      : Down(keysNow[code]) && !Down(keysBefore[code]);
    });
}
