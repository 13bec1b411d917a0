#include "platform/d3d9/shader_batch.h"

#include <atomic>
#include <cstring>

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
#if defined(__GNUC__) && !defined(__clang__)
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

struct Regs {
    F8 r[12][4];
    F8 t[8][4];
    F8 v[2][4];
    F8 o[4];
};

// A source's four components: pointers into the registers when it is read as it stands, else
// into `buf`, which then holds the modified (or broadcast constant) values.
KQ_BATCH_INLINE void ReadSource(const ShaderSource& s, const Regs& regs, const ShaderProgram& p,
                                const float (*constants)[4], const F8* zero, F8 buf[4],
                                const F8* out[4]) {
    const F8* src;
    switch (s.type) {
        case kTemp: src = regs.r[s.number]; break;
        case kInput: src = regs.v[s.number]; break;
        case kConst: {
            std::int16_t slot = p.defSlot[s.number];
            const float* c = slot >= 0 ? p.defs[static_cast<std::size_t>(slot)].second.data()
                                       : constants[s.number];
            for (int c2 = 0; c2 < 4; ++c2) buf[c2] = Splat(c[s.swizzle[c2]]);
            src = nullptr;
            break;
        }
        case kTexture: src = regs.t[s.number]; break;
        default:
            for (int c2 = 0; c2 < 4; ++c2) out[c2] = zero;
            return;
    }
    if (src) {
        if (s.modifier == kSrcNone) {
            for (int c = 0; c < 4; ++c) out[c] = &src[s.swizzle[c]];
            return;
        }
        for (int c = 0; c < 4; ++c) buf[c] = src[s.swizzle[c]];
    }
    for (int c = 0; c < 4; ++c) {
        F8 x = buf[c];
        switch (s.modifier) {
            case kSrcNone: break;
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
        buf[c] = x;
        out[c] = &buf[c];
    }
}

KQ_BATCH_INLINE F8* DestRegister(const ShaderInstruction& ins, Regs& regs) {
    switch (ins.destType) {
        case kTemp: return regs.r[ins.destNumber];
        case kTexture: return regs.t[ins.destNumber];
        default: return regs.o;
    }
}

// std::clamp(x, lo, hi) lane by lane: NaN stays NaN, as in the scalar code.
KQ_BATCH_INLINE F8 Clamp(F8 x, float lo, float hi) {
    F8 l = Splat(lo), h = Splat(hi);
    x = Select(x < l, l, x);
    return Select(h < x, h, x);
}

KQ_BATCH_INLINE unsigned RunBatch(const ShaderProgram& program, const ShaderBatchInput& in,
                                  float (*out)[kLanes]) {
    Regs regs;
    const F8 zero = Splat(0.0f);
    // Only the registers the program names are set up: temporaries start at zero, texture
    // registers from the coordinates (the input holds zero for sets the program does not read).
    for (int i = 0; i < 12; ++i)
        if ((program.tempsUsed & (1u << i)) || i == 0)  // r0 is the 1.x output
            for (int c = 0; c < 4; ++c) regs.r[i][c] = zero;
    for (int i = 0; i < 8; ++i)
        if (program.texturesUsed & (1u << i))
            for (int c = 0; c < 4; ++c) regs.t[i][c] = Load(in.texcoord[i][c]);
    if (program.readsColor)
        for (int i = 0; i < 2; ++i)
            for (int c = 0; c < 4; ++c) regs.v[i][c] = Load(in.color[i][c]);
    for (int c = 0; c < 4; ++c) regs.o[c] = zero;
    const bool v1 = program.majorOne();
    I8 killed = reinterpret_cast<I8>(zero);

    struct Pending {
        F8* dst;
        F8 value[4];
        std::uint8_t mask;
    };
    Pending pending[2];
    int pendingCount = 0;
    auto flush = [&]() __attribute__((always_inline)) {
        for (int p = 0; p < pendingCount; ++p)
            for (int c = 0; c < 4; ++c)
                if (pending[p].mask & (1 << c)) pending[p].dst[c] = pending[p].value[c];
        pendingCount = 0;
    };

    const std::size_t n = program.code.size();
    for (std::size_t idx = 0; idx < n; ++idx) {
        const ShaderInstruction& ins = program.code[idx];
        DWORD opcode = ins.opcode & 0x7FFF;
        F8 abuf[4], bbuf[4], cbuf[4], r[4];
        const F8 *ap[4] = {&zero, &zero, &zero, &zero}, *bp[4] = {&zero, &zero, &zero, &zero},
                 *cp[4] = {&zero, &zero, &zero, &zero};
        if (ins.sourceCount > 0) ReadSource(ins.src[0], regs, program, in.constants, &zero, abuf, ap);
        if (ins.sourceCount > 1) ReadSource(ins.src[1], regs, program, in.constants, &zero, bbuf, bp);
        if (ins.sourceCount > 2) ReadSource(ins.src[2], regs, program, in.constants, &zero, cbuf, cp);
        // Values, not pointers: a source may name the destination register.
        F8 a[4], b[4], c3[4];
        for (int k = 0; k < 4; ++k) {
            a[k] = *ap[k];
            b[k] = *bp[k];
            c3[k] = *cp[k];
        }
        switch (opcode) {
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
                const F8* reg = DestRegister(ins, regs);
                killed |= (reg[0] < zero) | (reg[1] < zero) | (reg[2] < zero);
                continue;
            }
            case kTex: {
                alignas(32) float u[kLanes], v[kLanes], s[4][kLanes];
                UINT sampler;
                if (v1) {
                    sampler = ins.destNumber;
                    std::memcpy(u, &regs.t[sampler][0], sizeof(u));
                    std::memcpy(v, &regs.t[sampler][1], sizeof(v));
                } else {
                    sampler = ins.src[1].number;
                    std::memcpy(u, &a[0], sizeof(u));
                    std::memcpy(v, &a[1], sizeof(v));
                }
                in.sample(in.sampleContext, sampler, u, v, in.lanes, s);
                for (int k = 0; k < 4; ++k) r[k] = Load(s[k]);
                break;
            }
            default:
                for (int k = 0; k < 4; ++k) r[k] = zero;
                break;
        }
        const F8 scale = Splat(ins.scale);
        F8 value[4];
        for (int k = 0; k < 4; ++k) {
            F8 x = r[k] * scale;
            if (ins.saturate) x = Clamp(x, 0.0f, 1.0f);
            if (v1) x = Clamp(x, -8.0f, 8.0f);
            value[k] = Select(x != x, zero, x);
        }
        // A co-issued pair reads its registers before either writes.
        bool nextCoissued = idx + 1 < n && (program.code[idx + 1].opcode & 0x8000);
        F8* dst = DestRegister(ins, regs);
        if (pendingCount == 0 && !nextCoissued) {
            for (int c = 0; c < 4; ++c)
                if (ins.writeMask & (1 << c)) dst[c] = value[c];
            continue;
        }
        Pending& p = pending[pendingCount < 2 ? pendingCount : 1];
        p.dst = dst;
        p.mask = ins.writeMask;
        for (int k = 0; k < 4; ++k) p.value[k] = value[k];
        pendingCount = pendingCount + 1 < 2 ? pendingCount + 1 : 2;
        if (!nextCoissued) flush();
    }
    flush();
    const F8* result = v1 ? regs.r[0] : regs.o;
    for (int k = 0; k < 4; ++k) std::memcpy(out[k], &result[k], sizeof(F8));
    unsigned alive = 0;
    for (int l = 0; l < in.lanes; ++l)
        if (!killed[l]) alive |= 1u << l;
    return alive;
}

unsigned RunBatchGeneric(const ShaderProgram& program, const ShaderBatchInput& in,
                         float (*out)[kLanes]) {
    return RunBatch(program, in, out);
}

#if defined(__x86_64__) || defined(__i386__)
#define KQ_SHADER_BATCH_AVX2 1
__attribute__((target("avx2"))) unsigned RunBatchAvx2(const ShaderProgram& program,
                                                       const ShaderBatchInput& in,
                                                       float (*out)[kLanes]) {
    return RunBatch(program, in, out);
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
        ShaderPixelInput px{};
        for (int i = 0; i < 2; ++i)
            for (int c = 0; c < 4; ++c) px.color[i][c] = in.color[i][c][l];
        for (int i = 0; i < 8; ++i)
            for (int c = 0; c < 4; ++c) px.texcoord[i][c] = in.texcoord[i][c][l];
        px.constants = in.constants;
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
        __m256i pitch = _mm256_set1_epi32(t.pitch);
        __m256i c00 = _mm256_or_si256(_mm256_i32gather_epi32(base, off, 1), orMask);
        __m256i c10 = _mm256_or_si256(
            _mm256_i32gather_epi32(base, _mm256_add_epi32(off, _mm256_set1_epi32(4)), 1), orMask);
        __m256i off1 = _mm256_add_epi32(off, pitch);
        __m256i c01 = _mm256_or_si256(_mm256_i32gather_epi32(base, off1, 1), orMask);
        __m256i c11 = _mm256_or_si256(
            _mm256_i32gather_epi32(base, _mm256_add_epi32(off1, _mm256_set1_epi32(4)), 1), orMask);
        const __m256i k256 = _mm256_set1_epi32(256), k128 = _mm256_set1_epi32(128);
        __m256i gy = _mm256_sub_epi32(k256, fy), gx = _mm256_sub_epi32(k256, fx);
        texel = _mm256_setzero_si256();
        for (int sh = 0; sh < 32; sh += 8) {
            __m256i v0 = _mm256_srli_epi32(
                _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(Channel(c00, sh), gy),
                                                  _mm256_mullo_epi32(Channel(c01, sh), fy)),
                                 k128),
                8);
            __m256i v1 = _mm256_srli_epi32(
                _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(Channel(c10, sh), gy),
                                                  _mm256_mullo_epi32(Channel(c11, sh), fy)),
                                 k128),
                8);
            __m256i o = _mm256_srli_epi32(
                _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(v0, gx),
                                                  _mm256_mullo_epi32(v1, fx)),
                                 k128),
                8);
            texel = _mm256_or_si256(texel, _mm256_slli_epi32(o, sh));
        }
    } else {
        if (!FixedPositions(uf, w, 0.0, w * 256.0 - 1.0, &ui) ||
            !FixedPositions(vf, h, 0.0, h * 256.0 - 1.0, &vi))
            return false;
        __m256i off = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(vi, 8), _mm256_set1_epi32(t.pitch)),
                                       _mm256_slli_epi32(_mm256_srai_epi32(ui, 8), 2));
        texel = _mm256_or_si256(_mm256_i32gather_epi32(base, off, 1), orMask);
    }
    const __m256 k255 = _mm256_set1_ps(255.0f);
    static const int kShift[4] = {16, 8, 0, 24};  // r, g, b, a
    for (int c = 0; c < 4; ++c)
        _mm256_storeu_ps(out[c], _mm256_div_ps(_mm256_cvtepi32_ps(Channel(texel, kShift[c])), k255));
    return true;
}
#endif

}  // namespace

bool SampleTexture32Batch(const ShaderTexture32& texture, const float* u, const float* v,
                          int lanes, float (*out)[kShaderBatchLanes]) {
#if KQ_SHADER_BATCH_AVX2
    ShaderBatchForm form = GetShaderBatchForm();
    if ((form == ShaderBatchForm::kBest || form == ShaderBatchForm::kAvx2) &&
        ShaderBatchAvx2Available() && texture.pitch > 0 &&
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

unsigned RunPixelShaderBatch(const ShaderProgram& program, const ShaderBatchInput& in,
                             float (*out)[kLanes]) {
    switch (GetShaderBatchForm()) {
        case ShaderBatchForm::kScalar: return RunBatchScalar(program, in, out);
        case ShaderBatchForm::kSse2: return RunBatchGeneric(program, in, out);
        default:
#if KQ_SHADER_BATCH_AVX2
            if (ShaderBatchAvx2Available()) return RunBatchAvx2(program, in, out);
#endif
            return RunBatchGeneric(program, in, out);
    }
}

}  // namespace platform::d3d9
