#pragma once

#include <cstddef>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#define QEL_FOUR_LANE_SSE 1
#endif

#include "engine/core/Types.h"

namespace qel {

// Four consecutive coefficients (or samples), 16-byte aligned so that one
// group is one vector load.
struct alignas(16) FourLanes {
    scalar lane[4];
};

// The inner products of the FIR family, four partial sums at a time. Lane l
// accumulates its products over the groups in order and the result is
// (s0 + s2) + (s1 + s3): the rounding of every output is fixed by that order,
// so the vector form and the plain form give the same bits (each lane is an
// independent multiply, then add; no fused multiply-add).
//
// Threading: pure; any thread. Allocates nothing.
class FourLaneProduct {
public:
    // Σ over groups j and lanes l of groups[j].lane[l] × newest[−4j − l]:
    // newest points at the newest sample, older samples lie below it, and the
    // 4 × groupCount − 1 samples below it must be readable.
    static scalar reversed(const FourLanes* groups, size_t groupCount, const scalar* newest) {
#if defined(QEL_FOUR_LANE_SSE)
        __m128 sum = _mm_setzero_ps();
        for (size_t j = 0; j < groupCount; ++j) {
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_load_ps(groups[j].lane), loadReversed(newest - 4 * j - 3)));
        }
        return combine(sum);
#else
        scalar s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (size_t j = 0; j < groupCount; ++j)
            for (size_t l = 0; l < 4; ++l)
                s[l] = s[l] + groups[j].lane[l] * newest[-static_cast<std::ptrdiff_t>(4 * j + l)];
        return (s[0] + s[2]) + (s[1] + s[3]);
#endif
    }

    // reversed() for four outputs at once, whose newest samples lie stride
    // apart from newest on: out[i] = reversed(groups, groupCount, newest + i·stride).
    // The four sums are independent chains, so one does not wait on the
    // other's additions; each keeps its own order, hence its bits.
    static void reversedFour(const FourLanes* groups, size_t groupCount, const scalar* newest, size_t stride,
                             scalar* out) {
#if defined(QEL_FOUR_LANE_SSE)
        __m128 sum0 = _mm_setzero_ps(), sum1 = _mm_setzero_ps(), sum2 = _mm_setzero_ps(), sum3 = _mm_setzero_ps();
        for (size_t j = 0; j < groupCount; ++j) {
            const __m128 c = _mm_load_ps(groups[j].lane);
            const scalar* window = newest - 4 * j - 3;
            sum0 = _mm_add_ps(sum0, _mm_mul_ps(c, loadReversed(window)));
            sum1 = _mm_add_ps(sum1, _mm_mul_ps(c, loadReversed(window + stride)));
            sum2 = _mm_add_ps(sum2, _mm_mul_ps(c, loadReversed(window + 2 * stride)));
            sum3 = _mm_add_ps(sum3, _mm_mul_ps(c, loadReversed(window + 3 * stride)));
        }
        out[0] = combine(sum0);
        out[1] = combine(sum1);
        out[2] = combine(sum2);
        out[3] = combine(sum3);
#else
        for (size_t i = 0; i < 4; ++i) out[i] = reversed(groups, groupCount, newest + i * stride);
#endif
    }

    // Σ over groups j and lanes l of a[j].lane[l] × b[j].lane[l].
    static scalar aligned(const FourLanes* a, const FourLanes* b, size_t groupCount) {
#if defined(QEL_FOUR_LANE_SSE)
        __m128 sum = _mm_setzero_ps();
        for (size_t j = 0; j < groupCount; ++j)
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_load_ps(a[j].lane), _mm_load_ps(b[j].lane)));
        return combine(sum);
#else
        scalar s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (size_t j = 0; j < groupCount; ++j)
            for (size_t l = 0; l < 4; ++l) s[l] = s[l] + a[j].lane[l] * b[j].lane[l];
        return (s[0] + s[2]) + (s[1] + s[3]);
#endif
    }

private:
#if defined(QEL_FOUR_LANE_SSE)
    // from[0 … 3], turned round: lane l holds from[3 − l], so for
    // from = newest − 4j − 3 lane l holds newest[−4j − l].
    static __m128 loadReversed(const scalar* from) {
        const __m128 x = _mm_loadu_ps(from);
        return _mm_shuffle_ps(x, x, _MM_SHUFFLE(0, 1, 2, 3));
    }
    static scalar combine(__m128 sum) {
        alignas(16) scalar s[4];
        _mm_store_ps(s, sum);
        return (s[0] + s[2]) + (s[1] + s[3]);
    }
#endif
};

} // namespace qel
