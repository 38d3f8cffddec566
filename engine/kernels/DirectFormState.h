#pragma once

#include "engine/core/Types.h"

namespace qel {

// The coefficients and history of a recursive section of order N in direct
// form I,
//   y = b0 x + b1 x1 + ... + bN xN - a1 y1 - ... - aN yN,
// and the one step every scalar path takes: the section's own block and
// sample paths (DirectFormSection) and the chain kernel's chains
// (DirectFormKernel), which copy the state into locals over a block, so that
// it stays in registers, and back. The step evaluates the output in exactly
// that order, one operation at a time (t = b0 x; t = t + b1 x1; ...;
// y = t - aN yN), so every path gives the same bits.
//
// Threading: plain data, used by whoever owns it.
template <int N>
struct DirectFormState {
    static_assert(N >= 1, "a recursive section has at least one pole");

    // a[k] is a(k+1); b[k] is bk.
    scalar a[N] = {};
    scalar b[N + 1] = {};
    // Newest first: xHistory[0] is x1, yHistory[0] is y1.
    scalar xHistory[N] = {};
    scalar yHistory[N] = {};

    // The output for input x; the history does not move.
    [[gnu::always_inline]] scalar output(scalar x) const {
        scalar t = b[0] * x;
        for (int k = 1; k <= N; ++k) t = t + b[k] * xHistory[k - 1];
        for (int k = 1; k < N; ++k) t = t - a[k - 1] * yHistory[k - 1];
        return t - a[N - 1] * yHistory[N - 1];
    }
    // The history moves on by one sample: input x gave output y.
    [[gnu::always_inline]] void push(scalar x, scalar y) {
        for (int k = N - 1; k > 0; --k) {
            xHistory[k] = xHistory[k - 1];
            yHistory[k] = yHistory[k - 1];
        }
        xHistory[0] = x;
        yHistory[0] = y;
    }
    // One sample: its output, and the history moves on.
    [[gnu::always_inline]] scalar step(scalar x) {
        const scalar y = output(x);
        push(x, y);
        return y;
    }
    // The history of a section that starts afresh; the coefficients stay.
    void clearHistory() {
        for (int k = 0; k < N; ++k) xHistory[k] = yHistory[k] = 0.0f;
    }
    // The history of `other` (a copy run over a block), the coefficients kept.
    void takeHistory(const DirectFormState& other) {
        for (int k = 0; k < N; ++k) {
            xHistory[k] = other.xHistory[k];
            yHistory[k] = other.yHistory[k];
        }
    }
};

} // namespace qel
