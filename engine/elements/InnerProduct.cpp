#include "engine/elements/InnerProduct.h"

#include <cstring>

namespace qel {

namespace {

typedef float Floats4 __attribute__((vector_size(16)));
typedef double Doubles4 __attribute__((vector_size(32)));
typedef float Floats8 __attribute__((vector_size(32)));

#define QEL_DISPATCH __attribute__((target_clones("avx2", "default")))
// The small helpers below are always folded into the function that calls
// them, so how a vector of four doubles would be passed between functions
// (which differs with AVX) never matters.
#define QEL_FOLDED [[gnu::always_inline]] inline
// The compiler reports that ABI at the end of the file: the whole file opts out.
#pragma GCC diagnostic ignored "-Wpsabi"

QEL_FOLDED Floats4 load4(const scalar* p) {
    Floats4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

QEL_FOLDED Floats8 load8(const scalar* p) {
    Floats8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

QEL_FOLDED Doubles4 widen(Floats4 v) { return __builtin_convertvector(v, Doubles4); }

QEL_FOLDED void store4(scalar* p, Doubles4 sum) {
    const Floats4 v = __builtin_convertvector(sum, Floats4);
    std::memcpy(p, &v, sizeof v);
}

double sequentialSum(const scalar* x, const scalar* h, size_t n) {
    double sum = 0.0;
    for (size_t k = 0; k < n; ++k) sum += static_cast<double>(x[k] * h[k]);
    return sum;
}

// Four sets: one lane each. Two windows at a time, so that two chains of
// additions are in flight.
QEL_DISPATCH void interleavedFour(const scalar* x, size_t positions, const scalar* table, size_t taps, scalar* out) {
    size_t i = 0;
    for (; i + 2 <= positions; i += 2) {
        Doubles4 first = {0.0, 0.0, 0.0, 0.0};
        Doubles4 second = first;
        const scalar* window = x + i;
        for (size_t k = 0; k < taps; ++k) {
            const Floats4 tap = load4(table + 4 * k);
            first += widen(tap * window[k]);
            second += widen(tap * window[k + 1]);
        }
        store4(out + 4 * i, first);
        store4(out + 4 * (i + 1), second);
    }
    for (; i < positions; ++i) {
        Doubles4 sum = {0.0, 0.0, 0.0, 0.0};
        for (size_t k = 0; k < taps; ++k) sum += widen(load4(table + 4 * k) * x[i + k]);
        store4(out + 4 * i, sum);
    }
}

void interleavedAny(const scalar* x, size_t positions, const scalar* table, size_t taps, size_t phases,
                    scalar* out) {
    for (size_t i = 0; i < positions; ++i)
        for (size_t j = 0; j < phases; ++j) {
            double sum = 0.0;
            for (size_t k = 0; k < taps; ++k) sum += static_cast<double>(x[i + k] * table[k * phases + j]);
            out[i * phases + j] = static_cast<scalar>(sum);
        }
}

// Whole groups of 32 taps are summed in float: four accumulators of eight
// lanes, one product each per group, added accumulator by accumulator, then
// the upper four lanes onto the lower four, then neighbours, then the two
// halves. The taps after the last whole group are added one by one in
// double. That is the order of the BLAS sdot we used before on machines with
// AVX2 or AVX-512 for vectors of 32 to 63 taps, so those results keep their bits.
QEL_FOLDED double groupSum(const scalar* a, const scalar* h, size_t grouped) {
    Floats8 acc[4] = {};
    for (size_t t = 0; t < grouped; t += 32)
        for (size_t g = 0; g < 4; ++g) acc[g] += load8(a + t + 8 * g) * load8(h + t + 8 * g);
    const Floats8 lanes = ((acc[0] + acc[1]) + acc[2]) + acc[3];
    scalar half[4];
    for (size_t l = 0; l < 4; ++l) half[l] = lanes[l] + lanes[l + 4];
    return static_cast<double>((half[0] + half[1]) + (half[2] + half[3]));
}

QEL_DISPATCH void stridedGroups(const scalar* x, size_t stride, size_t count, const scalar* h, size_t taps,
                                scalar* out) {
    const size_t grouped = taps & ~static_cast<size_t>(31);
    size_t k = 0;
    for (; k + 2 <= count; k += 2) {
        const scalar* a = x + k * stride;
        const scalar* b = a + stride;
        double sumA = groupSum(a, h, grouped);
        double sumB = groupSum(b, h, grouped);
        for (size_t t = grouped; t < taps; ++t) {
            sumA += static_cast<double>(a[t] * h[t]);
            sumB += static_cast<double>(b[t] * h[t]);
        }
        out[k] = static_cast<scalar>(sumA);
        out[k + 1] = static_cast<scalar>(sumB);
    }
    for (; k < count; ++k) {
        const scalar* a = x + k * stride;
        double sum = groupSum(a, h, grouped);
        for (size_t t = grouped; t < taps; ++t) sum += static_cast<double>(a[t] * h[t]);
        out[k] = static_cast<scalar>(sum);
    }
}

} // namespace

scalar InnerProduct::sequential(const scalar* x, const scalar* h, size_t n) {
    return static_cast<scalar>(sequentialSum(x, h, n));
}

void InnerProduct::interleaved(const scalar* x, size_t positions, const scalar* table, size_t taps, size_t phases,
                               scalar* out) {
    if (phases == 4)
        interleavedFour(x, positions, table, taps, out);
    else
        interleavedAny(x, positions, table, taps, phases, out);
}

void InnerProduct::strided(const scalar* x, size_t stride, size_t count, const scalar* h, size_t taps, scalar* out) {
    stridedGroups(x, stride, count, h, taps, out);
}

} // namespace qel
