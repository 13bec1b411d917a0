// Per-pixel blend operations: the arithmetic of every blend mode, one pixel at a time.
//
// BlendOp<Mode, Masked16> works on a 16-bit word whose channels are fields in place (given by
// masks and channel tops), BlendOp<Mode, Bytes24> on bytes 0..2 of a 3- or 4-byte pixel (byte 3
// is never touched), PackedBlendOp<Mode, Bytes24/Bytes32> on all bytes of the pixel as 16-bit
// lanes (Normal, Add and SignedAdd only). Every operation reads all it needs before it writes,
// so dst may be back. These are the reference forms; the vector row kernels give the same bits.
//
// Nothing in the programs composites with them yet: only the row kernels, the tests and the
// benchmark reach them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "compositing/blend_types.h"

namespace compositing {

namespace blend_detail {

using u32 = std::uint32_t;
using i32 = std::int32_t;

// (x * f) >> 8 with 32-bit wrap-around and an arithmetic shift.
inline i32 MulShift8(i32 x, i32 f) {
    // The unsigned product wraps where a signed one would be undefined. The signed shift rounds
    // down, so -100 * 1 gives -1 while 100 * 1 gives 0: a mix towards a darker value moves at
    // least one step for any positive factor, and one towards a lighter value may not move.
    return static_cast<i32>(static_cast<u32>(x) * static_cast<u32>(f)) >> 8;
}
// Opacity 256 keeps alpha as it is, and 255 at opacity 128 gives 127. For opacities up to 256 the
// result tops out at 255, so a source plane does not reach the full weight 256.
inline i32 EffectiveAlpha(BYTE alpha, i32 opacity) {
    return static_cast<i32>((static_cast<u32>(alpha) * static_cast<u32>(opacity)) >> 8);
}
inline i32 Min(i32 a, i32 b) {
    return a < b ? a : b;
}
inline i32 Max(i32 a, i32 b) {
    return a > b ? a : b;
}
inline i32 Clamp255(i32 v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}
inline i32 Abs(i32 v) {
    return v < 0 ? -v : v;
}
// Masking the count keeps the shift defined. FieldOverlay passes t - 1, which for a top of 0 would
// otherwise be a huge count and here becomes 31.
inline u32 ShiftR(u32 v, unsigned n) {
    return v >> (n & 31);
}
inline i32 ShiftRS(i32 v, unsigned n) {
    return v >> (n & 31);
}

// Core result of a byte channel (s source, b backdrop), for the modes that mix.
template <BlendMode M>
i32 ByteCore(i32 s, i32 b);

// The primary ByteCore is declared without a body, so using a mode that has no specialization
// fails at link time.
template <>
inline i32 ByteCore<kBlendNormal>(i32 s, i32) {
    return s;
}
template <>
inline i32 ByteCore<kBlendAdd>(i32 s, i32 b) {
    return Min(s + b, 255);
}
template <>
inline i32 ByteCore<kBlendMultiply>(i32 s, i32 b) {
    // Dividing by 256 rather than 255 costs a step at the top: 255 * 255 gives 254.
    return (s * b) >> 8;
}
template <>
inline i32 ByteCore<kBlendScreen>(i32 s, i32 b) {
    // The same rounding shows at the dark end: black over black gives 255 - 254 = 1.
    return 255 - (((255 - s) * (255 - b)) >> 8);
}
template <>
inline i32 ByteCore<kBlendSignedAdd>(i32 s, i32 b) {
    // Source 127 is neutral, as 2 * 127 - 254 is 0. Lower values darken and higher ones lighten,
    // by two steps per source step.
    return Clamp255(b + 2 * s - 254);
}
template <>
inline i32 ByteCore<kBlendSubtract>(i32 s, i32 b) {
    return Max(b - s, 0);
}
template <>
inline i32 ByteCore<kBlendOverlay>(i32 s, i32 b) {
    // The backdrop picks the half, and the shift by 7 doubles the product. Source 200 over 64
    // gives 12800 >> 7 = 100; over 200 it gives 255 - (3025 >> 7) = 232.
    return b < 128 ? (s * b) >> 7 : 255 - (((255 - s) * (255 - b)) >> 7);
}
template <>
inline i32 ByteCore<kBlendHardLight>(i32 s, i32 b) {
    // The formulas of Overlay, with the source picking the half. Source 64 over 200 gives 100
    // here, where Overlay gives 173.
    return s < 128 ? (s * b) >> 7 : 255 - (((255 - s) * (255 - b)) >> 7);
}
template <>
inline i32 ByteCore<kBlendVividLight>(i32 s, i32 b) {
    if (s >= 128) {
        const i32 d = 2 * (255 - s);
        // At s 255 the divisor d is 0, but b < 0 is false, so no division happens. The test also
        // keeps the quotient under 256: s 192 gives d 126, and b 63 gives 16128 / 126 = 128.
        return b < d ? (b * 256) / d : 255;
    }
    if (b < 255 - 2 * s) return 0;
    // With s 0 the threshold is 255, so only b 255 gets this far, and the division by s below must
    // not be reached.
    if (s == 0) return 0;
    // At b 255 the quotient is 2 * s * 128 / s = 256, hence the clamp. With s 64 the threshold is
    // 127, and b 191 gives 64 * 128 / 64 = 128.
    return Min(((b - (255 - 2 * s)) * 128) / s, 255);
}
template <>
inline i32 ByteCore<kBlendDarken>(i32 s, i32 b) {
    return Min(s, b);
}
template <>
inline i32 ByteCore<kBlendLighten>(i32 s, i32 b) {
    return Max(s, b);
}
template <>
inline i32 ByteCore<kBlendDifference>(i32 s, i32 b) {
    return Abs(b - s);
}
template <>
inline i32 ByteCore<kBlendExclusion>(i32 s, i32 b) {
    // The centred product is folded around zero. Source 0 over 0 gives |128 - 127| = 1, and 0 over
    // 255 gives |-127 - 127| = 254; the arithmetic shift must keep the sign for the second case.
    return Abs((((128 - s) * (128 - b)) >> 7) - 127);
}

// Core result of a 16-bit field in place (s = src & m, b = back & m, t the channel top).
template <BlendMode M>
u32 FieldCore(u32 s, u32 b, u32 m, unsigned t);

template <>
inline u32 FieldCore<kBlendAdd>(u32 s, u32 b, u32 m, unsigned) {
    // The sum is 32 bits wide, so a field at the top of the word, such as 0xF800 + 0xF800, is
    // still seen to exceed m.
    return s + b > m ? m : s + b;
}
template <>
inline u32 FieldCore<kBlendMultiply>(u32 s, u32 b, u32 m, unsigned t) {
    // Both factors carry the field's shift, so the product carries it twice; shifting by shift +
    // bits removes one of them and divides by the field's range. With m 0x07E0 and t 11, 0x0400 *
    // 0x0400 >> 11 = 0x0200, which is 32 * 32 / 64 = 16 in field units.
    return ShiftR(s * b, t) & m;
}
template <>
inline u32 FieldCore<kBlendScreen>(u32 s, u32 b, u32 m, unsigned t) {
    // XOR with m inverts inside the field, giving one minus the product of the inverses. As in the
    // byte form, two zero inputs give one step, not zero.
    return m ^ (ShiftR((s ^ m) * (b ^ m), t) & m);
}
template <>
inline u32 FieldCore<kBlendSignedAdd>(u32 s, u32 b, u32 m, unsigned) {
    // The unsigned sum may wrap below zero, and the cast turns it back into a negative number for
    // the test. A field has no exact neutral value: with m 0x1F and b 10, source 15 gives 9 and 16
    // gives 11.
    const i32 v = static_cast<i32>(2 * s - m + b);
    if (v > static_cast<i32>(m)) return m;
    return v < 0 ? 0 : static_cast<u32>(v);
}
template <>
inline u32 FieldCore<kBlendSubtract>(u32 s, u32 b, u32, unsigned) {
    // Tested before subtracting, because the unsigned difference would wrap.
    return b > s ? b - s : 0;
}
inline u32 FieldOverlay(bool low, u32 s, u32 b, u32 m, unsigned t) {
    // Shifting by t - 1 instead of t doubles the product. With m 0x1F and t 5, the low half for s
    // 20, b 10 gives 200 >> 4 = 12; the high half for s 20, b 20 gives 31 - (121 >> 4) = 24.
    return low ? ShiftR(s * b, t - 1) & m : m ^ (ShiftR((s ^ m) * (b ^ m), t - 1) & m);
}
template <>
inline u32 FieldCore<kBlendOverlay>(u32 s, u32 b, u32 m, unsigned t) {
    // For 0x07E0 the limit is 0x03F0, so field values 0 to 31 take the low half and 32 to 63 the
    // high one.
    return FieldOverlay(b <= (m >> 1), s, b, m, t);
}
template <>
inline u32 FieldCore<kBlendHardLight>(u32 s, u32 b, u32 m, unsigned t) {
    return FieldOverlay(s <= (m >> 1), s, b, m, t);
}
template <>
inline u32 FieldCore<kBlendDarken>(u32 s, u32 b, u32, unsigned) {
    return s < b ? s : b;
}
template <>
inline u32 FieldCore<kBlendLighten>(u32 s, u32 b, u32, unsigned) {
    return s > b ? s : b;
}
template <>
inline u32 FieldCore<kBlendDifference>(u32 s, u32 b, u32, unsigned) {
    return b > s ? b - s : s - b;
}
template <>
inline u32 FieldCore<kBlendExclusion>(u32 s, u32 b, u32 m, unsigned t) {
    // Masking h keeps the midpoint on a whole field step: 0x03E0 for mask 0x07E0.
    const std::int64_t h = (m >> 1) & m;
    const std::int64_t prod =
        (h - static_cast<std::int64_t>(s)) * (h - static_cast<std::int64_t>(b));
    // Signed, since the product is negative when s and b lie on opposite sides of h. With m 0x1F,
    // t 5 and h 15, 0 over 31 gives (-240 >> 4) - 15 = -30, which becomes 30.
    std::int64_t v = (prod >> ((t - 1) & 63)) - h;
    if (v < 0) v = -v;
    // The mask drops fraction bits the shift left below the field.
    return v <= static_cast<std::int64_t>(m) ? static_cast<u32>(v) & m : m;
}

// Modes whose 16-bit form skips the mix at a full weight.
template <BlendMode M>
constexpr bool kFieldThreshold = M == kBlendMultiply || M == kBlendScreen;

inline WORD LoadWord(const BYTE* p) {
    return ReadLE16(p);
}
// Writes the low byte first, so dst needs no alignment; bits above 16 are dropped.
inline void StoreWord(BYTE* p, u32 v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

}  // namespace blend_detail

// Each operation offers four entry points, one per alpha case, and the reference rows choose among
// them at compile time. The general specializations reduce TwoPlanes to SourcePlane and that to a
// Mix by one weight; Normal and Dissolve have their own specializations because their arithmetic
// does not fit that path.
template <BlendMode M, typename Layout>
struct BlendOp;

// ---- Byte form (bytes 0..2 of a 3- or 4-byte pixel) ----
template <BlendMode M>
struct BlendOp<M, Bytes24> {
    // Moves from the backdrop towards the core result by f / 256. Multiply with s 128, b 200 has
    // core 100, so f 128 gives 200 + ((-100 * 128) >> 8) = 150. With f in 0..256 the result stays
    // between the two, so the cast to BYTE loses nothing.
    static void Mix(BYTE* dst, const BYTE* src, const BYTE* back, std::int32_t f) {
        using namespace blend_detail;
        i32 r[3];
        for (int i = 0; i < 3; ++i) {
            const i32 b = back[i];
            r[i] = b + MulShift8(ByteCore<M>(src[i], b) - b, f);
        }
        for (int i = 0; i < 3; ++i) dst[i] = static_cast<BYTE>(r[i]);
    }
    // The unnamed parameters are the destination and backdrop planes: outside Normal, this case
    // neither writes the one nor reads the other.
    static void TwoPlanes(BYTE* dst, BYTE*, const BYTE* src, const BYTE* srcAlpha, const BYTE* back,
                          const BYTE*, std::int32_t opacity) {
        SourcePlane(dst, src, srcAlpha, back, opacity);
    }
    static void SourcePlane(BYTE* dst, const BYTE* src, const BYTE* srcAlpha, const BYTE* back,
                            std::int32_t opacity) {
        Mix(dst, src, back, blend_detail::EffectiveAlpha(*srcAlpha, opacity));
    }
    static void Opacity(BYTE* dst, const BYTE* src, const BYTE* back, std::int32_t opacity) {
        Mix(dst, src, back, opacity);
    }
    // Equals Mix at weight 256, where b + (core - b) is the core itself.
    static void Opaque(BYTE* dst, const BYTE* src, const BYTE* back) {
        using namespace blend_detail;
        i32 r[3];
        for (int i = 0; i < 3; ++i) r[i] = ByteCore<M>(src[i], back[i]);
        for (int i = 0; i < 3; ++i) dst[i] = static_cast<BYTE>(r[i]);
    }
};

// Normal is the mode that composites alpha as well as colour when both planes exist, so it needs
// its own TwoPlanes.
template <>
struct BlendOp<kBlendNormal, Bytes24> {
    static void TwoPlanes(BYTE* dst, BYTE* dstAlpha, const BYTE* src, const BYTE* srcAlpha,
                          const BYTE* back, const BYTE* backAlpha, std::int32_t opacity) {
        using namespace blend_detail;
        const i32 a = EffectiveAlpha(*srcAlpha, opacity);
        // The backdrop's alpha counts only for the part the source leaves open. With a 128 and
        // backdrop alpha 128, oa = 64 + 128 = 192. For a up to 255 the sum stays within 255.
        const i32 oa = (((256 - a) * *backAlpha) >> 8) + a;
        // Copied first because dst may be back or src.
        const BYTE s[3] = {src[0], src[1], src[2]};
        const BYTE b[3] = {back[0], back[1], back[2]};
        *dstAlpha = static_cast<BYTE>(oa);
        // Both layers are fully transparent here: the colour stays as it was, and the division
        // below is avoided.
        if (oa == 0) return;
        // The source's share is a / oa, which is at most 1. With s 200, b 100, a 128 and oa 192
        // this gives 100 + 12800 / 192 = 166; the division truncates towards zero, unlike
        // MulShift8.
        for (int i = 0; i < 3; ++i) dst[i] = static_cast<BYTE>(b[i] + ((s[i] - b[i]) * a) / oa);
    }
    static void SourcePlane(BYTE* dst, const BYTE* src, const BYTE* srcAlpha, const BYTE* back,
                            std::int32_t opacity) {
        Opacity(dst, src, back, blend_detail::EffectiveAlpha(*srcAlpha, opacity));
    }
    static void Opacity(BYTE* dst, const BYTE* src, const BYTE* back, std::int32_t opacity) {
        using namespace blend_detail;
        i32 r[3];
        for (int i = 0; i < 3; ++i) r[i] = back[i] + MulShift8(src[i] - back[i], opacity);
        for (int i = 0; i < 3; ++i) dst[i] = static_cast<BYTE>(r[i]);
    }
    static void Opaque(BYTE* dst, const BYTE* src, const BYTE*) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
};

// Adds the source scaled by the weight, then saturates. Add saturates before it mixes, so they
// differ when the sum overflows: s 200, b 100 at weight 128 gives 200 here and 177 in Add.
template <>
struct BlendOp<kBlendDissolve, Bytes24> {
    static void TwoPlanes(BYTE* dst, BYTE*, const BYTE* src, const BYTE* srcAlpha, const BYTE* back,
                          const BYTE*, std::int32_t opacity) {
        SourcePlane(dst, src, srcAlpha, back, opacity);
    }
    static void SourcePlane(BYTE* dst, const BYTE* src, const BYTE* srcAlpha, const BYTE* back,
                            std::int32_t opacity) {
        Opacity(dst, src, back, blend_detail::EffectiveAlpha(*srcAlpha, opacity));
    }
    static void Opacity(BYTE* dst, const BYTE* src, const BYTE* back, std::int32_t f) {
        using namespace blend_detail;
        i32 r[3];
        for (int i = 0; i < 3; ++i) r[i] = Min(back[i] + MulShift8(src[i], f), 255);
        for (int i = 0; i < 3; ++i) dst[i] = static_cast<BYTE>(r[i]);
    }
    static void Opaque(BYTE* dst, const BYTE* src, const BYTE* back) {
        // At full opacity the scaled source is the source itself, so Add gives the same result.
        BlendOp<kBlendAdd, Bytes24>::Opaque(dst, src, back);
    }
};

// ---- Masked16 form ----
template <BlendMode M>
struct BlendOp<M, Masked16> {
    // Runs each channel in place and joins the results with OR, so the masks must not overlap.
    // Bits outside all three masks come out as zero.
    static blend_detail::u32 Core(blend_detail::u32 s, blend_detail::u32 b, WORD mR, WORD mG,
                                  WORD mB, BYTE tR, BYTE tG, BYTE tB) {
        using namespace blend_detail;
        return FieldCore<M>(s & mR, b & mR, mR, tR) | FieldCore<M>(s & mG, b & mG, mG, tG) |
               FieldCore<M>(s & mB, b & mB, mB, tB);
    }
    static blend_detail::u32 MixField(blend_detail::u32 s, blend_detail::u32 b, blend_detail::u32 m,
                                      unsigned t, blend_detail::i32 f) {
        using namespace blend_detail;
        const i32 c = static_cast<i32>(FieldCore<M>(s & m, b & m, m, t));
        // The whole backdrop word is added, so its bits below the field can carry into it. At f 0
        // the difference is zero and the field comes back unchanged.
        return static_cast<u32>(MulShift8(c - static_cast<i32>(b & m), f) + static_cast<i32>(b)) &
               m;
    }
    static void Mix(BYTE* dst, const BYTE* src, const BYTE* back, WORD mR, WORD mG, WORD mB,
                    BYTE tR, BYTE tG, BYTE tB, std::int32_t f) {
        using namespace blend_detail;
        const u32 s = LoadWord(src);
        const u32 b = LoadWord(back);
        // Multiply and Screen treat weight 255, the most a source plane can give, as full and
        // store the core. The other modes that use this Mix still blend at 255, leaving a trace of
        // the backdrop.
        if (kFieldThreshold<M> && f >= 255) {
            StoreWord(dst, Core(s, b, mR, mG, mB, tR, tG, tB));
            return;
        }
        StoreWord(
            dst, MixField(s, b, mR, tR, f) | MixField(s, b, mG, tG, f) | MixField(s, b, mB, tB, f));
    }
    static void TwoPlanes(BYTE* dst, BYTE*, const BYTE* src, const BYTE* srcAlpha, const BYTE* back,
                          const BYTE*, WORD mR, WORD mG, WORD mB, BYTE tR, BYTE tG, BYTE tB,
                          std::int32_t opacity) {
        SourcePlane(dst, src, srcAlpha, back, mR, mG, mB, tR, tG, tB, opacity);
    }
    static void SourcePlane(BYTE* dst, const BYTE* src, const BYTE* srcAlpha, const BYTE* back,
                            WORD mR, WORD mG, WORD mB, BYTE tR, BYTE tG, BYTE tB,
                            std::int32_t opacity) {
        Mix(dst, src, back, mR, mG, mB, tR, tG, tB,
            blend_detail::EffectiveAlpha(*srcAlpha, opacity));
    }
    static void Opacity(BYTE* dst, const BYTE* src, const BYTE* back, WORD mR, WORD mG, WORD mB,
                        BYTE tR, BYTE tG, BYTE tB, std::int32_t opacity) {
        Mix(dst, src, back, mR, mG, mB, tR, tG, tB, opacity);
    }
    static void Opaque(BYTE* dst, const BYTE* src, const BYTE* back, WORD mR, WORD mG, WORD mB,
                       BYTE tR, BYTE tG, BYTE tB) {
        using namespace blend_detail;
        StoreWord(dst, Core(LoadWord(src), LoadWord(back), mR, mG, mB, tR, tG, tB));
    }
};

template <>
struct BlendOp<kBlendNormal, Masked16> {
    // Normal needs no core: the source field is itself the target, so the loop mixes straight
    // towards it. Bits outside the masks come out as zero.
    static blend_detail::u32 MixWord(blend_detail::u32 s, blend_detail::u32 b, WORD mR, WORD mG,
                                     WORD mB, std::int32_t f) {
        using namespace blend_detail;
        u32 out = 0;
        for (u32 m : {u32(mR), u32(mG), u32(mB)}) {
            out |=
                static_cast<u32>(MulShift8(static_cast<i32>(s & m) - static_cast<i32>(b & m), f) +
                                 static_cast<i32>(b)) &
                m;
        }
        return out;
    }
    static void TwoPlanes(BYTE* dst, BYTE* dstAlpha, const BYTE* src, const BYTE* srcAlpha,
                          const BYTE* back, const BYTE* backAlpha, WORD mR, WORD mG, WORD mB, BYTE,
                          BYTE, BYTE, std::int32_t opacity) {
        using namespace blend_detail;
        const i32 a = EffectiveAlpha(*srcAlpha, opacity);
        const i32 oa = (((256 - a) * *backAlpha) >> 8) + a;
        const u32 s = LoadWord(src);
        const u32 b = LoadWord(back);
        *dstAlpha = static_cast<BYTE>(oa);
        if (oa == 0) return;
        // The backdrop adds nothing to the alpha, as when a is 255 and (1 * backAlpha) >> 8 is 0.
        // The source word is then stored whole, including bits outside the masks.
        if (oa == a) {
            StoreWord(dst, s);
            return;
        }
        u32 out = 0;
        for (u32 m : {u32(mR), u32(mG), u32(mB)}) {
            // Signed, because the source field may be below the backdrop's. With m 0x1F, s 31, b
            // 0, a 128 and oa 192 this gives 3968 / 192 = 20.
            const i32 q = (static_cast<i32>(s & m) - static_cast<i32>(b & m)) * a / oa;
            out |= static_cast<u32>(q + static_cast<i32>(b)) & m;
        }
        StoreWord(dst, out);
    }
    static void SourcePlane(BYTE* dst, const BYTE* src, const BYTE* srcAlpha, const BYTE* back,
                            WORD mR, WORD mG, WORD mB, BYTE, BYTE, BYTE, std::int32_t opacity) {
        using namespace blend_detail;
        const i32 a = EffectiveAlpha(*srcAlpha, opacity);
        const u32 s = LoadWord(src);
        // A plane byte of 255 at opacity 256 yields 255, so this is where a solid pixel gets
        // copied exactly.
        if (a < 255) {
            StoreWord(dst, MixWord(s, LoadWord(back), mR, mG, mB, a));
        } else {
            StoreWord(dst, s);
        }
    }
    static void Opacity(BYTE* dst, const BYTE* src, const BYTE* back, WORD mR, WORD mG, WORD mB,
                        BYTE, BYTE, BYTE, std::int32_t opacity) {
        using namespace blend_detail;
        // There is no threshold here: opacity 255 still mixes. Opacity 256 gives the exact source
        // fields but clears bits outside the masks, which Opaque copies.
        StoreWord(dst, MixWord(LoadWord(src), LoadWord(back), mR, mG, mB, opacity));
    }
    static void Opaque(BYTE* dst, const BYTE* src, const BYTE*, WORD, WORD, WORD, BYTE, BYTE,
                       BYTE) {
        dst[0] = src[0];
        dst[1] = src[1];
    }
};

template <>
struct BlendOp<kBlendDissolve, Masked16> {
    static void TwoPlanes(BYTE* dst, BYTE*, const BYTE* src, const BYTE* srcAlpha, const BYTE* back,
                          const BYTE*, WORD mR, WORD mG, WORD mB, BYTE tR, BYTE tG, BYTE tB,
                          std::int32_t opacity) {
        SourcePlane(dst, src, srcAlpha, back, mR, mG, mB, tR, tG, tB, opacity);
    }
    static void SourcePlane(BYTE* dst, const BYTE* src, const BYTE* srcAlpha, const BYTE* back,
                            WORD mR, WORD mG, WORD mB, BYTE tR, BYTE tG, BYTE tB,
                            std::int32_t opacity) {
        Opacity(dst, src, back, mR, mG, mB, tR, tG, tB,
                blend_detail::EffectiveAlpha(*srcAlpha, opacity));
    }
    static void Opacity(BYTE* dst, const BYTE* src, const BYTE* back, WORD mR, WORD mG, WORD mB,
                        BYTE, BYTE, BYTE, std::int32_t f) {
        using namespace blend_detail;
        const u32 s = LoadWord(src);
        const u32 b = LoadWord(back);
        u32 out = 0;
        for (u32 m : {u32(mR), u32(mG), u32(mB)}) {
            // Masking the scaled source drops fractions below the field, so the sum is in whole
            // steps and can be compared with m. With m 0x1F, s 20 at weight 128 gives 10, and b 25
            // makes 35, stored as 31.
            const u32 v = (static_cast<u32>(MulShift8(static_cast<i32>(s & m), f)) & m) + (b & m);
            out |= v > m ? m : v;
        }
        StoreWord(dst, out);
    }
    static void Opaque(BYTE* dst, const BYTE* src, const BYTE* back, WORD mR, WORD mG, WORD mB,
                       BYTE tR, BYTE tG, BYTE tB) {
        BlendOp<kBlendAdd, Masked16>::Opaque(dst, src, back, mR, mG, mB, tR, tG, tB);
    }
};

// ---- Packed forms: every byte of the pixel (3 or 4) in a 16-bit lane ----
namespace blend_detail {
// Keeps the low 16 bits and extends their sign, as a 16-bit vector lane would.
inline i32 Lane16(i32 v) {
    return static_cast<std::int16_t>(v);
}
// (x * f) >> 8 of a 16 x 16-bit product, bits 8..23 kept as a 16-bit lane.
inline i32 LaneMulShift8(i32 x, i32 f) {
    return Lane16(MulShift8(Lane16(x), Lane16(f)));
}
// Clamps a signed lane to a byte, so 300 becomes 255 and -20 becomes 0. Reducing to 16 bits comes
// first, so a sum beyond that range would wrap before the clamp.
inline BYTE PackLane(i32 v) {
    return static_cast<BYTE>(Clamp255(Lane16(v)));
}
}  // namespace blend_detail

template <typename Layout>
constexpr int kPackedBytes = std::is_same_v<Layout, Bytes32> ? 4 : 3;

template <BlendMode M, typename Layout>
struct PackedBlendOp;

// The alpha-plane entry points the packed ops share: a source alpha plane only scales the
// opacity, and (PackedPlanes) a destination alpha plane is left as it is. Static and inline, so
// each op compiles to the same code as if it spelled them out.
template <typename Op>
struct PackedSourcePlane {
    // Op is the derived operation itself, so the call is bound at compile time to its own Opacity,
    // with no virtual dispatch.
    static void SourcePlane(BYTE* dst, const BYTE* src, const BYTE* srcAlpha, const BYTE* back,
                            std::int32_t opacity) {
        Op::Opacity(dst, src, back, blend_detail::EffectiveAlpha(*srcAlpha, opacity));
    }
};

template <typename Op>
struct PackedPlanes : PackedSourcePlane<Op> {
    static void TwoPlanes(BYTE* dst, BYTE*, const BYTE* src, const BYTE* srcAlpha, const BYTE* back,
                          const BYTE*, std::int32_t opacity) {
        Op::SourcePlane(dst, src, srcAlpha, back, opacity);
    }
};

// Inherits only the source-plane entry, because its TwoPlanes writes a destination alpha.
template <typename Layout>
struct PackedBlendOp<kBlendNormal, Layout>
    : PackedSourcePlane<PackedBlendOp<kBlendNormal, Layout>> {
    static constexpr int N = kPackedBytes<Layout>;
    static void TwoPlanes(BYTE* dst, BYTE* dstAlpha, const BYTE* src, const BYTE* srcAlpha,
                          const BYTE* back, const BYTE* backAlpha, std::int32_t opacity) {
        using namespace blend_detail;
        const i32 a = EffectiveAlpha(*srcAlpha, opacity);
        const i32 oa = (((256 - a) * *backAlpha) >> 8) + a;
        *dstAlpha = static_cast<BYTE>(oa);
        if (oa == 0) return;
        // A reciprocal in 1/65536 units replaces the division per channel. oa must be non-zero
        // here, which the return above ensures.
        const i32 r = static_cast<i32>(65536u / static_cast<u32>(oa));
        BYTE out[N];
        for (int i = 0; i < N; ++i) {
            const i32 t = MulShift8(src[i] - back[i], a);
            // Two roundings make this differ from the byte form: s 255, b 0 with a and oa 255 has
            // r 257 and t 254, and gives 254 where the byte form gives 255.
            const i32 u = MulShift8(t, r);
            // The clamp is needed: with a and oa both 1, s 0 over b 255 gives t -1 and u -256, so
            // the sum is -1.
            out[i] = static_cast<BYTE>(Clamp255(back[i] + u));
        }
        for (int i = 0; i < N; ++i) dst[i] = out[i];
    }
    static void Opacity(BYTE* dst, const BYTE* src, const BYTE* back, std::int32_t f) {
        using namespace blend_detail;
        BYTE out[N];
        for (int i = 0; i < N; ++i) out[i] = PackLane(back[i] + LaneMulShift8(src[i] - back[i], f));
        for (int i = 0; i < N; ++i) dst[i] = out[i];
    }
    static void Opaque(BYTE* dst, const BYTE* src, const BYTE*) {
        // Copies the fourth byte too when the layout has one, unlike the byte form.
        for (int i = 0; i < N; ++i) dst[i] = src[i];
    }
};

template <typename Layout>
struct PackedBlendOp<kBlendAdd, Layout> : PackedPlanes<PackedBlendOp<kBlendAdd, Layout>> {
    static constexpr int N = kPackedBytes<Layout>;
    static void Opacity(BYTE* dst, const BYTE* src, const BYTE* back, std::int32_t f) {
        using namespace blend_detail;
        BYTE out[N];
        for (int i = 0; i < N; ++i) {
            // Saturated before mixing, as in the byte form, so c - back[i] is not negative and the
            // result cannot pass 255 for weights up to 256.
            const i32 c = Min(src[i] + back[i], 255);
            out[i] = PackLane(back[i] + LaneMulShift8(c - back[i], f));
        }
        for (int i = 0; i < N; ++i) dst[i] = out[i];
    }
    static void Opaque(BYTE* dst, const BYTE* src, const BYTE* back) {
        using namespace blend_detail;
        BYTE out[N];
        for (int i = 0; i < N; ++i) out[i] = static_cast<BYTE>(Min(src[i] + back[i], 255));
        for (int i = 0; i < N; ++i) dst[i] = out[i];
    }
};

template <typename Layout>
struct PackedBlendOp<kBlendSignedAdd, Layout>
    : PackedPlanes<PackedBlendOp<kBlendSignedAdd, Layout>> {
    static constexpr int N = kPackedBytes<Layout>;
    static void Opacity(BYTE* dst, const BYTE* src, const BYTE* back, std::int32_t f) {
        using namespace blend_detail;
        // Scales the offset 2 * (s - 127) and clamps only the final sum, whereas the byte form
        // clamps before it mixes. Source 227 over 200 at weight 128 gives 200 + 100, clamped to
        // 255; the byte form gives 227.
        BYTE out[N];
        for (int i = 0; i < N; ++i)
            out[i] = PackLane(back[i] + LaneMulShift8(2 * (src[i] - 127), f));
        for (int i = 0; i < N; ++i) dst[i] = out[i];
    }
    static void Opaque(BYTE* dst, const BYTE* src, const BYTE* back) {
        using namespace blend_detail;
        BYTE out[N];
        // The sum lies between -254 and 511, well inside a 16-bit lane, so only the byte clamp in
        // PackLane takes effect.
        for (int i = 0; i < N; ++i) out[i] = PackLane(back[i] + 2 * (src[i] - 127));
        for (int i = 0; i < N; ++i) dst[i] = out[i];
    }
};

}  // namespace compositing
