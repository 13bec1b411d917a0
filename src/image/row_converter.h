// Destinations of the decoders: a caller describes each pixel buffer with a DecodeTarget (where
// the pixels are, the pitch, the pixel width and one bit mask per channel); the decoder validates
// it, derives shifts and losses, and converts each decoded row through the converter table.
#pragma once

#include "image/image_codec.h"

enum TargetFormat : UINT {
    TARGET_MASKED = 7,
    TARGET_PALETTE = 8,
    TARGET_RESERVED9 = 9,
    TARGET_INDEX8 = 10,
    TARGET_SKIP = 11,
};

constexpr UINT kChannelSelectOff = 0xFFFFFFFFu;

struct DecodeTarget {
    UINT size;  // 60
    BYTE* bits;
    INT pitch;
    UINT format;
    UINT bytesPerPixel;
    UINT maskR, maskG, maskB, maskA;
    UINT channelSelect;
    BYTE shiftR, shiftG, shiftB, shiftA;
    BYTE lossR, lossG, lossB, lossA;
    UINT keepMask;
    UINT reserved;
    UINT converter;
};
// The size callers store in DecodeTarget::size: the record's size as laid out with 32-bit
// pointers, kept as the version mark of the record whatever our pointer width.
constexpr UINT kDecodeTargetSize = 60;

// A target over `bits` with the given layout and channel masks; the converter fields stay zero
// for the decoder to fill.
inline DecodeTarget MakeDecodeTarget(BYTE* bits, INT pitch, UINT format, UINT bytesPerPixel,
                                     UINT maskR, UINT maskG, UINT maskB, UINT maskA,
                                     UINT channelSelect = kChannelSelectOff) {
    DecodeTarget t{};
    t.size = kDecodeTargetSize;
    t.bits = bits;
    t.pitch = pitch;
    t.format = format;
    t.bytesPerPixel = bytesPerPixel;
    t.maskR = maskR, t.maskG = maskG, t.maskB = maskB, t.maskA = maskA;
    t.channelSelect = channelSelect;
    return t;
}

// Source kinds: rows of the converter table.
enum RowSource : UINT {
    ROW_GRAY = 0,
    ROW_GRAY_ALPHA = 1,
    ROW_RGB = 2,
    ROW_RGBA = 3,
    ROW_INDEX = 4,
    ROW_PALETTE = 5,
};

using RowConverter = UINT (*)(DecodeTarget* target, const BYTE* source, UINT y, UINT count,
                              const BYTE* palette);
extern const RowConverter RowConverterTable[6][6];

// Loss (right shift to the mask's width) and shift (left shift to the mask's lowest bit) of one
// channel mask within a pixel of n bytes.
void AnalyzeChannelMask(UINT mask, UINT bytesPerPixel, BYTE* loss, BYTE* shift);

// Which decoder validates: the PNG decoder takes every format, the JPEG one only masked and skip.
enum class TargetDecoder { Png, Jpeg };
// Validates targets in order and fills their derived fields; the first refusal's code (22 or 5).
UINT ValidateDecodeTargets(DecodeTarget* targets, UINT count, TargetDecoder decoder);
