// Test helpers: every kernel set this processor can run, and a scope that makes one active.
#pragma once

#include <vector>

#include "compositing/blend_kernels.h"

namespace compositing::testing {

inline std::vector<const BlendKernelSet*> AllKernelSets() {
    std::vector<const BlendKernelSet*> sets = {&ReferenceKernels(), &Sse2Kernels()};
    if (const BlendKernelSet* avx2 = Avx2Kernels()) sets.push_back(avx2);
    return sets;
}

class ScopedKernels {
public:
    explicit ScopedKernels(const BlendKernelSet& set) : previous_(SetActiveKernels(set)) {}
    ~ScopedKernels() { SetActiveKernels(previous_); }
    ScopedKernels(const ScopedKernels&) = delete;
    ScopedKernels& operator=(const ScopedKernels&) = delete;

private:
    const BlendKernelSet& previous_;
};

}  // namespace compositing::testing
