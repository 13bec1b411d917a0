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

void StateMarks::Add(const StateMarks& more) {
    all = all || more.all;
    for (std::size_t w = 0; w < renderStates.size(); ++w) renderStates[w] |= more.renderStates[w];
    samplers |= more.samplers;
    stages |= more.stages;
    textures |= more.textures;
    transforms |= more.transforms;
    for (std::size_t w = 0; w < psConstants.size(); ++w) psConstants[w] |= more.psConstants[w];
    others |= more.others;
}

void StateChanges::CopyChanged(const DeviceState& from, DeviceState* to) {
    const StateMarks& m = marks_;
    if (m.all) {
        *to = from;
    } else {
        ForEachBit(m.renderStates, [&](UINT i) { to->renderStates[i] = from.renderStates[i]; });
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
    marks_ = StateMarks{};
}

}  // namespace platform::d3d9
