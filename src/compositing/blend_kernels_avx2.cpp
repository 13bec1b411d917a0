// AVX2 row kernels; this file alone is compiled with -mavx2 and runs only where the processor
// reports AVX2.
#include "compositing/blend_kernels.h"

#define KQ_SIMD_NS simd_avx2
#define KQ_VECTOR_BYTES 32
#define KQ_SIMD_NAME "avx2"
#include "compositing/blend_kernels_simd.inc"

namespace compositing {
const BlendKernelSet* Avx2KernelSet() {
    return simd_avx2::KernelSet();
}
}  // namespace compositing
