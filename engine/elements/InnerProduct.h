#pragma once

#include <cstddef>

#include "engine/core/Types.h"

namespace qel {

// The short inner products of the polyphase rate changers, several outputs
// per pass over the taps.
//
// Every product is rounded to a float. The interleaved form sums them in
// double from the first tap on and rounds once at the end: for vectors
// shorter than 32 exactly what the BLAS's sdot returns. The strided form
// sums whole groups of 32 taps in float in the order that sdot takes on
// machines with AVX2 or AVX-512 and the rest in double, so the product's
// 45-tap decimator gives sdot's bits there too.
//
// The results do not depend on the instruction set: each function has an
// AVX-512 version (outputs side by side in lanes), an AVX2 version and a
// plain one, chosen by InstructionSet::level() at each call, and all do each
// output's operations in the same order. Nothing here needs AVX2 to load.
//
// Threading: pure functions; safe on the audio thread (no allocation).
class InnerProduct {
public:
    InnerProduct() = delete;

    // Σ x[k]·h[k] for k < n, summed from k = 0.
    static scalar sequential(const scalar* x, const scalar* h, size_t n);

    // For each of `positions` windows x + i of `taps` samples and each of
    // `phases` coefficient sets interleaved in `table` (table[k·phases + j]
    // is tap k of set j): out[i·phases + j] = sequential(x + i, set j, taps).
    static void interleaved(const scalar* x, size_t positions, const scalar* table, size_t taps, size_t phases,
                            scalar* out);

    // out[k] = Σ x[k·stride + t]·h[t] over t < taps, for k < count: one
    // output every `stride` input samples.
    static void strided(const scalar* x, size_t stride, size_t count, const scalar* h, size_t taps, scalar* out);
};

} // namespace qel
