/*
 * Builds the reference kernel table, keeps the active kernel set and picks the row function for a
 * given mode, form and alpha case. MakeReference fills the table with loops that call one blend
 * operation per pixel; the vector sets come from their own files. A caller fills RowArgs, using
 * SetMasks for 16-bit pixels, and then calls SelectRow, which tries the active set and falls back
 * to the reference row. The shared state is the atomic pointer g_active and the function-local
 * statics, which are initialised on first use.
 */
#include "compositing/blend_kernels.h"

#include <atomic>

#include "compositing/blend_helpers.h"
#include "compositing/blend_ops.h"

namespace compositing {

// The AVX2 function sits in a file compiled with -mavx2, so it must be called only after the
// processor check in Avx2Kernels.
const BlendKernelSet* Sse2KernelSet();
const BlendKernelSet* Avx2KernelSet();

namespace {

// ---- Reference rows: one operation call per pixel ----

template <BlendMode M, BlendCase C>
void RefRow16(const RowArgs& a) {
    using Op = BlendOp<M, Masked16>;
    BYTE* d = a.dst;
    const BYTE* s = a.src;
    const BYTE* b = a.back;
    BYTE* da = a.dstAlpha;
    const BYTE* sa = a.srcAlpha;
    const BYTE* ba = a.backAlpha;
    const WORD mR = a.mask[0], mG = a.mask[1], mB = a.mask[2];
    const BYTE tR = a.top[0], tG = a.top[1], tB = a.top[2];
    for (std::int32_t x = 0; x < a.width; ++x) {
        // Plane pointers are read and advanced only in the cases that use them, so the other cases
        // may leave them null.
        if constexpr (C == kCaseTwoPlanes) {
            Op::TwoPlanes(d, da, s, sa, b, ba, mR, mG, mB, tR, tG, tB, a.opacity);
            ++da;
            ++ba;
        } else if constexpr (C == kCaseSourcePlane) {
            Op::SourcePlane(d, s, sa, b, mR, mG, mB, tR, tG, tB, a.opacity);
        } else if constexpr (C == kCaseOpacity) {
            Op::Opacity(d, s, b, mR, mG, mB, tR, tG, tB, a.opacity);
        } else {
            Op::Opaque(d, s, b, mR, mG, mB, tR, tG, tB);
        }
        if constexpr (C == kCaseTwoPlanes || C == kCaseSourcePlane) ++sa;
        d += a.step;
        b += a.step;
        // A srcStep of 0 stays on the same source pixel and so fills the row from one colour.
        s += a.srcStep;
    }
}

// Takes the operation as a type, so BlendOp and PackedBlendOp share this loop.
template <typename Op, BlendCase C>
void RefRowBytes(const RowArgs& a) {
    BYTE* d = a.dst;
    const BYTE* s = a.src;
    const BYTE* b = a.back;
    BYTE* da = a.dstAlpha;
    const BYTE* sa = a.srcAlpha;
    const BYTE* ba = a.backAlpha;
    for (std::int32_t x = 0; x < a.width; ++x) {
        if constexpr (C == kCaseTwoPlanes) {
            Op::TwoPlanes(d, da, s, sa, b, ba, a.opacity);
            ++da;
            ++ba;
        } else if constexpr (C == kCaseSourcePlane) {
            Op::SourcePlane(d, s, sa, b, a.opacity);
        } else if constexpr (C == kCaseOpacity) {
            Op::Opacity(d, s, b, a.opacity);
        } else {
            Op::Opaque(d, s, b);
        }
        if constexpr (C == kCaseTwoPlanes || C == kCaseSourcePlane) ++sa;
        d += a.step;
        b += a.step;
        s += a.srcStep;
    }
}

// Fill is a type with a static Row template, because a function template cannot itself be passed
// as a template argument. The unnamed parameter serves only to deduce Fill.
template <typename Fill>
void ForCases(RowFn (&rows)[4], Fill) {
    rows[kCaseTwoPlanes] = Fill::template Row<kCaseTwoPlanes>;
    rows[kCaseSourcePlane] = Fill::template Row<kCaseSourcePlane>;
    rows[kCaseOpacity] = Fill::template Row<kCaseOpacity>;
    rows[kCaseOpaque] = Fill::template Row<kCaseOpaque>;
}

template <BlendMode M>
struct Fill16 {
    template <BlendCase C>
    static void Row(const RowArgs& a) {
        RefRow16<M, C>(a);
    }
};
template <BlendMode M>
struct FillBytes {
    template <BlendCase C>
    static void Row(const RowArgs& a) {
        RefRowBytes<BlendOp<M, Bytes24>, C>(a);
    }
};
template <BlendMode M, typename Layout>
struct FillPacked {
    template <BlendCase C>
    static void Row(const RowArgs& a) {
        RefRowBytes<PackedBlendOp<M, Layout>, C>(a);
    }
};

// kHas16 is false for VividLight, which has no FieldCore; the discarded branch keeps its 16-bit
// rows from being instantiated, and they stay null. Both byte forms get the same functions, since
// the stride comes from RowArgs.
template <BlendMode M, bool kHas16 = true>
void FillMode(BlendKernelSet& k) {
    if constexpr (kHas16) ForCases(k.rows[M][kFormMasked16], Fill16<M>{});
    ForCases(k.rows[M][kFormBytes3], FillBytes<M>{});
    ForCases(k.rows[M][kFormBytes4], FillBytes<M>{});
}
template <BlendMode M>
void FillPackedMode(BlendKernelSet& k) {
    ForCases(k.rows[M][kFormPacked3], FillPacked<M, Bytes24>{});
    ForCases(k.rows[M][kFormPacked4], FillPacked<M, Bytes32>{});
}

BlendKernelSet MakeReference() {
    // Value initialisation makes every row null, and modes not filled below stay that way.
    BlendKernelSet k{};
    k.name = "reference";
    FillMode<kBlendNormal>(k);
    FillMode<kBlendAdd>(k);
    FillMode<kBlendMultiply>(k);
    FillMode<kBlendScreen>(k);
    FillMode<kBlendSignedAdd>(k);
    FillMode<kBlendDissolve>(k);
    FillMode<kBlendSubtract>(k);
    FillMode<kBlendOverlay>(k);
    FillMode<kBlendHardLight>(k);
    FillMode<kBlendVividLight, false>(k);
    FillMode<kBlendDarken>(k);
    FillMode<kBlendLighten>(k);
    FillMode<kBlendDifference>(k);
    FillMode<kBlendExclusion>(k);
    FillPackedMode<kBlendNormal>(k);
    FillPackedMode<kBlendAdd>(k);
    FillPackedMode<kBlendSignedAdd>(k);
    return k;
}

const BlendKernelSet& DefaultKernels() {
    if (const BlendKernelSet* avx2 = Avx2Kernels()) return *avx2;
    return Sse2Kernels();
}

// Null until the first use chooses a set.
std::atomic<const BlendKernelSet*> g_active{nullptr};

bool RegularMask(std::uint32_t m) {
    if (m == 0 || m > 0xFFFF) return false;
    // For 0x07E0, low is 0x20 and run is 0x800, which shares no bit with m. For the gapped 0x0500,
    // run is 0x600 and still shares 0x400, so it is refused. Zero is ruled out earlier because low
    // is a divisor here.
    const std::uint32_t low = m & (~m + 1);      // lowest set bit
    const std::uint32_t run = m + low;           // clears a contiguous run
    return (run & m) == 0 && (m / low) <= 0xFF;  // contiguous and at most 8 bits wide
}

}  // namespace

const BlendKernelSet& ReferenceKernels() {
    static const BlendKernelSet set = MakeReference();
    return set;
}

const BlendKernelSet& Sse2Kernels() {
    return *Sse2KernelSet();
}

const BlendKernelSet* Avx2Kernels() {
    // The processor is asked once; the answer is kept in a static with thread-safe initialisation.
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    return hasAvx2 ? Avx2KernelSet() : nullptr;
}

const BlendKernelSet& ActiveKernels() {
    const BlendKernelSet* set = g_active.load(std::memory_order_acquire);
    // Two threads may both see null here; each picks by the same processor test.
    if (!set) {
        set = &DefaultKernels();
        g_active.store(set, std::memory_order_release);
    }
    return *set;
}

const BlendKernelSet& SetActiveKernels(const BlendKernelSet& set) {
    // Going through ActiveKernels forces the default choice first, so the returned set is a real
    // one that can be restored later. Only the address is stored, so the new set must outlive its
    // use.
    const BlendKernelSet& previous = ActiveKernels();
    g_active.store(&set, std::memory_order_release);
    return previous;
}

bool MasksAreRegular(std::uint32_t maskR, std::uint32_t maskG, std::uint32_t maskB) {
    return RegularMask(maskR) && RegularMask(maskG) && RegularMask(maskB);
}

RowFn SelectRow(BlendMode opMode, RowForm form, BlendCase c, const RowArgs& args) {
    const BlendKernelSet& active = ActiveKernels();
    // A constant source pixel, with srcStep 0, fails the last test and goes to the reference row.
    bool vectorOk = args.opacity >= 0 && args.opacity <= kOpaque && args.step == FormBytes(form) &&
                    args.srcStep == args.step;
    if (vectorOk && form == kFormMasked16) {
        vectorOk = MasksAreRegular(args.mask[0], args.mask[1], args.mask[2]);
    }
    if (vectorOk) {
        if (RowFn fn = active.rows[opMode][form][c]) return fn;
    }
    // Reached also when the active set has a null entry. The result is itself null when the mode
    // has no operations in this form, so the caller must check it.
    return ReferenceKernels().rows[opMode][form][c];
}

void SetMasks(RowArgs& args, std::uint32_t maskR, std::uint32_t maskG, std::uint32_t maskB) {
    // Tops come from the low 16 bits of each mask, the same bits the WORD casts below keep.
    const ChannelTops tops = GetChannelTops(maskR, maskG, maskB);
    args.mask[0] = static_cast<WORD>(maskR);
    args.mask[1] = static_cast<WORD>(maskG);
    args.mask[2] = static_cast<WORD>(maskB);
    args.top[0] = tops.r;
    args.top[1] = tops.g;
    args.top[2] = tops.b;
}

}  // namespace compositing
