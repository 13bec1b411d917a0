// The pixel-shader interpreter over batches of 8 pixels of a span at once: the decoded program is
// translated once per draw into steps on single register components, each step run over all the
// batches of a span (8 lanes per component, structure of arrays), with AVX2 where the processor
// has it and 4-wide SSE2 otherwise. Every lane computes
// exactly what RunPixelShader computes for that pixel (same operations in the same order, no
// fused multiply-adds, the same rcp/rsq), so the two give the same bits; texkill clears a lane
// of the result mask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/d3d9/shader_interpreter.h"

namespace platform::d3d9 {

constexpr int kShaderBatchLanes = 8;
constexpr int kShaderBatchGroups = 8;  // batches a runner takes at once

// What a batch of pixels gives the program. Lanes beyond `lanes` hold any finite values.
struct alignas(32) ShaderBatchInput {
    float color[2][4][kShaderBatchLanes];     // v0, v1 (0..1), component-major
    float texcoord[8][4][kShaderBatchLanes];  // t0..t7
    const float (*constants)[4] = nullptr;    // c registers (224)
    int lanes = kShaderBatchLanes;
    // Samples sampler `s` at the 8 positions (u[i], v[i]) into out[component][lane], 0..1 RGBA
    // (never NaN: the runner leaves out the NaN and range clamps its results cannot need).
    void (*sample)(void* context, UINT s, const float* u, const float* v, int lanes,
                   float (*out)[kShaderBatchLanes]) = nullptr;
    void* sampleContext = nullptr;
};

// The program prepared for one draw (its constants read once): run batch after batch. The
// program and constants must outlive it.
class ShaderBatchRunner {
public:
    ShaderBatchRunner(const ShaderProgram& program, const float (*constants)[4]);
    ~ShaderBatchRunner();
    ShaderBatchRunner(const ShaderBatchRunner&) = delete;
    ShaderBatchRunner& operator=(const ShaderBatchRunner&) = delete;
    // As RunPixelShaderBatch for `groups` (1..kShaderBatchGroups) batches at once (the
    // consecutive 8-pixel batches of a span): out[g] and alive[g] are batch g's results.
    void Run(const ShaderBatchInput* in, int groups, float (*out)[4][kShaderBatchLanes],
             unsigned* alive);
    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Runs the program on all lanes; returns the mask of lanes not killed (bit i: lane i, only
// bits below `lanes`). out[component][lane] is the colour output (r, g, b, a).
unsigned RunPixelShaderBatch(const ShaderProgram& program, const ShaderBatchInput& in,
                             float (*out)[kShaderBatchLanes]);

// Lane `lane` of a batch as the per-pixel interpreter takes it: colours, texture coordinates and
// constants (the sampler is left for the caller to set).
ShaderPixelInput ShaderBatchLane(const ShaderBatchInput& in, int lane);

// One 32-bit ARGB texture level as a shader reads it (X8R8G8B8: orMask 0xFF000000).
struct ShaderTexture32 {
    const std::uint8_t* bits;
    std::int32_t pitch;
    int width, height;
    std::uint32_t orMask;
    bool linear;
};

// Samples the first `lanes` positions (u, v in texture units) the way the device's sampler does:
// the position rounded to 1/256 texel (half away from zero), then the texel it falls in or the
// bilinear blend of the four around it. AVX2 only: false, with nothing written, when the
// processor (or the chosen form) has no AVX2 or a position needs the address mode (outside the
// texture's inner texels); the caller then samples lane by lane.
bool SampleTexture32Batch(const ShaderTexture32& texture, const float* u, const float* v, int lanes,
                          float (*out)[kShaderBatchLanes]);

// out[i] = float(a * (x0 + i) + b * y + c) for the 8 lanes, in doubles as Plane::At evaluates
// it: a texture coordinate of 8 consecutive pixels; `groups` such runs of 8, the next one's
// output `strideBytes` further.
void InterpolateShaderBatch(double a, double b, double c, double x0, double y, float* out,
                            int groups = 1, std::size_t strideBytes = 0);

// The colour output of 8 lanes as 0xAARRGGBB: each channel clamped to 0..1, times 255, plus
// 0.5, truncated; `groups` consecutive batches' outputs into out[0 .. 8 groups).
void PackShaderColors(const float (*color)[kShaderBatchLanes], std::uint32_t* out, int groups = 1);

// Which form RunPixelShaderBatch uses; kBest picks AVX2 when the processor has it. kScalar makes
// the device draw shaders pixel by pixel through RunPixelShader (the reference), and
// RunPixelShaderBatch itself run RunPixelShader lane by lane.
enum class ShaderBatchForm { kBest, kAvx2, kSse2, kScalar };
void SetShaderBatchForm(ShaderBatchForm form);
ShaderBatchForm GetShaderBatchForm();
bool ShaderBatchAvx2Available();

}  // namespace platform::d3d9
