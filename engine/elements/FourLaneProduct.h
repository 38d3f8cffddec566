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
            // newest[−4j − 3 … −4j], turned round so that lane l holds newest[−4j − l].
            __m128 x = _mm_loadu_ps(newest - 4 * j - 3);
            x = _mm_shuffle_ps(x, x, _MM_SHUFFLE(0, 1, 2, 3));
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_load_ps(groups[j].lane), x));
        }
        return combine(sum);
#else
        scalar s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (size_t j = 0; j < groupCount; ++j)
            for (size_t l = 0; l < 4; ++l) s[l] = s[l] + groups[j].lane[l] * newest[-static_cast<std::ptrdiff_t>(4 * j + l)];
        return (s[0] + s[2]) + (s[1] + s[3]);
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
    static scalar combine(__m128 sum) {
        alignas(16) scalar s[4];
        _mm_store_ps(s, sum);
        return (s[0] + s[2]) + (s[1] + s[3]);
    }
#endif
};

} // namespace qel
