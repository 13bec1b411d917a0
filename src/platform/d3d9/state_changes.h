// Which parts of the device's state changed since it last equalled a state block's, so that
// applying that block again, or capturing into it, copies those parts alone; which changed since
// it was last known to equal a logged draw's, so that the next draw's state is compared in those
// parts alone; and a count of the changes of the parts a logged draw keeps (all but the textures,
// stream and indices).
#pragma once

#include <array>
#include <cstdint>

#include "platform/d3d9/resources.h"

namespace platform::d3d9 {

// Parts of the device's state, marked as they change.
struct StateMarks {
    bool all = false;  // any part
    std::array<std::uint64_t, (kRenderStateCount + 63) / 64> renderStates{};
    std::uint32_t samplers = 0, stages = 0, textures = 0, transforms = 0;
    std::array<std::uint64_t, (kPixelShaderConstants + 63) / 64> psConstants{};
    std::uint32_t others = 0;  // StateChanges::Part

    void Add(const StateMarks& more);
    static_assert(kSamplerCount <= 32 && kStageCount <= 32 && kTransformSlots <= 32);
};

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
        Mark([](StateMarks& m) { m.all = true; });
        ++serial_;
    }
    void RenderState(UINT type) {
        Mark([type](StateMarks& m) { SetBit(m.renderStates, type); });
        ++serial_;
    }
    void SamplerState(UINT sampler) {
        Mark([sampler](StateMarks& m) { m.samplers |= 1u << sampler; });
        ++serial_;
    }
    void StageState(UINT stage) {
        Mark([stage](StateMarks& m) { m.stages |= 1u << stage; });
        ++serial_;
    }
    void Texture(UINT sampler) {
        Mark([sampler](StateMarks& m) { m.textures |= 1u << sampler; });
    }
    void Transform(int slot) {
        Mark([slot](StateMarks& m) { m.transforms |= 1u << slot; });
        ++serial_;
    }
    void PixelShaderConstants(UINT start, UINT count) {
        Mark([start, count](StateMarks& m) {
            for (UINT i = start; i < start + count; ++i) SetBit(m.psConstants, i);
        });
        ++serial_;
    }
    void Other(Part part) {
        Mark([part](StateMarks& m) { m.others |= part; });
        if ((part & ~(kStream | kIndices)) != 0) ++serial_;
    }

    // Makes `to` equal to `from`, which differ at most in the parts marked; then nothing is
    // marked. The caller counts a change of its own state (Replaced).
    void CopyChanged(const DeviceState& from, DeviceState* to);
    // The same, where `to` is the device's state: what it copies counts as changed since the
    // state was last known.
    void ApplyChanged(const DeviceState& from, DeviceState* to) {
        sinceKnown_.Add(marks_);
        CopyChanged(from, to);
    }
    // The state was replaced by a block's.
    void Replaced() { ++serial_; }
    // Changes so far of what a logged draw keeps: equal serials, that part of the state is the
    // same.
    std::uint64_t serial() const { return serial_; }

    // The device's state is known to equal another (a logged draw's) now; SinceKnown then marks
    // what changed after.
    void Known() { sinceKnown_ = StateMarks{}; }
    const StateMarks& SinceKnown() const { return sinceKnown_; }

private:
    template <std::size_t N>
    static void SetBit(std::array<std::uint64_t, N>& words, UINT i) {
        words[i / 64] |= std::uint64_t{1} << (i % 64);
    }
    template <typename F>
    void Mark(F&& mark) {
        mark(marks_);
        mark(sinceKnown_);
    }

    StateMarks marks_{.all = true};       // since the state last equalled a block's
    StateMarks sinceKnown_{.all = true};  // since Known
    std::uint64_t serial_ = 0;
};

}  // namespace platform::d3d9
