// The batch pixel-shader interpreter against the per-pixel one, which defines the results:
// random programs of every instruction, modifier, mask, saturate, shift and co-issue the decoder
// takes run on random inputs through both (AVX2 and SSE2 forms) and must give the same bits; and
// the repository's shaders drawn through the device both ways must leave the same bytes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "d3d9_test_support.h"
#include "platform/d3d9/headless.h"
#include "platform/d3d9/pixel_formats.h"
#include "platform/d3d9/shader_batch.h"
#include "platform/d3d9/shader_tokens.h"
#include "shader_asm/shader_assembler.h"

using namespace d3d9test;
using namespace platform::d3d9;
using namespace platform::d3d9::shader;

namespace {

// Mostly ordinary values, sometimes the ones that make edges: zeros of both signs, halves, exact
// integers, huge and tiny magnitudes, infinities and NaN.
float RandomValue(Rng& rng) {
    // Values that tend to part two implementations: both zeros differ in their sign bit only,
    // 3.4e38 overflows when doubled, and NaN and the infinities show how comparisons, minimum,
    // maximum and saturation treat them.
    static const float kSpecial[] = {0.0f,
                                     -0.0f,
                                     0.5f,
                                     -0.5f,
                                     1.0f,
                                     -1.0f,
                                     2.0f,
                                     8.5f,
                                     -9.0f,
                                     1e30f,
                                     -1e30f,
                                     1e-30f,
                                     3.4e38f,
                                     0.25f,
                                     std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(),
                                     std::numeric_limits<float>::quiet_NaN()};
    if (rng.Chance(25)) return rng.Pick(kSpecial);
    // Ordinary values lie within about 3.009 of zero. Dividing by 997 leaves fractions that binary
    // floats cannot hold exactly, so a step rounded in another way or done in another order shows
    // in the last bit.
    return static_cast<float>(rng.In(-3000, 3000)) / 997.0f;
}
// The register type is split as in the Direct3D token format: its low three bits go to bits 28 to
// 30 and the rest to bit 11 upwards. Type 10 is stored as 2 at bit 28 and 1 at bit 11. The number
// is cut to 11 bits so that it cannot run into the type.
DWORD Param(DWORD type, DWORD number) {
    return kParamBit | (number & 0x7FF) | ((type & 7) << 28) | ((type >> 3) << 11);
}
// The write mask sits in bits 16 to 19, saturate in bit 20 and the shift in bits 24 to 27 as a
// four-bit two's complement number: -1 is stored as 15 and -3 as 13.
DWORD Dest(DWORD type, DWORD number, DWORD mask, bool sat, int shift) {
    return Param(type, number) | (mask << 16) | (sat ? 1u << 20 : 0u) |
           (static_cast<DWORD>(shift & 15) << 24);
}
// The swizzle takes two bits for each component, from bit 16. 0xE4 is 11 10 01 00, which picks x,
// y, z and w in their own places.
DWORD Source(DWORD type, DWORD number, DWORD swizzle, DWORD modifier) {
    return Param(type, number) | (swizzle << 16) | (modifier << 24);
}
DWORD FloatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// A random program that the decoder accepts.
std::vector<DWORD> RandomProgram(Rng& rng, bool v2) {
    // Register counts for the two kinds of program. The lambdas below draw their numbers from
    // these, so a program stays within the registers of its version; raising a count here could
    // produce programs the decoder rejects, and the test demands that each one decodes.
    const UINT temps = v2 ? 12 : 2, consts = v2 ? 32 : 8, textures = v2 ? 8 : 4;
    std::vector<DWORD> t;
    t.push_back(v2 ? Version(2, 0) : Version(1, static_cast<DWORD>(rng.In(1, 4))));
    auto ins = [&](DWORD opcode, std::vector<DWORD> params, bool coissue = false) {
        // From version 2.0 on an instruction carries its parameter count in the bits from 24 up;
        // in 1.x those bits stay 0. The count is taken from the vector itself, so it cannot
        // disagree with the tokens appended after it.
        t.push_back(opcode | (v2 ? static_cast<DWORD>(params.size()) << 24 : 0u) |
                    (coissue ? kCoissueBit : 0u));
        t.insert(t.end(), params.begin(), params.end());
    };
    for (int i = rng.In(0, 3); i > 0; --i) {
        // Definitions come first and write all four components with raw float bits. Up to three
        // are made and two of them may name the same register, so a later definition of a constant
        // is tried as well.
        std::vector<DWORD> p{Dest(kConst, static_cast<DWORD>(rng.In(0, consts - 1)), 15, false, 0)};
        for (int k = 0; k < 4; ++k) p.push_back(FloatBits(RandomValue(rng)));
        ins(kDef, p);
    }
    static const DWORD kModifiers[] = {
        kSrcNone,       kSrcNone,       kSrcNone, kSrcNegate,   kSrcBias, kSrcBiasNegate, kSrcSign,
        kSrcSignNegate, kSrcComplement, kSrcX2,   kSrcX2Negate, kSrcAbs,  kSrcAbsNegate};
    // Any readable register may come up as a source, whether or not the program has written it
    // before. The two interpreters therefore have to agree on what an unwritten temporary holds
    // too.
    auto source = [&]() {
        DWORD type;
        UINT count;
        switch (rng.In(0, 3)) {
            case 0:
                type = kTemp;
                count = temps;
                break;
            case 1:
                type = kInput;
                count = 2;
                break;
            case 2:
                type = kConst;
                count = consts;
                break;
            default:
                type = kTexture;
                count = textures;
                break;
        }
        // Half of the sources keep the plain component order; the rest take any of the 256
        // swizzles, including those that repeat one component.
        DWORD swizzle = rng.Chance(50) ? 0xE4 : rng.Next() & 0xFF;
        DWORD modifier = kModifiers[rng.Next() % (sizeof(kModifiers) / sizeof(kModifiers[0]))];
        return Source(type, static_cast<DWORD>(rng.In(0, static_cast<int>(count) - 1)), swizzle,
                      modifier);
    };
    auto dest = [&]() {
        // The destination is a temporary unless one of the next two lines changes it: a 2.0
        // program sometimes writes the colour output directly, and a 1.x program sometimes writes
        // a texture register, which later instructions can read back.
        DWORD type = kTemp, number = static_cast<DWORD>(rng.In(0, static_cast<int>(temps) - 1));
        if (v2 && rng.Chance(20)) type = kColorOut, number = 0;
        if (!v2 && rng.Chance(15)) type = kTexture, number = static_cast<DWORD>(rng.In(0, 3));
        // The mask runs from 1 to 15 and so always names at least one component; an empty mask
        // would be an instruction that writes nothing.
        DWORD mask = rng.Chance(50) ? 15u : static_cast<DWORD>(rng.In(1, 15));
        // Zero stands in the list three times, so a third of the instructions are unshifted. The
        // others scale the result by 2, 4 or 8 or divide it by the same.
        static const int kShifts[] = {0, 0, 0, 1, 2, 3, -1, -2, -3};
        int shift = kShifts[rng.Next() % 9];
        return Dest(type, number, mask, rng.Chance(30), shift);
    };
    if (v2) {
        for (int i = rng.In(1, 3); i > 0; --i)
            ins(kDcl, {kParamBit | (2u << 27),
                       Dest(kSampler, static_cast<DWORD>(rng.In(0, 3)), 15, false, 0)});
    }
    static const DWORD kArith[] = {kMov, kAdd, kSub, kMul, kMad, kDp3, kDp4, kLrp, kCmp,
                                   kCnd, kRcp, kRsq, kMin, kMax, kSlt, kSge, kAbs, kFrc};
    const int count = rng.In(1, 12);
    // True here means that the next instruction may not be co-issued. It starts out true because
    // the first instruction has no partner before it, and texture reads and texkill set it again
    // so that nothing pairs up with them.
    bool lastCoissued = true;
    for (int i = 0; i < count; ++i) {
        // Of 100 draws 12 become texture reads, 6 texkill and the remaining 82 arithmetic.
        int pick = rng.In(0, 99);
        if (pick < 12) {  // a texture read
            if (v2) {
                DWORD coord = Source(kTexture, static_cast<DWORD>(rng.In(0, 7)),
                                     rng.Chance(70) ? 0xE4 : rng.Next() & 0xFF,
                                     rng.Chance(80) ? kSrcNone : kSrcNegate);
                // Sometimes the coordinate comes from any register with any modifier, so a read
                // can depend on an earlier result, infinities and NaN included.
                if (rng.Chance(30)) coord = source();
                ins(kTex, {Dest(kTemp, static_cast<DWORD>(rng.In(0, 11)), 15, false, 0), coord,
                           Source(kSampler, static_cast<DWORD>(rng.In(0, 4)), 0xE4, 0)});
            } else {
                // In this form the instruction has a destination only; the register number itself
                // says which texture is read.
                ins(kTex, {Dest(kTexture, static_cast<DWORD>(rng.In(0, 3)), 15, false, 0)},
                    !lastCoissued && rng.Chance(10));
            }
            lastCoissued = true;
            continue;
        }
        if (pick < 18) {  // texkill
            // texkill tests either the coordinates as they came in or a computed temporary. Random
            // values are often negative, so a good share of lanes dies, which the count at the end
            // of the test relies on.
            bool onTexture = !v2 ? rng.Chance(50) : rng.Chance(30);
            DWORD d =
                onTexture
                    ? Dest(kTexture, static_cast<DWORD>(rng.In(0, textures - 1)), 15, false, 0)
                    : Dest(kTemp, static_cast<DWORD>(rng.In(0, temps - 1)), 15, false, 0);
            ins(kTexKill, {d}, !v2 && !lastCoissued && rng.Chance(20));  // co-issued too (1.x)
            lastCoissued = true;
            continue;
        }
        DWORD opcode = kArith[rng.Next() % (sizeof(kArith) / sizeof(kArith[0]))];
        // Instructions that are not listed below, mov, rcp, rsq, abs and frc, take one source. A
        // wrong count would shift the tokens that follow and the program would no longer decode.
        int sources = 1;
        switch (opcode) {
            case kAdd:
            case kSub:
            case kMul:
            case kDp3:
            case kDp4:
            case kMin:
            case kMax:
            case kSlt:
            case kSge:
                sources = 2;
                break;
            case kMad:
            case kLrp:
            case kCmp:
            case kCnd:
                sources = 3;
                break;
            default:
                break;
        }
        std::vector<DWORD> p{dest()};
        for (int k = 0; k < sources; ++k) p.push_back(source());
        // Co-issue (1.x): pairs and the occasional run of three.
        bool coissue = !v2 && !lastCoissued && i > 0 && rng.Chance(35);
        ins(opcode, p, coissue);
        // After an ordinary instruction this is false, so the next one may be paired with it.
        // After a co-issued one the flag is cleared again in some cases, which lets a third
        // instruction join.
        lastCoissued = coissue && rng.Chance(60);
    }
    t.push_back(kEndToken);
    return t;
}

// Deterministic samples of a pretend texture per sampler: a function of the exact bits of the
// position, so that any difference in the coordinates shows in the result.
void PretendSample(UINT s, float u, float v, float out[4]) {
    // Working on the bits, not the values, makes 0.0 and -0.0 and different NaNs into different
    // positions. A coordinate that is wrong in its last place then gives quite another colour
    // instead of a nearly equal one.
    std::uint32_t ub, vb;
    std::memcpy(&ub, &u, 4);
    std::memcpy(&vb, &v, 4);
    std::uint64_t h = (ub * 0x9E3779B97F4A7C15ull) ^ (vb * 0xC2B2AE3D27D4EB4Full) ^ (s * 77u);
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    // The four lowest bytes of the hash become the components, so the result is always finite and
    // between 0 and 1, whatever the coordinates were.
    for (int c = 0; c < 4; ++c) out[c] = static_cast<float>((h >> (8 * c)) & 255) / 255.0f;
}

// The input points at the constants stored next to it, so an object must stay where it is once it
// has been filled. The test keeps each one in its own allocation for that reason.
struct BatchCase {
    ShaderBatchInput in;
    float constants[224][4];
};

void FillInput(Rng& rng, BatchCase* bc) {
    ShaderBatchInput& in = bc->in;
    // Most colours are whole 255ths, the values an 8-bit vertex colour gives, and the rest are
    // arbitrary so that values outside 0 to 1 reach the arithmetic.
    for (auto& set : in.color)
        for (auto& comp : set)
            for (float& x : comp)
                x = rng.Chance(80) ? static_cast<float>(rng.In(0, 255)) / 255.0f : RandomValue(rng);
    for (auto& set : in.texcoord)
        for (auto& comp : set)
            for (float& x : comp) x = RandomValue(rng);
    for (auto& c : bc->constants)
        for (float& x : c) x = RandomValue(rng);
    in.constants = bc->constants;
    // Most batches are full; the others have any count from 1 up, as at the end of a row. The
    // arrays are filled for all lanes either way, so a read past the count meets values and not
    // untouched memory.
    in.lanes = rng.Chance(80) ? kShaderBatchLanes : rng.In(1, kShaderBatchLanes);
    in.sampleContext = nullptr;
    in.sample = [](void*, UINT s, const float* u, const float* v, int lanes,
                   float(*out)[kShaderBatchLanes]) {
        // Lanes at or beyond the count are set to 0 without sampling. The results are turned round
        // on the way: one lane gives four components, while the batch wants one component across
        // the lanes.
        for (int l = 0; l < kShaderBatchLanes; ++l) {
            float px[4] = {0, 0, 0, 0};
            if (l < lanes) PretendSample(s, u[l], v[l], px);
            for (int c = 0; c < 4; ++c) out[c][l] = px[c];
        }
    };
}

// The per-pixel interpreter on lane `l` of the batch input.
bool RunLane(const ShaderProgram& program, const ShaderBatchInput& in, int l, float out[4]) {
    // ShaderBatchLane takes one lane out of the batch, and the sampler is then replaced because
    // the per-pixel form has another signature. Both samplers end in PretendSample, so a
    // difference can only come from the interpreters or the coordinates they pass.
    ShaderPixelInput px = ShaderBatchLane(in, l);
    px.sample = [](void*, UINT s, float u, float v, float o[4]) { PretendSample(s, u, v, o); };
    return RunPixelShader(program, px, out);
}

std::vector<ShaderBatchForm> BatchForms() {
    // SSE2 is always in the list and AVX2 only where the processor has it, so on an older machine
    // the tests cover less but still pass. The scalar form is left out because it serves as the
    // reference.
    std::vector<ShaderBatchForm> forms{ShaderBatchForm::kSse2};
    if (ShaderBatchAvx2Available()) forms.push_back(ShaderBatchForm::kAvx2);
    return forms;
}

// The decoded program in short, for failure messages.
std::string Describe(const ShaderProgram& program) {
    std::ostringstream out;
    for (const ShaderInstruction& ins : program.code) {
        // Bit 15 of a decoded opcode marks co-issue and is printed as a plus sign; the low 15 bits
        // are the opcode itself.
        out << ((ins.opcode & 0x8000) ? "+" : "") << (ins.opcode & 0x7FFF) << " d"
            << int(ins.destType) << ":" << ins.destNumber << "." << int(ins.writeMask)
            << (ins.saturate ? "_sat" : "") << " shift " << int(ins.shift);
        for (int k = 0; k < ins.sourceCount; ++k)
            out << ", s" << int(ins.src[k].type) << ":" << ins.src[k].number << " m"
                << int(ins.src[k].modifier);
        out << "; ";
    }
    return out.str();
}

// The chosen form is global. A failed ASSERT leaves the test function at once, so the reset sits
// in a destructor, which runs on that way out too.
struct FormGuard {
    ~FormGuard() { SetShaderBatchForm(ShaderBatchForm::kBest); }
};

}  // namespace

TEST(ShaderBatch, RandomProgramsGiveTheSameBitsAsThePerPixelInterpreter) {
    FormGuard guard;
    // The seed is fixed, so an iteration number from a failure message leads back to the same
    // program. Adding or removing one call on the generator changes everything drawn after it.
    Rng rng{0x5EED1234ABCDull};
    int decoded = 0, killedLanes = 0, coissued = 0;
    for (int iteration = 0; iteration < 3000; ++iteration) {
        bool v2 = rng.Chance(50);
        std::vector<DWORD> tokens = RandomProgram(rng, v2);
        ShaderProgram program;
        // A program the decoder turns down ends the test, because it means that the generator has
        // left the rules it is supposed to keep.
        ASSERT_EQ(DecodePixelShader(tokens.data(), tokens.size(), &program, nullptr), D3D_OK)
            << "iteration " << iteration;
        ++decoded;
        for (const auto& ins : program.code) coissued += (ins.opcode & 0x8000) ? 1 : 0;
        // A row's worth of consecutive batches (one constant set), run at once by a runner,
        // and the first on its own.
        const int groups = rng.In(1, kShaderBatchGroups);
        std::vector<std::unique_ptr<BatchCase>> cases;
        std::vector<ShaderBatchInput> inputs;
        for (int g = 0; g < groups; ++g) {
            // Held through unique_ptr so that growing the vector does not move the constants the
            // inputs point at.
            cases.push_back(std::make_unique<BatchCase>());
            FillInput(rng, cases.back().get());
            inputs.push_back(cases.back()->in);
            // A runner gets one constant set for a whole row, so the copies are all pointed at the
            // first case's constants. The per-pixel reference reads the same pointer and stays
            // comparable.
            inputs.back().constants = cases[0]->constants;
        }
        // These batches share the program and the constants with the real ones but have other
        // colours and coordinates. They fill the largest number of groups with full lanes, so that
        // registers, kill masks and output places are all used before the real run.
        std::vector<ShaderBatchInput> poison(kShaderBatchGroups, inputs[0]);
        for (ShaderBatchInput& in : poison) {
            for (auto& set : in.color)
                for (auto& comp : set)
                    for (float& x : comp) x = RandomValue(rng);
            for (auto& set : in.texcoord)
                for (auto& comp : set)
                    for (float& x : comp) x = RandomValue(rng);
            in.lanes = kShaderBatchLanes;
        }
        std::vector<std::array<std::array<float, kShaderBatchLanes>, 4>> expected(groups);
        std::vector<unsigned> expectedAlive(groups, 0);
        for (int g = 0; g < groups; ++g) {
            for (int l = 0; l < inputs[g].lanes; ++l) {
                float o[4] = {0, 0, 0, 0};
                // Bit l is set when the pixel of lane l survives, the same layout the batch
                // returns. The mask starts at 0, so lanes past the count count as dead and the
                // batch has to leave their bits clear too.
                if (RunLane(program, inputs[g], l, o)) expectedAlive[g] |= 1u << l;
                for (int c = 0; c < 4; ++c) expected[g][c][l] = o[c];
            }
            // Killed lanes are those in use minus the bits set in the mask; unused lanes are not
            // counted.
            killedLanes += inputs[g].lanes - __builtin_popcount(expectedAlive[g]);
        }
        // An ASSERT inside this lambda only leaves the lambda. The callers therefore look at
        // HasFatalFailure and stop the test themselves.
        auto check = [&](int g, unsigned alive, const float(*out)[kShaderBatchLanes],
                         ShaderBatchForm form) {
            ASSERT_EQ(alive, expectedAlive[g]) << "iteration " << iteration << " group " << g
                                               << " form " << static_cast<int>(form) << "\n"
                                               << Describe(program);
            for (int l = 0; l < inputs[g].lanes; ++l) {
                // A killed pixel has no colour to speak of, so its components are not compared;
                // the mask above has already been checked.
                if (!(alive & (1u << l))) continue;
                for (int c = 0; c < 4; ++c) {
                    // Compared as bits because == would call 0.0 and -0.0 equal and would call two
                    // identical NaNs different.
                    std::uint32_t a, b;
                    std::memcpy(&a, &out[c][l], 4);
                    std::memcpy(&b, &expected[g][c][l], 4);
                    ASSERT_EQ(a, b) << "iteration " << iteration << " group " << g << " form "
                                    << static_cast<int>(form) << " lane " << l << " component " << c
                                    << ": " << out[c][l] << " vs " << expected[g][c][l] << "\n"
                                    << Describe(program);
                }
            }
        };
        for (ShaderBatchForm form : BatchForms()) {
            SetShaderBatchForm(form);
            // The output is aligned to 32 bytes, the width of an AVX register.
            alignas(32) float out[kShaderBatchGroups][4][kShaderBatchLanes];
            unsigned alive[kShaderBatchGroups];
            ShaderBatchRunner runner(program, inputs[0].constants);
            // A run on other inputs first: nothing of it may reach the next run's results.
            runner.Run(poison.data(), kShaderBatchGroups, out, alive);
            // The same runner and the same output arrays serve again after the run on other
            // inputs. A register, mask or result left standing from that run would show up here as
            // a wrong bit.
            runner.Run(inputs.data(), groups, out, alive);
            for (int g = 0; g < groups; ++g) {
                check(g, alive[g], out[g], form);
                if (HasFatalFailure()) return;
            }
            // The single-batch entry has to agree with the runner. It overwrites the place of
            // group 0, which has been checked by then.
            alive[0] = RunPixelShaderBatch(program, inputs[0], out[0]);
            check(0, alive[0], out[0], form);
            if (HasFatalFailure()) return;
        }
    }
    // The generator reaches what it is meant to.
    EXPECT_EQ(decoded, 3000);
    // Without these counts the test could pass with programs that kill nothing or hold no pairs,
    // for instance after a change to the percentages in RandomProgram.
    EXPECT_GT(killedLanes, 100);
    EXPECT_GT(coissued, 100);
}

namespace {

#ifndef KQ_SHADER_SOURCE_DIR
#error "KQ_SHADER_SOURCE_DIR names the folder of the shader sources"
#endif

std::string ReadShaderSource(const std::string& name) {
    // A file that cannot be opened is not reported here; the function then returns an empty
    // string, and the caller is left to notice it when assembling.
    std::ifstream f(std::string(KQ_SHADER_SOURCE_DIR) + "/" + name + ".psa");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

struct DrawCase {
    // The corner coordinates may lie outside 0 to 1 on purpose: it is there that the address mode
    // has to decide. Blending and the alpha test are part of a case because both use the shader's
    // output alpha.
    D3DFORMAT texFormat;
    DWORD filter, address;
    bool blend, alphaTest;
    bool rotated;  // a rotated, scaled quad, else an axis-aligned one
    float u0, v0, u1, v1;
};

// How the quad reaches the rasteriser: the affine path, or the projective path through the depth
// test (z across the quad against a half-way depth, written, then the quad again with LESS so
// the written depths show), rhw that differs across the quad, or a specular colour and fog.
enum class Route { k2D, kDepth, kProjectiveDepth, kSpecularFog };

// A pre-transformed vertex with a specular colour (its alpha the fog factor).
struct SVertex {
    // The layout follows the vertex format chosen for the specular route in DrawWithShader:
    // position with rhw, diffuse, specular and one coordinate pair.
    float x, y, z, rhw;
    DWORD color, specular;
    float u, v;
};

// The target's bytes after drawing the shader onto random bytes.
std::vector<std::uint32_t> DrawWithShader(const std::vector<std::uint32_t>& tokens,
                                          const DrawCase& c, ShaderBatchForm form, bool fast,
                                          Route route = Route::k2D,
                                          std::array<float, 4> c0 = {1.0f, 1.0f, 1.0f, 0.6f}) {
    // Both switches are global and are set before the device exists. They are put back after the
    // draw, before the result is read.
    SetShaderBatchForm(form);
    SetFastPathsEnabled(fast);
    // The tests compare the size of the result with 61 * 47 and work out a failing pixel's
    // position from 61, so these numbers have to change together. The drawn quad leaves a margin,
    // where the starting bytes must survive.
    const UINT w = 61, h = 47;
    auto device = MakeDevice(w, h, route == Route::kDepth || route == Route::kProjectiveDepth);
    std::vector<std::uint32_t> out;
    ComPtr<IDirect3DSurface9> bb;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, bb.Put());
    D3DLOCKED_RECT lr;
    // If the lock fails the result is empty, and the size check in the tests turns that into a
    // failure.
    if (FAILED(bb->LockRect(&lr, nullptr, 0))) return out;
    // The target starts with varied bytes instead of one colour, so blending has a different
    // destination at each pixel and a write outside the quad is noticed. Pitch counts bytes and
    // may exceed 4 * w, hence the division by 4.
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x)
            static_cast<std::uint32_t*>(lr.pBits)[y * lr.Pitch / 4 + x] = Mix(5, x, y);
    bb->UnlockRect();
    auto texture = MakeTexture(device.Get(), 32, 16, c.texFormat, D3DPOOL_DEFAULT,
                               [](UINT x, UINT y) { return Mix(11, x, y); });
    ComPtr<IDirect3DPixelShader9> shader;
    device->CreatePixelShader(reinterpret_cast<const DWORD*>(tokens.data()), shader.Put());
    IDirect3DDevice9* d = device.Get();
    SetTexturedModulate(d);
    SetBlend(d, c.blend, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD);
    // With alpha 0x60 as the limit the test rejects some of the shader's pixels, so a batch has to
    // drop single lanes after the program has run, apart from those killed by texkill.
    d->SetRenderState(D3DRS_ALPHATESTENABLE, c.alphaTest);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    d->SetRenderState(D3DRS_ALPHAREF, 0x60);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
    d->SetPixelShaderConstantF(0, c0.data(), 1);
    d->SetPixelShader(shader.Get());
    d->SetTexture(0, texture.Get());
    // The specular route needs a format with a second colour; the others use the plain textured
    // vertex. The format has to match the struct and stride of the draw in the switch below.
    d->SetFVF(route == Route::kSpecularFog
                  ? D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1
                  : kTVertexFvf);
    d->BeginScene();
    TVertex v[4];
    Quad(v, 3, 2, 55, 41, c.u0, c.v0, c.u1, c.v1, 0xC080F040);
    // Two corners get colours and alphas unlike the other two, so the interpolated colour changes
    // along a row and also down the rows.
    v[0].color = 0x40FF8020;  // Gouraud colours
    v[3].color = 0xFF2060A0;
    if (c.rotated) {
        // Turned by 0.37 radians about (30, 23) and shrunk to 0.8, so that the slanted quad stays
        // inside the target. Its rows start at different columns and have different lengths, which
        // makes batches of many sizes.
        const float cx = 30, cy = 23, a = 0.37f;
        for (TVertex& p : v) {
            float x = p.x - cx, y = p.y - cy;
            p.x = cx + 0.8f * (x * std::cos(a) - y * std::sin(a));
            p.y = cy + 0.8f * (x * std::sin(a) + y * std::cos(a));
        }
    }
    // Two depths lie below the cleared 0.5 and two above, so the limit between passing and failing
    // runs through the quad and through single batches.
    const float zs[4] = {0.1f, 0.3f, 0.7f, 0.9f};
    // Unequal rhw values make the coordinates change unevenly across the quad, so they have to be
    // divided pixel by pixel instead of being stepped evenly.
    const float rhws[4] = {1.0f, 0.5f, 0.8f, 0.25f};
    switch (route) {
        case Route::k2D:
            d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TVertex));
            break;
        case Route::kDepth:
        case Route::kProjectiveDepth:
            d->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0);
            d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
            d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
            for (int i = 0; i < 4; ++i) {
                v[i].z = zs[i];
                if (route == Route::kProjectiveDepth) v[i].rhw = rhws[i];
            }
            d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
            d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TVertex));
            // The same quad once more: where the first draw stored its depth, the new value is
            // equal and LESS rejects it. If a path had stored a slightly larger depth, the pixel
            // would pass, be blended a second time and come out different.
            d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
            d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TVertex));
            break;
        case Route::kSpecularFog: {
            // The alphas 0xFF, 0x20, 0x80 and 0xC0 are the fog factors of the four corners, from
            // no fog at the first to almost only fog at the second. The colour parts differ as
            // well, so both are interpolated.
            const DWORD specular[4] = {0xFF402010, 0x20103050, 0x80FF0000, 0xC0004080};
            SVertex sv[4];
            for (int i = 0; i < 4; ++i)
                sv[i] = {v[i].x, v[i].y, 0.0f, 1.0f, v[i].color, specular[i], v[i].u, v[i].v};
            d->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
            d->SetRenderState(D3DRS_FOGENABLE, TRUE);
            d->SetRenderState(D3DRS_FOGCOLOR, 0x00336699);
            d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, sv, sizeof(SVertex));
            break;
        }
    }
    d->EndScene();
    SetFastPathsEnabled(true);
    SetShaderBatchForm(ShaderBatchForm::kBest);
    if (FAILED(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY))) return out;
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x)
            out.push_back(static_cast<const std::uint32_t*>(lr.pBits)[y * lr.Pitch / 4 + x]);
    bb->UnlockRect();
    return out;
}

}  // namespace

TEST(ShaderBatch, TheGameShadersDrawTheSameBytesBothWays) {
    FormGuard guard;
    const char* kShaders[] = {"TextureStd_2_0", "grayscale",   "sepia_1_1",   "ChromaStd_2_0",
                              "negpos_1_1",     "texture_2_0", "chromaNA_2_0"};
    const DrawCase kCases[] = {
        // 1:1-ish inside the texture, then scaled, repeated, mirrored and clamped beyond it.
        {D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, true, true, false, 0, 0, 1.7f, 2.5f},
        {D3DFMT_A8R8G8B8, D3DTEXF_POINT, D3DTADDRESS_WRAP, false, false, false, -0.3f, -0.2f, 1.4f,
         1.1f},
        {D3DFMT_X8R8G8B8, D3DTEXF_LINEAR, D3DTADDRESS_MIRROR, true, false, true, -0.5f, 0.1f, 2.0f,
         1.6f},
        {D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, true, true, true, 0.1f, 0.05f, 0.8f,
         0.9f},
        {D3DFMT_X8R8G8B8, D3DTEXF_POINT, D3DTADDRESS_CLAMP, false, true, true, -0.1f, -0.1f, 1.1f,
         1.2f},
        {D3DFMT_R5G6B5, D3DTEXF_LINEAR, D3DTADDRESS_WRAP, true, false, true, 0, 0, 1, 1},
        {D3DFMT_A4R4G4B4, D3DTEXF_POINT, D3DTADDRESS_MIRROR, true, true, false, -1, -1, 1, 1},
    };
    // Beside the game's shaders, a few that read the vertex colour, co-issue, kill pixels and
    // show the coordinates.
    const char* kExtra[] = {
        "ps_2_0\ndef c1, 0.299, 0.587, 0.114, 0\ndcl t0.xy\ndcl v0\ndcl_2d s0\n"
        "texld r0, t0, s0\ndp3 r1, r0, c1\nmov r1.a, r0.a\nmul r1, r1, v0\nmov oC0, r1\n",
        "ps_1_1\ntex t0\nlrp r0.rgb, v0.a, t0, 1-t0\n+mul r0.a, t0.a, v0.a\n",
        "ps_2_0\ndcl t0.xy\ndcl v0\ndcl_2d s0\ntexld r0, t0, s0\nsub r1, r0, v0\n"
        "texkill r1\nmul_x2 oC0, r0, v0\n",
        // The coordinates themselves, magnified: a difference in their last bit shows.
        "ps_2_0\ndef c1, 40999, 40961, 1, 1\ndcl t0.xy\nmul r0, t0, c1\nfrc r0, r0\n"
        "mov r0.a, c1.a\nmov oC0, r0\n",
    };
    // The extra programs are listed under their own text, so a failure prints the whole shader.
    // The files are listed under their names.
    std::vector<std::pair<std::string, std::string>> sources;
    for (const char* name : kShaders) sources.push_back({name, ReadShaderSource(name)});
    for (const char* text : kExtra) sources.push_back({text, text});
    for (const auto& [name, text] : sources) {
        std::vector<std::uint32_t> tokens;
        std::string error;
        ASSERT_TRUE(kqtools::AssemblePixelShader(text, &tokens, &error)) << name << ": " << error;
        int caseIndex = 0;
        for (const DrawCase& c : kCases) {
            // Four routes are drawn for each of the seven cases and each shader, with a new device
            // every time, so the order of the combinations does not matter.
            for (Route route :
                 {Route::k2D, Route::kDepth, Route::kProjectiveDepth, Route::kSpecularFog}) {
                std::vector<std::uint32_t> reference =
                    DrawWithShader(tokens, c, ShaderBatchForm::kScalar, true, route);
                // An empty or short picture would compare equal to another of the same kind; the
                // size is checked first so that the comparisons mean something.
                ASSERT_EQ(reference.size(), 61u * 47u);
                // The per-pixel row loop without fast loops is the reference too.
                EXPECT_EQ(DrawWithShader(tokens, c, ShaderBatchForm::kBest, false, route),
                          reference);
                for (ShaderBatchForm form : BatchForms()) {
                    std::vector<std::uint32_t> batch = DrawWithShader(tokens, c, form, true, route);
                    ASSERT_EQ(batch.size(), reference.size());
                    // Compared pixel by pixel instead of as whole vectors so that the message can
                    // give the position: index 130 is (8, 2), since 130 = 2 * 61 + 8.
                    for (std::size_t i = 0; i < batch.size(); ++i) {
                        ASSERT_EQ(batch[i], reference[i])
                            << name << " case " << caseIndex << " route " << static_cast<int>(route)
                            << " form " << static_cast<int>(form) << " pixel (" << i % 61 << ", "
                            << i / 61 << ")";
                    }
                }
            }
            ++caseIndex;
        }
    }
}

// The movie shader (the texture times c0) is drawn as the stage of the texture times the factor
// while c0 holds 8-bit values: the same bytes as the program run by the interpreter (here a copy
// with one more move, which no stage stands in for), whatever the constant, filter and route.
TEST(ShaderBatch, TheTextureTimesAConstantDrawsAsTheInterpreterDoes) {
    FormGuard guard;
    const std::string movie = ReadShaderSource("texture_2_0");
    const char* kInterpreted =
        "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, c0\nmov r1, r0\n"
        "mov oC0, r1\n";
    std::vector<std::uint32_t> movieTokens, interpretedTokens;
    std::string error;
    // Both programs are assembled once, before the loops. The two token lists compute the same
    // colour, and the extra move in the second is all that separates them.
    ASSERT_TRUE(kqtools::AssemblePixelShader(movie, &movieTokens, &error)) << error;
    ASSERT_TRUE(kqtools::AssemblePixelShader(kInterpreted, &interpretedTokens, &error)) << error;
    const DrawCase kCases[] = {
        {D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP, true, false, false, 0, 0, 1.7f, 2.5f},
        {D3DFMT_X8R8G8B8, D3DTEXF_POINT, D3DTADDRESS_WRAP, true, true, true, -0.3f, -0.2f, 1.4f,
         1.1f},
        {D3DFMT_A4R4G4B4, D3DTEXF_LINEAR, D3DTADDRESS_MIRROR, false, true, false, -1, -1, 1, 1},
    };
    // 8-bit constants (the fades' alphas among them), then ones that are not: those keep the
    // interpreter.
    const std::array<float, 4> kConstants[] = {
        {1.0f, 1.0f, 1.0f, 204 / 255.0f}, {1.0f, 1.0f, 1.0f, 0.0f},
        {1.0f, 1.0f, 1.0f, 1 / 255.0f},   {37 / 255.0f, 1.0f, 254 / 255.0f, 128 / 255.0f},
        {1.0f, 1.0f, 1.0f, 0.5f},         {0.3f, 1.0f, 1.0f, 1.0f},
        {1.0f, 1.0f, 1.0f, 1.5f},         {-0.25f, 1.0f, 1.0f, 1.0f},
    };
    for (Route route : {Route::k2D, Route::kDepth}) {
        for (const DrawCase& c : kCases) {
            for (const auto& c0 : kConstants) {
                // The reference uses the longer program in the scalar form, the slowest and
                // plainest way, while the shader under test is drawn below with whatever the
                // device prefers.
                const auto reference =
                    DrawWithShader(interpretedTokens, c, ShaderBatchForm::kScalar, true, route, c0);
                ASSERT_EQ(reference.size(), 61u * 47u);
                // For a constant such as 0.5, which is 127.5 of 255, or one outside 0 to 1, an
                // 8-bit factor could not hold the value. A shortcut taken there would differ from
                // the reference.
                const auto drawn =
                    DrawWithShader(movieTokens, c, ShaderBatchForm::kBest, true, route, c0);
                ASSERT_EQ(drawn, reference)
                    << "route " << static_cast<int>(route) << " c0 " << c0[0] << " " << c0[1] << " "
                    << c0[2] << " " << c0[3] << " filter " << c.filter;
            }
        }
    }
}

namespace {

// The device's sampling of a 32-bit level at a position in texture units, inner texels only
// (false when the address mode would have a say).
bool ReferenceSample(const std::vector<std::uint32_t>& texels, int w, int h, std::uint32_t orMask,
                     bool linear, float u, float v, std::uint32_t* out) {
    // The position is taken in steps of 1/256 texel. In double precision the product of a float
    // and these small sizes is exact, so the only rounding is the one by llround, which takes
    // halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    double du = static_cast<double>(u) * w * 256.0, dv = static_cast<double>(v) * h * 256.0;
    // Written as a negated comparison so that NaN is turned down along with infinities and huge
    // values. llround on such a number would have no defined result.
    if (!(std::fabs(du) < 1e15) || !(std::fabs(dv) < 1e15)) return false;
    std::int64_t uf = std::llround(du), vf = std::llround(dv);
    auto at = [&](std::int64_t x, std::int64_t y) {
        // The mask is laid over the texel before filtering; for a format without alpha it fills
        // the top byte with 255.
        return texels[static_cast<std::size_t>(y * w + x)] | orMask;
    };
    if (!linear) {
        // The shift by 8 rounds down, so a position just left of the texture gives -1 and not 0
        // and is turned down by the range check.
        std::int64_t x = uf >> 8, y = vf >> 8;
        if (x < 0 || x >= w || y < 0 || y >= h) return false;
        *out = at(x, y);
        return true;
    }
    // Texel centres lie half a texel in, which is 128 steps. In a 32-wide level u = 0.5 / 32 gives
    // step 128, so texel 0 with weight 0 for its neighbour; u = 1 / 32 gives 256, so texel 0 and 1
    // in equal parts.
    std::int64_t uu = uf - 128, vv = vf - 128, x = uu >> 8, y = vv >> 8;
    // Both neighbours have to exist even if one has no weight. The exact centre of the last texel
    // is therefore turned down, because x + 1 is already w.
    if (x < 0 || x + 1 >= w || y < 0 || y + 1 >= h) return false;
    *out =
        BilinearTexel(at(x, y), at(x + 1, y), at(x, y + 1), at(x + 1, y + 1),
                      static_cast<std::uint32_t>(uu & 255), static_cast<std::uint32_t>(vv & 255));
    return true;
}

}  // namespace

TEST(ShaderBatch, TheBatchSamplerRoundsAndFiltersAsTheDevice) {
    if (!ShaderBatchAvx2Available()) GTEST_SKIP() << "no AVX2";
    // Sizes of both kinds (powers of two take their own rounding path).
    const std::pair<int, int> kSizes[] = {{37, 20}, {32, 16}, {16, 64}};
    Rng rng{77};
    // These count the batches that were sampled, those handed back and, among the sampled ones,
    // those lying on texel centres. They are checked at the end, so that no kind of input can
    // quietly drop out.
    int sampled = 0, declined = 0, centred = 0;
    for (int iteration = 0; iteration < 30000; ++iteration) {
        const auto [w, h] = kSizes[iteration % 3];
        std::vector<std::uint32_t> texels(static_cast<std::size_t>(w * h));
        // The texel is a function of its position, with i % w the column and i / w the row, so
        // that neighbouring texels differ and a wrong address shows.
        for (int i = 0; i < w * h; ++i) texels[static_cast<std::size_t>(i)] = Mix(3, i % w, i / w);
        // The view points into texels and does not own them, so the vector has to live as long as
        // the batch is being sampled. The row length is w * 4 bytes, without padding.
        ShaderTexture32 t{reinterpret_cast<const std::uint8_t*>(texels.data()),
                          w * 4,
                          w,
                          h,
                          rng.Chance(50) ? 0xFF000000u : 0u,
                          rng.Chance(60)};
        float u[kShaderBatchLanes], v[kShaderBatchLanes];
        int lanes = rng.Chance(70) ? kShaderBatchLanes : rng.In(1, kShaderBatchLanes);
        // Some batches lie wholly on texel centres (a 1:1 draw), along a row or anywhere.
        const int batchKind = rng.In(0, 5);
        const int x0 = rng.In(0, w - 1), y0 = rng.In(0, h - 1);
        for (int l = 0; l < kShaderBatchLanes; ++l) {
            if (batchKind < 2) {
                // Kind 0 takes consecutive texels of one row, as a 1:1 draw does, and may run past
                // the right edge, which must make the sampler decline. Kind 1 takes unrelated
                // texels.
                int x = batchKind == 0 ? x0 + l : rng.In(0, w - 1);
                int y = batchKind == 0 ? y0 : rng.In(0, h - 1);
                u[l] = (static_cast<float>(x) + 0.5f) / static_cast<float>(w);
                v[l] = (static_cast<float>(y) + 0.5f) / static_cast<float>(h);
                continue;
            }
            for (auto [coord, size] : {std::pair<float*, int>{&u[l], w}, {&v[l], h}}) {
                int kind = rng.In(0, 9);
                // The range goes 300 steps, a little over one texel, beyond both edges, so batches
                // fall inside, on the border and outside.
                std::int64_t k = rng.In(-300, size * 256 + 300);
                if (kind < 4) {  // exactly half-way between two 1/256 steps
                    *coord = static_cast<float>((static_cast<double>(k) + 0.5) / (size * 256.0));
                } else if (kind < 9) {
                    *coord = static_cast<float>(k) / (static_cast<float>(size) * 256.0f) +
                             static_cast<float>(rng.In(-99, 99)) * 1e-6f;
                } else {
                    *coord = RandomValue(rng);
                }
            }
        }
        alignas(32) float out[4][kShaderBatchLanes];
        // The result says whether the batch was sampled. It is all or nothing: one lane that needs
        // the address mode hands the whole batch back.
        bool done = SampleTexture32Batch(t, u, v, lanes, out);
        bool inner = true;
        std::uint32_t expected[kShaderBatchLanes] = {};
        for (int l = 0; l < lanes; ++l)
            inner = ReferenceSample(texels, w, h, t.orMask, t.linear, u[l], v[l], &expected[l]) &&
                    inner;
        // Both directions matter. Sampling a batch with a lane at the border would skip the
        // address mode, and declining an inner one would give up the fast path without need.
        ASSERT_EQ(done, inner) << "iteration " << iteration;
        if (!done) {
            ++declined;
            continue;
        }
        ++sampled;
        centred += batchKind < 2 ? 1 : 0;
        for (int l = 0; l < lanes; ++l) {
            // The output components are red, green, blue and alpha, while the texel is packed with
            // alpha on top and blue at the bottom, hence shifts of 16, 8, 0 and 24.
            const int shift[4] = {16, 8, 0, 24};
            for (int c = 0; c < 4; ++c) {
                // Exact equality is asked for: the filtered channel is a whole number from 0 to
                // 255, and the sampler has to return the float nearest to its quotient by 255, not
                // one a bit away from it.
                float want = static_cast<float>((expected[l] >> shift[c]) & 255) / 255.0f;
                ASSERT_EQ(out[c][l], want)
                    << "iteration " << iteration << " lane " << l << " u " << u[l] << " v " << v[l];
            }
        }
    }
    // Lower bounds out of 30000 batches. A sampler that declined everything would agree with few
    // references, but these also catch a generator whose coordinates have drifted to one side.
    EXPECT_GT(sampled, 2000);
    EXPECT_GT(declined, 2000);
    EXPECT_GT(centred, 500);
}

namespace {

// A shader drawing into the texture it reads, each pixel sampling its left neighbour: pixel by
// pixel, what a pixel wrote is read by the next one.
std::vector<std::uint32_t> DrawIntoOwnTexture(ShaderBatchForm form) {
    SetShaderBatchForm(form);
    // The back buffer is never drawn to; the target is the texture set below, which is wider than
    // the device's own 32 by 32.
    auto device = MakeDevice(32, 32);
    std::vector<std::uint32_t> out;
    const UINT w = 40, h = 6;
    auto texture = MakeTexture(
        device.Get(), w, h, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
        [](UINT x, UINT y) { return Mix(21, x, y); }, D3DUSAGE_RENDERTARGET);
    ComPtr<IDirect3DSurface9> level;
    // The surface is level 0 of the very texture that is bound for sampling, so target and source
    // share one piece of memory.
    texture->GetSurfaceLevel(0, level.Put());
    IDirect3DDevice9* d = device.Get();
    d->SetRenderTarget(0, level.Get());
    std::vector<std::uint32_t> tokens;
    std::string error;
    kqtools::AssemblePixelShader(
        "ps_2_0\ndef c1, 0.02, 0.01, 0, 0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\n"
        "add oC0, r0, c1\n",
        &tokens, &error);
    ComPtr<IDirect3DPixelShader9> shader;
    d->CreatePixelShader(reinterpret_cast<const DWORD*>(tokens.data()), shader.Put());
    SetTexturedModulate(d);
    SetBlend(d, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD);
    // Point filtering makes a pixel depend on exactly one texel, its left neighbour, which keeps
    // the chain from pixel to pixel simple.
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    d->SetPixelShader(shader.Get());
    d->SetTexture(0, texture.Get());
    d->SetFVF(kTVertexFvf);
    d->BeginScene();
    TVertex v[4];
    // The quad starts at x 1 while u starts at 0, with one texel to each pixel, so pixel x reads
    // texel x - 1. The shader adds 0.02 to red, about 5 of 255, and along a row the additions pile
    // up: the third pixel carries three of them. A batch that read its texels before writing would
    // carry only one.
    Quad(v, 1, 0, static_cast<float>(w - 1), static_cast<float>(h), 0, 0,
         static_cast<float>(w - 1) / w, 1);
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TVertex));
    d->EndScene();
    // The texture is taken out of the sampler before its surface is read back, so it is no longer
    // bound as a source.
    d->SetTexture(0, nullptr);
    SetShaderBatchForm(ShaderBatchForm::kBest);
    Image image = ReadSurface(d, level.Get());
    return image.pixels;
}

}  // namespace

TEST(ShaderBatch, ADrawIntoTheTextureItReadsIsDrawnPixelByPixel) {
    FormGuard guard;
    std::vector<std::uint32_t> reference = DrawIntoOwnTexture(ShaderBatchForm::kScalar);
    // Two empty pictures would compare equal, so the reference has to hold something before the
    // comparison counts.
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(DrawIntoOwnTexture(ShaderBatchForm::kBest), reference);
}
