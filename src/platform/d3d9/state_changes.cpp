/*
 * Carries out the larger operations of the change tracking: recording a run of shader constants,
 * copying the marked parts between two states, and copying or comparing the trail. The marks are
 * bit sets that ForEachBit walks, so a copy costs by what changed. Marks and trail are separate:
 * CopyChanged clears the marks, while the trail starts anew only when the caller then reports
 * Captured or Replaced.
 */
#include "platform/d3d9/state_changes.h"

#include <algorithm>
#include <bit>

namespace platform::d3d9 {
namespace {

// Calls f with base plus the position of each set bit, lowest first; bits & (bits - 1) clears the
// bit just handled. Bits 2 and 4 with base 64 give 66 and 68.
template <typename F>
void ForEachBit(std::uint64_t bits, UINT base, F&& f) {
    while (bits != 0) {
        f(base + static_cast<UINT>(std::countr_zero(bits)));
        bits &= bits - 1;
    }
}

template <std::size_t N, typename F>
void ForEachBit(const std::array<std::uint64_t, N>& words, F&& f) {
    for (std::size_t w = 0; w < N; ++w) ForEachBit(words[w], static_cast<UINT>(w * 64), f);
}

}  // namespace

// Each constant is a step of its own, five words long, so an empty trail of 128 words holds 25 of
// them and a 26th makes it tell nothing. The serial rises once for the whole call.
void StateChanges::PixelShaderConstants(UINT start, UINT count,
                                        const std::array<float, 4>* stored) {
    for (UINT i = 0; i < count; ++i) {
        SetBit(marks_.psConstants, start + i);
        Step(kConstantStep | (start + i), stored[i]);
    }
    ++serial_;
}

void StateChanges::CopyChanged(const DeviceState& from, DeviceState* to) {
    const Marks& m = marks_;
    if (m.all) {
        *to = from;
    } else {
        ForEachBit(m.renderStates, [&](UINT i) { to->renderStates[i] = from.renderStates[i]; });
        // One bit stands for a sampler, so all its states are copied even if a single one changed.
        ForEachBit(m.samplers, 0, [&](UINT i) { to->samplerStates[i] = from.samplerStates[i]; });
        ForEachBit(m.stages, 0, [&](UINT i) { to->stageStates[i] = from.stageStates[i]; });
        ForEachBit(m.textures, 0, [&](UINT i) { to->textures[i] = from.textures[i]; });
        ForEachBit(m.transforms, 0, [&](UINT i) { to->transforms[i] = from.transforms[i]; });
        ForEachBit(m.psConstants, [&](UINT i) { to->psConstants[i] = from.psConstants[i]; });
        if (m.others & kPixelShader) to->pixelShader = from.pixelShader;
        if (m.others & kFvf) to->fvf = from.fvf;
        if (m.others & kViewport) to->viewport = from.viewport;
        if (m.others & kMaterial) to->material = from.material;
        if (m.others & kLights) {
            to->lights = from.lights;
            to->lightSet = from.lightSet;
            to->lightEnabled = from.lightEnabled;
        }
        if (m.others & kStream) {
            to->stream = from.stream;
            to->streamOffset = from.streamOffset;
            to->streamStride = from.streamStride;
        }
        if (m.others & kIndices) to->indices = from.indices;
    }
    marks_ = Marks{};
    // A fresh Marks starts with `all` set; left so, the next copy would be a full one.
    marks_.all = false;
}

// Only the first trailSize_ words of the array belong to the trail; those after it are leftovers.
void StateChanges::CopyTrail(StateTrail* trail) const {
    trail->from = trailFrom_;
    if (trailFrom_ == 0)
        trail->words.clear();
    else
        trail->words.assign(trail_.begin(),
                            trail_.begin() + static_cast<std::ptrdiff_t>(trailSize_));
}

// Compares words in order, so the same changes made in another order give false: false means
// unknown, not different.
bool StateChanges::OnTrail(const StateTrail& trail) const {
    return trailFrom_ != 0 && trail.from == trailFrom_ && trail.words.size() == trailSize_ &&
           std::equal(trail.words.begin(), trail.words.end(), trail_.begin());
}

}  // namespace platform::d3d9
