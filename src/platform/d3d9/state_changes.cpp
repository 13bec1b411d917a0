#include "platform/d3d9/state_changes.h"

#include <bit>

namespace platform::d3d9 {
namespace {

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

void StateChanges::CopyChanged(const DeviceState& from, DeviceState* to) {
    if (all_) {
        *to = from;
    } else {
        ForEachBit(renderStates_, [&](UINT i) { to->renderStates[i] = from.renderStates[i]; });
        ForEachBit(samplers_, 0, [&](UINT i) { to->samplerStates[i] = from.samplerStates[i]; });
        ForEachBit(stages_, 0, [&](UINT i) { to->stageStates[i] = from.stageStates[i]; });
        ForEachBit(textures_, 0, [&](UINT i) { to->textures[i] = from.textures[i]; });
        ForEachBit(transforms_, 0, [&](UINT i) { to->transforms[i] = from.transforms[i]; });
        ForEachBit(psConstants_, [&](UINT i) { to->psConstants[i] = from.psConstants[i]; });
        if (others_ & kPixelShader) to->pixelShader = from.pixelShader;
        if (others_ & kFvf) to->fvf = from.fvf;
        if (others_ & kViewport) to->viewport = from.viewport;
        if (others_ & kMaterial) to->material = from.material;
        if (others_ & kLights) {
            to->lights = from.lights;
            to->lightSet = from.lightSet;
            to->lightEnabled = from.lightEnabled;
        }
        if (others_ & kStream) {
            to->stream = from.stream;
            to->streamOffset = from.streamOffset;
            to->streamStride = from.streamStride;
        }
        if (others_ & kIndices) to->indices = from.indices;
    }
    const std::uint64_t serial = serial_;
    *this = StateChanges{};
    all_ = false;
    serial_ = serial;
}

}  // namespace platform::d3d9
