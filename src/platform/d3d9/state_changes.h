// Which parts of the device's state changed since it last equalled a state block's contents, so
// that applying that block again, or capturing into it, copies those parts alone; the trail of
// those changes, value by value, so that a logged draw's state can be known the same without
// being compared; and a count of the changes of the parts a logged draw keeps (all but the
// textures, stream and indices).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3d9/resources.h"

namespace platform::d3d9 {

// The changes of the parts of the state a logged draw keeps but the material and the lights (no
// draw reads them), in order, each with the value it set, since the state equalled the contents
// of a state block: two states that followed the same trail from the same contents are the same
// in all of that.
struct StateTrail {
    std::uint64_t from = 0;  // the device's number for the contents; 0: none (tells nothing)
    std::vector<std::uint32_t> words;  // each change: which part, then its value
};

// Whether two trails tell that their states are the same.
inline bool SameTrail(const StateTrail& a, const StateTrail& b) {
    return a.from != 0 && a.from == b.from && a.words == b.words;
}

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
        marks_.all = true;
        ++serial_;
        trailFrom_ = 0;
    }
    // Each change of a part the trail follows, after the new value was stored.
    void RenderState(UINT type, DWORD value) {
        SetBit(marks_.renderStates, type);
        ++serial_;
        Step(kRenderStateStep | type, value);
    }
    void SamplerState(UINT sampler, UINT type, DWORD value) {
        marks_.samplers |= 1u << sampler;
        ++serial_;
        Step(kSamplerStateStep | sampler << 8 | type, value);
    }
    void StageState(UINT stage, UINT type, DWORD value) {
        marks_.stages |= 1u << stage;
        ++serial_;
        Step(kStageStateStep | stage << 8 | type, value);
    }
    void Transform(int slot, const D3DMATRIX& matrix) {
        marks_.transforms |= 1u << slot;
        ++serial_;
        Step(kTransformStep | static_cast<std::uint32_t>(slot), matrix);
    }
    // `stored`: the first of the constants.
    void PixelShaderConstants(UINT start, UINT count, const std::array<float, 4>* stored);
    void PixelShader(const void* shader) {
        marks_.others |= kPixelShader;
        ++serial_;
        Step(kPixelShaderStep, shader);
    }
    void Fvf(DWORD fvf) {
        marks_.others |= kFvf;
        ++serial_;
        Step(kFvfStep, fvf);
    }
    void Viewport(const D3DVIEWPORT9& viewport) {
        marks_.others |= kViewport;
        ++serial_;
        Step(kViewportStep, viewport);
    }
    // The other parts.
    void Texture(UINT sampler) { marks_.textures |= 1u << sampler; }
    void Other(Part part) {
        marks_.others |= part;
        if ((part & ~(kStream | kIndices)) != 0) ++serial_;
    }

    // Makes `to` equal to `from`, which differ at most in the parts marked; then nothing is
    // marked. The caller then tells what the device's state equals: the contents it was copied
    // into (Captured), or those it was replaced by (Replaced).
    void CopyChanged(const DeviceState& from, DeviceState* to);
    // The number that names the contents of the block the state was copied into.
    std::uint64_t Captured() {
        BeginTrail(++lastContents_);
        return lastContents_;
    }
    void Replaced(std::uint64_t contents) {
        ++serial_;
        BeginTrail(contents);
    }
    // Changes so far of what a logged draw keeps: equal serials, that part of the state is the
    // same.
    std::uint64_t serial() const { return serial_; }

    // The trail so far (one that tells nothing is copied as such), and whether the state
    // followed `trail` (which tells something).
    void CopyTrail(StateTrail* trail) const;
    bool OnTrail(const StateTrail& trail) const;

private:
    // Which part a step changed: a kind above, the part within the kind below. A step is that
    // word and the words of the value (as many as the kind has).
    static constexpr std::uint32_t kRenderStateStep = 1u << 24, kSamplerStateStep = 2u << 24,
                                   kStageStateStep = 3u << 24, kTransformStep = 4u << 24,
                                   kConstantStep = 5u << 24, kPixelShaderStep = 6u << 24,
                                   kFvfStep = 7u << 24, kViewportStep = 8u << 24;
    static_assert(kRenderStateCount <= 1u << 24 && kSamplerStateCount <= 256 &&
                  kStageStateCount <= 256);
    static constexpr std::size_t kTrailWords = 128;  // a longer trail tells nothing

    template <std::size_t N>
    static void SetBit(std::array<std::uint64_t, N>& words, UINT i) {
        words[i / 64] |= std::uint64_t{1} << (i % 64);
    }
    template <typename T>
    void Step(std::uint32_t what, const T& value);
    void BeginTrail(std::uint64_t contents) {
        trailFrom_ = contents;
        trailSize_ = 0;
    }

    struct Marks {
        bool all = true;
        std::array<std::uint64_t, (kRenderStateCount + 63) / 64> renderStates{};
        std::uint32_t samplers = 0, stages = 0, textures = 0, transforms = 0;
        std::array<std::uint64_t, (kPixelShaderConstants + 63) / 64> psConstants{};
        std::uint32_t others = 0;
        static_assert(kSamplerCount <= 32 && kStageCount <= 32 && kTransformSlots <= 32);
    };
    Marks marks_;
    std::uint64_t serial_ = 0;
    std::uint64_t lastContents_ = 0;  // the last number given to a block's contents
    std::uint64_t trailFrom_ = 0;     // the contents the trail began from; 0: it tells nothing
    std::size_t trailSize_ = 0;
    std::array<std::uint32_t, kTrailWords> trail_;
};

template <typename T>
inline void StateChanges::Step(std::uint32_t what, const T& value) {
    static_assert(sizeof value % 4 == 0);
    constexpr std::size_t kWords = 1 + sizeof value / 4;
    if (trailSize_ + kWords > kTrailWords) {
        trailFrom_ = 0;
        return;
    }
    std::uint32_t* at = trail_.data() + trailSize_;
    at[0] = what;
    std::memcpy(at + 1, &value, sizeof value);
    trailSize_ += kWords;
}

}  // namespace platform::d3d9
