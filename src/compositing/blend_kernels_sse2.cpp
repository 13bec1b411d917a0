// SSE2 row kernels (the x86-64 baseline).
#include "compositing/blend_kernels.h"

#define KQ_SIMD_NS simd_sse2
#define KQ_VECTOR_BYTES 16
#define KQ_SIMD_NAME "sse2"
#include "compositing/blend_kernels_simd.inc"

namespace compositing {
const BlendKernelSet* Sse2KernelSet() {
    return simd_sse2::KernelSet();
}
}  // namespace compositing
