/*
 * Turns decoded rows of gray, RGB, RGBA or palette-index samples into whatever pixel layout a
 * DecodeTarget describes. ValidateDecodeTargets has to run first: it derives the shifts, losses
 * and keep mask from the channel masks and picks the converter number, which is the column in
 * RowConverterTable; the source kind is the row. The chosen converter finds its output row from
 * bits, pitch and y, then reads each sample through SourceKind and writes through PixelPacker,
 * with shortcuts for common 32-bit layouts. The target carries all state between the two stages.
 */
#include "image/row_converter.h"

#include <cstring>

#include "compositing/blend_helpers.h"

UINT NeverCancel(void*) {
    return 0;
}

void AnalyzeChannelMask(UINT mask, UINT bytesPerPixel, BYTE* loss, BYTE* shift) {
    compositing::GetChannelMaskInfo(mask, bytesPerPixel, loss, shift, nullptr);
}

namespace {

// The per-row constants of a target, loaded once per row.
struct PixelPacker {
    UINT maskR, maskG, maskB, maskA, keep;
    BYTE shR, shG, shB, shA, lsR, lsG, lsB, lsA;

    explicit PixelPacker(const DecodeTarget* t)
        : maskR(t->maskR),
          maskG(t->maskG),
          maskB(t->maskB),
          maskA(t->maskA),
          keep(t->keepMask),
          shR(t->shiftR),
          shG(t->shiftG),
          shB(t->shiftB),
          shA(t->shiftA),
          lsR(t->lossR),
          lsG(t->lossG),
          lsB(t->lossB),
          lsA(t->lossA) {}

    // Each 8-bit sample drops its low bits by the loss, moves to its place and is masked. With
    // maskR 0xF800 the loss is 3 and the shift 11, so r = 200 becomes 25 and then 0xC800. Bits
    // outside the four masks come from the old pixel, and a channel whose mask is 0 adds nothing.
    UINT Pack(UINT old, UINT r, UINT g, UINT b, UINT a) const {
        return (old & keep) | (((r >> lsR) << shR) & maskR) | (((g >> lsG) << shG) & maskG) |
               (((b >> lsB) << shB) & maskB) | (((a >> lsA) << shA) & maskA);
    }
};

template <UINT N>
inline UINT LoadPixel(const BYTE* p) {
    // Builds the value lowest byte first and touches only N bytes, so a 3-byte pixel never reads
    // into its neighbour: bytes 11 22 33 (hex) give 0x332211.
    UINT v = 0;
    for (UINT i = 0; i < N; ++i) v |= static_cast<UINT>(p[i]) << (8 * i);
    return v;
}
template <UINT N>
inline void StorePixel(BYTE* p, UINT v) {
    for (UINT i = 0; i < N; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// Samples of one source pixel: the kind's stride, its r, g, b, a, and its select divisor.
template <UINT Kind>
struct SourceKind;
template <>
struct SourceKind<ROW_GRAY> {
    static constexpr UINT stride = 1, divisor = 1;
    static const BYTE* Entry(const BYTE* s, const BYTE*) { return s; }
    static void Rgba(const BYTE* e, UINT* c) { c[0] = c[1] = c[2] = e[0], c[3] = 255; }
};
template <>
struct SourceKind<ROW_GRAY_ALPHA> {
    static constexpr UINT stride = 2, divisor = 2;
    static const BYTE* Entry(const BYTE* s, const BYTE*) { return s; }
    static void Rgba(const BYTE* e, UINT* c) { c[0] = c[1] = c[2] = e[0], c[3] = e[1]; }
};
template <>
struct SourceKind<ROW_RGB> {
    static constexpr UINT stride = 3, divisor = 3;
    static const BYTE* Entry(const BYTE* s, const BYTE*) { return s; }
    static void Rgba(const BYTE* e, UINT* c) { c[0] = e[0], c[1] = e[1], c[2] = e[2], c[3] = 255; }
};
template <>
struct SourceKind<ROW_RGBA> {
    static constexpr UINT stride = 4, divisor = 4;
    static const BYTE* Entry(const BYTE* s, const BYTE*) { return s; }
    static void Rgba(const BYTE* e, UINT* c) { c[0] = e[0], c[1] = e[1], c[2] = e[2], c[3] = e[3]; }
};
// Stride and divisor differ here because the row holds one-byte indices while the samples come
// from three-byte palette entries: index 5 reads the entry at palette + 15.
template <>
struct SourceKind<ROW_INDEX> {
    // The palette the decoders hand over always holds 256 entries (padded with black).
    static constexpr UINT stride = 1, divisor = 3;
    static const BYTE* Entry(const BYTE* s, const BYTE* palette) { return palette + 3u * s[0]; }
    static void Rgba(const BYTE* e, UINT* c) { c[0] = e[0], c[1] = e[1], c[2] = e[2], c[3] = 255; }
};
// Palette entries are themselves red, green, blue triples, so they convert like RGB pixels.
template <>
struct SourceKind<ROW_PALETTE> : SourceKind<ROW_RGB> {};

template <UINT Kind, UINT N>
UINT ConvertRow(DecodeTarget* target, const BYTE* source, UINT y, UINT count, const BYTE* palette) {
    using S = SourceKind<Kind>;
    const PixelPacker packer(target);
    // A palette is a single run of entries and starts at bits whatever y is. For the other kinds
    // the product is signed and pointer-wide, so a negative pitch walks upwards: pitch -256 and y
    // 2 give bits - 512.
    BYTE* out = Kind == ROW_PALETTE ? target->bits
                                    : target->bits + static_cast<ptrdiff_t>(target->pitch) *
                                                         static_cast<ptrdiff_t>(y);
    const UINT select = target->channelSelect;
    // The texture layouts almost every load asks for: bytes B, G, R and A (or A kept).
    if constexpr (N == 4) {
        if (select == kChannelSelectOff && target->maskR == 0x00FF0000u &&
            target->maskG == 0x0000FF00u && target->maskB == 0x000000FFu &&
            (target->maskA == 0xFF000000u || target->maskA == 0)) {
            // One 32-bit store a pixel: the rows go to memory the cache does not hold yet.
            UINT c[4];
            // r 1, g 2, b 3, a 255 make 0xFF010203, stored as bytes 03 02 01 FF. When maskA is 0,
            // the other loop puts the target's own fourth byte back instead.
            if (target->maskA != 0) {
                for (UINT x = 0; x < count; ++x, source += S::stride, out += 4) {
                    S::Rgba(S::Entry(source, palette), c);
                    const UINT v = c[2] | (c[1] << 8) | (c[0] << 16) | (c[3] << 24);
                    std::memcpy(out, &v, 4);
                }
            } else {
                for (UINT x = 0; x < count; ++x, source += S::stride, out += 4) {
                    S::Rgba(S::Entry(source, palette), c);
                    const UINT v =
                        c[2] | (c[1] << 8) | (c[0] << 16) | (static_cast<UINT>(out[3]) << 24);
                    std::memcpy(out, &v, 4);
                }
            }
            return IMG_OK;
        }
    }
    // An extra alpha picture into the alpha byte of a 32-bit texture.
    if constexpr (N == 4) {
        if (select != kChannelSelectOff && target->maskA == 0xFF000000u && target->maskR == 0 &&
            target->maskG == 0 && target->maskB == 0) {
            // The modulo keeps the selected channel inside the source pixel: select 3 means alpha
            // for RGBA, alpha again for gray with alpha (3 % 2 = 1), and red for RGB (3 % 3 = 0).
            const UINT at = select % S::divisor;
            for (UINT x = 0; x < count; ++x, source += S::stride, out += 4)
                out[3] = S::Entry(source, palette)[at];
            return IMG_OK;
        }
    }
    if (select == kChannelSelectOff) {
        UINT c[4];
        for (UINT x = 0; x < count; ++x, source += S::stride, out += N) {
            S::Rgba(S::Entry(source, palette), c);
            StorePixel<N>(out, packer.Pack(LoadPixel<N>(out), c[0], c[1], c[2], c[3]));
        }
    } else {
        // The one selected sample is fed to all four channels, and the masks decide which of them
        // receive it.
        const UINT at = select % S::divisor;
        for (UINT x = 0; x < count; ++x, source += S::stride, out += N) {
            const UINT v = S::Entry(source, palette)[at];
            StorePixel<N>(out, packer.Pack(LoadPixel<N>(out), v, v, v, v));
        }
    }
    return IMG_OK;
}

// Reports success without writing, so a target that takes no pixel rows needs no special case at
// the call.
UINT ConvertNone(DecodeTarget*, const BYTE*, UINT, UINT, const BYTE*) {
    return IMG_OK;
}
UINT ConvertUnsupported(DecodeTarget*, const BYTE*, UINT, UINT, const BYTE*) {
    return IMG_CONVERTER_UNSUPPORTED;
}
// Stores the raw indices without looking at the palette. Validation admits this converter only for
// one-byte pixels, so count is also the number of bytes.
UINT CopyIndexRow(DecodeTarget* target, const BYTE* source, UINT y, UINT count, const BYTE*) {
    std::memcpy(target->bits + static_cast<ptrdiff_t>(target->pitch) * static_cast<ptrdiff_t>(y),
                source, count);
    return IMG_OK;
}

#define KQ_ROW(kind, last)                                                          \
    {                                                                               \
        ConvertNone, ConvertRow<kind, 1>, ConvertRow<kind, 2>, ConvertRow<kind, 3>, \
            ConvertRow<kind, 4>, last                                               \
    }

}  // namespace

// Rows must stay in RowSource order. Columns are converter numbers: 0 writes nothing, 1 to 4 are
// the bytes per pixel, and 5 copies indices, which only an index source can supply.
const RowConverter RowConverterTable[6][6] = {
    KQ_ROW(ROW_GRAY, ConvertUnsupported), KQ_ROW(ROW_GRAY_ALPHA, ConvertUnsupported),
    KQ_ROW(ROW_RGB, ConvertUnsupported),  KQ_ROW(ROW_RGBA, ConvertUnsupported),
    KQ_ROW(ROW_INDEX, CopyIndexRow),      KQ_ROW(ROW_PALETTE, ConvertNone),
};
#undef KQ_ROW

// Targets are changed in place as the loop goes, so those ahead of a refused one already have
// their derived fields filled. A count of 0 succeeds.
UINT ValidateDecodeTargets(DecodeTarget* targets, UINT count, TargetDecoder decoder) {
    for (UINT i = 0; i < count; ++i) {
        DecodeTarget& t = targets[i];
        if (t.size != kDecodeTargetSize) return IMG_BAD_RECORD_SIZE;
        // These checks come before the format is looked at, so even a skipped target needs a
        // buffer, a non-zero pitch and a pixel width of 1 to 4.
        if (t.bits == nullptr || t.pitch == 0) return IMG_BAD_TARGET;
        if (t.bytesPerPixel < 1 || t.bytesPerPixel > 4) return IMG_BAD_TARGET;
        const bool png = decoder == TargetDecoder::Png;
        switch (t.format) {
            case TARGET_MASKED:
            case TARGET_PALETTE:
                if (t.format == TARGET_PALETTE && !png) return IMG_BAD_TARGET;
                AnalyzeChannelMask(t.maskR, t.bytesPerPixel, &t.lossR, &t.shiftR);
                AnalyzeChannelMask(t.maskG, t.bytesPerPixel, &t.lossG, &t.shiftG);
                AnalyzeChannelMask(t.maskB, t.bytesPerPixel, &t.lossB, &t.shiftB);
                AnalyzeChannelMask(t.maskA, t.bytesPerPixel, &t.lossA, &t.shiftA);
                // For masks 0x7C00, 0x03E0 and 0x001F with no alpha this gives 0xFFFF8000, so the
                // top bit of a two-byte pixel survives conversion.
                t.keepMask = ~(t.maskR | t.maskG | t.maskB | t.maskA);
                // A palette target gets its shifts and losses like a masked one, but column 0
                // makes its pixel rows write nothing.
                t.converter = t.format == TARGET_MASKED ? t.bytesPerPixel : 0;
                break;
            case TARGET_RESERVED9:
                if (!png) return IMG_BAD_TARGET;
                t.converter = 0;
                break;
            case TARGET_INDEX8:
                if (!png || t.bytesPerPixel != 1) return IMG_BAD_TARGET;
                t.converter = 5;
                break;
            case TARGET_SKIP:
                t.converter = 0;
                break;
            default:
                return IMG_BAD_TARGET;
        }
    }
    return IMG_OK;
}
