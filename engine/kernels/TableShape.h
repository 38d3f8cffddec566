#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/core/Types.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qel {

// A lookup table's shaping (LookupTableFilter) without a branch per sample:
// the interval is read from an index clamped into the table (a NaN lands on
// interval 1), and each answer of the lookup is then chosen by selects.
// Inside the table the clamped index is the one the lookup takes, so the
// results are its own. One sample (plain), eight (AVX2) or sixteen
// (AVX-512) at a time; all give the same bits. The vector forms are folded
// into the kernels that call them (the table filter's own loops, and the
// equaliser's kernel that shapes behind its sections, see ChainFollower).
struct TableShape {
    const scalar* values;
    scalar vinMin, reciprocal, deltaV, first, end, top, highestInterval;

    scalar one(scalar x) const {
        const scalar d = x - vinMin;
        const scalar scaled = d * reciprocal;
        const scalar clamped = std::max(1.0f, std::min(scaled, highestInterval));
        const auto i = static_cast<int32_t>(clamped);
        const scalar a = values[i];
        const scalar b = values[i + 1];
        const scalar f = d - static_cast<scalar>(i) * deltaV;
        const scalar between = ((b - a) * reciprocal) * f + a;
        const scalar inside = (a < b || a > b) ? between : a;
        const scalar high = scaled >= top ? end : inside;
        return scaled >= 1.0f ? high : first;
    }
};

#if defined(__x86_64__)

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
// The lane helpers are always folded into their callers, so how a vector
// would be passed between functions never matters; GCC's own AVX-512
// intrinsics start from a deliberately undefined register, which it then
// reports as maybe uninitialised.
#pragma GCC diagnostic ignored "-Wpsabi"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Eight samples from in to out.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) void shapeEight(const TableShape& s, const scalar* in,
                                                                              scalar* out) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(in), _mm256_set1_ps(s.vinMin));
    const __m256 reciprocal = _mm256_set1_ps(s.reciprocal);
    const __m256 scaled = _mm256_mul_ps(d, reciprocal);
    // A NaN gives a valid index here too; its answer is the first entry either way.
    const __m256 clamped = _mm256_max_ps(_mm256_min_ps(scaled, _mm256_set1_ps(s.highestInterval)), one);
    const __m256i i = _mm256_cvttps_epi32(clamped);
    const __m256 a = _mm256_i32gather_ps(s.values, i, 4);
    const __m256 b = _mm256_i32gather_ps(s.values + 1, i, 4);
    const __m256 f = _mm256_sub_ps(d, _mm256_mul_ps(_mm256_cvtepi32_ps(i), _mm256_set1_ps(s.deltaV)));
    const __m256 between = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(b, a), reciprocal), f), a);
    const __m256 differ = _mm256_cmp_ps(a, b, _CMP_NEQ_OQ);
    const __m256 inside = _mm256_blendv_ps(a, between, differ);
    const __m256 high =
        _mm256_blendv_ps(inside, _mm256_set1_ps(s.end), _mm256_cmp_ps(scaled, _mm256_set1_ps(s.top), _CMP_GE_OQ));
    _mm256_storeu_ps(out, _mm256_blendv_ps(_mm256_set1_ps(s.first), high, _mm256_cmp_ps(scaled, one, _CMP_GE_OQ)));
}

// Sixteen samples from in to out, with one load per interval instead of a
// gather per entry: an interval's two entries lie side by side, so each
// 64-bit element of a gather brings both, and a permutation parts them.
[[gnu::always_inline]] inline __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl"))) void
shapeSixteen(const TableShape& s, const scalar* in, scalar* out) {
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512 d = _mm512_sub_ps(_mm512_loadu_ps(in), _mm512_set1_ps(s.vinMin));
    const __m512 reciprocal = _mm512_set1_ps(s.reciprocal);
    const __m512 scaled = _mm512_mul_ps(d, reciprocal);
    const __m512 clamped = _mm512_max_ps(_mm512_min_ps(scaled, _mm512_set1_ps(s.highestInterval)), one);
    const __m512i i = _mm512_cvttps_epi32(clamped);
    const __m512 pairs0 = _mm512_castsi512_ps(_mm512_i32gather_epi64(_mm512_castsi512_si256(i), s.values, 4));
    const __m512 pairs1 = _mm512_castsi512_ps(_mm512_i32gather_epi64(_mm512_extracti64x4_epi64(i, 1), s.values, 4));
    const __m512i lower = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i upper = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    const __m512 a = _mm512_permutex2var_ps(pairs0, lower, pairs1);
    const __m512 b = _mm512_permutex2var_ps(pairs0, upper, pairs1);
    const __m512 f = _mm512_sub_ps(d, _mm512_mul_ps(_mm512_cvtepi32_ps(i), _mm512_set1_ps(s.deltaV)));
    const __m512 between = _mm512_add_ps(_mm512_mul_ps(_mm512_mul_ps(_mm512_sub_ps(b, a), reciprocal), f), a);
    const __m512 inside = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(a, b, _CMP_NEQ_OQ), a, between);
    const __m512 high =
        _mm512_mask_blend_ps(_mm512_cmp_ps_mask(scaled, _mm512_set1_ps(s.top), _CMP_GE_OQ), inside, _mm512_set1_ps(s.end));
    _mm512_storeu_ps(out, _mm512_mask_blend_ps(_mm512_cmp_ps_mask(scaled, one, _CMP_GE_OQ), _mm512_set1_ps(s.first), high));
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif

} // namespace qel
