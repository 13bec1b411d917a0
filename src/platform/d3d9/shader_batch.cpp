#include "platform/d3d9/shader_batch.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "platform/d3d9/shader_tokens.h"

// Every lane must round exactly as the scalar interpreter does: no multiply-add contraction.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif
// The 8-lane vectors stay inside this file (every helper is inlined), so the ABI note about
// passing them between functions of different targets does not apply.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace platform::d3d9 {
namespace {

using namespace shader;

constexpr int kLanes = kShaderBatchLanes;
typedef float F8 __attribute__((vector_size(32)));
typedef std::int32_t I8 __attribute__((vector_size(32)));

#define KQ_BATCH_INLINE inline __attribute__((always_inline))

std::atomic<int> g_form{static_cast<int>(ShaderBatchForm::kBest)};

KQ_BATCH_INLINE F8 Splat(float x) { return F8{x, x, x, x, x, x, x, x}; }
KQ_BATCH_INLINE F8 Select(I8 m, F8 a, F8 b) {
    return reinterpret_cast<F8>((reinterpret_cast<I8>(a) & m) | (reinterpret_cast<I8>(b) & ~m));
}
KQ_BATCH_INLINE F8 Abs(F8 x) {
    I8 bits = reinterpret_cast<I8>(x) & 0x7FFFFFFF;
    return reinterpret_cast<F8>(bits);
}
KQ_BATCH_INLINE F8 Load(const float* p) {
    F8 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// ---- The program prepared for a draw ----
// All registers live in one flat array of 8-lane vectors: r0..r11, t0..t7, v0, v1, oC0 (four
// components each), a zero, then the constants the program reads, broadcast once per draw.
constexpr std::uint16_t kFileR = 0, kFileT = 48, kFileV = 80, kFileO = 88, kFileZero = 92,
                        kFileConst = 93;

struct BatchSource {
    std::uint16_t comp[4];  // flat index of each (swizzled) component
    std::uint8_t modifier;
};

struct BatchOp {
    std::uint16_t opcode;
    std::uint8_t sources;
    std::uint8_t mask;
    bool saturate;
    bool scaled;        // shift != 0
    bool nextCoissued;  // the next instruction is co-issued with this one
    bool coissued;
    bool direct;  // writes its result at once (no co-issued partner reads what it writes)
    bool plain;   // direct, sources as they stand, all four components, no saturate or shift
    float scale;
    std::uint16_t dst;  // flat index of the destination's x
    UINT sampler;
    BatchSource src[3];
};

}  // namespace

struct ShaderBatchRunner::Impl {
    const ShaderProgram* program;
    std::vector<BatchOp> ops;
    std::vector<std::uint16_t> zeroed;  // register components read before any write: start at 0
    std::vector<float> storage;  // the registers, from the first 32-byte boundary in it
    F8* file = nullptr;          // group g's registers start at file + g * stride
    std::size_t stride = 0;
};

namespace {

std::uint16_t RegisterBase(DWORD type, DWORD number) {
    switch (type) {
        case kTemp: return static_cast<std::uint16_t>(kFileR + 4 * number);
        case kInput: return static_cast<std::uint16_t>(kFileV + 4 * number);
        case kTexture: return static_cast<std::uint16_t>(kFileT + 4 * number);
        default: return kFileO;
    }
}

void Prepare(const ShaderProgram& program, const float (*constants)[4],
             ShaderBatchRunner::Impl* impl) {
    impl->program = &program;
    std::vector<std::uint16_t> constSlot(224, 0xFFFF);
    std::vector<const float*> constValues;
    const std::size_t n = program.code.size();
    impl->ops.reserve(n);
    for (std::size_t idx = 0; idx < n; ++idx) {
        const ShaderInstruction& ins = program.code[idx];
        BatchOp op{};
        op.opcode = ins.opcode & 0x7FFF;
        op.sources = ins.sourceCount;
        op.mask = ins.writeMask;
        op.saturate = ins.saturate;
        op.scale = ins.scale;
        op.scaled = ins.scale != 1.0f;
        op.coissued = (ins.opcode & 0x8000) != 0;
        op.nextCoissued = idx + 1 < n && (program.code[idx + 1].opcode & 0x8000);
        op.dst = ins.destType == kColorOut ? kFileO : RegisterBase(ins.destType, ins.destNumber);
        op.sampler = program.majorOne() ? ins.destNumber : ins.src[1].number;
        for (int k = 0; k < 3; ++k) {
            BatchSource& bs = op.src[k];
            for (int c = 0; c < 4; ++c) bs.comp[c] = kFileZero;
            bs.modifier = kSrcNone;
            if (k >= ins.sourceCount) continue;
            const ShaderSource& src = ins.src[k];
            bs.modifier = src.modifier;
            std::uint16_t base;
            if (src.type == kConst) {
                if (constSlot[src.number] == 0xFFFF) {
                    constSlot[src.number] =
                        static_cast<std::uint16_t>(kFileConst + 4 * constValues.size());
                    std::int16_t slot = program.defSlot[src.number];
                    constValues.push_back(slot >= 0
                                              ? program.defs[static_cast<std::size_t>(slot)].second.data()
                                              : constants[src.number]);
                }
                base = constSlot[src.number];
            } else if (src.type == kTemp || src.type == kInput || src.type == kTexture) {
                base = RegisterBase(src.type, src.number);
            } else {
                continue;  // the sampler of texld reads as zero
            }
            for (int c = 0; c < 4; ++c)
                bs.comp[c] = static_cast<std::uint16_t>(base + src.swizzle[c]);
        }
        impl->ops.push_back(op);
    }
    // Which instructions can write at once: the interpreter's pending writes replayed (texkill
    // takes no part), then co-issued pairs whose second half reads nothing the first writes.
    std::vector<BatchOp>& ops = impl->ops;
    std::vector<int> pendingBefore(ops.size(), 0);
    int count = 0;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        BatchOp& op = ops[i];
        pendingBefore[i] = count;
        op.direct = false;
        if (op.opcode == kTexKill) continue;
        if (count == 0 && !op.nextCoissued) {
            op.direct = true;
            continue;
        }
        count = count + 1 < 2 ? count + 1 : 2;
        if (!op.nextCoissued) count = 0;
    }
    for (std::size_t i = 0; i + 1 < ops.size(); ++i) {
        BatchOp &a = ops[i], &b = ops[i + 1];
        if (pendingBefore[i] != 0 || !a.nextCoissued || b.nextCoissued) continue;
        bool simple = true;
        for (const BatchOp* op : {&a, &b})
            simple = simple && op->opcode != kTex && op->opcode != kTexKill;
        if (!simple) continue;
        bool reads = false;
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 4; ++c)
                for (int w = 0; w < 4; ++w)
                    if ((a.mask & (1 << w)) && b.src[k].comp[c] == a.dst + w) reads = true;
        if (!reads) a.direct = b.direct = true;
    }
    // Temporaries and the colour output start at zero, but only the components some instruction
    // (or the result) may read before the program writes them need it. Only writes that land at
    // once count as writes (those of co-issued pairs that wait are left out: more is zeroed).
    {
        std::vector<bool> written(kFileZero, false), needed(kFileZero, false);
        auto read = [&](std::uint16_t index) {
            if (index < kFileZero && (index < kFileT || index >= kFileO) && !written[index])
                needed[index] = true;
        };
        for (const BatchOp& op : ops) {
            for (int k = 0; k < op.sources; ++k)
                for (int c = 0; c < 4; ++c) read(op.src[k].comp[c]);
            if (op.opcode == kTexKill)
                for (int c = 0; c < 3; ++c) read(static_cast<std::uint16_t>(op.dst + c));
            else if (op.direct)
                for (int c = 0; c < 4; ++c)
                    if (op.mask & (1 << c)) written[op.dst + c] = true;
        }
        const std::uint16_t result = program.majorOne() ? kFileR : kFileO;
        for (int c = 0; c < 4; ++c) read(static_cast<std::uint16_t>(result + c));
        for (std::uint16_t index = 0; index < kFileZero; ++index)
            if (needed[index]) impl->zeroed.push_back(index);
    }
    for (BatchOp& op : ops) {
        op.plain = op.direct && op.mask == 15 && !op.saturate && !op.scaled;
        for (int k = 0; k < 3; ++k) op.plain = op.plain && op.src[k].modifier == kSrcNone;
    }
    const std::size_t vectors = kFileConst + 4 * constValues.size();
    impl->stride = vectors;
    impl->storage.assign(vectors * kLanes * kShaderBatchGroups + kLanes, 0.0f);
    auto address = reinterpret_cast<std::uintptr_t>(impl->storage.data());
    impl->file = reinterpret_cast<F8*>((address + 31) & ~std::uintptr_t{31});
    for (int g = 0; g < kShaderBatchGroups; ++g)
        for (std::size_t i = 0; i < constValues.size(); ++i)
            for (int c = 0; c < 4; ++c)
                impl->file[g * vectors + kFileConst + 4 * i + c] = Splat(constValues[i][c]);
}

KQ_BATCH_INLINE void ReadSource(const BatchSource& s, const F8* file, F8 out[4]) {
    for (int c = 0; c < 4; ++c) out[c] = file[s.comp[c]];
    if (s.modifier == kSrcNone) return;
    for (int c = 0; c < 4; ++c) {
        F8 x = out[c];
        switch (s.modifier) {
            case kSrcNegate: x = -x; break;
            case kSrcBias: x = x - Splat(0.5f); break;
            case kSrcBiasNegate: x = -(x - Splat(0.5f)); break;
            case kSrcSign: x = Splat(2.0f) * x - Splat(1.0f); break;
            case kSrcSignNegate: x = -(Splat(2.0f) * x - Splat(1.0f)); break;
            case kSrcComplement: x = Splat(1.0f) - x; break;
            case kSrcX2: x = Splat(2.0f) * x; break;
            case kSrcX2Negate: x = Splat(-2.0f) * x; break;
            case kSrcAbs: x = Abs(x); break;
            case kSrcAbsNegate: x = -Abs(x); break;
            default: break;
        }
        out[c] = x;
    }
}

// std::clamp(x, lo, hi) lane by lane: NaN stays NaN, as in the scalar code.
KQ_BATCH_INLINE F8 Clamp(F8 x, float lo, float hi) {
    F8 l = Splat(lo), h = Splat(hi);
    x = Select(x < l, l, x);
    return Select(h < x, h, x);
}

// Runs `groups` batches, instruction by instruction across all of them (each instruction's
// branches then go the same way group after group).
KQ_BATCH_INLINE void RunBatch(ShaderBatchRunner::Impl& impl, const ShaderBatchInput* inputs,
                              int groups, float (*outs)[4][kLanes], unsigned* alives) {
    const ShaderProgram& program = *impl.program;
    const F8 zero = Splat(0.0f);
    const bool v1 = program.majorOne();
    I8 killedGroups[kShaderBatchGroups];
    for (int g = 0; g < groups; ++g) {
    F8* file = impl.file + g * impl.stride;
    const ShaderBatchInput& in = inputs[g];
    // Only the registers the program names are set up: temporaries start at zero, texture
    // registers from the coordinates (the input holds zero for sets the program does not read).
    for (std::uint16_t index : impl.zeroed) file[index] = zero;
    for (int i = 0; i < 8; ++i)
        if (program.texturesUsed & (1u << i))
            for (int c = 0; c < 4; ++c) file[kFileT + 4 * i + c] = Load(in.texcoord[i][c]);
    if (program.readsColor)
        for (int i = 0; i < 2; ++i)
            for (int c = 0; c < 4; ++c) file[kFileV + 4 * i + c] = Load(in.color[i][c]);
    killedGroups[g] = reinterpret_cast<I8>(zero);
    }

    struct Pending {
        std::uint16_t dst;
        std::uint8_t mask;
        F8 value[4];
    };
    Pending pendingGroups[kShaderBatchGroups][2];
    int pendingCount = 0;

    for (const BatchOp& op : impl.ops) {
      const int pendingBefore = pendingCount;
      // The loop over the groups, made once per opcode so that it holds only that opcode's work.
      auto run = [&]<DWORD kOp, bool kPlain, bool kDirect>() __attribute__((always_inline)) {
      for (int g = 0; g < groups; ++g) {
        F8* file = impl.file + g * impl.stride;
        const ShaderBatchInput& in = inputs[g];
        I8& killed = killedGroups[g];
        Pending* pending = pendingGroups[g];
        pendingCount = pendingBefore;
        F8 a[4], b[4], c3[4], r[4];
        // Sources an opcode does not take read as zero.
        if constexpr (kPlain) {
            for (int c = 0; c < 4; ++c) {
                a[c] = file[op.src[0].comp[c]];
                b[c] = file[op.src[1].comp[c]];
                c3[c] = file[op.src[2].comp[c]];
            }
        } else {
            ReadSource(op.src[0], file, a);
            ReadSource(op.src[1], file, b);
            ReadSource(op.src[2], file, c3);
        }
        switch (kOp) {
            case kMov: for (int k = 0; k < 4; ++k) r[k] = a[k]; break;
            case kAdd: for (int k = 0; k < 4; ++k) r[k] = a[k] + b[k]; break;
            case kSub: for (int k = 0; k < 4; ++k) r[k] = a[k] - b[k]; break;
            case kMul: for (int k = 0; k < 4; ++k) r[k] = a[k] * b[k]; break;
            case kMad: for (int k = 0; k < 4; ++k) r[k] = a[k] * b[k] + c3[k]; break;
            case kMin: for (int k = 0; k < 4; ++k) r[k] = Select(b[k] < a[k], b[k], a[k]); break;
            case kMax: for (int k = 0; k < 4; ++k) r[k] = Select(a[k] < b[k], b[k], a[k]); break;
            case kSlt:
                for (int k = 0; k < 4; ++k) r[k] = Select(a[k] < b[k], Splat(1.0f), zero);
                break;
            case kSge:
                for (int k = 0; k < 4; ++k) r[k] = Select(a[k] >= b[k], Splat(1.0f), zero);
                break;
            case kDp3: {
                F8 d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
                r[0] = r[1] = r[2] = r[3] = d;
                break;
            }
            case kDp4: {
                F8 d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
                r[0] = r[1] = r[2] = r[3] = d;
                break;
            }
            case kLrp:
                for (int k = 0; k < 4; ++k) r[k] = a[k] * b[k] + (Splat(1.0f) - a[k]) * c3[k];
                break;
            case kCmp: for (int k = 0; k < 4; ++k) r[k] = Select(a[k] >= zero, b[k], c3[k]); break;
            case kCnd:
                for (int k = 0; k < 4; ++k) r[k] = Select(a[k] > Splat(0.5f), b[k], c3[k]);
                break;
            case kRcp: {
                F8 x = a[3];
                F8 v = Select(x == zero, Splat(3.4e38f), Splat(1.0f) / x);
                r[0] = r[1] = r[2] = r[3] = v;
                break;
            }
            case kRsq: {
                F8 x = Abs(a[3]), root = zero;
                for (int l = 0; l < kLanes; ++l) root[l] = __builtin_sqrtf(x[l]);
                F8 v = Select(x == zero, Splat(3.4e38f), Splat(1.0f) / root);
                r[0] = r[1] = r[2] = r[3] = v;
                break;
            }
            case kFrc:
                for (int k = 0; k < 4; ++k) {
                    F8 f = zero;
                    for (int l = 0; l < kLanes; ++l) f[l] = __builtin_floorf(a[k][l]);
                    r[k] = a[k] - f;
                }
                break;
            case kAbs: for (int k = 0; k < 4; ++k) r[k] = Abs(a[k]); break;
            case kTexKill: {
                const F8* reg = file + op.dst;
                killed |= (reg[0] < zero) | (reg[1] < zero) | (reg[2] < zero);
                continue;
            }
            case kTex: {
                alignas(32) float s[4][kLanes];
                // 1.x: the texture register's own coordinates; 2.0: the first source.
                const F8* uv = v1 ? file + op.dst : a;
                in.sample(in.sampleContext, op.sampler, reinterpret_cast<const float*>(&uv[0]),
                          reinterpret_cast<const float*>(&uv[1]), in.lanes, s);
                for (int k = 0; k < 4; ++k) r[k] = Load(s[k]);
                break;
            }
            default:
                for (int k = 0; k < 4; ++k) r[k] = zero;
                break;
        }
        if constexpr (kPlain) {
            for (int k = 0; k < 4; ++k) {
                F8 x = r[k];
                if (v1) x = Clamp(x, -8.0f, 8.0f);
                file[op.dst + k] = Select(x != x, zero, x);
            }
            continue;
        }
        if constexpr (kDirect) {
            for (int k = 0; k < 4; ++k) {
                if (!(op.mask & (1 << k))) continue;
                F8 x = op.scaled ? r[k] * Splat(op.scale) : r[k];
                if (op.saturate) x = Clamp(x, 0.0f, 1.0f);
                if (v1) x = Clamp(x, -8.0f, 8.0f);
                file[op.dst + k] = Select(x != x, zero, x);
            }
            continue;
        }
        // Scaling by 1 changes no number, and a NaN becomes 0 below either way.
        F8 value[4];
        for (int k = 0; k < 4; ++k) {
            if (!(op.mask & (1 << k))) continue;
            F8 x = op.scaled ? r[k] * Splat(op.scale) : r[k];
            if (op.saturate) x = Clamp(x, 0.0f, 1.0f);
            if (v1) x = Clamp(x, -8.0f, 8.0f);
            value[k] = Select(x != x, zero, x);
        }
        // A co-issued pair reads its registers before either writes.
        if (pendingCount == 0 && !op.nextCoissued) {
            for (int c = 0; c < 4; ++c)
                if (op.mask & (1 << c)) file[op.dst + c] = value[c];
            continue;
        }
        Pending& p = pending[pendingCount < 2 ? pendingCount : 1];
        p.dst = op.dst;
        p.mask = op.mask;
        for (int k = 0; k < 4; ++k)
            if (op.mask & (1 << k)) p.value[k] = value[k];
        pendingCount = pendingCount + 1 < 2 ? pendingCount + 1 : 2;
        if (!op.nextCoissued) {
            for (int q = 0; q < pendingCount; ++q)
                for (int c = 0; c < 4; ++c)
                    if (pending[q].mask & (1 << c)) file[pending[q].dst + c] = pending[q].value[c];
            pendingCount = 0;
        }
      }
      };
      switch (op.opcode) {
#define KQ_BATCH_OP(name)                                  \
    case name:                                             \
        if (op.plain)                                      \
            run.template operator()<name, true, true>();   \
        else if (op.direct)                                \
            run.template operator()<name, false, true>();  \
        else                                               \
            run.template operator()<name, false, false>(); \
        break;
        KQ_BATCH_OP(kMov) KQ_BATCH_OP(kAdd) KQ_BATCH_OP(kSub) KQ_BATCH_OP(kMul) KQ_BATCH_OP(kMad)
        KQ_BATCH_OP(kMin) KQ_BATCH_OP(kMax) KQ_BATCH_OP(kSlt) KQ_BATCH_OP(kSge) KQ_BATCH_OP(kDp3)
        KQ_BATCH_OP(kDp4) KQ_BATCH_OP(kLrp) KQ_BATCH_OP(kCmp) KQ_BATCH_OP(kCnd) KQ_BATCH_OP(kRcp)
        KQ_BATCH_OP(kRsq) KQ_BATCH_OP(kFrc) KQ_BATCH_OP(kAbs) KQ_BATCH_OP(kTexKill)
        KQ_BATCH_OP(kTex)
#undef KQ_BATCH_OP
        default: run.template operator()<kNop, false, false>(); break;
      }
    }
    // Writes still pending at the end (a co-issued texkill closes the program) land now.
    for (int g = 0; g < groups; ++g) {
        F8* file = impl.file + g * impl.stride;
        for (int q = 0; q < pendingCount; ++q)
            for (int c = 0; c < 4; ++c)
                if (pendingGroups[g][q].mask & (1 << c))
                    file[pendingGroups[g][q].dst + c] = pendingGroups[g][q].value[c];
    }
    for (int g = 0; g < groups; ++g) {
        const F8* result = impl.file + g * impl.stride + (v1 ? kFileR : kFileO);
        for (int k = 0; k < 4; ++k) std::memcpy(outs[g][k], &result[k], sizeof(F8));
        unsigned alive = 0;
        for (int l = 0; l < inputs[g].lanes; ++l)
            if (!killedGroups[g][l]) alive |= 1u << l;
        alives[g] = alive;
    }
}

void RunBatchGeneric(ShaderBatchRunner::Impl& impl, const ShaderBatchInput* in, int groups,
                     float (*out)[4][kLanes], unsigned* alive) {
    RunBatch(impl, in, groups, out, alive);
}

#if defined(__x86_64__) || defined(__i386__)
#define KQ_SHADER_BATCH_AVX2 1
__attribute__((target("avx2"))) void RunBatchAvx2(ShaderBatchRunner::Impl& impl,
                                                   const ShaderBatchInput* in, int groups,
                                                   float (*out)[4][kLanes], unsigned* alive) {
    RunBatch(impl, in, groups, out, alive);
}
#endif

// The reference: RunPixelShader lane by lane, its samples taken one lane at a time.
unsigned RunBatchScalar(const ShaderProgram& program, const ShaderBatchInput& in,
                        float (*out)[kLanes]) {
    struct Ctx {
        const ShaderBatchInput* in;
    } ctx{&in};
    unsigned alive = 0;
    for (int l = 0; l < in.lanes; ++l) {
        ShaderPixelInput px = ShaderBatchLane(in, l);
        px.sampleContext = &ctx;
        px.sample = [](void* context, UINT s, float u, float v, float o[4]) {
            const ShaderBatchInput* bin = static_cast<Ctx*>(context)->in;
            float us[kLanes] = {u}, vs[kLanes] = {v}, res[4][kLanes];
            bin->sample(bin->sampleContext, s, us, vs, 1, res);
            for (int c = 0; c < 4; ++c) o[c] = res[c][0];
        };
        float o[4] = {0, 0, 0, 0};
        if (RunPixelShader(program, px, o)) alive |= 1u << l;
        for (int c = 0; c < 4; ++c) out[c][l] = o[c];
    }
    return alive;
}

#if KQ_SHADER_BATCH_AVX2
// Positions in 1/256 texel: llround(u * size * 256.0) in doubles for 8 lanes; false when one
// lies outside [lo, hi] (or is not a number).
__attribute__((target("avx2"))) inline bool FixedPositions(__m256 f, double size, double lo,
                                                            double hi, __m256i* out) {
    __m128i half[2];
    for (int h = 0; h < 2; ++h) {
        __m256d t = _mm256_cvtps_pd(h == 0 ? _mm256_castps256_ps128(f) : _mm256_extractf128_ps(f, 1));
        t = _mm256_mul_pd(_mm256_mul_pd(t, _mm256_set1_pd(size)), _mm256_set1_pd(256.0));
        __m256d r = _mm256_round_pd(t, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        __m256d d = _mm256_sub_pd(t, r);  // exact
        __m256d one = _mm256_set1_pd(1.0);
        r = _mm256_add_pd(r, _mm256_and_pd(_mm256_cmp_pd(d, _mm256_set1_pd(0.5), _CMP_GE_OQ), one));
        r = _mm256_sub_pd(r, _mm256_and_pd(_mm256_cmp_pd(d, _mm256_set1_pd(-0.5), _CMP_LE_OQ), one));
        __m256d ok = _mm256_and_pd(_mm256_cmp_pd(r, _mm256_set1_pd(lo), _CMP_GE_OQ),
                                   _mm256_cmp_pd(r, _mm256_set1_pd(hi), _CMP_LE_OQ));
        if (_mm256_movemask_pd(ok) != 15) return false;
        half[h] = _mm256_cvtpd_epi32(r);
    }
    *out = _mm256_set_m128i(half[1], half[0]);
    return true;
}

__attribute__((target("avx2"))) inline __m256i Channel(__m256i c, int shift) {
    return _mm256_and_si256(_mm256_srli_epi32(c, shift), _mm256_set1_epi32(255));
}

// w in both 16-bit halves of each lane.
__attribute__((target("avx2"))) inline __m256i Pair16(__m256i w) {
    return _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
}

// (a w0 + b w1 + 128) >> 8 in each 16-bit lane.
__attribute__((target("avx2"))) inline __m256i Lerp16(__m256i a, __m256i b, __m256i w0, __m256i w1,
                                                      __m256i round) {
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, w0), _mm256_mullo_epi16(b, w1)),
                         round),
        8);
}

__attribute__((target("avx2"))) bool Sample32Avx2(const ShaderTexture32& t, const float* u,
                                                  const float* v, int lanes,
                                                  float (*out)[kLanes]) {
    __m256 uf = _mm256_loadu_ps(u), vf = _mm256_loadu_ps(v);
    if (lanes < kLanes) {  // lanes past the span repeat the first
        __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        __m256i idx = _mm256_and_si256(lane, _mm256_cmpgt_epi32(_mm256_set1_epi32(lanes), lane));
        uf = _mm256_permutevar8x32_ps(uf, idx);
        vf = _mm256_permutevar8x32_ps(vf, idx);
    }
    const double w = t.width, h = t.height;
    __m256i ui, vi;
    const __m256i orMask = _mm256_set1_epi32(static_cast<int>(t.orMask));
    const int* base = reinterpret_cast<const int*>(t.bits);
    __m256i texel;
    if (t.linear) {
        if (!FixedPositions(uf, w, 128.0, (w - 1) * 256.0 + 127.0, &ui) ||
            !FixedPositions(vf, h, 128.0, (h - 1) * 256.0 + 127.0, &vi))
            return false;
        __m256i uu = _mm256_sub_epi32(ui, _mm256_set1_epi32(128));
        __m256i vv = _mm256_sub_epi32(vi, _mm256_set1_epi32(128));
        __m256i fx = _mm256_and_si256(uu, _mm256_set1_epi32(255));
        __m256i fy = _mm256_and_si256(vv, _mm256_set1_epi32(255));
        __m256i off = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(vv, 8), _mm256_set1_epi32(t.pitch)),
                                       _mm256_slli_epi32(_mm256_srai_epi32(uu, 8), 2));
        __m256i c00, c10, c01, c11;
        const int first = _mm256_cvtsi256_si32(off);
        const __m256i steps = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(
                off, _mm256_add_epi32(_mm256_set1_epi32(first), steps))) == -1) {
            // Consecutive texels of one row pair (a draw near 1:1): plain loads.
            const std::uint8_t* p0 = t.bits + first;
            const std::uint8_t* p1 = p0 + t.pitch;
            c00 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p0));
            c10 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p0 + 4));
            c01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p1));
            c11 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p1 + 4));
        } else {
            const __m256i four = _mm256_set1_epi32(4);
            const __m256i off1 = _mm256_add_epi32(off, _mm256_set1_epi32(t.pitch));
            c00 = _mm256_i32gather_epi32(base, off, 1);
            c10 = _mm256_i32gather_epi32(base, _mm256_add_epi32(off, four), 1);
            c01 = _mm256_i32gather_epi32(base, off1, 1);
            c11 = _mm256_i32gather_epi32(base, _mm256_add_epi32(off1, four), 1);
        }
        c00 = _mm256_or_si256(c00, orMask);
        c10 = _mm256_or_si256(c10, orMask);
        c01 = _mm256_or_si256(c01, orMask);
        c11 = _mm256_or_si256(c11, orMask);
        // Two channels at a time in the 16-bit halves of each lane (blue and red, then green
        // and alpha): every product and sum stays below 65536.
        const __m256i lowBytes = _mm256_set1_epi32(0x00FF00FF), round = _mm256_set1_epi32(0x00800080);
        const __m256i k256 = _mm256_set1_epi32(256);
        const __m256i wy1 = Pair16(fy), wy0 = Pair16(_mm256_sub_epi32(k256, fy));
        const __m256i wx1 = Pair16(fx), wx0 = Pair16(_mm256_sub_epi32(k256, fx));
        texel = _mm256_setzero_si256();
        for (int sh = 0; sh < 16; sh += 8) {
            __m256i a00 = _mm256_and_si256(_mm256_srli_epi32(c00, sh), lowBytes);
            __m256i a01 = _mm256_and_si256(_mm256_srli_epi32(c01, sh), lowBytes);
            __m256i a10 = _mm256_and_si256(_mm256_srli_epi32(c10, sh), lowBytes);
            __m256i a11 = _mm256_and_si256(_mm256_srli_epi32(c11, sh), lowBytes);
            __m256i v0 = Lerp16(a00, a01, wy0, wy1, round);
            __m256i v1 = Lerp16(a10, a11, wy0, wy1, round);
            texel = _mm256_or_si256(texel, _mm256_slli_epi32(Lerp16(v0, v1, wx0, wx1, round), sh));
        }
    } else {
        if (!FixedPositions(uf, w, 0.0, w * 256.0 - 1.0, &ui) ||
            !FixedPositions(vf, h, 0.0, h * 256.0 - 1.0, &vi))
            return false;
        __m256i off = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(vi, 8), _mm256_set1_epi32(t.pitch)),
                                       _mm256_slli_epi32(_mm256_srai_epi32(ui, 8), 2));
        texel = _mm256_or_si256(_mm256_i32gather_epi32(base, off, 1), orMask);
    }
    // i / 255.0f is float(i * (1.0 / 255.0)) for every i in 0..255 (double product, one
    // rounding to float): no division.
    const __m256d k = _mm256_set1_pd(1.0 / 255.0);
    static const int kShift[4] = {16, 8, 0, 24};  // r, g, b, a
    for (int c = 0; c < 4; ++c) {
        __m256i ch = Channel(texel, kShift[c]);
        __m128 lo = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(ch)), k));
        __m128 hi = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(ch, 1)), k));
        _mm256_storeu_ps(out[c], _mm256_set_m128(hi, lo));
    }
    return true;
}

__attribute__((target("avx2"))) void InterpolateAvx2(double a, double b, double c, double x0,
                                                     double y, float* out) {
    __m256d by = _mm256_mul_pd(_mm256_set1_pd(b), _mm256_set1_pd(y));
    __m256d va = _mm256_set1_pd(a), vc = _mm256_set1_pd(c);
    __m256d x = _mm256_add_pd(_mm256_set1_pd(x0), _mm256_setr_pd(0, 1, 2, 3));
    __m256d x4 = _mm256_add_pd(_mm256_set1_pd(x0), _mm256_setr_pd(4, 5, 6, 7));
    __m128 lo = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(va, x), by), vc));
    __m128 hi = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(va, x4), by), vc));
    _mm_storeu_ps(out, lo);
    _mm_storeu_ps(out + 4, hi);
}

__attribute__((target("avx2"))) void PackAvx2(const float (*color)[kLanes], std::uint32_t* out) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    __m256i ch[4];
    for (int c = 0; c < 4; ++c) {
        __m256 x = _mm256_loadu_ps(color[c]);
        x = _mm256_blendv_ps(x, zero, _mm256_cmp_ps(x, zero, _CMP_LT_OQ));
        x = _mm256_blendv_ps(x, one, _mm256_cmp_ps(one, x, _CMP_LT_OQ));
        x = _mm256_add_ps(_mm256_mul_ps(x, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f));
        ch[c] = _mm256_cvttps_epi32(x);
    }
    __m256i argb = _mm256_or_si256(
        _mm256_or_si256(_mm256_slli_epi32(ch[3], 24), _mm256_slli_epi32(ch[0], 16)),
        _mm256_or_si256(_mm256_slli_epi32(ch[1], 8), ch[2]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), argb);
}
#endif

bool UseAvx2() {
    ShaderBatchForm form = GetShaderBatchForm();
    return (form == ShaderBatchForm::kBest || form == ShaderBatchForm::kAvx2) &&
           ShaderBatchAvx2Available();
}

}  // namespace

void InterpolateShaderBatch(double a, double b, double c, double x0, double y, float* out,
                            int groups, std::size_t strideBytes) {
    auto* bytes = reinterpret_cast<unsigned char*>(out);
#if KQ_SHADER_BATCH_AVX2
    if (UseAvx2()) {
        for (int g = 0; g < groups; ++g)
            InterpolateAvx2(a, b, c, x0 + g * kLanes, y,
                            reinterpret_cast<float*>(bytes + g * strideBytes));
        return;
    }
#endif
    for (int g = 0; g < groups; ++g) {
        auto* o = reinterpret_cast<float*>(bytes + g * strideBytes);
        for (int i = 0; i < kLanes; ++i)
            o[i] = static_cast<float>(a * (x0 + g * kLanes + i) + b * y + c);
    }
}

void PackShaderColors(const float (*color)[kShaderBatchLanes], std::uint32_t* out, int groups) {
#if KQ_SHADER_BATCH_AVX2
    if (UseAvx2()) {
        for (int g = 0; g < groups; ++g) PackAvx2(color + 4 * g, out + kLanes * g);
        return;
    }
#endif
    for (int i = 0; i < kLanes * groups; ++i) {
        const float (*batch)[kLanes] = color + 4 * (i / kLanes);
        std::uint32_t ch[4];
        for (int c = 0; c < 4; ++c) {
            float f = batch[c][i % kLanes];
            f = f < 0.0f ? 0.0f : (1.0f < f ? 1.0f : f);
            ch[c] = static_cast<std::uint32_t>(f * 255.0f + 0.5f);
        }
        out[i] = (ch[3] << 24) | (ch[0] << 16) | (ch[1] << 8) | ch[2];
    }
}

bool SampleTexture32Batch(const ShaderTexture32& texture, const float* u, const float* v,
                          int lanes, float (*out)[kShaderBatchLanes]) {
#if KQ_SHADER_BATCH_AVX2
    if (UseAvx2() && texture.pitch > 0 &&
        static_cast<std::int64_t>(texture.pitch) * texture.height < (std::int64_t{1} << 31) &&
        texture.width < (1 << 20) && texture.height < (1 << 20))
        return Sample32Avx2(texture, u, v, lanes, out);
#else
    (void)texture, (void)u, (void)v, (void)lanes, (void)out;
#endif
    return false;
}

bool ShaderBatchAvx2Available() {
#if KQ_SHADER_BATCH_AVX2
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
#else
    return false;
#endif
}

void SetShaderBatchForm(ShaderBatchForm form) { g_form = static_cast<int>(form); }
ShaderBatchForm GetShaderBatchForm() { return static_cast<ShaderBatchForm>(g_form.load()); }

ShaderBatchRunner::ShaderBatchRunner(const ShaderProgram& program, const float (*constants)[4])
    : impl_(std::make_unique<Impl>()) {
    Prepare(program, constants, impl_.get());
}

ShaderBatchRunner::~ShaderBatchRunner() = default;

void ShaderBatchRunner::Run(const ShaderBatchInput* in, int groups,
                            float (*out)[4][kShaderBatchLanes], unsigned* alive) {
    switch (GetShaderBatchForm()) {
        case ShaderBatchForm::kScalar:
            for (int g = 0; g < groups; ++g) alive[g] = RunBatchScalar(*impl_->program, in[g], out[g]);
            return;
        case ShaderBatchForm::kSse2: return RunBatchGeneric(*impl_, in, groups, out, alive);
        default:
#if KQ_SHADER_BATCH_AVX2
            if (ShaderBatchAvx2Available()) return RunBatchAvx2(*impl_, in, groups, out, alive);
#endif
            return RunBatchGeneric(*impl_, in, groups, out, alive);
    }
}

ShaderPixelInput ShaderBatchLane(const ShaderBatchInput& in, int lane) {
    ShaderPixelInput px{};
    for (int i = 0; i < 2; ++i)
        for (int c = 0; c < 4; ++c) px.color[i][c] = in.color[i][c][lane];
    for (int i = 0; i < 8; ++i)
        for (int c = 0; c < 4; ++c) px.texcoord[i][c] = in.texcoord[i][c][lane];
    px.constants = in.constants;
    return px;
}

unsigned RunPixelShaderBatch(const ShaderProgram& program, const ShaderBatchInput& in,
                             float (*out)[kLanes]) {
    unsigned alive = 0;
    ShaderBatchRunner(program, in.constants).Run(&in, 1, reinterpret_cast<float(*)[4][kLanes]>(out), &alive);
    return alive;
}

}  // namespace platform::d3d9
