// The band split: a large draw is drawn in bands of rows over the device's drawing threads.
#include <memory>

#include "platform/d3d9/device.h"

namespace platform::d3d9 {

void Device::Rasterize(const DrawSetup& setup, const RasterOps& ops) {
    Surface* target = setup.target;
    const RECT whole = WholeRect(*target);
    const std::int64_t area = ops.CoveredArea(setup.clip);
    bool split = drawThreadCount_ > 1 && area > 0 && area >= DrawSplitArea() &&
                 setup.clip.bottom - setup.clip.top > 1;
    // A draw over the whole target may fill it, or take its pending fill a row at a time: the
    // rasteriser does that on one thread. A draw sampling its own target reads what it writes.
    if (split && target->fillPending() && ops.MayCoverWhole(whole)) split = false;
    for (const SamplerSetup& sm : setup.samplers)
        if (split && sm.texture && sm.texture == target->container()) split = false;
    if (!split) {
        ops.Draw(setup);
        return;
    }
    // The textures' pixels and mipmaps that the rasteriser would make on first use are made
    // here, so that the bands only read them (the bands write the target's pending fill and the
    // depth's pending clear themselves).
    for (const SamplerSetup& sm : setup.samplers) {
        if (!sm.texture) continue;
        for (UINT i = 0, n = sm.texture->sampleLevelCount(); i < n; ++i)
            sm.texture->sampleLevel(i)->bits();
    }
    if (!drawThreads_) drawThreads_ = std::make_unique<DrawThreads>(drawThreadCount_);
    ops.DrawInBands(setup, *drawThreads_);
}

}  // namespace platform::d3d9
