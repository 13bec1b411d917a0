// Row kernels: one row of pixels composited in one blend mode, pixel form and alpha case.
// The composite loops walk rows and call a row kernel per row. Three kernel sets exist: the
// reference set (one BlendOp call per pixel) and the SSE2 and AVX2 vector sets, which give the
// same bits. The active set is chosen once from the processor's features.
//
// Nothing in the programs composites with them yet: only the composite loops, the tests and the
// benchmark reach them.
#pragma once

#include <cstdint>

#include "compositing/blend_types.h"

namespace compositing {

// Alpha case of a whole area.
enum BlendCase : int {
    kCaseTwoPlanes = 0,
    kCaseSourcePlane = 1,
    kCaseOpacity = 2,
    kCaseOpaque = 3
};

// Pixel form of a row kernel.
enum RowForm : int {
    kFormMasked16 = 0,  // 16-bit word with three masked fields
    kFormBytes3 = 1,    // byte form, 3 bytes per pixel
    kFormBytes4 = 2,    // byte form, 4 bytes per pixel (byte 3 kept)
    kFormPacked3 = 3,   // packed form, 3 bytes
    kFormPacked4 = 4,   // packed form, 4 bytes (byte 3 is a channel too)
};
constexpr int kRowFormCount = 5;

struct RowArgs {
    BYTE* dst;
    BYTE* dstAlpha;
    const BYTE* src;
    const BYTE* srcAlpha;
    const BYTE* back;
    const BYTE* backAlpha;
    std::int32_t width;     // pixels, at least 1
    std::int32_t opacity;   // 0..256
    std::uint32_t step;     // bytes from one destination/backdrop pixel to the next
    std::uint32_t srcStep;  // bytes from one source pixel to the next (0: one constant pixel)
    WORD mask[3];           // Masked16 only
    BYTE top[3];            // Masked16 only
};

using RowFn = void (*)(const RowArgs&);

// Row kernels by operation mode (a blend mode with operations of its own), form and case.
// Null where a mode has no operations in that form.
struct BlendKernelSet {
    const char* name;
    RowFn rows[kBlendModeNameCount][kRowFormCount][4];
};

const BlendKernelSet& ReferenceKernels();
const BlendKernelSet& Sse2Kernels();
// Null when the processor lacks AVX2.
const BlendKernelSet* Avx2Kernels();

// The set the composite loops use; defaults to the fastest the processor supports.
const BlendKernelSet& ActiveKernels();
// Replaces the active set (tests and benchmarks compare the sets); returns the previous one.
const BlendKernelSet& SetActiveKernels(const BlendKernelSet& set);

// Natural pixel size of a form.
constexpr std::uint32_t FormBytes(RowForm form) {
    return form == kFormMasked16 ? 2 : (form == kFormBytes3 || form == kFormPacked3) ? 3 : 4;
}

// True when the three masks are non-empty, contiguous runs of at most 8 bits inside the low
// 16 bits: the vector kernels handle only such masks.
bool MasksAreRegular(std::uint32_t maskR, std::uint32_t maskG, std::uint32_t maskB);

// The kernel of the active set for these arguments, or the reference kernel where the vector
// kernels do not cover them (odd pixel steps, opacities outside 0..256, irregular masks).
RowFn SelectRow(BlendMode opMode, RowForm form, BlendCase c, const RowArgs& args);

// Fills args.mask and args.top from the three masks, in the order R, G, B.
void SetMasks(RowArgs& args, std::uint32_t maskR, std::uint32_t maskG, std::uint32_t maskB);

}  // namespace compositing
