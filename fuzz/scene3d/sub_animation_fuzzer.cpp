// Sub-animation definitions from the fuzzer: the first byte chooses the text or the DTFA form
// and the loop flag; a definition that loads is then advanced, sought and read.
#include <cstdint>

#include "scene3d/sub_animation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    AdvPart::CObject3DSubAnimation animation;
    animation.SetLoop((data[0] & 2) != 0);
    if (FAILED(animation.LoadMemory(data + 1, static_cast<DWORD>(size - 1), (data[0] & 1) != 0)))
        return 0;
    AdvPart::SubAnimationValues values;
    LONG time = 0;
    for (LONG step : {0, 17, 250, 4000, 40000}) {
        animation.Advance(step);
        animation.GetValues(&values, &time);
        animation.IsFinished();
    }
    animation.Seek(animation.GetLength());
    animation.GetValues(&values, &time);
    animation.SetLoop((data[0] & 2) == 0);
    animation.Advance(animation.GetLength() / 2 + 1);
    animation.GetValues(&values, &time);
    return 0;
}
