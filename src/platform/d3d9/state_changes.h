// Which parts of the device's state changed since it last equalled a state block's, so that
// applying that block again, or capturing into it, copies those parts alone; and a count of the
// changes of the parts a logged draw keeps (all but the textures, stream and indices).
#pragma once

#include <array>
#include <cstdint>

#include "platform/d3d9/resources.h"

namespace platform::d3d9 {

class StateChanges {
public:
    enum Part : std::uint32_t {
        kPixelShader = 1u << 0,
        kFvf = 1u << 1,
        kViewport = 1u << 2,
        kMaterial = 1u << 3,
        kLights = 1u << 4,  // the lights, which are set, which are enabled
        kStream = 1u << 5,  // the buffer, its offset and stride
        kIndices = 1u << 6,
    };

    // Any part may have changed (the state was replaced, or it is in step with no block).
    void All() {
        all_ = true;
        ++serial_;
    }
    void RenderState(UINT type) {
        SetBit(renderStates_, type);
        ++serial_;
    }
    void SamplerState(UINT sampler) {
        samplers_ |= 1u << sampler;
        ++serial_;
    }
    void StageState(UINT stage) {
        stages_ |= 1u << stage;
        ++serial_;
    }
    void Texture(UINT sampler) { textures_ |= 1u << sampler; }
    void Transform(int slot) {
        transforms_ |= 1u << slot;
        ++serial_;
    }
    void PixelShaderConstants(UINT start, UINT count) {
        for (UINT i = start; i < start + count; ++i) SetBit(psConstants_, i);
        ++serial_;
    }
    void Other(Part part) {
        others_ |= part;
        if ((part & ~(kStream | kIndices)) != 0) ++serial_;
    }

    // Makes `to` equal to `from`, which differ at most in the parts marked; then nothing is
    // marked. The caller counts a change of its own state (Replaced).
    void CopyChanged(const DeviceState& from, DeviceState* to);
    // The state was replaced by a block's.
    void Replaced() { ++serial_; }
    // Changes so far of what a logged draw keeps: equal serials, that part of the state is the
    // same.
    std::uint64_t serial() const { return serial_; }

private:
    template <std::size_t N>
    static void SetBit(std::array<std::uint64_t, N>& words, UINT i) {
        words[i / 64] |= std::uint64_t{1} << (i % 64);
    }

    bool all_ = true;
    std::array<std::uint64_t, (kRenderStateCount + 63) / 64> renderStates_{};
    std::uint32_t samplers_ = 0, stages_ = 0, textures_ = 0, transforms_ = 0;
    std::array<std::uint64_t, (kPixelShaderConstants + 63) / 64> psConstants_{};
    std::uint32_t others_ = 0;
    std::uint64_t serial_ = 0;
    static_assert(kSamplerCount <= 32 && kStageCount <= 32 && kTransformSlots <= 32);
};

}  // namespace platform::d3d9
