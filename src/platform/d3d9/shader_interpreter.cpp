/*
 * Turns a Direct3D 9 pixel-shader token stream into a list of decoded instructions, then runs that
 * list on the CPU for one pixel at a time. Decoding checks register numbers, token lengths and
 * modifiers up front; execution indexes its register arrays without testing again, so it must be
 * given a program that decoded successfully. Decoding also records register and sampler use, and
 * whether the whole program amounts to one simple texture operation. During a run, sources are
 * fetched with swizzle and modifier applied, four components are computed, and the results wait in
 * a short queue of pending writes before they reach the registers.
 */
#include "platform/d3d9/shader_interpreter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d9/shader_tokens.h"

namespace platform::d3d9 {
namespace {

using namespace shader;

// Register counts of one shader version, used as exclusive upper bounds: 12 temps means r0 to r11
// are accepted.
struct Limits {
    UINT temps, consts, textures, colors, samplers;
};

// Samplers are 0 for 1.x because its tex names no sampler operand; the number of the t register it
// writes selects the sampler instead.
Limits LimitsFor(DWORD version) {
    if (version == Version(2, 0)) return {12, 32, 8, 2, 16};
    return {2, 8, 4, 2, 0};  // ps_1_x
}

// Sources an opcode reads, or -1 for an opcode the interpreter does not run.
int SourceCount(DWORD opcode, bool majorOne) {
    switch (opcode) {
        case kNop:
            return 0;
        case kMov:
        case kRcp:
        case kRsq:
        case kFrc:
        case kAbs:
            return 1;
        case kAdd:
        case kSub:
        case kMul:
        case kMin:
        case kMax:
        case kSlt:
        case kSge:
        case kDp3:
        case kDp4:
            return 2;
        case kMad:
        case kLrp:
        case kCmp:
        case kCnd:
            return 3;
        // A 2.0 tex reads a coordinate register and a sampler. The 1.x form has only its
        // destination, which supplies the coordinates as well.
        case kTex:
            return majorOne ? 0 : 2;
        // The register texkill tests sits in the destination slot, so it counts as no source.
        case kTexKill:
            return 0;
        default:
            return -1;
    }
}

// A sampler register is valid only in the sampler slot of a 2.0 tex. Anywhere else it falls to the
// default case and is refused, as is reading the colour output.
bool SourceAllowed(const Limits& lim, DWORD type, DWORD number, bool samplerSlot) {
    if (samplerSlot) return type == kSampler && number < lim.samplers;
    switch (type) {
        case kTemp:
            return number < lim.temps;
        case kInput:
            return number < lim.colors;
        case kConst:
            return number < lim.consts;
        case kTexture:
            return number < lim.textures;
        default:
            return false;
    }
}

// True when the instruction writes all four components unscaled and unclamped, and reads each
// source unmodified in its natural order. Only then can matching opcodes and registers alone prove
// what it computes.
bool Plain(const ShaderInstruction& ins) {
    if (ins.writeMask != 15 || ins.saturate || ins.shift != 0) return false;
    for (int k = 0; k < ins.sourceCount; ++k) {
        const ShaderSource& src = ins.src[k];
        if (src.modifier != kSrcNone) return false;
        for (int c = 0; c < 4; ++c)
            if (src.swizzle[c] != c) return false;
    }
    return true;
}

bool Reads(const ShaderSource& src, DWORD type, DWORD number) {
    return src.type == type && src.number == number;
}

// Recognises programs that only sample texture 0 at t0 and output it as is, times v0, or times one
// c register. Anything not matched exactly gives kNone, which is the answer to keep for doubtful
// cases. *constant is written only when a multiplication by a c register is found.
ShaderProgram::Equivalent FixedFunctionEquivalent(const ShaderProgram& p, UINT* constant) {
    using E = ShaderProgram::Equivalent;
    const auto& c = p.code;
    const bool v1 = p.majorOne();
    // A def overrides the caller's constant of the same number, so with defs present the register
    // number handed back would not be enough to find the value.
    if (c.empty() || !p.defs.empty()) return E::kNone;
    for (const auto& ins : c)
        if (!Plain(ins) || (ins.opcode & 0x8000)) return E::kNone;
    // The sample: "tex t0" (1.x) or "texld rN, t0, s0" (2.0); then the register it wrote.
    const ShaderInstruction& t = c[0];
    if (t.opcode != kTex) return E::kNone;
    DWORD type, number;
    // From here on, type and number name the register holding the sampled colour: t0 itself in
    // 1.x, the chosen temporary in 2.0.
    if (v1) {
        if (t.destType != kTexture || t.destNumber != 0) return E::kNone;
        type = kTexture;
        number = 0;
    } else {
        if (t.destType != kTemp || !Reads(t.src[0], kTexture, 0) || !Reads(t.src[1], kSampler, 0))
            return E::kNone;
        type = kTemp;
        number = t.destNumber;
    }
    // The final colour is r0 in 1.x and the colour output register in 2.0, matching what
    // RunPixelShader returns.
    auto isOutput = [&](const ShaderInstruction& ins) {
        return v1 ? (ins.destType == kTemp && ins.destNumber == 0)
                  : (ins.destType == kColorOut && ins.destNumber == 0);
    };
    auto isModulate = [&](const ShaderInstruction& ins, DWORD ty, DWORD num) {
        return ins.opcode == kMul &&
               ((Reads(ins.src[0], ty, num) && Reads(ins.src[1], kInput, 0)) ||
                (Reads(ins.src[1], ty, num) && Reads(ins.src[0], kInput, 0)));
    };
    // The texture times a c register (either order): the register's number into *constant.
    auto isScale = [&](const ShaderInstruction& ins, DWORD ty, DWORD num) {
        if (ins.opcode != kMul) return false;
        // Tries the texture as either factor; 1 - k is the other one.
        for (int k = 0; k < 2; ++k) {
            if (Reads(ins.src[k], ty, num) && ins.src[1 - k].type == kConst) {
                *constant = ins.src[1 - k].number;
                return true;
            }
        }
        return false;
    };
    if (c.size() == 2 && isOutput(c[1])) {
        if (c[1].opcode == kMov && Reads(c[1].src[0], type, number)) return E::kTexture;
        if (isModulate(c[1], type, number)) return E::kTextureTimesDiffuse;
        if (isScale(c[1], type, number)) return E::kTextureTimesConstant;
    }
    // 2.0 programs may compute into a temporary and copy it out, such as texld r0, t0, s0; mul r1,
    // r0, v0; mov oC0, r1. The mov must read the very register the multiplication wrote.
    if (c.size() == 3 && !v1 && c[1].destType == kTemp && isOutput(c[2]) && c[2].opcode == kMov &&
        Reads(c[2].src[0], kTemp, c[1].destNumber)) {
        if (isModulate(c[1], type, number)) return E::kTextureTimesDiffuse;
        if (isScale(c[1], type, number)) return E::kTextureTimesConstant;
    }
    return E::kNone;
}

}  // namespace

// Works on a local program and moves it into *program only at the end, so a failed decode leaves
// the caller's object untouched. tokenCount may be null; otherwise it receives the length of the
// stream including the version and end tokens.
HRESULT DecodePixelShader(const DWORD* tokens, std::size_t maxTokens, ShaderProgram* program,
                          std::size_t* tokenCount) {
    // The shortest stream is a version token followed by the end token.
    if (!tokens || !program || maxTokens < 2) return D3DERR_INVALIDCALL;
    ShaderProgram p;
    p.version = tokens[0];
    bool v1 = p.version >= Version(1, 0) && p.version <= Version(1, 4);
    bool v2 = p.version == Version(2, 0);
    if (!v1 && !v2) return D3DERR_INVALIDCALL;
    Limits lim = LimitsFor(p.version);
    std::size_t i = 1;
    bool ended = false;
    while (i < maxTokens) {
        DWORD tok = tokens[i];
        if (tok == kEndToken) {
            ended = true;
            ++i;
            break;
        }
        // Parameter tokens are consumed together with their instruction, so one found here means
        // the stream is out of step.
        if (tok & kParamBit) return D3DERR_INVALIDCALL;
        DWORD opcode = tok & 0xFFFF;
        if (opcode == kCommentOpcode) {
            std::size_t len = (tok >> 16) & 0x7FFF;
            // Since i is below maxTokens the subtraction cannot wrap. With maxTokens 10 and i 4,
            // five tokens remain, and a comment claiming six is refused.
            if (len > maxTokens - i - 1) return D3DERR_INVALIDCALL;
            i += 1 + len;
            continue;
        }
        bool coissue = (tok & kCoissueBit) != 0;
        if (coissue && !v1) return D3DERR_INVALIDCALL;
        // How many tokens follow.
        std::size_t length;
        // A def is a register plus four raw floats, so its length is fixed. The 1.x scan below
        // would stop early on it: 1.0f is 0x3F800000, whose top bit is clear and so does not look
        // like a parameter.
        if (opcode == kDef) {
            length = 5;
            if (v2 && ((tok >> 24) & 15) != 5) return D3DERR_INVALIDCALL;
        } else if (v2) {
            length = (tok >> 24) & 15;
        } else {
            // 1.x instruction tokens carry no length, so the run of parameter tokens that follows
            // is counted, up to 8 and never past the buffer.
            length = 0;
            while (i + 1 + length < maxTokens && (tokens[i + 1 + length] & kParamBit) && length < 8)
                ++length;
        }
        // Covers the length taken from a 2.0 token, which could point beyond the buffer. After
        // this, par[0] to par[length - 1] can be read.
        if (length > maxTokens - i - 1) return D3DERR_INVALIDCALL;
        const DWORD* par = tokens + i + 1;
        i += 1 + length;

        if (opcode == kDef) {
            DWORD d = par[0];
            if (!(d & kParamBit) || TokenRegisterType(d) != kConst ||
                TokenRegisterNumber(d) >= lim.consts)
                return D3DERR_INVALIDCALL;
            std::array<float, 4> value;
            std::memcpy(value.data(), par + 1, 16);
            UINT reg = TokenRegisterNumber(d);
            // defSlot maps a register to its index in defs, negative when it has none. def c3 then
            // def c5 take slots 0 and 1; a second def c3 rewrites slot 0, so a register never has
            // two entries.
            if (p.defSlot[reg] >= 0) {
                p.defs[static_cast<std::size_t>(p.defSlot[reg])].second = value;
            } else {
                p.defSlot[reg] = static_cast<std::int16_t>(p.defs.size());
                p.defs.push_back({reg, value});
            }
            continue;
        }
        // Declarations are validated and then dropped. The usage masks are built from the
        // instructions that follow, not from what was declared.
        if (opcode == kDcl) {
            if (!v2 || length != 2) return D3DERR_INVALIDCALL;
            DWORD decl = par[0], reg = par[1];
            if (!(decl & kParamBit) || !(reg & kParamBit)) return D3DERR_INVALIDCALL;
            DWORD type = TokenRegisterType(reg), number = TokenRegisterNumber(reg);
            if (type == kSampler) {
                if (number >= lim.samplers || ((decl >> 27) & 15) != kSamplerType2D)
                    return D3DERR_INVALIDCALL;
            } else if (type == kTexture) {
                if (number >= lim.textures) return D3DERR_INVALIDCALL;
            } else if (type == kInput) {
                if (number >= lim.colors) return D3DERR_INVALIDCALL;
            } else {
                return D3DERR_INVALIDCALL;
            }
            continue;
        }
        int sources = SourceCount(opcode, v1);
        if (sources < 0) return D3DERR_INVALIDCALL;
        // One destination plus the sources: mad needs 4 tokens, a 2.0 tex 3, a 1.x tex 1. The
        // exact match is what makes the par accesses below stay within the instruction.
        std::size_t expected = opcode == kNop ? 0 : 1 + static_cast<std::size_t>(sources);
        if (length != expected) return D3DERR_INVALIDCALL;
        if (opcode == kNop) continue;

        ShaderInstruction ins;
        ins.opcode = static_cast<std::uint16_t>(opcode);
        DWORD d = par[0];
        ins.destType = static_cast<std::uint8_t>(TokenRegisterType(d));
        ins.destNumber = static_cast<std::uint16_t>(TokenRegisterNumber(d));
        ins.writeMask = static_cast<std::uint8_t>((d >> 16) & 15);
        ins.saturate = ((d >> 20) & kResultSaturate) != 0;
        DWORD shift = (d >> 24) & 15;
        // The shift is a 4-bit two's complement number: 1 stays 1 and doubles the result, 15
        // becomes -1 and halves it.
        ins.shift = static_cast<std::int8_t>(shift >= 8 ? static_cast<int>(shift) - 16 : shift);
        if (d & (1u << 13)) return D3DERR_INVALIDCALL;  // relative addressing
        // Destinations: temporaries, the colour output (2.0), texture registers (1.x).
        bool destOk = false;
        if (ins.destType == kTemp) destOk = ins.destNumber < lim.temps;
        if (ins.destType == kColorOut) destOk = v2 && ins.destNumber == 0;
        if (ins.destType == kTexture) destOk = v1 && ins.destNumber < lim.textures;
        // texkill reads this register instead of writing it, so texture registers are also
        // accepted in 2.0, and an empty write mask is no error.
        if (opcode == kTexKill) {
            destOk = (ins.destType == kTemp && ins.destNumber < lim.temps) ||
                     (ins.destType == kTexture && ins.destNumber < lim.textures);
        }
        if (!destOk || (ins.writeMask == 0 && opcode != kTexKill)) return D3DERR_INVALIDCALL;
        // The register number of a 1.x tex is both its sampler and its coordinate set. Neither
        // shows up as a source, so the source loop below would miss them and they are recorded
        // here.
        if (v1 && opcode == kTex) {
            if (ins.destType != kTexture) return D3DERR_INVALIDCALL;
            p.samplerMask |= 1u << ins.destNumber;
            p.texcoordMask |= 1u << ins.destNumber;
        }
        if (ins.destType == kTemp) p.tempsUsed |= static_cast<std::uint16_t>(1u << ins.destNumber);
        if (ins.destType == kTexture)
            p.texturesUsed |= static_cast<std::uint8_t>(1u << ins.destNumber);
        ins.sourceCount = static_cast<std::uint8_t>(sources);
        for (int k = 0; k < sources; ++k) {
            DWORD t = par[1 + k];
            if (!(t & kParamBit) || (t & (1u << 13))) return D3DERR_INVALIDCALL;
            DWORD type = TokenRegisterType(t), number = TokenRegisterNumber(t);
            bool samplerSlot = v2 && opcode == kTex && k == 1;
            if (!SourceAllowed(lim, type, number, samplerSlot)) return D3DERR_INVALIDCALL;
            ShaderSource& s = ins.src[k];
            s.type = static_cast<std::uint8_t>(type);
            s.number = static_cast<std::uint16_t>(number);
            // Two bits per component, x lowest: 0xE4 unpacks to 0, 1, 2, 3, the natural order.
            DWORD swz = (t >> 16) & 0xFF;
            for (int c = 0; c < 4; ++c)
                s.swizzle[c] = static_cast<std::uint8_t>((swz >> (2 * c)) & 3);
            s.modifier = static_cast<std::uint8_t>((t >> 24) & 15);
            // ReadSource passes a modifier it does not know through unchanged, so unsupported ones
            // have to be refused here.
            if (s.modifier > kSrcAbsNegate || s.modifier == 9 || s.modifier == 10)
                return D3DERR_INVALIDCALL;
            if (type == kTexture) p.texcoordMask |= 1u << number;
            if (type == kTexture) p.texturesUsed |= static_cast<std::uint8_t>(1u << number);
            if (type == kTemp) p.tempsUsed |= static_cast<std::uint16_t>(1u << number);
            if (type == kInput) p.readsColor = true;
            if (samplerSlot) p.samplerMask |= 1u << number;
        }
        // A shift of -8 to 7 gives an exact power of two from 1/256 to 128, worked out once here
        // instead of for every pixel.
        ins.scale = std::ldexp(1.0f, ins.shift);
        p.code.push_back(ins);
        // Bit 15 of the stored opcode marks an instruction paired with the one before it. Code
        // that compares opcodes must mask it off or rule it out first.
        if (coissue) p.code.back().opcode |= 0x8000;
    }
    // The tokens ran out before an end token appeared.
    if (!ended) return D3DERR_INVALIDCALL;
    // Has to come after the loop, because it looks at the complete instruction and def lists.
    p.equivalent = FixedFunctionEquivalent(p, &p.equivalentConstant);
    if (tokenCount) *tokenCount = i;
    *program = std::move(p);
    return D3D_OK;
}

namespace {

// Register file of one pixel. The array sizes equal the 2.0 limits in LimitsFor, the larger of the
// two sets; raising a limit there means enlarging the array here.
struct Regs {
    float r[12][4];
    float t[8][4];
    float v[2][4];
    const float (*c)[4];           // the caller's constants
    const ShaderProgram* program;  // its def values take precedence
    float o[4];
};

// Fetches four components of a source, swizzle first and modifier second, into a separate array,
// leaving the register itself unchanged.
inline void ReadSource(const ShaderSource& s, const Regs& regs, float out[4]) {
    const float* src;
    switch (s.type) {
        case kTemp:
            src = regs.r[s.number];
            break;
        case kInput:
            src = regs.v[s.number];
            break;
        case kConst: {
            // A value defined in the program wins over the caller's constant of the same number.
            std::int16_t slot = regs.program->defSlot[s.number];
            src = slot >= 0 ? regs.program->defs[static_cast<std::size_t>(slot)].second.data()
                            : regs.c[s.number];
            break;
        }
        case kTexture:
            src = regs.t[s.number];
            break;
        // The sampler operand of a 2.0 tex arrives here. It has no components, and the tex case
        // uses only its number, so zeros will do.
        default: {
            static const float zero[4] = {0, 0, 0, 0};
            src = zero;
        }
    }
    if (s.modifier == kSrcNone) {
        for (int c = 0; c < 4; ++c) out[c] = src[s.swizzle[c]];
        return;
    }
    for (int c = 0; c < 4; ++c) {
        float x = src[s.swizzle[c]];
        switch (s.modifier) {
            case kSrcNegate:
                x = -x;
                break;
            case kSrcBias:
                x = x - 0.5f;
                break;
            case kSrcBiasNegate:
                x = -(x - 0.5f);
                break;
            // Spreads 0..1 over -1..1: 0.75 becomes 0.5, where the bias modifier would give 0.25.
            case kSrcSign:
                x = 2.0f * x - 1.0f;
                break;
            case kSrcSignNegate:
                x = -(2.0f * x - 1.0f);
                break;
            case kSrcComplement:
                x = 1.0f - x;
                break;
            case kSrcX2:
                x = 2.0f * x;
                break;
            case kSrcX2Negate:
                x = -2.0f * x;
                break;
            case kSrcAbs:
                x = std::fabs(x);
                break;
            case kSrcAbsNegate:
                x = -std::fabs(x);
                break;
            default:
                break;
        }
        out[c] = x;
    }
}

// Gives the storage an instruction's destination names. texkill uses it too, but only to read.
float* DestRegister(const ShaderInstruction& ins, Regs& regs) {
    switch (ins.destType) {
        case kTemp:
            return regs.r[ins.destNumber];
        case kTexture:
            return regs.t[ins.destNumber];
        default:
            return regs.o;
    }
}

}  // namespace

// Runs the program for one pixel and returns false if texkill discards it, in which case out is
// not written. in.sample must be set when the program contains a tex.
bool RunPixelShader(const ShaderProgram& program, const ShaderPixelInput& in, float out[4]) {
    Regs regs;
    // Temporaries and the colour output start at zero, so one the program never wrote reads as 0
    // and not as leftover stack data.
    std::memset(regs.r, 0, sizeof(regs.r));
    std::memcpy(regs.t, in.texcoord, sizeof(regs.t));
    std::memcpy(regs.v, in.color, sizeof(regs.v));
    regs.c = in.constants;
    regs.program = &program;
    regs.o[0] = regs.o[1] = regs.o[2] = regs.o[3] = 0.0f;
    const bool v1 = program.majorOne();
    const float range = 8.0f;  // PixelShader1xMaxValue

    // A result waiting to be stored. In the pair mov r0.rgb, r1 and +mov r1.a, r0.a, both must see
    // the old registers, so neither result may land before the second has read its sources.
    struct Pending {
        float* dst;
        float value[4];
        std::uint8_t mask;
    };
    Pending pending[2];
    int pendingCount = 0;
    // Stores the waiting results in program order, touching only the components in each write
    // mask.
    auto flush = [&]() {
        for (int p = 0; p < pendingCount; ++p)
            for (int c = 0; c < 4; ++c)
                if (pending[p].mask & (1 << c)) pending[p].dst[c] = pending[p].value[c];
        pendingCount = 0;
    };

    const std::size_t n = program.code.size();
    for (std::size_t idx = 0; idx < n; ++idx) {
        const ShaderInstruction& ins = program.code[idx];
        DWORD opcode = ins.opcode & 0x7FFF;
        float a[4] = {}, b[4] = {}, c3[4] = {}, r[4] = {};
        if (ins.sourceCount > 0) ReadSource(ins.src[0], regs, a);
        if (ins.sourceCount > 1) ReadSource(ins.src[1], regs, b);
        if (ins.sourceCount > 2) ReadSource(ins.src[2], regs, c3);
        switch (opcode) {
            case kMov:
                std::copy(a, a + 4, r);
                break;
            case kAdd:
                for (int k = 0; k < 4; ++k) r[k] = a[k] + b[k];
                break;
            case kSub:
                for (int k = 0; k < 4; ++k) r[k] = a[k] - b[k];
                break;
            case kMul:
                for (int k = 0; k < 4; ++k) r[k] = a[k] * b[k];
                break;
            case kMad:
                for (int k = 0; k < 4; ++k) r[k] = a[k] * b[k] + c3[k];
                break;
            case kMin:
                // If either value is NaN the comparison fails and the first source is returned,
                // for max as well. Swapping the operands would therefore change results.
                for (int k = 0; k < 4; ++k) r[k] = std::min(a[k], b[k]);
                break;
            case kMax:
                for (int k = 0; k < 4; ++k) r[k] = std::max(a[k], b[k]);
                break;
            case kSlt:
                for (int k = 0; k < 4; ++k) r[k] = a[k] < b[k] ? 1.0f : 0.0f;
                break;
            case kSge:
                for (int k = 0; k < 4; ++k) r[k] = a[k] >= b[k] ? 1.0f : 0.0f;
                break;
            case kDp3: {
                // The sum runs left to right; another grouping can round differently and break bit
                // equality with the batch runner.
                float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
                r[0] = r[1] = r[2] = r[3] = d;
                break;
            }
            case kDp4: {
                float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
                r[0] = r[1] = r[2] = r[3] = d;
                break;
            }
            case kLrp:
                // The first source is the weight of the second: a = 0.25, b = 8, c3 = 4 gives 2 +
                // 3 = 5.
                for (int k = 0; k < 4; ++k) r[k] = a[k] * b[k] + (1.0f - a[k]) * c3[k];
                break;
            case kCmp:
                // Zero, including -0.0, selects the second source; NaN selects the third.
                for (int k = 0; k < 4; ++k) r[k] = a[k] >= 0.0f ? b[k] : c3[k];
                break;
            case kCnd:
                // Strictly greater, so exactly 0.5 selects the third source.
                for (int k = 0; k < 4; ++k) r[k] = a[k] > 0.5f ? b[k] : c3[k];
                break;
            case kRcp: {
                // The scalar input is the fourth component after the swizzle. Zero yields a huge
                // finite number in place of infinity, which could turn into NaN in later
                // arithmetic.
                float x = a[3];
                float v = x == 0.0f ? 3.4e38f : 1.0f / x;
                r[0] = r[1] = r[2] = r[3] = v;
                break;
            }
            case kRsq: {
                // The sign is dropped before the root, so both 4 and -4 give 0.5.
                float x = std::fabs(a[3]);
                float v = x == 0.0f ? 3.4e38f : 1.0f / std::sqrt(x);
                r[0] = r[1] = r[2] = r[3] = v;
                break;
            }
            case kFrc:
                // Rounding goes down, not towards zero, so -0.25 gives 0.75.
                for (int k = 0; k < 4; ++k) r[k] = a[k] - std::floor(a[k]);
                break;
            case kAbs:
                for (int k = 0; k < 4; ++k) r[k] = std::fabs(a[k]);
                break;
            case kTexKill: {
                const float* reg = DestRegister(ins, regs);
                // Only the first three components count, whatever the write mask says. A value of
                // -0.0 or NaN does not kill the pixel.
                if (reg[0] < 0.0f || reg[1] < 0.0f || reg[2] < 0.0f) return false;
                continue;
            }
            case kTex:
                if (v1) {
                    // The coordinates are the current contents of the t register, which the
                    // sampled colour then replaces.
                    UINT s = ins.destNumber;
                    in.sample(in.sampleContext, s, regs.t[s][0], regs.t[s][1], r);
                } else {
                    in.sample(in.sampleContext, ins.src[1].number, a[0], a[1], r);
                }
                break;
            default:
                break;
        }
        const float scale = ins.scale;
        Pending& p = pending[pendingCount < 2 ? pendingCount : 1];
        p.dst = DestRegister(ins, regs);
        p.mask = ins.writeMask;
        for (int k = 0; k < 4; ++k) {
            // The order matters: scale, saturate, 1.x range, then NaN. In 1.x a 6 with scale 2
            // becomes 12 and is held to 8, or to 1 if saturated. NaN passes through both clamps,
            // so it is turned into 0 last.
            float x = r[k] * scale;
            if (ins.saturate) x = std::clamp(x, 0.0f, 1.0f);
            if (v1) x = std::clamp(x, -range, range);
            if (std::isnan(x)) x = 0.0f;
            p.value[k] = x;
        }
        pendingCount = std::min(pendingCount + 1, 2);
        // A co-issued pair reads its registers before either writes.
        bool nextCoissued = idx + 1 < n && (program.code[idx + 1].opcode & 0x8000);
        // While the next instruction is paired with this one, the result stays queued; otherwise
        // it is stored now, so the next instruction sees it.
        if (!nextCoissued) flush();
    }
    flush();
    // 1.x has no colour output register: whatever r0 holds at the end is the pixel's colour.
    const float* result = v1 ? regs.r[0] : regs.o;
    for (int k = 0; k < 4; ++k) out[k] = result[k];
    return true;
}

}  // namespace platform::d3d9
